#include "spine/cElectricalConnection.h"

#include <QDebug>

using namespace zez_datagram;

namespace {
constexpr int kLimitPrecision = 3;
constexpr int kAcCurrentScope = ScopeType::acCurrent;

ScaledNumber limitNumber(double value)
{
    return ZezScaledNumber::fromDouble(value, kLimitPrecision).toScaledNumber();
}
} // namespace

cElectricalConnectionFeature::cElectricalConnectionFeature(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), provider(provider)
{
}

NetworkManagementFeatureDescriptionData cElectricalConnectionFeature::functions(NetworkManagementFeatureDescriptionData d)
{
    std::vector<FunctionProperty> list;
    for (Function::Value f :
         {Function::electricalConnectionParameterDescriptionListData, Function::electricalConnectionDescriptionListData,
          Function::electricalConnectionCharacteristicListData, Function::electricalConnectionPermittedValueSetListData}) {
        FunctionProperty property;
        property.setFunction(Function(f));
        PossibleOperations operations;
        operations.setRead(PossibleOperationsRead{});
        property.setPossibleOperations(operations);
        list.push_back(property);
    }
    d.setSupportedFunction(list);
    return d;
}

Cmd cElectricalConnectionFeature::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    switch (type) {
    case CmdData::electricalConnectionCharacteristicListData:
        return createCharacteristicsListResponse(provider);
    case CmdData::electricalConnectionDescriptionListData:
        return createDescriptionListResponse();
    case CmdData::electricalConnectionParameterDescriptionListData:
        return createParameterListResponse();
    case CmdData::electricalConnectionPermittedValueSetListData:
        return createPermittedValueListResponse();
    default:
        return {};
    }
}

bool cElectricalConnectionFeature::handlePendingDatagramResponse(const zez_spine::DatagramRecord&,
                                                                 const zez_spine::DatagramMemo&)
{
    qWarning("Pending Datagram Response not implemented yet");
    return true;
}

bool cElectricalConnectionFeature::allowSubscription(const FeatureAddress&)
{
    return true;
}

bool cElectricalConnectionFeature::allowBinding(const FeatureAddress& client)
{
    qWarning() << "Binding not supported: " << QString::fromStdString(client.getDevice());
    return false;
}

Cmd cElectricalConnectionFeature::createCharacteristicsListResponse(const IEEBusDataProvider& provider)
{
    const double watts =
        provider.GetCurrentMaxAccumulated() * provider.GetVoltsL1() * provider.GetNumberOfConnectedPhases();
    const EEBus::Data::ScaledValue value(watts);
    ScaledNumber number;
    number.setNumber(value.Number());
    number.setScale(value.Scale());
    std::vector<ElectricalConnectionCharacteristicData> entries;
    for (const auto& [id, type] : {std::pair<uint32_t, ElectricalConnectionCharacteristicType::Value>{
                                       1, ElectricalConnectionCharacteristicType::powerConsumptionNominalMax},
                                   {3, ElectricalConnectionCharacteristicType::contractualConsumptionNominalMax}}) {
        ElectricalConnectionCharacteristicData c;
        c.setCharacteristicId(id);
        c.setCharacteristicType(ElectricalConnectionCharacteristicType(type));
        c.setCharacteristicContext(ElectricalConnectionCharacteristicContext(ElectricalConnectionCharacteristicContext::entity));
        c.setUnit(UnitOfMeasurement(UnitOfMeasurement::W));
        c.setValue(number);
        // The characteristics name connection 1 and parameter 1, unlike the other lists.
        c.setElectricalConnectionId(1);
        c.setParameterId(1);
        entries.push_back(c);
    }
    ElectricalConnectionCharacteristicListData list;
    list.setElectricalConnectionCharacteristicData(entries);
    return Cmd(list);
}

Cmd cElectricalConnectionFeature::createDescriptionListResponse() const
{
    ElectricalConnectionDescriptionData d;
    d.setElectricalConnectionId(m_connectionId);
    d.setPowerSupplyType(ElectricalConnectionVoltageType::fromNumber(m_powerSupplyType));
    d.setAcConnectedPhases(uint32_t(provider.GetNumberOfConnectedPhases()));
    d.setPositiveEnergyDirection(EnergyDirection::fromNumber(m_positiveEnergyDirection));
    ElectricalConnectionDescriptionListData list;
    list.setElectricalConnectionDescriptionData({d});
    return Cmd(list);
}

