#pragma once
// Means of the connector's authorization, and what a remote start hands on to the transaction.

#include "messages/SmartCharging.h"

#include <QMetaType>

#include <cstdint>
#include <optional>

enum class AuthorizationKind : std::int32_t {
    CSMS = 0,
    Cache = 1,
    LocalAuthList = 2,
    UnknownOffline = 3,
    PnC = 4,
    Remote = 5,
    FreeCharging = 6,
};

// The state text of the log lines; "Not-Authorized" while not authorized.
const char* AuthorizationText(bool authorized, AuthorizationKind kind);

struct PermiraExtraData
{
    std::optional<std::int32_t> remoteStartId;
    std::optional<ocpp2::type::ChargingProfile> chargingProfile;
};

Q_DECLARE_METATYPE(PermiraExtraData)
