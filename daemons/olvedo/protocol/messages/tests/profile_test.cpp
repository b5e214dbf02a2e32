// Charging profiles, schedules and periods as the CSMS sends them: types only, all or nothing.
#include "messages/Types.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace ocpp::type;

// Puts the text into an array so that a value of any kind can be parsed, as older Qt parsers take
// only an object or array at the top. Malformed text gives an empty array and so an undefined
// value, which a reader would refuse for a reason other than the one meant.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// The lower case "a" and the start 60.0 are deliberate: the unit is read without regard to case,
// and a number with no fraction counts as an integer.
const char kSchedule[] = R"({"chargingRateUnit":"a","chargingSchedulePeriod":[{"startPeriod":60.0,"limit":16}]})";

// Only types and known texts are checked, not ranges: a stack level of -2 and an empty period list
// both pass. An optional key may be missing but not null or empty, as the transactionId and
// validFrom rows show. One bad period, such as a start of 60.5 after a good one, refuses the whole
// profile.
TEST(OlvedoProfile, ProfilesReadAsTabled)
{
    const struct
    {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"minimal", std::string(R"({"chargingProfileId":1,"stackLevel":-2,"chargingProfilePurpose":"txprofile","chargingProfileKind":"Recurring","chargingSchedule":)") + kSchedule + "}", true},
        {"all_optionals", std::string(R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Recurring","recurrencyKind":"daily","transactionId":4,"validFrom":"2024-05-01T10:00:00Z","validTo":"2024-05-02T10:00:00+02:00","chargingSchedule":)") + kSchedule + "}", true},
        {"null_transaction", std::string(R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","transactionId":null,"chargingSchedule":)") + kSchedule + "}", false},
        {"empty_valid_from", std::string(R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","validFrom":"","chargingSchedule":)") + kSchedule + "}", false},
        {"no_schedule", R"({"chargingProfileId":"x","stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute"})", false},
        {"empty_periods", R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[]}})", true},
        {"fraction_start", R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1},{"startPeriod":60.5,"limit":1}]}})", false},
        {"text_limit", R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":"16"}]}})", false},
        {"unknown_unit", R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"kW","chargingSchedulePeriod":[]}})", false},
        {"array", "[]", false},
    };
    for (const auto& c : cases) {
        ChargingProfile profile;
        // 99 occurs in no payload, so any write to the target during a refused read is noticed.
        profile.stackLevel = OptionalInt::of(99);
        EXPECT_EQ(ChargingProfile::Deserialize(json(c.text.c_str()), profile), c.ok) << c.name;
        if (!c.ok)
            EXPECT_EQ(profile.stackLevel, OptionalInt::of(99)) << c.name << ": the target stays as it was";
    }
}

// Covers what the table cannot show, the values stored after a successful read.
TEST(OlvedoProfile, FieldsHoldTheirValues)
{
    ChargingProfile profile;
    ASSERT_TRUE(ChargingProfile::Deserialize(
        json((std::string(R"({"chargingProfileId":7,"stackLevel":3,"chargingProfilePurpose":"txprofile","chargingProfileKind":"Recurring","recurrencyKind":"Weekly","validTo":"2024-05-02T10:00:00Z","chargingSchedule":{"chargingRateUnit":"a","duration":86400,"minChargingRate":6.5,"chargingSchedulePeriod":[{"startPeriod":0,"limit":16,"numberPhases":1},{"startPeriod":60.0,"limit":32.5}]}})")).c_str()),
        profile));
    EXPECT_EQ(profile.chargingProfileId, OptionalInt::of(7));
    // "txprofile" is stored as index 2, the same as "TxProfile" would be.
    EXPECT_EQ(profile.chargingProfilePurpose, 2);
    EXPECT_EQ(profile.chargingProfileKind, 1);
    EXPECT_EQ(profile.recurrencyKind, 1);
    // Absent optionals stay recognisable: a number by its set flag, a time by being invalid.
    EXPECT_FALSE(profile.transactionId.set);
    EXPECT_FALSE(profile.validFrom.isValid());
    EXPECT_TRUE(profile.validTo.isValid());
    const ChargingSchedule& schedule = profile.chargingSchedule;
    EXPECT_EQ(schedule.chargingRateUnit, 1);
    EXPECT_EQ(schedule.duration, OptionalInt::of(86400));
    EXPECT_EQ(schedule.minChargingRate, OptionalDouble::of(6.5));
    // Must stop the test on a wrong size, since the at() calls below need two periods.
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2);
    EXPECT_EQ(schedule.chargingSchedulePeriod.at(1).startPeriod, OptionalInt::of(60));
    EXPECT_EQ(schedule.chargingSchedulePeriod.at(1).limit, OptionalDouble::of(32.5));
    EXPECT_EQ(schedule.chargingSchedulePeriod.at(0).numberPhases, OptionalInt::of(1));
    EXPECT_FALSE(schedule.chargingSchedulePeriod.at(1).numberPhases.set);

    ChargingSchedulePeriod period;
    EXPECT_FALSE(ChargingSchedulePeriod::Deserialize(json(R"({"startPeriod":0})"), period));
    // The start and limit are fine and only the null numberPhases is refused. That startPeriod is
    // still unset afterwards shows that the reader fills the target only once the whole period has
    // passed.
    EXPECT_FALSE(ChargingSchedulePeriod::Deserialize(json(R"({"startPeriod":0,"limit":1,"numberPhases":null})"), period));
    EXPECT_FALSE(period.startPeriod.set);
}

} // namespace
