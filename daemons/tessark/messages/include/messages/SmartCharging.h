/*
 * Models charging limits as nested values: a profile holds schedules, a schedule holds periods,
 * and a schedule may also carry a sales tariff built from entries, consumption blocks and costs.
 * The messages reuse these records, so a change to ChargingSchedule reaches profiles, limit
 * notices and the vehicle's own schedule at once. Decoding and validation are separate steps: a
 * decoded ChargingProfile still has to pass Validate before it is used. Most limits and times make
 * sense only together with a member of the enclosing record, such as its rate unit or start time.
 */
#pragma once
// Charging profiles and schedules, tariffs, charging needs and limits, and the smart-charging
// actions. Readers check the three bounded lists (periods of a schedule, schedules of a
// profile, periods of a composite schedule); writers write what the record holds.

#include "messages/Enums.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

// Whole units throughout: Wh for energyAmount, A for the currents and V for the voltage, so a
// request for 7.5 kWh is stored as 7500.
struct ACChargingParameters
{
    std::int32_t energyAmount = 0;
    std::int32_t evMaxCurrent = 0;
    std::int32_t evMaxVoltage = 0;
    std::int32_t evMinCurrent = 0;
    auto fields() const { return std::tie(energyAmount, evMaxCurrent, evMaxVoltage, evMinCurrent); }
};

struct DCChargingParameters
{
    std::int32_t evMaxCurrent = 0;
    std::int32_t evMaxVoltage = 0;
    // The state-of-charge members are percentages for which 0 is a real reading, so only an empty
    // std::optional can say that the vehicle reported nothing.
    std::optional<std::int32_t> bulkSoC;
    std::optional<std::int32_t> energyAmount;
    std::optional<std::int32_t> evEnergyCapacity;
    std::optional<std::int32_t> evMaxPower;
    std::optional<std::int32_t> fullSoC;
    std::optional<std::int32_t> stateOfCharge;
    auto fields() const
    {
        return std::tie(evMaxCurrent, evMaxVoltage, bulkSoC, energyAmount, evEnergyCapacity, evMaxPower, fullSoC,
                        stateOfCharge);
    }
};

struct ChargingNeeds
{
    EnergyTransferModeEnum requestedEnergyTransfer;
    // The struct does not tie the parameter sets to requestedEnergyTransfer. Either, both or
    // neither may be filled, so test each one before reading it.
    std::optional<ACChargingParameters> acChargingParameters;
    std::optional<DCChargingParameters> dcChargingParameters;
    // Invalid() takes the part an empty std::optional plays for the members above: check validity
    // before doing arithmetic with it.
    ocpp::type::DateTime departureTime = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(requestedEnergyTransfer, acChargingParameters, dcChargingParameters, departureTime); }
};

struct ClearChargingProfile
{
    std::optional<ChargingProfilePurposeEnum> chargingProfilePurpose;
    // Empty and 0 differ: empty puts no restriction on the EVSE, while 0 selects profiles set for
    // the station as a whole.
    std::optional<std::int32_t> evseId;
    std::optional<std::int32_t> stackLevel;
    auto fields() const { return std::tie(chargingProfilePurpose, evseId, stackLevel); }
};

struct RelativeTimeInterval
{
    // Seconds relative to the present moment, not a clock time, so the same entry shifts if it is
    // evaluated later.
    std::int32_t start = 0;
    std::optional<std::int32_t> duration;
    auto fields() const { return std::tie(start, duration); }
};

struct Cost
{
    std::int32_t amount = 0;
    CostKindEnum costKind;
    // Power of ten applied to amount, which lets a whole number express fractions: amount 125 with
    // multiplier -2 means 1.25, and with multiplier 1 it means 1250.
    std::optional<std::int32_t> amountMultiplier;
    auto fields() const { return std::tie(amount, costKind, amountMultiplier); }
};

struct ConsumptionCost
{
    std::vector<Cost> cost;
    // Lower edge of a consumption block that reaches up to the startValue of the next one. With
    // blocks at 0 and 10, a consumption of 6 falls in the first and 12 in the second.
    double startValue = 0.0;
    auto fields() const { return std::tie(cost, startValue); }
};

struct SalesTariffEntry
{
    RelativeTimeInterval relativeTimeInterval;
    std::vector<ConsumptionCost> consumptionCost;
    std::optional<std::int32_t> ePriceLevel;
    auto fields() const { return std::tie(relativeTimeInterval, consumptionCost, ePriceLevel); }
};

struct SalesTariff
{
    std::int32_t id = 0;
    std::vector<SalesTariffEntry> salesTariffEntry;
    std::optional<std::int32_t> numEPriceLevels;
    QString salesTariffDescription;
    auto fields() const { return std::tie(id, salesTariffEntry, numEPriceLevels, salesTariffDescription); }
};

