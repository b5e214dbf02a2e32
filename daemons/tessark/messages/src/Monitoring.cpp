/*
 * Converts variable monitoring records and messages between C++ structs and nlohmann::json. The
 * library finds to_json and from_json through the namespace of the struct, so each pair has to
 * stay in the namespace where its struct lives: type, cmodel or message. Writers start from a
 * fresh object, while readers fill the given struct in place, so a reader that throws midway
 * leaves the earlier members already changed. The two directions are not always mirror images, as
 * some keys are written as required but read as optional.
 */
#include "messages/Monitoring.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

// All five members are required in both directions. SetMonitoringData, which describes a monitor
// still to be set, leaves id and transaction optional.
void to_json(json& j, const VariableMonitoring& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
    writeRequired(j, "severity", value.severity);
    writeRequired(j, "transaction", value.transaction);
    writeRequired(j, "type", value.type);
    writeRequired(j, "value", value.value);
}

void from_json(const json& j, VariableMonitoring& value)
{
    readRequired(j, "id", value.id);
    readRequired(j, "severity", value.severity);
    readRequired(j, "transaction", value.transaction);
    readRequired(j, "type", value.type);
    readRequired(j, "value", value.value);
}

void to_json(json& j, const MonitoringData& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeRequired(j, "variableMonitoring", value.variableMonitoring);
}

void from_json(const json& j, MonitoringData& value)
{
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    // Written as required but read as optional, so an object that names a component and variable
    // without any monitors is accepted.
    readOptional(j, "variableMonitoring", value.variableMonitoring);
}

// The json object keeps its keys sorted, so the order of these calls does not show in the text:
// id, written after variable, prints between component and severity.
void to_json(json& j, const SetMonitoringData& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeRequired(j, "severity", value.severity);
    writeRequired(j, "type", value.type);
    writeRequired(j, "value", value.value);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "id", value.id);
    writeOptional(j, "transaction", value.transaction);
}

// The order of reads, unlike that of writes, can be noticed from outside, since it decides which
// bad key is met first. A faulty component comes up before a faulty variable, and both before a
// faulty id.
void from_json(const json& j, SetMonitoringData& value)
{
    readRequired(j, "component", value.component);
    readRequired(j, "severity", value.severity);
    readRequired(j, "type", value.type);
    readRequired(j, "value", value.value);
    readRequired(j, "variable", value.variable);
    readOptional(j, "id", value.id);
    readOptional(j, "transaction", value.transaction);
}

// Repeats component, variable, type and severity beside the status, so a result says by itself
// which monitor it is about, even when it carries no id.
void to_json(json& j, const SetMonitoringResult& value)
{
    j = json::object();
    writeRequired(j, "component", value.component);
    writeRequired(j, "severity", value.severity);
    writeRequired(j, "status", value.status);
    writeRequired(j, "type", value.type);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "id", value.id);
    writeOptional(j, "statusInfo", value.statusInfo);
}

// status is required and id is not, so code that takes up a result has to cope with a missing id.
void from_json(const json& j, SetMonitoringResult& value)
{
    readRequired(j, "component", value.component);
    readRequired(j, "severity", value.severity);
    readRequired(j, "status", value.status);
    readRequired(j, "type", value.type);
    readRequired(j, "variable", value.variable);
    readOptional(j, "id", value.id);
    readOptional(j, "statusInfo", value.statusInfo);
}

// id is required here, in contrast to SetMonitoringResult, because no component or variable goes
// along to tell which monitor is meant.
void to_json(json& j, const ClearMonitoringResult& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
    writeRequired(j, "status", value.status);
    writeOptional(j, "statusInfo", value.statusInfo);
}

