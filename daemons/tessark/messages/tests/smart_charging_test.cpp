// Charging profiles, schedules and their list bounds; transactions, meter values and
// reservations, including the records the daemon stores as JSON.
#include "PayloadCases.h"
#include "messages/SmartCharging.h"
#include "messages/Transactions.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace ocpp2;
using ocpp2test::PayloadCase;

namespace {

std::string periods(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"limit":16,"startPeriod":)") + std::to_string(i * 60) + "}";
    return text + "]";
}

std::string schedule(int periodCount, int id = 1)
{
    return R"({"chargingRateUnit":"A","chargingSchedulePeriod":)" + periods(periodCount) + R"(,"id":)" + std::to_string(id) + "}";
}

std::string profile(const std::vector<std::string>& schedules, const std::string& rest = R"(,"id":9,"stackLevel":0)")
{
    std::string list;
    for (const std::string& s : schedules)
        list += (list.empty() ? "" : ",") + s;
    return R"({"chargingProfileKind":"Absolute","chargingProfilePurpose":"TxProfile","chargingSchedule":[)" + list + "]" + rest + "}";
}

const char* const kTooManyPeriods = "[json.exception.other_error.597] ChargingSchedule.chargingSchedulePeriod list contains more than 1024 items";
const char* const kNoPeriods =
    "[json.exception.other_error.597] Empty ChargingSchedule.chargingSchedulePeriod list. Requires between 1 and 1024 items";
const char* const kTooManySchedules = "[json.exception.other_error.597] ChargingProfile.chargingSchedule list contains more than 3 items";
const char* const kNoSchedules =
    "[json.exception.other_error.597] Empty ChargingProfile.chargingSchedule list. Requires between 1 and 3 items";
const char* const kNoCompositePeriods =
    "[json.exception.other_error.597] Empty CompositeSchedule.chargingSchedulePeriod list. Requires at least 1 item";

TEST(TessarkMessagesSmartCharging, ListBounds)
{
    const std::string s1 = schedule(1);
    const std::string composite = R"({"status":"Accepted","schedule":{"chargingRateUnit":"W","chargingSchedulePeriod":)";
    const std::string compositeRest = R"(,"duration":60,"evseId":1,"scheduleStart":"2026-03-01T10:00:00Z"}})";
    const std::string timeBase = R"(,"evseId":1,"timeBase":"2026-03-01T10:00:00Z"})";
    const PayloadCase cases[] = {
        {"NotifyEVChargingScheduleRequest", R"({"chargingSchedule":)" + schedule(1024) + timeBase, ""},
        {"NotifyEVChargingScheduleRequest", R"({"chargingSchedule":)" + schedule(1025) + timeBase, kTooManyPeriods},
        {"NotifyEVChargingScheduleRequest", R"({"chargingSchedule":)" + schedule(0) + timeBase, kNoPeriods},
        // The bound is checked before the schedule's id is read.
        {"NotifyEVChargingScheduleRequest", R"({"chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[]}})", kNoPeriods},
        {"NotifyEVChargingScheduleRequest", R"({"chargingSchedule":{"chargingSchedulePeriod":[]}})",
         "[json.exception.out_of_range.403] key 'chargingRateUnit' not found"},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({s1, s1, s1}) + R"(,"evseId":0})", ""},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({s1, s1, s1, s1}) + R"(,"evseId":0})", kTooManySchedules},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({}) + R"(,"evseId":0})", kNoSchedules},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({}, "") + "}", kNoSchedules},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({schedule(0)}, "") + "}", kNoPeriods},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({s1, schedule(1025)}) + R"(,"evseId":0})", kTooManyPeriods},
        {"SetChargingProfileRequest", R"({"chargingProfile":)" + profile({s1}, R"(,"id":9)") + "}",
         "[json.exception.out_of_range.403] key 'stackLevel' not found"},
        {"RequestStartTransactionRequest",
         R"({"idToken":{"idToken":"A","type":"Local"},"remoteStartId":1,"chargingProfile":)" + profile({s1, s1, s1, s1}) + "}",
         kTooManySchedules},
        {"ReportChargingProfilesRequest",
         R"({"chargingLimitSource":"CSO","evseId":1,"requestId":2,"chargingProfile":[)" + profile({s1}) + "," + profile({}) + "]}",
         kNoSchedules},
        {"NotifyChargingLimitRequest", R"({"chargingLimit":{"chargingLimitSource":"EMS"},"chargingSchedule":[)" + schedule(0) + "]}",
         kNoPeriods},
        {"GetCompositeScheduleResponse", composite + "[]" + compositeRest, kNoCompositePeriods},
        {"GetCompositeScheduleResponse", composite + "[]}}", kNoCompositePeriods},
        {"GetCompositeScheduleResponse", composite + periods(2000) + compositeRest, ""},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " " + c.input.substr(0, 200));
        json written;
        const std::string error = ocpp2test::rewriteError(c.payload, json::parse(c.input), &written);
        EXPECT_EQ(error, c.expected);
    }
}

