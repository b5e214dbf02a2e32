// The documents of charging, sessions, off-peak plans, vehicles and grid codes: the behaviour
// of each class at its edges, as one table, and the accessors the REST daemon calls.

#include "EdgeCases.h"

#include "vantor/models/Models.h"

#include <QJsonDocument>

using namespace OpenAPI;

namespace {

// The fixture has no state of its own. It exists so that the suites below can feed their tables to
// the same test body.
class ChargingDocuments : public ::testing::TestWithParam<EdgeCase>
{};

// Each row is a test of its own. Written and expected JSON are compared after parsing, so key
// order and spacing in the tables do not matter.
TEST_P(ChargingDocuments, FlagsAndWrittenJson)
{
    checkEdgeCase(GetParam());
}

// A whole write-form settings body; maxAsymmetryLimit 0 is as good as any other number.
const char kSettings[] = R"({"controlMode": 1, "droopOverFrequency": 40, "droopUnderFrequency": 12,
    "enableBrandSpecificStartupMode": false, "enableLfsmO": true, "enableLfsmU": true,
    "enableStartupFunctionForAllServices": false, "evseCountryInfo": "DE", "evseServiceUnavailable": false,
    "lowerFrequencyStartupCheck": 49.9, "lowerVoltageStartupCheck": 90, "maxAsymmetryLimit": 0,
    "observationTimeStartupCheck": 60, "pfSet": 0.95, "qSet": 0, "thresholdOverFrequency": 50.2,
    "thresholdOverVoltage1Fault": 1.1, "thresholdUnderFrequency": 49.8, "thresholdUnderVoltage1Fault": 0.8,
    "timeOverVoltage1Fault": 0.1, "timeUnderVoltage1Fault": 3, "upperFrequencyStartupCheck": 50.1,
    "upperVoltageStartupCheck": 110})";
// The plain fields of that body: what the read form keeps of it.
const char kSettingsPlain[] = R"({"controlMode": 1, "enableBrandSpecificStartupMode": false, "enableLfsmO": true,
    "enableLfsmU": true, "enableStartupFunctionForAllServices": false, "evseCountryInfo": "DE",
    "evseServiceUnavailable": false})";
// A point with enough keys to be valid by itself, for use beside an incomplete one.
const char kPoint[] = R"({"availableSelfGeneratedPower": 1, "currentEnergyCost": 2, "powerL1": 3, "powerL2": 4,
    "powerL3": 5, "powerLimitL1": 6, "powerLimitL2": 7, "powerLimitL3": 8, "powerLimitReasonL1": "a",
    "powerLimitReasonL2": "b", "powerLimitReasonL3": "c", "sessionId": 9, "timestamp": "2024-01-01T00:00:00Z"})";
// Two points, the second with powerL1 alone. The rows keep only c_str() pointers, so the strings
// built here need namespace scope to outlive the tables.
const std::string kCurve = std::string(R"({"curvePoints": [)") + kPoint
                           + R"(, {"powerL1": 3}], "sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})";
// Equal to the input: the incomplete second point is expected back and not dropped.
const std::string kCurveWritten = std::string(R"({"curvePoints": [)") + kPoint
                                  + R"(, {"powerL1": 3}], "sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})";
// The smallest valid plan, as enabled is the key a plan cannot do without.
const char kPlan[] = R"({"enabled": true})";
// Plans 1 to 4 are good and plan5 is missing, which shows that four are not enough.
const std::string kPlans4 = std::string(R"({"plan1": )") + kPlan + R"(, "plan2": )" + kPlan + R"(, "plan3": )" + kPlan
                            + R"(, "plan4": )" + kPlan + "}";
// All five keys are there, but plan2 is a list where an object belongs.
const std::string kPlansBad2 = std::string(R"({"plan1": )") + kPlan + R"(, "plan2": [true], "plan3": )" + kPlan
                               + R"(, "plan4": )" + kPlan + R"(, "plan5": )" + kPlan + "}";
