#pragma once
// The iCAN application: the value of every iCAN signal, the start-up handshake with the
// co-processor and the power board, the co-processor's notifications, the identification
// views, housekeeping (alive signal, task statistics, debug level, sleep readiness, touch
// button) and the EEPROM items served on the iCAN interface.

#include "bus/IiCanSignalSink.h"
#include "core/HeartbeatIds.h"
#include "core/cM4EEPROMController.h"
#include "core/cMemValue.h"
#include "frames/CTTYMessage.h"
#include "ican/ciCanSignalMap.h"
#include "types/ican/PowerBoardRecords.h"

#include <QDBusContext>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ciM4State;
class cICanDiagnostic;
class QThreadPool;
class frostLineDbusInterface;
class cPendingRequest;
class cicanDiagPendingRequest;
class ciCanUdsApplication;
class cEthernetInterface;
class cM4LEDController;
class QTimer;
class ISmartLoggerKeyBase;
class cBranding;
namespace PersClient {
class iVaultClient;
}

class ciCanApplication : public QObject, public IiCanSignalSink, protected QDBusContext
{
    Q_OBJECT
    // Certificates, signing requests and root hashes, relayed to the diagnostic data source.
    // Bus calls of the certificate work are answered late from a worker, so the application
    // thread keeps serving every other member meanwhile.
    Q_PROPERTY(QString v2gPrivateHashes READ v2gPrivateHashes)
    Q_PROPERTY(QString v2gPublicHashes READ v2gPublicHashes)
public:
    // Not owned; set once before the application thread runs.
    void setDiagnostic(cICanDiagnostic* diagnostic);
    QString v2gPrivateHashes() const;
    QString v2gPublicHashes() const;
    // The co-processor's request: answered empty now, the request follows as a change.
    QString requestCsrAsync(const QString& name, const QString& type);
Q_SIGNALS:
    void v2gPrivateHashesChanged(QString v2gPrivateHashes);
    void v2gPublicHashesChanged(QString v2gPublicHashes);
public Q_SLOTS:
    QString generateCSR(const QString& name, const QString& type, bool newPriv);
    bool storeCertificate(const QString& type, const QString& x509);
    bool storeRootCertificate(const QString& type, const QString& x509);
    QString readRootCertificate(const QString& type);
    QString readLeafCertificate(const QString& type);
    void onV2gHashChanged();
    void onV2gMOHashChanged();
    void onGenerateCSRDone(const QString& csrData) {}
private:
    // Runs the work in the worker when called over the bus (the reply follows), else here.
    template <typename T>
    T relay(std::function<T()> work);
    cICanDiagnostic* m_diagnostic = nullptr;
    // One worker: bus replies leave in the order the calls came.
    std::unique_ptr<QThreadPool> m_certificateWorker;

