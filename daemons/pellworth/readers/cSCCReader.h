#pragma once
// Follows the SECC daemon: charging values, phase-switch state, car and grid settings.

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class IDatabase;
class QDBusServiceWatcher;
class SccDbusInterface;

class cSCCReader : public QObject
{
    Q_OBJECT

public:
    explicit cSCCReader(IDatabase* database, QObject* parent = nullptr);
    ~cSCCReader() override;

    // The relay switch state (indented JSON of four keys) of a phase-switch object; nothing
    // when the object lacks a field or has one of another type.
    static std::optional<QString> RelaisSwitchStateOf(const QJsonObject& info);

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onChargingStateChanged(int chargingState);
    void onChargingUserLimitCurrent(int chargingLimitCurrent);
    void onChargingConsolidatedMaxCurrent(double consolidatedMaxCurrent);
    void onChargingRestrictionsChanged(const QString& chargingRestrictions);
    void onPhaseSwitchInfoChanged(const QString& phaseSwitchInfo);
    void onConnectionPlcEnabledChanged(bool PlcStatus);
    void onCurrentMinLimitChanged(uint MinCurrentLimit);
    void onCurrentMaxLimitChanged(uint MaxCurrentLimit);
    void onPVExcessModeChanged(int pvOptiMode);
    void onV2GGridConfigurationsUpdated();
    void onConnectedCarDetailsChanged(const QString& carDetails);
    void onV2gGridRegulationsUpdated();

private:
    bool usable() const;
    void storePhaseSwitchInfo(const QString& text, bool fromRead);
    void readPhaseSwitchInfo();
    void readChargingState();
    void readChargingLimitCurrent();
    void readConsolidatedMaxCurrent();
    void readChargingRestrictions();
    void readPlcStatus();
    void readMinCurrentCapability();
    void readMaxCurrentCapability();
    void readConnectedCarDetails();
    void readGridCountryCodes();
    void readGridCountryInfo();
    void readGridConfiguration();
    void readGridSettingsEnabled();
    void readPvOptimizationMode();
    void readGridRegulationsSettings();

    IDatabase* m_database;
    QDBusConnection m_connection;
    SccDbusInterface* m_pSECCInterface = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
