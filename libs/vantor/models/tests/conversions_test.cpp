// The value conversions: every overload's result and its effect on the target, in tables.

#include "vantor/models/Models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace OpenAPI;

namespace {

// Turns a table's JSON text into a value. A text that doesn't parse to exactly one element records
// a test failure and comes back as null or as the first element, so the calling test goes on.
QJsonValue parseValue(const char* json)
{
    // Undefined is a state of QJsonValue with no JSON spelling, so the tables use this word for it
    // and the parser never sees it.
    if (QByteArray(json) == "undefined")
        return QJsonValue(QJsonValue::Undefined);
    // The brackets let a bare scalar through: QJsonDocument holds an array or an object, so 42 is
    // parsed as [42] and taken out again as the first element.
    const QJsonArray wrapped = QJsonDocument::fromJson(QByteArray("[") + json + "]").array();
    // A non-fatal check is needed here, as the ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(wrapped.size(), 1) << json;
    return wrapped.isEmpty() ? QJsonValue() : wrapped.first();
}

// ---- JSON into text ----

struct TextCase
{
    const char* json;
    bool result;
    const char* stored; // the text afterwards (the start value was "old")
};

// An empty fixture whose only job is to tie the row type to the parameterised test; each row then
// runs and reports as a test of its own.
class TextFromJson : public ::testing::TestWithParam<TextCase>
{};

TEST_P(TextFromJson, StoresTheExactText)
{
    QString value = QStringLiteral("old");
    // The result and the target are checked separately, because a refused value must also leave
    // "old" in place: null and [1] return false and change nothing.
    EXPECT_EQ(fromJsonValue(value, parseValue(GetParam().json)), GetParam().result);
    EXPECT_EQ(value, QString::fromUtf8(GetParam().stored));
}

// Numbers keep their exact text: a PIN or an SSID made of digits must not become 1.23457e+06.
INSTANTIATE_TEST_SUITE_P(Table, TextFromJson,
                         ::testing::Values(TextCase{"\"miles\"", true, "miles"}, TextCase{"\"\"", true, ""},
                                           TextCase{"true", true, "true"}, TextCase{"false", true, "false"},
                                           TextCase{"42", true, "42"}, TextCase{"0.25", true, "0.25"},
                                           TextCase{"1234567", true, "1234567"},
                                           TextCase{"12345678901", true, "12345678901"},
                                           TextCase{"-7", true, "-7"}, TextCase{"0.1", true, "0.1"},
                                           TextCase{"1e-7", true, "1e-07"}, TextCase{"64", true, "64"},
                                           TextCase{"null", false, "old"}, TextCase{"undefined", false, "old"},
                                           TextCase{"[1]", false, "old"}, TextCase{"{}", false, "old"}));

// ---- JSON into numbers ----

struct IntCase
{
    const char* json;
    bool result;
    // Wide enough for both integer tables, so the 32-bit and the 64-bit test share this row type.
    // Refused rows carry 77 here, the value that must survive.
    qint64 stored; // the start value was 77
};

class Int32FromJson : public ::testing::TestWithParam<IntCase>
{};

TEST_P(Int32FromJson, OnlyWholeNumbersInRange)
{
    // A start value other than 0 tells "left alone" from "reset to zero": a reader that refused
    // "16" but stored 0 would pass the result check and fail the one on the value.
    qint32 value = 77;
    EXPECT_EQ(fromJsonValue(value, parseValue(GetParam().json)), GetParam().result) << GetParam().json;
    EXPECT_EQ(value, GetParam().stored) << GetParam().json;
}

// A text, a truth value or a fraction is refused and leaves the target: {"value":"16"} must
// not become a limit of 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Int32FromJson,
    ::testing::Values(IntCase{"16", true, 16}, IntCase{"0", true, 0}, IntCase{"-5", true, -5},
                      IntCase{"16.0", true, 16}, IntCase{"2147483647", true, 2147483647},
                      IntCase{"-2147483648", true, -2147483648LL}, IntCase{"2147483648", false, 77},
                      IntCase{"-2147483649", false, 77}, IntCase{"2.5", false, 77}, IntCase{"1e300", false, 77},
                      IntCase{"\"16\"", false, 77}, IntCase{"\"5\"", false, 77}, IntCase{"true", false, 77},
                      IntCase{"null", false, 77}, IntCase{"undefined", false, 77}, IntCase{"[1]", false, 77},
                      IntCase{"{}", false, 77}));

