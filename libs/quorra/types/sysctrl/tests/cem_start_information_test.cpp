/*
 * Checks how the start information record is read from JSON, written back and judged valid. The
 * table test reads into a record already filled with old values, so each case shows how far the
 * reader came before it gave up. The two plain tests take one record through setters, reader and
 * writer, and each expectation there rests on the state the steps above it left behind.
 */
#include "types/sysctrl/CCemStartInformation.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using stationtest::LogCapture;
using sysCtrl::data::CCemStartInformation;
using sysCtrl::data::CemStartInformationErrorCode;

namespace {

struct StartCase
{
    const char* name;
    const char* json;
    CemStartInformationErrorCode result;
    // An old value here means the reader stopped before it stored this key.
    const char* country; // afterwards
    const char* deviceId;
    double limit;
    const char* info; // the info line, or nullptr for none
};

class QuorraSysCtrlCemStartInformation : public ::testing::TestWithParam<StartCase>
{
};

// The reader goes through country, device id and limit in that order and stores each key at once,
// so a failure leaves a half-updated record. With LimitMissing, "AT" and "D2" are taken while the
// limit stays 99.
TEST_P(QuorraSysCtrlCemStartInformation, StoresTheKeysBeforeTheFailingOne)
{
    const StartCase& c = GetParam();
    CCemStartInformation info;
    // None of these old values occurs in the JSON of a case, so a kept field can be told from a
    // stored one.
    info.setSelectedCountry(QStringLiteral("old-country"));
    info.setDeviceId(QStringLiteral("old-device"));
    info.setMaxAsyLimit(99);
    LogCapture log;
    EXPECT_EQ(info.FromJSON(QJsonDocument::fromJson(c.json).object()), c.result);
    EXPECT_EQ(info.getSelectedCountry(), QString::fromLatin1(c.country));
    EXPECT_EQ(info.getDeviceId(), QString::fromLatin1(c.deviceId));
    EXPECT_DOUBLE_EQ(info.getDeviceMaxAsyLimit(), c.limit);
    // The whole list is compared, so a second info line would fail the test as well.
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("default")), c.info ? QStringList{QString::fromLatin1(c.info)} : QStringList{});
    EXPECT_TRUE(log.lines(QtWarningMsg, QStringLiteral("default")).isEmpty());
}

// A key of the wrong type gives the same code as a missing one: the country 49 and the limit "16"
// are not converted. The device id is the one failure that logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraSysCtrlCemStartInformation,
    ::testing::Values(
        StartCase{"Complete",
                  R"({"country": "DE", "deviceId": "D1", "maxAllowedAsymmetryAtGridConnectionPointInAmperes": 16.5})",
                  CemStartInformationErrorCode::NoError, "DE", "D1", 16.5, nullptr},
        StartCase{"CountryMissing", R"({"deviceId": "D1", "maxAllowedAsymmetryAtGridConnectionPointInAmperes": 16})",
                  CemStartInformationErrorCode::CountryMissing, "old-country", "old-device", 99,
                  "[CCemStartInformation] failed to deserialize JSON object! Country is missing!"},
        StartCase{"CountryNotText", R"({"country": 49, "deviceId": "D1"})", CemStartInformationErrorCode::CountryMissing,
                  "old-country", "old-device", 99,
                  "[CCemStartInformation] failed to deserialize JSON object! Country is missing!"},
        StartCase{"DeviceIdNumber", R"({"country": "AT", "deviceId": 5, "maxAllowedAsymmetryAtGridConnectionPointInAmperes": 16})",
                  CemStartInformationErrorCode::DeviceIdMissing, "AT", "old-device", 99, nullptr},
        StartCase{"LimitMissing", R"({"country": "AT", "deviceId": "D2"})", CemStartInformationErrorCode::MaxAsyLimitMissing,
                  "AT", "D2", 99, "[CCemStartInformation] failed to deserialize JSON object! Max Asymmetry Limit is missing!"},
        StartCase{"LimitText", R"({"country": "AT", "deviceId": "D2", "maxAllowedAsymmetryAtGridConnectionPointInAmperes": "16"})",
                  CemStartInformationErrorCode::MaxAsyLimitMissing, "AT", "D2", 99,
                  "[CCemStartInformation] failed to deserialize JSON object! Max Asymmetry Limit is missing!"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(QuorraSysCtrlCemStartInformationWriter, WritesTheLimitOnlyWhenSet)
{
    CCemStartInformation info;
    EXPECT_DOUBLE_EQ(info.getDeviceMaxAsyLimit(), 0.0);
    // A fresh record has no keys at all; an unset country or device id is not written as an empty
    // text.
    EXPECT_EQ(QJsonDocument::fromJson(info.getInformationsAsString().toUtf8()).object(), QJsonObject());

    // The reader stores the value but does not mark the limit set.
    ASSERT_EQ(info.FromJSON(QJsonObject{{"country", "DE"}, {"deviceId", "D1"},
                                        {"maxAllowedAsymmetryAtGridConnectionPointInAmperes", 20.0}}),
              CemStartInformationErrorCode::NoError);
    EXPECT_EQ(info.ToJSON(), (QJsonObject{{"country", "DE"}, {"deviceId", "D1"}}));

    // The setter stores the value and also marks it set, so from here on the key is written.
    info.setMaxAsyLimit(13.5);
    const QJsonObject expected{{"country", "DE"}, {"deviceId", "D1"}, {"maxAllowedAsymmetryAtGridConnectionPointInAmperes", 13.5}};
    EXPECT_EQ(info.ToJSON(), expected);
    EXPECT_EQ(info.getInformationsAsString(), QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Indented)));

    // The reset drops the value and the mark together: the getter is back at 0.0 and the key is
    // gone.
    info.resetMaxAsyLimit();
    EXPECT_DOUBLE_EQ(info.getDeviceMaxAsyLimit(), 0.0);
    EXPECT_FALSE(info.ToJSON().contains("maxAllowedAsymmetryAtGridConnectionPointInAmperes"));
}

TEST(QuorraSysCtrlCemStartInformationWriter, ValidityNeedsDeviceIdThenCountry)
{
    CCemStartInformation info;
    // With both fields empty the device id is reported first, while the reader reports the country
    // first.
    EXPECT_EQ(info.isValid(), CemStartInformationErrorCode::DeviceIdMissing);
    info.setDeviceId(QStringLiteral("D1"));
    EXPECT_EQ(info.isValid(), CemStartInformationErrorCode::CountryMissing);
    info.setSelectedCountry(QStringLiteral("FR"));
    EXPECT_EQ(info.isValid(), CemStartInformationErrorCode::NoError);
}

} // namespace