TEST(TessarkMessagesSmartCharging, Payloads)
{
    const std::string p = R"({"limit":16,"startPeriod":0})";
    const std::string pw = R"({"limit":16.0,"startPeriod":0})";
    const PayloadCase cases[] = {
        {"SetChargingProfileRequest",
         R"({"evseId":1,"chargingProfile":{"id":4,"stackLevel":-2,"chargingProfileKind":"recurring","chargingProfilePurpose":"TxDefaultProfile",)"
         R"("recurrencyKind":"Daily","transactionId":"","validFrom":"2026-01-01T00:00:00Z","customData":{"vendorId":"v"},)"
         R"("chargingSchedule":[{"id":1,"chargingRateUnit":"W","duration":3600,"minChargingRate":6,"startSchedule":"2026-01-01T00:00:00Z",)"
         R"("chargingSchedulePeriod":[{"limit":11000.5,"startPeriod":0,"numberPhases":3,"phaseToUse":1}],)"
         R"("salesTariff":{"id":2,"numEPriceLevels":2,"salesTariffDescription":"",)"
         R"("salesTariffEntry":[{"relativeTimeInterval":{"start":0},"ePriceLevel":1,"consumptionCost":[{"startValue":1,"cost":[]}]}]}}]}})",
         R"({"chargingProfile":{"chargingProfileKind":"Recurring","chargingProfilePurpose":"TxDefaultProfile",)"
         R"("chargingSchedule":[{"chargingRateUnit":"W","chargingSchedulePeriod":[{"limit":11000.5,"numberPhases":3,"phaseToUse":1,"startPeriod":0}],)"
         R"("duration":3600,"id":1,"minChargingRate":6.0,"salesTariff":{"id":2,"numEPriceLevels":2,)"
         R"("salesTariffEntry":[{"consumptionCost":[{"cost":[],"startValue":1.0}],"ePriceLevel":1,"relativeTimeInterval":{"start":0}}]},)"
         R"("startSchedule":"2026-01-01T00:00:00Z"}],"id":4,"recurrencyKind":"Daily","stackLevel":-2,"validFrom":"2026-01-01T00:00:00Z"},"evseId":1})"},
        // Lists that are always written, even when absent on reading.
        {"NotifyEVChargingScheduleRequest",
         R"({"evseId":1,"timeBase":"2026-03-01T10:00:00Z","chargingSchedule":{"id":1,"chargingRateUnit":"A","chargingSchedulePeriod":[)" + p +
             R"(],"salesTariff":{"id":3,"salesTariffEntry":[{"relativeTimeInterval":{"start":0,"duration":60},"consumptionCost":[{"startValue":0}]}]}}})",
         R"({"chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[)" + pw +
             R"(],"id":1,"salesTariff":{"id":3,"salesTariffEntry":[{"consumptionCost":[{"cost":[],"startValue":0.0}],"relativeTimeInterval":{"duration":60,"start":0}}]}},)"
             R"("evseId":1,"timeBase":"2026-03-01T10:00:00Z"})"},
        {"NotifyEVChargingScheduleRequest",
         R"({"evseId":1,"timeBase":"x","chargingSchedule":{"id":1,"chargingRateUnit":"A","chargingSchedulePeriod":[)" + p +
             R"(],"salesTariff":{"id":3}}})",
         R"({"chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[)" + pw +
             R"(],"id":1,"salesTariff":{"id":3,"salesTariffEntry":[]}},"evseId":1,"timeBase":""})"},
        {"NotifyEVChargingScheduleRequest",
         R"({"evseId":1,"timeBase":"2026-03-01T10:00:00Z","chargingSchedule":{"id":1,"chargingRateUnit":"A","chargingSchedulePeriod":[{"limit":"16","startPeriod":0}]}})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {"ReportChargingProfilesRequest", R"({"chargingLimitSource":"cso","evseId":1,"requestId":2,"tbc":false})",
         R"({"chargingLimitSource":"CSO","chargingProfile":[],"evseId":1,"requestId":2,"tbc":false})"},
        {"ReportChargingProfilesRequest", R"({"chargingLimitSource":"CSO","evseId":1,"requestId":2,"chargingProfile":[]})",
         R"({"chargingLimitSource":"CSO","chargingProfile":[],"evseId":1,"requestId":2})"},
        {"GetChargingProfilesRequest", R"({"chargingProfile":{},"requestId":1})", R"({"chargingProfile":{},"requestId":1})"},
        {"GetChargingProfilesRequest",
         R"({"chargingProfile":{"chargingLimitSource":["EMS","so"],"chargingProfileId":[1,2],"chargingProfilePurpose":"TxProfile","stackLevel":0},"requestId":1,"evseId":0})",
         R"({"chargingProfile":{"chargingLimitSource":["EMS","SO"],"chargingProfileId":[1,2],"chargingProfilePurpose":"TxProfile","stackLevel":0},"evseId":0,"requestId":1})"},
        {"GetChargingProfilesRequest", R"({"chargingProfile":{"chargingLimitSource":["EMS","Grid"]},"requestId":1})",
         "[json.exception.other_error.595] Invalid enum value of ChargingLimitSourceEnum: Grid"},
        {"GetChargingProfilesRequest", R"({"requestId":1})", "[json.exception.out_of_range.403] key 'chargingProfile' not found"},
        {"ClearChargingProfileRequest", R"({})", R"({})"},
        {"ClearChargingProfileRequest", R"(null)", R"({})"},
        {"ClearChargingProfileRequest", R"({"chargingProfileId":3,"chargingProfileCriteria":{}})",
         R"({"chargingProfileCriteria":{},"chargingProfileId":3})"},
        {"ClearChargingProfileRequest", R"({"chargingProfileCriteria":{"evseId":1,"stackLevel":2,"chargingProfilePurpose":"ChargingStationMaxProfile"}})",
         R"({"chargingProfileCriteria":{"chargingProfilePurpose":"ChargingStationMaxProfile","evseId":1,"stackLevel":2}})"},
        {"ClearChargingProfileResponse", R"({"status":"unknown"})", R"({"status":"Unknown"})"},
        {"GetCompositeScheduleRequest", R"({"duration":60,"evseId":0,"chargingRateUnit":"w"})", R"({"chargingRateUnit":"W","duration":60,"evseId":0})"},
        {"GetCompositeScheduleRequest", R"({"evseId":0})", "[json.exception.out_of_range.403] key 'duration' not found"},
        {"GetCompositeScheduleResponse", R"({"status":"Rejected","statusInfo":{"reasonCode":"NoSchedule"}})",
         R"({"status":"Rejected","statusInfo":{"reasonCode":"NoSchedule"}})"},
        {"GetCompositeScheduleResponse",
         R"({"status":"Accepted","schedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[)" + p + R"(],"duration":60,"evseId":1}})",
         "[json.exception.out_of_range.403] key 'scheduleStart' not found"},
        {"NotifyChargingLimitRequest", R"({"chargingLimit":{"chargingLimitSource":"EMS","isGridCritical":false},"chargingSchedule":[]})",
         R"({"chargingLimit":{"chargingLimitSource":"EMS","isGridCritical":false}})"},
        {"NotifyChargingLimitRequest", R"({"chargingLimit":{"chargingLimitSource":"EMS","isGridCritical":"yes"}})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"ClearedChargingLimitRequest", R"({"chargingLimitSource":"Other","evseId":2})", R"({"chargingLimitSource":"Other","evseId":2})"},
        {"NotifyEVChargingNeedsRequest",
         R"({"evseId":1,"maxScheduleTuples":3,"chargingNeeds":{"requestedEnergyTransfer":"DC","departureTime":"2026-03-01T18:00:00Z",)"
         R"("dcChargingParameters":{"evMaxCurrent":200,"evMaxVoltage":400,"stateOfCharge":150,"fullSoC":100}}})",
         R"({"chargingNeeds":{"dcChargingParameters":{"evMaxCurrent":200,"evMaxVoltage":400,"fullSoC":100,"stateOfCharge":150},)"
         R"("departureTime":"2026-03-01T18:00:00Z","requestedEnergyTransfer":"DC"},"evseId":1,"maxScheduleTuples":3})"},
        {"NotifyEVChargingNeedsRequest",
         R"({"evseId":1,"chargingNeeds":{"requestedEnergyTransfer":"AC_three_phase","acChargingParameters":{"energyAmount":1,"evMaxCurrent":2,"evMaxVoltage":3}}})",
         "[json.exception.out_of_range.403] key 'evMinCurrent' not found"},
        {"NotifyEVChargingNeedsResponse", R"({"status":"Processing"})", R"({"status":"Processing"})"},
        {"SetChargingProfileResponse", R"({"status":"Rejected"})", R"({"status":"Rejected"})"},
        {"GetChargingProfilesResponse", R"({"status":"NoProfiles"})", R"({"status":"NoProfiles"})"},
        {"NotifyEVChargingScheduleResponse", R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
    };
    ocpp2test::checkCases(cases);
}