// Shares the row type with the 32-bit suite but has its own fixture, because the overload under
// test is chosen by the type of the target variable.
class Int64FromJson : public ::testing::TestWithParam<IntCase>
{};

TEST_P(Int64FromJson, OnlyWholeNumbersInRange)
{
    qint64 value = 77;
    EXPECT_EQ(fromJsonValue(value, parseValue(GetParam().json)), GetParam().result) << GetParam().json;
    EXPECT_EQ(value, GetParam().stored) << GetParam().json;
}

// The upper edge is delicate: 9223372036854775808 is 2^63, which a double holds exactly, while the
// largest qint64, 2^63 - 1, rounds up to that same double. A range check of the form "value <=
// double(max)" would let it through. The lower edge, -2^63, is exact and must be accepted.
// 4294967296 is 2^32 and shows that nothing is cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, Int64FromJson,
                         ::testing::Values(IntCase{"16", true, 16}, IntCase{"4294967296", true, 4294967296LL},
                                           IntCase{"-9223372036854775808", true,
                                                   std::numeric_limits<qint64>::min()},
                                           IntCase{"9223372036854775808", false, 77}, IntCase{"2.5", false, 77},
                                           IntCase{"\"12\"", false, 77}, IntCase{"true", false, 77},
                                           IntCase{"null", false, 77}));

TEST(Conversions, BoolDoubleAndFloatTakeOnlyTheirJsonType)
{
    // One row drives three readers; double and float share numberResult because they must accept
    // and refuse the same JSON.
    struct Row
    {
        const char* json;
        bool boolResult;
        bool numberResult;
    };
    // The number 1 is no truth value and true is no number: neither type is converted into the
    // other, and the quoted "true" is refused by all three readers.
    const Row rows[] = {{"true", true, false}, {"false", true, false}, {"1", false, true},  {"2.5", false, true},
                        {"\"true\"", false, false}, {"null", false, false}, {"[]", false, false}, {"{}", false, false}};
    for (const Row& row : rows) {
        const QJsonValue json = parseValue(row.json);
        // Starting at true lets the "false" row prove a write, while the refused rows prove that
        // nothing was written.
        bool b = true;
        double d = -1.5;
        // -1.5 is exact in both float and double and appears in no row, so the plain equality
        // checks below are reliable.
        float f = -1.5f;
        EXPECT_EQ(fromJsonValue(b, json), row.boolResult) << row.json;
        EXPECT_EQ(fromJsonValue(d, json), row.numberResult) << row.json;
        EXPECT_EQ(fromJsonValue(f, json), row.numberResult) << row.json;
        if (row.boolResult)
            EXPECT_EQ(b, json.toBool()) << row.json;
        else
            EXPECT_TRUE(b) << row.json;
        if (row.numberResult) {
            EXPECT_EQ(d, json.toDouble()) << row.json;
            // The float target gets the JSON double narrowed by a plain cast, so the expected
            // value is narrowed the same way before comparing.
            EXPECT_EQ(f, static_cast<float>(json.toDouble())) << row.json;
        } else {
            EXPECT_EQ(d, -1.5) << row.json;
            EXPECT_EQ(f, -1.5f) << row.json;
        }
    }
}

// ---- date-times ----

