/*
 * Builds the daemon's objects, spreads them over threads, joins them by signals and takes them
 * down again. The constructor creates the store and its users first, then reads the command line,
 * places the readers, creates the V2G session and wires it, and starts the session's threads once
 * their objects are set up. The store is the hub: its update signal reaches the limits, tariff,
 * session, D-Bus and state-machine objects. Persistent values are read when registration with
 * persistency succeeds, and the D-Bus name is claimed later by a timer. The destructor ends the
 * threads before it frees what they use.
 */
#include "core/daemon/cDaemon.h"

#include "core/daemon/InterruptibleSessionClock.h"
#include "core/daemon/PlcScripts.h"
#include "core/dbus/SccDBusApp.h"
#include "core/dbus/cSCCTest.h"
#include "core/limits/SeccUtils.h"
#include "core/readers/SysCtrlReaders.h"
#include "core/readers/cChargeAuthReader.h"
#include "core/readers/cICanReader.h"
#include "core/store/cDatabase.h"
#include "grid/core/cGridRegulation.h"
#include "grid/core/cGridSettingsManager.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "limits/core/SessionEnergy.h"
#include "limits/core/cSystemLimits.h"
#include "limits/core/cTableSourceHandler.h"
#include "limits/core/cTariffSheriff.h"
#include "limits/readers/cMeteringReader.h"
#include "states/AppStateFactory.h"
#include "states/machine/AppsStateMachine.h"
#include "states/phase/CPhaseSwitchStateMachine.h"
#include "states/phase/PhaseSwitchStates.h"
#include "states/phase/cAutomaticPhaseSwitch.h"
#include "states/readers/cBCBToggleDetect.h"
#include "v2g/app/SCC.h"
#include "v2g/app/TariffSheriffAdapter.h"
#include "vas/service/cILFServices.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "libCommon/CTimeProvider.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"
#include "clients/frame/BusCall.h"

#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

#ifndef BRANNOCK_COMMIT
// Taken when the build defines no commit; it appears in the start-up log line and decides nothing.
#define BRANNOCK_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef BRANNOCK_BUILD_TIME
#define BRANNOCK_BUILD_TIME "1970-01-01 00:00:00"
#endif

namespace {
// The name this process claims in registerDBusService, after its D-Bus objects have been
// registered on the same connection.
const char* const kServiceName = "de.tolvik.SCC";
// The peer that the persistency proxy talks to, not a name of this process.
const char* const kPersistencyService = "de.tolvik.PMNG";
const char* const kVersion = "2.0.1";
const char* const kGridConfigurations = "/etc/config/branding/GridConfigurations.json";
const char* const kGridDefaults = "/etc/config/branding/GridDefaults.json";
// A worker thread that does not finish in this time is not waited for any longer.
constexpr unsigned long kThreadJoinMs = 2500;

// The V2G application asks for a new session's energy from its own thread; the facade and its
// calculators live in the main thread, so the request is queued there.
class SessionEnergyReset : public V2G::ISessionEnergy
{
public:
    explicit SessionEnergyReset(V2G::cSessionEnergyFacade& facade) : m_facade(facade) {}
    // Returns before the energy has been reset: initSessionEnergy runs when the facade's thread
    // next handles its events. The caller must not count on fresh values right after the call.
    void reset() override
    {
        QMetaObject::invokeMethod(&m_facade, &V2G::cSessionEnergyFacade::initSessionEnergy, Qt::QueuedConnection);
    }

private:
    // Not owned. createSessionObjects makes the facade before this adapter and the adapter before
    // the SCC that receives it, so the reference is valid from the session's first call.
    V2G::cSessionEnergyFacade& m_facade;
};

// Asks the thread to stop and waits for it. One still running would go on using the store, the
// bus, the session clock and the timers that the teardown frees, and the process's statics
// after main: the process ends here instead, with the status of every stop, and leaves its
// objects to the system.
void joinThread(QThread* thread)
{
    // Null is an ordinary case: m_vasThread stays null when the V2G_VAS feature is off, and the
    // destructor passes it here unchecked.
    if (!thread)
        return;
    // Two ways to stop are needed. The interruption request is a flag for code that polls it in a
    // long loop, while quit() ends an event loop; neither breaks off a slot that is already
    // running.
    thread->requestInterruption();
    thread->quit();
    // wait() also returns true at once for a thread that has finished or was not started, so a
    // partly used set of threads costs no delay here.
    if (thread->wait(kThreadJoinMs))
        return;
    qWarning().noquote() << "[cDaemon] Thread" << thread->objectName() << "did not stop";
    qWarning() << "[cDaemon] Ending the process without its teardown";
    // _exit runs no exit handlers and flushes no stdio buffers, so without this call the last
    // buffered log lines could be lost.
    std::fflush(nullptr);
    ::_exit(0);
}
} // namespace