    // The EEPROM items, served from the EEPROM controller's cache under its lock; writes go
    // to the controller in its own thread.
    Q_PROPERTY(uint propEepromVersion READ propEepromVersion)
    Q_PROPERTY(QString propEepComSerialNumber READ propEepComSerialNumber)
    Q_PROPERTY(QString propEepPowerSerialNumber READ propEepPowerSerialNumber)
    Q_PROPERTY(QString propEepSysSerialNumber READ propEepSysSerialNumber)
    Q_PROPERTY(QString propEepSysSerialNumberDeprecated READ propEepSysSerialNumberDeprecated)
    Q_PROPERTY(QString propEepSysTimestamp READ propEepSysTimestamp)
    Q_PROPERTY(QString propEepPowerTimestamp READ propEepPowerTimestamp)
    Q_PROPERTY(QString propEepComTimestamp READ propEepComTimestamp)
    Q_PROPERTY(QString propEepSystemDefaultSSID READ propEepSystemDefaultSSID)
    Q_PROPERTY(QString propEepSystemDefaultWPAKEY READ propEepSystemDefaultWPAKEY)
    Q_PROPERTY(QString propEepSystemPartNumber READ propEepSystemPartNumber)
    Q_PROPERTY(uint propEepSystemBrandID READ propEepSystemBrandID)
    Q_PROPERTY(QString propjEepCalibrationData READ propjEepCalibrationData)
    Q_PROPERTY(QString propEepSysHostName READ propEepSysHostName WRITE setPropEepSysHostName)
    Q_PROPERTY(uint propEepHlcGlobalEnabled READ propEepHlcGlobalEnabled WRITE setPropEepHlcGlobalEnabled)
    Q_PROPERTY(uint propEepHlcPncTls READ propEepHlcPncTls WRITE setPropEepHlcPncTls)
    Q_PROPERTY(QString propEepSysKoramIdentification READ propEepSysKoramIdentification)
    Q_PROPERTY(QString propEepSysPartNumber READ propEepSysPartNumber)
    Q_PROPERTY(QString propEepSysEcuHardwareNumber READ propEepSysEcuHardwareNumber)
    Q_PROPERTY(QString propEepSysEcuHardwareVersionNumber READ propEepSysEcuHardwareVersionNumber)
    Q_PROPERTY(QString propEepSysEcuHardwareVersionVal READ propEepSysEcuHardwareVersionVal)
    Q_PROPERTY(QString propEepCustomerPartNumber READ propEepCustomerPartNumber)
    Q_PROPERTY(QString propjIcanKomIdentHW READ propjIcanKomIdentHW)
    // The application's own setting; a write goes to the EEPROM item as on the EEPROM interface.
    Q_PROPERTY(uint propM4CanCommunication READ propM4CanCommunication WRITE setPropM4CanCommunication)
    // The subject of the SECC leaf certificate, kept in persistency.
    Q_PROPERTY(QString propSeccLeafSubjectCountry READ propSeccLeafSubjectCountry WRITE setPropSeccLeafSubjectCountry)
    Q_PROPERTY(QString propSeccLeafSubjectOrganization READ propSeccLeafSubjectOrganization
                   WRITE setPropSeccLeafSubjectOrganization)
    // Identification views, built afresh from the signal map on each read.
    Q_PROPERTY(QString propjIcanPwrIdentHW READ propjIcanPwrIdentHW)
    Q_PROPERTY(QString propjIcanPwrIdentSW READ propjIcanPwrIdentSW)
    Q_PROPERTY(QString propjIcanPWRIdentBTL READ propjIcanPWRIdentBTL)
    Q_PROPERTY(QString propjIcanKomIdentSW READ propjIcanKomIdentSW)
    Q_PROPERTY(uint propIcanStateEVSE READ propIcanStateEVSE)
    Q_PROPERTY(uint propIcanStateSystem READ propIcanStateSystem)
    Q_PROPERTY(uint propIcanCpPwmDuty READ propIcanCpPwmDuty)
    Q_PROPERTY(double propIcanCpLevelHigh READ propIcanCpLevelHigh)
    Q_PROPERTY(QString propM4SwVersion READ m4SwVersion)
    Q_PROPERTY(QString propM4IcanDbcProtVersion READ m4DbcVersion)
    Q_PROPERTY(bool propIcanIsInitialized READ isInitialized)
    Q_PROPERTY(QString localLatestVersion READ localLatestVersion)
    Q_PROPERTY(QString oemSWVersion READ oemSWVersion)
    // Power-board values read from the signal map at the time of the call.
    Q_PROPERTY(uint propIcanCutoffReason READ propIcanCutoffReason)
    Q_PROPERTY(bool propIcanDetectStateCarCable READ propIcanDetectStateCarCable)
    Q_PROPERTY(bool propIcanErrPEResistance READ propIcanErrPEResistance)
    Q_PROPERTY(double propIcanGridHz READ propIcanGridHz)
    Q_PROPERTY(bool propIcanPhaseDetectedL1 READ propIcanPhaseDetectedL1)
    Q_PROPERTY(bool propIcanPhaseDetectedL2 READ propIcanPhaseDetectedL2)
    Q_PROPERTY(bool propIcanPhaseDetectedL3 READ propIcanPhaseDetectedL3)
    Q_PROPERTY(bool propIcanChargeLock READ propIcanChargeLock)
    Q_PROPERTY(bool propIcanStateGroundMoni READ propIcanStateGroundMoni)
    Q_PROPERTY(bool propIcanStatePEGrid READ propIcanStatePEGrid)
    Q_PROPERTY(uint propIcanCarCableMaximumCurrent READ propIcanCarCableMaximumCurrent)
    Q_PROPERTY(uint propIcanSocketLockConfig READ propIcanSocketLockConfig WRITE setPropIcanSocketLockConfig)
    Q_PROPERTY(bool propIcanHlcAllowed READ propIcanHlcAllowed)
    Q_PROPERTY(bool propIcanStateReprogramming READ propIcanStateReprogramming)
    Q_PROPERTY(bool propIcanSleepRequest READ propIcanSleepRequest)
    Q_PROPERTY(uint propIcanActualPhaseTerminals READ propIcanActualPhaseTerminals)
    Q_PROPERTY(bool propIcanPhaseSwitchingMode READ propIcanPhaseSwitchingMode)
    Q_PROPERTY(uint propIcanComUnderVoltageLimit READ propIcanComUnderVoltageLimit)
    Q_PROPERTY(uint propIcanComUnderVoltageErrorTime READ propIcanComUnderVoltageErrorTime)
    Q_PROPERTY(uint propIcanComUnderVoltageHealingTime READ propIcanComUnderVoltageHealingTime)
    Q_PROPERTY(uint propIcanPwrUnderVoltageLimit READ propIcanPwrUnderVoltageLimit)
    Q_PROPERTY(uint propIcanPwrUnderVoltageErrorTime READ propIcanPwrUnderVoltageErrorTime)
    Q_PROPERTY(uint propIcanPwrUnderVoltageHealingTime READ propIcanPwrUnderVoltageHealingTime)
    Q_PROPERTY(uint propPwrPowerClassToA READ propPwrPowerClassToA)
    Q_PROPERTY(uint propPwrPowerClass READ propPwrPowerClass)
    // Signals this board sends: a write is one request to the CAN side, a read shows the map.
    Q_PROPERTY(bool propSeccHlcRequest READ propSeccHlcRequest WRITE setPropSeccHlcRequest)
    Q_PROPERTY(bool propSeccPowerDeliveryOn READ propSeccPowerDeliveryOn WRITE setPropSeccPowerDeliveryOn)
    Q_PROPERTY(bool propKomStateReprogramming READ propKomStateReprogramming WRITE setPropKomStateReprogramming)
    Q_PROPERTY(bool propSeccReadyToSleep READ propSeccReadyToSleep WRITE setPropSeccReadyToSleep)
    Q_PROPERTY(bool propSeccHlcCpSetStateF READ propSeccHlcCpSetStateF WRITE setPropSeccHlcCpSetStateF)
    Q_PROPERTY(bool propKomPlcSupplyEnable READ propKomPlcSupplyEnable WRITE setPropKomPlcSupplyEnable)
    Q_PROPERTY(bool propKomStartProgramming READ propKomStartProgramming WRITE setPropKomStartProgramming)
    Q_PROPERTY(bool propKomTriggerSystemRestart READ propKomTriggerSystemRestart WRITE setPropKomTriggerSystemRestart)
    Q_PROPERTY(bool propKomErrClearAllPowerBoardDTCs READ propKomErrClearAllPowerBoardDTCs
                   WRITE setPropKomErrClearAllPowerBoardDTCs)
    Q_PROPERTY(bool propICanReactivateProductionMode READ propICanReactivateProductionMode
                   WRITE setPropICanReactivateProductionMode)
    // The application's own state and retired signals.
    Q_PROPERTY(bool propEthernetIsConnected READ propEthernetIsConnected WRITE setPropEthernetIsConnected)
    Q_PROPERTY(bool propIcanGroundMonitorAvailability READ propIcanGroundMonitorAvailability)
    Q_PROPERTY(uint propPendingFactoryResetMethod READ propPendingFactoryResetMethod)
    Q_PROPERTY(uint propM4SysTicks READ propM4SysTicks)
    Q_PROPERTY(uint propM4CoreState READ propM4CoreState)
    Q_PROPERTY(bool propUiGmDeacSeqEn READ propUiGmDeacSeqEn WRITE setPropUiGmDeacSeqEn)
    Q_PROPERTY(bool propUiGmDeacConf READ propUiGmDeacConf WRITE setPropUiGmDeacConf)
    Q_PROPERTY(bool propUiRCDReset READ propUiRCDReset)
    // JSON views, built afresh on each read.
    Q_PROPERTY(QString propjIcanCurrentLimit READ propjIcanCurrentLimit)
    Q_PROPERTY(QString propjIcanCP READ propjIcanCP)
    Q_PROPERTY(QString propjIcanCurrent READ propjIcanCurrent)
    Q_PROPERTY(QString propjIcanKomHmiSupport READ propjIcanKomHmiSupport)
    Q_PROPERTY(QString propjIcanPwrGridParameter READ propjIcanPwrGridParameter)
    Q_PROPERTY(QString propjIcanComGridParameter READ propjIcanComGridParameter)
    Q_PROPERTY(QString propjIcanOtpParameters READ propjIcanOtpParameters)
    Q_PROPERTY(QString propjIcanTempChanged READ propjIcanTempChanged)
    Q_PROPERTY(QString propjIcanStateCharging READ propjIcanStateCharging)
    Q_PROPERTY(QString propjIcanGroundMonitorDeactivation READ propjIcanGroundMonitorDeactivation)
    Q_PROPERTY(QString propjIcanEnergy READ propjIcanEnergy)
    Q_PROPERTY(QString propjIcanMeter READ propjIcanMeter)
    Q_PROPERTY(QString propjIcanCable READ propjIcanCable)
    Q_PROPERTY(QString propjIcanPwrHeartBeat READ propjIcanPwrHeartBeat)
    Q_PROPERTY(QString propjIcanKomHeartBeat READ propjIcanKomHeartBeat)
    Q_PROPERTY(uint propIcanSocketoutletLockState READ propIcanSocketoutletLockState)
    Q_PROPERTY(uint propIcanSocketoutletConfigState READ propIcanSocketoutletConfigState)
    Q_PROPERTY(QString propjIcanErrSignals READ propjIcanErrSignals)
    Q_PROPERTY(QString propjKomErrSignals READ propjKomErrSignals)
public:
    static constexpr int32_t kDtcSwVersionConf = 0xD1210A;
    static constexpr int kSwVersionFailuresForDtc = 30;
    static constexpr int kStatusSwVersionRetry = 0xE2;
    static constexpr quint32 kSignalStateEvse = 127;
    static constexpr quint32 kSignalStateSystem = 128;
    static constexpr quint32 kSignalPwrHeartbeat = 75;
    // What this board sends as its iCAN protocol generation and version.
    static constexpr quint32 kOwnDbcGeneration = 3;
    static constexpr quint32 kOwnDbcVersion = 16;
    static constexpr int kDebugLevel = 4;
    static constexpr int kDebugChannel = 2;
    static constexpr int kTaskCount = 11;
    static constexpr quint32 kOwnDbc = (kOwnDbcGeneration << 16) | kOwnDbcVersion;
    static constexpr int32_t kDtcDbcMismatch = 0xC00304;
    static constexpr double kNoTemperature = 6553.4;