// What is left of the input above: plan2 held nothing readable, so its key disappears on writing.
const std::string kPlansGood2 = std::string(R"({"plan1": )") + kPlan + R"(, "plan3": )" + kPlan + R"(, "plan4": )"
                                + kPlan + R"(, "plan5": )" + kPlan + "}";
// Here plan3 is an object with readable keys but no enabled. It is invalid, yet it has something
// to write, unlike the list above.
const std::string kPlansNoEnabled3 = std::string(R"({"plan1": )") + kPlan + R"(, "plan2": )" + kPlan
                                     + R"(, "plan3": {"startTime": "22:00", "monday": true}, "plan4": )" + kPlan
                                     + R"(, "plan5": )" + kPlan + "}";
// Built from kSettings at start-up, so it follows any change to that body. One key is taken out
// and the rest is wrapped as the defaults of a country.
const std::string kDefaultsNoQSet = [] {
    QJsonObject defaults = QJsonDocument::fromJson(kSettings).object();
    // One missing required key is enough to make the nested settings, and through them the country
    // document, invalid.
    defaults.remove(QStringLiteral("qSet"));
    return std::string(R"({"code": "DE", "defaults": )")
           + QJsonDocument(defaults).toJson(QJsonDocument::Compact).toStdString() + "}";
}();

// Single-value documents and limits. A refused value leaves the field neither set nor valid, so
// OAICurrent with "16" is written as {}. Text fields are more lenient: the authorization answer
// turns false into "false". Zero is a value like any other, so maxCurrent 0 is set, valid and
// written. OAIPower refuses 11000.5, while maxPower of OAIChargingLimits is a different kind of
// number and takes it, as the accessor test further down shows.
INSTANTIATE_TEST_SUITE_P(
    Control, ChargingDocuments,
    ::testing::Values(
        EdgeCase{"OAICurrent", R"({"value": 16})", true, true, R"({"value": 16})"},
        // Texts, truth values and fractions are no current: refused, not read as 0.
        EdgeCase{"OAICurrent", R"({"value": "16"})", false, false, "{}"},
        EdgeCase{"OAIPower", R"({"value": "11000"})", false, false, "{}"},
        EdgeCase{"OAIPower", R"({"value": 11000})", true, true, R"({"value": 11000})"},
        EdgeCase{"OAIPower", R"({"value": 11000.5})", false, false, "{}"},
        EdgeCase{"OAIChargingState", R"({})", false, false, "{}"},
        EdgeCase{"OAIMaxPhaseCurrent", R"({"value": null})", false, false, "{}"},
        EdgeCase{"OAIPhaseType", R"({"value": "threePhase"})", true, true, R"({"value": "threePhase"})"},
        EdgeCase{"OAIPvOptimizationModeWrite", R"({"value": "pvOnly"})", true, true, R"({"value": "pvOnly"})"},
        EdgeCase{"OAIPut_charging_direct_authorization_request", R"({"value": "allow"})", true, true,
                 R"({"value": "allow"})"},
        EdgeCase{"OAIGet_charging_direct_authorization_200_response", R"({"value": false})", true, true,
                 R"({"value": "false"})"},
        EdgeCase{"OAIChargingLimits", R"({"maxCurrent": 16})", true, false, R"({"maxCurrent": 16})", "max_power:sv"},
        EdgeCase{"OAIChargingLimits", R"({"maxCurrent": 16, "maxPower": 11000})", true, true,
                 R"({"maxCurrent": 16, "maxPower": 11000})"},
        EdgeCase{"OAIChargingRestriction", R"({"maxCurrent": 0, "restriction": "externalChargingLock"})", true, true,
                 R"({"maxCurrent": 0, "restriction": "externalChargingLock"})"}));

