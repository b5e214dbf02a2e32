/*
 * Publishes plain QObjects as bus services from inside the test process, so their properties
 * answer the reads of a freeze-frame collection. Normal fakes answer from the thread that owns
 * them, which must therefore process events; the hanging one lives in a thread of its own that a
 * semaphore blocks until release.
 */
#include "FakePeers.h"

#include "station/runtime.h"

#include <QDBusConnectionInterface>
#include <QMetaObject>

namespace {
const QString kConnectionName = QStringLiteral("faultwarden-fake-peers");
}

FakePeers::FakePeers() = default;

FakePeers::~FakePeers()
{
    // The release comes first: a thread still blocked on the semaphore never gets to handle quit,
    // and wait would not return.
    releaseHangingScc();
    if (m_hangThread) {
        m_hangThread->quit();
        m_hangThread->wait();
    }
    for (const QString& name : m_connectionNames)
        QDBusConnection::disconnectFromBus(name);
}

// One connection per service: several of them serve "/".
bool FakePeers::serve(QObject& object, const QString& service, const QString& path)
{
    const QString name = kConnectionName + service;
    m_connectionNames << name;
    QDBusConnection connection = station::connectPrivateBus(name);
    if (!connection.registerObject(path, &object, QDBusConnection::ExportAllProperties)) {
        qWarning("fake peer: cannot register %s", qPrintable(path));
        return false;
    }
    if (!connection.registerService(service)) {
        qWarning("fake peer: cannot take %s: %s", qPrintable(service), qPrintable(connection.lastError().message()));
        return false;
    }
    return true;
}

bool FakePeers::serveICan()
{
    return serve(ican, QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"));
}

bool FakePeers::serveScc()
{
    return serve(scc, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"));
}

bool FakePeers::serveFrostLine()
{
    return serve(frostLine, QStringLiteral("de.Velmora.frostline"), QStringLiteral("/"));
}

bool FakePeers::serveSaltmarsh()
{
    return serve(saltmarsh, QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("/"));
}

bool FakePeers::serveHangingScc()
{
    m_hangThread = std::make_unique<QThread>();
    m_hangingScc = std::make_unique<FakeScc>();
    m_hangingScc->moveToThread(m_hangThread.get());
    m_hangThread->start();
    QSemaphore* release = &m_release;
    // Queued, so it runs in the new thread's event loop and blocks it there; property reads sent
    // to the object then stay unanswered.
    QMetaObject::invokeMethod(m_hangingScc.get(), [release]() { release->acquire(); }, Qt::QueuedConnection);
    return serve(*m_hangingScc, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"));
}

void FakePeers::releaseHangingScc()
{
    // Called by tests and again by the destructor; the flag keeps the semaphore from being
    // released twice.
    if (m_hangThread && !m_released) {
        m_released = true;
        m_release.release();
    }
}
