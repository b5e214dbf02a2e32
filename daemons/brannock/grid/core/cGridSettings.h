#pragma once
// The grid-code parameters of bidirectional operation and their four JSON forms. Readers are
// all-or-nothing: they check everything first and leave the record as it was when anything
// fails.

#include <QJsonObject>
#include <QString>

#include <cstdint>

class QDebug;

namespace V2G {
namespace GridSettings {

// A number with its inclusive limits; resolution and unit are carried, never applied.
template <class T> struct GridSettingValue
{
    T min = 0;
    T max = 0;
    T value = 0;
    T resolution = 0;
    QString unit;
    bool operator==(const GridSettingValue& o) const
    {
        return min == o.min && max == o.max && value == o.value && resolution == o.resolution && unit == o.unit;
    }
};
using GridSettingIntegerValue = GridSettingValue<int32_t>;
using GridSettingNumericValue = GridSettingValue<double>;

class cGridSettings
{
public:
    QString evseCountryInfo;
    GridSettingIntegerValue maxAsymmetryLimit;
    GridSettingNumericValue lowerFrequencyStartupCheck;
    GridSettingNumericValue upperFrequencyStartupCheck;
    GridSettingNumericValue lowerVoltageStartupCheck;
    GridSettingNumericValue upperVoltageStartupCheck;
    GridSettingIntegerValue observationTimeStartupCheck;
    bool enableBrandSpecificStartupMode = true;
    bool enableStartupFunctionForAllServices = true;
    bool evseServiceUnavailable = false;
    GridSettingIntegerValue controlMode;
    GridSettingNumericValue qSet;
    GridSettingNumericValue pfSet;
    bool enableLfsmU = true;
    GridSettingNumericValue thresholdUnderFrequency;
    GridSettingIntegerValue droopUnderFrequency;
    bool enableLfsmO = true;
    GridSettingNumericValue thresholdOverFrequency;
    GridSettingIntegerValue droopOverFrequency;
    GridSettingNumericValue thresholdOverVoltage1Fault;
    GridSettingNumericValue timeOverVoltage1Fault;
    GridSettingNumericValue thresholdUnderVoltage1Fault;
    GridSettingNumericValue timeUnderVoltage1Fault;

    bool operator==(const cGridSettings& other) const;
    bool operator!=(const cGridSettings& other) const { return !(*this == other); }

    // Grid-configuration form: every number a value object with its limits and unit.
    bool DeserializeFromGridConfigString(const QString& text);
    bool DeserializeFromGridConfigJSONObject(const QJsonObject& json);
    void SerializeToGridConfigJSONObject(QJsonObject& json) const;
    QString SerializeToGridConfigString() const;

    // As the grid-configuration form, with controlMode as its plain value.
    void SerializeToConfigurationSettingsJSONObject(QJsonObject& json) const;
    QString SerializeToConfigurationSettingsString() const;

    // Settings form: plain values, checked against the limits held.
    bool DeserializeFromString(const QString& text);
    bool DeserializeFromJSONObject(const QJsonObject& json);
    void SerializeToJSONObject(QJsonObject& json) const;
    QString SerializeToString() const;

    // MQTT form; `changed` is written only when the read succeeds.
    bool DeserializeFromMQTTString(const QString& text, bool& changed);
    bool DeserializeFromMQTTJSONObject(const QJsonObject& json, bool& changed);
    void SerializeToMQTTJSONObject(QJsonObject& json) const;
    QString SerializeToMQTTString() const;

private:
    bool validateGridSettings(const QJsonObject& json, const QString& key) const;
    bool isInValidRange(const QJsonObject& json) const;
};

QDebug operator<<(QDebug debug, const cGridSettings& settings);

// A new random identifier: 36 lower-case characters in the 8-4-4-4-12 grouping.
QString createCorrelationId();
// Now in UTC, "yyyy-MM-ddTHH:mm:ss.zzz+00:00".
QString currentTimestamp();
// {"CorrelationId", "Status": "Accepted"/"Rejected", "Timestamp"} as compact text.
QString createAckMessage(const QString& correlationId, bool accepted);

} // namespace GridSettings
} // namespace V2G
