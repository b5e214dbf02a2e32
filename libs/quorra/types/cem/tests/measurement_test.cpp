#include "types/cem/CEnergyMeterMeasurement.h"
#include "types/cem/CMeasurement.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using CEM::SharedData::ExternalConsumptionMeter::CMeasurement;
using stationtest::LogCapture;

namespace {

QString goldenText(const char* name)
{
    return QString::fromUtf8(quorratest::readTestFile(QStringLiteral(CEM_TEST_DATA "/") + QLatin1String(name)));
}

CMeasurement golden()
{
    CMeasurement m;
    m.energyImportedInKilowattHours = 1234.5;
    m.energyExportedInKilowattHours = 2.25;
    m.frequencyInHertz = 49.98;
    m.L1 = {230, 2415, 10.5};
    m.L2 = {231, 2541, 11};
    m.L3 = {232, -348, -1.5};
    return m;
}

// A record with values no test text uses, to show what a read changed.
CMeasurement oldMeasurement()
{
    CMeasurement m;
    m.energyImportedInKilowattHours = 1;
    m.energyExportedInKilowattHours = 2;
    m.frequencyInHertz = 3;
    m.L1 = {4, 5, 6};
    m.L2 = {7, 8, 9};
    m.L3 = {10, 11, 12};
    return m;
}

void expectPhase(const CMeasurement::Phase& phase, double voltage, double power, double current, const char* which)
{
    EXPECT_DOUBLE_EQ(phase.voltageInVolts, voltage) << which;
    EXPECT_DOUBLE_EQ(phase.powerInWatts, power) << which;
    EXPECT_DOUBLE_EQ(phase.currentInAmperes, current) << which;
}

void expectSame(const CMeasurement& a, const CMeasurement& b)
{
    EXPECT_DOUBLE_EQ(a.energyImportedInKilowattHours, b.energyImportedInKilowattHours);
    EXPECT_DOUBLE_EQ(a.energyExportedInKilowattHours, b.energyExportedInKilowattHours);
    EXPECT_DOUBLE_EQ(a.frequencyInHertz, b.frequencyInHertz);
    expectPhase(a.L1, b.L1.voltageInVolts, b.L1.powerInWatts, b.L1.currentInAmperes, "L1");
    expectPhase(a.L2, b.L2.voltageInVolts, b.L2.powerInWatts, b.L2.currentInAmperes, "L2");
    expectPhase(a.L3, b.L3.voltageInVolts, b.L3.powerInWatts, b.L3.currentInAmperes, "L3");
}

TEST(QuorraCemMeasurement, WritesTheGoldenTextAndReadsItBack)
{
    EXPECT_EQ(golden().SerializeToString(), goldenText("measurement.json"));

    CMeasurement back = oldMeasurement();
    LogCapture log;
    EXPECT_EQ(back.DeserializeFromString(goldenText("measurement.json")), 0);
    expectSame(back, golden());
    EXPECT_TRUE(log.lines().isEmpty());
}

struct TextCase
{
    const char* name;
    const char* text;
    int result;
    const char* warning;
};

class QuorraCemMeasurementText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(QuorraCemMeasurementText, RejectsWithResultAndWarningAndChangesNothing)
{
    const TextCase& c = GetParam();
    CMeasurement m = oldMeasurement();
    LogCapture log;
    EXPECT_EQ(m.DeserializeFromString(QString::fromUtf8(c.text)), c.result);
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{QString::fromLatin1(c.warning)});
    expectSame(m, oldMeasurement());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraCemMeasurementText,
    ::testing::Values(
        TextCase{"NotJson", "energy: 5", 3, "[CCemExternalConsumptionMeterData] Json is invalid! Json document is null!"},
        TextCase{"Empty", "", 3, "[CCemExternalConsumptionMeterData] Json is invalid! Json document is null!"},
        TextCase{"Array", "[1, 2]", 3, "[CCemExternalConsumptionMeterData] Json is invalid! Expected json object."},
        TextCase{"Phase3Missing",
                 R"({"energyImportedInKilowattHours": 9, "energyExportedInKilowattHours": 9, "frequencyInHertz": 50,
                     "phase1": {}, "phase2": {}})",
                 1, "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CMeasurement is missing!"},
        TextCase{"FrequencyMissing",
                 R"({"energyImportedInKilowattHours": 9, "energyExportedInKilowattHours": 9,
                     "phase1": {}, "phase2": {}, "phase3": {}})",
                 1, "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CMeasurement is missing!"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(QuorraCemMeasurement, AFailingPhaseKeepsTotalsAndEarlierPhases)
{
    const char* text = R"({"energyImportedInKilowattHours": 100, "energyExportedInKilowattHours": 200, "frequencyInHertz": 50,
        "phase1": {"voltageInVolts": 230, "currentInAmperes": 16, "powerInWatts": 3680},
        "phase2": {"voltageInVolts": 231, "currentInAmperes": 15},
        "phase3": {"voltageInVolts": 232, "currentInAmperes": 14, "powerInWatts": 3248}})";
    CMeasurement m = oldMeasurement();
    LogCapture log;
    EXPECT_EQ(m.DeserializeFromString(QString::fromUtf8(text)), 1);
    // The logging stream puts a blank between the parts of the message.
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{"[CCemExternalConsumptionMeterData] Json key in  phase2  missing!"});
    EXPECT_DOUBLE_EQ(m.energyImportedInKilowattHours, 100);
    EXPECT_DOUBLE_EQ(m.energyExportedInKilowattHours, 200);
    EXPECT_DOUBLE_EQ(m.frequencyInHertz, 50);
    expectPhase(m.L1, 230, 3680, 16, "L1");
    expectPhase(m.L2, 7, 8, 9, "L2");
    expectPhase(m.L3, 10, 11, 12, "L3");
}