// Opens two private bus connections, one for the daemon's own objects and one for the store's
// readers. The order of the body matters: each step uses members that the steps before it have
// filled, and a thread is started after its objects have been moved into it.
cDaemon::cDaemon(int& argc, char** argv)
    : CProcess(argc, argv), m_bus(station::connectPrivateBus(QStringLiteral("/"))),
      m_readerBus(station::connectPrivateBus(QStringLiteral("/")))
{
    // Created without a parent, like the proxy, link and client below, so the destructor has to
    // delete the four by hand.
    m_persistencyThread = new QThread();
    m_persistencyProxy =
        new PersistencyDbusInterface(QLatin1String(kPersistencyService), QStringLiteral("/"), m_bus);
    // The chain is client, link, proxy: each holds the one made before it. The destructor
    // therefore frees them in the opposite order.
    m_persistencyLink = new cBusLink(*m_persistencyProxy);
    m_persistency = new PersClient::VaultClient(*m_persistencyLink);

    // Needs m_persistency and m_bus, which several of the components take by reference in their
    // constructors.
    constructComponents();

    DLT_Logs* dlt = DLT_Logs::getInstance();
    dlt->DLT_init(QStringLiteral("SECC"), QStringLiteral("Brannock Application"));
    dlt->RegisterContext(QStringLiteral("SCC"), QStringLiteral("SCC Deamon Context"));
    setApplicationName(QStringLiteral("Brannock Application"));
    setApplicationVersion(QLatin1String(kVersion));
    setObjectName(QStringLiteral("MainOfALL"));
    qInfo().noquote() << "[cDaemon]" << QFileInfo(QCoreApplication::arguments().value(0)).fileName()
                      << "started - Version:" << kVersion << ", sha:" << BRANNOCK_COMMIT
                      << ", built on:" << BRANNOCK_BUILD_TIME << "(UTC)";

    // Must precede findAddresses, which looks up the interface named on the command line, and
    // createSessionObjects, which passes on the interface and port choice.
    parseCommandLine();
    findAddresses();

    // The link is moved while its thread is still idle; an object can be pushed to another thread
    // only from the one it lives in.
    m_persistencyLink->moveToThread(m_persistencyThread);
    m_persistencyThread->start();
    m_persistencyThread->setObjectName(QStringLiteral("PersistencyProxy"));
    m_database->startReaders(&m_readerBus);
    m_database->setEVSEMacAddress(readEvseMac(evseMacAddressPath()));

    // The signal's int is dropped here, as factoryReset() takes no argument. The same signal also
    // goes to the SCC in connectFirstPart, with its value.
    connect(m_persistencyProxy, SIGNAL(FactoryResetReinit(int)), this, SLOT(factoryReset()));
    placeReaders();
    startReaderThreads();
    setupSignalHandler(QStringLiteral("SECC"));

    createSessionObjects();
    connectFirstPart();
    createApplicationMachine();
    // Moved before the connection to started() is used, so that startMachine runs inside the
    // machine's own thread and its timers belong there.
    m_appMachine->moveToThread(m_appThread);
    m_appThread->setObjectName(QStringLiteral("MachineAppThread"));
    connect(m_appThread, &QThread::started, m_appMachine, &AppMachine::startMachine, kQueuedUnique);
    // From here on the SCC's slots reached by queued signals run in the V2G thread. Direct calls,
    // such as init() below, still run in the caller's thread, which is harmless to order because
    // that thread has not started yet.
    m_scc->moveToThread(m_v2gThread);
    m_v2gThread->setObjectName(QStringLiteral("SECC"));
    connect(m_v2gThread, &QThread::started, m_scc.get(), &V2G::SCC::run, kQueuedUnique);
    connectSessionPart();
    placeSessionObjects();

    // The machine gets its partners before init() and before its thread starts; afterwards these
    // plain setters would run alongside the machine's own slots.
    m_appMachine->setDBusApp(m_dbusApp.get());
    m_appMachine->setDatabase(m_database.get());
    m_appMachine->setSCC(m_scc.get());
    m_appMachine->init();
    // Called directly from the main thread although the object already belongs to the BCB thread:
    // that thread is started further down, so nothing runs there yet.
    m_bcbToggleDetect->initDBusInterface(m_bus);

    // Comes after the wiring because a successful registration emits reloadParameters, which would
    // be lost without the SCC's connection. If it fails, start-up goes on and the values arrive
    // with a later retry.
    registerPersistency();
    m_scc->init();
    startSessionThreads();

    // The objects are put on the bus well before the service name is claimed, so a client that
    // waits for the name finds them in place.
    m_dbusApp->registerDBusObject();
    m_sccTest->registerDBusObject();

    m_plcUpdateTimer->setSingleShot(true);
    connect(m_plcUpdateTimer, &QTimer::timeout, this,
            [] { qWarning() << "[cDaemon] Timeout Updating the V2G PLC State!"; });
    readV2GPLCState();

    // Has no parent and is disposed of either by registerDBusService or, if the daemon ends before
    // that, by the destructor.
    m_dbusStartTimer = new QTimer();
    m_dbusStartTimer->setSingleShot(true);
    connect(m_dbusStartTimer, &QTimer::timeout, this, &cDaemon::onDBusStartTimeout);
    m_dbusStartTimer->start(kDBusStartDelayMs);

    onInitDone();
    m_automaticPhaseSwitch->Init();
    m_gridRegulation->Init();
}

