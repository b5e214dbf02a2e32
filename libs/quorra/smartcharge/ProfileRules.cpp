/*
 * Judges a charging profile against fixed rules and reports the first one it breaks as a reason
 * code and a text; an empty optional means none was broken. checkProfile tests the profile's own
 * fields, then passes each schedule to checkSchedule, which ends in checkPeriodValues.
 * checkPlacement and standing answer separate questions and are not reached from checkProfile, so
 * a caller that needs them has to ask. No state is kept and no profile is changed; the order of
 * the checks decides which reason a profile with several broken rules gets.
 */
#include "smartcharge/ProfileRules.h"

#include <cmath>

namespace libsmartcharge {

namespace {

// Both limits are spelled out again as digits in the refusal texts below, so a changed constant
// needs its text changed too.
constexpr std::size_t kMaxSchedules = 3;
constexpr std::size_t kMaxPeriods = 1024;

using Purpose = ChargingProfilePurposeEnum;
using Kind = ChargingProfileKindEnum;

std::optional<Refusal> refuse(const char* code, const QString& text)
{
    return Refusal{QLatin1String(code), text};
}

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Limits and rates are numbers of the rate unit with at most one decimal; none is negative.
bool inRateUnit(double value)
{
    // NaN and infinity have to go first: the comparison with 0 alone would let NaN and positive
    // infinity through.
    if (!std::isfinite(value) || value < 0)
        return false;
    // Ten times a value with one decimal is a whole number, apart from binary rounding, which the
    // tolerance absorbs. 16.1 gives about 161 and passes; 16.05 gives about 160.5, which is half a
    // unit from the nearest whole number, and is refused.
    const double tenths = value * 10.0;
    return std::fabs(tenths - std::round(tenths)) < 1e-6;
}

QString number(double value)
{
    // Fifteen significant digits show the decimal as it was sent, 16.05 and not its binary
    // neighbour, and still enough of it to see why it was refused.
    return QString::number(value, 'g', 15);
}

std::optional<Refusal> checkPeriodValues(const ChargingSchedule& schedule)
{
    // An absent minimum rate is fine; one that is present keeps the same number rule as the
    // limits.
    if (schedule.minChargingRate && !inRateUnit(*schedule.minChargingRate))
        return refuse(reason::InvalidValue,
                      QStringLiteral("minChargingRate %1 is not a number of the rate unit with at most one decimal")
                          .arg(number(*schedule.minChargingRate)));
    for (const ChargingSchedulePeriod& period : schedule.chargingSchedulePeriod) {
        if (!inRateUnit(period.limit))
            return refuse(reason::InvalidValue,
                          QStringLiteral("The limit %1 at startPeriod %2 is not a number of the rate unit with at most "
                                         "one decimal")
                              .arg(number(period.limit))
                              .arg(period.startPeriod));
        if (period.numberPhases && (*period.numberPhases < 1 || *period.numberPhases > 3))
            return refuse(reason::InvalidValue, QStringLiteral("numberPhases %1 at startPeriod %2 is not 1, 2 or 3")
                                                    .arg(*period.numberPhases)
                                                    .arg(period.startPeriod));
        // A missing numberPhases counts as 3 here, so phaseToUse needs an explicit numberPhases of
        // 1. With numberPhases 1 and phaseToUse 2 the period passes; with phaseToUse 2 alone it is
        // refused.
        if (period.phaseToUse
            && (*period.phaseToUse < 1 || *period.phaseToUse > 3 || period.numberPhases.value_or(3) != 1))
            return refuse(reason::InvalidValue,
                          QStringLiteral("phaseToUse at startPeriod %1 needs numberPhases 1 and a phase 1, 2 or 3")
                              .arg(period.startPeriod));
    }
    return std::nullopt;
}

bool sameTransaction(const ChargingProfile& a, const ChargingProfile& b)
{
    // Transaction ids that differ only in upper and lower case are the same one. Two empty ids are
    // equal as well, so TxProfiles without a transaction count as belonging together.
    return a.transactionId.compare(b.transactionId, Qt::CaseInsensitive) == 0;
}

// Validity as the half-open span [validFrom, validTo); an invalid end is open.
bool overlaps(const ChargingProfile& a, const ChargingProfile& b)
{
    // Each test needs both of its dates; if one is missing, it cannot prove that one span ends
    // before the other begins. If a ends at 12:00 and b begins at 12:00, a is before b and they do
    // not overlap. Two profiles without dates overlap.
    const bool aBeforeB = a.validTo.isValid() && b.validFrom.isValid() && a.validTo <= b.validFrom;
    const bool bBeforeA = b.validTo.isValid() && a.validFrom.isValid() && b.validTo <= a.validFrom;
    return !aBeforeB && !bBeforeA;
}

QString purposeName(Purpose purpose)
{
    switch (purpose) {
    case Purpose::ChargingStationExternalConstraints: return QStringLiteral("ChargingStationExternalConstraints");
    case Purpose::ChargingStationMaxProfile: return QStringLiteral("ChargingStationMaxProfile");
    case Purpose::TxDefaultProfile: return QStringLiteral("TxDefaultProfile");
    case Purpose::TxProfile: return QStringLiteral("TxProfile");
    }
    // A number outside the enum has no name and is shown as the number itself.
    return QString::number(static_cast<int>(purpose));
}

} // namespace

std::optional<Refusal> checkProfile(const ChargingProfile& profile, const QDateTime& now)
{
    // The enums are compared as numbers because the JSON reader casts them without a range check,
    // so a profile read from text can hold -1 or a number beyond the last enumerator.
    const int purpose = static_cast<int>(profile.chargingProfilePurpose);
    const int kind = static_cast<int>(profile.chargingProfileKind);
    if (profile.stackLevel < 0)
        return refuse(reason::InvalidStackLevel, QStringLiteral("Negative stack level"));
    if (purpose < 0 || purpose > static_cast<int>(Purpose::TxProfile))
        return refuse(reason::InvalidProfile, QStringLiteral("Invalid profile purpose"));
    if (kind < 0 || kind > static_cast<int>(Kind::Relative))
        return refuse(reason::InvalidProfile, QStringLiteral("Invalid profile kind"));
    if (profile.chargingSchedule.empty())
        return refuse(reason::InvalidSchedule, QStringLiteral("Profile without schedule"));
    if (profile.chargingSchedule.size() > kMaxSchedules)
        return refuse(reason::TooManyElements, QStringLiteral("Too many schedules. Max 3"));
    // The comparison is strict: a validTo equal to now still passes.
    if (profile.validTo.isValid() && profile.validTo.toUTC() < now.toUTC())
        return refuse(reason::InvalidValue,
                      QStringLiteral("Profile validity expired. validTo=%1").arg(isoUtc(profile.validTo)));
    // The span is half-open, so equal dates would leave no moment at which the profile is valid. A
    // missing date leaves that side open and skips the test.
    if (profile.validTo.isValid() && profile.validFrom.isValid() && profile.validTo <= profile.validFrom)
        return refuse(reason::InvalidValue, QStringLiteral("Profile validity ends before it begins. validFrom=%1 validTo=%2")
                                                .arg(isoUtc(profile.validFrom), isoUtc(profile.validTo)));
    // The first schedule refused ends the check. Purpose, kind and the number of schedules are
    // already known to be in range here, which checkSchedule does not test for itself.
    for (std::size_t i = 0; i < profile.chargingSchedule.size(); ++i) {
        if (auto refusal = checkSchedule(profile, i))
            return refusal;
    }
    if (profile.chargingProfilePurpose == Purpose::ChargingStationMaxProfile && profile.chargingProfileKind == Kind::Relative)
        return refuse(reason::InvalidProfile, QStringLiteral("A relative ChargingStationMaxProfile violates req. K01.FR.38"));
    return std::nullopt;
}

std::optional<Refusal> checkSchedule(const ChargingProfile& profile, std::size_t index)
{
    // checkSchedule can also be called directly, so the index is tested before it is used.
    if (index >= profile.chargingSchedule.size())
        return refuse(reason::InvalidSchedule, QStringLiteral("No such schedule"));
    const ChargingSchedule& schedule = profile.chargingSchedule[index];
    const Kind kind = profile.chargingProfileKind;
    // Absolute and recurring schedules count their periods from startSchedule. A relative one
    // passes without it.
    if (kind == Kind::Absolute && !schedule.startSchedule.isValid())
        return refuse(reason::InvalidSchedule, QStringLiteral("An absolute schedule must have a startSchedule timestamp"));
    if (kind == Kind::Recurring && !schedule.startSchedule.isValid())
        return refuse(reason::InvalidSchedule, QStringLiteral("A recurring schedule must have a startSchedule timestamp"));
    const auto& periods = schedule.chargingSchedulePeriod;
    if (periods.empty())
        return refuse(reason::InvalidSchedule, QStringLiteral("Schedule without periodes"));
    if (periods.size() > kMaxPeriods)
        return refuse(reason::TooManyElements, QStringLiteral("Schedule periodes count exceeds 1024"));
    if (schedule.duration && *schedule.duration < 0)
        return refuse(reason::InvalidSchedule, QStringLiteral("Schedule has a negative duration"));
    if (kind == Kind::Recurring) {
        const int recurrency = static_cast<int>(profile.recurrencyKind);
        // -1 stands for a kind that was not given and gets its own text, apart from a number that
        // is no known kind.
        if (recurrency == -1)
            return refuse(reason::InvalidSchedule, QStringLiteral("A recurring schedule must have a recurrency kind"));
        const bool daily = profile.recurrencyKind == RecurrencyKindEnum::Daily;
        const bool weekly = profile.recurrencyKind == RecurrencyKindEnum::Weekly;
        if (!daily && !weekly)
            return refuse(reason::InvalidSchedule, QStringLiteral("Recurring schedule has an invalid recurrency kind"));
        // A duration equal to the recurrence still fits; only a longer one would run into the next
        // repetition. Without a duration there is nothing to compare.
        if (schedule.duration && weekly && *schedule.duration > kWeeklyRecurrence)
            return refuse(reason::InvalidSchedule,
                          QStringLiteral("A weekly recurring schedule has a duration, which exceeds one week"));
        if (schedule.duration && daily && *schedule.duration > kDailyRecurrence)
            return refuse(reason::InvalidSchedule,
                          QStringLiteral("A daily recurring schedule has a duration, which exceeds one day"));
    }
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const std::int32_t start = periods[i].startPeriod;
        if (start < 0)
            return refuse(reason::InvalidSchedule,
                          QStringLiteral("A startPeriod of a schedule's periode must not by negative"));
        // Each start is compared with the one before it. Starts of 0, 3600, 1800 are refused at
        // the third period, while equal neighbours such as 0, 3600, 3600 pass.
        if (i > 0 && start < periods[i - 1].startPeriod)
            return refuse(reason::InvalidSchedule,
                          QStringLiteral("Invalid chronology of periodes in schedule violates req. K01.FR.35"));
    }
    // Before the first period the schedule would say nothing, although it is in force.
    if (periods.front().startPeriod != 0)
        return refuse(reason::InvalidSchedule, QStringLiteral("The first period of a schedule must start at 0, not at %1")
                                                   .arg(periods.front().startPeriod));
    // The values come last, so a schedule with both a broken period order and a negative limit is
    // refused for the order.
    return checkPeriodValues(schedule);
}