// Sessions show how optional parts fail without spoiling the whole. A missing cause is valid but
// not set; "rfid" is matched without regard to case and written as "RFID"; "Unknown" matches
// nothing, so its flags are raised but no key is written. A cost with only a unit is invalid but
// still written, and the session stays valid. A start time of "soon" is different: that field is
// required, so the session becomes invalid and the key is dropped. A solar share of 42.5 is no
// whole number, so the share is valid, has nothing to write and disappears.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ChargingDocuments,
    ::testing::Values(
        EdgeCase{"OAIChargingSession",
                 R"({"duration": "1:00", "energyConsumption": 5, "id": "1", "startDateTime": "2024-01-01T00:00:00Z"})",
                 true, true,
                 R"({"duration": "1:00", "energyConsumption": 5, "id": "1", "startDateTime": "2024-01-01T00:00:00Z"})",
                 "authorization_cause:sV"},
        EdgeCase{"OAIChargingSession",
                 R"({"authorizationCause": "rfid", "duration": 90, "energyConsumption": 5, "id": "1",
                     "startDateTime": "2024-01-01T00:00:00Z"})",
                 true, true,
                 R"({"authorizationCause": "RFID", "duration": "90", "energyConsumption": 5, "id": "1",
                     "startDateTime": "2024-01-01T00:00:00Z"})",
                 "authorization_cause:SV duration:SV"},
        EdgeCase{"OAIChargingSession",
                 R"({"authorizationCause": "Unknown", "duration": "1", "energyConsumption": 5, "id": "1",
                     "startDateTime": "2024-01-01T00:00:00Z", "chargingCost": {"unit": "EUR"}})",
                 true, true,
                 R"({"chargingCost": {"unit": "EUR"}, "duration": "1", "energyConsumption": 5, "id": "1",
                     "startDateTime": "2024-01-01T00:00:00Z"})",
                 "authorization_cause:SV charging_cost:sv"},
        EdgeCase{"OAIChargingSession",
                 R"({"duration": "1", "energyConsumption": 5, "id": "1", "startDateTime": "soon"})", true, false,
                 R"({"duration": "1", "energyConsumption": 5, "id": "1"})", "start_date_time:sv"},
        EdgeCase{"OAIChargingSession", R"({"duration": "1", "id": "1", "startDateTime": "2024-01-01T00:00:00Z"})", true,
                 false, R"({"duration": "1", "id": "1", "startDateTime": "2024-01-01T00:00:00Z"})"},
        // The last-started session does not need the energy.
        EdgeCase{"OAILastStartedSession", R"({"startDateTime": "2024-01-01T00:00:00Z", "latestSOC": 40})", true, true,
                 R"({"startDateTime": "2024-01-01T00:00:00Z", "latestSOC": 40})", "latest_soc:SV target_soc:sv"},
        EdgeCase{"OAILastStartedSession",
                 R"({"startDateTime": "2024-01-01T00:00:00Z", "solarEnergyShare": {"inPercent": 42.5}})", true, true,
                 R"({"startDateTime": "2024-01-01T00:00:00Z"})", "solar_energy_share:SV"},
        EdgeCase{"OAISolarEnergyShare", R"({"inPercent": 42.5})", false, true, "{}", "in_percent:sv"},
        EdgeCase{"OAIGet_charging_lifetime_stats_200_response", R"({"totalChargingTime": 100})", true, false,
                 R"({"totalChargingTime": 100})", "total_energy:sv"},
        EdgeCase{"OAIGet_charging_lifetime_stats_200_response", R"({"totalChargingTime": "90", "totalEnergy": 1})",
                 true, false, R"({"totalEnergy": 1})", "total_charging_time:sv"},
        EdgeCase{"OAIChargingCost", R"({"unit": "EUR"})", true, false, R"({"unit": "EUR"})"},
        // An empty list is a valid read, but it is not written: what is written reads back invalid.
        EdgeCase{"OAIChargingCurve", R"({"curvePoints": [], "sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})",
                 true, true, R"({"sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})", "curve_points:SV"},
        EdgeCase{"OAIChargingCurve", R"({"sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})", true, false,
                 R"({"sessionId": 9, "startTime": "2024-01-01T00:00:00Z"})", "curve_points:sv"},
        // An incomplete point stays in the list and is written with the keys it has.
        EdgeCase{"OAIChargingCurve", kCurve.c_str(), true, false, kCurveWritten.c_str(), "curve_points:sv"},
        EdgeCase{"OAIChargingCurvePoint", R"({"powerL1": 3})", true, false, R"({"powerL1": 3})"}));