struct ChargingSchedulePeriod
{
    // Has no unit of its own: the chargingRateUnit of the enclosing schedule decides between
    // amperes and watts, so a period copied into another schedule can change meaning.
    double limit = 0.0;
    // Seconds from the start of the schedule. A period ends where the next begins: with periods at
    // 0 (limit 16) and 3600 (limit 10) and a duration of 5400, the limit is 16 for 3600 seconds
    // and 10 for the last 1800.
    std::int32_t startPeriod = 0;
    // Empty does not mean zero phases; OCPP assumes three for AC charging when the number is
    // omitted.
    std::optional<std::int32_t> numberPhases;
    std::optional<std::int32_t> phaseToUse;
    auto fields() const { return std::tie(limit, startPeriod, numberPhases, phaseToUse); }
};

struct ChargingSchedule
{
    ChargingRateUnitEnum chargingRateUnit;
    std::vector<ChargingSchedulePeriod> chargingSchedulePeriod;
    std::int32_t id = 0;
    // Empty leaves the last period open-ended, so code that sums or clips periods needs a branch
    // for it.
    std::optional<std::int32_t> duration;
    std::optional<double> minChargingRate;
    std::optional<SalesTariff> salesTariff;
    ocpp::type::DateTime startSchedule = ocpp::type::DateTime::Invalid();
    auto fields() const
    {
        return std::tie(chargingRateUnit, chargingSchedulePeriod, id, duration, minChargingRate, salesTariff, startSchedule);
    }
};

struct ChargingProfile
{
    ChargingProfileKindEnum chargingProfileKind;
    ChargingProfilePurposeEnum chargingProfilePurpose;
    std::vector<ChargingSchedule> chargingSchedule;
    std::int32_t id = 0;
    // Among valid profiles of the same purpose the higher level wins: level 2 overrides level 1
    // while both apply.
    std::int32_t stackLevel = 0;
    // Has meaning only for a recurring profile, so chargingProfileKind has to be looked at first.
    std::optional<RecurrencyKindEnum> recurrencyKind;
    IdentifierString transactionId;
    ocpp::type::DateTime validFrom = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime validTo = ocpp::type::DateTime::Invalid();
    auto fields() const
    {
        // Compares the data members only. Lists compare element by element in order, so the same
        // schedules in another order make an unequal profile.
        return std::tie(chargingProfileKind, chargingProfilePurpose, chargingSchedule, id, stackLevel, recurrencyKind,
                        transactionId, validFrom, validTo);
    }

    // The checks before a profile is taken: true, or false with the first failure's reason.
    // validTo is compared with now (UTC). Defined with the profile source (tessark_profilesource).
    bool Validate(QString& reason, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Takes a position, not the id a schedule carries: for schedules with ids 7 and 9 the
    // positions are 0 and 1. The method is const and reports through the caller's reason string.
    bool ValidateSchedule(std::size_t index, QString& reason) const;
};

struct ChargingProfileCriterion
{
    // A plain vector cannot tell an omitted list from an empty one; both stand for no filtering on
    // this criterion.
    std::vector<ChargingLimitSourceEnum> chargingLimitSource;
    std::vector<std::int32_t> chargingProfileId;
    std::optional<ChargingProfilePurposeEnum> chargingProfilePurpose;
    std::optional<std::int32_t> stackLevel;
    auto fields() const { return std::tie(chargingLimitSource, chargingProfileId, chargingProfilePurpose, stackLevel); }
};

struct CompositeSchedule
{
    ChargingRateUnitEnum chargingRateUnit;
    std::vector<ChargingSchedulePeriod> chargingSchedulePeriod;
    std::int32_t duration = 0;
    std::int32_t evseId = 0;
    // Origin for the startPeriod values above: with a start of 12:00:00, a period at 900 begins at
    // 12:15:00.
    ocpp::type::DateTime scheduleStart = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(chargingRateUnit, chargingSchedulePeriod, duration, evseId, scheduleStart); }
};

struct ChargingLimit
{
    ChargingLimitSourceEnum chargingLimitSource;
    std::optional<bool> isGridCritical;
    auto fields() const { return std::tie(chargingLimitSource, isGridCritical); }
};

OCPP2_CODEC(ACChargingParameters)
OCPP2_CODEC(DCChargingParameters)
OCPP2_CODEC(ChargingNeeds)
OCPP2_CODEC(ClearChargingProfile)
OCPP2_CODEC(RelativeTimeInterval)
OCPP2_CODEC(Cost)
OCPP2_CODEC(ConsumptionCost)
OCPP2_CODEC(SalesTariffEntry)
OCPP2_CODEC(SalesTariff)
OCPP2_CODEC(ChargingSchedulePeriod)
OCPP2_CODEC(ChargingSchedule)
OCPP2_CODEC(ChargingProfile)
OCPP2_CODEC(ChargingProfileCriterion)
OCPP2_CODEC(CompositeSchedule)
OCPP2_CODEC(ChargingLimit)

} // namespace type

