// The meter-value helpers: the decimal text, every measurand in both forms as a table, the
// registers and the signed value, and every output through the official OCPP 1.6 schema.

#include "metering/MeterValueHelpers.h"

#include "messages/Payloads.h"
#include "../../protocol/messages/tests/SchemaCheck.h"

#include <QDateTime>

#include <cfloat>

#include <gtest/gtest.h>

using namespace metering;

namespace {

TEST(Metering, DecimalTextHasFourDecimalsWithoutTrailingZeros)
{
    // Rounding comes before the zeros are cut: 1.23456 gives 1.2346, while 0.00004 gives 0.0000
    // and so "0". A negative that rounds to nothing loses its sign too, so -0.00004 is "0" and not
    // "-0". Only zeros after the point go, so 30000 stays whole, and NaN is written as "0".
    const std::pair<double, const char*> cases[] = {{0.00004, "0"}, {1500, "1500"}, {0.1, "0.1"}, {-0.25, "-0.25"},
                                                    {1.23456, "1.2346"}, {12.5, "12.5"}, {0, "0"}, {-0.00004, "0"},
                                                    {30000, "30000"}, {std::nan(""), "0"}, {-0.0, "0"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DecimalText(value), QString::fromLatin1(text)) << value;
    // A huge number is printed whole, never cut or replaced.
    const QString huge = DecimalText(1e70);
    // 1e70 is a 1 followed by 70 zeros, so 71 digits. The nearest double is slightly off, which is
    // why the exact digits begin with 1000000000000000072.
    EXPECT_EQ(huge.size(), 71) << qPrintable(huge);
    EXPECT_TRUE(huge.startsWith(QLatin1String("1000000000000000072"))) << qPrintable(huge);
    const QString lowest = DecimalText(-DBL_MAX);
    // The largest double has 309 digits before the point; the minus sign makes 310 characters.
    EXPECT_EQ(lowest.size(), 310) << qPrintable(lowest);
    EXPECT_TRUE(lowest.startsWith(QLatin1String("-17976931348623157"))) << qPrintable(lowest);
    ocpp::type::SampledValue sampled;
    // Set to 1 beforehand so that the check below proves setValue resets the format along with
    // writing the text.
    sampled.format = 1;
    setValue(sampled, 2.5);
    EXPECT_EQ(sampled.value, QStringLiteral("2.5"));
    EXPECT_EQ(sampled.format, 0); // SignedData becomes Raw
}

// One set of readings for the whole suite. L1 and L3 import while L2 exports, so the direction of
// each current can be told only from the power beside it: currentL2 = 15 has to show up as export
// and as 0 for import.
IcanMeterValues readings()
{
    IcanMeterValues r;
    r.currentL1 = 16, r.currentL2 = 15, r.currentL3 = 14;
    r.importPowerL1 = 3680, r.importPowerL2 = 0, r.importPowerL3 = 3000;
    r.exportPowerL1 = 0, r.exportPowerL2 = 2000, r.exportPowerL3 = 0;
    r.voltageL1 = 230, r.voltageL2 = 231.5, r.voltageL3 = 229;
    r.relayTemperature = 41.25;
    r.gridFrequency = 50;
    r.currentLimitL1 = 16, r.currentLimitL2 = 10, r.currentLimitL3 = 6;
    r.maxPower = 11040;
    return r;
}

// "value/measurand/phase/location/unit" per sampled value, -1 shown as "-".
QStringList rows(const ocpp::type::MeterValue& meterValue)
{
    QStringList out;
    const auto n = [](int v) { return v < 0 ? QStringLiteral("-") : QString::number(v); };
    for (const ocpp::type::SampledValue& s : meterValue.sampledValue)
        out << s.value + '/' + n(s.measurand) + '/' + n(s.phase) + '/' + n(s.location) + '/' + n(s.unit);
    return out;
}

// One row of the table test: the same measurand goes through both helpers, and each result is
// compared as text made by rows().
struct MeasurandCase
{
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    int measurand;
    // Given to the configured form only. An empty list there means no restriction: measurand 13
    // with {} yields three rows, measurand 12 with {1} just the one for L2.
    QList<int> phases;
    const char* plain;      // rows of the plain form joined by " "
    const char* configured; // rows of the configured form
};

class MeasurandTable : public ::testing::TestWithParam<MeasurandCase>
{
};

TEST_P(MeasurandTable, BothForms)
{
    const MeasurandCase& c = GetParam();
    V2GStatus vehicle;
    // Out of range on purpose: the SoC row of the table expects 100 in both forms.
    vehicle.Soc = 150;
    ocpp::type::MeterValue plain;
    appendMeasurandSampledValues(plain, 1, c.measurand, readings(), vehicle);
    EXPECT_EQ(rows(plain).join(' '), QString::fromLatin1(c.plain));
    ocpp::type::MeterValue configured;
    appendConfiguredMeasurandSampledValues(configured, 1, {c.measurand, c.phases}, readings(), vehicle);
    EXPECT_EQ(rows(configured).join(' '), QString::fromLatin1(c.configured));
    for (const ocpp::type::SampledValue& s : configured.sampledValue) {
        // The 1 is the context passed in above, so it must reach each sample unchanged.
        EXPECT_EQ(s.context, 1);
        EXPECT_EQ(s.format, 0);
    }
}

// Reading example: "15/0/1/4/10" is value 15, measurand 0, phase 1, location 4, unit 10. An empty
// string means that no sample is appended, as for measurands 2 and 20 in the plain form and 6 in
// both. The forms also differ in location (export current 4 against 3, SoC 4 against 2) and for
// voltage, where the plain form gives L1 alone without a phase and the configured form uses phases
// 4 to 6.
INSTANTIATE_TEST_SUITE_P(
    Measurands, MeasurandTable,
    ::testing::Values(
        MeasurandCase{"CurrentExport", 0, {}, "0/0/0/4/10 15/0/1/4/10 0/0/2/4/10", "0/0/0/3/10 15/0/1/3/10 0/0/2/3/10"},
        MeasurandCase{"CurrentImportL1", 1, {0}, "16/1/0/4/10 0/1/1/4/10 14/1/2/4/10", "16/1/0/4/10"},
        MeasurandCase{"CurrentOffered", 2, {}, "", "16/2/0/4/10 10/2/1/4/10 6/2/2/4/10"},
        MeasurandCase{"Frequency", 11, {}, "50/11/-/4/-", "50/11/-/4/-"},
        MeasurandCase{"PowerExport", 12, {1}, "0/12/0/4/4 2000/12/1/4/4 0/12/2/4/4", "2000/12/1/4/4"},
        MeasurandCase{"PowerImport", 13, {}, "3680/13/0/4/4 0/13/1/4/4 3000/13/2/4/4", "3680/13/0/4/4 0/13/1/4/4 3000/13/2/4/4"},
        MeasurandCase{"PowerOffered", 15, {}, "11040/15/-/4/4", "11040/15/-/4/4"},
        MeasurandCase{"SoC", 19, {}, "100/19/-/4/15", "100/19/-/2/15"},
        MeasurandCase{"Temperature", 20, {}, "", "41.25/20/-/0/12"},
        MeasurandCase{"VoltageL2N", 21, {5}, "230/21/-/4/11", "231.5/21/5/4/11"},
        MeasurandCase{"Voltage", 21, {}, "230/21/-/4/11", "230/21/4/4/11 231.5/21/5/4/11 229/21/6/4/11"},
        MeasurandCase{"ReactiveRegister", 6, {}, "", ""}),
    [](const ::testing::TestParamInfo<MeasurandCase>& info) { return std::string(info.param.name); });

TEST(Metering, CurrentImportNeedsPositivePowerPlainAndAnyPowerConfigured)
{
    IcanMeterValues r = readings();
    // Index 2 below is L3 with a current of 14. The plain form asks for a power above zero and
    // reports 0; the configured form accepts -5 and reports 14.
    r.importPowerL3 = -5; // cannot come from the reader, but the two forms tell it apart
    ocpp::type::MeterValue plain;
    ocpp::type::MeterValue configured;
    appendMeasurandSampledValues(plain, 0, 1, r, {});
    appendConfiguredMeasurandSampledValues(configured, 0, {1, {}}, r, {});
    EXPECT_EQ(plain.sampledValue.at(2).value, QStringLiteral("0"));
    EXPECT_EQ(configured.sampledValue.at(2).value, QStringLiteral("14"));
}

TEST(Metering, SocIsClampedAndRegistersNeverNegative)
{
    // Both limits and a value beyond each: -1 is raised to 0 and 150 is cut to 100.
    const std::pair<int, const char*> socs[] = {{-1, "0"}, {0, "0"}, {99, "99"}, {100, "100"}, {150, "100"}};
    for (const auto& [soc, text] : socs) {
        V2GStatus vehicle;
        vehicle.Soc = soc;
        ocpp::type::MeterValue mv;
        appendMeasurandSampledValues(mv, 0, 19, {}, vehicle);
        EXPECT_EQ(mv.sampledValue.at(0).value, QString::fromLatin1(text)) << soc;
    }
    ocpp::type::MeterValue mv;
    // The negative register is written as 0 rather than dropped, so a sample is still appended.
    // The import value is rounded to four decimals, 1234.56789 to 1234.5679.
    appendEnergyActiveExportRegister(mv, 2, -3.2);
    appendEnergyActiveImportRegister(mv, 2, 1234.56789);
    EXPECT_EQ(rows(mv), (QStringList{QStringLiteral("0/3/-/3/0"), QStringLiteral("1234.5679/4/-/4/0")}));
}

TEST(Metering, TheSignedValueReplacesTheListUpToItsFirstNul)
{
    ocpp::type::MeterValue mv;
    // Five samples are put in first, so a size of 1 afterwards shows that the list was replaced
    // and not extended.
    for (int i = 0; i < 5; ++i)
        appendEnergyActiveImportRegister(mv, 0, i);
    const auto when = ocpp::type::DateTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    setSignedEnergyValue(mv, QByteArray("OCMF|{\"RD\":[]}|{\"SD\":\"30\"}\0garbage", 38), 3, when);
    ASSERT_EQ(mv.sampledValue.size(), 1);
    const ocpp::type::SampledValue& s = mv.sampledValue.at(0);
    // The 26 characters in front of the NUL are kept; nothing after it reaches the message.
    EXPECT_EQ(s.value, QStringLiteral("OCMF|{\"RD\":[]}|{\"SD\":\"30\"}"));
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.measurand, 4);
    EXPECT_EQ(s.unit, 0);
    // -1 stands for an unset field, and toJson leaves an unset phase out instead of sending a
    // number.
    EXPECT_EQ(s.phase, -1);
    EXPECT_EQ(s.location, -1);
    EXPECT_FALSE(s.toJson().contains(QStringLiteral("phase")));
    // Empty signed data still leaves one sample, whose value is empty; the earlier signed text
    // must not survive.
    setSignedEnergyValue(mv, QByteArray(), 3, when);
    EXPECT_EQ(mv.sampledValue.at(0).value, QString());
}

TEST(Metering, PowerSamplesOnlyForActivePowerOnTheListedPhases)
{
    // Both calls for power append to the same list: two samples for import on phases 0 and 2, then
    // three for export because its phase list is empty. Voltage (21) adds none, which makes five.
    // Index 1 is therefore import on L3 and index 3 export on L2.
    PowerSamples samples;
    appendPowerSamples(samples, 0, {13, {0, 2}}, readings());
    appendPowerSamples(samples, 0, {12, {}}, readings());
    appendPowerSamples(samples, 0, {21, {}}, readings());
    ASSERT_EQ(samples.samples.size(), 5);
    EXPECT_EQ(samples.samples.at(1).value, 3000);
    EXPECT_EQ(samples.samples.at(1).phase, 2);
    EXPECT_EQ(samples.samples.at(3).value, 2000);
    EXPECT_EQ(samples.samples.at(3).measurand, 12);
    EXPECT_EQ(samples.samples.at(3).unit, 4);
}

TEST(Metering, EveryHelperOutputIsAValidMeterValuesRequest)
{
    V2GStatus vehicle;
    vehicle.Soc = 57;
    const auto when = ocpp::type::DateTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    std::vector<std::pair<QString, QJsonObject>> requests;
    // No restriction, a single phase, two phases, and the phase codes used for voltage. Each list
    // is combined with all 22 measurands, so lists that do not suit a measurand are covered as
    // well.
    const QList<QList<int>> phaseLists{{}, {0}, {1, 2}, {4, 6}};
    for (const QList<int>& phases : phaseLists) {
        ocpp::MeterValues_Req plain;
        ocpp::MeterValues_Req configured;
        plain.connectorId = ocpp::type::OptionalInt::of(1);
        configured.connectorId = ocpp::type::OptionalInt::of(1);
        ocpp::type::MeterValue a;
        ocpp::type::MeterValue b;
        a.timestamp = b.timestamp = when;
        for (int measurand = 0; measurand < 22; ++measurand) {
            appendMeasurandSampledValues(a, 7, measurand, readings(), vehicle);
            appendConfiguredMeasurandSampledValues(b, 7, {measurand, phases}, readings(), vehicle);
        }
        appendEnergyActiveImportRegister(a, 7, 12.5);
        // A negative register, so the clamped value is checked against the schema too.
        appendEnergyActiveExportRegister(b, 7, -1);
        plain.meterValue = {a};
        configured.meterValue = {b};
        requests.emplace_back(QStringLiteral("MeterValues.req"), plain.toJson());
        requests.emplace_back(QStringLiteral("MeterValues.req"), configured.toJson());
    }
    ocpp::MeterValues_Req signedReq;
    signedReq.connectorId = ocpp::type::OptionalInt::of(1);
    ocpp::type::MeterValue signedValue;
    setSignedEnergyValue(signedValue, "OCMF|{}|{}", 2, when);
    signedReq.meterValue = {signedValue};
    requests.emplace_back(QStringLiteral("MeterValues.req"), signedReq.toJson());
    // Nine requests are checked together: a plain and a configured one for each of the four phase
    // lists, and the signed one.
    olvedotest::expectSchemasTake(requests);
}

} // namespace