    // Every period of the object; tests shorten them.
    struct Timings
    {
        int initMs = 1000;
        int heartbeatMs = 3200;
        int performanceMs = 240000;
        int temperatureMs = 2000;
        int touchButtonMs = 8000;
        int swVersionRetryMs = 1000;
        int sleepRetryMs = 50;
        int stepRepeatMs = 4000;
        int phaseSwitchMs = 60000;
        int rcdResetMs = 2500;
        // The link's give-up time for one request (response time-out x tries).
        int eepromGiveUpMs = 40000;
        // Bound of one read of the thermal service, below its period.
        int thermalReadMs = 1500;
    };

    ciCanApplication(ciM4State* m4State, PersClient::iVaultClient* persistency, cM4EEPROMController* eeprom,
                     QObject* parent = nullptr);
    ~ciCanApplication() override;

    void setTimings(const Timings& timings);
    // The brand asked for the ground monitor's default; the process's object when not set.
    void setBranding(cBranding* branding) { m_branding = branding; }
    // A brand switch in progress holds back the factory data import.
    void setBrandingRunning(bool running) { m_brandingRunning = running; }
    // The handshake's end holds for the whole process; tests start it again.
    static void clearHandshakeFinished();
    // The daemon's key set for the repeat-suppressed start-up line; without one it is not logged.
    void setLogKeys(ISmartLoggerKeyBase* keys, int stepKey);
    // Reads "/Version.txt" (done by the constructor) and announces both texts.
    void readVersionFile();

