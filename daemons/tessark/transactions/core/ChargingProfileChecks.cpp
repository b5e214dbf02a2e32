// The checks of an OCPP 2.0.1 charging profile before it is handed on: the library's rules,
// on the profile with every schedule it brought.

#include "core/ChargingProfileChecks.h"

namespace ocpp2 {

namespace profilecheck {

// Converts without judging: doubtful values are passed on so that the library's rules can refuse
// them.
libsmartcharge::ChargingSchedule toLibrary(const type::ChargingSchedule& schedule)
{
    libsmartcharge::ChargingSchedule out;
    out.id = schedule.id;
    out.chargingRateUnit = static_cast<libsmartcharge::ChargingRateUnitEnum>(schedule.chargingRateUnit.number());
    out.duration = schedule.duration;
    out.minChargingRate = schedule.minChargingRate;
    // An invalid start is not copied, so the library's field keeps its default instead of
    // receiving an unusable time.
    if (schedule.startSchedule.isValid())
        out.startSchedule = schedule.startSchedule.m_time;
    for (const auto& period : schedule.chargingSchedulePeriod) {
        libsmartcharge::ChargingSchedulePeriod p;
        p.startPeriod = period.startPeriod;
        p.limit = period.limit;
        p.numberPhases = period.numberPhases;
        p.phaseToUse = period.phaseToUse;
        out.chargingSchedulePeriod.push_back(p);
    }
    return out;
}

libsmartcharge::ChargingProfile toLibrary(const type::ChargingProfile& profile, int evseId)
{
    libsmartcharge::ChargingProfile out;
    out.chargingProfileKind = static_cast<libsmartcharge::ChargingProfileKindEnum>(profile.chargingProfileKind.number());
    out.chargingProfilePurpose =
        static_cast<libsmartcharge::ChargingProfilePurposeEnum>(profile.chargingProfilePurpose.number());
    out.id = profile.id;
    out.stackLevel = profile.stackLevel;
    // A missing recurrency kind is handed on as -1, since the library's field is a plain
    // enumeration here and not an optional.
    out.recurrencyKind = static_cast<libsmartcharge::RecurrencyKindEnum>(
        profile.recurrencyKind ? profile.recurrencyKind->number() : -1);
    out.transactionId = profile.transactionId;
    if (profile.validFrom.isValid())
        out.validFrom = profile.validFrom.m_time;
    if (profile.validTo.isValid())
        out.validTo = profile.validTo.m_time;
    // The checks in this file pass no EVSE, so their profiles carry the default of -1.
    out.evseId = evseId;
    for (const auto& schedule : profile.chargingSchedule)
        out.chargingSchedule.push_back(toLibrary(schedule));
    return out;
}

std::optional<libsmartcharge::Refusal> check(const type::ChargingProfile& profile, const QDateTime& now)
{
    return libsmartcharge::checkProfile(toLibrary(profile), now);
}

} // namespace profilecheck

namespace type {

// The reason is written only on a refusal; after a success the caller's text is unchanged.
bool ChargingProfile::Validate(QString& reason, const QDateTime& now) const
{
    const auto refusal = profilecheck::check(*this, now);
    if (refusal)
        reason = refusal->text;
    return !refusal;
}

// The whole profile is converted even for one schedule, because the library's rule takes the
// profile together with the index. The index is handed on as given, and no current time enters
// this check.
bool ChargingProfile::ValidateSchedule(std::size_t index, QString& reason) const
{
    const auto refusal = libsmartcharge::checkSchedule(profilecheck::toLibrary(*this), index);
    if (refusal)
        reason = refusal->text;
    return !refusal;
}

} // namespace type
} // namespace ocpp2