// Creates the components in order of dependence: the store first, then those that refer to it,
// then those that refer to them. Nothing is connected or started here. Changing the order would
// dereference a unique_ptr that is still empty.
void cDaemon::constructComponents()
{
    m_database = std::make_unique<cDatabase>();
    // Until the modem has been asked, the SECC cannot tell basic from high-level charging.
    m_database->icanReader()->awaitHlcRequest();
    m_timeProvider = std::make_unique<libCommon::CTimeProvider>();
    m_tariffSheriff = std::make_unique<cTariffSheriff>(*m_database);
    m_systemLimits = std::make_unique<cSystemLimits>(m_database.get(), m_persistency);
    m_gridSettings = std::make_unique<V2G::GridSettings::cGridSettingsManager>(
        *m_database, *m_persistency, QLatin1String(kGridConfigurations), QLatin1String(kGridDefaults));
    m_gridRegulation = std::make_unique<V2G::GridRegulation::cGridRegulation>(*m_database, *m_persistency);
    m_tableSource = std::make_unique<tariff::cTableSourceHandler>(*m_database);
    // Takes the limits, table source, tariff sheriff and grid settings by reference, so these four
    // must exist by now and must be freed after it.
    m_dbusApp = std::make_unique<SccDBusApp>(m_bus, *m_database, *m_systemLimits, *m_tableSource, *m_persistency,
                                             *m_tariffSheriff, *m_gridSettings, m_timeProvider.get());
    // A chain of three: the phase switch receives the D-Bus object, and the current sheriff below
    // receives the phase switch.
    m_automaticPhaseSwitch = std::make_unique<PhaseSwitch::cAutomaticPhaseSwitch>(*m_database, m_dbusApp.get());
    m_maxCurrentSheriff = std::make_unique<V2G::MaxCurrentSheriff>(*m_database, *m_automaticPhaseSwitch);
    m_appThread = new QThread();
    m_v2gThread = new QThread();
    m_sccTest = std::make_unique<cSCCTest>(m_bus, *m_database, *m_dbusApp);
    m_bcbThread = new QThread();
    // The null thread serves as the feature's mark from here on: createSessionObjects,
    // placeSessionObjects and startSessionThreads test the pointer and do not ask the store again.
    if (m_database->checkFeature(cBranding::V2G_VAS))
        m_vasThread = new QThread();
    m_errorHandler = std::make_unique<cErrorHandler>(*m_database);
    // The daemon is this timer's parent, so Qt deletes it; the destructor has no line for it.
    m_plcUpdateTimer = new QTimer(this);
    // The readers get no parent because moveToThread refuses an object that has one. Each is
    // paired with a thread of its own, and the destructor deletes both.
    m_chargeAuthReader = new cChargeAuthReader(*m_database);
    m_chargeAuthThread = new QThread();
    m_meteringReader = new V2G::cMeteringReader(*m_database);
    m_meteringThread = new QThread();
    m_ledReader = new cSysCtrlLedReader(*m_database);
    m_ledThread = new QThread();
    m_powerReader = new cSysCtrlPowerReader(*m_database);
    m_powerThread = new QThread();
    m_languageReader = new cSysCtrlLanguageReader(*m_database);
    m_languageThread = new QThread();
    m_timeSyncReader = new cSysCtrlTimeSyncReader(*m_database);
    m_timeSyncThread = new QThread();
    m_modbusReader = new cModbusReader(*m_database);
    m_modbusThread = new QThread();
}

// Pairs each reader with its thread, a name and the slot that sets it up. It must run before
// startReaderThreads: a started() signal sent before the connection is made would be lost, and
// that reader would not be given its bus.
void cDaemon::placeReaders()
{
    const struct
    {
        QObject* reader;
        QThread* thread;
        const char* name;
        void (cDaemon::*slot)();
    } readers[] = {
        {m_chargeAuthReader, m_chargeAuthThread, "ChargeAuthProcessingThread", &cDaemon::onStartedThread_chargeAuthReader},
        {m_meteringReader, m_meteringThread, "MeteringReaderThread", &cDaemon::onStartedThread_meteringReader},
        {m_ledReader, m_ledThread, "SysCtrlLedProcessingThread", &cDaemon::onStartedThread_sysCtrlLedReader},
        {m_powerReader, m_powerThread, "SysCtrlPowerProcessingThread", &cDaemon::onStartedThread_sysCtrlPowerReader},
        {m_languageReader, m_languageThread, "SysCtrlLanguageProcessingThread",
         &cDaemon::onStartedThread_sysCtrlLanguageReader},
        {m_timeSyncReader, m_timeSyncThread, "SysCtrlTimeSyncProcessingThread",
         &cDaemon::onStartedThread_sysCtrlTimeSyncReader},
        {m_modbusReader, m_modbusThread, "ModbusProcessingThread", &cDaemon::onStartedThread_ModbusReader},
    };
    for (const auto& r : readers) {
        r.reader->moveToThread(r.thread);
        // Set before start(), when Qt can still use it as the system thread's name; joinThread
        // also logs it if the thread does not stop.
        r.thread->setObjectName(QLatin1String(r.name));
        // Automatic: the start-up slot runs in the main thread.
        connect(r.thread, &QThread::started, this, r.slot);
    }
}

// Runs before the SCC exists, although the LED reader's start-up slot uses it. That works because
// started() comes from the new thread and its slot waits in the main thread's event queue while
// the constructor carries on and creates m_scc.
void cDaemon::startReaderThreads()
{
    for (QThread* thread : {m_ledThread, m_powerThread, m_modbusThread, m_languageThread, m_timeSyncThread,
                            m_chargeAuthThread, m_meteringThread})
        thread->start();
}

// Fills the SCC's setup with pointers to objects that this class owns. They have to outlive the
// SCC, so the destructor resets m_scc before the store, the sheriffs, the adapter and the LED
// reader.
void cDaemon::createSessionObjects()
{
    if (m_vasThread)
        m_vasServices = new cILFServices(m_database.get(), m_mac, m_ipv6);
    m_tariffAdapter = std::make_unique<V2G::CTariffSheriffAdapter>(*m_tariffSheriff);
    // Kept as a member because the destructor calls stop() on it from the main thread to cut short
    // a wait in the V2G thread.
    m_sessionClock = std::make_unique<V2G::InterruptibleSessionClock>();
    V2G::SccSetup setup;
    setup.vault = m_persistency;
    setup.store = m_database.get();
    setup.sheriff = m_maxCurrentSheriff.get();
    setup.tariffSheriff = m_tariffAdapter.get();
    setup.ledReader = m_ledReader;
    setup.interfaceName = m_interface;
    setup.interfaceMac = m_mac;
    setup.linkLocal = m_ipv6;
    setup.fixedPort = m_fixedPort;
    setup.clock = m_sessionClock.get();
    // Facade, adapter, SCC: the facade stays in the main thread and the session sees just the
    // adapter, which turns a reset into a queued call.
    m_sessionEnergy = std::make_unique<V2G::cSessionEnergyFacade>(*m_database);
    m_sessionEnergyReset = std::make_unique<SessionEnergyReset>(*m_sessionEnergy);
    setup.sessionEnergy = m_sessionEnergyReset.get();
    m_scc = std::make_unique<V2G::SCC>(setup);
    m_bcbToggleDetect = std::make_unique<cBCBToggleDetect>(*m_database);
}

