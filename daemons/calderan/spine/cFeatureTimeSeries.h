#pragma once
// The TimeSeries server of the EV entity: the energy manager's power limits (series 1, the one
// it may write), the car's charging plan (2) and its single energy demand (3), all kept in the
// provider.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

class cFeatureTimeSeries : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    enum eSeriesId : uint32_t { PowerLimits = 1, ChargingPlan = 2, SingleDemand = 3 };

    explicit cFeatureTimeSeries(IEEBusDataProvider& provider, QObject* parent = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress&) override { return true; }

    bool handleWriteTimeSeriesData(const zez_spine::DatagramRecord& record);
    zez_datagram::Cmd createConstraintsData() const;
    zez_datagram::Cmd createDescriptionData() const;
    zez_datagram::Cmd createTimeSeriesListData() const;
    zez_datagram::Cmd createTimeSeriesListDataPowerMaxWriteableUpdate() const;
    zez_datagram::Cmd createTimeSeriesListDataAcMaxPowerPlanUpdate() const;
    // emptyDemand tells whether the demand has no slots.
    zez_datagram::Cmd createTimeSeriesListDataAcEnergySingleDemandUpdate(bool& emptyDemand) const;

public slots:
    void onDatabaseDataUpdated(int id);

private:
    zez_datagram::TimeSeriesData series(eSeriesId id) const;

    IEEBusDataProvider& provider;
};