TEST(Conversions, DateTimeWrittenWithoutFractionsAndWithItsZone)
{
    // The 456 milliseconds are there to be dropped; the text ends at whole seconds.
    const QDateTime utc(QDate(2024, 5, 1), QTime(12, 30, 0, 456), Qt::UTC);
    EXPECT_EQ(toStringValue(utc), QStringLiteral("2024-05-01T12:30:00Z"));
    EXPECT_EQ(toJsonValue(utc), QJsonValue(QStringLiteral("2024-05-01T12:30:00Z")));
    const QDateTime offset(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(toStringValue(offset), QStringLiteral("2024-05-01T12:30:00+02:00"));
    // The offset is -12600 seconds. The sign covers hours and minutes together, so it must come
    // out as -03:30, not as -04:30 or -03:-30.
    const QDateTime west(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, -(3 * 3600 + 1800));
    EXPECT_EQ(toStringValue(west), QStringLiteral("2024-05-01T12:30:00-03:30"));
    // An invalid date-time has an empty text, and its JSON form is an empty string, not null.
    EXPECT_EQ(toStringValue(QDateTime()), QString());
    EXPECT_EQ(toJsonValue(QDateTime()), QJsonValue(QString()));
}

// A local time (a meter's calibration date read without zone, for one) is written with the
// station's offset at that moment, summer and winter, whole and half hours; never without one.
TEST(Conversions, LocalDateTimeWrittenAtItsOffset)
{
    struct Case
    {
        const char* zone;
        QDate date;
        QTime time;
        const char* text;
    };
    // Berlin appears in January and July because its offset changes with the season, so the offset
    // must come from the moment written and not from the current one. St. John's and Kolkata add
    // half hours on both sides of zero, and a local zone at offset zero is written as Z.
    const Case cases[] = {
        {"Europe/Berlin", QDate(2024, 1, 31), QTime(0, 0), "2024-01-31T00:00:00+01:00"},
        {"Europe/Berlin", QDate(2024, 7, 1), QTime(12, 30, 15, 999), "2024-07-01T12:30:15+02:00"},
        {"America/St_Johns", QDate(2024, 1, 15), QTime(8, 0), "2024-01-15T08:00:00-03:30"},
        {"Asia/Kolkata", QDate(2024, 12, 31), QTime(23, 59, 59), "2024-12-31T23:59:59+05:30"},
        {"UTC", QDate(2024, 5, 1), QTime(12, 30), "2024-05-01T12:30:00Z"},
    };
    // The zone belongs to the whole process, so the old value is kept here and put back after the
    // loop for the tests that follow.
    const QByteArray before = qgetenv("TZ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        qputenv("TZ", c.zone);
        // Changing the variable alone isn't enough: tzset makes the C library take up the new
        // zone. It has to run before the local date-time below is built.
        tzset();
        const QDateTime local(c.date, c.time, Qt::LocalTime);
        EXPECT_EQ(toStringValue(local), QLatin1String(c.text));
        EXPECT_EQ(toJsonValue(local), QJsonValue(QLatin1String(c.text)));
        // Read back, it is the same moment.
        QDateTime read;
        ASSERT_TRUE(fromJsonValue(read, QJsonValue(QLatin1String(c.text))));
        // Compared in whole seconds because the text carries no milliseconds: the July row starts
        // with 999 ms and reads back with 0.
        EXPECT_EQ(read.toMSecsSinceEpoch() / 1000, local.toMSecsSinceEpoch() / 1000);
    }
    // qgetenv gives a null array for a variable that isn't set and an empty one for a variable set
    // to nothing; isNull keeps the two apart, so an unset TZ doesn't come back as an empty one.
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// The directly written text is the one Qt's own ISO writer gives, at the edges of each part.
TEST(Conversions, IsoDateTimeTextIsQtsIsoText)
{
    // Each row sits at an edge: years that need leading zeros, years outside 0 to 9999, an offset
    // of zero, offsets of 3661 and -59 seconds that are no whole minutes, a value with a named
    // zone, and two invalid ones (30 February among them). The expected text is asked from Qt
    // during the run, so no row spells it out.
    const QDateTime cases[] = {
        QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0, 456), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, 0),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, 5 * 3600 + 45 * 60),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, -(9 * 3600 + 30 * 60)),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, 3661),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, -59),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::OffsetFromUTC, 14 * 3600),
        QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::LocalTime),
        QDateTime(QDate(2024, 7, 1), QTime(12, 30), QTimeZone("Europe/Berlin")),
        QDateTime(),
        QDateTime(QDate(2024, 2, 30), QTime(1, 2), Qt::UTC),
    };
    for (const QDateTime& value : cases) {
        // Qt writes a local time without offset; ours carries the offset it has.
        const QDateTime shown = value.isValid() && value.timeSpec() == Qt::LocalTime
                                    ? value.toOffsetFromUtc(value.offsetFromUtc())
                                    : value;
        EXPECT_EQ(isoDateTimeText(value), shown.toString(Qt::ISODate)) << value.toString(Qt::ISODate).toStdString();
    }
}