// Connects the store, D-Bus object, SCC and error handler with the components from
// constructComponents, and initialises some of them on the way. It needs the objects from
// createSessionObjects and runs before the session threads start, so no session event is missed.
void cDaemon::connectFirstPart()
{
    iDatabase* store = m_database.get();
    V2G::SCC* scc = m_scc.get();
    SccDBusApp* app = m_dbusApp.get();
    connect(this, &cDaemon::bcbToggleStart, m_bcbToggleDetect.get(), &cBCBToggleDetect::startBCBToggleDetection,
            kQueuedUnique);
    connect(this, &cDaemon::bcbToggleStop, m_bcbToggleDetect.get(), &cBCBToggleDetect::stopBCBToggleDetection,
            kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_systemLimits.get(), &cSystemLimits::onDatabaseUpdate,
            kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_gridSettings.get(),
            &V2G::GridSettings::cGridSettingsManager::onDatabaseUpdate, kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_maxCurrentSheriff.get(),
            &V2G::MaxCurrentSheriff::onDatabaseUpdate, kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_tariffSheriff.get(), &cTariffSheriff::onDatabaseUpdate,
            kQueuedUnique);
    // The sheriff is initialised once it listens to the store. Its renegotiation requests are
    // connected later, in createApplicationMachine, so one raised during this first evaluation
    // does not reach the SCC.
    m_maxCurrentSheriff->init();
    m_maxCurrentSheriff->evaluateAfterStartUpReset();
    connect(app, &SccDBusApp::sigTriggerRenegotiation, m_tariffSheriff.get(), &cTariffSheriff::onOCPPTariffAvailable,
            kQueuedUnique);
    // Signals and slots given as text are matched at run time: a renamed slot or a changed
    // parameter still compiles, and the connection then fails with no more than a warning in the
    // log.
    connect(m_persistencyProxy, SIGNAL(FactoryResetReinit(int)), scc, SLOT(onFactoryReset(int)));
    connect(this, SIGNAL(reloadParameters()), scc, SLOT(onReloadPersistency()));
    connect(store, &iDatabase::sigUpdatedDatabaseData, this, &cDaemon::onDatabaseUpdate, kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, scc, &V2G::SCC::onDatabaseUpdate, kQueuedUnique);
    connect(scc, &V2G::SCC::signalEVMaxCurrentReceived, m_maxCurrentSheriff.get(),
            &V2G::MaxCurrentSheriff::onV2GCurrentsUpdate, kQueuedUnique);
    connect(app, &SccDBusApp::sigUpdateQCALinkState, scc, &V2G::SCC::updateQCALinkState, kQueuedUnique);
    connect(app, &SccDBusApp::sigTriggerPhaseSwitch, this, &cDaemon::onTriggerPhaseSwitch, kQueuedUnique);
    connect(this, &cDaemon::sigPhaseSwitchImpossibleChanged, app, &SccDBusApp::onPhaseSwitchImpossibleChanged,
            kQueuedUnique);
    connect(app, &SccDBusApp::sigPhaseSwitchCompleted, this, &cDaemon::onPhaseSwitchCompleted, kQueuedUnique);
    connect(app, &SccDBusApp::sigTriggerAutomaticPhaseSwitch, this, &cDaemon::onTriggerAutomaticPhaseSwitch,
            kQueuedUnique);
    // The time provider is handed over before the store's updates are connected, so the first
    // update finds the table source initialised.
    m_tableSource->init(m_timeProvider.get());
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_tableSource.get(), &tariff::cTableSourceHandler::onDatabaseUpdate,
            kQueuedUnique);
    m_errorHandler->Init(m_bus);
    // The SCC emits errors from the V2G thread while the handler lives in the main thread, so the
    // argument is copied into a queued event. Qt needs the type registered for that, under the
    // name the signal uses.
    qRegisterMetaType<cErrorHandler::eErrorId>("cErrorHandler::eErrorId");
    // With the default connection type Qt decides at each emission: a direct call if the emitting
    // thread is the handler's own, a queued one otherwise.
    connect(scc, &V2G::SCC::signalNewError, m_errorHandler.get(), &cErrorHandler::onNewError);
    connect(scc, &V2G::SCC::resetError, m_errorHandler.get(), &cErrorHandler::resetError);
    connect(scc, &V2G::SCC::sigResetSessionRelatedV2GErrors, m_errorHandler.get(),
            &cErrorHandler::onResetSessionRelatedV2GErrors);
    connect(this, &cDaemon::sigNewError, m_errorHandler.get(), &cErrorHandler::onNewError);
    connect(store, &iDatabase::sigUpdatedDatabaseData, app, &SccDBusApp::onDatabaseUpdate, kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_sccTest.get(), &cSCCTest::onDatabaseUpdate, kQueuedUnique);
}

