#pragma once
// Coordinated charging towards the SECC daemon: the energy manager's power limits per time
// slot, its tariff table and whether it supports the use case, published on
// "/CoordiatedCharging" (spelled so: the peers use this form), with the simulation triggers.

#include "provider/IEEBusDataProvider.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class CSimCoordChargUseCase;
class cHemsManagerCoordinatedChargingInterface;

class cCoordinatedChargingUseCase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool coordinatedChargingAvailable READ coordinatedChargingAvailable)
    Q_PROPERTY(QString json_tariffPowerValues READ json_tariffPowerValues)
    Q_PROPERTY(QString json_tariffPriceTable READ json_tariffPriceTable)
public:
    static constexpr const char* kObjectPath = "/CoordiatedCharging";

    cCoordinatedChargingUseCase(QDBusConnection& connection, IEEBusDataProvider& provider,
                                CSimCoordChargUseCase& simulation, QObject* parent = nullptr);
    ~cCoordinatedChargingUseCase() override;

    // Registers "/CoordiatedCharging" once; after a failure a later call tries again.
    void Init();

    bool coordinatedChargingAvailable() const;
    QString json_tariffPowerValues() const;
    QString json_tariffPriceTable() const;
    // The power-limit series as the SECC daemon's power table; null when no slot is usable.
    QString powerTableToJsonString(const zez_datagram::TimeSeriesData& series) const;

signals:
    void sigPowerTableUpdate(QString json_tariffPowerValues);
    void sigTariffTableUpdate(QString json_tariffPriceTable);
    void sigCoordinatedChargingAvailabilityChanged(bool coordinatedChargingAvailable);

public slots:
    void onDatabaseDataUpdated(int updateId);
    void triggerSimChargeParameterRequest();
    void triggerSimPowerDeliveryRequest();
    void triggerSimBillData(double selfProducedPercent, double gridProducedPercent, double cost);
    void triggerSimPeriodicBillUpdate();
    void powerDeliveryRequest(const QString& chargingProfileJSON);

private:
    cHemsManagerCoordinatedChargingInterface* m_adaptor = nullptr;
    QDBusConnection& m_connection;
    IEEBusDataProvider& m_provider;
    CSimCoordChargUseCase& m_simulation;
};
