#pragma once
// Follows the HEMS manager ("/" and its SHIP controller): the EV-charging use case, the
// self-produced share, the bill, the connected energy manager and its name. Polls the bill's
// self-produced power every 5 s while a vehicle charges with that use case on offer.

#include "cDBSync.h"

#include <QTimer>

class HemsDbusInterface;
class HemsShipDbusInterface;

class cDBHEMSSync : public cDBSync
{
    Q_OBJECT
public:
    explicit cDBHEMSSync(iDatabase* store, QObject* parent = nullptr);

    // Start routine, run in the reader's thread.
    void Init();
    void stopReading() override;
    const QTimer& pollTimer() const { return m_pollTimer; }

private Q_SLOTS:
    void onHEMSServiceStarted();
    void onHEMSServiceStopped();

public Q_SLOTS:
    void onHemsSig_UseCaseInfoChanged(const QString& useCaseInfo);
    void onHemsSig_selfProducedEnergyPercentageChanged(double energyPercentage);
    void onHemsSig_billingSummaryChanged(const QString& billingSummary);
    void onHemsSig_connectedDeviceChanged(const QString& connectedDevice);
    void onHemsSig_newEMSDeviceInfoChanged(const QString& deviceInfo);
    void onPollHemsData();
    void onDatabaseUpdate(int dataUpdateId);

private:
    void readHemsData();
    void applyUseCaseInfo(const QString& useCaseInfo);
    void updatePollTimer();

    HemsShipDbusInterface* m_ship = nullptr;
    HemsDbusInterface* m_hems = nullptr;
    QTimer m_pollTimer;
};
