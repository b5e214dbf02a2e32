#pragma once
// The records of the connector's authorization that cross queued connections or reach the CSMS:
// who authorized (AuthorizationType), a token as sent (IdTokenType), the constants of the
// token types, statuses and reasons the authorization uses.

#include "link/Reason.h"
#include "messages/Types.h"

#include <QMetaType>
#include <QString>

// The source of the current or last authorization.
enum class AuthorizationType : qint32 {
    CSMS = 0,              // Authorize confirmation, or a cache or local list hit while online
    Cached = 1,            // the cache while offline
    LocalAuthList = 2,     // the local list while offline
    UnknowOfflineAuth = 3, // an unknown tag accepted while offline
    PlugAndCharge = 4,
    Remotely = 5,
    FreeCharging = 6,
};

namespace ocpp::type {

// Indexes of the token type names (Enum::IdTokenType) the authorization uses.
namespace token {
inline constexpr int Central = 0;
inline constexpr int eMAID = 1;
inline constexpr int NoAuthorization = 7;
inline constexpr int RFID = 8;
inline constexpr int PCID = 9;
inline constexpr int MAC = 10;
} // namespace token

// AuthorizationStatus indexes.
namespace status {
inline constexpr int Accepted = 0;
inline constexpr int Blocked = 1;
inline constexpr int Expired = 2;
inline constexpr int Invalid = 3;
inline constexpr int ConcurrentTx = 4;
} // namespace status

// Reason indexes.
namespace reason {
inline constexpr qint32 EVDisconnected = 2;
inline constexpr qint32 Local = 4;
inline constexpr qint32 Other = 5;
} // namespace reason

// Identifiers compare without regard to case everywhere (as QString::compare does).
bool SameIdentifier(const QString& a, const QString& b);

} // namespace ocpp::type

// Registers the metatypes of the signals of the authorization state machine.
void RegisterAuthorizationMetatypes();

Q_DECLARE_METATYPE(AuthorizationType)
Q_DECLARE_METATYPE(ocpp::type::IdTokenType)
Q_DECLARE_METATYPE(ocpp::type::AuthorizationData)
