/*
 * Builds charging profiles in memory so that a test states only what matters to it: ids, levels,
 * purpose and periods. dailyProfile goes through makeProfile and then adds the recurrency. All
 * other fields keep the defaults of the types, such as watts, no duration, no validity bounds and
 * evseId -1, and a test changes them on the returned copy.
 */
#pragma once
// Profiles for the stack and validator tests, around a fixed reference moment.

#include "smartcharge/SmartChargingTypes.h"

#include <utility>
#include <vector>

namespace smartchargetest {

using namespace libsmartcharge;

inline const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// Start comes before limit here, the reverse of ChargingSchedulePeriod, so makeProfile has to swap
// the two when it fills that aggregate by position.
struct Period
{
    int start;
    double limit;
    std::optional<int> phases = std::nullopt;
    std::optional<int> phaseToUse = std::nullopt;
};

inline ChargingProfile makeProfile(int id, int stackLevel, ChargingProfilePurposeEnum purpose,
                                   const std::vector<Period>& periods, QDateTime start = kT0,
                                   ChargingProfileKindEnum kind = ChargingProfileKindEnum::Absolute)
{
    ChargingProfile p;
    p.id = id;
    p.stackLevel = stackLevel;
    p.chargingProfilePurpose = purpose;
    p.chargingProfileKind = kind;
    ChargingSchedule s;
    s.id = 1;
    s.startSchedule = start;
    for (const Period& period : periods)
        s.chargingSchedulePeriod.push_back({period.limit, period.start, period.phases, period.phaseToUse});
    p.chargingSchedule = {s};
    return p;
}

inline ChargingProfile dailyProfile(int id, int stackLevel, const std::vector<Period>& periods, QDateTime start)
{
    ChargingProfile p = makeProfile(id, stackLevel, ChargingProfilePurposeEnum::TxDefaultProfile, periods, start,
                                    ChargingProfileKindEnum::Recurring);
    p.recurrencyKind = RecurrencyKindEnum::Daily;
    return p;
}

constexpr auto kTx = ChargingProfilePurposeEnum::TxProfile;
constexpr auto kTxDefault = ChargingProfilePurposeEnum::TxDefaultProfile;
constexpr auto kMax = ChargingProfilePurposeEnum::ChargingStationMaxProfile;

} // namespace smartchargetest