TEST(QuorraCemMeasurement, ValuesThatAreNoNumbersReadAsZero)
{
    const QJsonObject json = QJsonDocument::fromJson(R"({"energyImportedInKilowattHours": "100",
        "energyExportedInKilowattHours": null, "frequencyInHertz": true,
        "phase1": {"voltageInVolts": "230", "currentInAmperes": 16, "powerInWatts": []},
        "phase2": {"voltageInVolts": 1, "currentInAmperes": 2, "powerInWatts": 3},
        "phase3": {"voltageInVolts": 4, "currentInAmperes": 5, "powerInWatts": 6}})")
                                 .object();
    CMeasurement m = oldMeasurement();
    EXPECT_EQ(m.DeserializeFromJsonObject(json), 0);
    EXPECT_DOUBLE_EQ(m.energyImportedInKilowattHours, 0);
    EXPECT_DOUBLE_EQ(m.energyExportedInKilowattHours, 0);
    EXPECT_DOUBLE_EQ(m.frequencyInHertz, 0);
    expectPhase(m.L1, 0, 0, 16, "L1");
    expectPhase(m.L2, 1, 3, 2, "L2");
    expectPhase(m.L3, 4, 6, 5, "L3");
}

TEST(QuorraCemMeasurement, APhaseThatIsNoObjectCountsAsMissingKeys)
{
    const QJsonObject json = QJsonDocument::fromJson(R"({"energyImportedInKilowattHours": 1,
        "energyExportedInKilowattHours": 1, "frequencyInHertz": 1, "phase1": 5, "phase2": {}, "phase3": {}})")
                                 .object();
    CMeasurement m = oldMeasurement();
    LogCapture log;
    EXPECT_EQ(m.DeserializeFromJsonObject(json), 1);
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{"[CCemExternalConsumptionMeterData] Json key in  phase1  missing!"});
}

TEST(QuorraCemMeasurement, PhaseKeyDecidesThePhase)
{
    const QJsonObject phase{{"voltageInVolts", 230.0}, {"currentInAmperes", 6.0}, {"powerInWatts", 1380.0}};
    CMeasurement m = oldMeasurement();
    EXPECT_EQ(m.deserializePhase(phase, "phase4"), 2);
    EXPECT_EQ(m.deserializePhase(phase, nullptr), 2);
    expectSame(m, oldMeasurement());
    // A caller's own copy of the key text selects the same phase as the constant.
    const char ownCopy[] = "phase3";
    EXPECT_EQ(m.deserializePhase(phase, ownCopy), 0);
    expectPhase(m.L3, 230, 1380, 6, "L3");
    EXPECT_EQ(m.deserializePhase(phase, CMeasurement::L1_KEY), 0);
    expectPhase(m.L1, 230, 1380, 6, "L1");
    expectPhase(m.L2, 7, 8, 9, "L2");
}

TEST(QuorraCemMeasurement, TakesTheStructWithCurrentBeforePowerAndDropsTheFourthValue)
{
    CEM::CEnergyMeterMeasurement s;
    s.energyImportedInKilowattHours = 1;
    s.energyExportedInKilowattHours = 2;
    s.frequencyInHertz = 3;
    s.totalPowerInWatts = 999;
    s.voltageL1InVolts = 11;
    s.currentL1InAmperes = 12;
    s.powerL1InWatts = 13;
    s.voltageL2InVolts = 21;
    s.currentL2InAmperes = 22;
    s.powerL2InWatts = 23;
    s.voltageL3InVolts = 31;
    s.currentL3InAmperes = 32;
    s.powerL3InWatts = 33;
    CMeasurement m;
    m.DeserializeFromStruct(s);
    EXPECT_DOUBLE_EQ(m.energyImportedInKilowattHours, 1);
    EXPECT_DOUBLE_EQ(m.energyExportedInKilowattHours, 2);
    EXPECT_DOUBLE_EQ(m.frequencyInHertz, 3);
    expectPhase(m.L1, 11, 13, 12, "L1");
    expectPhase(m.L2, 21, 23, 22, "L2");
    expectPhase(m.L3, 31, 33, 32, "L3");
    EXPECT_FALSE(QJsonDocument(m.SerializeToJsonObject()).toJson().contains("999"));
}

TEST(QuorraCemMeasurement, KeyConstantsAreTheWireTexts)
{
    EXPECT_STREQ(CMeasurement::ENERGY_IMPORTED_KEY, "energyImportedInKilowattHours");
    EXPECT_STREQ(CMeasurement::ENERGY_EXPORTED_KEY, "energyExportedInKilowattHours");
    EXPECT_STREQ(CMeasurement::FREQUENCY_KEY, "frequencyInHertz");
    EXPECT_STREQ(CMeasurement::L1_KEY, "phase1");
    EXPECT_STREQ(CMeasurement::L2_KEY, "phase2");
    EXPECT_STREQ(CMeasurement::L3_KEY, "phase3");
    EXPECT_STREQ(CMeasurement::VOLTAGE_KEY, "voltageInVolts");
    EXPECT_STREQ(CMeasurement::CURRENT_KEY, "currentInAmperes");
    EXPECT_STREQ(CMeasurement::POWER_KEY, "powerInWatts");
}

} // namespace
