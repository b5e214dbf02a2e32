#pragma once
// The SECC daemon's profile methods as the profile sources call them: one profile text and the
// source number, one boolean back. Calls go through the bus link, so a stuck SECC daemon costs
// at most the link's give-up time instead of freezing the caller for D-Bus's default.

#include <QString>

class SccDbusInterface;

namespace seccprofiles {

// Numbers of the charging-limit sources as the SECC daemon counts them.
constexpr int kEmsSource = 0;
constexpr int kOtherSource = 1; // the station's local profiles
constexpr int kCsoSource = 3;
// A CSMS profile of OCPP 1.6: filed and published as the CSO's, stacked by OCPP 1.6's rules
// (one profile per purpose and stack level: a new id there replaces the held one).
constexpr int kCsoOcpp16Source = 1016;

// Whether the proxy exists and its service is on the bus.
bool isUsable(const SccDbusInterface* proxy);

// "addChargingProfile" / "clearChargingProfiles": the daemon's answer; false on an error,
// a reply of another type, or no reply within the give-up time.
bool addChargingProfile(SccDbusInterface& proxy, const QString& profile, int source);
bool clearChargingProfiles(SccDbusInterface& proxy, const QString& filter, int source);
// "getCompositeSchedule" with the external and CSO limits included: the schedule's JSON text,
// empty on an error, a reply of another type or no reply within the give-up time.
QString compositeSchedule(SccDbusInterface& proxy, int duration, bool inWatt);

} // namespace seccprofiles
