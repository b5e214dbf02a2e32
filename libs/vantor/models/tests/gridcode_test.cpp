// The grid-code documents against the SECC daemon's own grid-code record (its library linked
// in): the record's settings reader takes what OAIV2GSettings writes, and what the record
// publishes reads into OAIV2GSettingsRead with every key valid.

#include "vantor/models/Models.h"

#include "grid/core/cGridSettings.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace OpenAPI;
using V2G::GridSettings::cGridSettings;

namespace {

// The record as the station holds it, ranges included.
cGridSettings stationRecord()
{
    QFile file(QStringLiteral(BRANNOCK_GRID_DATA "/GridConfigurations.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    cGridSettings record;
    EXPECT_TRUE(record.DeserializeFromGridConfigString(QString::fromUtf8(file.readAll())));
    return record;
}

TEST(GridCodeRecord, TakesTheSettingsTheDocumentWrites)
{
    // Values within the station's ranges: the record checks them.
    cGridSettings record = stationRecord();
    OAIV2GSettings settings(QString::fromUtf8(QJsonDocument(QJsonObject{
        {"controlMode", 2}, {"droopOverFrequency", 8}, {"droopUnderFrequency", 4},
        {"enableBrandSpecificStartupMode", true}, {"enableLfsmO", false}, {"enableLfsmU", true},
        {"enableStartupFunctionForAllServices", true}, {"evseCountryInfo", "AT"}, {"evseServiceUnavailable", true},
        {"lowerFrequencyStartupCheck", 49.5}, {"lowerVoltageStartupCheck", 85}, {"maxAsymmetryLimit", 0},
        {"observationTimeStartupCheck", 300}, {"pfSet", 0.9}, {"qSet", -0.25}, {"thresholdOverFrequency", 50.5},
        {"thresholdOverVoltage1Fault", 110.5}, {"thresholdUnderFrequency", 49.5}, {"thresholdUnderVoltage1Fault", 70},
        {"timeOverVoltage1Fault", 0.2}, {"timeUnderVoltage1Fault", 1.5}, {"upperFrequencyStartupCheck", 50.05},
        {"upperVoltageStartupCheck", 105}}).toJson()));
    ASSERT_TRUE(settings.isSet() && settings.isValid());

    ASSERT_TRUE(record.DeserializeFromString(settings.asJson()));
    EXPECT_EQ(record.maxAsymmetryLimit.value, 0);
    EXPECT_EQ(record.controlMode.value, 2);
    EXPECT_EQ(record.droopOverFrequency.value, 8);
    EXPECT_EQ(record.evseCountryInfo, QStringLiteral("AT"));
    EXPECT_DOUBLE_EQ(record.qSet.value, -0.25);
    EXPECT_DOUBLE_EQ(record.lowerVoltageStartupCheck.value, 85);
    EXPECT_FALSE(record.enableLfsmO);
    EXPECT_TRUE(record.evseServiceUnavailable);
    // And the record's own settings text reads back into the document whole.
    const OAIV2GSettings back(record.SerializeToString());
    EXPECT_TRUE(back.isValid());
    EXPECT_EQ(back.asJsonObject(), settings.asJsonObject());
}

TEST(GridCodeRecord, PublishedConfigurationReadsIntoTheReadForm)
{
    const cGridSettings record = stationRecord();
    const OAIV2GSettingsRead read(record.SerializeToConfigurationSettingsString());
    EXPECT_TRUE(read.isSet());
    EXPECT_TRUE(read.isValid());
    const auto& def = OAIV2GSettingsRead::kModel;
    ASSERT_EQ(def.count, 23);
    for (int i = 0; i < def.count; ++i) {
        bool set = false;
        bool valid = false;
        ASSERT_TRUE(OpenAPI::detail::findFlags(&read, def, QLatin1String(def.fields[i].flag), set, valid));
        EXPECT_TRUE(set && valid) << def.fields[i].key;
    }
    EXPECT_EQ(read.getControlMode(), record.controlMode.value);
    EXPECT_EQ(read.getMaxAsymmetryLimit().getValue(), record.maxAsymmetryLimit.value);
    EXPECT_EQ(read.getMaxAsymmetryLimit().getMax(), record.maxAsymmetryLimit.max);
    EXPECT_EQ(read.getLowerVoltageStartupCheck().getValue(), int(record.lowerVoltageStartupCheck.value));
    EXPECT_DOUBLE_EQ(read.getPfSet().getValue(), record.pfSet.value);
    EXPECT_EQ(read.getPfSet().getUnit(), record.pfSet.unit);
    EXPECT_EQ(read.getEvseCountryInfo(), record.evseCountryInfo);
    // The write form read from the same text keeps only the plain fields.
    EXPECT_FALSE(OAIV2GSettings(record.SerializeToConfigurationSettingsString()).isValid());
}

} // namespace