void cElectricalConnectionFeature::createZEZConstraintsData(ElectricalConnectionPermittedValueSetData& set,
                                                            uint32_t parameterId, uint32_t electricalConnectionId,
                                                            double minimum, double maximum) const
{
    set = ElectricalConnectionPermittedValueSetData();
    set.setElectricalConnectionId(electricalConnectionId);
    set.setParameterId(parameterId);
    ScaledNumberRange range;
    range.setMin(limitNumber(minimum));
    range.setMax(limitNumber(maximum));
    ScaledNumberSet values;
    values.setValue({limitNumber(provider.GetCarMinLimitValue())});
    values.setRange({range});
    set.setPermittedValueSet({values});
}

void cElectricalConnectionFeature::addCurrentConstraints(const QList<cCurrentMeasurementId>& ids,
                                                         std::vector<ElectricalConnectionPermittedValueSetData>& sets,
                                                         double& minimumPower, double& maximumPower) const
{
    const double carMinimum = provider.GetCarCurrentMin();
    const double maximum = provider.GetCurrentMaxAccumulated();
    const double volts = provider.GetVoltsL1();
    uint32_t position = 0;
    for (const cCurrentMeasurementId& entry : ids) {
        ++position;
        if (entry.scopeType() != kAcCurrentScope)
            continue;
        // A negative car minimum stands for none.
        const double minimum = carMinimum >= 0 ? carMinimum : double(entry.lowerValue());
        ElectricalConnectionPermittedValueSetData set;
        createZEZConstraintsData(set, position, m_connectionId, minimum, maximum);
        sets.push_back(set);
        minimumPower += minimum * volts;
        maximumPower += maximum * volts;
    }
}

Cmd cElectricalConnectionFeature::createPermittedValueListResponse() const
{
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    double minimumPower = 0.0;
    double maximumPower = 0.0;
    std::vector<ElectricalConnectionPermittedValueSetData> sets;
    addCurrentConstraints(ids, sets, minimumPower, maximumPower);
    addPowerConstraint(minimumPower, maximumPower, sets);
    ElectricalConnectionPermittedValueSetListData list;
    list.setElectricalConnectionPermittedValueSetData(sets);
    return Cmd(list);
}

void cElectricalConnectionFeature::onUpdateDatabaseData(int id)
{
    switch (id) {
    case ElectricalConnectionIdMap:
        GenericFeature_notifyClients(createDescriptionListResponse(), false);
        GenericFeature_notifyClients(createParameterListResponse(), false);
        GenericFeature_notifyClients(createPermittedValueListResponse(), false);
        break;
    case CurrentMaxAccumulated:
    case VASMinPower:
        qInfo().noquote() << logTag() << "Accumulated Min/Max changed";
        GenericFeature_notifyClients(createPermittedValueListResponse(), false);
        break;
    case AsymmectricalChargingSupported:
        if (notifiesAsymmetricSupport())
            GenericFeature_notifyClients(createPermittedValueListResponse(), false);
        break;
    default:
        break;
    }
}

// ---- EVSE ----

cElectricalConnectionEvse::cElectricalConnectionEvse(IEEBusDataProvider& provider, QObject* parent)
    : cElectricalConnectionFeature(provider, parent)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::ElectricalConnection, true,
                                                FeatureType(FeatureType::ElectricalConnection),
                                                QStringLiteral("Electrical Connection"));
    setFeatureDescription(functions(d));
}

Cmd cElectricalConnectionEvse::createParameterListResponse() const
{
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    std::vector<ElectricalConnectionParameterDescriptionData> parameters;
    for (const cCurrentMeasurementId& entry : ids) {
        if (entry.id() != eAcPowerTotal)
            continue;
        ElectricalConnectionParameterDescriptionData d;
        d.setElectricalConnectionId(m_connectionId);
        d.setParameterId(kPowerParameterId);
        d.setMeasurementId(eAcPowerTotal);
        d.setAcMeasuredPhases(ElectricalConnectionPhaseName::fromNumber(entry.measuredPhase()));
        d.setScopeType(ScopeType::fromNumber(entry.scopeType()));
        d.setVoltageType(ElectricalConnectionVoltageType(ElectricalConnectionVoltageType::ac));
        d.setAcMeasuredInReferenceTo(ElectricalConnectionPhaseName(ElectricalConnectionPhaseName::neutral));
        d.setAcMeasurementVariant(ElectricalConnectionMeasurandVariant(ElectricalConnectionMeasurandVariant::rms));
        d.setAcMeasurementType(ElectricalConnectionAcMeasurementType(ElectricalConnectionAcMeasurementType::real));
        parameters.push_back(d);
    }
    ElectricalConnectionParameterDescriptionListData list;
    list.setElectricalConnectionParameterDescriptionData(parameters);
    return Cmd(list);
}

void cElectricalConnectionEvse::addPowerConstraint(double minimumPower, double maximumPower,
                                                   std::vector<ElectricalConnectionPermittedValueSetData>& sets) const
{
    const double vasMinimum = provider.GetVASMinPower();
    ElectricalConnectionPermittedValueSetData set;
    createZEZConstraintsData(set, kPowerParameterId, m_connectionId, vasMinimum >= 0 ? vasMinimum : minimumPower,
                             maximumPower);
    sets.push_back(set);
}

