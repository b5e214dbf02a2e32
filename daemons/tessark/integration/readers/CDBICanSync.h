#pragma once
// The hub's reader of the co-processor daemon: charging state, phases, measurements and
// limits of the power board, the station's identification texts and the LTE fitting; it is
// also the one place that asks the co-processor to unlock the connector.

#include "core/IDatabase.h"
#include "types/ican/ChargingRecords.h"
#include "types/ican/PowerBoardRecords.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;
class QDBusServiceWatcher;
class IMeterValueGroups;

class CDBICanSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBICanSync(IDatabase& database);
    ~CDBICanSync() override;

signals:
    void sigUnlockConnectorResult(QString messageId, bool bUnlockSuccess);

public slots:
    void Init();
    void executeUnlockConnector(QString messageId);

private slots:
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanAvailable();
    void onICanInitialized();
    void onICanSig_StateChargingChanged(const QString& json);
    void onICanSig_IcanCurrentChanged(const QString& json);
    void onICanSig_IcanCurrentLimitChanged(const QString& json);
    void onICanSig_IcanPwrTempChanged(const QString& json);
    void onICanSig_GridNetSelectionChanged(uint value);
    void onICanSig_GroundMonitoringChanged(bool value);
    void onICanSig_EVSEStateChanged(uint value);

private:
    bool ICanUsable() const;
    bool EepromUsable() const;
    void DetectLte();
    void ReadIdentification();
    void PublishMeasurements();
    void EstimateMaxPower();
    static QString Region();

    IDatabase& m_database;
    iCanDbusInterface* m_ican = nullptr;
    m4EEPROMControllerDbusInterface* m_eeprom = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IMeterValueGroups* m_meterGroups = nullptr;
    // Set after the first full read of an initialized co-processor; never cleared.
    bool m_initialized = false;
    iCan::data::CICanStateCharging m_stateCharging;
    iCan::data::ElCurrenMeasurements m_measurements;
    iCan::data::CICanCurrentLimit m_currentLimit;
};
