/*
 * Checks how DateTime reads, writes and compares times, and how CClockAlignment divides a day into
 * slots. JSON text enters through from_json or SetValue and ends in the QDateTime held in m_time,
 * which to_json and toString turn back into text. The tests look at m_time directly, because the
 * written text drops the milliseconds. The alignment tests pass in a clock that stands still, so
 * slot numbers can be worked out by hand, while the expiry and elapsed-time tests run on the real
 * clock and allow for its movement.
 */
#include "sendal/ClockAlignment.h"
#include "sendal/DateTime.h"

#include "libCommon/ITimeProvider.h"

#include <QJsonValue>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using ocpp::type::DateTime;

namespace {

TEST(SendalDateTime, DefaultIsNowInUtc)
{
    // Taken before the value is made, so the difference cannot be negative unless the system clock
    // is set back; the one-second upper bound leaves room for a slow machine.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const DateTime now;
    EXPECT_EQ(now.m_time.timeSpec(), Qt::UTC);
    EXPECT_LE(before.msecsTo(now.m_time), 1000);
    EXPECT_GE(before.msecsTo(now.m_time), 0);
}

TEST(SendalDateTime, TextRoundTrips)
{
    const struct
    {
        const char* in;
        const char* out;
        // The kind of zone has to survive reading: Z gives UTC, a signed offset stays an offset,
        // and text without either is local time.
        Qt::TimeSpec zone;
    } cases[] = {
        {"2024-03-01T10:15:30.250Z", "2024-03-01T10:15:30Z", Qt::UTC},
        {"2024-03-01T10:15:30Z", "2024-03-01T10:15:30Z", Qt::UTC},
        {"2024-03-01T10:15:30+02:00", "2024-03-01T10:15:30+02:00", Qt::OffsetFromUTC},
        {"2024-03-01T10:15:30.5-05:30", "2024-03-01T10:15:30-05:30", Qt::OffsetFromUTC},
        {"2024-03-01T10:15:30", "2024-03-01T10:15:30", Qt::LocalTime},
    };
    for (const auto& c : cases) {
        // Starting from an invalid value means that a from_json which left its target alone would
        // fail the validity check below.
        DateTime value = DateTime::Invalid();
        from_json(nlohmann::json(c.in), value);
        ASSERT_TRUE(value.isValid()) << c.in;
        EXPECT_EQ(value.m_time.timeSpec(), c.zone) << c.in;
        nlohmann::json written;
        to_json(written, value);
        // Fractions are cut off in writing while the offset stays as given: 10:15:30.5-05:30 comes
        // out as 10:15:30-05:30, not converted to UTC.
        EXPECT_EQ(written, c.out) << c.in;
    }
    // The milliseconds are lost only in the written text; the value itself keeps the 250.
    DateTime fraction = DateTime::Invalid();
    from_json(nlohmann::json("2024-03-01T10:15:30.250Z"), fraction);
    EXPECT_EQ(fraction.m_time.time().msec(), 250);
}

TEST(SendalDateTime, BadTextGivesInvalidValueWrittenEmpty)
{
    // A default value is the present time and so valid. That it ends up invalid shows that
    // from_json overwrites its target on bad text, whereas SetValue leaves it as it was.
    DateTime value;
    from_json(nlohmann::json("tomorrow"), value);
    EXPECT_FALSE(value.isValid());
    nlohmann::json written;
    to_json(written, value);
    EXPECT_EQ(written, "");
    // Through nlohmann's own lookup, as the schema records use it.
    EXPECT_FALSE(nlohmann::json("").get<DateTime>().isValid());
    EXPECT_EQ(nlohmann::json(DateTime::Invalid()), "");
}

TEST(SendalDateTime, NonStringRaisesTypeError303)
{
    const std::pair<nlohmann::json, const char*> cases[] = {
        {nlohmann::json(5), "number"},
        {nlohmann::json(nullptr), "null"},
        {nlohmann::json::object(), "object"},
        {nlohmann::json::array(), "array"},
        {nlohmann::json(true), "boolean"},
    };
    for (const auto& c : cases) {
        DateTime value;
        try {
            from_json(c.first, value);
            // Reached only when from_json returns normally. It records the failure without ending
            // the loop, so the other JSON types are still tried.
            ADD_FAILURE() << "no exception for " << c.second;
        } catch (const nlohmann::json::type_error& e) {
            EXPECT_EQ(e.id, 303);
            EXPECT_EQ(std::string(e.what()),
                      std::string("[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is ")
                          + c.second);
        }
    }
}

TEST(SendalDateTime, SetValueKeepsOldValueOnBadInput)
{
    DateTime value = DateTime::FromString(QStringLiteral("2020-01-01T00:00:00Z"));
    const DateTime old = value;
    // Three kinds of bad input: a wrong JSON type, a string that is no date, and a null. Each must
    // return false and leave the value untouched, which the comparison with the copy then
    // confirms.
    EXPECT_FALSE(value.SetValue(QJsonValue(5)));
    EXPECT_FALSE(value.SetValue(QJsonValue(QStringLiteral("no date"))));
    EXPECT_FALSE(value.SetValue(QJsonValue()));
    EXPECT_EQ(value, old);
    EXPECT_TRUE(value.SetValue(QJsonValue(QStringLiteral("2021-06-01T12:00:00Z"))));
    EXPECT_EQ(value.toString(), QStringLiteral("2021-06-01T12:00:00Z"));
}

TEST(SendalDateTime, Expiry)
{
    const DateTime earlier;
    // The clock may still show the very millisecond at which the value was made, so a time equal
    // to now has to count as expired.
    EXPECT_TRUE(earlier.HasExpired());
    EXPECT_FALSE(DateTime(QDateTime::currentDateTimeUtc().addSecs(3600)).HasExpired());
    // An invalid time counts as expired, so a caller that reads a bad expiry date gets the same
    // answer as for one in the past.
    EXPECT_TRUE(DateTime::Invalid().HasExpired());
    // An offset value is compared as the instant it names.
    const QDateTime aheadOffset = QDateTime::currentDateTimeUtc().addSecs(60).toOffsetFromUtc(-7200);
    // At 12:00:00Z this value reads 10:01:00-02:00. Comparing the clock digits would call it
    // expired almost two hours ago, though it lies a minute ahead.
    EXPECT_FALSE(DateTime(aheadOffset).HasExpired());
}

TEST(SendalDateTime, SecondsElapsedInEitherDirection)
{
    // Zero is also what a valid time within the present second may give, so the result alone does
    // not tell an invalid value apart.
    EXPECT_EQ(DateTime::Invalid().GetSecondsElapsedToNow(), 0);
    // Retry once should a second boundary pass between making the value and reading it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 ahead = DateTime(QDateTime::currentDateTimeUtc().addSecs(10)).GetSecondsElapsedToNow();
        // A time 25 seconds back gives 25 and one 10 seconds ahead gives 10: the result is a
        // distance without a sign.
        const qint64 behind = DateTime(QDateTime::currentDateTimeUtc().addSecs(-25)).GetSecondsElapsedToNow();
        if (ahead == 10 && behind == 25)
            return;
    }
    ADD_FAILURE() << "seconds to now not 10 and 25";
}

