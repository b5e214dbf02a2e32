/*
 * Converts the device model between C++ and JSON: components, variables, their attributes and
 * limits, and the messages that get, set and report them. Component and Variable are the shared
 * building blocks, and the data, result and report records read them straight into their own
 * members. An absent instance key keeps the text already there, so readers are best given fresh
 * records. List and optional members take care of this themselves, since each element or value is
 * built anew before it is read. Some lists that are always written may still be missing on
 * reading, which yields an empty list.
 */
#include "messages/DeviceModel.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

void to_json(json& j, const Variable& value)
{
    j = json::object();
    writeRequired(j, "name", value.name);
    writeOptional(j, "instance", value.instance);
}

void from_json(const json& j, Variable& value)
{
    readRequired(j, "name", value.name);
    // A Variable holding instance "A" that reads {"name":"X"} still has instance "A" afterwards.
    readOptionalKeep(j, "instance", value.instance);
}

void to_json(json& j, const Component& value)
{
    j = json::object();
    writeRequired(j, "name", value.name);
    writeOptional(j, "evse", value.evse);
    writeOptional(j, "instance", value.instance);
}

// The two optional members differ: without its key evse is reset, while instance stays as it was.
void from_json(const json& j, Component& value)
{
    readRequired(j, "name", value.name);
    readOptional(j, "evse", value.evse);
    readOptionalKeep(j, "instance", value.instance);
}

void to_json(json& j, const ComponentVariable& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeOptional(j, "variable", value.variable);
}

// variable, when present, is read into a new Variable and then moved in, so no instance carries
// over from an earlier one; component is read in place and can keep its own.
void from_json(const json& j, ComponentVariable& value)
{
    readRequired(j, "component", value.component);
    readOptional(j, "variable", value.variable);
}

void to_json(json& j, const GetVariableData& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "attributeType", value.attributeType);
}

void from_json(const json& j, GetVariableData& value)
{
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readOptional(j, "attributeType", value.attributeType);
}

// The result repeats component and variable, so it can be matched to its query without relying on
// order.
void to_json(json& j, const GetVariableResult& value)
{
    j = json::object();
    writeRequired(j, "attributeStatus", value.attributeStatus);
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "attributeStatusInfo", value.attributeStatusInfo);
    writeOptional(j, "attributeType", value.attributeType);
    writeOptional(j, "attributeValue", value.attributeValue);
}

// Neither the value nor the status info is tied to attributeStatus: a result with just the three
// required keys decodes whatever its status.
void from_json(const json& j, GetVariableResult& value)
{
    readRequired(j, "attributeStatus", value.attributeStatus);
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readOptional(j, "attributeStatusInfo", value.attributeStatusInfo);
    readOptional(j, "attributeType", value.attributeType);
    readOptional(j, "attributeValue", value.attributeValue);
}

void to_json(json& j, const SetVariableData& value)
{
    j = json::object();
    // Written without an isSet test, so setting a variable to an empty text still sends the key.
    writeRequired(j, "attributeValue", value.attributeValue);
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "attributeType", value.attributeType);
}

void from_json(const json& j, SetVariableData& value)
{
    readRequired(j, "attributeValue", value.attributeValue);
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readOptional(j, "attributeType", value.attributeType);
}

void to_json(json& j, const SetVariableResult& value)
{
    j = json::object();
    writeRequired(j, "attributeStatus", value.attributeStatus);
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "attributeStatusInfo", value.attributeStatusInfo);
    writeOptional(j, "attributeType", value.attributeType);
}

void from_json(const json& j, SetVariableResult& value)
{
    readRequired(j, "attributeStatus", value.attributeStatus);
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readOptional(j, "attributeStatusInfo", value.attributeStatusInfo);
    readOptional(j, "attributeType", value.attributeType);
}

// No member is required, so an attribute with nothing set becomes {}. A constant or persistent
// that holds false is still written, because presence decides and not the value.
void to_json(json& j, const VariableAttribute& value)
{
    j = json::object();
    writeOptional(j, "constant", value.constant);
    writeOptional(j, "mutability", value.mutability);
    writeOptional(j, "persistent", value.persistent);
    writeOptional(j, "type", value.type);
    writeOptional(j, "value", value.value);
}

// With no required key, nothing here can throw for a missing member; even a non-object reads as an
// attribute with nothing set.
void from_json(const json& j, VariableAttribute& value)
{
    readOptional(j, "constant", value.constant);
    readOptional(j, "mutability", value.mutability);
    readOptional(j, "persistent", value.persistent);
    readOptional(j, "type", value.type);
    readOptional(j, "value", value.value);
}

