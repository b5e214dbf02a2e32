/*
 * Builds the daemon's parts, gives the persistency link, the application object and the MQTT
 * client service a thread each, and stops them in the destructor. Start-up is a chain: registering
 * with persistency leads to the iCAN check, a ready iCAN to the two statistics objects, and a
 * delayed signal then puts the application object on the bus. The first two stages repeat by timer
 * until they succeed, so the chain can end well after the constructor returns. A factory reset
 * registers again and, for codes 1 and 2, re-enters the chain at the iCAN check.
 */
#include "CDaemon.h"

#include "CSaltmarshDBus.h"

#include "mqtt/CMqttClientService.h"
#include "statistics/ChargeStatisticHistory.h"
#include "statistics/ChargeStatisticPowerCurve.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDebug>
#include <QTimer>

namespace {

const QString kConnectionName = QStringLiteral("/");
const QString kServiceName = QStringLiteral("de.tolvik.Saltmarsh");

// Lets the slot now running finish, then blocks without a time limit until the thread has ended;
// it must not be called from that same thread.
void stopThread(QThread& thread)
{
    thread.quit();
    thread.wait();
}

} // namespace

CDaemon::CDaemon(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_connection(station::connectPrivateBus(kConnectionName))
    , m_storeConnection(station::connectPrivateBus(kConnectionName))
    , m_persistencyProxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_connection)
    , m_persistencyLink(m_persistencyProxy)
    , m_persistency(m_persistencyLink)
    , m_store(nullptr)
    , m_application(&m_store)
    , m_adaptor(new CSaltmarshDBus(&m_application))
    , m_icanProxy(new iCanDbusInterface(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                                        m_connection))
    , m_timeSyncProxy(new CTimeSyncDBusInterface(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), QStringLiteral("/"),
                                                 m_connection))
    , m_timeSyncLink(m_timeSyncProxy)
    , m_clientService(new saltmarsh::mqtt_client_service::CMqttClientService(kClientServicePort))
{
    setObjectName(QStringLiteral("DaemonThread"));
    // Single shot, because each failed iCAN check starts the timer anew.
    m_icanRetry.setSingleShot(true);
    m_icanRetry.setInterval(kRetryMs);
    connect(&m_icanRetry, &QTimer::timeout, this, &CDaemon::_checkiCanAvailability);

    m_persistencyLink.moveToThread(&m_persistencyThread);
    m_persistencyThread.setObjectName(QStringLiteral("SMX Persistency Thread"));
    m_persistencyThread.start(QThread::InheritPriority);

    m_application.moveToThread(&m_applicationThread);
    m_applicationThread.setObjectName(QStringLiteral("Dbus Application Thread"));
    m_applicationThread.start(QThread::InheritPriority);

    connect(this, &CDaemon::sigLateInit, this, &CDaemon::onLateInit, Qt::DirectConnection);
    // If persistency and iCAN are both ready, this already creates the statistics, before the
    // reader threads start and before initDefaultValues is emitted below.
    registerPersistency();
    connect(&m_persistencyProxy, &PersistencyDbusInterface::FactoryResetReinit, this, &CDaemon::factoryReset);

    m_store.startReaderThreads(&m_storeConnection);
    Q_EMIT initDefaultValues();

    using saltmarsh::mqtt_client_service::CMqttClientService;
    m_clientServiceThread = new QThread();
    m_clientService->moveToThread(m_clientServiceThread);
    m_clientServiceThread->setObjectName(QStringLiteral("Client Service Thread"));
    // Connected before the start so that the signal is not missed. The service already lives in
    // the new thread, so startListening runs there, ahead of the thread's event loop.
    connect(m_clientServiceThread, &QThread::started, m_clientService, &CMqttClientService::startListening);
    m_clientServiceThread->start(QThread::InheritPriority);
    // Runs in the service's thread after its start: the listen attempt has finished.
    bool listenFailed = true;
    // Blocks until the lambda has run, which is what makes capturing the local by reference valid.
    // It would deadlock if the service still lived in the calling thread.
    QMetaObject::invokeMethod(m_clientService, [&] { listenFailed = m_clientService->listenFailed(); },
                              Qt::BlockingQueuedConnection);
    qInfo().noquote() << (listenFailed ? "[CSaltmarshDaemon] MQTT Server Initialized NOK"
                                       : "[CSaltmarshDaemon] MQTT Server Initialized OK");

    onInitDone();
    qInfo().noquote() << "CDaemon::CDaemon(int&, char**)" << "left";
}

CDaemon::~CDaemon()
{
    deleteStatistics();
    // Every thread is quit and joined before its objects go: Qt aborts on a running thread
    // being destroyed.
    if (m_clientServiceThread) {
        // The service may be deleted from here only once its own thread has ended.
        stopThread(*m_clientServiceThread);
        // Its broker clients join their network threads.
        delete m_clientService;
        delete m_clientServiceThread;
        m_clientService = nullptr;
        m_clientServiceThread = nullptr;
    }
    m_store.stopReaderThreads();
    stopThread(m_applicationThread);
    stopThread(m_persistencyThread);
}

void CDaemon::registerPersistency()
{
    // A retry still pending when factoryReset has registered ends here, without starting a further
    // iCAN check.
    if (m_persistencyRegistered) {
        qWarning().noquote() << "[SMX] Persistency is already registered, do not re-register";
        return;
    }
    if (!m_persistency.registerApp(applicationName())) {
        qCritical().noquote() << "Fails: Persistency register";
        QTimer::singleShot(kRetryMs, this, [this] { registerPersistency(); });
        return;
    }
    m_persistencyRegistered = true;
    _checkiCanAvailability();
    qInfo().noquote() << "Success: Persistency register";
}

