/*
 * Checks how the time information record is read from JSON and written back, above all its time
 * source, which travels both as a number and as a text. The tests start from one complete JSON
 * object and change a single key at a time. They separate two kinds of failure: a key missing or
 * of the wrong type leaves the record alone, while an unknown source number lets the other fields
 * through.
 */
#include "types/sysctrl/CTimeInformation.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using stationtest::LogCapture;
using sysCtrl::timesync::data::CTimeInformation;
using sysCtrl::timesync::data::TimeSources;

namespace {

// The source number 2 and the text "NTP" belong together. The round trip needs that, because the
// writer takes the text from the number.
QJsonObject timeJson()
{
    return QJsonObject{{"Time", "2026-12-17T08:30:00+01:00"}, {"TimeSource", 2},          {"TimeSourceString", "NTP"},
                       {"IsSynchronized", true},               {"TimeZone", "Europe/Berlin"}, {"Offset", "+01:00"}};
}

CTimeInformation oldInformation()
{
    CTimeInformation info;
    info.TimeSource = TimeSources::LTE;
    info.TimeSourceString = QStringLiteral("old");
    info.TimeZone = QStringLiteral("UTC");
    return info;
}

TEST(QuorraSysCtrlTimeInformation, ReadsAndWritesBackTheSameRecord)
{
    CTimeInformation info;
    ASSERT_TRUE(info.Deserialize(timeJson()));
    // The offset of 3600 seconds is the +01:00 of the text.
    EXPECT_EQ(info.Time, QDateTime(QDate(2026, 12, 17), QTime(8, 30), Qt::OffsetFromUTC, 3600));
    EXPECT_EQ(info.TimeSource, TimeSources::NTP);
    EXPECT_EQ(info.TimeSourceString, QStringLiteral("NTP"));
    EXPECT_TRUE(info.IsSynchronized);
    EXPECT_EQ(info.TimeZone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(info.Offset, QStringLiteral("+01:00"));
    EXPECT_EQ(QJsonObject(info), timeJson());
    // A record without a time writes an empty text, not a JSON null, so the key keeps the type the
    // reader asks for.
    EXPECT_EQ(QJsonObject(CTimeInformation()).value("Time"), QJsonValue(QString()));
}

TEST(QuorraSysCtrlTimeInformation, TheWriterDerivesTheSourceTextFromTheNumber)
{
    const struct
    {
        int source;
        const char* text;
    } cases[] = {{0, "UserSetting"}, {1, "LTE"}, {2, "NTP"}, {3, "UNKNOWN"}, {4, "OCPP"}, {5, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& c : cases) {
        CTimeInformation info;
        info.TimeSource = static_cast<TimeSources>(c.source);
        // The stored text is set to "NTP" for each number, so a writer that simply copied it would
        // fail in every case but 2.
        info.TimeSourceString = QStringLiteral("NTP");
        EXPECT_EQ(QJsonObject(info).value("TimeSourceString").toString(), QString::fromLatin1(c.text)) << c.source;
        EXPECT_EQ(info.SourceToString(static_cast<TimeSources>(c.source)), QString::fromLatin1(c.text)) << c.source;
    }
}

TEST(QuorraSysCtrlTimeInformation, SourceThreeIsAccepted)
{
    QJsonObject json = timeJson();
    json.insert("TimeSource", 3);
    CTimeInformation info;
    ASSERT_TRUE(info.Deserialize(json));
    // The number 3 has no name of its own and is written like an unknown one, yet the reader
    // accepts it. The "NTP" in the JSON plays no part here.
    EXPECT_EQ(QJsonObject(info).value("TimeSourceString").toString(), QStringLiteral("UNKNOWN"));
}

TEST(QuorraSysCtrlTimeInformation, UnknownSourceKeepsTheOldSourceAndTakesTheRest)
{
    // 5 is the first number above the range, and 2.5 is refused rather than rounded to 2.
    for (const QJsonValue& source : {QJsonValue(5), QJsonValue(-1), QJsonValue(2.5)}) {
        QJsonObject json = timeJson();
        json.insert("TimeSource", source);
        CTimeInformation info = oldInformation();
        LogCapture log;
        EXPECT_FALSE(info.Deserialize(json)) << source.toDouble();
        // This failure is silent; only the return value tells the caller.
        EXPECT_TRUE(log.lines().isEmpty());
        EXPECT_EQ(info.TimeSource, TimeSources::LTE);
        EXPECT_TRUE(info.Time.isValid());
        EXPECT_TRUE(info.IsSynchronized);
        EXPECT_EQ(info.TimeSourceString, QStringLiteral("NTP"));
        EXPECT_EQ(info.TimeZone, QStringLiteral("Europe/Berlin"));
        EXPECT_EQ(info.Offset, QStringLiteral("+01:00"));
    }
}

TEST(QuorraSysCtrlTimeInformation, MissingOrMistypedKeysChangeNothingAndLogOneInfoLine)
{
    // Values that look convertible are refused as well: 1 for a boolean, "2" for a number and
    // seconds since 1970 for the time text.
    const struct
    {
        const char* key;
        QJsonValue value; // Undefined removes the key
    } cases[] = {
        {"IsSynchronized", 1},       {"Time", QJsonValue::Undefined}, {"TimeSource", "2"},
        {"TimeSourceString", 2},     {"Offset", QJsonValue::Null},    {"TimeZone", QJsonValue::Undefined},
        {"Time", 1765960200},
    };
    for (const auto& c : cases) {
        CTimeInformation info = oldInformation();
        LogCapture log;
        EXPECT_FALSE(info.Deserialize(quorratest::withKey(timeJson(), QLatin1String(c.key), c.value))) << c.key;
        EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("default")), QStringList{"Deserialize deserialization failed"}) << c.key;
        EXPECT_EQ(QJsonObject(info), QJsonObject(oldInformation())) << c.key;
        // The comparison above cannot see this field, since the written text comes from the source
        // number. It needs its own check.
        EXPECT_EQ(info.TimeSourceString, QStringLiteral("old")) << c.key;
    }
}

TEST(QuorraSysCtrlTimeInformation, AnUnparsableTimeReadsAsNull)
{
    QJsonObject json = timeJson();
    json.insert("Time", "not a time");
    CTimeInformation info;
    // A valid time is set first, so the null afterwards shows that the read replaced it and did
    // not just skip it.
    info.Time = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(info.Deserialize(json));
    EXPECT_TRUE(info.Time.isNull());
}

} // namespace
