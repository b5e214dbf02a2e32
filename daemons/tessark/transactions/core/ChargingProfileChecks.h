#pragma once
// An OCPP 2.0.1 charging profile in the smart-charging library's record, for the rules the
// library keeps for every CSMS profile (the SECC daemon's stack keeps the same).

#include "messages/SmartCharging.h"
#include "smartcharge/ProfileRules.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>

#include <optional>

namespace ocpp2 {
namespace profilecheck {

// Every field the rules read, every schedule; numbers outside an enumeration stay as they are.
libsmartcharge::ChargingProfile toLibrary(const type::ChargingProfile& profile, int evseId = -1);
libsmartcharge::ChargingSchedule toLibrary(const type::ChargingSchedule& schedule);

// The profile's own rules; nothing when it keeps them.
std::optional<libsmartcharge::Refusal> check(const type::ChargingProfile& profile, const QDateTime& now);

} // namespace profilecheck
} // namespace ocpp2
