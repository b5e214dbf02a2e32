/*
 * Starts, wires and stops the daemon from the main thread. The constructor creates the objects,
 * moves the workers to their threads, connects them and only then starts the threads and timers.
 * After that, signals drive the start-up: the tty thread initialises the link, its ready signal
 * starts the EEPROM controller, and the end of the EEPROM init leads to the bus name. Messages to
 * the co-processor from the application, EEPROM and LED controllers pass through the message
 * handler to the tty. The destructor ends the threads before it deletes what they share.
 */
#include "CDaemon.h"

#include "core/ciCanHeartbeat.h"
#include "bus/cCanInterfaceChecker.h"
#include "bus/cCanManager.h"
#include "bus/cCanMonitor.h"
#include "bus/ciCanDatabase.h"
#include "core/ciM4State.h"
#include "dtc/cFLTWSync.h"
#include "dtc/ciCanDtcDbus.h"
#include "core/cM4EEPROMController.h"
#include "core/cM4LEDController.h"
#include "core/cMessageHandler.h"
#include "LoggerKeys.h"
#include "ican/ciCanApplication.h"
#include "uds/cICanDiagnostic.h"
#include "uds/cSocketCan.h"
#include "uds/cUdsHandler.h"
#include "ican/uds/ciCanUdsApplication.h"
#include "tty/CRPMsgTTY.h"
#include "cM4EEPROMControllerAdaptorInterface.h"
#include "cM4LEDControllerAdaptorInterface.h"
#include "ciCANAdaptorInterface.h"

#include "buslink/cBusLink.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "tarrow/PowerControlClient.h"
#include "vaultclient/VaultClient.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <iterator>

#include <systemd/sd-daemon.h>

namespace {

const char* const kServiceName = "de.Velmora.RPMessage";
const char* const kPersistencyService = "de.tolvik.PMNG";
const char* const kNetworkService = "de.Velmora.ConnectionManager";
const char* const kNetworkPath = "/NetworkController";
// Indexed by the Thread enum, so both lists must keep the same order. Linux keeps at most 15
// characters of a thread name, which "EEPROMAppThread" fills exactly.
const char* const kThreadNames[] = {"ttyThread",   "iCanMsgHandler",  "iCanDtcCtrl", "appThread",
                                    "m4AppThread", "EEPROMAppThread", "diagThread",  "iCanMonitor"};

} // namespace

// Integer division turns microseconds into half the interval in milliseconds: 30000000 becomes
// 30000, then 15000. When the watchdog is off, usec is ignored.
int CDaemon::watchdogPeriodMs(bool enabled, quint64 usec)
{
    return enabled ? int(usec / 1000 / 2) : kFixedWatchdogMs;
}