TEST(TessarkMessagesSmartCharging, WritersCheckNothing)
{
    type::CompositeSchedule composite;
    composite.chargingRateUnit = ocpp2_enum_decl::ChargingRateUnitEnum::W;
    composite.duration = 10;
    EXPECT_EQ(json(composite).dump(), R"({"chargingRateUnit":"W","chargingSchedulePeriod":[],"duration":10,"evseId":0,"scheduleStart":""})");
    EXPECT_THROW(json(composite).get<type::CompositeSchedule>(), json::other_error);

    type::ChargingProfile profile;
    profile.chargingProfileKind = ocpp2_enum_decl::ChargingProfileKindEnum::Relative;
    profile.chargingProfilePurpose = ocpp2_enum_decl::ChargingProfilePurposeEnum::TxProfile;
    profile.chargingSchedule.resize(4);
    for (type::ChargingSchedule& s : profile.chargingSchedule) {
        s.chargingRateUnit = ocpp2_enum_decl::ChargingRateUnitEnum::A;
        s.chargingSchedulePeriod.push_back(type::ChargingSchedulePeriod{5, 0, std::nullopt, std::nullopt});
    }
    const json written = profile;
    EXPECT_EQ(written.at("chargingSchedule").size(), 4u);
    EXPECT_FALSE(written.contains("validFrom"));
    EXPECT_FALSE(written.contains("transactionId"));
    EXPECT_EQ(written.at("chargingSchedule").at(0).at("chargingSchedulePeriod").dump(), R"([{"limit":5.0,"startPeriod":0}])");
}

