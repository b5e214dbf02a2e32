/*
 * Converts charging profiles, schedules, limits and needs, and the messages that carry them,
 * between C++ structs and nlohmann::json. Reading runs from the outside in: a message reads its
 * profile, the profile its schedules and each schedule its periods, and an exception at the bottom
 * ends the whole read. Besides picking out keys, three of the readers check the length of a list
 * as soon as it is read. The writers make no such check, so code that builds schedules has to keep
 * to the bounds itself.
 */
#include "messages/SmartCharging.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

namespace {

// The three bounded lists, checked right after they are read and before the next key.
void checkSchedulePeriods(const std::vector<ChargingSchedulePeriod>& periods, const json& j)
{
    // Both ends are valid: 1 and 1024 periods pass, 0 and 1025 throw. Only the number is looked
    // at, not whether the periods are sorted by startPeriod, so code that walks the list cannot
    // take that order for granted. The j passed on is the whole schedule object, not the list.
    if (periods.empty())
        throwListBoundError("Empty ChargingSchedule.chargingSchedulePeriod list. Requires between 1 and 1024 items", j);
    if (periods.size() > 1024)
        throwListBoundError("ChargingSchedule.chargingSchedulePeriod list contains more than 1024 items", j);
}

// One to three schedules pass and a fourth throws. Each schedule has been through
// checkSchedulePeriods() by then, so an accepted profile holds at most 3 * 1024 = 3072 periods.
void checkProfileSchedules(const std::vector<ChargingSchedule>& schedules, const json& j)
{
    if (schedules.empty())
        throwListBoundError("Empty ChargingProfile.chargingSchedule list. Requires between 1 and 3 items", j);
    if (schedules.size() > 3)
        throwListBoundError("ChargingProfile.chargingSchedule list contains more than 3 items", j);
}

// Has a lower bound only: 2000 periods pass here, while a ChargingSchedule with as many is
// refused.
void checkCompositePeriods(const std::vector<ChargingSchedulePeriod>& periods, const json& j)
{
    if (periods.empty())
        throwListBoundError("Empty CompositeSchedule.chargingSchedulePeriod list. Requires at least 1 item", j);
}

} // namespace

void to_json(json& j, const ACChargingParameters& value)
{
    j = json::object();
    writeRequired(j, "energyAmount", value.energyAmount);
    writeRequired(j, "evMaxCurrent", value.evMaxCurrent);
    writeRequired(j, "evMaxVoltage", value.evMaxVoltage);
    writeRequired(j, "evMinCurrent", value.evMinCurrent);
}

// All four values are required, so a reader of the AC part can use them without testing for
// presence. Their sizes and signs are not checked.
void from_json(const json& j, ACChargingParameters& value)
{
    readRequired(j, "energyAmount", value.energyAmount);
    readRequired(j, "evMaxCurrent", value.evMaxCurrent);
    readRequired(j, "evMaxVoltage", value.evMaxVoltage);
    readRequired(j, "evMinCurrent", value.evMinCurrent);
}

void to_json(json& j, const DCChargingParameters& value)
{
    j = json::object();
    writeRequired(j, "evMaxCurrent", value.evMaxCurrent);
    writeRequired(j, "evMaxVoltage", value.evMaxVoltage);
    writeOptional(j, "bulkSoC", value.bulkSoC);
    writeOptional(j, "energyAmount", value.energyAmount);
    writeOptional(j, "evEnergyCapacity", value.evEnergyCapacity);
    writeOptional(j, "evMaxPower", value.evMaxPower);
    writeOptional(j, "fullSoC", value.fullSoC);
    writeOptional(j, "stateOfCharge", value.stateOfCharge);
}

// Only evMaxCurrent and evMaxVoltage are required. energyAmount is optional here but required in
// ACChargingParameters, so code that handles both kinds has to test for it in the DC case.
void from_json(const json& j, DCChargingParameters& value)
{
    readRequired(j, "evMaxCurrent", value.evMaxCurrent);
    readRequired(j, "evMaxVoltage", value.evMaxVoltage);
    readOptional(j, "bulkSoC", value.bulkSoC);
    readOptional(j, "energyAmount", value.energyAmount);
    readOptional(j, "evEnergyCapacity", value.evEnergyCapacity);
    readOptional(j, "evMaxPower", value.evMaxPower);
    readOptional(j, "fullSoC", value.fullSoC);
    readOptional(j, "stateOfCharge", value.stateOfCharge);
}

