/*
 * Declares an object that lives in the main thread and owns its workers through raw pointers,
 * since objects with a parent could not move to other threads. The constructor does the whole
 * set-up; the slots then react to the workers' signals, the bus links and the timers. Only the
 * destructor's order keeps shared objects alive until their users have ended.
 */
#pragma once
// The co-processor daemon's process object: builds the link, the EEPROM controller and the
// iCAN application, places them in their named threads, wires them, registers with the
// persistency service and feeds the systemd watchdog. The bus name follows the EEPROM.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

class PowerControlClient;
class PersistencyDbusInterface;
class NetworkControllerDbusInterface;
class cBusLink;
class QThread;
class QTimer;
class cM4EEPROMController;
class ciM4State;
class cMessageHandler;
class ciCanApplication;
class cICanDiagnostic;
class CRPMsgTTY;
class ciCanHeartbeat;
class cCanManager;
class cCanInterfaceChecker;
class cUdsHandler;
class cCanMonitor;
class ciCanDtcDbus;
class cFLTWSync;
class cM4EEPROMControllerAdaptorInterface;
class cM4LEDController;
namespace PersClient {
class VaultClient;
}

class CDaemon : public QCoreApplication
{
    Q_OBJECT
public:
    CDaemon(int& argc, char** argv);
    ~CDaemon() override;

    // Half the systemd watchdog interval, or the fixed period when it is off.
    static int watchdogPeriodMs(bool enabled, quint64 usec);
    // Milliseconds, as are the retry period below and the result of watchdogPeriodMs().
    static constexpr int kFixedWatchdogMs = 3200;
    static constexpr int kPersistencyRetryMs = 1000;

Q_SIGNALS:
    // Emitted once, after the first successful registration.
    void persistencyInitialized();

public Q_SLOTS:
    void onHeartbeatTimeout();
    void onInitDone();
    void onIndicateSleep();
    void sendAckknowledgeSleep();
    void onNetworkControllerDbusStateChanged();
    void registerPersistency();
    void onM4PendingRequestCompleted();

private:
    // The values index m_threads and the table of thread names, so a new thread needs its entry at
    // the same place in both. ThreadCount must stay last, as it sizes the array.
    enum Thread { TtyThread, MsgHandlerThread, DtcThread, AppThread, M4AppThread, EepromThread, DiagThread,
                  MonitorThread, ThreadCount };
    void makeConnections();
    void startThreads();
    void makeDtcConnections();
    void startWatchdog();
    void startCanHeartbeat();

    QDBusConnection m_connection;
    PowerControlClient* m_powerControl = nullptr;
    PersistencyDbusInterface* m_persistencyProxy = nullptr;
    cBusLink* m_persistencyLink = nullptr;
    PersClient::VaultClient* m_persistency = nullptr;
    // Replaced whenever the service comes or goes, and null while it is away; the watch proxy next
    // to it stays the same.
    NetworkControllerDbusInterface* m_networkProxy = nullptr;
    NetworkControllerDbusInterface* m_networkWatchProxy = nullptr;
    cBusLink* m_networkLink = nullptr;
    QThread* m_threads[ThreadCount] = {};
    // Guarded, so it turns null when the end of the EEPROM thread deletes the controller.
    QPointer<cM4EEPROMController> m_eeprom;
    ciM4State* m_m4State = nullptr;
    cMessageHandler* m_msgHandler = nullptr;
    ciCanApplication* m_application = nullptr;
    cICanDiagnostic* m_diagnostic = nullptr;
    cM4LEDController* m_led = nullptr;
    cM4EEPROMControllerAdaptorInterface* m_eepromAdaptor = nullptr;
    CRPMsgTTY* m_tty = nullptr;
    QTimer* m_watchdogTimer = nullptr;
    ciCanHeartbeat* m_heartbeat = nullptr;
    cCanManager* m_canManager = nullptr;
    cCanInterfaceChecker* m_canChecker = nullptr;
    // Deleted in the UDS thread while that runs, otherwise directly by the destructor.
    cUdsHandler* m_udsHandler = nullptr;
    cCanMonitor* m_canMonitor = nullptr;
    ciCanDtcDbus* m_dtcBridge = nullptr;
    cFLTWSync* m_dtcSync = nullptr;
    QTimer* m_canHeartbeatTimer = nullptr;
    bool m_persistencyRegistered = false;
    // Kept so that the connections needed only for the EEPROM init can be cut afterwards.
    QMetaObject::Connection m_initDoneToApplication;
    QMetaObject::Connection m_initDoneToDaemon;
    QMetaObject::Connection m_messagesToEeprom;
};