// ---- EV ----

cElectricalConnection::cElectricalConnection(IEEBusDataProvider& provider, QObject* parent)
    : cElectricalConnectionFeature(provider, parent)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::ElectricalConnection, true,
                                                FeatureType(FeatureType::ElectricalConnection),
                                                QStringLiteral("Electrical Connection"));
    setFeatureDescription(functions(d));
}

void cElectricalConnection::createElectricalParameterDescriptionData(ElectricalConnectionParameterDescriptionData& d,
                                                                     uint32_t parameterId, uint32_t measurementId,
                                                                     int measuredPhases, int referencePhase,
                                                                     int acMeasurementType) const
{
    d.setElectricalConnectionId(m_connectionId);
    d.setParameterId(parameterId);
    d.setMeasurementId(measurementId);
    d.setAcMeasuredPhases(ElectricalConnectionPhaseName::fromNumber(measuredPhases));
    d.setAcMeasuredInReferenceTo(ElectricalConnectionPhaseName::fromNumber(referencePhase));
    d.setAcMeasurementType(ElectricalConnectionAcMeasurementType::fromNumber(acMeasurementType));
    d.setAcMeasurementVariant(ElectricalConnectionMeasurandVariant(ElectricalConnectionMeasurandVariant::rms));
    d.setVoltageType(ElectricalConnectionVoltageType(ElectricalConnectionVoltageType::ac));
}

void cElectricalConnection::createOSCEVScen4Description(ElectricalConnectionParameterDescriptionData& d) const
{
    const int phases = provider.GetNumberOfConnectedPhases();
    const int measured = phases == 1   ? ElectricalConnectionPhaseName::a
                         : phases == 2 ? ElectricalConnectionPhaseName::ab
                                       : ElectricalConnectionPhaseName::abc;
    createElectricalParameterDescriptionData(d, kPowerParameterId, kPowerParameterId, measured,
                                             ElectricalConnectionPhaseName::neutral,
                                             ElectricalConnectionAcMeasurementType::real);
}

Cmd cElectricalConnection::createParameterListResponse() const
{
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    std::vector<ElectricalConnectionParameterDescriptionData> parameters;
    uint32_t position = 0;
    for (const cCurrentMeasurementId& entry : ids) {
        ++position;
        if (entry.id() == eAcPowerTotal)
            continue;
        ElectricalConnectionParameterDescriptionData d;
        // The map holds real-power measurements only.
        createElectricalParameterDescriptionData(d, position, entry.id(), entry.measuredPhase(), entry.reference(),
                                                 ElectricalConnectionAcMeasurementType::real);
        parameters.push_back(d);
    }
    ElectricalConnectionParameterDescriptionData scenario4;
    createOSCEVScen4Description(scenario4);
    parameters.push_back(scenario4);
    ElectricalConnectionParameterDescriptionListData list;
    list.setElectricalConnectionParameterDescriptionData(parameters);
    return Cmd(list);
}

void cElectricalConnection::AddElectricalConstraintsBasedOnMeasurements(
    const QList<cCurrentMeasurementId>& ids, std::vector<ElectricalConnectionPermittedValueSetData>& sets,
    double& minimumPower, double& maximumPower) const
{
    addCurrentConstraints(ids, sets, minimumPower, maximumPower);
}

double cElectricalConnection::CalculateAccumulatedMinimum(double minimumPower) const
{
    const double vasMinimum = provider.GetVASMinPower();
    double minimum = vasMinimum >= 0 ? vasMinimum : minimumPower;
    if (provider.GetPhaseSwitchEnabled()) {
        qInfo().noquote() << "[cElectricalConnection] Phase Switch possible - use new min " << kPhaseSwitchMinimumCurrent;
        // One phase at the lowest current.
        minimum = provider.GetVoltsL1() * kPhaseSwitchMinimumCurrent;
    }
    return minimum;
}

void cElectricalConnection::AddOSCEVScen4Constraint(double minimumPower, double maximumPower,
                                                    std::vector<ElectricalConnectionPermittedValueSetData>& sets) const
{
    ElectricalConnectionPermittedValueSetData set;
    createZEZConstraintsData(set, kPowerParameterId, m_connectionId, minimumPower, maximumPower);
    sets.push_back(set);
}

void cElectricalConnection::addPowerConstraint(double minimumPower, double maximumPower,
                                               std::vector<ElectricalConnectionPermittedValueSetData>& sets) const
{
    AddOSCEVScen4Constraint(CalculateAccumulatedMinimum(minimumPower), maximumPower, sets);
}
