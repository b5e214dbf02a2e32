#pragma once
// The hub's reader of the SECC daemon: the vehicle session (charge state, state of charge,
// session energy), the vehicle's power status, needs, schedule and details, the powerline
// switch, PV mode and the current limits. It hands the CSMS's profile stack to the SECC
// daemon and writes the powerline switch, HMI current and PV mode back when the hub changes.

#include "core/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class SccDbusInterface;
class QDBusServiceWatcher;
class IMeterValueGroups;

class CDBV2GSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBV2GSync(IDatabase& database);
    ~CDBV2GSync() override;

    // The state of charge of a power-status text: -1 when absent, null, no number or below -1.
    static int SocOf(const QString& powerStatusText);
    // The limit reason of a text {"L1":..,"L2":..,"L3":..}: the first of L1, L2, L3 that is
    // 1 to 9, else 0; nothing when a value has a type that cannot be read (with the reason).
    static std::optional<int> PowerLimitReasonOf(const QString& text, QString* failure);

signals:
    void sigV2GServiceAvailable();

public slots:
    void Init();
    void onV2GServiceStarted();
    void onV2GServiceStopped();
    void notifyV2GOfOcppProfilesChange(QString profilesListJSON);
    void OnDatabaseDataUpdated(DatabaseId updateId);

    void onV2GSig_stateOfChargeChanged(int state);
    void onV2GSig_sigSessionEnergyChanged(double sessionEnergyWh);
    void onV2GSig_sigPowerStatusEVChanged();
    void onV2GSig_EVChargingNeeds(const QString& jsonData);
    void onV2GSig_EVChargeSchedule(const QString& jsonData);
    void onV2GSig_PLCEnabledChanged(bool isPlcEnabled);
    void onV2GSig_powerLimitReasonChanged(const QString& sJson);
    void onV2GSig_V2GCurrentLimitChanged(double currentLimit);
    void onV2GSig_V2GPVChargingModeChanged(int pvMode);
    void onV2GSig_PhaseSwitchInfoChanged(const QString& json);
    void onV2Gsig_HMICurrentChanged(int value);
    void onV2Gsig_ChargeParamEVUpdated(const QString& propChargeParamEV);
    void onV2Gsig_ConnectedCarDetailsChanged(const QString& connectedCarDetails);
    void onV2Gsig_HMICurrentMinLimitChanged(uint value);
    void onV2Gsig_HMICurrentMaxLimitChanged(uint value);

private:
    bool Usable() const;
    void RefreshStatus();
    void RecomputeOfferedValues();
    void WritePlcEnabled();
    void WriteHmiCurrent();
    void WritePvExcessMode();

    IDatabase& m_database;
    SccDbusInterface* m_scc = nullptr;
    // What the SECC daemon last told of its PLC switch: the hub holding that value has nothing
    // to write back, even when the daemon has moved on since (its signal is on the way).
    std::optional<bool> m_plcFromScc;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    // Phases in use; 0 until the SECC daemon or the hub told a count.
    int m_phases = 0;
    IMeterValueGroups* m_meterGroups = nullptr;
};
