#pragma once
// Mirrors the HEMS manager's energy-manager link into the store: limits, load control and
// coordinated charging, tables, bill, supported use cases and whether to wait for a paired
// manager; raises the car wake-up and the two renegotiation events.

#include "core/readers/cServiceReader.h"

#include <QJsonArray>

class HemsDbusInterface;
class HemsLoadControlDbusInterface;
class HemsCoordinatedChargingDbusInterface;
class HemsShipDbusInterface;

class cHemsReader : public cServiceReader
{
    Q_OBJECT
public:
    explicit cHemsReader(iDatabase& store, QObject* parent = nullptr);
    ~cHemsReader() override;

    // The first reading always runs in the reader's thread; no result.
    bool start(QDBusConnection& connection) override;

signals:
    void sig_initialHEMSStart();

public slots:
    void onHemsSig_LoadLimitUpdate(QString json_loadLimits);
    void onHemsSig_TariffTableUpdate(QString json_TariffTable);
    void onHemsSig_PowerTableUpdate(QString json_PowerTable);
    void onHemsSig_CoordAvail(bool available);
    void onHemsSig_LoadControlAvailability(bool availability);
    void onHemsSig_UseCaseInfoChanged(QString useCaseInfo);
    void onHemsSig_BillingChanged(QString bill);
    void onHemsSig_InitialTimeoutSucceeded();
    void onHemsSig_LPCLimit(QString lpcLimit);
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();

private:
    void storeTable(const QString& text, void (iDatabase::*setter)(QJsonArray));

    HemsShipDbusInterface* m_ship = nullptr;
    HemsCoordinatedChargingDbusInterface* m_coordinated = nullptr;
    HemsLoadControlDbusInterface* m_loadControl = nullptr;
    HemsDbusInterface* m_main = nullptr;
    // Both survive restarts of the manager; the second is never cleared.
    bool m_lastCoordinatedChargingAvailable = false;
    bool m_renegotiationRequested = false;
};
