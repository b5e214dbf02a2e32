/*
 * Checks the conversion between QDateTime and JSON strings in both directions, reached through
 * json(value) and get<QDateTime>().
 */
#include "libCommon/JsonDateTime.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(JsonDateTime, WritesUtcWithZ)
{
    // 13:00:05.250 at an offset of 3600 seconds is 12:00:05.250 UTC; the written text drops the
    // milliseconds.
    const QDateTime berlin(QDate(2026, 3, 1), QTime(13, 0, 5, 250), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(json(berlin).get<std::string>(), "2026-03-01T12:00:05Z");
    EXPECT_EQ(json(QDateTime()).get<std::string>(), "");
}

TEST(JsonDateTime, ReadsIsoForms)
{
    const QDateTime expected(QDate(2026, 3, 1), QTime(12, 0, 5), Qt::UTC);
    for (const char* text : {"2026-03-01T12:00:05Z", "2026-03-01T13:00:05+01:00", "2026-03-01T12:00:05.000Z"})
        EXPECT_EQ(json(text).get<QDateTime>(), expected) << text;
    EXPECT_EQ(json("2026-03-01T12:00:05.250Z").get<QDateTime>(), expected.addMSecs(250));
    // Text that cannot be read gives an invalid QDateTime without a throw; the wrong JSON type
    // does throw.
    EXPECT_FALSE(json("not a date").get<QDateTime>().isValid());
    EXPECT_FALSE(json("").get<QDateTime>().isValid());
}

TEST(JsonDateTime, NonStringIsTypeError)
{
    try {
        (void)json(5).get<QDateTime>();
        ADD_FAILURE() << "no error";
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 302);
    }
}

} // namespace
