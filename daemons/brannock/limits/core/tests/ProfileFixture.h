/*
 * Turns a flat set of fields with defaults into a libsmartcharge::ChargingProfile that holds
 * exactly one schedule. ProfileShape is an aggregate, so a case sets the fields it cares about,
 * and make() sorts them into the profile and its schedule. Period describes a period on the way in
 * and, in expectPeriods(), the period expected of a composite schedule.
 */
#pragma once
// Charging profiles as the tests write them: a few fields named, the rest as most cases want.

#include "LimitsFixture.h"

#include "smartcharge/SmartChargingTypes.h"

#include <optional>
#include <vector>

struct Period
{
    int start;
    double limit;
    std::optional<int> phases = std::nullopt;
};

struct ProfileShape
{
    using ChargingProfilePurposeEnum = libsmartcharge::ChargingProfilePurposeEnum;
    using ChargingRateUnitEnum = libsmartcharge::ChargingRateUnitEnum;
    using ChargingProfileKindEnum = libsmartcharge::ChargingProfileKindEnum;
    using RecurrencyKindEnum = libsmartcharge::RecurrencyKindEnum;
    ChargingProfilePurposeEnum purpose = ChargingProfilePurposeEnum::TxDefaultProfile;
    int stackLevel = 0;
    std::vector<Period> periods = {{0, 16.0}};
    ChargingRateUnitEnum unit = ChargingRateUnitEnum::A;
    ChargingProfileKindEnum kind = ChargingProfileKindEnum::Absolute;
    // A minute before kNow, so at kNow the default period of 16 A that starts at 0 has already
    // been running for 60 seconds.
    QDateTime start = kNow.addSecs(-60);
    RecurrencyKindEnum recurrency = static_cast<RecurrencyKindEnum>(-1);
    std::optional<int> duration = std::nullopt;
    std::optional<double> minRate = std::nullopt;
    QDateTime validTo = QDateTime();
    int id = 1;
};

inline libsmartcharge::ChargingProfile make(const ProfileShape& s)
{
    using namespace libsmartcharge;
    ChargingProfile p;
    p.chargingProfileKind = s.kind;
    p.chargingProfilePurpose = s.purpose;
    p.id = s.id;
    p.stackLevel = s.stackLevel;
    p.recurrencyKind = s.recurrency;
    p.validTo = s.validTo;
    ChargingSchedule schedule;
    schedule.chargingRateUnit = s.unit;
    schedule.duration = s.duration;
    schedule.minChargingRate = s.minRate;
    schedule.startSchedule = s.start;
    // Periods go over in the order given, neither sorted nor checked, so a case can pass an empty
    // or disordered list.
    for (const Period& period : s.periods) {
        ChargingSchedulePeriod entry;
        entry.startPeriod = period.start;
        entry.limit = period.limit;
        entry.numberPhases = period.phases;
        schedule.chargingSchedulePeriod.push_back(entry);
    }
    p.chargingSchedule.push_back(schedule);
    return p;
}