// Creates the state machine and the factory it takes its states from, then leads events to it. The
// factory dereferences m_scc, so this must follow createSessionObjects. Both are raw pointers, and
// the machine has to be gone before the factory is deleted.
void cDaemon::createApplicationMachine()
{
    m_appStateFactory = new AppStateFactory(*m_scc, m_dbusApp.get(), *m_database);
    m_appMachine = new AppsStates::SECCAppStateMachine(m_appStateFactory);
    V2G::SCC* scc = m_scc.get();
    iDatabase* store = m_database.get();
    connect(scc, &V2G::SCC::signalSccAppEvent, m_appMachine, &AppMachine::processSccEvent, kQueuedUnique);
    connect(store, &iDatabase::sigUpdatedDatabaseData, m_appMachine, &AppMachine::onDatabaseUpdate, kQueuedUnique);
    // Not unique: every error state the handler reports is an event of its own.
    connect(m_errorHandler.get(), &cErrorHandler::signalErrorState, m_appMachine, &AppMachine::processMachineEvent,
            Qt::QueuedConnection);
    // The tariff sheriff has separate signals for a session under way and for one in pause, and
    // each leads to its own SCC slot. The current sheriff below adds a third, for a pause that may
    // also end in a stop.
    connect(m_tariffSheriff.get(), &cTariffSheriff::sig_requestRenegotiation, scc, &V2G::SCC::requestRenegotiation,
            kQueuedUnique);
    connect(m_tariffSheriff.get(), &cTariffSheriff::sig_requestRenegotiationWakeUp, scc,
            &V2G::SCC::requestRenegotiationDuringPause, kQueuedUnique);
    connect(m_maxCurrentSheriff.get(), &V2G::MaxCurrentSheriff::sig_requestRenegotiation, scc,
            &V2G::SCC::requestRenegotiation, kQueuedUnique);
    connect(m_maxCurrentSheriff.get(), &V2G::MaxCurrentSheriff::sig_requestRenegotiationDuringPause, scc,
            &V2G::SCC::requestRenegotiationDuringPause, kQueuedUnique);
    connect(m_maxCurrentSheriff.get(), &V2G::MaxCurrentSheriff::sig_requestRenegotiationDuringPauseOrStop, scc,
            &V2G::SCC::requestRenegotiationDuringPauseOrStop, kQueuedUnique);
    connect(this, &cDaemon::sigRenegotiation, scc, &V2G::SCC::requestRenegotiation, kQueuedUnique);
}

// Wires what depends on a complete session: the restart after each attempt, D-Bus requests, the
// optional VAS services and grid regulation. It relies on m_vasServices having been decided in
// createSessionObjects.
void cDaemon::connectSessionPart()
{
    V2G::SCC* scc = m_scc.get();
    SccDBusApp* app = m_dbusApp.get();
    auto* grid = m_gridRegulation.get();
    // Each attempt that ends starts the next one.
    connect(scc, &V2G::SCC::signalChargingEnded, scc, &V2G::SCC::run, kQueuedUnique);
    // A signal joined to a signal: the SCC emits the D-Bus event again as its own. The state
    // machine listens to signalSccAppEvent, so it gets events from the bus and from the session
    // through one connection and in one queue.
    connect(app, &SccDBusApp::sccDbusAppEvent, scc, &V2G::SCC::signalSccAppEvent, kQueuedUnique);
    connect(app, &SccDBusApp::sccDbusPowerEvent, scc, &V2G::SCC::signalSccPowerEvent, kQueuedUnique);
    connect(app, &SccDBusApp::sigSetV2GPLCDbusEvent, this, &cDaemon::reqV2GPLCStateUpdate, kQueuedUnique);
    connect(app, &SccDBusApp::sigSetQCAPibFileDbusEvent, this, &cDaemon::reqQCAPibFileUpdate, kQueuedUnique);
    connect(app, &SccDBusApp::sigPVExcessModeChanged, this, &cDaemon::storePVExcessModeInPersistency, kQueuedUnique);
    connect(app, &SccDBusApp::sigGridRegulationProfileChanged, grid,
            &V2G::GridRegulation::cGridRegulation::onChargingProfileChanged, kQueuedUnique);
    // Null without the feature; connecting to a null object would only yield warnings, so the
    // whole block is skipped.
    if (m_vasServices) {
        connect(scc, &V2G::SCC::signalVASServerStartEvent, m_vasServices, &cILFServices::startHTTPServer,
                kQueuedUnique);
        connect(scc, &V2G::SCC::signalVASServerStopEvent, m_vasServices, &cILFServices::stopHTTPServer,
                kQueuedUnique);
        connect(scc, &iSCC::signalVASResetValues, m_vasServices, &cILFServices::resetVASValues, kQueuedUnique);
        connect(scc, &V2G::SCC::signalV2GTimerChargingStateEvent, m_vasServices,
                &cILFServices::handleV2GTimerChargingState, kQueuedUnique);
        connect(m_vasServices, &cILFServices::signalNewError, m_errorHandler.get(), &cErrorHandler::onNewError,
                kQueuedUnique);
    }
    connect(scc, &iSCC::signalResetPauseState, scc, &V2G::SCC::ResetPauseState, kQueuedUnique);
    // The grid connections use the default type. When the emitter already runs in the receiver's
    // thread, the slot has finished before the emitting code continues, so a profile is added or
    // cleared at once.
    connect(grid, &V2G::GridRegulation::cGridRegulation::sigAddChargingProfile, app, &SccDBusApp::addChargingProfile);
    connect(grid, &V2G::GridRegulation::cGridRegulation::sigRemoveChargingProfile, app,
            &SccDBusApp::clearChargingProfiles);
    connect(m_errorHandler.get(), &cErrorHandler::sigGridUndervoltage, grid,
            &V2G::GridRegulation::cGridRegulation::onStartGridRegulationAfterDTC);
    connect(app, &SccDBusApp::sigUpdateGridRegulationReq, grid,
            &V2G::GridRegulation::cGridRegulation::onUpdateGridRegulationReq);
}

// Moves the last session objects after their connections were made. That order is fine, because Qt
// looks up the receiver's thread when a signal is delivered, not when it is connected.
void cDaemon::placeSessionObjects()
{
    m_bcbToggleDetect->moveToThread(m_bcbThread);
    m_bcbThread->setObjectName(QStringLiteral("BCBToggleDetect"));
    if (m_vasThread) {
        m_vasServices->moveToThread(m_vasThread);
        m_vasThread->setObjectName(QStringLiteral("ILFServices"));
    }
}

