/*
 * Carries monitoring data as plain value records with no shared state and no checks in the structs
 * themselves. Item records sit in namespace type, the payloads in namespace message are assembled
 * from them, and cmodel adds a flat record for the station's own file. JSON passes through the
 * to_json and from_json pairs that OCPP2_CODEC declares beside the records, while comparison runs
 * through fields() into the templates of Record.h. A member left out of fields() takes no part in
 * equality.
 */
#pragma once
// Variable monitors, monitoring reports and events, and the station's predefined-monitor
// records. A custom monitor is stored as the JSON of its VariableMonitoring.

#include "messages/DeviceModel.h"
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

// Braces fill the members in declaration order: VariableMonitoring{7, 3} has id 7 and severity 3.
// Both are std::int32_t, so exchanging the two declarations would still compile and silently swap
// the values.
struct VariableMonitoring
{
    std::int32_t id = 0;
    std::int32_t severity = 0;
    bool transaction = false;
    MonitorEnum type;
    double value = 0.0;
    // std::tie returns const references into this record, so the tuple must not outlive it.
    // Equality on value is exact: 0.1 + 0.2 does not equal 0.3, and a NaN makes a record unequal
    // to itself.
    auto fields() const { return std::tie(id, severity, transaction, type, value); }
};

struct MonitoringData
{
    Component component;
    Variable variable;
    std::vector<VariableMonitoring> variableMonitoring;
    auto fields() const { return std::tie(component, variable, variableMonitoring); }
};

struct SetMonitoringData
{
    Component component;
    std::int32_t severity = 0;
    MonitorEnum type;
    double value = 0.0;
    Variable variable;
    // Empty asks for a new monitor; a set id names the monitor to replace. An id of 0 stays
    // distinct from empty.
    std::optional<std::int32_t> id;
    // Empty compares unequal to false, although OCPP gives an omitted flag the meaning of false.
    std::optional<bool> transaction;
    auto fields() const { return std::tie(component, severity, type, value, variable, id, transaction); }
};

// Repeats the component, variable, type and severity of the item it answers, so a result can be
// matched to its item by content and not only by position.
struct SetMonitoringResult
{
    Component component;
    std::int32_t severity = 0;
    SetMonitoringStatusEnum status;
    MonitorEnum type;
    Variable variable;
    // Present when the monitor was accepted; test it before reading, since a refused item has no
    // id to report.
    std::optional<std::int32_t> id;
    std::optional<StatusInfo> statusInfo;
    auto fields() const { return std::tie(component, severity, status, type, variable, id, statusInfo); }
};

struct ClearMonitoringResult
{
    std::int32_t id = 0;
    ClearMonitoringStatusEnum status;
    std::optional<StatusInfo> statusInfo;
    auto fields() const { return std::tie(id, status, statusInfo); }
};

struct EventData
{
    QString actualValue;
    Component component;
    std::int32_t eventId = 0;
    EventNotificationEnum eventNotificationType;
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    EventTriggerEnum trigger;
    Variable variable;
    // The eventId of the event that led to this one: if event 11 sets off event 12, event 12
    // carries cause 11.
    std::optional<std::int32_t> cause;
    std::optional<bool> cleared;
    // Not a std::optional: QString compares a null and an empty string as equal, so equality
    // cannot tell an absent techCode from an empty one.
    QString techCode;
    QString techInfo;
    IdentifierString transactionId;
    std::optional<std::int32_t> variableMonitoringId;
    auto fields() const
    {
        return std::tie(actualValue, component, eventId, eventNotificationType, timestamp, trigger, variable, cause, cleared,
                        techCode, techInfo, transactionId, variableMonitoringId);
    }
};

OCPP2_CODEC(VariableMonitoring)
OCPP2_CODEC(MonitoringData)
OCPP2_CODEC(SetMonitoringData)
OCPP2_CODEC(SetMonitoringResult)
OCPP2_CODEC(ClearMonitoringResult)
OCPP2_CODEC(EventData)

} // namespace type