// Workers are created without a parent, because Qt refuses to move an object that has one to
// another thread.
CDaemon::CDaemon(int& argc, char** argv)
    : QCoreApplication(argc, argv), m_connection(station::connectPrivateBus(QStringLiteral("/")))
{
    m_powerControl = new PowerControlClient(this);
    m_persistencyProxy =
        new PersistencyDbusInterface(QLatin1String(kPersistencyService), QStringLiteral("/"), m_connection);
    // The link and the client each refer to the object made just before, so the order here is
    // fixed and the destructor deletes them in reverse.
    m_persistencyLink = new cBusLink(*m_persistencyProxy);
    m_persistency = new PersClient::VaultClient(*m_persistencyLink);
    // The diagnostics get a proxy from the start: the link reports only later comings and goings,
    // and a connection manager already on the bus would otherwise never reach them.
    m_networkProxy =
        new NetworkControllerDbusInterface(QLatin1String(kNetworkService), QLatin1String(kNetworkPath), m_connection);
    // A second proxy serves the link alone. onNetworkControllerDbusStateChanged() replaces
    // m_networkProxy at every change, while the link needs one that stays for its whole life.
    m_networkWatchProxy =
        new NetworkControllerDbusInterface(QLatin1String(kNetworkService), QLatin1String(kNetworkPath), m_connection);
    m_networkLink = new cBusLink(*m_networkWatchProxy);

    // Taken by reference, so the new threads land in the member array. They exist before the
    // workers so that moveToThread() has a target, and they start later in startThreads().
    for (QThread*& thread : m_threads)
        thread = new QThread();

    m_dtcBridge = new ciCanDtcDbus();
    m_dtcSync = new cFLTWSync(m_connection);
    m_eeprom = new cM4EEPROMController(m_connection);
    m_m4State = new ciM4State();
    // The handler and the application share this one state object, so it must outlive both of
    // their threads.
    m_msgHandler = new cMessageHandler(*m_m4State);
    m_dtcBridge->registerExternal(&m_connection, m_msgHandler);
    m_application = new ciCanApplication(m_m4State, m_persistency, m_eeprom);
    // The adaptor attaches to the application, and onInitDone() later exports it. It is made
    // before the application moves, since a child has to be created in its parent's thread.
    new ciCANAdaptorInterface(m_application);
    // The diagnostic data source lives in "diagThread"; the application relays certificates to it.
    m_diagnostic = new cICanDiagnostic(m_networkProxy);
    m_diagnostic->moveToThread(m_threads[DiagThread]);
    m_application->setDiagnostic(m_diagnostic);
    if (m_eeprom)
        m_eepromAdaptor = new cM4EEPROMControllerAdaptorInterface(m_eeprom);
    m_led = new cM4LEDController(m_connection);
    new cM4LEDControllerAdaptorInterface(m_led);
    m_tty = new CRPMsgTTY();
    m_watchdogTimer = new QTimer();
    m_heartbeat = new ciCanHeartbeat();
    m_application->setLogKeys(&LoggerKeys::instance(), LoggerKeys::RPMSGLOGKEY_INI_STATE);
    // The CAN side: the manager packs from now on; senders and receiver start once can0 is up,
    // and the receiver hands every changed power-board signal to the application.
    m_canManager = new cCanManager();
    // UDS requests over ISO-TP: the socket goes with its reader to "CanUdsThread" once can0 is up.
    cSocketCan* udsSocket = cSocketCan::instance();
    m_udsHandler = new cUdsHandler(m_application->uds(), udsSocket);
    // As a child of the handler, the socket moves to another thread and is deleted together with
    // it.
    udsSocket->setParent(m_udsHandler);
    m_application->uds()->setSocket(udsSocket);
    m_canChecker = new cCanInterfaceChecker(m_application, m_udsHandler, m_canManager);
    m_canMonitor = new cCanMonitor(LoggerKeys::instance(), {LoggerKeys::RPMSGLOGKEY_HEARTBEAT_ERROR,
                                                            LoggerKeys::RPMSGLOGKEY_HEARTBEAT_SIG_WATCHER});
    m_canHeartbeatTimer = new QTimer();

    // From here on, signals over automatic connections reach these objects as queued events in
    // their own threads. None of those threads runs yet, so the moves cannot disturb a slot in
    // progress.
    m_tty->moveToThread(m_threads[TtyThread]);
    m_msgHandler->moveToThread(m_threads[MsgHandlerThread]);
    m_application->moveToThread(m_threads[AppThread]);
    m_eeprom->moveToThread(m_threads[EepromThread]);
    m_led->moveToThread(m_threads[M4AppThread]);
    m_canMonitor->moveToThread(m_threads[MonitorThread]);
    m_dtcBridge->moveToThread(m_threads[DtcThread]);
    m_dtcSync->moveToThread(m_threads[DtcThread]);

    // Queued signals carry copies of their arguments, and Qt needs the enum registered for that.
    // The heartbeat triggers cross from worker threads to the main thread, so this comes before
    // the connections.
    qRegisterMetaType<e_iCanHeartbeatThreadId>("e_iCanHeartbeatThreadId");
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "iCAN" << " starting - version: " << "1.0.1.0";

    makeConnections();
    // The three ids match the three emitters wired to onThreadTriggered(): the application, the
    // message handler and the DTC bridge. They are registered before any worker runs.
    m_heartbeat->registerThread(HEARTBEAT_ICAN_APPLICATION);
    m_heartbeat->registerThread(HEARTBEAT_MESSAGE_HANDLER);
    m_heartbeat->registerThread(HEARTBEAT_DTC_CONTROLLER);
    // Starting comes after the wiring, because the tty thread's started signal launches the link
    // and would be lost if nothing were connected yet.
    startThreads();
    startWatchdog();
    startCanHeartbeat();

    // Both signals lead to one slot, which asks the link for the current state instead of relying
    // on which signal arrived.
    connect(m_networkLink, &cBusLink::serviceStarted, this, &CDaemon::onNetworkControllerDbusStateChanged);
    connect(m_networkLink, &cBusLink::serviceStopped, this, &CDaemon::onNetworkControllerDbusStateChanged);
    // Comes after makeConnections(), so that persistencyInitialized() already has its receiver if
    // the first attempt succeeds.
    registerPersistency();
}