// The point after which the session objects run concurrently. started() sets off the state machine
// and the first V2G attempt; the BCB and VAS threads have no such slot here and wait for signals
// in their event loops.
void cDaemon::startSessionThreads()
{
    m_appThread->start();
    m_v2gThread->start();
    m_bcbThread->start();
    if (m_vasThread)
        m_vasThread->start();
}

// Works in three stages: stop and join the session's threads, free the readers with theirs, then
// release the components from the users down to the store. Persistency goes last because several
// components refer to it. If a thread fails to stop, joinThread ends the process and the rest is
// not reached.
cDaemon::~cDaemon()
{
    // Keeps the name from being claimed during teardown. The pointer is null if
    // registerDBusService has already disposed of the timer, and deleting null does nothing.
    delete m_dbusStartTimer;
    m_dbusStartTimer = nullptr;
    // The running session attempt ends its waits first: the clock's, and the vehicle's
    // discovery, connection and messages.
    m_sessionClock->stop();
    // Called directly from the main thread: a queued call would wait behind the very attempt it is
    // meant to end.
    m_scc->stop();
    joinThread(m_v2gThread);
    joinThread(m_bcbThread);
    if (m_vasServices) {
        // Its TLS server's threads end in its destructor, which belongs in its own thread.
        cILFServices* services = m_vasServices;
        // Blocks until the services are destroyed, which needs their thread's event loop still
        // running. Joining m_vasThread first would leave nobody to run the lambda, and this call
        // would hang.
        QMetaObject::invokeMethod(services, [services] { delete services; }, Qt::BlockingQueuedConnection);
        m_vasServices = nullptr;
    }
    joinThread(m_vasThread);
    // Its running cycle timer can only be stopped in its own thread: the thread deletes it
    // as it finishes.
    m_appMachine->deleteLater();
    // The thread deletes the object on its way out, so the pointer must not be used after this.
    m_appMachine = nullptr;
    joinThread(m_appThread);

    // Safe to free once the application thread has been joined, since the machine that was built
    // on it went with that thread.
    delete m_appStateFactory;
    m_appStateFactory = nullptr;
    joinPhaseSwitches();

    // Freed after its thread has ended and before the readers, because its setup holds the LED
    // reader.
    m_scc.reset();

    // The thread is held by reference so that setting it to null in the loop changes the member
    // itself. The rows run in the opposite order to the readers' creation.
    const struct
    {
        QThread*& thread;
        QObject* reader;
    } readers[] = {{m_modbusThread, m_modbusReader},       {m_timeSyncThread, m_timeSyncReader},
                   {m_languageThread, m_languageReader},   {m_powerThread, m_powerReader},
                   {m_ledThread, m_ledReader},             {m_meteringThread, m_meteringReader},
                   {m_chargeAuthThread, m_chargeAuthReader}};
    for (const auto& r : readers) {
        // Joining comes first: a QObject may be deleted from another thread only when its own no
        // longer delivers events to it, and destroying a running QThread aborts the process.
        joinThread(r.thread);
        delete r.reader;
        delete r.thread;
        r.thread = nullptr;
    }
    m_errorHandler.reset();
    delete m_bcbThread;
    m_sccTest.reset();
    delete m_v2gThread;
    delete m_appThread;
    delete m_vasThread;
    // From here on, users go before what they use: the sheriff before the phase switch, that
    // before the D-Bus object, that before the table source, limits and tariffs. The store, which
    // nearly all of them refer to, comes last.
    m_maxCurrentSheriff.reset();
    m_automaticPhaseSwitch.reset();
    m_dbusApp.reset();
    m_tableSource.reset();
    m_gridRegulation.reset();
    m_gridSettings.reset();
    m_systemLimits.reset();
    m_bcbToggleDetect.reset();
    m_tariffAdapter.reset();
    m_tariffSheriff.reset();
    m_timeProvider.reset();
    m_database.reset();

    // The link lived in this thread, so the thread must have ended before the objects built around
    // the link are deleted.
    joinThread(m_persistencyThread);
    delete m_persistency;
    delete m_persistencyLink;
    delete m_persistencyProxy;
    delete m_persistencyThread;
}

// Waits for phase-switch runs that have been released but may still have a live thread, and frees
// them. The destructor calls it before it resets the SCC and the D-Bus object.
void cDaemon::joinPhaseSwitches()
{
    releasePhaseSwitchResources();
    for (const PhaseSwitchRun& run : m_finishingPhaseSwitches) {
        // Cuts the thread's signals to the daemon, so that its end does not call back into the
        // daemon while this loop is walking the list and freeing the same run.
        run.thread->disconnect(this);
        joinThread(run.thread);
        // The machine goes before its factory, as with the application machine, and both only
        // after the thread has ended.
        delete run.machine;
        delete run.factory;
        delete run.thread;
    }
    // The entries now hold dangling pointers, so none may stay in the list.
    m_finishingPhaseSwitches.clear();
}

// Common part of the start-up slots, run in the main thread. It returns false only when the bus is
// not connected; the caller then leaves out steps that need the bus.
bool cDaemon::startReader(QObject* reader, const char* info, const char* critical)
{
    if (!m_bus.isConnected()) {
        qCritical().noquote() << critical;
        return false;
    }
    qInfo().noquote() << info;
    // A reader that is not a cBusReader is passed over without a message and the result is still
    // true. The reader gets the address of the member, so m_bus has to outlive it.
    if (auto* busReader = qobject_cast<cBusReader*>(reader))
        busReader->startProcessing(&m_bus);
    return true;
}