TEST(TessarkMessagesSmartCharging, AbsentTransactionIdLeavesTheMember)
{
    const json input = json::parse(profile({schedule(1)}));
    type::ChargingProfile profile;
    profile.transactionId = QStringLiteral("tx-1");
    from_json(input, profile);
    EXPECT_EQ(profile.transactionId, type::IdentifierString("tx-1"));
    EXPECT_TRUE(input.get<type::ChargingProfile>().transactionId.isEmpty());
}

TEST(TessarkMessagesTransactions, Payloads)
{
    const std::string tx = R"("eventType":"Updated","seqNo":3,"timestamp":"2026-03-01T10:15:30Z","transactionInfo":{"transactionId":"T1"},"triggerReason":"MeterValuePeriodic")";
    const PayloadCase cases[] = {
        {"TransactionEventRequest", "{" + tx + R"(,"meterValue":[]})", "{" + tx + "}"},
        {"TransactionEventRequest", "{" + tx + R"(,"offline":false})", "{" + tx + R"(,"offline":false})"},
        {"TransactionEventRequest",
         "{" + tx + R"(,"meterValue":[{"timestamp":"2026-03-01T10:15:30Z","sampledValue":[{"value":5,"unitOfMeasure":{}}]}]})",
         "{" + tx + R"(,"meterValue":[{"sampledValue":[{"unitOfMeasure":{},"value":5.0}],"timestamp":"2026-03-01T10:15:30Z"}]})"},
        {"TransactionEventRequest",
         "{" + tx + R"(,"meterValue":[{"timestamp":"2026-03-01T10:15:30Z","sampledValue":[{"value":1},{"value":2,"measurand":"Power.Wrong"}]}]})",
         "[json.exception.other_error.595] Invalid enum value of MeasurandEnum: Power.Wrong"},
        {"TransactionEventRequest",
         R"({"eventType":"Ended","seqNo":9,"timestamp":"2026-03-01T10:15:30Z","triggerReason":"StopAuthorized","cableMaxCurrent":32,)"
         R"("numberOfPhasesUsed":3,"reservationId":4,"evse":{"id":1,"connectorId":1},"idToken":{"idToken":"A","type":"Local"},)"
         R"("transactionInfo":{"transactionId":"T1","chargingState":"idle","remoteStartId":5,"stoppedReason":"Local","timeSpentCharging":60},)"
         R"("meterValue":[{"timestamp":"2026-03-01T10:15:30Z","sampledValue":[{"value":1.5,"context":"Transaction.End",)"
         R"("location":"Outlet","measurand":"Energy.Active.Import.Register","phase":"L1-N",)"
         R"("signedMeterValue":{"encodingMethod":"OCMF","publicKey":"K","signedMeterData":"D","signingMethod":"ECDSA"},)"
         R"("unitOfMeasure":{"unit":"kWh","multiplier":3}}]}],"offline":true})",
         R"({"cableMaxCurrent":32,"eventType":"Ended","evse":{"connectorId":1,"id":1},"idToken":{"idToken":"A","type":"Local"},)"
         R"("meterValue":[{"sampledValue":[{"context":"Transaction.End","location":"Outlet","measurand":"Energy.Active.Import.Register",)"
         R"("phase":"L1-N","signedMeterValue":{"encodingMethod":"OCMF","publicKey":"K","signedMeterData":"D","signingMethod":"ECDSA"},)"
         R"("unitOfMeasure":{"multiplier":3,"unit":"kWh"},"value":1.5}],"timestamp":"2026-03-01T10:15:30Z"}],"numberOfPhasesUsed":3,)"
         R"("offline":true,"reservationId":4,"seqNo":9,"timestamp":"2026-03-01T10:15:30Z",)"
         R"("transactionInfo":{"chargingState":"Idle","remoteStartId":5,"stoppedReason":"Local","timeSpentCharging":60,"transactionId":"T1"},)"
         R"("triggerReason":"StopAuthorized"})"},
        {"TransactionEventRequest", R"({"eventType":"Started","seqNo":0,"timestamp":"2026-03-01T10:15:30Z","triggerReason":"Authorized"})",
         "[json.exception.out_of_range.403] key 'transactionInfo' not found"},
        {"TransactionEventRequest", "{" + tx + R"(,"offline":0})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {"TransactionEventResponse", R"({})", R"({})"},
        {"TransactionEventResponse", R"({"totalCost":3,"chargingPriority":1,"idTokenInfo":{"status":"Accepted"},"updatedPersonalMessage":{"content":"c","format":"HTML"}})",
         R"({"chargingPriority":1,"idTokenInfo":{"status":"Accepted"},"totalCost":3.0,"updatedPersonalMessage":{"content":"c","format":"HTML"}})"},
        {"MeterValuesRequest", R"({"evseId":1})", R"({"evseId":1,"meterValue":[]})"},
        {"MeterValuesRequest", R"({"evseId":1,"meterValue":[{"timestamp":"2026-03-01T10:15:30Z"}]})",
         R"({"evseId":1,"meterValue":[{"sampledValue":[],"timestamp":"2026-03-01T10:15:30Z"}]})"},
        {"MeterValuesRequest", R"({"evseId":1,"meterValue":[{"sampledValue":[]}]})", "[json.exception.out_of_range.403] key 'timestamp' not found"},
        {"MeterValuesRequest",
         R"({"evseId":1,"meterValue":[{"timestamp":"2026-03-01T10:15:30Z","sampledValue":[{"value":1,"location":"Roof"}]}]})",
         "[json.exception.other_error.595] Invalid enum value of LocationEnum: Roof"},
        {"MeterValuesRequest",
         R"({"evseId":1,"meterValue":[{"timestamp":"2026-03-01T10:15:30Z","sampledValue":[{"value":1,"signedMeterValue":{"encodingMethod":"E","publicKey":"K","signingMethod":"S"}}]}]})",
         "[json.exception.out_of_range.403] key 'signedMeterData' not found"},
        {"GetTransactionStatusRequest", R"({})", R"({})"},
        {"GetTransactionStatusRequest", R"({"transactionId":""})", R"({})"},
        {"GetTransactionStatusRequest", R"({"transactionId":"T9"})", R"({"transactionId":"T9"})"},
        {"GetTransactionStatusResponse", R"({"messagesInQueue":false,"ongoingIndicator":false})", R"({"messagesInQueue":false,"ongoingIndicator":false})"},
        {"GetTransactionStatusResponse", R"({"messagesInQueue":1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {"RequestStartTransactionRequest",
         R"({"idToken":{"idToken":"A","type":"Local"},"remoteStartId":7,"evseId":1,"groupIdToken":{"idToken":"G","type":"Central"}})",
         R"({"evseId":1,"groupIdToken":{"idToken":"G","type":"Central"},"idToken":{"idToken":"A","type":"Local"},"remoteStartId":7})"},
        {"RequestStartTransactionResponse", R"({"status":"accepted","transactionId":"T1"})", R"({"status":"Accepted","transactionId":"T1"})"},
        {"RequestStopTransactionRequest", R"({})", "[json.exception.out_of_range.403] key 'transactionId' not found"},
        {"RequestStopTransactionRequest", R"({"transactionId":""})", R"({"transactionId":""})"},
        {"RequestStopTransactionResponse", R"({"status":"Rejected"})", R"({"status":"Rejected"})"},
        {"ReserveNowRequest",
         R"({"id":3,"expiryDateTime":"2026-03-01T12:00:00+01:00","idToken":{"idToken":"A","type":"Local"},"connectorType":"ctype2","evseId":1})",
         R"({"connectorType":"cType2","evseId":1,"expiryDateTime":"2026-03-01T12:00:00+01:00","id":3,"idToken":{"idToken":"A","type":"Local"}})"},
        {"ReserveNowRequest", R"({"id":3,"idToken":{"idToken":"A","type":"Local"}})", "[json.exception.out_of_range.403] key 'expiryDateTime' not found"},
        {"ReserveNowResponse", R"({"status":"Occupied"})", R"({"status":"Occupied"})"},
        {"CancelReservationRequest", R"({"reservationId":3})", R"({"reservationId":3})"},
        {"CancelReservationResponse", R"({"status":"Accepted"})", R"({"status":"Accepted"})"},
        {"ReservationStatusUpdateRequest", R"({"reservationId":3,"reservationUpdateStatus":"expired"})",
         R"({"reservationId":3,"reservationUpdateStatus":"Expired"})"},
        {"CostUpdatedRequest", R"({"totalCost":12,"transactionId":"T1"})", R"({"totalCost":12.0,"transactionId":"T1"})"},
        {"CostUpdatedRequest", R"({"totalCost":true,"transactionId":"T1"})", "[json.exception.type_error.302] type must be number, but is boolean"},
    };
    ocpp2test::checkCases(cases);
}

TEST(TessarkMessagesTransactions, StoredRecordsReadBackEqual)
{
    message::TransactionEventRequest event;
    event.eventType = ocpp2_enum_decl::TransactionEventEnum::Updated;
    event.seqNo = 12;
    event.timestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:15:30.750Z"));
    event.transactionInfo.transactionId = QStringLiteral("T-1");
    event.transactionInfo.chargingState = ocpp2_enum_decl::ChargingStateEnum::SuspendedEV;
    event.triggerReason = ocpp2_enum_decl::TriggerReasonEnum::ChargingStateChanged;
    event.offline = false;
    event.evse = type::EVSE{1, 1};
    type::MeterValue meter;
    meter.timestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:15:00+01:00"));
    type::SampledValue sample;
    sample.value = 7;
    sample.unitOfMeasure = type::UnitOfMeasure{0, QString()};
    meter.sampledValue = {sample};
    event.meterValue = {meter};

    const type::MeterValue meterBack = json::parse(json(meter).dump()).get<type::MeterValue>();
    EXPECT_EQ(meterBack, meter);

    message::TransactionEventRequest back = json::parse(json(event).dump()).get<message::TransactionEventRequest>();
    // Date-times are kept to the second.
    EXPECT_EQ(back.timestamp.toString(), QStringLiteral("2026-03-01T10:15:30Z"));
    back.timestamp = event.timestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:15:30Z"));
    EXPECT_EQ(back, event);
    ASSERT_TRUE(back.offline);
    EXPECT_FALSE(*back.offline);

    event.meterValue.clear();
    EXPECT_FALSE(json(event).contains("meterValue"));
    EXPECT_EQ(json(event).get<message::TransactionEventRequest>(), event);
}

TEST(TessarkMessagesTransactions, AbsentTransactionIdLeavesTheMember)
{
    message::RequestStartTransactionResponse response;
    response.transactionId = QStringLiteral("T1");
    from_json(json::parse(R"({"status":"Rejected"})"), response);
    EXPECT_EQ(response.transactionId, type::IdentifierString("T1"));
    message::GetTransactionStatusRequest request;
    request.transactionId = QStringLiteral("T2");
    from_json(json::object(), request);
    EXPECT_EQ(request.transactionId, type::IdentifierString("T2"));
}

} // namespace
