/*
 * Brings the daemon up in the constructor and takes it down in the destructor, in nearly the
 * reverse order. Start-up needs the bus first, then the clients, the object and service name, the
 * client threads, and last the test controllers, which work through those clients. At run time a
 * property access turns a test into an identifier, the identifier into a key, and reads or writes
 * m_store under that key; a write then makes the matching controller reread its parameters. A
 * timer retries the persistency registration while m_registered is false.
 */
#include "service/Vigilon.h"

#include "benchmarks/EMMCBenchmark.h"
#include "benchmarks/RamBenchmark.h"
#include "ram/RamWorker.h"
#include "temperature/TempWorkerController.h"
#include "workers/EmmcWorker.h"
#include "workers/WorkerController.h"
#include "workers/WorkerSupport.h"

#include "buslink/cBusLink.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "controllerAdaptorInterface.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"
#include "clients/frame/BusCall.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QThread>

#include <cstdlib>

namespace {

const QString kService = QStringLiteral("de.tolvik.SelfTest");
const QString kPath = QStringLiteral("/");
constexpr int kWorkPeriodMs = 5000;

// The link must have no parent, as moveToThread() refuses an object that has one. The caller owns
// both the link and the returned thread, and ends the thread with stopThread() before deleting the
// link.
QThread* startBusThread(const char* name, QObject* link)
{
    auto* thread = new QThread;
    thread->setObjectName(QString::fromLatin1(name));
    link->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    return thread;
}

void stopThread(QThread* thread)
{
    if (!thread)
        return;
    // quit() only asks the event loop to end, so wait() must follow: deleting a QThread that still
    // runs aborts the process.
    thread->quit();
    thread->wait();
    delete thread;
}

} // namespace

Vigilon::Vigilon(QObject* parent)
    : QObject(parent)
    , m_connection(station::connectPrivateBus(QStringLiteral("/")))
{
    m_coprocessorProxy = new iCanDbusInterface(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                                               m_connection);
    m_coprocessorLink = new cBusLink(*m_coprocessorProxy);
    m_persistencyProxy = new PersistencyDbusInterface(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_connection);
    m_persistencyLink = new cBusLink(*m_persistencyProxy);
    m_vault = new PersClient::VaultClient(*m_persistencyLink);
    // Same object as m_vault, seen through its interface, so the destructor deletes it once,
    // through m_vault.
    m_store = m_vault;
    m_workTimer = new QTimer(this);

    if (!m_connection.isConnected()) {
        qCritical() << "not connected to bus";
        fail();
    }
    // A query without an answer counts as "no owner"; registerService() below still fails if
    // another process holds the name.
    if (quorra::nameHasOwner(m_connection, kService).value_or(false)) {
        qCritical() << "Service" << kService << "already registered";
        fail();
    }
    // The adaptor has to exist before registerObject(), because ExportAdaptors exports the
    // adaptors attached to this object.
    new controllerAdaptorInterface(this);
    if (!m_connection.registerObject(kPath, this, QDBusConnection::ExportAdaptors)) {
        qCritical() << "Could not register controller object (" << kPath << ")!";
        fail();
    }
    // The name comes after the object, so a client that sees the name appear already finds the
    // object at its path.
    if (!m_connection.registerService(kService)) {
        qCritical() << "Could not register service" << kService << "!";
        fail();
    }
    m_coprocessorThread = startBusThread("DBus_iCAN", m_coprocessorLink);
    // Connected before the link's thread starts, so an early signal is not lost. The slot runs in
    // this object's thread.
    connect(m_persistencyLink, &cBusLink::serviceStarted, this, &Vigilon::onPersistencyRestarted);
    m_persistencyThread = startBusThread("DBus_Pers", m_persistencyLink);

    // No controller exists yet, so a reloadParameters() emitted here reaches none;
    // TempWorkerController reads its parameters in its own constructor.
    registerAtPersistency();

    const QString cpu = QStringLiteral("Temp_CPU");
    // The key must equal identifierOf(Test::TempCpu), by which reloadController() looks the
    // controller up.
    m_temperatureControllers.insert(cpu, new TempWorkerController(cpu, m_store, m_coprocessorLink, &m_connection, this));
    m_ramController = new WorkerController(new RamWorker(m_store, &m_memtester, &m_connection), m_store, &m_connection,
                                           this);
    m_emmcController = new WorkerController(new EmmcWorker(m_store), m_store, &m_connection, this);
    m_emmcBenchmarkController = new WorkerController(new EMMCBenchmark(m_store), m_store, &m_connection, this);
    m_ramBenchmarkController = new WorkerController(new RamBenchmark(m_store), m_store, &m_connection, this);

    connect(m_workTimer, &QTimer::timeout, this, &Vigilon::doWork, Qt::UniqueConnection);
    m_workTimer->start(kWorkPeriodMs);
    // If the registration above failed, this tries again at once instead of after the first 5 s.
    doWork();
    m_patrol.startPatrol();
}

