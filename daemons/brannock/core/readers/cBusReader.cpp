/*
 * Moves the work from the caller's thread into the reader's and follows one service there.
 * startProcessing copies the connection and emits sigStart; the queued onStart then sets up the
 * watcher, whose events lead to attach and detach.
 */
#include "core/readers/cBusReader.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

cBusReader::cBusReader(QString service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
    // Queued, so onStart runs in the event loop of the thread this object lives in; without a
    // running loop there nothing starts.
    connect(this, &cBusReader::sigStart, this, &cBusReader::onStart,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

cBusReader::~cBusReader() = default;

bool cBusReader::startProcessing(QDBusConnection* connection)
{
    if (!connection)
        return false;
    m_connection = std::make_unique<QDBusConnection>(*connection);
    emit sigStart();
    return true;
}

void cBusReader::onStart()
{
    if (m_watcher)
        return;
    // Watching begins before the owner query, so a service registering between the two steps is
    // not missed.
    m_watcher = new QDBusServiceWatcher(m_service, *m_connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cBusReader::onServiceRegistered, unique);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cBusReader::onServiceUnregistered, unique);
    // A failed query counts as absent; a later registration still attaches.
    if (quorra::nameHasOwner(*m_connection, m_service).value_or(false)) {
        foundAtStart();
        onServiceRegistered();
    } else {
        notFoundAtStart();
    }
}

void cBusReader::onServiceRegistered()
{
    // The watcher and the first look at the bus may both report one registration; attach
    // builds fresh proxies and reads again either way.
    m_up = true;
    attach();
}

void cBusReader::onServiceUnregistered()
{
    // Drops an unregistration with no registration before it, so detach runs only after an attach.
    if (!m_up)
        return;
    m_up = false;
    detach();
}

bool cBusReader::connectionGiven(const char* notInitialized) const
{
    if (m_connection)
        return true;
    qCritical("%s", notInitialized);
    return false;
}