// Each of the five plans is required, so a missing, unreadable or incomplete one makes the set
// invalid while the others keep their own flags. In a single plan the text "true" is no truth
// value, so enabled is dropped and only monday is written. For the delay, enabled is required and
// the boundaries are not: a lower boundary of "1" is dropped, and the document stays valid.
INSTANTIATE_TEST_SUITE_P(
    OffPeak, ChargingDocuments,
    ::testing::Values(
        EdgeCase{"OAIOffPeakTimeChargingPlans", kPlans4.c_str(), true, false, kPlans4.c_str(), "plan5:sv plan4:SV"},
        EdgeCase{"OAIOffPeakTimeChargingPlans", kPlansBad2.c_str(), true, false, kPlansGood2.c_str(), "plan2:sv"},
        EdgeCase{"OAIOffPeakTimeChargingPlans", kPlansNoEnabled3.c_str(), true, false, kPlansNoEnabled3.c_str(),
                 "plan3:sv"},
        EdgeCase{"OAIOffPeakTimeChargingPlan", R"({"enabled": "true", "monday": true})", true, false,
                 R"({"monday": true})", "enabled:sv"},
        EdgeCase{"OAIRandomisedDelay", R"({"enabled": false})", true, true, R"({"enabled": false})"},
        EdgeCase{"OAIRandomisedDelay", R"({"lowerBoundary": 1, "upperBoundary": 2})", true, false,
                 R"({"lowerBoundary": 1, "upperBoundary": 2})"},
        EdgeCase{"OAIRandomisedDelay", R"({"enabled": true, "lowerBoundary": "1"})", true, true,
                 R"({"enabled": true})", "lower_boundary:sv"}));

// For writing, a vehicle needs only a name. An empty name is accepted and written, and 7 becomes
// "7", but an object or a list is no text and leaves the field unset. An id sent along is not a
// field of this class and does not come back. The plugged vehicle requires nothing, so {} is
// valid; the listed one also needs its id, so a name alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Vehicles, ChargingDocuments,
    ::testing::Values(
        EdgeCase{"OAIVehicleWrite", R"({"brand": "b", "model": "m"})", true, false, R"({"brand": "b", "model": "m"})"},
        EdgeCase{"OAIVehicleWrite", R"({"name": ""})", true, true, R"({"name": ""})", "name:SV"},
        EdgeCase{"OAIVehicleWrite", R"({"name": 7})", true, true, R"({"name": "7"})"},
        EdgeCase{"OAIVehicleWrite", R"({"name": {"first": "x"}})", false, false, "{}", "name:sv"},
        EdgeCase{"OAIVehicleWrite", R"({"name": ["x"]})", false, false, "{}", "name:sv"},
        EdgeCase{"OAIVehicleWrite", R"({"id": "3", "name": "n"})", true, true, R"({"name": "n"})"},
        EdgeCase{"OAIPluggedVehicle", R"({})", false, true, "{}"},
        EdgeCase{"OAIVehicleRead", R"({"name": "n"})", true, false, R"({"name": "n"})", "id:sv"},
        EdgeCase{"OAIPost_vehicle_list_vehicles_images_200_response", R"({"uri": "/i.png"})", true, true,
                 R"({"uri": "/i.png"})"}));