Vigilon::~Vigilon()
{
    m_workTimer->stop();
    // Tests first (their threads call the persistency client), then the bus clients.
    // A running memtester holds locked RAM and would be due again after a restart: it ends here.
    QObject::disconnect(&m_memtester, nullptr, m_ramController->worker(), nullptr);
    m_ramController->takeBack(m_memtester);
    // The worker was disconnected from the process above, so signals sent while it dies no longer
    // reach the worker.
    m_memtester.kill();
    m_memtester.waitForStopped();
    // Deleted here and not left to ~QObject(), which would delete children only after m_connection
    // and the store are gone, and ~TempWorkerController() still uses the connection.
    qDeleteAll(m_temperatureControllers);
    m_temperatureControllers.clear();
    delete m_ramController;
    delete m_emmcController;
    delete m_emmcBenchmarkController;
    delete m_ramBenchmarkController;
    m_ramController = m_emmcController = m_emmcBenchmarkController = m_ramBenchmarkController = nullptr;
    // The links are deleted below, so their threads must have ended first. The deletes then go
    // from user to used: vault, link, proxy.
    stopThread(m_persistencyThread);
    stopThread(m_coprocessorThread);
    delete m_vault;
    delete m_persistencyLink;
    delete m_persistencyProxy;
    delete m_coprocessorLink;
    delete m_coprocessorProxy;
    // Given up last, so a second instance started during the teardown still finds the name taken
    // and exits.
    m_connection.unregisterService(kService);
}

void Vigilon::fail()
{
    // exit() does not unwind the stack, so the destructor, which uses controllers that are still
    // null at this point, does not run.
    std::exit(1);
}

void Vigilon::registerAtPersistency()
{
    m_registered = m_store->registerApp(QCoreApplication::applicationName());
    // On success every connected controller and worker rereads its values; on failure the flag
    // stays false and doWork() tries again on the next tick.
    if (m_registered)
        Q_EMIT reloadParameters();
}

void Vigilon::doWork()
{
    if (!m_registered)
        registerAtPersistency();
}

// Target of a string-based connect in TempWorkerController, which looks the slot up by name at run
// time.
void Vigilon::onUpdateTemperatureStates() {}

void Vigilon::onPersistencyRestarted()
{
    // Only the flag is cleared; the next timer tick, at most about 5 s later, registers again and
    // emits reloadParameters().
    m_registered = false;
    qInfo() << "Persistency was restarted, force reregistering...";
}

QString Vigilon::identifierOf(Test test) const
{
    // These strings become part of the stored keys, so changing one loses sight of its existing
    // records. There is no default, so a compiler can warn about a test that was left out.
    switch (test) {
    case Test::Ram:
        return QStringLiteral("RAM");
    case Test::TempCpu:
        return QStringLiteral("Temp_CPU");
    case Test::TempLcd:
        return QStringLiteral("Temp_LCD");
    case Test::TempLed1:
        return QStringLiteral("Temp_LED1");
    case Test::TempLed2:
        return QStringLiteral("Temp_LED2");
    case Test::Emmc:
        return QStringLiteral("EMMC");
    case Test::EmmcBenchmark:
        return QStringLiteral("EMMCBenchmark");
    case Test::RamBenchmark:
        return QStringLiteral("RamBenchmark");
    }
    return QStringLiteral("unknown");
}

void Vigilon::reloadController(Test test)
{
    WorkerController* controller = nullptr;
    switch (test) {
    case Test::Ram:
        controller = m_ramController;
        break;
    case Test::Emmc:
        controller = m_emmcController;
        break;
    case Test::EmmcBenchmark:
        controller = m_emmcBenchmarkController;
        break;
    case Test::RamBenchmark:
        controller = m_ramBenchmarkController;
        break;
    default:
        // Only "Temp_CPU" has a temperature controller; the other sensors only keep their records.
        if (TempWorkerController* temperature = m_temperatureControllers.value(identifierOf(test)))
            temperature->onReloadParameters();
        return;
    }
    if (controller)
        controller->onReloadParameters();
}

bool Vigilon::readActive(Test test) const
{
    // The start value equals the fallback, so a missing record means inactive. A stored 1 gives
    // true, 0 gives false.
    int value = 0;
    m_store->read(vigilon::activeKey(identifierOf(test)), value, 0);
    return value > 0;
}

uint Vigilon::readInterval(Test test) const
{
    int value = 5;
    m_store->read(vigilon::intervalKey(identifierOf(test)), value, 5);
    return uint(value);
}

void Vigilon::writeRecord(const QString& key, int value)
{
    // A failure is only logged: the caller gets no error, and the reload that follows works with
    // whatever the store holds.
    if (!m_store->storeValue(key, value, true, true, PersClient::MetadataSurviveFlagType(0)))
        qWarning() << "Failed storing" << key << "to persistency!";
}

void Vigilon::writeActive(Test test, bool value)
{
    // Store first, then reload: the controller takes its parameters from the store and is not
    // handed the new value.
    writeRecord(vigilon::activeKey(identifierOf(test)), value ? 1 : 0);
    reloadController(test);
}

void Vigilon::writeInterval(Test test, uint value)
{
    writeRecord(vigilon::intervalKey(identifierOf(test)), int(value));
    reloadController(test);
}
