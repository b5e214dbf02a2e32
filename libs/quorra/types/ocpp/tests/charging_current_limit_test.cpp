// The OCPP charging current limit: result codes, the sign rule (with L3 surviving a conflict
// of L2), the writer and the phase lookup with its log lines.

#include "types/ocpp/ChargingCurrentLimit.h"

#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using ocpp::data::CChargingCurrentLimit;

namespace {

// The record logs info lines of the default category, without a source location.
class InfoLog : public stationtest::LogCapture
{
public:
    ~InfoLog()
    {
        for (const stationtest::LogLine& line : records()) {
            EXPECT_EQ(line.type, QtInfoMsg) << line.text.toStdString();
            EXPECT_EQ(line.category, QStringLiteral("default")) << line.text.toStdString();
            EXPECT_TRUE(line.file.isNull()) << line.text.toStdString();
        }
    }
};

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

void expectLimits(const CChargingCurrentLimit& limit, std::optional<double> l1, std::optional<double> l2,
                  std::optional<double> l3, const char* name)
{
    QJsonObject expected;
    if (l1)
        expected.insert("limitL1", *l1);
    if (l2)
        expected.insert("limitL2", *l2);
    if (l3)
        expected.insert("limitL3", *l3);
    EXPECT_EQ(limit.Serialize(), expected) << name;
}

} // namespace

TEST(QuorraOcppCurrentLimit, ReaderTable)
{
    const std::optional<double> none;
    const struct
    {
        const char* text;
        int result;
        std::optional<double> l1, l2, l3; // after the read, starting from 1/2/3
    } cases[] = {
        {R"({"limitL1":16,"limitL2":16,"limitL3":16})", 0, 16, 16, 16},
        {R"({"limitL2":6})", 1, 1, 2, 3},
        {R"({"limitL1":-6,"limitL2":6})", 3, none, none, 3}, // L3 keeps its older value
        {R"({"limitL1":-6,"limitL2":6,"limitL3":-6})", 3, none, none, 3},
        {R"({"limitL1":0,"limitL3":-1})", 3, none, none, none},
        {R"({"limitL1":-6,"limitL2":0})", 0, -6, 0, none},
        {R"({"limitL1":-6,"limitL2":-6,"limitL3":-6})", 0, -6, -6, -6},
        {R"({"limitL1":0,"limitL2":0,"limitL3":0})", 0, 0, 0, 0},
        {R"({"limitL1":0,"limitL2":6})", 0, 0, 6, none},
        {R"({"limitL1":6,"limitL3":-0.5})", 3, none, none, none},
        {R"({"limitL1":10})", 0, 10, none, none},
        {R"({"limitL1":"16"})", 0, 0, none, none}, // read as a double, default 0.0
    };
    for (const auto& c : cases) {
        CChargingCurrentLimit limit;
        ASSERT_EQ(limit.DeserializeFromJsonObject(parse(R"({"limitL1":1,"limitL2":2,"limitL3":3})")), 0);
        InfoLog log;
        EXPECT_EQ(limit.DeserializeFromJsonObject(parse(c.text)), c.result) << c.text;
        expectLimits(limit, c.l1, c.l2, c.l3, c.text);
        if (c.result == CChargingCurrentLimit::MissingLimitL1)
            EXPECT_EQ(log.lines(), QStringList{"[CChargingCurrent] failed to deserialize JSON object!"});
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.text;
    }
}

TEST(QuorraOcppCurrentLimit, FromString)
{
    CChargingCurrentLimit limit;
    ASSERT_EQ(limit.DeserializeFromString(R"({"limitL1":16,"limitL2":16,"limitL3":16})"), 0);
    EXPECT_EQ(QJsonDocument(limit.Serialize()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"limitL1":16,"limitL2":16,"limitL3":16})"));
    for (const char* text : {"[16,16,16]", "", "limitL1=16", "16"}) {
        EXPECT_EQ(limit.DeserializeFromString(text), CChargingCurrentLimit::NotAnObject) << text;
        EXPECT_EQ(limit.Serialize().size(), 3) << text;
    }
    EXPECT_EQ(limit.DeserializeFromString("{}"), CChargingCurrentLimit::MissingLimitL1);
    limit.ResetAllLimits();
    EXPECT_TRUE(limit.Serialize().isEmpty());
    EXPECT_TRUE(CChargingCurrentLimit().Serialize().isEmpty());
}

TEST(QuorraOcppCurrentLimit, PhaseLookup)
{
    CChargingCurrentLimit limit;
    ASSERT_EQ(limit.DeserializeFromJsonObject(parse(R"({"limitL1":16,"limitL3":10})")), 0);
    EXPECT_EQ(limit.GetCurrentLimitForPhase("limitL1"), 16.0);
    EXPECT_EQ(limit.GetCurrentLimitForPhase(CChargingCurrentLimit::KeyLimitL3), 10.0);
    for (const char* phase : {"L1", "limitL2", "LIMITL1", ""}) {
        InfoLog log;
        EXPECT_FALSE(limit.GetCurrentLimitForPhase(phase).has_value()) << phase;
        EXPECT_EQ(log.lines(), QStringList{"[CChargingCurrentLimit] Input argument was no valid phase string!"})
            << phase;
    }
}