    // The CAN receiver's entry, on its own thread: keeps the bytes and reacts.
    void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& data) override;
    const ciCanSignalMap& signalMap() const { return m_signals; }

    int initStep() const { return m_initStep.load(); }
    bool isInitTimerActive() const;
    bool isInitialized() const { return m_initialized.load(); }
    bool isReady2Sleep() const;
    bool identFlag(const QString& name) const;
    int touchButtonState() const { return m_touchState; }
    int pendingEepRequestCount() const;
    // The UDS application: requests from the ISO-TP reader, confirmations from here.
    ciCanUdsApplication* uds() const { return m_uds; }

    QString m4SwVersion() const;
    QString m4DbcVersion() const;
    uint m4CanCommunication() const;
    QString localLatestVersion() const;
    QString oemSWVersion() const;

    QString propjIcanPwrIdentHW() const;
    QString propjIcanPwrIdentSW() const;
    QString propjIcanPWRIdentBTL() const;
    QString propjIcanKomIdentSW() const;
    // Power-board values (signal map)
    uint propIcanCutoffReason() const { return m_signals.uintValue(126); }
    bool propIcanDetectStateCarCable() const { return m_signals.uintValue(133) != 0; }
    bool propIcanErrPEResistance() const { return m_signals.uintValue(329) != 0; }
    double propIcanGridHz() const { return m_signals.doubleValue(62); }
    bool propIcanPhaseDetectedL1() const { return m_signals.uintValue(129) != 0; }
    bool propIcanPhaseDetectedL2() const { return m_signals.uintValue(130) != 0; }
    bool propIcanPhaseDetectedL3() const { return m_signals.uintValue(131) != 0; }
    bool propIcanChargeLock() const { return m_signals.uintValue(122) == 1; }
    bool propIcanStateGroundMoni() const { return m_signals.uintValue(134) != 0; }
    bool propIcanStatePEGrid() const { return m_signals.uintValue(135) != 0; }
    uint propIcanCarCableMaximumCurrent() const;
    uint propIcanSocketLockConfig() const { return m_signals.uintValue(78); }
    bool propIcanHlcAllowed() const { return m_signals.uintValue(72) != 0; }
    bool propIcanStateReprogramming() const { return m_signals.uintValue(73) != 0; }
    bool propIcanSleepRequest() const { return m_signals.uintValue(74) != 0; }
    uint propIcanActualPhaseTerminals() const { return m_signals.uintValue(124); }
    bool propIcanPhaseSwitchingMode() const { return m_signals.uintValue(125) != 0; }
    uint propIcanComUnderVoltageLimit() const { return m_signals.uintValue(43); }
    uint propIcanComUnderVoltageErrorTime() const { return m_signals.uintValue(44); }
    uint propIcanComUnderVoltageHealingTime() const { return m_signals.uintValue(45); }
    uint propIcanPwrUnderVoltageLimit() const { return m_signals.uintValue(67); }
    uint propIcanPwrUnderVoltageErrorTime() const { return m_signals.uintValue(68); }
    uint propIcanPwrUnderVoltageHealingTime() const { return m_signals.uintValue(69); }
    uint propPwrPowerClassToA() const;
    uint propPwrPowerClass() const { return m_signals.uintValue(83); }

    // Signals this board sends
    bool propSeccHlcRequest() const { return m_signals.uintValue(3) != 0; }
    bool propSeccPowerDeliveryOn() const { return m_signals.uintValue(4) != 0; }
    bool propKomStateReprogramming() const { return m_signals.uintValue(5) != 0; }
    bool propSeccReadyToSleep() const { return m_signals.uintValue(6) != 0; }
    bool propSeccHlcCpSetStateF() const { return m_signals.uintValue(7) != 0; }
    bool propKomPlcSupplyEnable() const { return m_signals.uintValue(8) != 0; }
    bool propKomStartProgramming() const { return m_signals.uintValue(9) != 0; }
    bool propKomTriggerSystemRestart() const { return m_signals.uintValue(18) != 0; }
    bool propKomErrClearAllPowerBoardDTCs() const { return m_signals.uintValue(187) != 0; }
    bool propICanReactivateProductionMode() const { return m_signals.uintValue(128) == 2; }
    void setPropSeccHlcRequest(bool value);
    void setPropSeccPowerDeliveryOn(bool value);
    void setPropKomStateReprogramming(bool value);
    void setPropSeccReadyToSleep(bool value);
    void setPropSeccHlcCpSetStateF(bool value);
    void setPropKomPlcSupplyEnable(bool value);
    void setPropKomStartProgramming(bool value);
    void setPropKomTriggerSystemRestart(bool value);
    void setPropKomErrClearAllPowerBoardDTCs(bool value);
    void setPropICanReactivateProductionMode(bool value);

    // Application state
    bool propEthernetIsConnected() const { return m_ethernetConnected.load(); }
    void setPropEthernetIsConnected(bool value);
    bool propIcanGroundMonitorAvailability() const { return m_gmAvailable.load(); }
    uint propPendingFactoryResetMethod() const;
    uint propM4SysTicks() const;
    uint propM4CoreState() const;
    bool propUiGmDeacSeqEn() const;
    void setPropUiGmDeacSeqEn(bool value);
    bool propUiGmDeacConf() const;
    void setPropUiGmDeacConf(bool value);
    bool propUiRCDReset() const;
    quint32 pwrDbcVersion() const { return m_pwrDbcVer.load(); }
    iCan::data::CICanPwrOtpParam pwrOtp() const;

    // JSON views
    QString propjIcanCurrentLimit() const;
    QString propjIcanCP() const;
    QString propjIcanCurrent() const;
    QString propjIcanKomHmiSupport() const;
    QString propjIcanPwrGridParameter() const;
    QString propjIcanComGridParameter() const;
    QString propjIcanOtpParameters() const;
    QString propjIcanTempChanged() const;
    QString propjIcanStateCharging() const;
    QString propjIcanGroundMonitorDeactivation() const;
    QString propjIcanEnergy() const;
    QString propjIcanMeter() const;
    QString propjIcanCable() const;
    QString propjIcanPwrHeartBeat() const;
    QString propjIcanKomHeartBeat() const;
    uint propIcanSocketoutletLockState() const;
    uint propIcanSocketoutletConfigState() const;
    bool isExtMeteringActive() const;
    QString propjIcanErrSignals() const;
    QString propjKomErrSignals() const;

    uint propIcanStateEVSE() const { return m_signals.uintValue(kSignalStateEvse); }
    uint propIcanStateSystem() const { return m_signals.uintValue(kSignalStateSystem); }
    uint propIcanCpPwmDuty() const { return m_signals.uintValue(48); }
    double propIcanCpLevelHigh() const { return m_signals.doubleValue(47); }

    uint propEepromVersion() const { return fromEeprom(&cM4EEPROMController::propEepromVersion); }
    QString propEepComSerialNumber() const { return fromEeprom(&cM4EEPROMController::propEepComSerialNumber); }
    QString propEepPowerSerialNumber() const { return fromEeprom(&cM4EEPROMController::propEepPowerSerialNumber); }
    QString propEepSysSerialNumber() const { return fromEeprom(&cM4EEPROMController::propEepSysSerialNumber); }
    QString propEepSysSerialNumberDeprecated() const { return fromEeprom(&cM4EEPROMController::propEepSysSerialNumberDeprecated); }
    QString propEepSysTimestamp() const { return fromEeprom(&cM4EEPROMController::propEepSysTimestamp); }
    QString propEepPowerTimestamp() const { return fromEeprom(&cM4EEPROMController::propEepPowerTimestamp); }
    QString propEepComTimestamp() const { return fromEeprom(&cM4EEPROMController::propEepComTimestamp); }
    QString propEepSystemDefaultSSID() const { return fromEeprom(&cM4EEPROMController::propEepSystemDefaultSSID); }
    QString propEepSystemDefaultWPAKEY() const { return fromEeprom(&cM4EEPROMController::propEepSystemDefaultWPAKEY); }
    QString propEepSystemPartNumber() const { return fromEeprom(&cM4EEPROMController::propEepSystemPartNumber); }
    uint propEepSystemBrandID() const { return fromEeprom(&cM4EEPROMController::propEepSystemBrandID); }
    QString propjEepCalibrationData() const { return fromEeprom(&cM4EEPROMController::propjEepCalibrationData); }
    QString propEepSysHostName() const { return fromEeprom(&cM4EEPROMController::propEepSysHostName); }
    uint propEepHlcGlobalEnabled() const { return fromEeprom(&cM4EEPROMController::propEepHlcGlobalEnabled); }
    uint propEepHlcPncTls() const { return fromEeprom(&cM4EEPROMController::propEepHlcPncTls); }
    QString propEepSysKoramIdentification() const { return fromEeprom(&cM4EEPROMController::propEepSysKoramIdentification); }
    QString propEepSysPartNumber() const { return fromEeprom(&cM4EEPROMController::propEepSysPartNumber); }
    QString propEepSysEcuHardwareNumber() const { return fromEeprom(&cM4EEPROMController::propEepSysEcuHardwareNumber); }
    QString propEepSysEcuHardwareVersionNumber() const { return fromEeprom(&cM4EEPROMController::propEepSysEcuHardwareVersionNumber); }
    QString propEepSysEcuHardwareVersionVal() const { return fromEeprom(&cM4EEPROMController::propEepSysEcuHardwareVersionVal); }
    QString propEepCustomerPartNumber() const { return fromEeprom(&cM4EEPROMController::propEepCustomerPartNumber); }
    QString propjIcanKomIdentHW() const { return fromEeprom(&cM4EEPROMController::propjIcanKomIdentHW); }
    void setPropEepSysHostName(const QString& value);
    void setPropEepHlcGlobalEnabled(uint value);
    void setPropEepHlcPncTls(uint value);
    void setPropM4CanCommunication(uint value);
    // The bus read: logged, the mode last reported by the co-processor.
    uint propM4CanCommunication() const;
    void setPropIcanSocketLockConfig(uint value);
    QString propSeccLeafSubjectCountry() const;
    QString propSeccLeafSubjectOrganization() const;
    void setPropSeccLeafSubjectCountry(const QString& value);
    void setPropSeccLeafSubjectOrganization(const QString& value);

    // The table of EEPROM writes that must reach the co-processor before sleep.
    void addPendingEepRequest(const CTTYMessage& message);
    void removePendingEepRequest(int seqNr);
    void sendPendingEepRequests();