void cDaemon::onStartedThread_sysCtrlLedReader()
{
    if (!startReader(m_ledReader, "[cDaemon] Setting up sysCtrl LED monitoring",
                     "[cDaemon] CRITICAL ERROR - No DBus Connection to sysCtrl LED"))
        return;
    // Sent once the reader has been started; without a bus the slot has already returned and the
    // SCC gets no LED event from here.
    m_scc->triggerNewLedEvent(0);
    qInfo() << "[cDaemon] sysCtrl LED monitoring set up";
}

void cDaemon::onStartedThread_sysCtrlPowerReader()
{
    startReader(m_powerReader, "[cDaemon] Setting up sysCtrl Power monitoring",
                "[cDaemon] CRITICAL ERROR - No DBus Connection to sysCtrl Power");
}

void cDaemon::onStartedThread_sysCtrlLanguageReader()
{
    startReader(m_languageReader, "[cDaemon] Setting up sysCtrl Language monitoring",
                "[cDaemon] CRITICAL ERROR - No DBus Connection to sysCtrl Language");
}

void cDaemon::onStartedThread_sysCtrlTimeSyncReader()
{
    startReader(m_timeSyncReader, "[cDaemon] Setting up sysCtrl TimeSync monitoring",
                "[cDaemon] CRITICAL ERROR - No DBus Connection to sysCtrl TimeSync");
}

void cDaemon::onStartedThread_ModbusReader()
{
    startReader(m_modbusReader, "[cDaemon] Setting up Modbus server monitoring",
                "[cDaemon] CRITICAL ERROR - No DBus Connection to Modbus server");
}

void cDaemon::onStartedThread_chargeAuthReader()
{
    startReader(m_chargeAuthReader, "[cDaemon] Setting up chargeAuth monitoring",
                "[cDaemon] CRITICAL ERROR - No DBus Connection to chargeAuth");
}

void cDaemon::onStartedThread_meteringReader()
{
    // The meter is connected only after processing has started on a live bus. The QDBusConnection
    // made here is a second handle to the same connection, not a new one.
    if (startReader(m_meteringReader, "[cDaemon] Setting up metering monitoring",
                    "[cDaemon] CRITICAL ERROR - No DBus Connection to metering"))
        m_meteringReader->connectEnergyMeter(QDBusConnection(m_bus));
}

void cDaemon::parseCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Wallbox - Brannock Application"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption interfaceOption(QStringList{QStringLiteral("i"), QStringLiteral("interface")},
                                             QStringLiteral("Assigned PLC's network interface for V2G"),
                                             QStringLiteral("Wallbox's V2G Network Interface"));
    const QCommandLineOption testOption(QStringList{QStringLiteral("t"), QStringLiteral("test")},
                                        QStringLiteral("If present, use only port 15118 for V2G communication"));
    parser.addOption(interfaceOption);
    parser.addOption(testOption);
    // parse() reports a bad option and returns, where process() would end the program. An unknown
    // option therefore costs a warning and start-up continues.
    if (!parser.parse(QCoreApplication::arguments()))
        qWarning().noquote() << "[cDaemon] Unknown commmand line option used - " << parser.unknownOptionNames();
    // A missing interface is logged but does not stop the daemon: m_interface keeps its initial
    // value, and findAddresses goes on with that.
    if (parser.isSet(interfaceOption))
        m_interface = parser.value(interfaceOption);
    else
        qCritical() << "[cDaemon] Invalid usage. Expected -i <interface> [-t]";
    m_fixedPort = parser.isSet(testOption);
}

// Returns the first matching address without its scope. With "eth1", the entry "fe80::a1b2%eth1"
// has start 0 and end 10, and gives "fe80::a1b2".
QString cDaemon::linkLocalAddress(const QStringList& addresses, const QString& interfaceName)
{
    // The pattern "(fe80::.*)%<interface>" without case, matched by plain text search: the only
    // regular expression at start would otherwise load and JIT-compile the whole engine. The
    // greedy ".*" ends at the last "%<interface>", which must follow the prefix.
    const QLatin1String prefix("fe80::");
    const QString suffix = QLatin1Char('%') + interfaceName;
    for (const QString& address : addresses) {
        const int start = address.indexOf(prefix, 0, Qt::CaseInsensitive);
        // Without the prefix, end becomes -1 just like start. The test below then compares -1 with
        // -1 + 6 = 5 and fails, so that one condition covers a missing prefix, a missing suffix
        // and a suffix that comes too early.
        const int end = start < 0 ? -1 : address.lastIndexOf(suffix, -1, Qt::CaseInsensitive);
        if (end >= start + prefix.size())
            return address.mid(start, end - start);
    }
    // No match gives a null string, which findAddresses stores and logs like an address.
    return QString();
}

void cDaemon::findAddresses()
{
    // Collects the IPv6 addresses of every interface; the scope that Qt appends to a link-local
    // address is what lets linkLocalAddress pick the right one.
    QStringList ipv6;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            ipv6 << address.toString();
    m_ipv6 = linkLocalAddress(ipv6, m_interface);
    // An unknown name yields an invalid interface whose hardware address is empty, so m_mac may be
    // empty after this.
    m_mac = QNetworkInterface::interfaceFromName(m_interface).hardwareAddress();
    qInfo().noquote() << "[cDaemon] Using Interface " << m_interface << " with MAC Address " << m_mac
                      << " and IPv6 address " << m_ipv6;
}

// Joins two stored 32-bit halves. With high 1 and low -1 the result is 4294967296 + 4294967295 =
// 8589934591; if low were widened as a signed value, its ones would overwrite the upper half and
// give -1.
qint64 cDaemon::plugSessionFrom(int high, int low)
{
    // Both halves are stored as unsigned; going through int must not sign-extend them.
    return static_cast<qint64>((static_cast<quint64>(static_cast<quint32>(high)) << 32)
                               | static_cast<quint64>(static_cast<quint32>(low)));
}

