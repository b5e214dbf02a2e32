#pragma once
// The LoadControl server of the EV entity: the car's per-phase current limits from the
// provider's limit list and the self-consumption power limit (limit 20, watts).

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

class cLoadControl : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kOscevLimitId = 20;

    explicit cLoadControl(IEEBusDataProvider& provider, QObject* parent = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    bool handleLoadControlWrite(const zez_spine::DatagramRecord& record);
    zez_datagram::Cmd createLimitDescriptionDataResponse() const;
    zez_datagram::Cmd createLimitListDataResponse() const;
    bool SetOSCEVScenario4Limit(const std::vector<zez_datagram::LoadControlLimitData>& entries, size_t index);

public slots:
    void onUpdateDatabaseData(int id);

private:
    IEEBusDataProvider& m_provider;
};
