// The country record of the grid regulation: read from the compiled-in table, its external
// and persistency forms, and the validation of update texts.

#include "RegulationFixture.h"

#include "stationtest/LogCapture.h"

#include <QResource>

#include <gtest/gtest.h>

using namespace regtest;

namespace {

// Form 1 is the external one with ranges and units, form 2 the persisted one with bare values.
// Both are compared as exact text, so key order and number format count too.
TEST(Handlers, CompiledTableGivesTheAustrianDefaultsInBothForms)
{
    QResource resource(V2G::GridRegulation::cGridRegulation::ResourceFile);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::ZlibCompression);

    const CountryCfg at = austria();
    EXPECT_EQ(at.name, "Austria");
    EXPECT_TRUE(at.supervision.isEnabled());
    EXPECT_TRUE(at.rampUp.isEnabled());
    EXPECT_EQ(at.toJson(1), kAtExternal);
    EXPECT_EQ(at.toJson(2), kAtPersisted);

    // Range given but not adjustable: the range is not read.
    const GridRegulationParameter* healing = at.supervision.parameter("UndervoltageHealingTime");
    ASSERT_NE(healing, nullptr);
    EXPECT_FALSE(healing->userAdjustable);
    EXPECT_EQ(healing->min, 0.0);
    EXPECT_EQ(healing->max, 0.0);
    // With min and max both 0, the value 30000 would fail a range check; being valid shows that
    // none is made for a parameter that isn't adjustable.
    EXPECT_TRUE(healing->valid);
    EXPECT_EQ(healing->value, 30000.0);
}

// The two handlers fail for different reasons: the ramp lacks a parameter, and the supervision has
// one with a bad value. The record as a whole stays valid, but its external form is empty.
TEST(Handlers, MissingOrInvalidParametersDisableTheirHandler)
{
    QJsonObject entry = countryEntry("AT");
    QJsonObject parameters = entry.value("parameters").toObject();
    parameters.remove("Percentramp");
    // A stored value outside the range makes the parameter invalid at reading time.
    QJsonObject threshold = parameters.value("UndervoltageDTCThreshold").toObject();
    // Below the Austrian minimum of 0.6.
    threshold["value"] = 0.5;
    parameters["UndervoltageDTCThreshold"] = threshold;
    // toObject returns copies, so the edited threshold goes back into the parameters and those
    // into the entry; otherwise the record would be built from the unchanged table.
    entry["parameters"] = parameters;
    const CountryCfg cfg(entry);
    EXPECT_TRUE(cfg.isValid());
    EXPECT_FALSE(cfg.rampUp.isEnabled());
    EXPECT_FALSE(cfg.supervision.isEnabled());
    EXPECT_EQ(cfg.toJson(1), "{}");

    // The value changed later does not make it valid again.
    CountryCfg fixed = cfg;
    // 0.7 lies within 0.6 to 0.85, so the update itself is accepted although the handler stays
    // off.
    EXPECT_TRUE(fixed.updateParam(R"({"underVoltageThreshold":0.7})", 3));
    EXPECT_FALSE(fixed.supervision.isEnabled());

    EXPECT_EQ(CountryCfg().toJson(1), "{}");
    EXPECT_EQ(CountryCfg().toJson(2), "{}");
    // A name alone is enough for a valid record, even with no parameters to output.
    const CountryCfg nameOnly(QJsonObject{{"name", "Nowhere"}});
    EXPECT_TRUE(nameOnly.isValid());
    EXPECT_EQ(nameOnly.toJson(1), "{}");
}

// One update text and the state expected after it. The threshold and delay are checked for
// rejected texts as well, since a rejection doesn't imply that nothing changed.
struct UpdateCase
{
    const char* text;
    // Mode 3 takes external and persisted names, mode 2 the persisted ones only.
    int mode;
    bool accepted;
    const char* message; // nullptr: no error line
    double threshold;
    double delay;
};