void from_json(const json& j, ClearMonitoringResult& value)
{
    readRequired(j, "id", value.id);
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const EventData& value)
{
    j = json::object();
    writeRequired(j, "actualValue", value.actualValue);
    writeRequired(j, "component", value.component);
    writeRequired(j, "eventId", value.eventId);
    writeRequired(j, "eventNotificationType", value.eventNotificationType);
    writeRequired(j, "timestamp", value.timestamp);
    writeRequired(j, "trigger", value.trigger);
    writeRequired(j, "variable", value.variable);
    writeOptional(j, "cause", value.cause);
    writeOptional(j, "cleared", value.cleared);
    writeOptional(j, "techCode", value.techCode);
    writeOptional(j, "techInfo", value.techInfo);
    writeOptional(j, "transactionId", value.transactionId);
    writeOptional(j, "variableMonitoringId", value.variableMonitoringId);
}

// The seven required keys are read first and the optional ones after them, so an event that lacks
// a required key fails before any optional member is touched.
void from_json(const json& j, EventData& value)
{
    readRequired(j, "actualValue", value.actualValue);
    readRequired(j, "component", value.component);
    readRequired(j, "eventId", value.eventId);
    readRequired(j, "eventNotificationType", value.eventNotificationType);
    readRequired(j, "timestamp", value.timestamp);
    readRequired(j, "trigger", value.trigger);
    readRequired(j, "variable", value.variable);
    readOptional(j, "cause", value.cause);
    readOptional(j, "cleared", value.cleared);
    readOptional(j, "techCode", value.techCode);
    readOptional(j, "techInfo", value.techInfo);
    // An absent key leaves the member as it was. A caller for whom a missing transactionId means
    // none has to pass a fresh EventData, or the id of the event read before stays in place.
    readOptionalKeep(j, "transactionId", value.transactionId);
    readOptional(j, "variableMonitoringId", value.variableMonitoringId);
}

} // namespace type

namespace cmodel {

// The key names differ from those of VariableMonitoring: transactional for transaction and
// monitorType for type. An object from this writer therefore lacks two keys that the reader of
// VariableMonitoring requires.
void to_json(json& j, const PreDefinedMonitorRecord& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
    writeRequired(j, "value", value.value);
    writeRequired(j, "component", value.component);
    writeRequired(j, "variable", value.variable);
    writeRequired(j, "transactional", value.transactional);
    writeRequired(j, "severity", value.severity);
    writeRequired(j, "monitorType", value.monitorType);
    writeRequired(j, "eventNotificationType", value.eventNotificationType);
    writeOptional(j, "componentInstance", value.componentInstance);
    writeOptional(j, "variableInstance", value.variableInstance);
}

void from_json(const json& j, PreDefinedMonitorRecord& value)
{
    readRequired(j, "id", value.id);
    readRequired(j, "value", value.value);
    readRequired(j, "component", value.component);
    readRequired(j, "variable", value.variable);
    readRequired(j, "transactional", value.transactional);
    readRequired(j, "severity", value.severity);
    readRequired(j, "monitorType", value.monitorType);
    readRequired(j, "eventNotificationType", value.eventNotificationType);
    // Both instances stay as they were when their keys are absent. A loop over several records
    // needs a new object for each, or the instance of one record carries over to the next.
    readOptionalKeep(j, "componentInstance", value.componentInstance);
    readOptionalKeep(j, "variableInstance", value.variableInstance);
}

} // namespace cmodel

