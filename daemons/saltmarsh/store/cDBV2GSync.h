#pragma once
// Follows the SECC daemon: charge state, session, energy, time, cost, limits, plan, car and
// the vehicle's services; the cost is polled every 5 s while the daemon is followed. When the
// SECC leaves, the figures of its session as they stood then are kept for the statistics.

#include "cDBSync.h"

#include <QElapsedTimer>
#include <QTimer>

class SccDbusInterface;

class cDBV2GSync : public cDBSync
{
    Q_OBJECT
public:
    explicit cDBV2GSync(iDatabase* store, QObject* parent = nullptr);

    void stopReading() override;
    const QTimer& pollTimer() const { return m_pollTimer; }

public Q_SLOTS:
    void Init();
    void onPollV2GData();
    void onV2GServiceStarted();
    void onV2GServiceStopped();

private Q_SLOTS:
    void onV2GSig_propertyChanged(const QString& name);
    void onV2GSig_chargingStateChanged(int state);
    void onV2GSig_ACEnergySingleDemand(const QString& json_ACEnergySingleDemand);
    void onV2GSig_PowerStatusEVChanged();
    void onV2GSig_VasAvailabilityChanged(bool changeStatus);
    void onV2GSig_ConnectedCarDetailsChanged(const QString& carDetails);
    void onV2GSig_AuthorizationTypeChanged(int authorizationType);
    void onV2GSig_SessionEnergyChanged(double v2gSessionEnergy);
    void onV2GSig_CummaltiveChargingTimeChanged(int cumChargeDuration);

private:
    // Each read runs the validity check first and stores nothing when it fails.
    bool usable();
    void readAllV2GData();
    void readActiveSession();
    void readChargeState();
    void readConnectedCarDetails();
    void readChargeSessionTimeCharged();
    void readCurrentCost();
    void readSessionEnergy();
    void readPowerLimitReason();
    void readAcPowerPlan();
    void readTariffDataSource();
    void readCumulativeChargeDuration();

    SccDbusInterface* m_proxy = nullptr;
    QTimer m_pollTimer;
    // The SECC's charge state and charged time as last heard, and since when: the charged time
    // of a charge it leaves mid-way counts on to the moment it leaves.
    int m_state = -1;
    int m_charged = 0;
    QElapsedTimer m_chargedRead;
};
