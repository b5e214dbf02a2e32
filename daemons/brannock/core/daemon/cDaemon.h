#pragma once
// The SECC daemon's process object: it creates every component in one fixed order, places
// each in its thread, wires them together and releases them in reverse with their threads
// joined first. Its own slots handle phase-switch requests, factory resets of the persistency
// service and the store's update announcements.

#include "CProcess.h"
#include "core/daemon/PlcScripts.h"
#include "core/errors/cErrorHandler.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

class QThread;
class QTimer;
class cBusLink;
class cDatabase;
class cILFServices;
class iDatabase;
class PersistencyDbusInterface;
class cTariffSheriff;
class cSystemLimits;
class SccDBusApp;
class cSCCTest;
class AppStateFactory;
class PhaseSwitchStateFactory;
class cChargeAuthReader;
class cSysCtrlLedReader;
class cSysCtrlPowerReader;
class cSysCtrlLanguageReader;
class cSysCtrlTimeSyncReader;
class cModbusReader;
class cBCBToggleDetect;
namespace PersClient {
class VaultClient;
class iVaultClient;
}
namespace libCommon {
class CTimeProvider;
}
namespace tariff {
class cTableSourceHandler;
}
namespace V2G {
class CTariffSheriffAdapter;
class SCC;
class MaxCurrentSheriff;
class cMeteringReader;
class InterruptibleSessionClock;
class cSessionEnergyFacade;
class ISessionEnergy;
namespace GridSettings {
class cGridSettingsManager;
}
namespace GridRegulation {
class cGridRegulation;
}
}
namespace PhaseSwitch {
class cAutomaticPhaseSwitch;
class CPhaseSwitchStateMachine;
}
namespace AppsStates {
class SECCAppStateMachine;
}

class cDaemon : public CProcess
{
    Q_OBJECT
public:
    cDaemon(int& argc, char** argv);
    ~cDaemon() override;

    // Pieces of the start-up kept apart so they can be checked on their own.
    static QString linkLocalAddress(const QStringList& addresses, const QString& interfaceName);
    static qint64 plugSessionFrom(int high, int low);

    static constexpr int kDBusStartDelayMs = 4000;
    static constexpr int kPersistencyRetryMs = 1000;
    static constexpr int kImmediateSettlingMs = 1000;
    static constexpr int kEStateSettlingMs = 90000;
    static constexpr int kPhaseSwitchStopWaitMs = 200;