// The write form has plain numbers where the read form has objects with a value and its range. The
// same kSettings body is therefore valid for the first, while the second keeps only the plain
// fields and is invalid. In the read form a plain 16 is refused as a limit, and an object is
// refused for controlMode, which stays a plain number. A limit without min is incomplete: invalid,
// but written with the keys it has. A null qSet counts as missing. 1e6 is a whole number and is
// accepted as 1000000, while 7.5 is no integer value and is dropped.
INSTANTIATE_TEST_SUITE_P(
    GridCodes, ChargingDocuments,
    ::testing::Values(
        EdgeCase{"OAIV2GSettings", kSettings, true, true, kSettings, "max_asymmetry_limit:SV"},
        EdgeCase{"OAIV2GSettings", R"({"controlMode": 1, "qSet": null})", true, false, R"({"controlMode": 1})",
                 "q_set:sv"},
        EdgeCase{"OAIV2GSettingsRead", kSettings, true, false, kSettingsPlain,
                 "control_mode:SV max_asymmetry_limit:sv q_set:sv"},
        EdgeCase{"OAIV2GSettingsRead", R"({"maxAsymmetryLimit": 16})", false, false, "{}", "max_asymmetry_limit:sv"},
        EdgeCase{"OAIV2GSettingsRead", R"({"maxAsymmetryLimit": {"max": 32, "value": 16}})", true, false,
                 R"({"maxAsymmetryLimit": {"max": 32, "value": 16}})", "max_asymmetry_limit:sv"},
        EdgeCase{"OAIV2GSettingsRead", R"({"controlMode": {"max": 4, "min": 0, "value": 1}})", false, false, "{}",
                 "control_mode:sv"},
        EdgeCase{"OAIGridSettingNumericValue", R"({"resolution": 0.1, "unit": "Hz"})", true, false,
                 R"({"resolution": 0.1, "unit": "Hz"})"},
        // No range check in the document: a value outside its range is valid.
        EdgeCase{"OAIGridSettingIntegerValue", R"({"max": 10, "min": 5, "value": 99})", true, true,
                 R"({"max": 10, "min": 5, "value": 99})"},
        EdgeCase{"OAIGridSettingIntegerValue", R"({"max": 10, "min": 5, "value": 7.5})", true, false,
                 R"({"max": 10, "min": 5})"},
        EdgeCase{"OAIV2GGridRegulations",
                 R"({"powerDelayTime": 1, "underVoltageMeasurementTime": "2", "underVoltageThreshold": 3})", true, false,
                 R"({"powerDelayTime": 1, "underVoltageThreshold": 3})"},
        EdgeCase{"OAIV2GGridRegulations",
                 R"({"powerDelayTime": -1, "underVoltageMeasurementTime": 0, "underVoltageThreshold": 1e6})", true,
                 true, R"({"powerDelayTime": -1, "underVoltageMeasurementTime": 0, "underVoltageThreshold": 1000000})"},
        EdgeCase{"OAIV2GGridRegulationsRead",
                 R"({"powerDelayTime": 1, "underVoltageMeasurementTime": 2, "underVoltageThreshold": 3})", false, false,
                 "{}"},
        EdgeCase{"OAIV2GGridRegulationsRead",
                 R"({"powerDelayTime": {"value": 1, "max": 2}, "underVoltageMeasurementTime": {"min": 0, "max": 5, "value": 1},
                     "underVoltageThreshold": {"min": 0, "max": 5, "value": 1}})",
                 true, false,
                 R"({"powerDelayTime": {"max": 2, "value": 1}, "underVoltageMeasurementTime": {"max": 5, "min": 0, "value": 1},
                     "underVoltageThreshold": {"max": 5, "min": 0, "value": 1}})",
                 "power_delay_time:sv under_voltage_threshold:SV"},
        EdgeCase{"OAICountryCodeGridSettings", kDefaultsNoQSet.c_str(), true, false, kDefaultsNoQSet.c_str(),
                 "code:SV defaults:sv"},
        EdgeCase{"OAICountryCodeGridSettings", R"({"code": "AT"})", true, false, R"({"code": "AT"})", "defaults:sv"},
        EdgeCase{"OAIGet_v2g_country_info_200_response", R"({})", false, true, "{}"}));

