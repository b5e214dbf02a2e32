#include "spine/cPhaseMeasurement.h"

#include <QDebug>

using namespace zez_datagram;

namespace {
constexpr int kMeasurementPrecision = 4;

std::vector<FunctionProperty> readOnlyFunctions(std::initializer_list<Function::Value> functions)
{
    std::vector<FunctionProperty> list;
    for (Function::Value f : functions) {
        FunctionProperty property;
        property.setFunction(Function(f));
        PossibleOperations operations;
        operations.setRead(PossibleOperationsRead{});
        property.setPossibleOperations(operations);
        list.push_back(property);
    }
    return list;
}
} // namespace

cMeasurementFeature::cMeasurementFeature(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), provider(provider)
{
    m_sinceNotified.start();
}

void cMeasurementFeature::describe(HEMS::eEVSEFeatures number, const QString& text)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, number, true, FeatureType(FeatureType::Measurement), text);
    d.setSupportedFunction(readOnlyFunctions({Function::measurementListData, Function::measurementDescriptionListData}));
    setFeatureDescription(d);
}

void cMeasurementFeature::describe(HEMS::eEVFeatures number, const QString& text)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, number, true, FeatureType(FeatureType::Measurement), text);
    d.setSupportedFunction(readOnlyFunctions({Function::measurementListData, Function::measurementDescriptionListData}));
    d.setSpecificUsage({FeatureSpecificUsage::fromNumber(1)});
    setFeatureDescription(d);
}

Cmd cMeasurementFeature::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    if (type == CmdData::measurementDescriptionListData)
        return createDescriptionListResponse();
    if (type == CmdData::measurementListData)
        return createListDataResponse();
    return {};
}

bool cMeasurementFeature::timeoutHandler(const zez_spine::DatagramMemo&)
{
    qWarning("Timeout Handler");
    return true;
}

bool cMeasurementFeature::handlePendingDatagramResponse(const zez_spine::DatagramRecord&, const zez_spine::DatagramMemo&)
{
    qWarning("Pending Datagram Response");
    return true;
}

bool cMeasurementFeature::allowSubscription(const FeatureAddress&)
{
    qWarning("allow Subscription - defaults to true");
    return true;
}

bool cMeasurementFeature::allowBinding(const FeatureAddress& client)
{
    qWarning() << "Binding not supported: " << QString::fromStdString(client.getDevice());
    return false;
}

void cMeasurementFeature::createMeasurementDescriptionData(MeasurementDescriptionData& description,
                                                           uint32_t measurementId, int measurementType,
                                                           int commodityType, int unit, int scopeType)
{
    description.setMeasurementId(measurementId);
    description.setMeasurementType(MeasurementType::fromNumber(measurementType));
    description.setCommodityType(CommodityType::fromNumber(commodityType));
    description.setUnit(UnitOfMeasurement::fromNumber(unit));
    description.setScopeType(ScopeType::fromNumber(scopeType));
}

void cMeasurementFeature::createMeasurementData(MeasurementData& data, uint32_t measurementId, double value,
                                                const QDateTime& timestamp, MeasurementValueSource::Value source)
{
    data.setMeasurementId(measurementId);
    const QDateTime utc = timestamp.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    data.setTimestamp(QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(), date.day(),
                                        time.hour(), time.minute(), time.second(), time.msec())
                          .toStdString());
    data.setValue(ZezScaledNumber::fromDouble(value, kMeasurementPrecision).toScaledNumber());
    data.setValueSource(MeasurementValueSource(source));
    data.setValueType(MeasurementValueType(MeasurementValueType::value));
}

void cMeasurementFeature::onUpdateDatabaseData(int id)
{
    switch (id) {
    case MeasurementList:
        // Dropped updates are not sent later: the next one carries the values of its time.
        if (m_sinceNotified.elapsed() <= kThrottleMs)
            return;
        m_sinceNotified.restart();
        GenericFeature_notifyClients(createListDataResponse(), false);
        break;
    case VASSoc:
        GenericFeature_notifyClients(createListDataResponse(), false);
        break;
    case VASAvailable:
        GenericFeature_notifyClients(createDescriptionListResponse(), false);
        break;
    default:
        break;
    }
}