TEST(Conversions, DateTimeFromJsonReplacesTheTargetEvenWhenInvalid)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(1, 2, 3), Qt::UTC);
    QDateTime value = start;
    EXPECT_TRUE(fromJsonValue(value, QJsonValue(QStringLiteral("2024-05-01T12:30:00.250+02:00"))));
    // Equality of QDateTime compares moments: 12:30 at +02:00 equals 10:30 UTC. It says nothing
    // about the offset, hence the separate check on the next line.
    EXPECT_EQ(value, QDateTime(QDate(2024, 5, 1), QTime(10, 30, 0, 250), Qt::UTC));
    EXPECT_EQ(value.offsetFromUtc(), 7200);

    value = start;
    // The JSON overload has two kinds of refusal. A string that doesn't parse still overwrites the
    // target with an invalid date-time, so a caller can't count on the old value after false.
    EXPECT_FALSE(fromJsonValue(value, QJsonValue(QStringLiteral("yesterday"))));
    EXPECT_FALSE(value.isValid());

    // The other refusal: a value that is no string is turned away before the target is touched.
    for (const char* json : {"12", "null", "undefined", "{}", "[]", "true"}) {
        value = start;
        EXPECT_FALSE(fromJsonValue(value, parseValue(json))) << json;
        EXPECT_EQ(value, start) << json;
    }
}

TEST(Conversions, DateTimeFromTextKeepsTheTargetAndItsTimeSpec)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600);
    QDateTime value = start;
    // Unlike the JSON overload, the text overload leaves the target as it was when the text
    // doesn't parse or is empty.
    EXPECT_FALSE(fromStringValue(QStringLiteral("yesterday"), value));
    EXPECT_EQ(value, start);
    EXPECT_FALSE(fromStringValue(QString(), value));
    EXPECT_EQ(value, start);

    // Only the date and clock time are taken from the text; the target keeps its own offset. Here
    // 12:30Z ends as 12:30 at +01:00, a different moment, so the checks compare the parts and not
    // the whole value.
    EXPECT_TRUE(fromStringValue(QStringLiteral("2024-05-01T12:30:00Z"), value));
    EXPECT_EQ(value.date(), QDate(2024, 5, 1));
    EXPECT_EQ(value.time(), QTime(12, 30));
    EXPECT_EQ(value.timeSpec(), Qt::OffsetFromUTC);
    EXPECT_EQ(value.offsetFromUtc(), 3600);
}