// A limit of 0 is a held value and is written; only a limit without a value is left out.
void to_json(json& j, const VariableCharacteristics& value)
{
    j = json::object();
    writeRequired(j, "dataType", value.dataType);
    writeRequired(j, "supportsMonitoring", value.supportsMonitoring);
    writeOptional(j, "maxLimit", value.maxLimit);
    writeOptional(j, "minLimit", value.minLimit);
    writeOptional(j, "unit", value.unit);
    writeOptional(j, "valuesList", value.valuesList);
}

void from_json(const json& j, VariableCharacteristics& value)
{
    readRequired(j, "dataType", value.dataType);
    readRequired(j, "supportsMonitoring", value.supportsMonitoring);
    readOptional(j, "maxLimit", value.maxLimit);
    readOptional(j, "minLimit", value.minLimit);
    readOptional(j, "unit", value.unit);
    readOptional(j, "valuesList", value.valuesList);
}

void to_json(json& j, const ReportData& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    // Always written, as [] when the list is empty; the reader takes a missing key as the same
    // empty list.
    writeRequired(j, "variableAttribute", value.variableAttribute);
    writeOptional(j, "variableCharacteristics", value.variableCharacteristics);
}

void from_json(const json& j, ReportData& value)
{
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readOptional(j, "variableAttribute", value.variableAttribute);
    readOptional(j, "variableCharacteristics", value.variableCharacteristics);
}

} // namespace type

namespace message {

void to_json(json& j, const GetVariablesRequest& value)
{
    j = json::object();
    writeRequired(j, "getVariableData", value.getVariableData);
}

void from_json(const json& j, GetVariablesRequest& value)
{
    // A missing key gives an empty list instead of an exception, so whoever handles the request
    // has to expect zero entries. A key that is present must hold an array: null or a single
    // object throws type error 302.
    readOptional(j, "getVariableData", value.getVariableData);
}

void to_json(json& j, const GetVariablesResponse& value)
{
    j = json::object();
    writeRequired(j, "getVariableResult", value.getVariableResult);
}

void from_json(const json& j, GetVariablesResponse& value)
{
    readOptional(j, "getVariableResult", value.getVariableResult);
}

void to_json(json& j, const SetVariablesRequest& value)
{
    j = json::object();
    writeRequired(j, "setVariableData", value.setVariableData);
}

void from_json(const json& j, SetVariablesRequest& value)
{
    // If one entry fails to decode, the exception leaves the list with just the entries before it,
    // so a request must not be used after a caught failure.
    readOptional(j, "setVariableData", value.setVariableData);
}

void to_json(json& j, const SetVariablesResponse& value)
{
    j = json::object();
    writeRequired(j, "setVariableResult", value.setVariableResult);
}

void from_json(const json& j, SetVariablesResponse& value)
{
    readOptional(j, "setVariableResult", value.setVariableResult);
}

void to_json(json& j, const GetBaseReportRequest& value)
{
    j = json::object();
    writeRequired(j, "reportBase", value.reportBase);
    writeRequired(j, "requestId", value.requestId);
}

void from_json(const json& j, GetBaseReportRequest& value)
{
    readRequired(j, "reportBase", value.reportBase);
    readRequired(j, "requestId", value.requestId);
}

OCPP2_STATUS_RESPONSE_CODEC(GetBaseReportResponse)

void to_json(json& j, const GetReportRequest& value)
{
    j = json::object();
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "componentCriteria", value.componentCriteria);
    writeOptional(j, "componentVariable", value.componentVariable);
}

// A request with requestId alone decodes, and both filters are emptied.
void from_json(const json& j, GetReportRequest& value)
{
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "componentCriteria", value.componentCriteria);
    readOptional(j, "componentVariable", value.componentVariable);
}

OCPP2_STATUS_RESPONSE_CODEC(GetReportResponse)

void to_json(json& j, const NotifyReportRequest& value)
{
    j = json::object();
    writeRequired(j, "generatedAt", value.generatedAt);
    writeRequired(j, "requestId", value.requestId);
    writeRequired(j, "seqNo", value.seqNo);
    writeOptional(j, "reportData", value.reportData);
    writeOptional(j, "tbc", value.tbc);
}

// An absent tbc leaves no value, which is distinct from false; the code that handles the report
// must choose what that means.
void from_json(const json& j, NotifyReportRequest& value)
{
    readRequired(j, "generatedAt", value.generatedAt);
    readRequired(j, "requestId", value.requestId);
    readRequired(j, "seqNo", value.seqNo);
    readOptional(j, "reportData", value.reportData);
    readOptional(j, "tbc", value.tbc);
}

} // namespace message
} // namespace ocpp2
