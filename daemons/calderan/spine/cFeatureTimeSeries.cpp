#include "spine/cFeatureTimeSeries.h"

#include <QDebug>

using namespace zez_datagram;

namespace {
// One series as a partial list: the subscriber merges it into what it holds.
Cmd partialList(const TimeSeriesData& series)
{
    TimeSeriesListData list;
    list.setTimeSeriesData({series});
    Cmd cmd(list);
    cmd.setFunction(Function(Function::timeSeriesListData));
    Filter filter;
    filter.setCmdControl(CmdControl::PARTIAL);
    cmd.addFilter(filter);
    return cmd;
}
} // namespace

cFeatureTimeSeries::cFeatureTimeSeries(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), provider(provider)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::TimeSeries, true, FeatureType::TimeSeries,
                                                QStringLiteral("Time Series"));
    d.setSupportedFunction({GenericFeature_createFunction(Function::timeSeriesConstraintsListData, false),
                            GenericFeature_createFunction(Function::timeSeriesDescriptionListData, false),
                            GenericFeature_createFunction(Function::timeSeriesListData, true)});
    setFeatureDescription(d);
}

TimeSeriesData cFeatureTimeSeries::series(eSeriesId id) const
{
    TimeSeriesData s;
    switch (id) {
    case PowerLimits:
        provider.GetAcPowerMaxWritable(s);
        break;
    case ChargingPlan:
        provider.GetAcMaxPowerPlan(s);
        break;
    case SingleDemand:
        provider.GetAcEnergySingleDemandData(s);
        break;
    }
    s.setTimeSeriesId(id);
    return s;
}

Cmd cFeatureTimeSeries::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    switch (type) {
    case CmdData::timeSeriesConstraintsListData:
        return createConstraintsData();
    case CmdData::timeSeriesDescriptionListData:
        return createDescriptionData();
    case CmdData::timeSeriesListData:
        return createTimeSeriesListData();
    default:
        return {};
    }
}

bool cFeatureTimeSeries::GenericFeature_onWrite(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    return type == CmdData::timeSeriesListData && handleWriteTimeSeriesData(record);
}

bool cFeatureTimeSeries::handleWriteTimeSeriesData(const zez_spine::DatagramRecord& record)
{
    const auto written = record.getDatagram().getCmd().getDataAs<TimeSeriesListData>();
    if (!written || !written->isTimeSeriesDataSet())
        return false;
    if (!provider.GetIncentiveTableWriteable()) {
        qWarning("[TimeSeries] Received new tables but tariff is not writeable");
        return false;
    }
    // Only the power limits are ours to take; the slots go on unchecked, the SECC daemon judges them.
    for (const TimeSeriesData& s : written->getTimeSeriesData()) {
        if (s.isTimeSeriesIdSet() && s.getTimeSeriesId() == PowerLimits) {
            provider.SetAcPowerMaxWritable(s);
            return true;
        }
    }
    return false;
}

bool cFeatureTimeSeries::handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                                       const zez_spine::DatagramMemo&)
{
    qWarning().noquote() << "[TimeSeries] Pending Datagram Response - not implemented yet! wait for notification response here!!!!"
                         << (record.getDatagram().isResult() ? "true" : "false");
    return true;
}

Cmd cFeatureTimeSeries::createConstraintsData() const
{
    TimeSeriesConstraintsData constraints;
    constraints.setTimeSeriesId(PowerLimits);
    constraints.setSlotCountMax(uint32_t(qMax(0, provider.GetSlotCountMax())));
    TimeSeriesConstraintsListData list;
    list.setTimeSeriesConstraintsData({constraints});
    return Cmd(list);
}

Cmd cFeatureTimeSeries::createDescriptionData() const
{
    auto describe = [](eSeriesId id, TimeSeriesType::Value type, bool writeable, UnitOfMeasurement::Value unit) {
        TimeSeriesDescriptionData d;
        d.setTimeSeriesId(id);
        d.setTimeSeriesType(TimeSeriesType(type));
        d.setTimeSeriesWriteable(writeable);
        d.setUnit(UnitOfMeasurement(unit));
        return d;
    };
    TimeSeriesDescriptionData limits =
        describe(PowerLimits, TimeSeriesType::constraints, provider.GetIncentiveTableWriteable(), UnitOfMeasurement::W);
    limits.setUpdateRequired(provider.GetIncentiveTableUpdateRequiredFlag());
    TimeSeriesDescriptionListData list;
    list.setTimeSeriesDescriptionData({limits, describe(ChargingPlan, TimeSeriesType::plan, false, UnitOfMeasurement::W),
                                       describe(SingleDemand, TimeSeriesType::singleDemand, false, UnitOfMeasurement::Wh)});
    return Cmd(list);
}

Cmd cFeatureTimeSeries::createTimeSeriesListData() const
{
    TimeSeriesListData list;
    list.setTimeSeriesData({series(PowerLimits), series(ChargingPlan), series(SingleDemand)});
    return Cmd(list);
}

Cmd cFeatureTimeSeries::createTimeSeriesListDataPowerMaxWriteableUpdate() const
{
    return partialList(series(PowerLimits));
}

Cmd cFeatureTimeSeries::createTimeSeriesListDataAcMaxPowerPlanUpdate() const
{
    return partialList(series(ChargingPlan));
}

Cmd cFeatureTimeSeries::createTimeSeriesListDataAcEnergySingleDemandUpdate(bool& emptyDemand) const
{
    const TimeSeriesData demand = series(SingleDemand);
    emptyDemand = demand.getTimeSeriesSlot().empty();
    if (!emptyDemand)
        qWarning("[cFeatureTimeSeries] New valid Single demand!");
    return partialList(demand);
}

void cFeatureTimeSeries::onDatabaseDataUpdated(int id)
{
    switch (id) {
    case AcEnergySingleDemandData: {
        qInfo("[cFeatureTimeSeries] Ac Energy Single Demand Updated");
        bool emptyDemand = true;
        GenericFeature_notifyClients(createTimeSeriesListDataAcEnergySingleDemandUpdate(emptyDemand), true);
        // A demand asks the energy manager for fresh limits and tariffs.
        if (!emptyDemand)
            provider.SetIncentiveTableUpdateRequiredFlag(true);
        break;
    }
    case AcPowerMaxWritable:
        qInfo("[cFeatureTimeSeries] Database for MAx Power PLan Updated");
        GenericFeature_notifyClients(createTimeSeriesListDataPowerMaxWriteableUpdate(), false);
        break;
    case AcMaxPowerPlan:
        GenericFeature_notifyClients(createTimeSeriesListDataAcMaxPowerPlanUpdate(), false);
        break;
    case SlotCountMax:
        GenericFeature_notifyClients(createConstraintsData(), false);
        break;
    case IncentiveTableWriteable:
    case IncentiveTableUpdateRequiredFlag:
        GenericFeature_notifyClients(createDescriptionData(), false);
        break;
    default:
        break;
    }
}