// Unlike registerPersistency it leaves the iCAN check alone: factoryReset starts that itself where
// the statistics are to be rebuilt, and a second check could create them twice.
void CDaemon::retryReregistration()
{
    if (m_persistencyRegistered)
        return;
    if (!m_persistency.registerApp(applicationName())) {
        qCritical().noquote() << "Failed to reregister with persistency after factory reset";
        QTimer::singleShot(kRetryMs, this, &CDaemon::retryReregistration);
        return;
    }
    m_persistencyRegistered = true;
    qInfo().noquote() << "Success: Persistency register";
}

void CDaemon::_checkiCanAvailability()
{
    if (!m_icanProxy->isValid()) {
        qWarning().noquote() << "[SMX]iCANIf not valid, retry";
        m_icanRetry.start();
        return;
    }
    if (!quorra::proxyRead(*m_icanProxy, "propIcanIsInitialized").toBool()) {
        qWarning().noquote() << "[SMX]iCAN is not initialized, retry";
        m_icanRetry.start();
        return;
    }
    // factoryReset can get here while an earlier retry is still pending; stopping the timer keeps
    // that retry from creating the statistics again.
    m_icanRetry.stop();
    createStatistics();
    QTimer::singleShot(kLateInitMs, this, [this] { Q_EMIT sigLateInit(); });
}

// The pointers are overwritten without a test, so an earlier pair must have gone through
// deleteStatistics first. The history comes first because the power curve is built on it.
void CDaemon::createStatistics()
{
    m_history = new ChargeStatisticHistory(m_persistency, m_application, m_store, m_timeSyncLink, this);
    m_powerCurve = new ChargeStatisticPowerCurve(m_history, &m_application, &m_store, this, 0, &m_persistency);
    connect(this, &CDaemon::initDefaultValues, m_history, &ChargeStatisticHistory::initDefaultValues);
    connect(this, &CDaemon::initDefaultValues, m_powerCurve, &ChargeStatisticPowerCurve::initDefaultValues);
    connect(&m_persistencyProxy, &PersistencyDbusInterface::demoModeChanged, m_history,
            &ChargeStatisticHistory::onDemoModeChanged);
    // Queued, so that an update signalled from a reader thread is handled in the statistics' own
    // thread.
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(&m_store, &cDatabase::sigUpdatedDatabaseData, m_history, &ChargeStatisticHistory::onDatabaseUpdate, queuedUnique);
    connect(&m_store, &cDatabase::sigUpdatedDatabaseData, m_powerCurve, &ChargeStatisticPowerCurve::onDatabaseUpdate,
            queuedUnique);
    // The metering and the meter's reading, and the SECC's first read, that a reader stored after
    // the history's start but before these connections are taken now.
    m_history->onDatabaseUpdate(27);
    m_history->onDatabaseUpdate(28);
    // Called directly because the constructor's initDefaultValues signal reaches only statistics
    // that existed when it was emitted.
    m_powerCurve->initDefaultValues();
    m_statisticsCreated = true;
}

void CDaemon::deleteStatistics()
{
    const auto release = [](auto& object) {
        if (object) {
            object->disconnect(object);
            // Deletion waits for the event loop, but the member is nulled at once, so tests such
            // as the one on m_history in factoryReset see it gone.
            object->deleteLater();
        }
        object = nullptr;
    };
    release(m_powerCurve);
    release(m_history);
    m_statisticsCreated = false;
}

// Runs again after each rebuild of the statistics. By then this process may own the name itself,
// and registration is skipped. A failed owner query counts as not owned, so registration is still
// tried.
void CDaemon::onLateInit()
{
    if (!m_connection.isConnected()) {
        qCritical().noquote() << "not connected to bus";
    } else if (quorra::nameHasOwner(m_connection, kServiceName).value_or(false)) {
        qCritical().noquote() << "interface already registered";
    } else {
        // The object goes first, so that a client that sees the service name appear finds the
        // object already there.
        if (!m_connection.registerObject(QStringLiteral("/"), &m_application, QDBusConnection::ExportAdaptors))
            qCritical().noquote() << "Could not register object!";
        if (!m_connection.registerService(kServiceName))
            qCritical().noquote() << "Could not register service!";
    }
    onInitDone();
}

// Every code leads to a new registration. Code 1 also resets the stored statistics before they are
// rebuilt, code 2 only rebuilds them, codes from -100 to -88 do nothing more, and any other, such
// as -101 or 0, is logged as a failure.
void CDaemon::factoryReset(int ErrorCode)
{
    m_persistencyRegistered = false;
    qWarning().noquote() << "Received factory reset - Create DeviceId and inform others";
    if (m_persistency.registerApp(applicationName())) {
        m_persistencyRegistered = true;
    } else {
        qCritical().noquote() << "Failed to reregister with persistency after factory reset";
        // Statistics written before a new registration would fail until a restart.
        QTimer::singleShot(kRetryMs, this, &CDaemon::retryReregistration);
    }
    if (ErrorCode == 1 || ErrorCode == 2) {
        if (ErrorCode == 1 && m_history) {
            // A direct call, so the history has finished its reset before deleteStatistics lets go
            // of it.
            QMetaObject::invokeMethod(m_history, "onFactoryReset", Qt::DirectConnection);
            ChargeStatisticPowerCurve::forgetKept(m_persistency);
        }
        deleteStatistics();
        _checkiCanAvailability();
    } else if (ErrorCode < -100 || ErrorCode > -88) {
        qWarning().noquote() << "Factory Reset failed, code:" << ErrorCode;
    }
}