// Checks the written text key by key with a second JSON library, including the number types, which
// a comparison by value alone would let through.
TEST(ChargingModels, SettingsTextIsTheTwentyThreeKeysWithTheirTypes)
{
    const OAIV2GSettings settings{QString::fromLatin1(kSettings)};
    ASSERT_TRUE(settings.isSet());
    ASSERT_TRUE(settings.isValid());
    // Zero is read as a value and not taken for a missing limit.
    EXPECT_EQ(settings.getMaxAsymmetryLimit(), 0);
    const nlohmann::json written = nlohmann::json::parse(settings.asJson().toStdString());
    EXPECT_EQ(written, nlohmann::json::parse(kSettings));
    // Together with the comparison above: no key is lost and none is added.
    ASSERT_EQ(written.size(), 23u);
    // The parser tells 40 from 40.0, so these fail if an integer field is ever written with a
    // fraction.
    for (const char* key : {"controlMode", "droopOverFrequency", "droopUnderFrequency", "lowerVoltageStartupCheck",
                            "maxAsymmetryLimit", "observationTimeStartupCheck", "upperVoltageStartupCheck"})
        EXPECT_TRUE(written[key].is_number_integer()) << key;
    // Truth values must stay true and false, not turn into 0 and 1 or into texts.
    for (const char* key : {"enableBrandSpecificStartupMode", "enableLfsmO", "enableLfsmU",
                            "enableStartupFunctionForAllServices", "evseServiceUnavailable"})
        EXPECT_TRUE(written[key].is_boolean()) << key;
    EXPECT_TRUE(written["evseCountryInfo"].is_string());
    // pfSet is 0.95 and so parses as a float. The same check on qSet would fail, since its 0 is
    // written without a fraction and parses as an integer.
    EXPECT_TRUE(written["pfSet"].is_number_float());
    // The daemon forwards exactly this text; copies carry every value and flag.
    const OAIV2GSettings copy = settings;
    EXPECT_EQ(copy.asJson(), settings.asJson());
    // The copy has to carry the valid flags too, or a good document would turn invalid when passed
    // by value. evseServiceUnavailable is false in the body, hence the negation.
    EXPECT_TRUE(copy.isValid() && copy.is_q_set_Valid() && copy.isEnableLfsmO() && !copy.isEvseServiceUnavailable());
}

// Shows that validity comes from reading: plans put together with setters become valid only after
// a trip through JSON.
TEST(ChargingModels, PlansAreFiveMembersCopiedWithTheirFlags)
{
    // Read from text, so this plan is valid and carries flags of its own into the set.
    OAIOffPeakTimeChargingPlan plan(QStringLiteral(R"({"enabled": true, "monday": true})"));
    ASSERT_TRUE(plan.isValid());
    OAIOffPeakTimeChargingPlans plans;
    plans.setPlan1(plan);
    plans.setPlan2(plan);
    plans.setPlan3(plan);
    plans.setPlan4(plan);
    plans.setPlan5(plan);
    // Setters never make a document valid.
    EXPECT_FALSE(plans.isValid());
    // Set and valid part ways here: the setter marks plan5 as present, while the document as a
    // whole stays invalid.
    EXPECT_TRUE(plans.is_plan5_Set());
    // The nested plan keeps the validity it got from its own reading, whatever the holder says.
    EXPECT_TRUE(plans.getPlan5().isValid());
    EXPECT_TRUE(plans.getPlan3().isMonday());

    // Writing needs only presence, so all five plans appear in the text; reading that text back
    // raises the valid flags the setters left down.
    OAIOffPeakTimeChargingPlans read(plans.asJson());
    EXPECT_TRUE(read.isValid());
    const OAIOffPeakTimeChargingPlans copy = read;
    // Flags two levels deep must survive the copy, here those of monday inside plan2.
    EXPECT_TRUE(copy.isValid() && copy.is_plan2_Valid() && copy.getPlan2().is_monday_Set());
}