void CDaemon::makeConnections()
{
    // The three senders live in different threads; queuing their messages to the handler's thread
    // puts them in one sequence before they reach the tty.
    connect(m_application, &ciCanApplication::sendM4Message, m_msgHandler, &cMessageHandler::onSendingMessageToM4);
    connect(m_eeprom, &cM4EEPROMController::sendM4Message, m_msgHandler, &cMessageHandler::onSendingMessageToM4);
    connect(m_led, &cM4LEDController::sendM4Message, m_msgHandler, &cMessageHandler::onSendingMessageToM4);
    // The LED object follows the EEPROM reads whatever their outcome; the controller runs either way.
    connect(m_eeprom, &cM4EEPROMController::sigEEPROMInitDone, m_led, &cM4LEDController::onRegisterDBusObject);
    connect(m_msgHandler, &cMessageHandler::sendMessageToM4, m_tty, &CRPMsgTTY::writeData);
    connect(m_tty, &CRPMsgTTY::recvNewMessage, m_msgHandler, &cMessageHandler::onNewIncomingMessage);
    connect(m_tty, &CRPMsgTTY::sigTTYerror, m_msgHandler, &cMessageHandler::onTtyError);
    connect(m_tty, &CRPMsgTTY::sigTTYerror, m_application, &ciCanApplication::onTTYerror);
    connect(m_tty, &CRPMsgTTY::sigTTYReady, m_msgHandler, &cMessageHandler::onTtyInitDone);
    connect(m_tty, &CRPMsgTTY::sigTTYReady, m_application, &ciCanApplication::onTTYReady);
    // The EEPROM controller starts when the link is ready, since its requests travel over the tty.
    connect(m_tty, &CRPMsgTTY::sigTTYReady, m_eeprom, &cM4EEPROMController::Init);
    connect(m_msgHandler, &cMessageHandler::receiveNewMessageFromM4, m_application,
            &ciCanApplication::onNewNotificationFromM4);
    // The handles of these three connections are kept because onM4PendingRequestCompleted() cuts
    // them once the EEPROM init is done.
    m_messagesToEeprom = connect(m_msgHandler, &cMessageHandler::receiveNewMessageFromM4, m_eeprom,
                                 &cM4EEPROMController::onHandleInitRequests);
    m_initDoneToApplication = connect(m_eeprom, &cM4EEPROMController::sigEEPROMInitDone, m_application,
                                      &ciCanApplication::onEEPROMInitDone, Qt::QueuedConnection);
    m_initDoneToDaemon = connect(m_eeprom, &cM4EEPROMController::sigEEPROMInitDone, this,
                                 &CDaemon::onM4PendingRequestCompleted, Qt::QueuedConnection);
    connect(m_application, SIGNAL(sigiCANstartDbus()), this, SLOT(onInitDone()));
    connect(m_application, SIGNAL(sigAckknowledgeSleep()), this, SLOT(sendAckknowledgeSleep()));
    connect(m_powerControl, SIGNAL(indicateSleep()), this, SLOT(onIndicateSleep()));
    // Queued, so the application handles it in its own thread even though the daemon emits it from
    // the main thread.
    connect(this, &CDaemon::persistencyInitialized, m_application, &ciCanApplication::onPersistencyInitialized,
            Qt::QueuedConnection);
    connect(m_watchdogTimer, &QTimer::timeout, this, &CDaemon::onHeartbeatTimeout);
    connect(m_canHeartbeatTimer, &QTimer::timeout, m_heartbeat, &ciCanHeartbeat::sendCanHeartbeat);
    connect(m_application, &ciCanApplication::sigSendingToICAN, m_canManager, &cCanManager::onSendingMessageToICAN,
            Qt::QueuedConnection);
    // The heartbeat emits a plain uint, which the lambda turns into the enum the manager's slot
    // takes. With the manager as context object, the lambda runs in the manager's thread and the
    // connection ends with the manager.
    connect(m_heartbeat, &ciCanHeartbeat::sigSendingToICAN, m_canManager,
            [manager = m_canManager](uint signal, quint64 value, bool ready) {
                manager->onSendingMessageToICAN(ICAN_SIGNAME_TYP(signal), value, ready);
            });
    // onThreadTriggered() is overloaded, so the wanted parameter type has to be named for the
    // connect to compile.
    connect(m_msgHandler, &cMessageHandler::triggerHeartbeat, m_heartbeat,
            qOverload<e_iCanHeartbeatThreadId>(&ciCanHeartbeat::onThreadTriggered));
    connect(m_application, &ciCanApplication::triggerHeartbeat, m_heartbeat,
            qOverload<e_iCanHeartbeatThreadId>(&ciCanHeartbeat::onThreadTriggered));
    connect(m_application, &ciCanApplication::sigiCANInitialized, m_canMonitor, &cCanMonitor::oniCanInitialized,
            Qt::QueuedConnection);
    connect(m_application, &ciCanApplication::sigHeartbeat, m_canMonitor, &cCanMonitor::onHandleHeartBeatValue,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    makeDtcConnections();
    connect(m_threads[TtyThread], &QThread::started, m_tty, &CRPMsgTTY::initialize);
    // Each object goes with its thread; the loop's end runs the deferred deletes.
    connect(m_threads[TtyThread], &QThread::finished, m_tty, &QObject::deleteLater);
    connect(m_threads[MsgHandlerThread], &QThread::finished, m_msgHandler, &QObject::deleteLater);
    connect(m_threads[AppThread], &QThread::finished, m_application, &QObject::deleteLater);
    connect(m_threads[EepromThread], &QThread::finished, m_eeprom, &QObject::deleteLater);
    connect(m_threads[M4AppThread], &QThread::finished, m_led, &QObject::deleteLater);
    connect(m_threads[MonitorThread], &QThread::finished, m_canMonitor, &QObject::deleteLater);
    connect(m_threads[DtcThread], &QThread::finished, m_dtcSync, &QObject::deleteLater);
    connect(m_threads[DtcThread], &QThread::finished, m_dtcBridge, &QObject::deleteLater);
}

// Every request passes the debounce stage before the bridge; the bridge's bits go to the CAN
// manager's thread. A factory reset or the sleep indication stops all forwarding.
void CDaemon::makeDtcConnections()
{
    // Queued keeps each slot in its receiver's thread; unique makes Qt refuse a second identical
    // connection, so a signal is not delivered twice.
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_application, &ciCanApplication::sigIcanErrSignalChanged, m_dtcBridge,
            &ciCanDtcDbus::onICanErrSignalChanged, queuedUnique);
    connect(m_application, &ciCanApplication::sigUpdateDbcVersion, m_dtcBridge, &ciCanDtcDbus::onUpdateDbcVersion,
            queuedUnique);
    connect(m_application, &ciCanApplication::sigInitDoneToDtc, m_dtcBridge, &ciCanDtcDbus::initDone, queuedUnique);
    connect(m_application, &ciCanApplication::sigCallPurgeDTCs, m_dtcBridge, &ciCanDtcDbus::callPurgeDTCs,
            queuedUnique);
    // The application, the tty and the CAN monitor all report here, so the debounce stage sees the
    // requests of all three sources in one queue.
    connect(m_application, &ciCanApplication::sigSetDTC, m_dtcSync, &cFLTWSync::onSetDTC, queuedUnique);
    connect(m_tty, &CRPMsgTTY::sigSetDTC, m_dtcSync, &cFLTWSync::onSetDTC, queuedUnique);
    connect(m_canMonitor, &cCanMonitor::sigSetDTC, m_dtcSync, &cFLTWSync::onSetDTC, queuedUnique);
    connect(m_dtcSync, &cFLTWSync::sigSetDTC, m_dtcBridge, &ciCanDtcDbus::onSetDTC, queuedUnique);
    connect(m_powerControl, SIGNAL(indicateSleep()), m_dtcBridge, SLOT(onFactoryResetOrShutdown()));
    connect(m_persistencyProxy, &PersistencyDbusInterface::FactoryResetReinit, m_dtcBridge,
            &ciCanDtcDbus::onFactoryResetOrShutdown);
    connect(m_persistencyProxy, &PersistencyDbusInterface::FactoryResetReinit, m_application,
            &ciCanApplication::onFactoryReset, Qt::QueuedConnection);
    connect(m_dtcBridge, &ciCanDtcDbus::sigSendingToICAN, m_canManager, &cCanManager::onSendingMessageToICAN);
    connect(m_dtcBridge, &ciCanDtcDbus::triggerHeartbeat, m_heartbeat,
            qOverload<e_iCanHeartbeatThreadId>(&ciCanHeartbeat::onThreadTriggered));
}

