#include "process/COcppDaemon.h"

#include "process/CommandLine.h"

#include "CChargePointImpl.h"
#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "readers/CErrorHandler.h"
#include "readers/HubReaders.h"
#include "sendal/WSGateway.h"
#include "service/COCPP2DbusServiceImpl.h"
#include "setup/CCANBasedSetup.h"
#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QTimer>


namespace {

int exitDelayMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSARK_EXIT_DELAY_MS", &ok);
    return ok && ms >= 0 ? ms : COcppDaemon::kExitDelayMs;
}

} // namespace

COcppDaemon::COcppDaemon(int& argc, char** argv)
    : CProcess(argc, argv),
      m_configurationPath(station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"))),
      m_bus(station::connectPrivateBus(QStringLiteral("/"))),
      m_troubleCodeLink(std::make_unique<tBusLink<FaultwardenDbusInterface>>(
          new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), m_bus))),
      m_setup(std::make_unique<CCANBasedSetup>()),
      m_hub(std::make_unique<CDatabase>(*m_setup)),
      m_persistency(std::make_unique<COcpp2Persistency>()),
      m_gateway(std::make_unique<ocpp::CWSGateway>(QStringLiteral("ocpp2.0.1"))),
      m_errorHandler(std::make_unique<CErrorHandler>(*m_hub, m_troubleCodeLink.get())),
      m_chargePoint(std::make_unique<CChargePointImpl>(*m_gateway, *m_hub, m_bus, *m_errorHandler, *m_persistency)),
      m_service(std::make_unique<COCPP2DbusServiceImpl>(m_bus, m_hub->Database())),
      m_persistencyService(
          std::make_unique<PersistencyDbusInterface>(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_bus)),
      m_exitDelayMs(exitDelayMs())
{
    setupSignalHandler(QStringLiteral("OCPP2"));
    // The pipe of the termination handler ends the loop right after this signal: the
    // shutdown must run before that, in the main thread.
    connect(this, &CProcess::sigTerminationRequested, this, [this] { onShutdown(0); }, Qt::DirectConnection);
    const auto queued = Qt::QueuedConnection;
    connect(this, &COcppDaemon::sigTriggerShutdown, this, &COcppDaemon::onShutdown, queued);
    m_watcher.setConnection(m_bus);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    connect(m_hub.get(), &CDatabase::sigUpdate, m_service.get(), &COCPP2DbusServiceImpl::onDatabaseUpdate, queued);
    connect(m_hub.get(), &CDatabase::sigUpdate, this, &COcppDaemon::onDatabaseDataUpdated, queued);
    connect(m_chargePoint.get(), &CChargePointImpl::sigShutdownRequested, this,
            &COcppDaemon::onSystemShutdownRequested, queued);
    connect(m_persistencyService.get(), &PersistencyDbusInterface::FactoryResetReinit, this,
            &COcppDaemon::onFactoryReset, Qt::DirectConnection);
    // Cards, contracts, credentials and reconnects handed in over the bus.
    connect(m_service.get(), &COCPP2DbusServiceImpl::sigInternNewRFIDTag, m_chargePoint.get(),
            &CChargePointImpl::onTagInfo, queued);
    connect(m_service.get(), &COCPP2DbusServiceImpl::sigInternNewPnCInfo, m_chargePoint.get(),
            &CChargePointImpl::onNewPnCDetails, queued);
    connect(m_service.get(), &COCPP2DbusServiceImpl::sigInternNewBasicAuthDetails, m_chargePoint.get(),
            &CChargePointImpl::onNewBasicAuthDetails, queued);
    connect(m_service.get(), &COCPP2DbusServiceImpl::sigNetworkInterfacePriorityChanged, m_chargePoint.get(),
            &CChargePointImpl::onNetworkInterfacePriorityChanged, queued);
    connect(m_chargePoint.get(), &CChargePointImpl::sigReadyToConnectToCSMS, m_service.get(),
            &COCPP2DbusServiceImpl::OnReadyToConnectToCSMS, queued);
    connect(m_chargePoint.get(), &CChargePointImpl::sigNotReadyToConnectToCSMS, m_service.get(),
            &COCPP2DbusServiceImpl::OnNotReadyToConnectToCSMS, queued);
    // A local client's request for all three station CSRs.
    connect(m_service.get(), &COCPP2DbusServiceImpl::sigInternTriggerCSR, m_chargePoint.get(),
            &CChargePointImpl::onTriggerCSRGen, queued);

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    tessark::ApplyTraceChoice(tessark::ParseCommandLine(arguments));

    readers::InstallHubReaders(*m_hub);
    QMetaObject::invokeMethod(this, "initializeStart", Qt::QueuedConnection);
}