void to_json(json& j, const ChargingNeeds& value)
{
    j = json::object();
    writeRequired(j, "requestedEnergyTransfer", value.requestedEnergyTransfer);
    writeOptional(j, "acChargingParameters", value.acChargingParameters);
    writeOptional(j, "dcChargingParameters", value.dcChargingParameters);
    writeOptional(j, "departureTime", value.departureTime);
}

// The AC and DC parts are both optional and are not compared with requestedEnergyTransfer. An
// object with both parts or with neither is read without complaint, and the caller has to settle
// which one counts.
void from_json(const json& j, ChargingNeeds& value)
{
    readRequired(j, "requestedEnergyTransfer", value.requestedEnergyTransfer);
    readOptional(j, "acChargingParameters", value.acChargingParameters);
    readOptional(j, "dcChargingParameters", value.dcChargingParameters);
    readOptional(j, "departureTime", value.departureTime);
}

void to_json(json& j, const ClearChargingProfile& value)
{
    // With no member set nothing below adds a key, and the value would be null but for this line;
    // with it the result is an empty object.
    j = json::object();
    writeOptional(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    writeOptional(j, "evseId", value.evseId);
    writeOptional(j, "stackLevel", value.stackLevel);
}

// An empty object is valid input. What a criterion with nothing set should match is up to the code
// that applies it.
void from_json(const json& j, ClearChargingProfile& value)
{
    readOptional(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    readOptional(j, "evseId", value.evseId);
    readOptional(j, "stackLevel", value.stackLevel);
}

void to_json(json& j, const RelativeTimeInterval& value)
{
    j = json::object();
    writeRequired(j, "start", value.start);
    writeOptional(j, "duration", value.duration);
}

// Only start is required. No end is worked out for an interval without a duration, so the caller
// has to handle an open one.
void from_json(const json& j, RelativeTimeInterval& value)
{
    readRequired(j, "start", value.start);
    readOptional(j, "duration", value.duration);
}

void to_json(json& j, const Cost& value)
{
    j = json::object();
    writeRequired(j, "amount", value.amount);
    writeRequired(j, "costKind", value.costKind);
    writeOptional(j, "amountMultiplier", value.amountMultiplier);
}

// amountMultiplier is carried beside amount and not applied to it. Code that calculates with
// amount has to take the multiplier into account itself, and has to cope with its absence.
void from_json(const json& j, Cost& value)
{
    readRequired(j, "amount", value.amount);
    readRequired(j, "costKind", value.costKind);
    readOptional(j, "amountMultiplier", value.amountMultiplier);
}

void to_json(json& j, const ConsumptionCost& value)
{
    j = json::object();
    writeRequired(j, "cost", value.cost);
    writeRequired(j, "startValue", value.startValue);
}

void from_json(const json& j, ConsumptionCost& value)
{
    // Written as required but read as optional, so a block that gives only its startValue is
    // accepted and the code that prices it must expect no cost.
    readOptional(j, "cost", value.cost);
    readRequired(j, "startValue", value.startValue);
}

void to_json(json& j, const SalesTariffEntry& value)
{
    j = json::object();
    writeRequired(j, "relativeTimeInterval", value.relativeTimeInterval);
    writeOptional(j, "consumptionCost", value.consumptionCost);
    writeOptional(j, "ePriceLevel", value.ePriceLevel);
}

// Everything but the time interval is optional. An entry may carry a price level, consumption
// costs, both or neither.
void from_json(const json& j, SalesTariffEntry& value)
{
    readRequired(j, "relativeTimeInterval", value.relativeTimeInterval);
    readOptional(j, "consumptionCost", value.consumptionCost);
    readOptional(j, "ePriceLevel", value.ePriceLevel);
}

void to_json(json& j, const SalesTariff& value)
{
    j = json::object();
    writeRequired(j, "id", value.id);
    writeRequired(j, "salesTariffEntry", value.salesTariffEntry);
    writeOptional(j, "numEPriceLevels", value.numEPriceLevels);
    writeOptional(j, "salesTariffDescription", value.salesTariffDescription);
}

// numEPriceLevels is taken as sent and not compared with the price levels found in the entries, so
// it is no proven upper bound for them.
void from_json(const json& j, SalesTariff& value)
{
    readRequired(j, "id", value.id);
    // Lenient on reading only: a tariff with an id and no entries gets through, though the writer
    // treats the key as required.
    readOptional(j, "salesTariffEntry", value.salesTariffEntry);
    readOptional(j, "numEPriceLevels", value.numEPriceLevels);
    readOptional(j, "salesTariffDescription", value.salesTariffDescription);
}

void to_json(json& j, const ChargingSchedulePeriod& value)
{
    j = json::object();
    writeRequired(j, "limit", value.limit);
    writeRequired(j, "startPeriod", value.startPeriod);
    writeOptional(j, "numberPhases", value.numberPhases);
    writeOptional(j, "phaseToUse", value.phaseToUse);
}

// The limit has no unit of its own. It is found in chargingRateUnit of the enclosing schedule, so
// a period handed on alone loses its meaning. The phase members are optional, and no default is
// named for them here.
void from_json(const json& j, ChargingSchedulePeriod& value)
{
    readRequired(j, "limit", value.limit);
    readRequired(j, "startPeriod", value.startPeriod);
    readOptional(j, "numberPhases", value.numberPhases);
    readOptional(j, "phaseToUse", value.phaseToUse);
}

// The length of the period list is not checked on writing. A schedule without periods is written
// as it is, and from_json would refuse the result.
void to_json(json& j, const ChargingSchedule& value)
{
    j = json::object();
    writeRequired(j, "chargingRateUnit", value.chargingRateUnit);
    writeRequired(j, "chargingSchedulePeriod", value.chargingSchedulePeriod);
    writeRequired(j, "id", value.id);
    writeOptional(j, "duration", value.duration);
    writeOptional(j, "minChargingRate", value.minChargingRate);
    writeOptional(j, "salesTariff", value.salesTariff);
    writeOptional(j, "startSchedule", value.startSchedule);
}

void from_json(const json& j, ChargingSchedule& value)
{
    readRequired(j, "chargingRateUnit", value.chargingRateUnit);
    readRequired(j, "chargingSchedulePeriod", value.chargingSchedulePeriod);
    // The list is already stored in value at this point, so after a throw value holds the rejected
    // periods and must not be used. id and the optional keys have not been read by then.
    checkSchedulePeriods(value.chargingSchedulePeriod, j);
    readRequired(j, "id", value.id);
    readOptional(j, "duration", value.duration);
    readOptional(j, "minChargingRate", value.minChargingRate);
    readOptional(j, "salesTariff", value.salesTariff);
    readOptional(j, "startSchedule", value.startSchedule);
}

// recurrencyKind is optional for every chargingProfileKind; nothing here ties the two together, so
// whoever builds a profile has to make them agree.
void to_json(json& j, const ChargingProfile& value)
{
    j = json::object();
    writeRequired(j, "chargingProfileKind", value.chargingProfileKind);
    writeRequired(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    writeRequired(j, "chargingSchedule", value.chargingSchedule);
    writeRequired(j, "id", value.id);
    writeRequired(j, "stackLevel", value.stackLevel);
    writeOptional(j, "recurrencyKind", value.recurrencyKind);
    writeOptional(j, "transactionId", value.transactionId);
    writeOptional(j, "validFrom", value.validFrom);
    writeOptional(j, "validTo", value.validTo);
}

void from_json(const json& j, ChargingProfile& value)
{
    readRequired(j, "chargingProfileKind", value.chargingProfileKind);
    readRequired(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    readRequired(j, "chargingSchedule", value.chargingSchedule);
    // Reading the list has already run the check of each schedule. With four schedules of which
    // the second has no periods, the error is therefore about the empty period list and not about
    // the number of schedules.
    checkProfileSchedules(value.chargingSchedule, j);
    readRequired(j, "id", value.id);
    readRequired(j, "stackLevel", value.stackLevel);
    readOptional(j, "recurrencyKind", value.recurrencyKind);
    // An absent key leaves the member as it was, so a profile struct that is used again keeps its
    // old transactionId. Read each profile into a fresh one if a missing id has to mean none.
    readOptionalKeep(j, "transactionId", value.transactionId);
    // The two ends are read independently and not compared; their order is for the caller to
    // check.
    readOptional(j, "validFrom", value.validFrom);
    readOptional(j, "validTo", value.validTo);
}

void to_json(json& j, const ChargingProfileCriterion& value)
{
    j = json::object();
    writeOptional(j, "chargingLimitSource", value.chargingLimitSource);
    writeOptional(j, "chargingProfileId", value.chargingProfileId);
    writeOptional(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    writeOptional(j, "stackLevel", value.stackLevel);
}

// All four keys are optional, and a criterion that sets several is read without asking whether
// they make sense together.
void from_json(const json& j, ChargingProfileCriterion& value)
{
    readOptional(j, "chargingLimitSource", value.chargingLimitSource);
    readOptional(j, "chargingProfileId", value.chargingProfileId);
    readOptional(j, "chargingProfilePurpose", value.chargingProfilePurpose);
    readOptional(j, "stackLevel", value.stackLevel);
}

void to_json(json& j, const CompositeSchedule& value)
{
    j = json::object();
    writeRequired(j, "chargingRateUnit", value.chargingRateUnit);
    writeRequired(j, "chargingSchedulePeriod", value.chargingSchedulePeriod);
    writeRequired(j, "duration", value.duration);
    writeRequired(j, "evseId", value.evseId);
    writeRequired(j, "scheduleStart", value.scheduleStart);
}

// duration is required here but optional in ChargingSchedule. The start key differs as well,
// scheduleStart here and startSchedule there; the keys are plain strings, so a mix-up compiles and
// shows only when a message is read.
void from_json(const json& j, CompositeSchedule& value)
{
    readRequired(j, "chargingRateUnit", value.chargingRateUnit);
    readRequired(j, "chargingSchedulePeriod", value.chargingSchedulePeriod);
    checkCompositePeriods(value.chargingSchedulePeriod, j);
    readRequired(j, "duration", value.duration);
    readRequired(j, "evseId", value.evseId);
    readRequired(j, "scheduleStart", value.scheduleStart);
}

void to_json(json& j, const ChargingLimit& value)
{
    j = json::object();
    writeRequired(j, "chargingLimitSource", value.chargingLimitSource);
    writeOptional(j, "isGridCritical", value.isGridCritical);
}

// The source of the limit is required, the critical flag is not, and no default for it is named
// here.
void from_json(const json& j, ChargingLimit& value)
{
    readRequired(j, "chargingLimitSource", value.chargingLimitSource);
    readOptional(j, "isGridCritical", value.isGridCritical);
}

} // namespace type

namespace message {

void to_json(json& j, const SetChargingProfileRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingProfile", value.chargingProfile);
    writeRequired(j, "evseId", value.evseId);
}

// The profile is read first, so its list bounds are checked before evseId is looked at. A message
// with five schedules and no evseId fails on the schedules.
void from_json(const json& j, SetChargingProfileRequest& value)
{
    readRequired(j, "chargingProfile", value.chargingProfile);
    readRequired(j, "evseId", value.evseId);
}

// The macro supplies both directions for a plain status response and has to stay in this namespace
// for the library to find them.
OCPP2_STATUS_RESPONSE_CODEC(SetChargingProfileResponse)

void to_json(json& j, const GetChargingProfilesRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingProfile", value.chargingProfile);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "evseId", value.evseId);
}

// chargingProfile is required even when the sender wants no narrowing, while evseId may be left
// out. requestId is required too, and ReportChargingProfilesRequest carries the same key, which
// lets reports be matched with their request.
void from_json(const json& j, GetChargingProfilesRequest& value)
{
    readRequired(j, "chargingProfile", value.chargingProfile);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "evseId", value.evseId);
}

OCPP2_STATUS_RESPONSE_CODEC(GetChargingProfilesResponse)

void to_json(json& j, const ReportChargingProfilesRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingLimitSource", value.chargingLimitSource);
    writeRequired(j, "chargingProfile", value.chargingProfile);
    writeRequired(j, "evseId", value.evseId);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "tbc", value.tbc);
}

void from_json(const json& j, ReportChargingProfilesRequest& value)
{
    readRequired(j, "chargingLimitSource", value.chargingLimitSource);
    // Optional on reading though written as required, so a report without profiles is accepted. A
    // profile that is present still has to meet the bounds on its schedules.
    readOptional(j, "chargingProfile", value.chargingProfile);
    readRequired(j, "evseId", value.evseId);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "tbc", value.tbc);
}

void to_json(json& j, const ClearChargingProfileRequest& value)
{
    j = json::object();
    writeOptional(j, "chargingProfileCriteria", value.chargingProfileCriteria);
    writeOptional(j, "chargingProfileId", value.chargingProfileId);
}

// Criteria and id are both optional and not exclusive here. A request with neither is read as
// well, so the handler has to decide what that clears before it deletes anything.
void from_json(const json& j, ClearChargingProfileRequest& value)
{
    readOptional(j, "chargingProfileCriteria", value.chargingProfileCriteria);
    readOptional(j, "chargingProfileId", value.chargingProfileId);
}

OCPP2_STATUS_RESPONSE_CODEC(ClearChargingProfileResponse)

void to_json(json& j, const GetCompositeScheduleRequest& value)
{
    j = json::object();
    writeRequired(j, "duration", value.duration);
    writeRequired(j, "evseId", value.evseId);
    writeOptional(j, "chargingRateUnit", value.chargingRateUnit);
}

// The unit is optional in the request but required in the CompositeSchedule of the answer, so the
// handler has to choose one when the request names none.
void from_json(const json& j, GetCompositeScheduleRequest& value)
{
    readRequired(j, "duration", value.duration);
    readRequired(j, "evseId", value.evseId);
    readOptional(j, "chargingRateUnit", value.chargingRateUnit);
}

// Written out instead of using the macro, because a schedule goes along with status and
// statusInfo.
void to_json(json& j, const GetCompositeScheduleResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "schedule", value.schedule);
    writeOptional(j, "statusInfo", value.statusInfo);
}

// schedule is not tied to status: a response that reports success without a schedule is read all
// the same. Callers should test for the schedule itself and not infer it from the status.
void from_json(const json& j, GetCompositeScheduleResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "schedule", value.schedule);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const NotifyChargingLimitRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingLimit", value.chargingLimit);
    writeOptional(j, "chargingSchedule", value.chargingSchedule);
    writeOptional(j, "evseId", value.evseId);
}

