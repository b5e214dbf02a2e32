#pragma once
// The rules a charging profile from a CSMS keeps before a station takes it: the shape of the
// profile and of its schedules, where its purpose may be set, and how it stands to the CSMS
// profiles already held. The OCPP daemons check before they answer, the SECC daemon's stack
// again before it takes the profile; both answer with the same reason code and text.

#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <optional>

namespace libsmartcharge {

// The OCPP 2.0.1 reason codes of the refusals.
namespace reason {
inline constexpr char InvalidProfile[] = "InvalidProfile";
inline constexpr char InvalidSchedule[] = "InvalidSchedule";
inline constexpr char InvalidValue[] = "InvalidValue";
inline constexpr char InvalidStackLevel[] = "InvalidStackLevel";
inline constexpr char TooManyElements[] = "TooManyElements";
inline constexpr char DuplicateProfile[] = "DuplicateProfile";
inline constexpr char UnknownEvse[] = "UnknownEvse";
inline constexpr char TxNotFound[] = "TxNotFound";
inline constexpr char UnsupportedRateUnit[] = "UnsupportedRateUnit";
inline constexpr char UnsupportedParam[] = "UnsupportedParam";
inline constexpr char OutOfStorage[] = "OutOfStorage";
inline constexpr char InternalError[] = "InternalError";
} // namespace reason

// Whose rules a CSMS profile keeps against the CSMS profiles held: OCPP 2.0.1 refuses a new id
// where a held profile stands at the same purpose, EVSE and stack level for the same time;
// OCPP 1.6 replaces the held one (one profile per purpose and stack level).
enum class StackRules { Ocpp201, Ocpp16 };

struct Refusal
{
    QString reasonCode;
    QString text; // for the log and the answer's additionalInfo
};

// The profile and every schedule of it; nothing when it keeps the rules. A validTo before now
// (compared in UTC) has passed.
std::optional<Refusal> checkProfile(const ChargingProfile& profile, const QDateTime& now);
// One schedule of the profile, by index.
std::optional<Refusal> checkSchedule(const ChargingProfile& profile, std::size_t index);
// Whether a CSMS may set the purpose where the profile says (its evseId; -1 leaves the EVSE
// unchecked).
std::optional<Refusal> checkPlacement(const ChargingProfile& profile);

// How a new CSMS profile stands to one the station holds from the CSMS: apart from it, its
// replacement (same id, same purpose and EVSE), or in a clash (the same id elsewhere, or the
// same purpose, stack level and EVSE with overlapping validity; for TxProfiles of the same
// transaction).
enum class Standing { Apart, Replaces, Clashes };
Standing standing(const ChargingProfile& incoming, const ChargingProfile& held, Refusal* why = nullptr);

// The EVSE a profile applies to; one that came without (stored before, or from a source that
// does not tell) by its purpose: a TxProfile the EVSE, everything else the station.
int evseOf(const ChargingProfile& profile);

} // namespace libsmartcharge
