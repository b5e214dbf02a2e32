// The grid-code settings record: its four forms, the all-or-nothing readers with their
// messages, and the message utilities of the MQTT link.

#include "GridFixtures.h"

#include "grid/core/cGridSettings.h"

#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace V2G::GridSettings;
using namespace gridtest;

namespace {

// The readers' log lines are matched whole, so these signatures must agree with the logged text to
// the character. Changing a reader's name, parameters or constness means changing its string here
// as well.
const char* const kSettingsSig = "bool V2G::GridSettings::cGridSettings::DeserializeFromJSONObject(const QJsonObject&)";
const char* const kMqttSig =
    "bool V2G::GridSettings::cGridSettings::DeserializeFromMQTTJSONObject(const QJsonObject&, bool&)";

TEST(GridSettingsRecord, StartsWithTheInitialValues)
{
    const cGridSettings record;
    EXPECT_TRUE(record.evseCountryInfo.isEmpty());
    EXPECT_TRUE(record.enableBrandSpecificStartupMode);
    EXPECT_TRUE(record.enableStartupFunctionForAllServices);
    EXPECT_FALSE(record.evseServiceUnavailable);
    EXPECT_TRUE(record.enableLfsmU);
    EXPECT_TRUE(record.enableLfsmO);
    // A default-built value object is the reference here, so this compares through the value
    // type's own equality, not field by field.
    EXPECT_EQ(record.qSet, GridSettingNumericValue());
    EXPECT_EQ(record.controlMode, GridSettingIntegerValue());
}

TEST(GridSettingsRecord, GridConfigurationFormReadBackGivesAnEqualRecord)
{
    cGridSettings written;
    ASSERT_TRUE(written.DeserializeFromGridConfigString(configurationText()));
    // These spot checks show that the first read really took values from the text. Without them
    // the round trip below could pass with two records that both still held their initial values.
    EXPECT_EQ(written.lowerFrequencyStartupCheck.min, 47.5);
    EXPECT_EQ(written.observationTimeStartupCheck.value, 60);
    EXPECT_EQ(written.upperVoltageStartupCheck.unit, QStringLiteral("%"));
    EXPECT_FALSE(written.enableBrandSpecificStartupMode);

    const QString text = written.SerializeToGridConfigString();
    cGridSettings read;
    ASSERT_TRUE(read.DeserializeFromGridConfigString(text));
    // Parsing the text and writing it again must change nothing, which pins both the spacing and
    // the member order. The checks below name one pair of keys at the outer level and one inside a
    // setting.
    EXPECT_EQ(read, written);
    // Compact, members in key order: the text is what a sorted compact writer gives.
    EXPECT_EQ(text, compact(object(text)));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_LT(text.indexOf(QStringLiteral("\"controlMode\"")), text.indexOf(QStringLiteral("\"droopOverFrequency\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"max\"")), text.indexOf(QStringLiteral("\"min\"")));
}

TEST(GridSettingsRecord, FormsCarryTheirShapes)
{
    const cGridSettings record = loadedRecord();

    const QJsonObject configuration = object(record.SerializeToConfigurationSettingsString());
    // In this form controlMode is a bare number while qSet stays an object with its limits. That
    // difference is what makes the grid-configuration reader refuse the text further down.
    EXPECT_EQ(configuration.value("controlMode"), QJsonValue(1));
    EXPECT_TRUE(configuration.value("qSet").isObject());
    EXPECT_EQ(configuration.size(), 23);

    const QJsonObject settings = object(record.SerializeToString());
    EXPECT_EQ(settings.size(), 23);
    // The settings form carries bare values: pfSet is the number 0.95, with no min, max or unit
    // around it.
    EXPECT_EQ(settings.value("pfSet"), QJsonValue(0.95));
    EXPECT_EQ(settings.value("evseCountryInfo"), QJsonValue("DE"));

    const QJsonObject mqtt = object(record.SerializeToMQTTString());
    // QJsonObject returns its keys sorted, so the expected list has to be in that order too:
    // capitals come before small letters, which puts EVSE_ ahead of Enable_. A new top-level key
    // must be inserted at its sorted place.
    EXPECT_EQ(mqtt.keys(), (QStringList{"EVSE_Country_Info", "EVSE_Service_Unavailable", "Enable_Darro_Specific_Startup_Mode",
                                        "Enable_Startup_Function_For_All_Services", "GridcodeSettings"}));
    const QJsonObject nested = mqtt.value("GridcodeSettings").toObject();
    EXPECT_EQ(nested.size(), 13);
    EXPECT_EQ(nested.value("Droop_Over_Frequency"), QJsonValue(5));
    // The startup-check limits are not part of what goes out over MQTT; the nested object holds
    // the 13 adjustable settings under their own underscore names.
    EXPECT_FALSE(nested.contains("lowerFrequencyStartupCheck"));

    // The writer keeps what the target object held.
    QJsonObject target{{"extra", 1}};
    record.SerializeToJSONObject(target);
    EXPECT_EQ(target.value("extra"), QJsonValue(1));

    // The published form is no grid configuration: its controlMode is a plain number.
    cGridSettings other;
    EXPECT_FALSE(other.DeserializeFromGridConfigString(record.SerializeToConfigurationSettingsString()));
    // The refused read must leave a new record equal to another new one, so nothing from the text
    // may be stored before the refusal.
    EXPECT_EQ(other, cGridSettings());
}

// This reader is the one that brings in the limits, so it takes value, min and max as given, even
// when they contradict each other. Range checks belong to the settings and MQTT readers, which
// compare against the limits already in the record.
TEST(GridSettingsRecord, GridConfigurationValuesAreNotCheckedAgainstTheirOwnLimits)
{
    QJsonObject json = object(configurationText());
    QJsonObject q = json.value("qSet").toObject();
    q["value"] = 7;  // beyond its max
    q["min"] = 3;    // above max
    // toObject() returned a copy, so the edited setting has to be put back; otherwise the reader
    // would see the unedited values.
    json["qSet"] = q;
    cGridSettings record;
    ASSERT_TRUE(record.DeserializeFromGridConfigJSONObject(json));
    EXPECT_EQ(record.qSet.value, 7.0);
    EXPECT_EQ(record.qSet.min, 3.0);
}

// Every rejected input, its reader, and the lines it must log; the record stays as loaded.
enum class Reader { GridConfig, Settings, Mqtt };
// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// just letters, digits or underscores.
struct Rejected
{
    const char* name;
    Reader reader;
    // A function and not a finished text, so that the fixtures are read and the JSON is built when
    // the case runs, not when the table is filled.
    std::function<QString()> input;
    // Lines that must appear in this order. Others may stand before, between or after them, so a
    // case can list just the line that matters to it.
    QStringList lines;
};

// Starts from the settings text of a loaded record and replaces one key, so that a refusal can be
// put down to that key alone.
QString withSetting(const QString& key, const QJsonValue& value)
{
    QJsonObject json = object(loadedRecord().SerializeToString());
    json[key] = value;
    return compact(json);
}

// The nested flag picks the level: true writes inside GridcodeSettings, false next to it. The
// inner object is a copy and is stored back after the change.
QString withMqtt(const QString& key, const QJsonValue& value, bool nested)
{
    QJsonObject json = mqttMessage();
    if (nested) {
        QJsonObject inner = json.value("GridcodeSettings").toObject();
        inner[key] = value;
        json["GridcodeSettings"] = inner;
    } else {
        json[key] = value;
    }
    return compact(json);
}

QString withoutMqtt(const QString& key)
{
    QJsonObject json = mqttMessage();
    json.remove(key);
    return compact(json);
}

// Changes one member of one setting and keeps the rest. A key that is not in the configuration
// gives an empty object, so a mistyped name adds a new entry with that single member instead of
// failing.
QString gridConfigWith(const QString& key, const QString& member, const QJsonValue& value)
{
    QJsonObject json = object(configurationText());
    QJsonObject inner = json.value(key).toObject();
    inner[member] = value;
    json[key] = inner;
    return compact(json);
}

const QString kGridSig = "bool V2G::GridSettings::cGridSettings::DeserializeFromGridConfigString(const QString&)";
const QString kGridObjSig = "bool V2G::GridSettings::cGridSettings::DeserializeFromGridConfigJSONObject(const QJsonObject&)";
const QString kStringSig = "bool V2G::GridSettings::cGridSettings::DeserializeFromString(const QString&)";
const QString kMqttStringSig = "bool V2G::GridSettings::cGridSettings::DeserializeFromMQTTString(const QString&, bool&)";
// kSettingsSig is a plain character pointer, so it is turned into a QString first; two character
// pointers cannot be added.
const QString kSettingsRejected = QString(kSettingsSig) +
    " Could not deserialize grid settings. QJsonObject is not valid or not in valid range";
const QString kMqttRejected = QString(kMqttSig) + " Could not deserialize grid settings. QJsonObject is not valid";

const std::vector<Rejected>& rejectedCases()
{
    // Built once, on the first call, and handed out by reference. The range cases lie just outside
    // the loaded limits: qSet 0.5000001 against a max of 0.5, droopUnderFrequency 1 against a min
    // of 2.
    static const std::vector<Rejected> cases = {
        {"GridEmpty", Reader::GridConfig, [] { return QString(); },
         {kGridSig + " Could not deserialize grid Configurations. String is not valid"}},
        {"GridArray", Reader::GridConfig, [] { return QStringLiteral("[]"); },
         {kGridSig + " Could not deserialize grid Configurations. QJsonDocument is not valid"}},
        {"GridNotJson", Reader::GridConfig, [] { return QStringLiteral("grid"); },
         {kGridSig + " Could not deserialize grid Configurations. QJsonDocument is not valid"}},
        {"GridUnitNotText", Reader::GridConfig, [] { return gridConfigWith("pfSet", "unit", 1); },
         {"[cGridSettings] validateGridSettings failed for: pfSet",
          kGridObjSig + " Could not deserialize grid Configurations. QJsonObject is not valid"}},
        {"GridIntegerLimitNotWhole", Reader::GridConfig, [] { return gridConfigWith("droopOverFrequency", "max", 2.5); },
         {"[cGridSettings] validateGridSettings failed for: droopOverFrequency"}},
        {"GridBooleanAsNumber", Reader::GridConfig,
         [] {
             // enableLfsmO sits at the top level and is no setting object, so gridConfigWith
             // cannot reach it. The number 1 must not pass for true.
             QJsonObject json = object(configurationText());
             json["enableLfsmO"] = 1;
             return compact(json);
         },
         {kGridObjSig + " Could not deserialize grid Configurations. QJsonObject is not valid"}},
        {"SettingsEmpty", Reader::Settings, [] { return QString(); },
         {kStringSig + " Could not deserialize grid settings. String is not valid"}},
        {"SettingsArray", Reader::Settings, [] { return QStringLiteral("[]"); },
         {kStringSig + " Could not deserialize grid settings. QJsonDocument is not valid"}},
        {"SettingsNotJson", Reader::Settings, [] { return QStringLiteral("{\"qSet\":"); },
         {kStringSig + " Could not deserialize grid settings. QJsonDocument is not valid"}},
        {"SettingsAboveMax", Reader::Settings, [] { return withSetting("qSet", 0.5000001); }, {kSettingsRejected}},
        {"SettingsBelowMin", Reader::Settings, [] { return withSetting("droopUnderFrequency", 1); }, {kSettingsRejected}},
        {"SettingsWrongType", Reader::Settings, [] { return withSetting("qSet", "0"); }, {kSettingsRejected}},
        {"SettingsMissingKey", Reader::Settings,
         [] {
             // The settings reader wants the full set of keys: one absent setting refuses the
             // whole text instead of keeping that setting's old value.
             QJsonObject json = object(loadedRecord().SerializeToString());
             json.remove("timeUnderVoltage1Fault");
             return compact(json);
         },
         {kSettingsRejected}},
        {"SettingsControlModeNotWhole", Reader::Settings, [] { return withSetting("controlMode", 1.5); },
         {"[cGridSettings] DeserializeFromJSONObject controlMode is not an integer", kSettingsRejected}},
        {"MqttEmpty", Reader::Mqtt, [] { return QString(); },
         {kMqttStringSig + " Could not deserialize grid settings. String is not valid"}},
        {"MqttArray", Reader::Mqtt, [] { return QStringLiteral("[]"); },
         {kMqttStringSig + " Could not deserialize grid settings. QJsonDocument is not valid: no error occurred"}},
        {"MqttNotJson", Reader::Mqtt, [] { return QStringLiteral("{\"a\" 1}"); },
         {kMqttStringSig + " Could not deserialize grid settings. QJsonDocument is not valid: missing name separator"}},
        {"MqttIdInBraces", Reader::Mqtt,
         [] { return withMqtt("CorrelationId", "{0f8fad5b-d9cb-469f-a165-70867728950e}", false); },
         {"[cGridSettings] error during parsing: CorrelationId", kMqttRejected}},
        {"MqttIdWithoutHyphen", Reader::Mqtt,
         [] { return withMqtt("CorrelationId", "0f8fad5bd9cb-469f-a165-70867728950e", false); },
         {"[cGridSettings] error during parsing: CorrelationId"}},
        {"MqttIdMissing", Reader::Mqtt, [] { return withoutMqtt("CorrelationId"); },
         {"[cGridSettings] error during parsing: CorrelationId"}},
        {"MqttCountryNested", Reader::Mqtt,
         [] {
             // The country is moved, not copied: it is added inside GridcodeSettings and taken
             // away from the top level. The reader must look for it at the top level and report it
             // there.
             QJsonObject json = object(withMqtt("EVSE_Country_Info", "DE", true));
             json.remove("EVSE_Country_Info");
             return compact(json);
         },
         {"[cGridSettings] DeserializeFromMQTTJSONObject wrong js value: EVSE_Country_Info", kMqttRejected}},
        {"MqttStartupFlagNotBool", Reader::Mqtt, [] { return withMqtt("Enable_Darro_Specific_Startup_Mode", 1, false); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject wrong js value: Enable_Darro_Specific_Startup_Mode"}},
        {"MqttSettingsNotObject", Reader::Mqtt, [] { return withMqtt("GridcodeSettings", "x", false); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject wrong js value: GridcodeSettings"}},
        {"MqttRealNotNumber", Reader::Mqtt, [] { return withMqtt("PF_Set", "1", true); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject PF_Set is not num", kMqttRejected}},
        {"MqttRealOutOfRange", Reader::Mqtt, [] { return withMqtt("Time_Under_Voltage1_Fault", 100.5, true); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject Time_Under_Voltage1_Fault out or range, min: 0.1 max: 100 val: "
          "100.5"}},
        {"MqttIntegerOutOfRange", Reader::Mqtt, [] { return withMqtt("Droop_Under_Frequency", 13, true); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject Droop_Under_Frequency out or range, min: 2 max: 12 val: 13"}},
        {"MqttControlModeNotWhole", Reader::Mqtt, [] { return withMqtt("Control_Mode", 1.5, true); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject Control_Mode is not an integer", kMqttRejected}},
        {"MqttLfsmNotBool", Reader::Mqtt, [] { return withMqtt("Enable_LFSM_U", "true", true); },
         {"[cGridSettings] DeserializeFromMQTTJSONObject wrong js value: Enable_LFSM_U"}},
    };
    return cases;
}

class RejectedInput : public ::testing::TestWithParam<Rejected>
{
};

TEST_P(RejectedInput, LogsItsMessagesAndLeavesTheRecord)
{
    const Rejected& c = GetParam();
    cGridSettings record = loadedRecord();
    // The settings inputs are copies of the loaded record, where this flag is false. Setting it to
    // true here means a reader that stored fields before finding the bad one would turn it back
    // and fail the comparison below.
    record.evseServiceUnavailable = true;
    const cGridSettings before = record;
    stationtest::LogCapture log;
    bool changed = false;
    // Starts as true, so that the check for a refusal can pass just when a reader has run and
    // returned false.
    bool ok = true;
    switch (c.reader) {
    case Reader::GridConfig:
        ok = record.DeserializeFromGridConfigString(c.input());
        break;
    case Reader::Settings:
        ok = record.DeserializeFromString(c.input());
        break;
    case Reader::Mqtt:
        ok = record.DeserializeFromMQTTString(c.input(), changed);
        break;
    }
    EXPECT_FALSE(ok);
    // This says something for the MQTT cases alone, where the flag is handed to the reader; a
    // refused message must not report a change.
    EXPECT_FALSE(changed);
    EXPECT_EQ(record, before);
    const QStringList lines = log.lines();
    int from = 0;
    for (const QString& expected : c.lines) {
        // The search goes on after the last match, which enforces the order. With a first line
        // found at 0, the second is looked for from 1. A line that is not found gives -1, so the
        // next search starts again at 0 and further missing lines are still reported.
        const int at = lines.indexOf(expected, from);
        EXPECT_GE(at, 0) << "missing in order: " << expected.toStdString() << "\n" << log.dump().toStdString();
        from = at + 1;
    }
}

// Uses each row's name in place of a running index, so a failing case can be picked out by name in
// a test filter.
INSTANTIATE_TEST_SUITE_P(Readers, RejectedInput, ::testing::ValuesIn(rejectedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridSettingsRecord, SettingsAtEitherLimitAreTakenWithoutTouchingTheLimits)
{
    cGridSettings record = loadedRecord();
    QJsonObject json = object(record.SerializeToString());
    // Limits are inclusive: 0.5 equals the max and is taken, while the SettingsAboveMax case
    // refuses 0.5000001.
    json["qSet"] = 0.5;               // max
    json["droopUnderFrequency"] = 2;  // min
    // The value must be stored exactly as sent. The reader checks the range but does not round to
    // the setting's resolution.
    json["pfSet"] = 0.873;            // between two resolution steps
    json["evseServiceUnavailable"] = true;
    ASSERT_TRUE(record.DeserializeFromJSONObject(json));
    EXPECT_EQ(record.qSet.value, 0.5);
    // The settings text holds no limits or units, so these must still be the ones from the grid
    // configuration.
    EXPECT_EQ(record.qSet.max, 0.5);
    EXPECT_EQ(record.qSet.unit, QStringLiteral("pu"));
    EXPECT_EQ(record.droopUnderFrequency.value, 2);
    EXPECT_EQ(record.pfSet.value, 0.873);
    EXPECT_TRUE(record.evseServiceUnavailable);
}

// A grid configuration has to be read before settings can be. Without one, the record accepts its
// own zeroes but already refuses 0.01 for qSet, because no range has been opened yet.
TEST(GridSettingsRecord, ANewRecordTakesOnlyZeroes)
{
    cGridSettings fresh;
    QJsonObject json = object(fresh.SerializeToString());
    EXPECT_TRUE(fresh.DeserializeFromJSONObject(json));
    json["qSet"] = 0.01;
    EXPECT_FALSE(fresh.DeserializeFromJSONObject(json));
}

TEST(GridSettingsRecord, MqttReadReportsWhetherAnythingChanged)
{
    cGridSettings record = loadedRecord();
    bool changed = true;

    // Equal to the record, with extra and write-only keys that the reader ignores.
    QJsonObject same = mqttMessage();
    // The record writes this key into its MQTT message but does not read it back. The message says
    // true and the record must keep false, without counting as a change.
    same["EVSE_Service_Unavailable"] = true;
    same["Unknown"] = 1;
    // Set to true beforehand, so that the check below proves the reader itself writes false when
    // nothing differs.
    changed = true;
    ASSERT_TRUE(record.DeserializeFromMQTTJSONObject(same, changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(record.evseServiceUnavailable);

    // A real closer than 2^-52 keeps the value in place.
    QJsonObject close = mqttMessage();
    QJsonObject inner = close["GridcodeSettings"].toObject();
    const double pf = record.pfSet.value;
    // Near 0.95 neighbouring doubles lie 2^-53 apart, about 1.1e-16, so adding 1e-16 lands on the
    // next double. That is a different number, yet within the tolerance of 2^-52, about 2.2e-16.
    inner["PF_Set"] = pf + 1e-16;
    close["GridcodeSettings"] = inner;
    ASSERT_TRUE(record.DeserializeFromMQTTJSONObject(close, changed));
    EXPECT_FALSE(changed);
    // An exact comparison: the old value must stay, not be replaced by its near neighbour.
    // Otherwise the record would alter while the flag said it had not.
    EXPECT_EQ(record.pfSet.value, pf);

    // Capitals in the id; one field differs.
    QJsonObject other = mqttMessage();
    // Letter case in the id is free, but its layout is not: the rejected cases show that braces or
    // a lost hyphen refuse the message.
    other["CorrelationId"] = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    inner = other["GridcodeSettings"].toObject();
    // Goes from the loaded 5 to 12, which is also this setting's max, so it covers the upper limit
    // of an MQTT integer as well as the change flag.
    inner["Droop_Over_Frequency"] = 12;
    other["GridcodeSettings"] = inner;
    ASSERT_TRUE(record.DeserializeFromMQTTJSONObject(other, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(record.droopOverFrequency.value, 12);
    EXPECT_EQ(record.droopOverFrequency.max, 12);
}

TEST(GridSettingsMessages, IdsTimestampsAndAcknowledgements)
{
    // The fixed 4 and the set 89ab are the version and variant digits of a random UUID. The
    // pattern also demands small letters and no braces, the form the MQTT reader accepts for
    // CorrelationId.
    static const QRegularExpression uuid(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const QString first = createCorrelationId();
    EXPECT_TRUE(uuid.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(first.size(), 36);
    EXPECT_NE(first, createCorrelationId());

    const QString stamp = currentTimestamp();
    // The offset must be spelled +00:00, not Z, and the milliseconds must have three digits.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\+00:00$").match(stamp).hasMatch())
        << stamp.toStdString();
    // The first 23 characters are the date, the T and the time down to milliseconds; the offset is
    // cut off. What is parsed therefore carries no zone and counts as local time.
    const QDateTime parsed = QDateTime::fromString(stamp.left(23), "yyyy-MM-dd'T'HH:mm:ss.zzz");
    parsed.toUTC();
    // Takes the same date and clock time as UTC, which is what the cut-off offset stated, so the
    // result does not depend on the machine's time zone. The stamp may differ from now by under
    // five seconds either way.
    EXPECT_LT(std::abs(QDateTime(parsed.date(), parsed.time(), Qt::UTC).msecsTo(QDateTime::currentDateTimeUtc())), 5000);

    const QString ack = createAckMessage("abc", true);
    // Matches the raw text, not the parsed object, so it also fixes the key order and the absence
    // of spaces. The timestamp may be any run without quotes or spaces.
    EXPECT_TRUE(QRegularExpression("^\\{\"CorrelationId\":\"abc\",\"Status\":\"Accepted\",\"Timestamp\":\"[^\" ]+\"\\}$")
                    .match(ack)
                    .hasMatch())
        << ack.toStdString();
    EXPECT_EQ(object(createAckMessage("abc", false)).value("Status"), QJsonValue("Rejected"));
}

} // namespace
