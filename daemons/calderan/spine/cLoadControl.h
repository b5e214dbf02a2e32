#pragma once
// The LoadControl server of the EV entity: the car's per-phase current limits from the
// provider's limit list and the self-consumption power limit (limit 20, watts).

#include "spine/cLoadControlBase.h"

class cLoadControl : public cLoadControlBase
{
    Q_OBJECT
public:
    static constexpr uint32_t kOscevLimitId = 20;

    explicit cLoadControl(IEEBusDataProvider& provider, QObject* parent = nullptr);

    bool handleLoadControlWrite(const zez_spine::DatagramRecord& record) override;
    zez_datagram::Cmd createLimitDescriptionDataResponse() const override;
    zez_datagram::Cmd createLimitListDataResponse() const override;
    bool SetOSCEVScenario4Limit(const std::vector<zez_datagram::LoadControlLimitData>& entries, size_t index);
};