// Checks that lists are handed over as copies in both directions, and what a second read does to
// them.
TEST(ChargingModels, CurveListIsCopiedWhole)
{
    OAIChargingCurve curve(QString::fromStdString(kCurve));
    QList<OAIChargingCurvePoint> points = curve.getCurvePoints();
    // Both points are there although the second is incomplete; the next two lines show that each
    // point keeps its own validity.
    ASSERT_EQ(points.size(), 2);
    EXPECT_TRUE(points[0].isValid());
    EXPECT_FALSE(points[1].isValid());
    // Changes the caller's list only: the curve still answers 3 below, so a changed list has to be
    // given back through the setter.
    points[0].setPowerL1(99);
    EXPECT_EQ(curve.getCurvePoints()[0].getPowerL1(), 3);
    OAIChargingCurve other;
    other.setCurvePoints(points);
    // As with single fields, a list given by a setter is set but not valid, even though its first
    // point is valid.
    EXPECT_TRUE(other.is_curve_points_Set());
    EXPECT_FALSE(other.is_curve_points_Valid());
    // The new list holds the changed point, so the setter took the values as they were at the
    // call.
    EXPECT_EQ(other.getCurvePoints()[0].getPowerL1(), 99);
    // Reading the same object twice doubles the list: the reader appends.
    curve.fromJson(QString::fromStdString(kCurve));
    EXPECT_EQ(curve.getCurvePoints().size(), 4);
}