void cDaemon::registerPersistency()
{
    // Once registration has succeeded, a further call must not read the values and announce them a
    // second time.
    if (m_registered)
        return;
    if (!m_persistency->registerApp(QFileInfo(QCoreApplication::applicationFilePath()).fileName())) {
        qWarning() << "[cDaemon] Could not register with persistency:";
        // Tries again from the event loop instead of blocking, so the rest of start-up proceeds
        // meanwhile. Passing this as context drops the retry if the daemon is destroyed first.
        QTimer::singleShot(kPersistencyRetryMs, this, &cDaemon::registerPersistency);
        return;
    }
    m_registered = true;
    qWarning() << "[cDaemon] Successfully registered with persistency.";
    // The store is filled before anyone is told: reloadParameters and the two announcements after
    // it let others act on these values.
    readPersistentValues();
    Q_EMIT reloadParameters();
    m_dbusApp->persistencyInitialized();
    Q_EMIT persistencyInitialized();
}

// Ownership stays with the daemon; the pointer is valid until the destructor resets the store.
iDatabase* cDaemon::database() const
{
    return m_database.get();
}

// Lists the threads that exist at this moment. The pointers stay owned by their holders, and the
// list does not follow later changes such as a phase-switch thread that comes or goes.
std::vector<QThread*> cDaemon::threads() const
{
    std::vector<QThread*> all;
    for (QThread* thread : {m_persistencyThread, m_appThread, m_v2gThread, m_bcbThread, m_vasThread,
                            m_chargeAuthThread, m_meteringThread, m_ledThread, m_powerThread, m_languageThread,
                            m_timeSyncThread, m_modbusThread, m_phaseSwitchThread}) {
        // The VAS thread is null without its feature, so the list has no fixed length.
        if (thread)
            all.push_back(thread);
    }
    if (m_database) {
        // The store's own threads are found as its direct QThread children; one nested deeper
        // would not be listed.
        for (QThread* thread : m_database->findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly))
            all.push_back(thread);
    }
    return all;
}

PersClient::iVaultClient* cDaemon::persistency() const
{
    return m_persistency;
}

// Copies persisted values into the store, after registration has succeeded. The variables start at
// 0, so a read that leaves its output untouched counts as 0.
void cDaemon::readPersistentValues()
{
    m_systemLimits->init();
    int simulation = 0;
    m_persistency->read(QStringLiteral("SimulationOnOff"), simulation, 0);
    // Just the value 1 starts the simulation; other numbers are treated like 0.
    if (simulation == 1) {
        qInfo() << "[cDaemon] Start Simulation because persistency";
        m_database->startSimulation();
    }
    // The session number is wider than one stored int, so it lies under two keys, the upper half
    // under "PlugSessionEx".
    int high = 0;
    int low = 0;
    m_persistency->read(QStringLiteral("PlugSessionEx"), high, 0);
    m_persistency->read(QStringLiteral("PlugSession"), low, 0);
    m_database->setPlugSession(plugSessionFrom(high, low));
    int duration = 0;
    m_persistency->read(QStringLiteral("CumulativeChargingDuration"), duration, 0);
    m_database->setCumulativeChargingDuration(duration);
    int pvMode = 0;
    m_persistency->read(QStringLiteral("PVExcessMode"), pvMode, 0);
    m_database->setPVExcessMode(pvMode);
    uint plcState = 0;
    m_persistency->read(QStringLiteral("PLCState"), plcState, 0u);
    // Only logged: the start-up modem query decides the undefined state, and only the power
    // board's enable value settles it, also when this read comes after that query.
    if (plcState != 0) {
        // A number other than 1 or 2, such as 7, also comes out as "Undefined" here, though it
        // does not take the warning branch.
        const QString text = plc::persistedStateName(plcState);
        qInfo().noquote() << "[cDaemon] Persistency value of the PLC State is" << text;
    } else {
        qWarning() << "[cDaemon] Undefined PLC State! Waiting for the EepHlcGlobalEnabled value...";
    }
}

void cDaemon::onDBusStartTimeout()
{
    qInfo() << "[cDaemon] onDBusStartTimer expired";
    registerDBusService();
}

// Claims the service name and then publishes the initial values. If the bus is down, the name is
// taken or the claim fails, it returns without emitting dbusServiceRegistered, and it sets up no
// retry of its own.
void cDaemon::registerDBusService()
{
    if (m_dbusStartTimer) {
        // The call may come from this timer's own timeout, and deleting a sender inside its slot
        // is not allowed, hence deleteLater. Disconnecting first makes sure that a timeout still
        // to come cannot register again.
        m_dbusStartTimer->disconnect();
        m_dbusStartTimer->deleteLater();
        m_dbusStartTimer = nullptr;
    }
    if (!m_bus.isConnected()) {
        qWarning() << "[cDaemon] Could not connect to DBus";
        return;
    }
    const QString name = QLatin1String(kServiceName);
    // A query that fails counts as "no owner", so the decision is left to registerService below.
    if (quorra::nameHasOwner(m_bus, name).value_or(false)) {
        qWarning() << "[cDaemon] Interface already registered!";
        return;
    }
    if (!m_bus.registerService(name))
        return;
    qWarning() << "[cDaemon] Successfully registered DBus Service";
    // Runs only when the name is ours, so clients that look the daemon up by name can be served;
    // the signal after it tells listeners that this step is done.
    m_dbusApp->initDBus();
    Q_EMIT dbusServiceRegistered();
    qWarning() << "[cDaemon] Successfully initialised DBus values";
}
