#pragma once
// Drives coordinated charging and billing without a car and without an energy manager: writes
// into the provider what the SECC daemon and the energy manager would otherwise write.

#include "provider/IEEBusDataProvider.h"
#include "provider/LpcClock.h"
#include "provider/cDebugDataReader.h"

#include <QObject>

#include <memory>

class CSimCoordChargUseCase : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBillIntervalMs = 60000;
    static constexpr int kTariffPauseMs = 5000;
    static constexpr int kDemandUpperBound = 500;
    static constexpr int kDemandLowerBound = 25;

    // Without a clock the steady one.
    explicit CSimCoordChargUseCase(IEEBusDataProvider& provider, QObject* parent = nullptr,
                                   std::shared_ptr<ILpcClock> clock = nullptr);
    ~CSimCoordChargUseCase() override;

    void triggerFakeEnergyDemandNegotiation();
    void triggerFakePowerDeliveryRequest();
    void triggerPeriodicBillUpdate();
    // Billing support, both shares as given and the bill object (cost, "€", 23).
    void writeFakeBill(double selfProducedPercent, double gridProducedPercent, double cost);
    int lastDemand() const { return m_lastDemand; }

    static void createFakeTimeSlot(zez_datagram::TimeSeriesSlot& slot, uint32_t slotId, int durationMinutes, int a,
                                   int b, int value);

public slots:
    void onBillUpdateTimer();

private:
    void onTariffPauseOver();

    IEEBusDataProvider& m_provider;
    std::shared_ptr<ILpcClock> m_clock;
    std::unique_ptr<libCommon::ITimer> m_billTimer;
    std::unique_ptr<libCommon::ITimer> m_tariffPause;
    qint64 m_pauseStartMs = 0;
    int m_lastDemand = 0;
    cDebugDataReader m_reader;
};