COcppDaemon::~COcppDaemon()
{
    m_gateway->RequestExit();
}

void COcppDaemon::scheduleExit(int retCode)
{
    m_exitScheduled = true;
    QTimer::singleShot(m_exitDelayMs, this, [this, retCode] { emit sigTriggerShutdown(retCode); });
}

void COcppDaemon::initializeStart()
{
    onInitDone();
    qInfo("[OcppDaemon] Loading setup");
    m_hub->StartSyncThreads();
    // A load repeated once the co-processor is initialised judges the setup then.
    connect(m_setup.get(), &CCANBasedSetup::configurationInitialized, this, [this] { judgeSetup(true); },
            Qt::QueuedConnection);
    connect(m_setup.get(), &CCANBasedSetup::configurationFailed, this, [this] { judgeSetup(false); },
            Qt::QueuedConnection);
    const bool loaded = m_setup->Load(m_bus, m_configurationPath);
    // A stop during the wait for the co-processor ends the start-up here.
    if (m_stopping)
        return;
    // A station starts its co-processor beside this daemon: a setup still waiting for the
    // co-processor's identity is not a fault yet.
    if (loaded || !m_setup->WaitsForCoprocessor())
        judgeSetup(loaded);
    if (!m_persistency->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData())) {
        qCritical("[OcppDaemon] Failed to initialize the Persistency. The application will exit.");
        scheduleExit(-2);
    }
}

void COcppDaemon::judgeSetup(bool valid)
{
    if (valid) {
        m_errorHandler->SetDtcPassive(eErrorId(0));
        return;
    }
    qCritical("[OcppDaemon] ERROR No valid product setup");
    m_errorHandler->SetDtcActive(eErrorId(0));
}

void COcppDaemon::onDatabaseDataUpdated(DatabaseId id)
{
    // Once an exit is scheduled the store may be closed: the charge point stays down.
    if (id != IdStartupInputsReady || m_chargePointRequested || m_exitScheduled)
        return;
    m_chargePointRequested = true;
    QMetaObject::invokeMethod(this, "initializeCP", Qt::QueuedConnection);
}

void COcppDaemon::initializeCP()
{
    if (!m_chargePoint->Initialize(&m_watcher, *m_setup)) {
        qCritical("[OcppDaemon] Failed to initialize charge point. The application will exit.");
        scheduleExit(-2);
        return;
    }
    qInfo("[OcppDaemon] Charge point initialized. Registering ocpp dbus interface");
    m_service->Register();
    if (!m_bus.isConnected()) {
        qWarning("[OcppDaemon] Could not connect to DBus");
        return;
    }
    const QString name = QStringLiteral("de.velmora.OCPP2");
    if (quorra::nameHasOwner(m_bus, name).value_or(false)) {
        qInfo("[OcppDaemon] Interface already registered!");
        return;
    }
    if (m_bus.registerService(name))
        qInfo("[OcppDaemon] Succesfully registered DBus Service");
    else
        qInfo("[OcppDaemon] Could not register service");
}

void COcppDaemon::onSystemShutdownRequested()
{
    emit sigTriggerShutdown(0);
}

void COcppDaemon::onFactoryReset()
{
    m_gateway->RequestExit();
    QMetaObject::invokeMethod(m_chargePoint.get(), "onFactoryReset", Qt::QueuedConnection);
    scheduleExit(0);
}

void COcppDaemon::onDisable()
{
    qInfo("[OcppDaemon] Switch off OCPP");
    m_chargePoint->Shutdown(3000);
    m_gateway->RequestExit();
}

void COcppDaemon::onShutdown(int retCode)
{
    m_stopping = true;
    qInfo("[OcppDaemon] OCPP CP application will shut down");
    m_chargePoint->Shutdown(3000);
    qInfo("[OcppDaemon] Waiting for V2G and CAN tasks to finish");
    m_hub->StopSyncThreads();
    m_gateway->RequestExit();
    m_chargePoint->onShutdownRequest();
    // The notice to the connection manager travels by a queued call: it goes out now, and a
    // round trip to the bus daemon sees it written before the connection closes.
    QCoreApplication::sendPostedEvents(m_service.get(), QEvent::MetaCall);
    quorra::nameHasOwner(m_bus, QStringLiteral("org.freedesktop.DBus"));
    qInfo("[OcppDaemon] Waiting for websocket gateway to stop");
    qInfo("[OcppDaemon] Stopping");
    m_chargePoint->ackReadyToSleep();
    QDBusConnection::disconnectFromBus(m_bus.name());
    exit(retCode);
}
