/*
 * Checks that a power curve keeps its session id exact between JSON text and the record, and that
 * a wrongly typed key leaves the record alone. Input is parsed from text and not built in code, so
 * that the parser's own handling of numbers is part of the test. Fields are preset to 77 or "old"
 * where a test must tell a kept value from a written one.
 */
#include "types/saltmarsh/CPowerCurve.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using Saltmarsh::Curve::data::CPowerCurve;

namespace {

QByteArray curveText()
{
    return quorratest::readTestFile(QStringLiteral(SALTMARSH_TEST_DATA "/power-curve.json")).trimmed();
}

TEST(QuorraSaltmarshPowerCurve, KeepsASessionIdBeyondThirtyTwoBits)
{
    CPowerCurve curve;
    ASSERT_TRUE(curve.Deserialize(QJsonDocument::fromJson(curveText()).object()));
    // The id is far above 2147483647, the largest 32-bit int, so a narrower field or conversion on
    // the way would change it.
    EXPECT_EQ(curve.sessionId, Q_INT64_C(1700000000123));
    EXPECT_EQ(curve.startTime, QStringLiteral("2026-04-01T18:00:00Z"));
    ASSERT_EQ(curve.curvePoints.size(), 2);
    EXPECT_DOUBLE_EQ(curve.curvePoints[1].toObject().value("p").toDouble(), 10840.5);

    const QByteArray written = QJsonDocument(QJsonObject(curve)).toJson(QJsonDocument::Compact);
    // Looks at the raw text because a parsed comparison would also accept the number in exponent
    // form.
    EXPECT_TRUE(written.contains("\"sessionId\":1700000000123")) << written.constData();
    CPowerCurve back;
    ASSERT_TRUE(back.Deserialize(QJsonDocument::fromJson(written).object()));
    EXPECT_EQ(back.sessionId, Q_INT64_C(1700000000123));
    EXPECT_EQ(back.curvePoints, curve.curvePoints);
}

TEST(QuorraSaltmarshPowerCurve, SessionIdIsAWholeSixtyFourBitNumberOrZero)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would come back as
    // 9007199254740992. Fractions and numbers beyond 64 bits read as 0, while "4.0" is whole and
    // reads as 4.
    const struct
    {
        const char* text;
        qint64 expected;
    } cases[] = {
        {"9007199254740993", Q_INT64_C(9007199254740993)},
        {"-5", -5},
        {"12.5", 0},
        {"1e30", 0},
        {"4.0", 4},
    };
    for (const auto& c : cases) {
        const QByteArray text = QByteArray(R"({"sessionId":)") + c.text + R"(,"startTime":"","curvePoints":[]})";
        CPowerCurve curve;
        // The preset 77 shows that a 0 in the table was really written by the read.
        curve.sessionId = 77;
        ASSERT_TRUE(curve.Deserialize(QJsonDocument::fromJson(text).object())) << c.text;
        EXPECT_EQ(curve.sessionId, c.expected) << c.text;
    }
}

TEST(QuorraSaltmarshPowerCurve, WrongTypesChangeNothing)
{
    // Each text has one fault: an object for the array, a text for the id, a number for the start
    // time, and no id.
    const char* const texts[] = {
        R"({"sessionId":1,"startTime":"s","curvePoints":{}})",
        R"({"sessionId":"1","startTime":"s","curvePoints":[]})",
        R"({"sessionId":1,"startTime":2,"curvePoints":[]})",
        R"({"startTime":"s","curvePoints":[]})",
    };
    for (const char* text : texts) {
        CPowerCurve curve;
        curve.sessionId = 77;
        curve.startTime = QStringLiteral("old");
        EXPECT_FALSE(curve.Deserialize(QJsonDocument::fromJson(text).object())) << text;
        EXPECT_EQ(curve.sessionId, 77);
        EXPECT_EQ(curve.startTime, QStringLiteral("old"));
    }
}

} // namespace
