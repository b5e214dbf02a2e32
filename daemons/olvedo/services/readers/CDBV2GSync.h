#pragma once
// The store's reader of the SECC daemon: session energies, charge state, state of charge,
// HMI limit, PLC switch, the power-limit reason's L1, suspend flag, charge mode and the
// connected car; it mirrors the HMI limit, the PLC switch and the PV mode with the
// configuration both ways.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class SccDbusInterface;
class QDBusServiceWatcher;

class CDBV2GSync : public QObject
{
    Q_OBJECT
public:
    explicit CDBV2GSync(IDatabase* database, QObject* parent = nullptr);
    ~CDBV2GSync() override;

    // The state of charge of a power-status text: -1 when missing, null or no JSON object;
    // below -1 becomes -1.
    static int SocOf(const QString& powerStatus);
    // The "L1" of a power-limit-reason text (0 when missing); nothing for no JSON object.
    static std::optional<int> PowerLimitL1Of(const QString& reason);

signals:
    void sigUserMaxCurrentSelectionConfig(int UserMaxCurrentSelection);
    void sigPLCIso15118EnableConfig(bool ISO15118Enable);
    void sigPVChargingModeConfig(int PVChargingMode);

public slots:
    void Init();
    void onRequestV2GToStopCharging();
    void onSetUserMaxCurrentSelection(int UserMaxCurrentSelection);
    void onSetISO15118PnC(bool ISO15118PnC);
    void onPVChargingMode(int PVChargingMode);

private slots:
    void onV2GServiceStarted();
    void onV2GServiceStopped();
    void onV2GSig_stateOfChargeChanged(int state);
    void onV2GSig_sigSessionEnergyChanged(double sessionEnergyWh);
    void onV2GSig_sigPowerStatusEVChanged();
    void onV2GSig_sigUserMaxCurrentSelectionChanged(int UserMaxCurrentSelection);
    void onV2GSig_sigPLCEnabledChanged(bool ISO15118Enabled);
    void onV2GSig_sigPowerLimitReason(QString PowerLimitReason);
    void onV2GSig_sigDischargeModeChanged(int DisChargeMode);
    void onV2GSig_sigSuspendEVSEChanged(bool suspendEVSE);

private:
    bool usable(const char* line) const;
    void readV2GData();
    // Part of the read step, right after its link check.
    bool readConnectedCarDetails();

    IDatabase* m_database;
    SccDbusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    int m_powerLimitL1 = 0;
    QDBusConnection m_connection;
};