Q_SIGNALS:
    void sendM4Message(CTTYMessage message);
    void sigiCANstartDbus();
    void sigiCANInitialized();
    void sigInitDoneToDtc();
    void sigAckknowledgeSleep();
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);
    // Announcements of power-board changes (relayed to the bus by the adaptor).
    void sigjIcanCurrentLimitChanged(QString propjIcanCurrentLimit);
    void sigjIcanCurrentChanged(QString propjIcanEnergy);
    void sigIcanActivePowerL1(QString activePowerL1);
    void sigIcanActivePowerL2(QString activePowerL2);
    void sigIcanActivePowerL3(QString activePowerL3);
    void sigIcanGridHz(double pwr_gridhz_value);
    void sigIcanGridNetSelection(uint pwr_netselection);
    void sigIcanGridCurrentSelection(uint pwr_currentselection);
    void sigIcanPwrHlcAllowed(bool pwr_hlc_allowed);
    void sigIcanPwrStateReprogramming(bool pwr_state_reprogramming);
    void sigIcanSleepRequest(bool pwr_sleeprequest_value);
    void sigIcanSocketoutletLockState(uint propjIcanSocketoutletLockState);
    void sigIcanSocketoutletConfigState(uint propjIcanSocketoutletConfigState);
    void sigjIcanMeterValue(QString propjIcanMeter);
    void sigIcanOtpParameters(QString propjIcanOtpParameters);
    void sigIcanChargeLock(bool pwr_chargeLock_state);
    void sigIcanActualPhaseTerminals(uint propIcanActualPhaseTerminals);
    void sigIcanPhaseSwitchingMode(bool propIcanPhaseSwitchingMode);
    void sigjIcanStateCharging(QString propjIcanStateCharging);
    void sigIcanDetectStateCarCable(bool pwr_detectStateCarCable_value);
    void sigUiStateGroundMonitor(bool pwr_stategm_value);
    void sigIcanStatePEGrid(bool pwr_statepegrid_value);
    void sigjIcanPwrTempChanged(QString propjIcanTempChanged);
    void sigIcanErrDirtyFlag(bool pwr_err_DirtyFlag_value);
    void sigIcanErriCAN(bool pwr_err_iCAN_value);
    void sigIcanErrPEResistance(bool pwr_err_PE_Resistance_value);
    void sigIcanErrRCD(bool pwr_err_RCD_value);
    void sigGroundMonitorAvailabliltyChanged();
    void sigIcanKomStateReprogramming(bool kom_state_reprogramming);
    void sigIcanKomStartProgramming(bool kom_start_programming);
    void sigIcanKomtriggerSystemRestart(bool kom_trigger_system_restart);
    // Inside the program.
    void sigIcanPwrUnderVoltageLimitChanged(uint value);
    void sigIcanPwrUnderVoltageErrorTimeChanged(uint value);
    void sigIcanPwrUnderVoltageHealingTimeChanged(uint value);
    void sigIcanPwrPowerClassToA(uint value);
    void sigIcanPwrPowerClass(uint value);
    void sigIcanErrSignalChanged(ICAN_SIGNAME_TYP signal, bool isPwr, bool isActive, bool value);
    void sigCallPurgeDTCs();
    void sigUpdateDbcVersion(quint32 dbcVersion, bool isMatch);
    void triggerHeartbeat(e_iCanHeartbeatThreadId id);
    // The power board's heartbeat counter whenever it changed, for the supervision.
    void sigHeartbeat(int HeartBeatValue);
    void sigSendingToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend);
    void sigIcanButton(uint pwr_button_value);
    void sigIcanStateEVSE(uint pwr_stateevse_value);
    void sigIcanStateSystem(uint pwr_statesystem_value);
    void sigjIcanCpChanged(QString propjIcanCP);
    void sigLocalLatestVersionChanged(QString localLatestVersion);
    void sigOemSWVersionChanged(QString oemSWVersion);
    void sigWaitForResponse(int timeout);
    // A UDS tester switched high-level communication globally (published on the bus).
    void sigUdsChangeHlcGlobalFlagRequest(bool hlcGlobal);
    void sigWaitForPendingResponse(uint timeout);
    void sigStopPendingResponse();
    void sigSeccLeafSubjectCountryChanged(QString SeccLeafSubjectCountry);
    void sigIcanFactoryResetFinshed(bool pwr_FactoryReset_value);
    void sigSeccLeafSubjectOrganizationChanged(QString SeccLeafSubjectOrganization);

