#pragma once
// The provider's reader of the SECC daemon: car presence and EV operating state, the car's
// details, tariff flags, charge parameters and state of charge, PWM current range, phase
// switching, charge protocol and type, and the car's power plan and energy demand as SPINE
// time series 2 and 3.

#include "provider/CProviderReader.h"
#include "provider/IEEBusDataProvider.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>

class SccDbusInterface;
class QDBusServiceWatcher;

class CDBV2GSync : public CProviderReader
{
    Q_OBJECT
public:
    explicit CDBV2GSync(IEEBusDataProvider& provider, QObject* parent = nullptr);
    ~CDBV2GSync() override;

    // Each read is true when the interface was usable and the value was taken.
    bool readV2GData();
    bool readStateOfCharge();
    bool readCoordinatedCharging();
    bool readConnectedCarDetails();
    bool readILFChargeParams();
    bool readPhaseSwitchInfo();
    bool readACPowerPlan();
    bool readACEnergySingleDemand();

    bool convertPWMMinMax(const QString& json);
    static bool convertAcMaxPowerPlanJsonToTimeSeries(const QJsonArray& plan, zez_datagram::TimeSeriesData& series);
    bool convertAcEnergySingleDemandJsonToTimeSeries(const QJsonObject& demand, zez_datagram::TimeSeriesData& series);
    // The charge-parameter and power-status texts as read by readILFChargeParams.
    void takeChargeParams(const QString& chargeParams, const QString& powerStatus);
    // The plan text as read by readACPowerPlan.
    void takeACPowerPlan(const QString& text);
    // The state as read by readStateOfCharge.
    void takeChargeState(int state);

public slots:
    void Init() override;
    void onV2GServiceStarted();
    void onV2GServiceStopped();
    void onV2GSig_propertyChanged(const QString& name);
    void onV2GSig_stateOfChargeChanged(int state);
    void onV2GSig_ACEnergySingleDemand(const QString& json);
    void onV2GSig_stateOfCarChargeProtocolChanged(int type);
    void onV2GSig_chargeTypeChanged(int type);
    void onV2GSig_pvExcessModeChanged(int mode);
    void onV2GSig_updateRequired(bool required);
    void onV2GSig_pwmMinMaxChanged(const QString& json);
    void onV2GSig_chargeParamUpdated(const QString& json);
    void onV2GSig_powerStatusUpdated();
    void onV2GSig_vasAvailability(bool available);
    void onV2GSig_phaseSwitchInfo(const QString& json);
    void onV2GSig_SessionEnergy(double energy);

private:
    bool usable() const;

    IEEBusDataProvider& provider;
    SccDbusInterface* sccInterface = nullptr;
    QString lastSingleDemandJson;
    QDBusServiceWatcher* serviceWatcher = nullptr;
    QDBusConnection busConnection;
    // Set while the initial read runs on one check of the interface.
    bool interfaceChecked = false;
};
