#pragma once
// Types that many payloads carry: extra status information and an EVSE reference.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace ocpp2 {
namespace type {

struct StatusInfo
{
    QString reasonCode;
    QString additionalInfo;

    bool operator==(const StatusInfo& o) const { return reasonCode == o.reasonCode && additionalInfo == o.additionalInfo; }
    bool operator!=(const StatusInfo& o) const { return !(*this == o); }
};

struct EVSE
{
    std::int32_t id = 0;
    std::optional<std::int32_t> connectorId;

    bool operator==(const EVSE& o) const { return id == o.id && connectorId == o.connectorId; }
    bool operator!=(const EVSE& o) const { return !(*this == o); }
};

void to_json(nlohmann::json& j, const StatusInfo& value);
void from_json(const nlohmann::json& j, StatusInfo& value);
void to_json(nlohmann::json& j, const EVSE& value);
void from_json(const nlohmann::json& j, EVSE& value);

// Makes the types that cross threads in queued signals known to Qt, under the names the
// daemon's signatures use. Called once at start-up.
void RegisterMetatypes();

} // namespace type
} // namespace ocpp2