// Calls the accessors on small documents, so that a renamed key, getter or flag in a field table
// breaks either the build or a value here.
TEST(ChargingModels, AccessorsTheDaemonUses)
{
    OAIChargingLimits limits(QStringLiteral(R"({"maxCurrent": 16, "maxPower": 11000.5})"));
    EXPECT_EQ(limits.getMaxCurrent(), 16);
    // The fraction survives, since maxPower is no whole-number field.
    EXPECT_EQ(limits.getMaxPower(), 11000.5);
    OAICurrent current(QStringLiteral(R"({"value": 10})"));
    OAIPower power(QStringLiteral(R"({"value": 7400})"));
    // 10 + 7400; both getters return plain numbers that can be added.
    EXPECT_EQ(current.getValue() + power.getValue(), 7410);
    OAIMaxPhaseCurrent max;
    max.setValue(QStringLiteral("max16A"));
    EXPECT_EQ(max.getValue(), QStringLiteral("max16A"));
    OAIPhaseType phases;
    phases.setValue(QStringLiteral("onePhase"));
    // A phase type built by setter can be sent, but asking it for validity gives false.
    EXPECT_TRUE(phases.isSet() && !phases.isValid());
    OAIPut_charging_direct_authorization_request command(QStringLiteral(R"({"value": "allow"})"));
    EXPECT_EQ(command.getValue(), QStringLiteral("allow"));

    // The keys end in capital SOC, while the accessors use Soc and the flags soc; all three
    // spellings come from the same field entry.
    OAILastStartedSession last(QStringLiteral(R"({"latestSOC": 40, "targetSOC": 80})"));
    EXPECT_EQ(last.getLatestSoc(), 40);
    EXPECT_EQ(last.getTargetSoc(), 80);
    EXPECT_TRUE(last.is_latest_soc_Set() && last.is_target_soc_Valid());
    OAIChargingSession session;
    OAIAuthorizationCause cause;
    // Set by enum constant here, where the rows above go through text.
    cause.setValue(OAIAuthorizationCause::LOCAL);
    session.setAuthorizationCause(cause);
    EXPECT_EQ(session.getAuthorizationCause().getValue(), OAIAuthorizationCause::LOCAL);
    // The constant is written as the text "Local". No other field was set, so the object has this
    // one key.
    EXPECT_EQ(session.asJsonObject(), (QJsonObject{{"authorizationCause", "Local"}}));

    OAIChargingCurve curve;
    curve.setCurvePoints({});
    // An empty list is a legal argument and comes back empty.
    EXPECT_TRUE(curve.getCurvePoints().isEmpty());
    OAIOffPeakTimeChargingPlans plans;
    // Members of a fresh document can be asked at once; a plan nobody gave is simply not set.
    EXPECT_FALSE(plans.getPlan1().isSet());
    // The plan is empty, yet the holder's flag goes up: it records that the setter was called, not
    // that the plan holds anything.
    plans.setPlan5(OAIOffPeakTimeChargingPlan());
    EXPECT_TRUE(plans.is_plan5_Set());

    OAIVehicleWrite vehicle(QStringLiteral(R"({"brand": "b", "imageUri": "/i", "model": "m", "name": "n"})"));
    // These flags come from reading the body, so they can be valid, unlike those raised by a
    // setter.
    EXPECT_TRUE(vehicle.is_name_Valid() && vehicle.is_name_Set() && vehicle.is_brand_Valid()
                && vehicle.is_model_Valid());
    // Joining the four texts checks every getter at once: "n", "b", "m" and "/i" make "nbm/i", and
    // a swapped pair would change the result.
    EXPECT_EQ(vehicle.getName() + vehicle.getBrand() + vehicle.getModel() + vehicle.getImageUri(),
              QStringLiteral("nbm/i"));
    OAIVehicleRead entry;
    entry.setId(QStringLiteral("1"));
    entry.setBrand(QStringLiteral("b"));
    entry.setImageUri(QStringLiteral("/i"));
    entry.setModel(QStringLiteral("m"));
    entry.setName(QStringLiteral("n"));
    // One key for each setter called, so none of them writes to another's field.
    EXPECT_EQ(entry.asJsonObject().size(), 5);
    // id and name are present, but only reading marks them valid.
    EXPECT_FALSE(entry.isValid());
    OAIPost_vehicle_list_vehicle_200_response added;
    added.setId(QStringLiteral("4"));
    EXPECT_EQ(added.getId(), QStringLiteral("4"));

    OAIV2GSettings settings{QString::fromLatin1(kSettings)};
    EXPECT_EQ(settings.getMaxAsymmetryLimit(), 0);
    EXPECT_TRUE(settings.isEnableLfsmO());
    OAIV2GSettingsRead read;
    // Reads into an existing document, where the cases above mostly use the constructor. The other
    // settings are missing, so only the limit is looked at.
    read.fromJson(QStringLiteral(R"({"maxAsymmetryLimit": {"max": 32, "min": 0, "value": 16, "unit": "A"}})"));
    // The number sits one level down: the limit is an object and its value is fetched from it.
    EXPECT_EQ(read.getMaxAsymmetryLimit().getValue(), 16);
    EXPECT_EQ(read.getMaxAsymmetryLimit().getUnit(), QStringLiteral("A"));
    OAIV2GGridRegulations regulations(
        QStringLiteral(R"({"powerDelayTime": 1, "underVoltageMeasurementTime": 2, "underVoltageThreshold": 3})"));
    EXPECT_TRUE(regulations.isSet() && regulations.isValid());
    // Feeds the write form's plain numbers to the read form. It expects objects, refuses all three
    // and ends up with nothing set.
    OAIV2GGridRegulationsRead regulationsRead(regulations.asJson());
    EXPECT_FALSE(regulationsRead.isSet());
    OAIGet_v2g_country_info_200_response info(QStringLiteral(R"({"country": "NoContent"})"));
    // An ordinary text to this class, with no special meaning: it is stored as it came.
    EXPECT_EQ(info.getCountry(), QStringLiteral("NoContent"));
    OAICountryCodeGridSettings country;
    country.setDefaults(settings);
    // The settings were read from a whole body and remain valid inside the country document.
    EXPECT_TRUE(country.getDefaults().isValid());
    // The country's own flag for the same field says otherwise, because defaults came from a
    // setter. Code that needs a valid country has to read it from JSON.
    EXPECT_TRUE(country.is_defaults_Set() && !country.is_defaults_Valid());
}

} // namespace