public Q_SLOTS:
    void onTTYReady();
    void onTTYerror();
    void onNewNotificationFromM4(CTTYMessage message);
    void onEEPROMInitDone();
    void onPersistencyInitialized();
    // The interface is on the bus now: a subject read before went unheard there.
    void onInterfaceRegistered();
    // The persistency service wiped (or refilled) its store: the factory data file goes into
    // the EEPROM. False when put off by a running branding (ciCanFactoryReset.cpp).
    bool onFactoryReset(int errorCode);
    void initializeIcan();
    void sendOemSwVersion2M4();
    void sendKomIdentSW();
    void sendKomIdentHW();
    void prepareInitialData();
    void setReady2Sleep();
    void setReady2SleepPending();
    // The system announces sleep: acknowledged now when ready, else once ready.
    void onSleepIndicated();
    void onHeartbeatTimeout();
    void getM4PerformanceDataCyclic();
    void onTouchButtonReactionTimeout();
    void onSigjIcanCpChanged();
    void onSendMessageToM4(CTTYMessage message);
    void stopPendingResponseTimer();
    void sendTemperatureUpdateToPwr();
    // Bus methods of the housekeeping.
    bool methM4setDebugLevel(int level, int channel);
    bool methSleepIndication();
    bool methVerifyEthIpReceived();
    bool methM4MsgICanTpWriteReq(uint serviceid, uint dataid, const QString& file);
    // Switches the power board's ground monitor; a change is kept in persistency.
    void methICanActivateGroundMonitor(bool activate);
    // The EEPROM operations of the bus interface, as the EEPROM controller serves them.
    QString methReadEEPData(int eepAddr);
    uint methVerifyPuk(const QString& puk);
    void methRequestReadEEPData(int eepAddr);
    void methWriteEEPData(int eepAddr, const QString& data);

    // LED commands to the co-processor (ciCanLeds.cpp).
    bool methM4LEDsetColor(uint ledIdx, int red, int green, int blue);
    bool methM4LEDturnOnOff(uint ledIdx, bool onOff);
    bool methM4LEDblinkOn(uint ledIdx, int onTime, int offTime, int times);
    bool methM4LEDpulseOn(uint ledIdx, uint period, uint max, uint curve);
    void methM4LEDsetBrightness(uint ledIdx, uint level);
    void methM4LEDgetBrightness(uint ledidx);
    void methM4LEDsetTemp(double temp);
    void methM4Animation(uint AnimationNumber);
    void methM4AnimationStop();
    void methM4SyncMultiLEDs(int LedMode, const QString& LedArr, uint red, uint green, uint blue, uint arg1, uint arg2,
                             uint arg3);

    // Charging control toward the power board (ciCanControl.cpp).
    bool methSeccSetMaxCurrent(int phase, double current);
    void methPhaseSwitch(uint phaseSwitch);
    void methChangeRelaisState(uint RelaisState);
    void methIcanPhaseTypeSelected(const QString& PhaseType);
    void methConfigureMaxCurrent(uint maxCurrent);
    bool methUiControlGroundMonitorConfirmation(bool confirm);
    bool methUiControlGroundMonitorSequence(bool sequence);
    bool methUiControlGroundMonitorSequenceStart(bool sequence);
    void clearGmDeacConf();
    void methICanActivateRCDReset();
    void clearRDCReset();
    void methVehicle2GridCharingMode(bool mode);
    void methVehicle2GridCharingState(bool state);
    void methSetFeatureSleepRequest(bool enableSleepRequest);
    void methSetUnderVoltageLimitGridParameter(uint underVoltageLimitValue);
    void methSetUnderVoltageErrorTimeGridParameter(uint UnderVoltageErrorTimeValue);
    void methSetUnderVoltageHealingTimeGridParameter(uint underVoltageHealingTimeValue);
    void methSetGridParameter(const QString& gridParameter);
    void sendFactoryResetIcanSignal(uint value);
    bool udsFactoryReset(int errorCode);
    void methSendFactoryResetStarted();
    void methSendFactoryResetFinished(int errorCode);
    // Socket lock (ciCanControl.cpp).
    bool methLockUnlockConnector(bool lock);
    void methICanChangSocketoutletConfigState(const QString& name);