// The format is process-wide and cannot be reset to the ISO form: the test runs in a child.
// (Qt 5 reads back every pattern it writes, so a refused format cannot be shown here.)
TEST(ConversionsDeathTest, DateTimeFormatAppliesToEveryDateTimeConversion)
{
    // The statement runs in a child process, where a failed EXPECT wouldn't be counted by this
    // one. All checks are therefore folded into one flag that leaves the child as its exit code, 0
    // when everything held.
    EXPECT_EXIT(
        {
            const QDateTime t(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC);
            bool ok = setDateTimeFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            ok &= toStringValue(t) == QStringLiteral("01.05.2024 12:30:00");
            ok &= toJsonValue(t) == QJsonValue(QStringLiteral("01.05.2024 12:30:00"));
            QDateTime value;
            ok &= fromJsonValue(value, QJsonValue(QStringLiteral("02.06.2025 01:02:03")));
            ok &= value.date() == QDate(2025, 6, 2);
            ok &= !fromJsonValue(value, QJsonValue(QStringLiteral("2024-05-01T12:30:00Z")));
            QDateTime kept(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
            ok &= fromStringValue(QStringLiteral("03.07.2026 04:05:06"), kept) && kept.date() == QDate(2026, 7, 3);
            // A date is always ISO.
            ok &= toStringValue(QDate(2024, 5, 1)) == QStringLiteral("2024-05-01");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Back in the parent, the ISO form is still in force, so the format set in the child hasn't
    // leaked into the other tests.
    EXPECT_EQ(toStringValue(QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC)),
              QStringLiteral("2024-05-01T12:30:00Z"));
}

TEST(Conversions, Dates)
{
    EXPECT_EQ(toStringValue(QDate(2024, 2, 29)), QStringLiteral("2024-02-29"));
    EXPECT_EQ(toJsonValue(QDate(2024, 2, 29)), QJsonValue(QStringLiteral("2024-02-29")));
    QDate value(2000, 1, 1);
    // 2023 is no leap year, so 29 February is refused, and the text overload keeps the old date.
    EXPECT_FALSE(fromStringValue(QStringLiteral("2023-02-29"), value));
    EXPECT_EQ(value, QDate(2000, 1, 1));
    EXPECT_FALSE(fromStringValue(QString(), value));
    EXPECT_TRUE(fromStringValue(QStringLiteral("2023-03-01"), value));
    EXPECT_EQ(value, QDate(2023, 3, 1));
    // As with date-times, a JSON string that doesn't parse leaves an invalid date behind, while
    // the number 5 further down leaves the target alone.
    EXPECT_FALSE(fromJsonValue(value, QJsonValue(QStringLiteral("no date"))));
    EXPECT_FALSE(value.isValid());
    value = QDate(2000, 1, 1);
    EXPECT_FALSE(fromJsonValue(value, QJsonValue(5)));
    EXPECT_EQ(value, QDate(2000, 1, 1));
}

// ---- text forms ----

TEST(Conversions, TextForms)
{
    EXPECT_EQ(toStringValue(true), QStringLiteral("true"));
    EXPECT_EQ(toStringValue(false), QStringLiteral("false"));
    // Doubles are written with six significant digits and change to an exponent from a million up
    // and below 0.0001. 1234567.0 thus loses its last digit here, while the same number read from
    // JSON into a text keeps all seven.
    EXPECT_EQ(toStringValue(1000000.0), QStringLiteral("1e+06"));
    EXPECT_EQ(toStringValue(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(toStringValue(1234567.0), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(toStringValue(0.0001), QStringLiteral("0.0001"));
    EXPECT_EQ(toStringValue(0.00001), QStringLiteral("1e-05"));
    // Widened to double, 0.1f is about 0.100000001; six digits hide the difference.
    EXPECT_EQ(toStringValue(0.1f), QStringLiteral("0.1"));
    EXPECT_EQ(toStringValue(qint32(-12)), QStringLiteral("-12"));
    // The cast comes before the shift because 2^40 doesn't fit in a 32-bit int.
    EXPECT_EQ(toStringValue(qint64(1) << 40), QStringLiteral("1099511627776"));
    // The text ends at the first zero byte: of the five bytes only "ab" is left.
    EXPECT_EQ(toStringValue(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));
    // The bytes are read as UTF-8, so the two of them become the one character U+00E4.
    EXPECT_EQ(toStringValue(QByteArray("\xc3\xa4")), QString(QChar(0xe4)));
    EXPECT_EQ(toStringValue(QList<QString>()), QString());
    EXPECT_EQ(toStringValue(QList<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("a,b,c"));
    // Entries are joined with a comma without quoting or escaping. Two entries, the first with a
    // comma inside, look like three, so the joined text can't be split back reliably.
    EXPECT_EQ(toStringValue(QList<QString>{QStringLiteral("a,b"), QStringLiteral("\"c\"")}),
              QStringLiteral("a,b,\"c\""));
    EXPECT_EQ(toStringValue(QList<qint32>{1, 2}), QStringLiteral("1,2"));
}

TEST(Conversions, FloatWidensToTheDoubleNearestTheFloat)
{
    const QJsonValue json = toJsonValue(0.1f);
    ASSERT_TRUE(json.isDouble());
    // The float isn't tidied up to 0.1 on the way: JSON gets the exact value of 0.1f, which a
    // reader using double sees as about 0.100000001.
    EXPECT_NE(json.toDouble(), 0.1);
    EXPECT_EQ(json.toDouble(), static_cast<double>(0.1f));
}

TEST(Conversions, BytesTravelAsBase64)
{
    // The length is given because the first byte is zero and would otherwise end the array at
    // once: 4 binary bytes and 8 characters of text make 12.
    const QByteArray bytes("\x00\x01\xfe\xff payload", 12);
    const QJsonValue json = toJsonValue(bytes);
    EXPECT_EQ(json.toString(), QString::fromLatin1(bytes.toBase64()));
    QByteArray back;
    EXPECT_TRUE(fromJsonValue(back, json));
    EXPECT_EQ(back, bytes);
    // An empty string returns false yet still empties the target, whereas the number 3 below
    // returns false and leaves "keep" in place.
    EXPECT_FALSE(fromJsonValue(back, QJsonValue(QString())));
    EXPECT_TRUE(back.isEmpty());
    back = "keep";
    EXPECT_FALSE(fromJsonValue(back, QJsonValue(3)));
    EXPECT_EQ(back, QByteArray("keep"));
    // The text overload differs from the JSON one here: an empty text leaves the bytes as they
    // were.
    EXPECT_FALSE(fromStringValue(QString(), back));
    EXPECT_EQ(back, QByteArray("keep"));
    // Plain text is stored as its UTF-8 bytes and isn't decoded from Base64; that form belongs to
    // JSON only.
    EXPECT_TRUE(fromStringValue(QString(QChar(0xe4)), back));
    EXPECT_EQ(back, QByteArray("\xc3\xa4"));
}

struct FromTextCase
{
    const char* text;
    bool result;
    // A double holds every 32-bit integer exactly, so one row type serves the integer and the
    // floating-point tables.
    double stored;
};

TEST(Conversions, NumbersFromText)
{
    // A refused text stores 0, unlike the JSON readers, which leave the number alone. A caller
    // that wants to keep its old value must read into a temporary first. 99999999999 is too large
    // for 32 bits and also ends as 0; the 64-bit reader below takes it.
    const FromTextCase ints[] = {{"12", true, 12}, {"-3", true, -3}, {"12x", false, 0}, {"", false, 0},
                                 {"2.5", false, 0}, {"99999999999", false, 0}, {"-2147483648", true, -2147483648.0}};
    for (const FromTextCase& c : ints) {
        qint32 value = 5;
        EXPECT_EQ(fromStringValue(QString::fromLatin1(c.text), value), c.result) << c.text;
        EXPECT_EQ(value, c.stored) << c.text;
    }
    qint64 big = 5;
    EXPECT_TRUE(fromStringValue(QStringLiteral("99999999999"), big));
    EXPECT_EQ(big, 99999999999LL);
    const FromTextCase doubles[] = {{"2.5", true, 2.5}, {"1e3", true, 1000}, {"x", false, 0}, {"", false, 0}};
    for (const FromTextCase& c : doubles) {
        double d = 5;
        float f = 5;
        EXPECT_EQ(fromStringValue(QString::fromLatin1(c.text), d), c.result) << c.text;
        EXPECT_EQ(d, c.stored) << c.text;
        EXPECT_EQ(fromStringValue(QString::fromLatin1(c.text), f), c.result) << c.text;
        EXPECT_EQ(f, static_cast<float>(c.stored)) << c.text;
    }
}

TEST(Conversions, BoolFromTextStoresTheTruthButAcceptsOnlyExactWords)
{
    struct Row
    {
        const char* text;
        bool stored;
        bool result;
    };
    // Two separate rules show in these rows. The stored value is false for an empty text, "0" and
    // "false" in either case, and true for the rest. The result is true only for the exact
    // lower-case words, so "yes" stores true and still returns false.
    const Row rows[] = {{"true", true, true},   {"false", false, true}, {"True", true, false}, {"yes", true, false},
                        {"FALSE", false, false}, {"0", false, false},   {"", false, false},    {"1", true, false}};
    for (const Row& row : rows) {
        // Starting from the opposite of the expected value makes each row prove that the target
        // was written, even when the result is false.
        bool value = !row.stored;
        EXPECT_EQ(fromStringValue(QString::fromLatin1(row.text), value), row.result) << row.text;
        EXPECT_EQ(value, row.stored) << row.text;
    }
}

TEST(Conversions, TextFromTextIsStoredEvenWhenEmpty)
{
    QString value = QStringLiteral("old");
    // False here means "empty", not "unchanged": the old text is gone.
    EXPECT_FALSE(fromStringValue(QString(), value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(fromStringValue(QStringLiteral("abc"), value));
    EXPECT_EQ(value, QStringLiteral("abc"));
}

// ---- models, enums and lists ----

TEST(Conversions, ModelsThroughTheirVirtualOperations)
{
    OAIEnabled model;
    EXPECT_TRUE(fromJsonValue(model, QJsonObject{{"enabled", true}}));
    EXPECT_TRUE(model.isEnabled());
    // The number 1 isn't accepted as a truth value, and the refusal inside the field shows both in
    // the overall result and in the field's valid flag.
    EXPECT_FALSE(fromJsonValue(model, QJsonObject{{"enabled", 1}}));
    EXPECT_FALSE(model.is_enabled_Valid());

    OAIEnabled keep;
    keep.fromJsonObject(QJsonObject{{"enabled", true}});
    // An array is refused before the model is touched, even though its element would have been a
    // fitting object; the value and its set flag stay.
    EXPECT_FALSE(fromJsonValue(keep, QJsonArray{QJsonObject{{"enabled", false}}}));
    EXPECT_TRUE(keep.isEnabled());
    EXPECT_TRUE(keep.is_enabled_Set());

    EXPECT_EQ(toJsonValue(keep), QJsonValue(QJsonObject{{"enabled", true}}));
    // The text form is the indented JSON with a newline at the end, not the compact one.
    EXPECT_EQ(toStringValue(keep), QStringLiteral("{\n    \"enabled\": true\n}\n"));

    // A text must parse before the model sees it.
    EXPECT_FALSE(fromStringValue(QStringLiteral("{\"enabled\": false"), keep));
    EXPECT_TRUE(keep.isEnabled());
    // "[1]" is valid JSON, so the call returns true, but it holds no object and the model ends
    // with nothing set. The truncated text above failed to parse and left the model alone.
    EXPECT_TRUE(fromStringValue(QStringLiteral("[1]"), keep));
    EXPECT_FALSE(keep.isSet());
    EXPECT_TRUE(fromStringValue(QStringLiteral("{\"enabled\": false}"), keep));
    EXPECT_FALSE(keep.isEnabled());
    EXPECT_TRUE(keep.is_enabled_Valid());

    // The bare base keeps any object.
    OAIObject any;
    EXPECT_TRUE(fromJsonValue(any, QJsonObject{{"x", QJsonArray{1, 2}}}));
    EXPECT_EQ(toJsonValue(any), QJsonValue(QJsonObject{{"x", QJsonArray{1, 2}}}));
    EXPECT_FALSE(fromJsonValue(any, QJsonValue(QStringLiteral("x"))));
    // The refused string left the earlier object in place, and asJson writes it in compact form.
    EXPECT_EQ(any.asJson(), QStringLiteral("{\"x\":[1,2]}"));
}

TEST(Conversions, EnumsAlwaysSucceed)
{
    OAIErrorStatus status;
    for (const char* json : {"null", "undefined", "3", "\"unknown\"", "{}"}) {
        // For an enum, true doesn't mean that a known value was read: the unknown word and the
        // wrong types also return true. Callers have to ask isSet.
        EXPECT_TRUE(fromJsonValue(status, parseValue(json))) << json;
        EXPECT_FALSE(status.isSet()) << json;
    }
    // Names are matched without regard to case but written in lower case: "Passive" goes in and
    // "passive" comes out.
    EXPECT_TRUE(fromJsonValue(status, QJsonValue(QStringLiteral("Passive"))));
    EXPECT_EQ(status.getValue(), OAIErrorStatus::PASSIVE);
    EXPECT_EQ(toJsonValue(status), QJsonValue(QStringLiteral("passive")));
    EXPECT_EQ(toStringValue(status), QStringLiteral("passive"));
    EXPECT_TRUE(fromStringValue(QStringLiteral("ACTIVE"), status));
    EXPECT_EQ(status.getValue(), OAIErrorStatus::ACTIVE);
}

TEST(Conversions, ListReaderAppendsOneEntryPerElementWithoutClearing)
{
    QList<QString> texts{QStringLiteral("kept")};
    const QJsonArray array{QStringLiteral("a"), 2, true, QJsonValue(), QJsonArray{}, QStringLiteral("b")};
    // One refused element makes the whole result false, but reading goes on to the end: "b" after
    // the null and the nested array is still added.
    EXPECT_FALSE(fromJsonValue(texts, array));
    // The null and the empty array each leave an empty text, so positions still match the source
    // array. 2 and true become text, as the text reader does for single values. With "kept" in
    // front that makes seven entries.
    EXPECT_EQ(texts, (QList<QString>{"kept", "a", "2", "true", "", "", "b"}));

    EXPECT_TRUE(fromJsonValue(texts, QJsonArray{QStringLiteral("c")}));
    EXPECT_EQ(texts.size(), 8);
    // An empty array is a success that adds nothing; it doesn't empty the list. A caller that
    // wants a replacement has to clear the list first.
    EXPECT_TRUE(fromJsonValue(texts, QJsonArray{}));
    EXPECT_EQ(texts.size(), 8);
    // A value that is no array is refused as a whole and isn't taken as a list of one.
    EXPECT_FALSE(fromJsonValue(texts, QJsonValue(QStringLiteral("a"))));
    EXPECT_FALSE(fromJsonValue(texts, QJsonObject{}));
    EXPECT_EQ(texts.size(), 8);

    // A model list: the element that is no object is appended in its initial state.
    QList<OAIEnabled> models;
    EXPECT_FALSE(fromJsonValue(models, QJsonArray{QJsonObject{{"enabled", true}}, 5}));
    // The size must be certain before the elements are indexed, so this check ends the test when
    // it fails.
    ASSERT_EQ(models.size(), 2);
    EXPECT_TRUE(models[0].isEnabled());
    EXPECT_FALSE(models[1].isSet());
    // A model with nothing set is written as an empty object, so the list keeps its length on the
    // way out.
    EXPECT_EQ(toJsonValue(models), QJsonValue(QJsonArray{QJsonObject{{"enabled", true}}, QJsonObject{}}));
    // An empty list becomes an empty array, not null.
    EXPECT_EQ(toJsonValue(QList<QString>()), QJsonValue(QJsonArray{}));
}

} // namespace
