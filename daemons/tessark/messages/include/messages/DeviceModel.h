/*
 * Component and Variable together form the address that the get, set and report messages share.
 * Requests hold lists of addressed items, and the results repeat the address beside a status, so
 * an answer can be matched by content and not only by position. Reports work differently: a
 * request carries a requestId, and the data comes in NotifyReportRequest records bearing that
 * number. The structs written out here expose their members in declaration order through fields().
 */
#pragma once
// Device-model addresses (component, variable), reading, setting and reporting variables.

#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct Variable
{
    // name and instance have the same type, so swapping them in a positional initialiser or in
    // fields() still compiles.
    IdentifierString name;
    IdentifierString instance;
    auto fields() const { return std::tie(name, instance); }
};

struct Component
{
    IdentifierString name;
    // Unset when the component is addressed without an EVSE, which differs from an EVSE record
    // holding default values.
    std::optional<EVSE> evse;
    IdentifierString instance;
    auto fields() const { return std::tie(name, evse, instance); }
};

struct ComponentVariable
{
    Component component;
    // Optional here, though required in the get and set records: an entry may name a component
    // alone.
    std::optional<Variable> variable;
    auto fields() const { return std::tie(component, variable); }
};

struct GetVariableData
{
    Component component;
    Variable variable;
    // Unset is kept as unset; this record puts no default attribute in its place, so the code that
    // uses it has to choose.
    std::optional<AttributeEnum> attributeType;
    auto fields() const { return std::tie(component, variable, attributeType); }
};

struct GetVariableResult
{
    GetVariableStatusEnum attributeStatus;
    Component component;
    Variable variable;
    std::optional<StatusInfo> attributeStatusInfo;
    std::optional<AttributeEnum> attributeType;
    QString attributeValue;
    auto fields() const { return std::tie(attributeStatus, component, variable, attributeStatusInfo, attributeType, attributeValue); }
};

struct SetVariableData
{
    // The value comes ahead of the address, whereas GetVariableData starts with the component;
    // positional initialisers can't be carried over from one to the other.
    QString attributeValue;
    Component component;
    Variable variable;
    std::optional<AttributeEnum> attributeType;
    auto fields() const { return std::tie(attributeValue, component, variable, attributeType); }
};

struct SetVariableResult
{
    SetVariableStatusEnum attributeStatus;
    Component component;
    Variable variable;
    std::optional<StatusInfo> attributeStatusInfo;
    std::optional<AttributeEnum> attributeType;
    auto fields() const { return std::tie(attributeStatus, component, variable, attributeStatusInfo, attributeType); }
};

struct VariableAttribute
{
    // Three states: true, false and not stated. Testing the optional itself only tells whether a
    // value is present, so an optional holding false still tests as true.
    std::optional<bool> constant;
    std::optional<MutabilityEnum> mutability;
    std::optional<bool> persistent;
    std::optional<AttributeEnum> type;
    QString value;
    auto fields() const { return std::tie(constant, mutability, persistent, type, value); }
};

struct VariableCharacteristics
{
    DataEnum dataType;
    bool supportsMonitoring = false;
    // The maximum is declared before the minimum, both with the same type, so {10.0, 0.0} in these
    // places means 0 to 10. A limit of 0.0 is a real limit, distinct from an unset one.
    std::optional<double> maxLimit;
    std::optional<double> minLimit;
    QString unit;
    QString valuesList;
    auto fields() const { return std::tie(dataType, supportsMonitoring, maxLimit, minLimit, unit, valuesList); }
};

struct ReportData
{
    Component component;
    Variable variable;
    // One variable can report several attributes, each with its own type and value, while the
    // characteristics below are given once for all of them.
    std::vector<VariableAttribute> variableAttribute;
    std::optional<VariableCharacteristics> variableCharacteristics;
    auto fields() const { return std::tie(component, variable, variableAttribute, variableCharacteristics); }
};

OCPP2_CODEC(Variable)
OCPP2_CODEC(Component)
OCPP2_CODEC(ComponentVariable)
OCPP2_CODEC(GetVariableData)
OCPP2_CODEC(GetVariableResult)
OCPP2_CODEC(SetVariableData)
OCPP2_CODEC(SetVariableResult)
OCPP2_CODEC(VariableAttribute)
OCPP2_CODEC(VariableCharacteristics)
OCPP2_CODEC(ReportData)

} // namespace type

namespace message {

struct GetVariablesRequest
{
    std::vector<type::GetVariableData> getVariableData;
    auto fields() const { return std::tie(getVariableData); }
};
OCPP2_CODEC(GetVariablesRequest)

struct GetVariablesResponse
{
    std::vector<type::GetVariableResult> getVariableResult;
    auto fields() const { return std::tie(getVariableResult); }
};
OCPP2_CODEC(GetVariablesResponse)

struct SetVariablesRequest
{
    std::vector<type::SetVariableData> setVariableData;
    auto fields() const { return std::tie(setVariableData); }
};
OCPP2_CODEC(SetVariablesRequest)

struct SetVariablesResponse
{
    std::vector<type::SetVariableResult> setVariableResult;
    auto fields() const { return std::tie(setVariableResult); }
};
OCPP2_CODEC(SetVariablesResponse)

struct GetBaseReportRequest
{
    type::ReportBaseEnum reportBase;
    std::int32_t requestId = 0;
    auto fields() const { return std::tie(reportBase, requestId); }
};
OCPP2_CODEC(GetBaseReportRequest)
OCPP2_STATUS_RESPONSE(GetBaseReportResponse, GenericDeviceModelStatusEnum)

struct GetReportRequest
{
    std::int32_t requestId = 0;
    // Two independent filters, either of which may be empty; the record itself doesn't demand that
    // one is filled.
    std::vector<type::ComponentCriterionEnum> componentCriteria;
    std::vector<type::ComponentVariable> componentVariable;
    auto fields() const { return std::tie(requestId, componentCriteria, componentVariable); }
};
OCPP2_CODEC(GetReportRequest)
OCPP2_STATUS_RESPONSE(GetReportResponse, GenericDeviceModelStatusEnum)

struct NotifyReportRequest
{
    ocpp::type::DateTime generatedAt = ocpp::type::DateTime::Invalid();
    // The one member that can tie this report to the request that asked for it; copy it from
    // there. seqNo then tells apart the parts that share it.
    std::int32_t requestId = 0;
    std::int32_t seqNo = 0;
    std::vector<type::ReportData> reportData;
    // Unset and false compare as different values, even where a receiver treats them alike.
    std::optional<bool> tbc;
    auto fields() const { return std::tie(generatedAt, requestId, seqNo, reportData, tbc); }
};
OCPP2_CODEC(NotifyReportRequest)

} // namespace message
} // namespace ocpp2