// Time stands still at whatever a test puts into now. Both getters draw on that one field, so the
// date and the seconds cannot disagree; it has to be set before a slot is asked for.
class FixedClock : public libCommon::ITimeProvider
{
public:
    QDateTime now;
    QDateTime getCurrentTime() const override { return now; }
    qint64 getCurrentTimeSecs() const override { return now.toSecsSinceEpoch(); }
};

TEST(SendalClockAlignment, SlotIndices)
{
    const struct
    {
        unsigned int interval;
        const char* time;
        int index;
    } cases[] = {
        {900, "2024-03-01T00:14:59Z", 0},     {900, "2024-03-01T00:15:00Z", 1},
        {900, "2024-03-01T23:59:59Z", 95},    {3600, "2024-03-01T13:30:00Z", 13},
        {0, "2024-03-01T13:30:00Z", 0},       {86400, "2024-03-01T13:30:00Z", 0},
        {86399, "2024-03-01T23:59:59Z", 1},   {1, "2024-03-01T00:00:00Z", 0},
        // An offset time counts from midnight of its own date read as UTC.
        {3600, "2024-03-01T13:30:00+02:00", 11},
    };
    for (const auto& c : cases) {
        const QDateTime t = QDateTime::fromString(QLatin1String(c.time), Qt::ISODate);
        // The index is whole seconds since midnight divided by the interval: 23:59:59 is 86399 s,
        // which gives 95 for 900 s and 1 for 86399 s. An interval of 0 or of a full day has the
        // single slot 0.
        EXPECT_EQ(utils::CClockAlignment::CalcClockAlignedTimeSlotIndex(c.interval, t), c.index)
            << c.interval << " " << c.time;
    }
}

TEST(SendalClockAlignment, ResetIntervalForgetsTheSlotOnlyOnChange)
{
    FixedClock clock;
    clock.now = QDateTime::fromString(QStringLiteral("2024-03-01T10:31:00Z"), Qt::ISODate);
    utils::CClockAlignment alignment(clock, 900);
    // The start value 86401 lies above 86399, the highest index a UTC time can give with
    // one-second slots, so it matches no slot of the day.
    EXPECT_EQ(alignment.m_lastTimeslotIndex, 86401);
    // 10:31:00 is 37860 s after midnight, and 37860 / 900 = 42.07, so slot 42.
    EXPECT_EQ(alignment.GetCurrentTimeslotIndex(), 42);

    alignment.m_lastTimeslotIndex = 42;
    alignment.ResetInterval(900);
    EXPECT_EQ(alignment.m_lastTimeslotIndex, 42);
    // The same instant is slot 63 with 600 s, so a remembered 42 would mean another time of day; a
    // real change therefore puts the start value back.
    alignment.ResetInterval(600);
    EXPECT_EQ(alignment.m_lastTimeslotIndex, 86401);
    EXPECT_EQ(alignment.interval(), 600u);

    alignment.m_lastTimeslotIndex = 63;
    alignment.ResetInterval(86400);
    // A day or more is stored as 0, meaning no alignment. That is why 100000 further down counts
    // as the same setting and leaves the remembered index alone.
    EXPECT_EQ(alignment.interval(), 0u);
    EXPECT_EQ(alignment.m_lastTimeslotIndex, 86401);
    EXPECT_EQ(alignment.GetCurrentTimeslotIndex(), 0);

    // Already without alignment: another large value changes nothing.
    alignment.m_lastTimeslotIndex = 5;
    alignment.ResetInterval(100000);
    EXPECT_EQ(alignment.m_lastTimeslotIndex, 5);
}