namespace message {

struct SetChargingProfileRequest
{
    type::ChargingProfile chargingProfile;
    // The default is not neutral: OCPP reads evseId 0 as the station as a whole, so a forgotten
    // assignment would address every EVSE.
    std::int32_t evseId = 0;
    auto fields() const { return std::tie(chargingProfile, evseId); }
};
OCPP2_CODEC(SetChargingProfileRequest)
OCPP2_STATUS_RESPONSE(SetChargingProfileResponse, ChargingProfileStatusEnum)

struct GetChargingProfilesRequest
{
    type::ChargingProfileCriterion chargingProfile;
    std::int32_t requestId = 0;
    std::optional<std::int32_t> evseId;
    auto fields() const { return std::tie(chargingProfile, requestId, evseId); }
};
OCPP2_CODEC(GetChargingProfilesRequest)
OCPP2_STATUS_RESPONSE(GetChargingProfilesResponse, GetChargingProfileStatusEnum)

struct ReportChargingProfilesRequest
{
    type::ChargingLimitSourceEnum chargingLimitSource;
    std::vector<type::ChargingProfile> chargingProfile;
    std::int32_t evseId = 0;
    // Copied from the GetChargingProfilesRequest being answered; it ties together reports that
    // arrive as several messages, where a true tbc announces another.
    std::int32_t requestId = 0;
    std::optional<bool> tbc;
    auto fields() const { return std::tie(chargingLimitSource, chargingProfile, evseId, requestId, tbc); }
};
OCPP2_CODEC(ReportChargingProfilesRequest)

struct ClearChargingProfileRequest
{
    std::optional<type::ClearChargingProfile> chargingProfileCriteria;
    std::optional<std::int32_t> chargingProfileId;
    auto fields() const { return std::tie(chargingProfileCriteria, chargingProfileId); }
};
OCPP2_CODEC(ClearChargingProfileRequest)
OCPP2_STATUS_RESPONSE(ClearChargingProfileResponse, ClearChargingProfileStatusEnum)

struct GetCompositeScheduleRequest
{
    std::int32_t duration = 0;
    std::int32_t evseId = 0;
    // Empty leaves the choice of unit to the station, so read the unit from the returned schedule
    // and do not assume one.
    std::optional<type::ChargingRateUnitEnum> chargingRateUnit;
    auto fields() const { return std::tie(duration, evseId, chargingRateUnit); }
};
OCPP2_CODEC(GetCompositeScheduleRequest)

struct GetCompositeScheduleResponse
{
    type::GenericStatusEnum status;
    // Test before reading, since a rejected request has no schedule to return and dereferencing an
    // empty std::optional is undefined behaviour.
    std::optional<type::CompositeSchedule> schedule;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(status, schedule, statusInfo); }
};
OCPP2_CODEC(GetCompositeScheduleResponse)

struct NotifyChargingLimitRequest
{
    type::ChargingLimit chargingLimit;
    std::vector<type::ChargingSchedule> chargingSchedule;
    std::optional<std::int32_t> evseId;
    auto fields() const { return std::tie(chargingLimit, chargingSchedule, evseId); }
};
OCPP2_CODEC(NotifyChargingLimitRequest)

struct ClearedChargingLimitRequest
{
    type::ChargingLimitSourceEnum chargingLimitSource;
    std::optional<std::int32_t> evseId;
    auto fields() const { return std::tie(chargingLimitSource, evseId); }
};
OCPP2_CODEC(ClearedChargingLimitRequest)

struct NotifyEVChargingNeedsRequest
{
    type::ChargingNeeds chargingNeeds;
    std::int32_t evseId = 0;
    // An upper bound on schedule periods the vehicle can take; empty means it named no bound,
    // which is not the same as 0.
    std::optional<std::int32_t> maxScheduleTuples;
    auto fields() const { return std::tie(chargingNeeds, evseId, maxScheduleTuples); }
};
OCPP2_CODEC(NotifyEVChargingNeedsRequest)
OCPP2_STATUS_RESPONSE(NotifyEVChargingNeedsResponse, NotifyEVChargingNeedsStatusEnum)

struct NotifyEVChargingScheduleRequest
{
    type::ChargingSchedule chargingSchedule;
    std::int32_t evseId = 0;
    // Reference point for the periods of chargingSchedule, whose offsets in seconds cannot be
    // placed in time without it.
    ocpp::type::DateTime timeBase = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(chargingSchedule, evseId, timeBase); }
};
OCPP2_CODEC(NotifyEVChargingScheduleRequest)
OCPP2_STATUS_RESPONSE(NotifyEVChargingScheduleResponse, GenericStatusEnum)

} // namespace message
} // namespace ocpp2