    // The components, for the programs and tests built around the process object.
    iDatabase* database() const;
    PersClient::iVaultClient* persistency() const;
    // The threads the components and the store's readers run in (those made so far).
    std::vector<QThread*> threads() const;
    bool isPersistencyRegistered() const { return m_registered; }
    cILFServices* vasServices() const { return m_vasServices; }
    SccDBusApp* dbusApp() const { return m_dbusApp.get(); }
    bool isPhaseSwitchImpossible() const { return m_phaseSwitchImpossible; }
    bool isPhaseSwitchRunning() const { return m_phaseSwitchThread != nullptr; }
    // Switches released while their thread still ran; their objects go when it has finished.
    int phaseSwitchesFinishing() const { return static_cast<int>(m_finishingPhaseSwitches.size()); }

Q_SIGNALS:
    void timeSyncStart();
    void timeSyncStop();
    void setUserTime(bool useCarTime);
    void ntpStart();
    void ntpStop();
    void bcbToggleStart();
    void bcbToggleStop();
    void reloadParameters();
    void requestReboot();
    void sigRenegotiation();
    void sigNewError(cErrorHandler::eErrorId id);
    void sigPhaseSwitchImpossibleChanged(bool PhaseSwitchImpossible);
    // The persistency client is registered and the persisted values are applied.
    void persistencyInitialized();
    // The service name is owned: the served values may be initialised now.
    void dbusServiceRegistered();

public Q_SLOTS:
    void registerPersistency();
    void factoryReset();
    void userTimeSet();
    void onDatabaseUpdate(int dataUpdateId);
    void storePVExcessModeInPersistency(int mode);
    void onTriggerPhaseSwitch(int phaseNumber);
    void onTriggerAutomaticPhaseSwitch();
    void onPhaseSwitchCompleted();
    void readV2GPLCState();
    void reqV2GPLCStateUpdate(bool reqV2GPLCState);
    void reqQCAPibFileUpdate(QString interface, QString filename);
    void readQCAPibFileInfo();
    void printV2GProcessError(QProcess::ProcessError error);
    void printV2GProcessOutput();
    void setV2GPLCProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void readV2GPLCStateProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void setQCAPibFileProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void printPibInfoProcessOutput();

protected:
    // The machine of one phase switch, made in the main thread before it moves to its own.
    virtual PhaseSwitch::CPhaseSwitchStateMachine* makePhaseSwitchMachine(int phaseNumber, bool viaEState,
                                                                         PhaseSwitchStateFactory* factory);

private Q_SLOTS:
    void onDBusStartTimeout();
    void onStartedThread_sysCtrlLedReader();
    void onStartedThread_sysCtrlPowerReader();
    void onStartedThread_sysCtrlLanguageReader();
    void onStartedThread_sysCtrlTimeSyncReader();
    void onStartedThread_ModbusReader();
    void onStartedThread_chargeAuthReader();
    void onStartedThread_meteringReader();
    void onPhaseSwitchImpossibleTimeout();

private:
    static constexpr Qt::ConnectionType kQueuedUnique =
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);

    void constructComponents();
    void placeReaders();
    void startReaderThreads();
    void createSessionObjects();
    void connectFirstPart();
    void createApplicationMachine();
    void connectSessionPart();
    void placeSessionObjects();
    void startSessionThreads();
    bool startReader(QObject* reader, const char* info, const char* critical);

    void readPersistentValues();
    void resetPersistentValues();
    struct PhaseSwitchRun
    {
        quint64 id;
        QThread* thread;
        PhaseSwitch::CPhaseSwitchStateMachine* machine;
        PhaseSwitchStateFactory* factory;
    };
    void releasePhaseSwitchResources();
    bool stopPhaseSwitchThread();
    void releaseFinishedPhaseSwitch(quint64 id);
    // At the end every switch thread is joined before the store and the application it uses go.
    void joinPhaseSwitches();
    void simulationOn();
    void simulationOff();
    void persistPlugSession();
    void persistCumulativeDuration();
    void checkEnergyMeterConnection();
    void emitMachineEvent(int event);
    // HLC is possible while the modem is on and no EEPROM value is awaited.
    void publishHlcPossible();
    void onHlcGlobalEnabled();
    void announceHlcRequestKnown();
    void registerDBusService();
    void parseCommandLine();
    void findAddresses();
    // Starts a platform script with separate arguments (never through a shell); the process
    // object is released when it finishes or cannot start.
    QProcess* startScript(const QString& fixedPath, const QStringList& arguments, bool pibInfo);

    // Declared in construction order; the destructor releases them in the order that keeps
    // every object's thread joined before the object goes.
    QDBusConnection m_bus;
    QDBusConnection m_readerBus;
    QThread* m_persistencyThread = nullptr;
    PersistencyDbusInterface* m_persistencyProxy = nullptr;
    cBusLink* m_persistencyLink = nullptr;
    PersClient::VaultClient* m_persistency = nullptr;
    bool m_registered = false;
    bool m_plcStateUndefined = false;
    bool m_fixedPort = false;
    QString m_interface;
    QString m_ipv6;
    QString m_mac;
    std::unique_ptr<cDatabase> m_database;
    std::unique_ptr<libCommon::CTimeProvider> m_timeProvider;
    std::unique_ptr<cTariffSheriff> m_tariffSheriff;
    std::unique_ptr<V2G::SCC> m_scc;
    std::unique_ptr<cBCBToggleDetect> m_bcbToggleDetect;
    cILFServices* m_vasServices = nullptr;
    std::unique_ptr<cSystemLimits> m_systemLimits;
    std::unique_ptr<V2G::GridSettings::cGridSettingsManager> m_gridSettings;
    std::unique_ptr<V2G::GridRegulation::cGridRegulation> m_gridRegulation;
    std::unique_ptr<tariff::cTableSourceHandler> m_tableSource;
    std::unique_ptr<SccDBusApp> m_dbusApp;
    std::unique_ptr<PhaseSwitch::cAutomaticPhaseSwitch> m_automaticPhaseSwitch;
    std::unique_ptr<V2G::MaxCurrentSheriff> m_maxCurrentSheriff;
    QThread* m_appThread = nullptr;
    QThread* m_v2gThread = nullptr;
    std::unique_ptr<cSCCTest> m_sccTest;
    QThread* m_bcbThread = nullptr;
    QThread* m_vasThread = nullptr;
    AppStateFactory* m_appStateFactory = nullptr;
    AppsStates::SECCAppStateMachine* m_appMachine = nullptr;
    std::unique_ptr<cErrorHandler> m_errorHandler;
    bool m_requestedPlcState = false;
    plc::PibInfoCollector m_pibInfo;
    QTimer* m_dbusStartTimer = nullptr;
    bool m_phaseSwitchImpossible = false;
    QTimer* m_phaseSwitchImpossibleTimer = nullptr;
    QTimer* m_plcUpdateTimer = nullptr;
    cChargeAuthReader* m_chargeAuthReader = nullptr;
    QThread* m_chargeAuthThread = nullptr;
    V2G::cMeteringReader* m_meteringReader = nullptr;
    QThread* m_meteringThread = nullptr;
    cSysCtrlLedReader* m_ledReader = nullptr;
    QThread* m_ledThread = nullptr;
    cSysCtrlPowerReader* m_powerReader = nullptr;
    QThread* m_powerThread = nullptr;
    cSysCtrlLanguageReader* m_languageReader = nullptr;
    QThread* m_languageThread = nullptr;
    cSysCtrlTimeSyncReader* m_timeSyncReader = nullptr;
    QThread* m_timeSyncThread = nullptr;
    cModbusReader* m_modbusReader = nullptr;
    QThread* m_modbusThread = nullptr;
    PhaseSwitchStateFactory* m_phaseSwitchFactory = nullptr;
    PhaseSwitch::CPhaseSwitchStateMachine* m_phaseSwitchMachine = nullptr;
    QThread* m_phaseSwitchThread = nullptr;
    std::vector<PhaseSwitchRun> m_finishingPhaseSwitches;
    quint64 m_phaseSwitchRuns = 0;
    // Glue the V2G application needs: the tariff sheriff behind its interface, and a session
    // clock whose waits end when the daemon stops.
    std::unique_ptr<V2G::CTariffSheriffAdapter> m_tariffAdapter;
    std::unique_ptr<V2G::InterruptibleSessionClock> m_sessionClock;
    // The session's energy in both directions, restarted at each plug-in, for the store's
    // totals that the bus serves as the session energy.
    std::unique_ptr<V2G::cSessionEnergyFacade> m_sessionEnergy;
    std::unique_ptr<V2G::ISessionEnergy> m_sessionEnergyReset;
};