// Every text reads as Qt's ISO 8601 reading has it: the same instant, zone, offset and validity,
// through each of the three ways in.
TEST(SendalDateTime, ReadsAsQt)
{
    // Valid texts stand beside near misses in the day, hour, separators, fraction and zone. The
    // two literals with byte escapes are split because a hex escape takes in every hex digit that
    // follows it, here the 0, 2 and 6 of the year.
    const char* texts[] = {
        "2026-12-28T17:30:05.123Z", "2026-12-28T17:30:05Z", "2026-12-28T17:30:05.000Z", "2026-12-28T17:30:05.999Z",
        "2024-02-29T23:59:59.999Z", "2023-02-29T10:00:00Z", "2026-13-01T10:00:00Z", "2026-00-10T10:00:00Z",
        "2026-12-00T10:00:00Z", "0000-01-01T00:00:00Z", "0001-01-01T00:00:00.001Z", "9999-12-31T23:59:59.999Z",
        "2026-12-28T24:00:00Z", "2026-12-28T24:00:00.000Z", "2026-12-28T24:00:00.001Z", "2026-12-28T23:60:00Z",
        "2026-12-28T23:59:60Z", "2026-12-28T23:59:60.500Z", "2026-12-28T17:30:05.12Z", "2026-12-28T17:30:05.1234Z",
        "2026-12-28T17:30:05.1Z", "2026-12-28T17:30:05.Z", "2026-12-28T17:30:05,123Z", "2026-12-28 17:30:05.123Z",
        "2026-12-28t17:30:05.123Z", "2026-12-28T17:30:05.123z", "2026/12/28T17:30:05.123Z", "2026-12-28T17:30:05.12aZ",
        "2026-12-28T17:30:05.-12Z", "2026-12-28T17:30:5.123Z", "2026-12-28T7:30:05.123Z", "2026-+2-28T17:30:05.123Z",
        "2026-12-28T+7:30:05.123Z", "2026-12-28T17:30:05.+12Z", "2026-12-28T17:30:05.123+01:00",
        "2026-12-28T17:30:05+01:00", "2026-12-28T17:30:05.123", "2026-12-28T17:30", "2026-12-28T17:30:05.123ZZ",
        "2026-12-28", "", "x", "\xd9\xa2" "026-12-28T17:30:05.123Z", "2026-12-28T17:30:05.1\xd9\xa2" "3Z",
        " 2026-12-28T17:30:05.123Z", "2026-12-28T17:30:05.123Z ", "-026-12-28T17:30:05.123Z",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString qtext = QString::fromUtf8(text);
        // Qt works out the expected value while the test runs, so the list needs no verdicts of
        // its own.
        const QDateTime expected = QDateTime::fromString(qtext, Qt::ISODate);
        DateTime fromJson = DateTime::Invalid();
        from_json(nlohmann::json(text), fromJson);
        DateTime set = DateTime::Invalid();
        EXPECT_EQ(set.SetValue(QJsonValue(qtext)), expected.isValid() && !expected.isNull());
        for (const QDateTime& read : {DateTime::FromString(qtext).m_time, fromJson.m_time}) {
            EXPECT_EQ(read.isValid(), expected.isValid());
            // A QDateTime can be invalid without being null, for instance with a good date and a
            // bad time, so both states are compared.
            EXPECT_EQ(read.isNull(), expected.isNull());
            // Equality of QDateTime is about the instant: 17:30:05+01:00 equals 16:30:05Z. Zone
            // and offset therefore need the checks that follow.
            EXPECT_EQ(read, expected);
            EXPECT_EQ(read.timeSpec(), expected.timeSpec());
            EXPECT_EQ(read.offsetFromUtc(), expected.offsetFromUtc());
            EXPECT_EQ(read.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
        }
        // After rejected text the value is still the invalid one it started as, so there is
        // nothing of Qt's to compare it with.
        if (expected.isValid())
            EXPECT_EQ(set.m_time.toString(Qt::ISODateWithMs), expected.toString(Qt::ISODateWithMs));
    }
}

} // namespace
