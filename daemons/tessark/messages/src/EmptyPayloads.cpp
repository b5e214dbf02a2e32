#include "messages/EmptyPayloads.h"

#include <nlohmann/json.hpp>

#define OCPP2_EMPTY_PAYLOAD_CODEC(Name)                                                                                \
    void to_json(nlohmann::json& j, const Name&)                                                                       \
    {                                                                                                                  \
        j = nlohmann::json::object();                                                                                  \
    }                                                                                                                  \
    void from_json(const nlohmann::json&, Name&) {}

namespace ocpp2 {
namespace message {

OCPP2_EMPTY_PAYLOAD_CODEC(ClearCacheRequest)
OCPP2_EMPTY_PAYLOAD_CODEC(ClearedChargingLimitResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(CostUpdatedResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(FirmwareStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(GetLocalListVersionRequest)
OCPP2_EMPTY_PAYLOAD_CODEC(HeartbeatRequest)
OCPP2_EMPTY_PAYLOAD_CODEC(LogStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(MeterValuesResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyChargingLimitResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyCustomerInformationResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyDisplayMessagesResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyEventResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyMonitoringReportResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(NotifyReportResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(PublishFirmwareStatusNotificationResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(ReportChargingProfilesResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(ReservationStatusUpdateResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(SecurityEventNotificationResponse)
OCPP2_EMPTY_PAYLOAD_CODEC(StatusNotificationResponse)

} // namespace message
} // namespace ocpp2