// The object name is set before start(), because Qt passes it to the operating system as the
// thread starts; a later change would not show in a process listing.
void CDaemon::startThreads()
{
    for (int i = 0; i < ThreadCount; ++i) {
        m_threads[i]->setObjectName(QLatin1String(kThreadNames[i]));
        m_threads[i]->start(QThread::InheritPriority);
    }
}

// Sends the heartbeat at the cycle that the message table gives for the message carrying the
// heartbeat signal. Without a sender for that message in the database, the timer stays off.
void CDaemon::startCanHeartbeat()
{
    const ciCanDatabase& db = ciCanDatabase::instance();
    const quint32 message = db.messageForSignal(ciCanHeartbeat::kHeartbeatSignal);
    if (!db.sender(message))
        return;
    const int cycle = ciCanMessageTable[message].cycle;
    qInfo().noquote() << "Cyclic Time For Hearbeat" << cycle;
    m_canHeartbeatTimer->start(cycle);
}

// The timer runs in both cases, so the heartbeat check goes on without systemd's watchdog as well,
// every 3200 ms.
void CDaemon::startWatchdog()
{
    uint64_t usec = 0;
    // The 0 leaves the watchdog variables in the environment. A positive result means systemd
    // expects notifications from this process, and usec then holds the interval.
    const bool enabled = sd_watchdog_enabled(0, &usec) > 0;
    if (!enabled)
        qWarning() << "systemd watchdog disabled, use pre defined timeout value";
    m_watchdogTimer->start(watchdogPeriodMs(enabled, usec));
}