namespace cmodel {

// One predefined monitor of the station (not an OCPP type). The predefined-monitors file holds
// arrays of these under "All" and "FactoryDefault", the monitoring bases they belong to.
struct PreDefinedMonitorRecord
{
    std::int32_t id = 0;
    std::int32_t severity = 0;
    // Whole numbers only, unlike the double in VariableMonitoring. Any std::int32_t fits a double
    // exactly, but converting back drops a fraction: 2.5 becomes 2.
    std::int32_t value = 0;
    bool transactional = false;
    QString component;
    QString componentInstance;
    QString variable;
    QString variableInstance;
    type::EventNotificationEnum eventNotificationType;
    type::MonitorEnum monitorType;
    auto fields() const
    {
        return std::tie(id, severity, value, transactional, component, componentInstance, variable, variableInstance,
                        eventNotificationType, monitorType);
    }
};
// The using declarations below the codec let argument-dependent lookup find the operators of
// Record.h for cmodel types. Without them, comparing two vectors of this record would not compile.
OCPP2_CODEC(PreDefinedMonitorRecord)
using type::operator==;
using type::operator!=;

} // namespace cmodel

namespace message {

struct SetVariableMonitoringRequest
{
    std::vector<type::SetMonitoringData> setMonitoringData;
    auto fields() const { return std::tie(setMonitoringData); }
};
OCPP2_CODEC(SetVariableMonitoringRequest)

struct SetVariableMonitoringResponse
{
    std::vector<type::SetMonitoringResult> setMonitoringResult;
    auto fields() const { return std::tie(setMonitoringResult); }
};
OCPP2_CODEC(SetVariableMonitoringResponse)

struct ClearVariableMonitoringRequest
{
    std::vector<std::int32_t> id;
    auto fields() const { return std::tie(id); }
};
OCPP2_CODEC(ClearVariableMonitoringRequest)

struct ClearVariableMonitoringResponse
{
    std::vector<type::ClearMonitoringResult> clearMonitoringResult;
    auto fields() const { return std::tie(clearMonitoringResult); }
};
OCPP2_CODEC(ClearVariableMonitoringResponse)

struct SetMonitoringBaseRequest
{
    type::MonitoringBaseEnum monitoringBase;
    auto fields() const { return std::tie(monitoringBase); }
};
// OCPP2_STATUS_RESPONSE puts type:: before its second argument, so the enumeration is passed bare,
// and it declares the JSON pair itself.
OCPP2_CODEC(SetMonitoringBaseRequest)
OCPP2_STATUS_RESPONSE(SetMonitoringBaseResponse, GenericDeviceModelStatusEnum)

struct SetMonitoringLevelRequest
{
    // OCPP counts severity from 0, the most severe, up to 9. Level 4 lets events of severity 0 to
    // 4 through and holds back 5 to 9, so the default 0 is the most restrictive level.
    std::int32_t severity = 0;
    auto fields() const { return std::tie(severity); }
};
OCPP2_CODEC(SetMonitoringLevelRequest)
OCPP2_STATUS_RESPONSE(SetMonitoringLevelResponse, GenericStatusEnum)

struct GetMonitoringReportRequest
{
    std::int32_t requestId = 0;
    std::vector<type::ComponentVariable> componentVariable;
    std::vector<type::MonitoringCriterionEnum> monitoringCriteria;
    auto fields() const { return std::tie(requestId, componentVariable, monitoringCriteria); }
};
OCPP2_CODEC(GetMonitoringReportRequest)
OCPP2_STATUS_RESPONSE(GetMonitoringReportResponse, GenericDeviceModelStatusEnum)

struct NotifyMonitoringReportRequest
{
    ocpp::type::DateTime generatedAt = ocpp::type::DateTime::Invalid();
    std::int32_t requestId = 0;
    // Orders the parts of one report. Three parts carry seqNo 0, 1 and 2 under the same requestId,
    // with tbc true on the first two; false or empty tbc marks the last.
    std::int32_t seqNo = 0;
    std::vector<type::MonitoringData> monitor;
    std::optional<bool> tbc;
    auto fields() const { return std::tie(generatedAt, requestId, seqNo, monitor, tbc); }
};
OCPP2_CODEC(NotifyMonitoringReportRequest)

struct NotifyEventRequest
{
    std::vector<type::EventData> eventData;
    ocpp::type::DateTime generatedAt = ocpp::type::DateTime::Invalid();
    std::int32_t seqNo = 0;
    std::optional<bool> tbc;
    auto fields() const { return std::tie(eventData, generatedAt, seqNo, tbc); }
};
OCPP2_CODEC(NotifyEventRequest)

} // namespace message
} // namespace ocpp2