private Q_SLOTS:
    void onPhaseSwitchTimeout();
    void onTemperaturesRead(const QString& json);

private:
    template <typename T>
    T fromEeprom(T (cM4EEPROMController::*getter)() const) const
    {
        return m_eeprom ? (m_eeprom.data()->*getter)() : T();
    }
    // An EEPROM read or write request of this application, with the next sequence number.
    CTTYMessage eepromRequest(int type, int item, const QByteArray& data = QByteArray()) const;
    // Each gives the request's sequence number.
    int writeEepromItem(int item, const QByteArray& data);
    int writeHostName(const QString& value);
    int writeHlcFlag(int item, uint value);
    // The power board's Factory_Reset values 1 (started) and 2 (finished).
    void onPowerBoardFactoryReset(uint value);
    uint factoryResetMethod();
    void clearReady2Sleep();
    void importFactoryData();
    // A write of the import answered (or given up); -1 after the last line was read.
    void importWriteDone(int seqNr, bool confirmed);
    // The LED messages the application shares with the LED interface.
    cM4LEDController* leds();
    void sendLedMode(quint8 mask, int mode, quint8 p1 = 0, quint8 p2 = 0, quint8 p3 = 0);
    void setComGridValue(int signal, uint value, const char* name);
    void storeLeafSubject(const QString& key, const QString& value);
    // The identity files after a report of the host-name item (ciCanIdentityFiles.cpp).
    void updateHostName();
    void updateSSID();
    void updatePassPhrase();
    void handleiCanReceivedSignal(ICAN_SIGNAME_TYP signal);
    void checkDbcVersion(quint32 signal);
    void storeOtp(quint32 signal, quint32 v);
    void reannounceActiveErrors();
    void errorLog(quint32 signal, bool value);
    void updateTemperatures();
    // On appThread: the ground monitor's availability after a net-selection change.
    void evaluateGroundMonitor(quint32 phase);
    void updateDeviceSettings();
    void sendRequest(quint32 signal, quint64 value);
    iCan::data::CICanPwrHeartbeat pwrHeartbeat() const;
    int pwrHeartbeatMember(const QString& key) const;
    QString errorView(bool ownBoard) const;
    void handleText(const CTTYMessage& message);
    void handleDebugLevel(const CTTYMessage& message);
    void handleTaskStats(const CTTYMessage& message);
    void handleMemRead(const CTTYMessage& message);
    void handleMemWrite(const CTTYMessage& message);
    void handleLedTemp(const CTTYMessage& message);
    void handleReset(const CTTYMessage& message);
    void handleSwVersion(const CTTYMessage& message);
    void handleDtc(const CTTYMessage& message);
    void touchButtonStateMachine();
    void storeItem(int item, const QByteArray& data);
    void forceState(quint32 signal, quint8 raw);
    void initDone();
    void sendOwnSignal(quint32 signal, quint32 value, bool ready);
    QString swIdentView(quint32 gen, quint32 ver, std::array<quint32, 5> chars) const;
    void sendToM4(int type, const QByteArray& payload, int destination = 2);
    void sendDebugLevel(int level, int channel);
    void setIdentFlag(QMap<QString, bool>& flags, const QString& name);
    // The first flag still false in key order, or empty.
    QString firstMissing(const QMap<QString, bool>& flags) const;
    void logStep();

    ciM4State* m_m4State;
    PersClient::iVaultClient* m_persistency;
    QPointer<cM4EEPROMController> m_eeprom;
    Timings m_timings;
    ISmartLoggerKeyBase* m_logKeys = nullptr;
    int m_stepKey = 0;

    QTimer* m_performanceTimer = nullptr;
    QTimer* m_heartbeatTimer = nullptr;
    QTimer* m_temperatureTimer = nullptr;
    QTimer* m_touchButtonTimer = nullptr;
    QTimer* m_phaseSwitchTimer = nullptr;
    QTimer* m_initTimer = nullptr;
    QPointer<QTimer> m_pendingResponseTimer;
    cicanDiagPendingRequest* m_diagPendingRequest = nullptr;
    ciCanUdsApplication* m_uds = nullptr;
    cEthernetInterface* m_cpTrace = nullptr;

    ciCanSignalMap m_signals;

    // Written by the co-processor handling and the receiver thread, read by property reads.
    mutable QMutex m_mutex;
    QMap<QString, bool> m_komSwFlags;
    QMap<QString, bool> m_komHwFlags;
    QMap<QString, bool> m_pwrFlags;
    QString m_m4SwVersion;
    QString m_m4DbcVersion;
    QString m_localVersion;
    QString m_oemSwVersion;
    uint m_m4CanCommunication = 0;
    quint8 m_mbid = 0;
    quint8 m_hwgkMajor = 0;
    quint8 m_hwgkMinor = 0;
    quint8 m_fvkMajor = 0;
    quint8 m_fvkMinor = 0;
    quint8 m_rvkMajor = 0;
    quint8 m_rvkMinor = 0;
    bool m_ready2Sleep = true;
    bool m_ackPending = false;

    // The two request tables, under their own mutex.
    mutable QMutex m_requestMutex;
    QMap<int, cPendingRequest*> m_pendingEepRequests;
    QMap<int, cPendingRequest*> m_pendingRequests;

    std::atomic<int> m_initStep{1};
    std::atomic<bool> m_initialized{false};
    std::atomic<quint32> m_pwrDbcVer{0};
    std::atomic<quint32> m_pwrDbcGen{0};
    std::atomic<quint32> m_pwrDbcVerPart{0};
    std::atomic<quint32> m_lastSystemState{0};
    std::atomic<bool> m_gmAvailable{false};
    std::atomic<bool> m_ethernetConnected{false};
    std::atomic<uint> m_pendingFactoryReset{0};
    // Only on appThread: the ground monitor's last stored activation; unknown until the first
    // one, so that one is always stored.
    std::optional<bool> m_groundMonitorOn;
    cBranding* m_branding = nullptr;
    // Written by the receiver, read by the views; under m_mutex.
    iCan::data::CICanPwrOtpParam m_pwrOtp;
    iCan::data::CICANTempChanged m_temps;
    iCan::data::CICanComGridParameter m_comGrid;
    QMutex m_deviceSettingsMutex;
    quint64 m_swVersionFailures = 0;
    int m_touchState = 0;
    int m_pendingResponseCount = 0;
    int m_loggedStep = 0;
    QElapsedTimer m_stepLogged;
    cM4LEDController* m_leds = nullptr;
    // Only on appThread.
    QString m_leafCountry;
    QString m_leafOrganization;
    bool m_leafRead = false;
    // The factory data import on appThread: its writes not yet answered.
    QString m_importFile;
    QSet<int> m_importWrites;
    bool m_importFailed = false;
    std::atomic<bool> m_brandingRunning{false};
    void announceLeafSubject();
    // The thermal service is read off this thread through one proxy; one read at a time.
    // Declared before the worker: the worker, gone first, has finished with it.
    std::unique_ptr<frostLineDbusInterface> m_thermalProxy;
    std::unique_ptr<QThreadPool> m_thermalWorker;
    std::shared_ptr<std::atomic<bool>> m_thermalBusy = std::make_shared<std::atomic<bool>>(false);
};