// A limit may be announced without schedules. Those that are present are held to the same bounds
// as in a profile, so one schedule without periods makes the whole notification fail.
void from_json(const json& j, NotifyChargingLimitRequest& value)
{
    readRequired(j, "chargingLimit", value.chargingLimit);
    readOptional(j, "chargingSchedule", value.chargingSchedule);
    readOptional(j, "evseId", value.evseId);
}

void to_json(json& j, const ClearedChargingLimitRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingLimitSource", value.chargingLimitSource);
    writeOptional(j, "evseId", value.evseId);
}

// Only the source of the lifted limit is required. Without evseId the message does not say where
// the limit applied, and the handler has to allow for that.
void from_json(const json& j, ClearedChargingLimitRequest& value)
{
    readRequired(j, "chargingLimitSource", value.chargingLimitSource);
    readOptional(j, "evseId", value.evseId);
}

void to_json(json& j, const NotifyEVChargingNeedsRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingNeeds", value.chargingNeeds);
    writeRequired(j, "evseId", value.evseId);
    writeOptional(j, "maxScheduleTuples", value.maxScheduleTuples);
}

// maxScheduleTuples is optional and not checked against the 1024 periods a ChargingSchedule may
// hold, so a larger number has to be cut down by the code that builds the schedule.
void from_json(const json& j, NotifyEVChargingNeedsRequest& value)
{
    readRequired(j, "chargingNeeds", value.chargingNeeds);
    readRequired(j, "evseId", value.evseId);
    readOptional(j, "maxScheduleTuples", value.maxScheduleTuples);
}

OCPP2_STATUS_RESPONSE_CODEC(NotifyEVChargingNeedsResponse)

void to_json(json& j, const NotifyEVChargingScheduleRequest& value)
{
    j = json::object();
    writeRequired(j, "chargingSchedule", value.chargingSchedule);
    writeRequired(j, "evseId", value.evseId);
    writeRequired(j, "timeBase", value.timeBase);
}

// All three keys are required, chargingSchedule included, which NotifyChargingLimitRequest leaves
// optional. timeBase is read last, so the check on the periods comes before it.
void from_json(const json& j, NotifyEVChargingScheduleRequest& value)
{
    readRequired(j, "chargingSchedule", value.chargingSchedule);
    readRequired(j, "evseId", value.evseId);
    readRequired(j, "timeBase", value.timeBase);
}

OCPP2_STATUS_RESPONSE_CODEC(NotifyEVChargingScheduleResponse)

} // namespace message
} // namespace ocpp2