CDaemon::~CDaemon()
{
    // The timers stop first, so that no further check or CAN heartbeat starts while the objects
    // behind them are taken down. The blocking delete that follows needs a running thread: on a
    // stopped one it would wait forever, hence the direct delete in the other branch.
    m_watchdogTimer->stop();
    m_canHeartbeatTimer->stop();
    // The UDS reader's notifier is ended on its own thread while that still runs.
    if (m_canChecker && m_canChecker->udsThread()->isRunning())
        QMetaObject::invokeMethod(m_udsHandler, [handler = m_udsHandler] { delete handler; },
                                  Qt::BlockingQueuedConnection);
    else
        delete m_udsHandler;
    m_udsHandler = nullptr;
    // Stops the sender, receiver and UDS threads before their users go.
    delete m_canChecker;
    // The manager follows the checker, which was built with a pointer to it and has ended its
    // threads by now.
    delete m_canManager;
    delete m_canHeartbeatTimer;
    // Every worker thread ends here, so no object is used after its owner is gone.
    for (QThread* thread : m_threads) {
        // quit() ends the event loop and wait() blocks until the thread has finished, including
        // the deletes tied to its finished signal.
        thread->quit();
        thread->wait();
    }
    // The diagnostics object has no delete tied to its thread's end, so it is deleted by hand once
    // that thread has stopped. The network proxy it was given goes after it.
    delete m_diagnostic;
    qDeleteAll(std::begin(m_threads), std::end(m_threads));
    delete m_networkProxy;
    delete m_watchdogTimer;
    delete m_heartbeat;
    // The handler and the application that used this state went with their threads above.
    delete m_m4State;
    // Each link goes before the proxy it was built on, and the persistency client before its link.
    delete m_networkLink;
    delete m_networkWatchProxy;
    delete m_persistency;
    delete m_persistencyLink;
    delete m_persistencyProxy;
}

