#pragma once
// The iCAN application, first slice: its start with the co-processor (software version,
// EEPROM read-backs, the co-processor's trouble codes) and the hand-over to the daemon's
// bus registration. The power-board signal map and the D-Bus face grow on this class.

#include "core/HeartbeatIds.h"
#include "core/cM4EEPROMController.h"
#include "core/cMemValue.h"
#include "frames/CTTYMessage.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ciM4State;
namespace PersClient {
class iVaultClient;
}

class ciCanApplication : public QObject
{
    Q_OBJECT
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
    Q_PROPERTY(uint propM4CanCommunication READ m4CanCommunication WRITE setPropM4CanCommunication)
public:
    static constexpr int32_t kDtcSwVersionConf = 0xD1210A;
    static constexpr int kSwVersionFailuresForDtc = 30;

    ciCanApplication(ciM4State* m4State, PersClient::iVaultClient* persistency, cM4EEPROMController* eeprom,
                     QObject* parent = nullptr);

    bool isReady2Sleep() const;
    void setReady2SleepPending();
    QString m4SwVersion() const;
    uint m4CanCommunication() const;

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
    // The delay of a repeated software-version request; tests shorten it.
    void setSwVersionRetryMs(int ms) { m_swVersionRetryMs = ms; }

Q_SIGNALS:
    void sendM4Message(CTTYMessage message);
    void sigiCANstartDbus();
    void sigiCANInitialized();
    void sigAckknowledgeSleep();
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);
    void triggerHeartbeat(e_iCanHeartbeatThreadId id);
    // The power board's heartbeat counter whenever it changed, for the supervision.
    void sigHeartbeat(int HeartBeatValue);

public Q_SLOTS:
    void onTTYReady();
    void onTTYerror();
    void onNewNotificationFromM4(CTTYMessage message);
    void onEEPROMInitDone();
    void onPersistencyInitialized();
    void sendOemSwVersion2M4();
    void setReady2Sleep();
    // The system announces sleep: acknowledged now when ready, else once ready.
    void onSleepIndicated();
    // The EEPROM operations of the bus interface, as the EEPROM controller serves them.
    QString methReadEEPData(int eepAddr);
    uint methVerifyPuk(const QString& puk);
    void methRequestReadEEPData(int eepAddr);
    void methWriteEEPData(int eepAddr, const QString& data);

private:
    template <typename T>
    T fromEeprom(T (cM4EEPROMController::*getter)() const) const
    {
        return m_eeprom ? (m_eeprom.data()->*getter)() : T();
    }
    // Runs a write in the EEPROM controller's thread, where its requests are kept.
    void inEepromThread(std::function<void(cM4EEPROMController*)> work);
    void handleText(const CTTYMessage& message);
    void handleMemRead(const CTTYMessage& message);
    void handleMemWrite(const CTTYMessage& message);
    void handleReset(const CTTYMessage& message);
    void handleSwVersion(const CTTYMessage& message);
    void handleDtc(const CTTYMessage& message);
    void storeItem(int item, const QByteArray& data);
    QString readOemSwVersion() const;

    ciM4State* m_m4State;
    PersClient::iVaultClient* m_persistency;
    QPointer<cM4EEPROMController> m_eeprom;
    mutable QMutex m_mutex;
    QString m_m4SwVersion;
    QString m_m4DbcVersion;
    quint64 m_swVersionFailures = 0;
    int m_swVersionRetryMs = 1000;
    uint m_m4CanCommunication = 0;
    bool m_ready2Sleep = false;
    bool m_ackPending = false;
};
