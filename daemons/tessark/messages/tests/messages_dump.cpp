// Prints what the conformance check compares with the official schemas: every enumeration
// table, and the written empty payloads under their action names.
#include "messages/EmptyPayloads.h"
#include "messages/Enums.h"

#include <nlohmann/json.hpp>

#include <iostream>

int main()
{
    using namespace ocpp2::message;
    nlohmann::json out;
    nlohmann::json& enums = out["enums"];
    for (int t = 0; t < ocpp2::type::enumTableCount(); ++t) {
        const ocpp2::type::EnumTable& table = ocpp2::type::enumTableAt(t);
        nlohmann::json texts = nlohmann::json::array();
        for (int i = 0; i < table.count; ++i)
            texts.push_back(table.texts[i]);
        enums[table.name] = texts;
    }
    nlohmann::json& payloads = out["payloads"];
    payloads["ClearCacheRequest"] = ClearCacheRequest{};
    payloads["ClearedChargingLimitResponse"] = ClearedChargingLimitResponse{};
    payloads["CostUpdatedResponse"] = CostUpdatedResponse{};
    payloads["FirmwareStatusNotificationResponse"] = FirmwareStatusNotificationResponse{};
    payloads["GetLocalListVersionRequest"] = GetLocalListVersionRequest{};
    payloads["HeartbeatRequest"] = HeartbeatRequest{};
    payloads["LogStatusNotificationResponse"] = LogStatusNotificationResponse{};
    payloads["MeterValuesResponse"] = MeterValuesResponse{};
    payloads["NotifyChargingLimitResponse"] = NotifyChargingLimitResponse{};
    payloads["NotifyCustomerInformationResponse"] = NotifyCustomerInformationResponse{};
    payloads["NotifyDisplayMessagesResponse"] = NotifyDisplayMessagesResponse{};
    payloads["NotifyEventResponse"] = NotifyEventResponse{};
    payloads["NotifyMonitoringReportResponse"] = NotifyMonitoringReportResponse{};
    payloads["NotifyReportResponse"] = NotifyReportResponse{};
    payloads["PublishFirmwareStatusNotificationResponse"] = PublishFirmwareStatusNotificationResponse{};
    payloads["ReportChargingProfilesResponse"] = ReportChargingProfilesResponse{};
    payloads["ReservationStatusUpdateResponse"] = ReservationStatusUpdateResponse{};
    payloads["SecurityEventNotificationResponse"] = SecurityEventNotificationResponse{};
    payloads["StatusNotificationResponse"] = StatusNotificationResponse{};
    std::cout << out.dump(2) << std::endl;
    return 0;
}
