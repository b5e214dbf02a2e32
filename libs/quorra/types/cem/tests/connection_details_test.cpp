#include "types/cem/CConnectionDetails.h"

#include "TestSupport.h"
#include "stationtest/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails;
using stationtest::LogCapture;

namespace {

CConnectionDetails oldDetails()
{
    CConnectionDetails d;
    d.comiface = QStringLiteral("oldiface");
    d.phaserotation = QStringLiteral("oldrot");
    d.tag = QStringLiteral("oldtag");
    d.host = QStringLiteral("old.host");
    d.port = 1111;
    d.address = 22;
    return d;
}

struct ReadCase
{
    const char* name;
    const char* json;
    const char* comiface;
    const char* host;
    int port;
    int address;
};

class QuorraCemConnectionDetails : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(QuorraCemConnectionDetails, ReadsTheNestedForm)
{
    const ReadCase& c = GetParam();
    CConnectionDetails d = oldDetails();
    LogCapture log;
    EXPECT_EQ(d.DeserializeFromString(QString::fromUtf8(c.json)), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(d.comiface, QString::fromLatin1(c.comiface));
    EXPECT_EQ(d.tag, QStringLiteral("T"));
    EXPECT_EQ(d.phaserotation, QStringLiteral("R"));
    EXPECT_EQ(d.host, QString::fromLatin1(c.host));
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.address, c.address);
}

#define BASE(iface) R"("tag": "T", "phaserotation": "R", "comiface": ")" iface "\""

INSTANTIATE_TEST_SUITE_P(
    Cases, QuorraCemConnectionDetails,
    ::testing::Values(
        ReadCase{"ModbusTcp", "{" BASE("modbustcp") R"(, "modbustcp": {"address": 1, "port": 502, "host": "10.0.0.5"}})",
                 "modbustcp", "10.0.0.5", 502, 1},
        ReadCase{"ModbusTcpFractionalNumbersAreZero",
                 "{" BASE("modbustcp") R"(, "modbustcp": {"address": 1.5, "port": "502", "host": 7}})", "modbustcp", "", 0, 0},
        ReadCase{"ModbusTcpObjectMissing", "{" BASE("modbustcp") R"(, "modbusrtu": {"address": 4}})", "modbustcp", "", 0, 0},
        ReadCase{"ModbusRtu", "{" BASE("modbusrtu") R"(, "modbusrtu": {"address": 7}})", "modbusrtu", "", -1, 7},
        ReadCase{"ProprietaryUrl", "{" BASE("proprietaryUrl") "}", "proprietaryUrl", "", -1, -1},
        ReadCase{"ProprietaryUrlWithModbusObjectKeepsSettings",
                 "{" BASE("proprietaryUrl") R"(, "modbustcp": {"address": 1, "port": 502, "host": "h"}})", "proprietaryUrl",
                 "old.host", 1111, 22},
        ReadCase{"InterfaceComparedCaseSensitively", "{" BASE("ModbusTCP") R"(, "modbustcp": {"address": 1, "port": 502}})",
                 "ModbusTCP", "old.host", 1111, 22},
        ReadCase{"OtherInterfaceWithoutModbusObject", "{" BASE("serial") "}", "serial", "old.host", 1111, 22}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(QuorraCemConnectionDetailsGolden, ReadsTheEnergyManagerText)
{
    CConnectionDetails d;
    const QByteArray text = quorratest::readTestFile(QStringLiteral(CEM_TEST_DATA "/connection-modbustcp.json"));
    ASSERT_EQ(d.DeserializeFromString(QString::fromUtf8(text)), 0);
    EXPECT_EQ(d.comiface, QStringLiteral("modbustcp"));
    EXPECT_EQ(d.tag, QStringLiteral("grid-meter"));
    EXPECT_EQ(d.phaserotation, QStringLiteral("L1L2L3"));
    EXPECT_EQ(d.host, QStringLiteral("192.168.10.20"));
    EXPECT_EQ(d.port, 502);
    EXPECT_EQ(d.address, 1);
}

TEST(QuorraCemConnectionDetailsGolden, WrittenFlatSoReadingBackKeepsOnlyTheThreeTexts)
{
    CConnectionDetails written;
    written.comiface = QStringLiteral("modbustcp");
    written.tag = QStringLiteral("meter");
    written.phaserotation = QStringLiteral("L3L2L1");
    written.host = QStringLiteral("10.1.1.1");
    written.port = 5020;
    written.address = 3;

    const QJsonObject json = written.SerializeToJsonObject();
    EXPECT_EQ(json.keys(), (QStringList{"address", "comiface", "host", "phaserotation", "port", "tag"}));
    EXPECT_EQ(json.value("port").toInt(), 5020);
    EXPECT_EQ(json.value("address").toInt(), 3);
    EXPECT_EQ(json.value("host").toString(), QStringLiteral("10.1.1.1"));

    CConnectionDetails back;
    EXPECT_EQ(back.DeserializeFromString(written.SerializeToString()), 0);
    EXPECT_EQ(back.comiface, written.comiface);
    EXPECT_EQ(back.tag, written.tag);
    EXPECT_EQ(back.phaserotation, written.phaserotation);
    EXPECT_EQ(back.host, QString());
    EXPECT_EQ(back.port, -1);
    EXPECT_EQ(back.address, -1);
}

TEST(QuorraCemConnectionDetailsGolden, MissingKeyOrNoObjectChangesNothing)
{
    const struct
    {
        const char* text;
        int result;
        const char* warning;
    } cases[] = {
        {R"({"comiface": "modbusrtu", "phaserotation": "R", "modbusrtu": {"address": 7}})", 1,
         "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CConnectionDetails is missing!"},
        {R"({"comiface": "modbusrtu", "tag": "T"})", 1,
         "[CCemExternalConsumptionMeterData] Json is invalid! Json key in CConnectionDetails is missing!"},
        {"not json", 3, "[CCemExternalConsumptionMeterData] Json is invalid! Json document is null!"},
        {"[]", 3, "[CCemExternalConsumptionMeterData] Json is invalid! Expected json object."},
    };
    for (const auto& c : cases) {
        CConnectionDetails d = oldDetails();
        LogCapture log;
        EXPECT_EQ(d.DeserializeFromString(QString::fromUtf8(c.text)), c.result) << c.text;
        EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{QString::fromLatin1(c.warning)}) << c.text;
        EXPECT_EQ(d.SerializeToJsonObject(), oldDetails().SerializeToJsonObject()) << c.text;
    }
}

} // namespace