cPhaseMeasurementEvse::cPhaseMeasurementEvse(IEEBusDataProvider& provider, QObject* parent)
    : cMeasurementFeature(provider, parent)
{
    describe(HEMS::eEVSEFeatures::Measurement, QStringLiteral("Measurements EVSE"));
}

Cmd cPhaseMeasurementEvse::createDescriptionListResponse() const
{
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    std::vector<MeasurementDescriptionData> descriptions;
    for (const cCurrentMeasurementId& entry : ids) {
        if (entry.id() != eAcPowerTotal)
            continue;
        qInfo("Add measurement for AC Power Total");
        MeasurementDescriptionData d;
        createMeasurementDescriptionData(d, eAcPowerTotal, entry.measurementType(), entry.commodityType(), entry.unit(),
                                         entry.scopeType());
        descriptions.push_back(d);
    }
    MeasurementDescriptionListData list;
    list.setMeasurementDescriptionData(descriptions);
    return Cmd(list);
}

Cmd cPhaseMeasurementEvse::createListDataResponse() const
{
    QList<cMeasurement> measurements;
    provider.GetMeasurementList(measurements);
    std::vector<MeasurementData> entries;
    for (const cMeasurement& m : measurements) {
        if (m.id() != eAcPowerTotal)
            continue;
        MeasurementData d;
        createMeasurementData(d, eAcPowerTotal, m.value(), m.timestamp(), MeasurementValueSource::measuredValue);
        d.setValueState(MeasurementValueState(MeasurementValueState::normal));
        entries.push_back(d);
    }
    MeasurementListData list;
    list.setMeasurementData(entries);
    return Cmd(list);
}

cPhaseMeasurement::cPhaseMeasurement(IEEBusDataProvider& provider, QObject* parent)
    : cMeasurementFeature(provider, parent)
{
    describe(HEMS::eEVFeatures::Measurement, QStringLiteral("Measurements"));
}

Cmd cPhaseMeasurement::createDescriptionListResponse() const
{
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    std::vector<MeasurementDescriptionData> descriptions;
    for (const cCurrentMeasurementId& entry : ids) {
        MeasurementDescriptionData d;
        createMeasurementDescriptionData(d, entry.id() == eAcPowerTotal ? kTotalPowerId : uint32_t(entry.id()),
                                         entry.measurementType(), entry.commodityType(), entry.unit(), entry.scopeType());
        descriptions.push_back(d);
    }
    if (provider.GetVASAvailable()) {
        MeasurementDescriptionData d;
        createMeasurementDescriptionData(d, kStateOfChargeId, MeasurementType::percentage, CommodityType::electricity,
                                         UnitOfMeasurement::pct, ScopeType::stateOfCharge);
        descriptions.push_back(d);
    }
    MeasurementDescriptionListData list;
    list.setMeasurementDescriptionData(descriptions);
    return Cmd(list);
}

Cmd cPhaseMeasurement::createListDataResponse() const
{
    QList<cMeasurement> measurements;
    provider.GetMeasurementList(measurements);
    std::vector<MeasurementData> entries;
    for (const cMeasurement& m : measurements) {
        MeasurementData d;
        createMeasurementData(d, m.id() == eAcPowerTotal ? kTotalPowerId : m.id(), m.value(), m.timestamp(),
                              MeasurementValueSource::measuredValue);
        entries.push_back(d);
    }
    const int soc = provider.GetVASSoc();
    if (soc >= 0 && soc <= 100 && provider.GetVASAvailable()) {
        MeasurementData d;
        createMeasurementData(d, kStateOfChargeId, soc, QDateTime::currentDateTimeUtc(),
                              MeasurementValueSource::calculatedValue);
        entries.push_back(d);
    }
    MeasurementListData list;
    list.setMeasurementData(entries);
    return Cmd(list);
}
