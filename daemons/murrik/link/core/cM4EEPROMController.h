#pragma once
// Keeper of the co-processor's EEPROM items: imports the factory data file, reads the 37
// cached items at tty-ready, announces when all are answered, serves every EEPController
// value from the cache and writes items on request. Answers reach the cache through the
// iCAN application (setMemMapValue), which runs in another thread: mapMutex guards the map.

#include "core/cMemValue.h"
#include "frames/CTTYMessage.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

class cPendingRequest;

// A write the co-processor could not take whole answers its bus caller with an error.
class cM4EEPROMController : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(uint propEepromVersion READ propEepromVersion)
    Q_PROPERTY(QString propEepPowerSerialNumber READ propEepPowerSerialNumber)
    Q_PROPERTY(QString propEepPowerTimestamp READ propEepPowerTimestamp)
    Q_PROPERTY(QString propEepComSerialNumber READ propEepComSerialNumber)
    Q_PROPERTY(QString propEepSysSerialNumber READ propEepSysSerialNumber)
    Q_PROPERTY(QString propEepSysSerialNumberDeprecated READ propEepSysSerialNumberDeprecated)
    Q_PROPERTY(QString propEepSysTimestamp READ propEepSysTimestamp)
    Q_PROPERTY(QString propEepComTimestamp READ propEepComTimestamp)
    Q_PROPERTY(uint propEepSystemBrandID READ propEepSystemBrandID)
    Q_PROPERTY(QString propEepSystemDefaultSSID READ propEepSystemDefaultSSID)
    Q_PROPERTY(QString propEepSystemDefaultWPAKEY READ propEepSystemDefaultWPAKEY)
    Q_PROPERTY(QString propEepSystemPartNumber READ propEepSystemPartNumber)
    Q_PROPERTY(QString propEepSysHostName READ propEepSysHostName WRITE setPropEepSysHostName)
    Q_PROPERTY(QString propjEepCalibrationData READ propjEepCalibrationData)
    Q_PROPERTY(QString propEepSysEcuHardwareNumber READ propEepSysEcuHardwareNumber)
    Q_PROPERTY(QString propEepSysEcuHardwareVersionNumber READ propEepSysEcuHardwareVersionNumber)
    Q_PROPERTY(QString propEepSysEcuHardwareVersionVal READ propEepSysEcuHardwareVersionVal)
    Q_PROPERTY(QString propEepSysKoramIdentification READ propEepSysKoramIdentification)
    Q_PROPERTY(QString propEepSysPartNumber READ propEepSysPartNumber)
    Q_PROPERTY(uint propEepHlcGlobalEnabled READ propEepHlcGlobalEnabled WRITE setPropEepHlcGlobalEnabled)
    Q_PROPERTY(uint propEepHlcPncTls READ propEepHlcPncTls WRITE setPropEepHlcPncTls)
    Q_PROPERTY(QString propEepCustomerPartNumber READ propEepCustomerPartNumber)
    Q_PROPERTY(uint propM4CanCommunication READ propM4CanCommunication WRITE setPropM4CanCommunication)
    Q_PROPERTY(QString propjIcanKomIdentHW READ propjIcanKomIdentHW)

