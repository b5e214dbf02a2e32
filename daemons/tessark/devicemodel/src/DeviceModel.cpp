#include "devicemodel/DeviceModel.h"

#include <QMessageLogger>

#include <cfloat>
#include <cstdio>

namespace devicemodel {

namespace {

using namespace ocpp2;
using GetStatus = ocpp2_enum_decl::GetVariableStatusEnum;
using SetStatus = ocpp2_enum_decl::SetVariableStatusEnum;
using Attribute = ocpp2_enum_decl::AttributeEnum;

// The schema's limit of a reported valuesList.
constexpr int kValuesListLimit = 1000;

// Names of other lengths never match: most candidates are ruled out without folding case.
bool same(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString printed(double value)
{
    char text[400];
    std::snprintf(text, sizeof text, "%lf", value);
    return QString::fromLatin1(text);
}

} // namespace

DeviceModel::DeviceModel(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : m_source(source),
      m_persistency(persistency),
      OCPPCommCtrlr(observer, persistency),
      ISO15118Ctrlr(observer, persistency),
      DeviceDataCtrlr(observer, persistency),
      ClockCtrlr(observer, persistency),
      SecurityCtrlr(source, observer, persistency),
      AuthCtrlr(source, observer, persistency),
      AuthCacheCtrlr(observer, persistency),
      LocalAuthListCtrlr(source, observer, persistency),
      TxCtrlr(observer, persistency),
      SampledDataCtrlr(source, observer, persistency),
      AlignedDataCtrlr(source, observer, persistency),
      ReservationCtrlr(observer, persistency),
      SmartChargingCtrlr(observer, persistency),
      TariffCostCtrlr(observer, persistency),
      MonitoringCtrlr(observer, persistency),
      DisplayMessageCtrlr(observer, persistency),
      DTCCtrlr(source, observer, persistency),
      ChargingStation(source, observer, persistency),
      EVSE(1, source, observer, persistency),
      Connector(1, 1, source, observer, persistency),
      DataLinkLte(source, observer, persistency),
      DataLinkEthernet(source, observer, persistency),
      DataLinkWlan(source, observer, persistency),
      GridConnectionPoint(source, observer, persistency),
      TemperatureSensor(observer, persistency),
      FiscalMetering(source, observer, persistency),
      ConnectorPlugRetentionLock(observer, persistency),
      m_components{&OCPPCommCtrlr,     &ChargingStation,     &DeviceDataCtrlr,   &ClockCtrlr,
                   &SecurityCtrlr,     &AuthCtrlr,           &AuthCacheCtrlr,    &LocalAuthListCtrlr,
                   &TxCtrlr,           &SampledDataCtrlr,    &AlignedDataCtrlr,  &ReservationCtrlr,
                   &SmartChargingCtrlr, &TariffCostCtrlr,    &MonitoringCtrlr,   &DisplayMessageCtrlr,
                   &EVSE,              &Connector,           &ISO15118Ctrlr,     &DataLinkLte,
                   &DataLinkEthernet,  &DataLinkWlan,        &GridConnectionPoint, &DTCCtrlr,
                   &TemperatureSensor, &FiscalMetering,      &ConnectorPlugRetentionLock}
{
    (void)m_source;
    ReadPredefinedMonitors();
}

bool DeviceModel::MatchesForItem(const IComponent* component, const type::Component& requested,
                                 bool emptyInstanceMatchesAll) const
{
    if (!same(component->GetName(), requested.name))
        return false;
    if (!(emptyInstanceMatchesAll && requested.instance.isEmpty()) &&
        !same(component->GetInstance(), requested.instance))
        return false;
    if (!requested.evse)
        return true;
    const type::EVSE& evse = *requested.evse;
    if (component == &EVSE)
        return !(evse.id > 0 && evse.id != EVSE.GetEvseId());
    if (component == &Connector) {
        if (evse.id > 0 && evse.id != Connector.GetEvseId())
            return false;
        return !(evse.connectorId && *evse.connectorId > 0 && *evse.connectorId != Connector.GetConnectorId());
    }
    return true;
}

IComponent* DeviceModel::FindComponent(const type::Component& component) const
{
    for (IComponent* candidate : m_components) {
        if (candidate->MatchesComponent(component))
            return candidate;
    }
    return nullptr;
}

IVariable* DeviceModel::FindComponentVariable(const QString& componentName, const QString& componentInstance,
                                              const type::Variable& variable) const
{
    for (IComponent* component : m_components) {
        if (!same(component->GetName(), componentName) || !same(component->GetInstance(), componentInstance))
            continue;
        if (IVariable* found = component->FindVariable(variable))
            return found;
    }
    return nullptr;
}

void DeviceModel::GetVariable(const type::GetVariableData& request, std::vector<type::GetVariableResult>& results) const
{
    type::GetVariableResult fallback;
    fallback.attributeStatus = GetStatus::UnknownComponent;
    fallback.component = request.component;
    fallback.variable = request.variable;
    fallback.attributeType = request.attributeType;

    const bool actual = !request.attributeType || request.attributeType->number() == int(Attribute::Actual);
    bool appended = false;
    for (IComponent* component : m_components) {
        if (!MatchesForItem(component, request.component, true))
            continue;
        fallback.attributeStatus = GetStatus::UnknownVariable;
        QVector<IVariable*> selected;
        component->SelectVariables(request.variable.name, request.variable.instance, selected);
        for (IVariable* variable : selected) {
            type::GetVariableResult result;
            result.attributeStatus = GetStatus::Accepted;
            result.component = component->ToComponentType();
            result.variable = variable->ToVariableType();
            if (actual) {
                if (IsWriteOnly(variable)) {
                    fallback.attributeStatus = GetStatus::Rejected;
                    fallback.variable = variable->ToVariableType();
                    continue;
                }
                variable->GetValueString(result.attributeValue);
                if (result.attributeValue.isEmpty())
                    result.attributeStatus = GetStatus::Rejected;
            } else {
                result.attributeType = request.attributeType;
                const int attribute = request.attributeType->number();
                if (attribute == int(Attribute::MinSet) && variable->HasMinSet())
                    result.attributeValue = printed(variable->GetMinSet(0.0));
                else if (attribute == int(Attribute::MaxSet) && variable->HasMaxSet())
                    result.attributeValue = printed(variable->GetMaxSet(DBL_MAX));
                else
                    result.attributeStatus = GetStatus::NotSupportedAttributeType;
            }
            results.push_back(std::move(result));
            appended = true;
        }
    }
    if (!appended)
        results.push_back(std::move(fallback));
}

IVariable* DeviceModel::SetVariable(const type::Component& component, const type::Variable& variable,
                                    type::SetVariableResult& result) const
{
    result.component = component;
    result.variable = variable;
    result.attributeStatus = SetStatus::UnknownComponent;
    for (IComponent* candidate : m_components) {
        if (!MatchesForItem(candidate, component, false))
            continue;
        result.attributeStatus = SetStatus::UnknownVariable;
        IVariable* found = candidate->FindVariable(variable);
        if (!found)
            continue;
        if (found->IsReadOnly()) {
            result.attributeStatus = SetStatus::Rejected;
            result.attributeStatusInfo = type::StatusInfo{QStringLiteral("Rejected"), QStringLiteral("Read only variable")};
            return nullptr;
        }
        result.attributeStatus = SetStatus::Accepted;
        return found;
    }
    return nullptr;
}

bool DeviceModel::CollectReport(const message::GetReportRequest& request, QVector<IVariable*>& selected) const
{
    const bool withCriteria = !request.componentCriteria.empty();
    if (request.componentVariable.empty()) {
        if (!withCriteria)
            return false;
        for (IComponent* component : m_components) {
            if (component->MatchesCriteria(request.componentCriteria))
                selected += component->GetVariables();
        }
        return true;
    }
    for (const type::ComponentVariable& entry : request.componentVariable) {
        IComponent* component = FindComponent(entry.component);
        if (!component || (withCriteria && !component->MatchesCriteria(request.componentCriteria)))
            continue;
        if (entry.variable)
            component->SelectVariables(entry.variable->name, entry.variable->instance, selected);
        else
            selected += component->GetVariables();
    }
    return true;
}

bool DeviceModel::CollectBaseReport(type::ReportBaseEnum base, QVector<IVariable*>& selected) const
{
    using Base = ocpp2_enum_decl::ReportBaseEnum;
    if (!base.isSet())
        return false;
    switch (base.value()) {
    case Base::ConfigurationInventory:
        for (IComponent* component : m_components) {
            for (IVariable* variable : component->GetVariables()) {
                if (!variable->IsReadOnly())
                    selected.append(variable);
            }
        }
        return true;
    case Base::FullInventory:
        for (IComponent* component : m_components)
            selected += component->GetVariables();
        return true;
    case Base::SummaryInventory:
        for (IComponent* station : {m_components[1], m_components[16]}) {
            QVector<IVariable*> state;
            // The first variable of that name, whatever its case.
            station->SelectVariables(QStringLiteral("AvailabilityState"), QString(), state);
            if (!state.isEmpty())
                selected.append(state.first());
        }
        for (IComponent* component : m_components)
            selected += CollectAlertVariables(*component);
        return true;
    }
    return false;
}

QVector<IVariable*> DeviceModel::CollectAlertVariables(IComponent& component) const
{
    QVector<IVariable*> alerted;
    const auto& monitors = component.GetMonitors();
    // A variable goes in once, however many of its monitors alert: the entry names no monitor.
    for (IVariable* variable : component.GetVariables()) {
        for (const auto& monitor : monitors) {
            if (monitor.variable == variable && monitor.alerting) {
                alerted.append(variable);
                break;
            }
        }
    }
    return alerted;
}

void DeviceModel::MakeReportData(const IVariable& variable, type::ReportData& data, bool withCharacteristics) const
{
    data.component = variable.GetComponent()->ToComponentType();
    data.variable = variable.ToVariableType();
    type::VariableAttribute attribute;
    if (IsWriteOnly(&variable)) {
        attribute.mutability = ocpp2_enum_decl::MutabilityEnum::WriteOnly;
    } else {
        if (variable.IsReadOnly())
            attribute.mutability = ocpp2_enum_decl::MutabilityEnum::ReadOnly;
        variable.GetValueString(attribute.value);
    }
    if (variable.IsPersistent())
        attribute.persistent = true;
    data.variableAttribute.assign(1, std::move(attribute));
    if (!withCharacteristics) {
        data.variableCharacteristics.reset();
        return;
    }
    data.variableCharacteristics = variable.GetCharacteristics();
    QString& values = data.variableCharacteristics->valuesList;
    if (values.size() > kValuesListLimit) {
        // A strict CSMS refuses the whole report for one long list; the cut keeps whole items.
        const int cut = values.lastIndexOf(QLatin1Char(','), kValuesListLimit);
        values.truncate(cut < 0 ? 0 : cut);
        if (!m_cutLogged.contains(&variable)) {
            m_cutLogged.insert(&variable);
            QMessageLogger(nullptr, 0, nullptr)
                .warning("[DeviceModel] valuesList of %s cut to %d characters for the report",
                         qUtf8Printable(variable.GetKey()), values.size());
        }
    }
}

} // namespace devicemodel