namespace message {

void to_json(json& j, const SetVariableMonitoringRequest& value)
{
    j = json::object();
    writeRequired(j, "setMonitoringData", value.setMonitoringData);
}

// Optional on reading though the writer treats the key as required, so the handler has to expect a
// request that names no monitors at all.
void from_json(const json& j, SetVariableMonitoringRequest& value)
{
    readOptional(j, "setMonitoringData", value.setMonitoringData);
}

void to_json(json& j, const SetVariableMonitoringResponse& value)
{
    j = json::object();
    writeRequired(j, "setMonitoringResult", value.setMonitoringResult);
}

// As lenient as the request: the caller cannot count on one result for each monitor it asked for
// and should compare the numbers.
void from_json(const json& j, SetVariableMonitoringResponse& value)
{
    readOptional(j, "setMonitoringResult", value.setMonitoringResult);
}

void to_json(json& j, const ClearVariableMonitoringRequest& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
}

// A request without id gets through the reader, so whether that is an error is for the handler to
// decide.
void from_json(const json& j, ClearVariableMonitoringRequest& value)
{
    readOptional(j, "id", value.id);
}

void to_json(json& j, const ClearVariableMonitoringResponse& value)
{
    j = json::object();
    writeRequired(j, "clearMonitoringResult", value.clearMonitoringResult);
}

void from_json(const json& j, ClearVariableMonitoringResponse& value)
{
    readOptional(j, "clearMonitoringResult", value.clearMonitoringResult);
}

void to_json(json& j, const SetMonitoringBaseRequest& value)
{
    j = json::object();
    writeRequired(j, "monitoringBase", value.monitoringBase);
}

// Required in both directions, unlike the keys of the set and clear messages above, so a request
// without monitoringBase does not reach a handler as a half-filled struct.
void from_json(const json& j, SetMonitoringBaseRequest& value)
{
    readRequired(j, "monitoringBase", value.monitoringBase);
}

// The macro takes the place of a written-out pair. It has no semicolon after it, so it must expand
// to complete definitions, and like the other pairs it belongs inside this namespace.
OCPP2_STATUS_RESPONSE_CODEC(SetMonitoringBaseResponse)

void to_json(json& j, const SetMonitoringLevelRequest& value)
{
    j = json::object();
    writeRequired(j, "severity", value.severity);
}

// No range check follows the read, so the handler has to judge for itself whether the severity is
// one it accepts.
void from_json(const json& j, SetMonitoringLevelRequest& value)
{
    readRequired(j, "severity", value.severity);
}

OCPP2_STATUS_RESPONSE_CODEC(SetMonitoringLevelResponse)

void to_json(json& j, const GetMonitoringReportRequest& value)
{
    j = json::object();
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "componentVariable", value.componentVariable);
    writeOptional(j, "monitoringCriteria", value.monitoringCriteria);
}

// The two filters are independent of each other: a request may carry both, one or neither, and
// only requestId has to be there.
void from_json(const json& j, GetMonitoringReportRequest& value)
{
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "componentVariable", value.componentVariable);
    readOptional(j, "monitoringCriteria", value.monitoringCriteria);
}

OCPP2_STATUS_RESPONSE_CODEC(GetMonitoringReportResponse)

void to_json(json& j, const NotifyMonitoringReportRequest& value)
{
    j = json::object();
    writeRequired(j, "generatedAt", value.generatedAt);
    writeRequired(j, "requestId", value.requestId);
    writeRequired(j, "seqNo", value.seqNo);
    writeOptional(j, "monitor", value.monitor);
    writeOptional(j, "tbc", value.tbc);
}

// monitor is optional in both directions here, whereas eventData in NotifyEventRequest is optional
// on reading only.
void from_json(const json& j, NotifyMonitoringReportRequest& value)
{
    readRequired(j, "generatedAt", value.generatedAt);
    readRequired(j, "requestId", value.requestId);
    readRequired(j, "seqNo", value.seqNo);
    readOptional(j, "monitor", value.monitor);
    readOptional(j, "tbc", value.tbc);
}

void to_json(json& j, const NotifyEventRequest& value)
{
    j = json::object();
    writeRequired(j, "eventData", value.eventData);
    writeRequired(j, "generatedAt", value.generatedAt);
    writeRequired(j, "seqNo", value.seqNo);
    writeOptional(j, "tbc", value.tbc);
}

void from_json(const json& j, NotifyEventRequest& value)
{
    // Read first although it is optional, so a malformed event is met before a missing generatedAt
    // or seqNo.
    readOptional(j, "eventData", value.eventData);
    readRequired(j, "generatedAt", value.generatedAt);
    readRequired(j, "seqNo", value.seqNo);
    readOptional(j, "tbc", value.tbc);
}

} // namespace message
} // namespace ocpp2