// A text isn't applied as a unit: with a threshold of 0.7 and a delay of 400, the call returns
// false because 400 exceeds 300, yet the threshold stays at 0.7. Unknown names are skipped without
// failing the text. Range bounds are inclusive, and the resolution isn't enforced, so 0.705 is
// stored unrounded despite steps of 0.01.
TEST(Handlers, UpdateTextsAreValidatedKeyByKey)
{
    const UpdateCase cases[] = {
        {R"({"underVoltageThreshold":0.55})", 3, false,
         R"([cGridRegulation] ERROR: property "UndervoltageDTCThreshold" has wrong range)", 0.8, 60},
        {R"({"underVoltageThreshold":"0.7"})", 3, false,
         R"([cGridRegulation] ERROR: property "UndervoltageDTCThreshold" has wrong type)", 0.8, 60},
        {R"({"underVoltageThreshold":0.7})", 3, true, nullptr, 0.7, 60},
        {R"({"underVoltageThreshold":0.705})", 3, true, nullptr, 0.705, 60},
        {R"({"powerDelayTime":120,"noSuchParameter":5})", 3, true, nullptr, 0.8, 120},
        {R"({"Delaytime":120})", 3, true, nullptr, 0.8, 120},
        {R"({"underVoltageThreshold":0.7,"powerDelayTime":400})", 3, false,
         R"([cGridRegulation] ERROR: property "Delaytime" has wrong range)", 0.7, 60},
        {R"({"UndervoltageHealingTime":20000})", 3, false,
         R"([cGridRegulation] ERROR: property "UndervoltageHealingTime" is not adjustable)", 0.8, 60},
        {R"({"Overvoltage":1.2})", 3, false, R"([cGridRegulation] ERROR: property "Overvoltage" is not adjustable)",
         0.8, 60},
        {"{}", 3, true, nullptr, 0.8, 60},
        {"{\"powerDelayTime\":", 3, false, "[cGridRegulation] CountryCfg::updateParam json error", 0.8, 60},
        {"[120]", 3, false, "[cGridRegulation] CountryCfg::updateParam json error", 0.8, 60},
        {R"({"Delaytime":90,"UndervoltageDTCThreshold":0.6})", 2, true, nullptr, 0.6, 90},
        // The persistency form knows no external names.
        {R"({"powerDelayTime":90})", 2, true, nullptr, 0.8, 60},
        {R"({"Delaytime":0,"UndervoltageDTCThreshold":0.85})", 2, true, nullptr, 0.85, 0},
        {R"({"Delaytime":300.5})", 2, false, R"([cGridRegulation] ERROR: property "Delaytime" has wrong range)", 0.8,
         60},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.text);
        stationtest::LogCapture log;
        // A fresh record per row, because accepted values would otherwise carry over into the next
        // one.
        CountryCfg cfg = austria();
        EXPECT_EQ(cfg.updateParam(c.text, c.mode), c.accepted);
        EXPECT_DOUBLE_EQ(valueOf(cfg, "UndervoltageDTCThreshold"), c.threshold);
        EXPECT_DOUBLE_EQ(valueOf(cfg, "Delaytime"), c.delay);
        // No row names this parameter, so it must keep its default whatever else the text changes.
        EXPECT_DOUBLE_EQ(valueOf(cfg, "UndervoltageDTCMeasurementTime"), 3000);
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << log.dump().toStdString();
        else
            EXPECT_FALSE(log.contains("ERROR: property")) << log.dump().toStdString();
    }
}

// Reasons are numbered from 1, so number n belongs to texts[n - 1]. The lookup must give the same
// pairs in both directions.
TEST(Handlers, RebootReasonsBothWays)
{
    const char* texts[] = {"User", "SW Update", "Kom SW Update Done", "Remote Shutdown", "Reboot COM Only",
                           "Touch Button", "Deep Sleep", "Non Graceful Reboot"};
    for (int number = 1; number <= 8; ++number) {
        int found = -1;
        EXPECT_TRUE(rebootReasonFromText(texts[number - 1], found));
        EXPECT_EQ(found, number);
        EXPECT_EQ(rebootReasonText(number), texts[number - 1]);
    }
    // Matching is exact: different case, a trailing space or an empty text is not recognised.
    for (const QString& unknown : {QString(), QString(""), QString("non graceful reboot"), QString("USER "),
                                   QString("Shutdown")}) {
        // Starts at -1 so that the 0 expected below proves the failed lookup writes its result.
        int found = -1;
        EXPECT_FALSE(rebootReasonFromText(unknown, found)) << unknown.toStdString();
        EXPECT_EQ(found, 0);
    }
    // 0 and 9 lie just outside the valid numbers 1 to 8; they give an empty text.
    EXPECT_TRUE(rebootReasonText(0).isEmpty());
    EXPECT_TRUE(rebootReasonText(9).isEmpty());
    EXPECT_TRUE(rebootReasonText(-1).isEmpty());
}

} // namespace