// The timer lives in the main thread, so a blocked main loop also holds back the check.
void CDaemon::onHeartbeatTimeout()
{
    m_heartbeat->checkWatchdog();
}

// Runs in the main thread once the application asks for its object on the bus. If the registration
// fails, neither the monitor nor the application is told that the interface is up.
void CDaemon::onInitDone()
{
    // ExportAdaptors publishes the interface of the attached adaptor, not the application's own
    // slots.
    if (m_connection.registerObject(QStringLiteral("/iCanController"), m_application, QDBusConnection::ExportAdaptors)) {
        qInfo() << "Registered iCanController on DBus";
        Q_EMIT m_application->sigiCANInitialized();
        // Posted as an event, so the call runs in the application's thread and not in this one.
        QMetaObject::invokeMethod(m_application, &ciCanApplication::onInterfaceRegistered, Qt::QueuedConnection);
    } else {
        qWarning() << "Could not register iCanController on DBus";
    }
}

// Claims the bus name after the EEPROM init. A name that already has an owner is left alone; a
// lookup without a result counts as unowned, so the registration is still tried.
void CDaemon::onM4PendingRequestCompleted()
{
    const QString name = QLatin1String(kServiceName);
    if (!m_connection.isConnected()) {
        qCCritical(svc) << "Could not connect to DBus";
    } else if (quorra::nameHasOwner(m_connection, name).value_or(false)) {
        qWarning() << "Interface already registered!";
    } else if (m_connection.registerService(name)) {
        qCInfo(svc) << "Succesfully registered RPMsg DBus Service";
    } else {
        qCCritical(svc) << "Could not register RPMsg Service to DBus!";
    }
    // Cut whatever the outcome above: a later init signal no longer reaches the application or
    // this slot, and incoming messages no longer go to the EEPROM controller's init handler. The
    // LED controller's connection stays.
    disconnect(m_initDoneToApplication);
    disconnect(m_initDoneToDaemon);
    disconnect(m_messagesToEeprom);
}

// Called by the constructor and then by its own timer until it succeeds. The flag turns any later
// call into a no-op, so persistencyInitialized() is emitted once.
void CDaemon::registerPersistency()
{
    if (m_persistencyRegistered)
        return;
    // The client registers under the executable's file name, so renaming the binary changes the
    // name the service sees.
    if (m_persistency->registerApp(QFileInfo(applicationFilePath()).fileName())) {
        m_persistencyRegistered = true;
        qInfo() << "[CDaemon] Successfully registered with persistency";
        Q_EMIT persistencyInitialized();
        return;
    }
    if (svc().isWarningEnabled())
        qCWarning(svc).noquote() << "void CDaemon::registerPersistency()" << "Could not register with persistency.";
    // A single shot per failure leaves the event loop free between attempts, and the next one
    // comes 1000 ms after this one failed.
    QTimer::singleShot(kPersistencyRetryMs, this, &CDaemon::registerPersistency);
}

void CDaemon::onIndicateSleep()
{
    // The application decides in its own thread: at once when ready, else when it gets ready.
    QMetaObject::invokeMethod(m_application, "onSleepIndicated", Qt::QueuedConnection);
}

// The application emits its signal in its own thread; going through this slot keeps the power
// control client in the main thread.
void CDaemon::sendAckknowledgeSleep()
{
    m_powerControl->ackknowledgeSleep();
}

// Replaces the diagnostics' proxy whenever the connection manager comes or goes.
void CDaemon::onNetworkControllerDbusStateChanged()
{
    // Deletion is deferred to the event loop, so the old proxy still exists while the diagnostics
    // object is handed its successor below.
    if (m_networkProxy)
        m_networkProxy->deleteLater();
    m_networkProxy = nullptr;
    if (m_networkLink->isServiceAvailable())
        m_networkProxy =
            new NetworkControllerDbusInterface(QLatin1String(kNetworkService), QLatin1String(kNetworkPath), m_connection);
    // A null pointer tells the diagnostics that the service is gone.
    m_diagnostic->dbusServiceStateChangedNetworkController(m_networkProxy);
}