public:
    explicit cM4EEPROMController(const QDBusConnection& connection, QObject* parent = nullptr);
    ~cM4EEPROMController() override;

    // The items of the cache, in the order the initial reads ask for them.
    QList<int> cachedItems() const;

    uint propEepromVersion() const { return numeric(EEP_MAN_VERSION); }
    QString propEepPowerSerialNumber() const { return plainText(EEP_MAN_PWR_SERIAL_NUM); }
    QString propEepPowerTimestamp() const { return plainText(EEP_MAN_PWR_TIMESTAMP); }
    QString propEepComSerialNumber() const { return plainText(EEP_MAN_COM_SERIAL_NUM); }
    QString propEepSysSerialNumber() const { return plainText(EEP_MAN_SYS_SERIAL_NUM); }
    QString propEepSysSerialNumberDeprecated() const { return propEepSysSerialNumber(); }
    QString propEepSysTimestamp() const { return plainText(EEP_MAN_SYS_TIMESTAMP); }
    QString propEepComTimestamp() const { return plainText(EEP_MAN_COM_TIMESTAMP); }
    uint propEepSystemBrandID() const { return numeric(EEP_MAN_SYS_BRAND_ID); }
    QString propEepSystemDefaultSSID() const { return plainText(EEP_DEV_SYS_DEFAULT_SSID); }
    QString propEepSystemDefaultWPAKEY() const { return plainText(EEP_DEV_SYS_DEFAULT_WPA3_KEY); }
    QString propEepSystemPartNumber() const { return plainText(EEP_MAN_SYS_PART_NUM); }
    QString propEepSysHostName() const { return plainText(EEP_DEV_SYS_HOST_NAME); }
    QString propjEepCalibrationData() const;
    QString propEepSysEcuHardwareNumber() const { return plainText(EEP_DEV_SYS_ECU_HARDWARE_NUMBER); }
    QString propEepSysEcuHardwareVersionNumber() const { return plainText(EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER); }
    QString propEepSysEcuHardwareVersionVal() const { return plainText(EEP_DEV_SYS_ECU_HW_VERSION); }
    QString propEepSysKoramIdentification() const { return plainText(EEP_DEV_SYS_KORAM_IDENTIFICATION); }
    QString propEepSysPartNumber() const { return plainText(EEP_DEV_SYS_PART_NUMBER); }
    uint propEepHlcGlobalEnabled() const { return numeric(EEP_MAN_SYS_HLC_GLOBAL_ENABLED); }
    uint propEepHlcPncTls() const { return numeric(EEP_MAN_SYS_HLC_PNC_TLS); }
    QString propEepCustomerPartNumber() const { return plainText(EEP_DEV_CUSTOMER_PART_NUMBER); }
    uint propM4CanCommunication() const;
    QString propjIcanKomIdentHW() const;

    void setPropEepSysHostName(const QString& name);
    void setPropEepHlcGlobalEnabled(uint value);
    void setPropEepHlcPncTls(uint value);
    void setPropM4CanCommunication(uint value);

    // Imports the factory data file if there is one; the file goes once every write of the
    // import is confirmed. Also the entry of a factory reset's import.
    void importFactoryData();
    // Initial reads still unanswered; import writes not yet confirmed.
    int pendingInitReadCount() const;
    int pendingImportWriteCount() const;

Q_SIGNALS:
    void sigIcanSystemBrandID(uint propEepSystemBrandID);
    void sendM4Message(CTTYMessage message);
    void sigEEPROMInitDone();
    void sigIcanComRvk(int rvkMajor, int rvkMinor);

public Q_SLOTS:
    void Init();
    uint methVerifyPuk(const QString& puk);
    QString methReadEEPData(int eepAddr);
    void methRequestReadEEPData(int eepAddr);
    void methWriteEEPData(int eepAddr, const QString& data);
    void setMemMapValue(MEM_SIG_TYP type, QByteArray data);
    cMemValue getMemMapValue(MEM_SIG_TYP type);
    uint getM4CanControl();
    void setM4CanControl(uint value);
    void onHandleInitRequests(CTTYMessage message);
    void onRegisterDBusObject();

private:
    void getEEPROMM4Values();
    CTTYMessage readRequest(int item) const;
    CTTYMessage writeRequest(int item, const QByteArray& data) const;
    // Sends a write; an import write is remembered until its confirmation. False, with
    // nothing sent, for data one message cannot carry.
    bool sendWrite(int item, const QByteArray& data);
    void importWrite(int item, const QByteArray& data);
    void onImportWriteAnswered(const CTTYMessage& message);
    cMemValue cached(int item) const;
    uint numeric(int item) const;
    QString plainText(int item) const;

    QDBusConnection connection;
    QMap<int, cMemValue> memoryMap;
    mutable QMutex mapMutex;
    uint m4CanControl = 0;
    QMap<uint, cPendingRequest*> pendingInitReads;
    mutable QMutex pendingMutex;
    // Sequence numbers of the import's writes still unconfirmed, and whether one failed.
    QSet<int> m_importWrites;
    bool m_importing = false;
    bool m_importFailed = false;
    QString m_importFile;
};
