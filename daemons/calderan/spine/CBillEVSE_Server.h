#pragma once
// The Bill server of the EVSE entity: while a car is connected it keeps announcing that a
// bill update is required, and takes the energy manager's charging summary with its total
// and the grid and self-produced shares into the provider.

#include "provider/IEEBusDataProvider.h"
#include "provider/LpcClock.h"
#include "spine/CGenericServerFeature.h"

#include <QMutex>
#include <QObject>

#include <memory>

class CBillEVSE_Server : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kBillId = 1;
    static constexpr int kUpdateIntervalMs = 120000;
    static constexpr int kFallbackIntervalMs = 84000;

    // The clock gives the two timers; tests hand in one they step by hand.
    explicit CBillEVSE_Server(IEEBusDataProvider& provider, QObject* parent = nullptr,
                              std::shared_ptr<ILpcClock> clock = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool allowBinding(const zez_datagram::FeatureAddress&) override { return true; }
    bool allowSubscription(const zez_datagram::FeatureAddress&) override { return true; }

    zez_datagram::Cmd createBillListDataResponse() const;
    zez_datagram::Cmd createBillDescriptionDataResponse() const;
    zez_datagram::Cmd createBillConstraintsDataResponse() const;
    bool handleBillListDataWrite(const zez_spine::DatagramRecord& record);
    // The bill list object of the total; totalValue is set only when the total has its one value.
    bool setCost(const zez_datagram::BillPosition& total, double& totalValue);
    // totalValue NaN: no total value, both shares stay 0.
    void setEnergyConsumption(const std::vector<zez_datagram::BillPosition>& positions, double totalValue);
    bool isUpdateRequired() const;

signals:
    void triggerManualUpdateRequired();

public slots:
    void onUpdateDatabaseData(int id);
    void timerObserver();
    void fallbackTrigger();
    void changeUpdateRequired(bool required);

private:
    IEEBusDataProvider& provider;
    std::shared_ptr<ILpcClock> m_clock;
    std::unique_ptr<libCommon::ITimer> m_updateTimer;
    std::unique_ptr<libCommon::ITimer> m_fallbackTimer;
    mutable QMutex m_mutex;
    bool updateRequired = false;
};