std::optional<Refusal> checkPlacement(const ChargingProfile& profile)
{
    const Purpose purpose = profile.chargingProfilePurpose;
    // The station's own limits (energy managers, the grid) are never the CSMS's to set.
    if (purpose == Purpose::ChargingStationExternalConstraints)
        return refuse(reason::InvalidProfile, QStringLiteral("ChargingStationExternalConstraints is not set by the CSMS"));
    // This return comes after the external constraints test, so that purpose is refused even when
    // no EVSE is given.
    if (profile.evseId < 0)
        return std::nullopt;
    // EVSE 0 stands for the whole station. A ChargingStationMaxProfile with evseId 2 is refused,
    // and so is a TxProfile with 0, while a TxDefaultProfile may carry either.
    if (purpose == Purpose::ChargingStationMaxProfile && profile.evseId != 0)
        return refuse(reason::InvalidProfile,
                      QStringLiteral("A ChargingStationMaxProfile is set on EVSE 0, not on EVSE %1").arg(profile.evseId));
    if (purpose == Purpose::TxProfile && profile.evseId == 0)
        return refuse(reason::InvalidProfile, QStringLiteral("A TxProfile is set on the EVSE of its transaction, not on 0"));
    return std::nullopt;
}

Standing standing(const ChargingProfile& incoming, const ChargingProfile& held, Refusal* why)
{
    const int evse = evseOf(incoming);
    // Places are compared through evseOf, so a profile stored without an EVSE still meets one that
    // names it: a TxProfile with -1 and one with 1 share a place.
    const bool samePlace = incoming.chargingProfilePurpose == held.chargingProfilePurpose && evse == evseOf(held);
    // The reason is written only for a clash; for the other results the caller's Refusal stays as
    // it was, and a null pointer skips it.
    const auto clash = [why](const QString& text) {
        if (why)
            *why = Refusal{QLatin1String(reason::DuplicateProfile), text};
        return Standing::Clashes;
    };
    // The id is decided first, and stack level and validity do not matter for it. Profile 7 sent
    // again with another stack level replaces the held 7 at the same place, but clashes if the
    // held one has another purpose or EVSE.
    if (incoming.id == held.id) {
        if (samePlace)
            return Standing::Replaces;
        return clash(QStringLiteral("Profile %1 is held as %2 on EVSE %3")
                         .arg(held.id)
                         .arg(purposeName(held.chargingProfilePurpose))
                         .arg(evseOf(held)));
    }
    // With different ids, one difference in purpose, EVSE, stack level or time is enough to keep
    // the two apart.
    if (!samePlace || incoming.stackLevel != held.stackLevel || !overlaps(incoming, held))
        return Standing::Apart;
    // TxProfiles of different transactions may share EVSE, level and time.
    if (incoming.chargingProfilePurpose == Purpose::TxProfile && !sameTransaction(incoming, held))
        return Standing::Apart;
    return clash(QStringLiteral("Stack level %1 of %2 on EVSE %3 is held by profile %4 for the same time")
                     .arg(held.stackLevel)
                     .arg(purposeName(held.chargingProfilePurpose))
                     .arg(evse)
                     .arg(held.id));
}

int evseOf(const ChargingProfile& profile)
{
    // 0 is a given EVSE and is kept; any negative number counts as not given.
    if (profile.evseId >= 0)
        return profile.evseId;
    return profile.chargingProfilePurpose == Purpose::TxProfile ? 1 : 0;
}

} // namespace libsmartcharge
