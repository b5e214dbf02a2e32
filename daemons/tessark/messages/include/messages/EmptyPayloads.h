/*
 * Gives each OCPP payload without content a type of its own, so that overloads and templates can
 * tell the messages apart although no data distinguishes them. One macro declares the struct
 * together with its two JSON conversions, and the list below applies it per message. The
 * conversions are only declared here, so a name added to the list also needs their definitions.
 */
#pragma once
// The payloads that carry nothing: written as {}, and any JSON value reads as one.

#include <nlohmann/json_fwd.hpp>

// Use it inside ocpp2::message: the conversions land in the namespace of the struct, where
// argument-dependent lookup by nlohmann::json finds them. They take json by reference, so the
// forward declaration is enough. The expansion ends in its own semicolon, hence none at the uses.
// Equality is constant because there is no state to compare.
#define OCPP2_EMPTY_PAYLOAD(Name)                                                                                      \
    struct Name                                                                                                        \
    {                                                                                                                  \
        bool operator==(const Name&) const { return true; }                                                            \
    };                                                                                                                 \
    void to_json(nlohmann::json& j, const Name& value);                                                                \
    void from_json(const nlohmann::json& j, Name& value);

namespace ocpp2 {
namespace message {

// Three of these are requests (ClearCache, GetLocalListVersion, Heartbeat); the others are
// responses that merely acknowledge.
OCPP2_EMPTY_PAYLOAD(ClearCacheRequest)
OCPP2_EMPTY_PAYLOAD(ClearedChargingLimitResponse)
OCPP2_EMPTY_PAYLOAD(CostUpdatedResponse)
OCPP2_EMPTY_PAYLOAD(FirmwareStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD(GetLocalListVersionRequest)
OCPP2_EMPTY_PAYLOAD(HeartbeatRequest)
OCPP2_EMPTY_PAYLOAD(LogStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD(MeterValuesResponse)
OCPP2_EMPTY_PAYLOAD(NotifyChargingLimitResponse)
OCPP2_EMPTY_PAYLOAD(NotifyCustomerInformationResponse)
OCPP2_EMPTY_PAYLOAD(NotifyDisplayMessagesResponse)
OCPP2_EMPTY_PAYLOAD(NotifyEventResponse)
OCPP2_EMPTY_PAYLOAD(NotifyMonitoringReportResponse)
OCPP2_EMPTY_PAYLOAD(NotifyReportResponse)
OCPP2_EMPTY_PAYLOAD(PublishFirmwareStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD(ReportChargingProfilesResponse)
OCPP2_EMPTY_PAYLOAD(ReservationStatusUpdateResponse)
OCPP2_EMPTY_PAYLOAD(SecurityEventNotificationResponse)
OCPP2_EMPTY_PAYLOAD(StatusNotificationResponse)

} // namespace message
} // namespace ocpp2
