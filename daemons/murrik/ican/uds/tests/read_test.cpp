// Reads answered at once from stored certificates, files and the data sources.

#include "ican/uds/cUdsCore.h"
#include "UdsFakePort.h"

#include "frames/MessageTypes.h"
#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class UdsRead : public ::testing::Test
{
protected:
    void SetUp() override { core.setSources(&sources); }
    QString read(uint16_t id)
    {
        core.iCanUdsApplication(0x22, id, ICAN_TP_READ_ID_IND, {}, cUdsCore::kNoItem);
        return port.last();
    }

    UdsFakePort port;
    UdsFakeSources sources;
    cUdsCore core{port};
};

TEST_F(UdsRead, StoredCertificatesOrConditionsNotCorrect)
{
    sources.certificates[QStringLiteral("ocpp-")] = QStringLiteral("PEM");
    sources.certificates[QStringLiteral("root v2g-pe-20-")] = QStringLiteral("ROOT");
    EXPECT_EQ(read(0x205B), QStringLiteral("62 20 5b 50 45 4d"));
    EXPECT_EQ(read(0x265A), QStringLiteral("62 26 5a 52 4f 4f 54"));
    EXPECT_EQ(read(0x2058), QStringLiteral("7f 22 22"));
    EXPECT_EQ(read(0x265B), QStringLiteral("7f 22 22"));
}

TEST_F(UdsRead, VersionFileUpTo4091Bytes)
{
    EXPECT_EQ(read(0x2071), QStringLiteral("7f 22 22"));
    sources.files[QStringLiteral("/Version.txt")] = QByteArray(4091, 'v');
    core.iCanUdsApplication(0x22, 0x2071, ICAN_TP_READ_ID_IND, {}, cUdsCore::kNoItem);
    EXPECT_EQ(port.answers.back().size(), 4094);
    sources.files[QStringLiteral("/Version.txt")] = QByteArray(4092, 'v');
    EXPECT_EQ(read(0x2071), QStringLiteral("7f 22 13"));
}

TEST_F(UdsRead, ScaledValues)
{
    sources.lux = 1.2345;
    EXPECT_EQ(read(0x2035), QStringLiteral("62 20 35 00 00 00 7b"));
    sources.lux = -1;
    EXPECT_EQ(read(0x2035), QStringLiteral("62 20 35 ff ff ff 9c"));
    EXPECT_EQ(read(0x2400), QStringLiteral("7f 22 10"));
    sources.meter = true;
    sources.energy = 12.3456;
    EXPECT_EQ(read(0x2400), QStringLiteral("62 24 00 00 00 30 39"));
    sources.energy = -1;
    EXPECT_EQ(read(0x2400), QStringLiteral("7f 22 22"));
    EXPECT_EQ(read(0x2401), QStringLiteral("7f 22 13"));
    sources.serial = QStringLiteral("SN1");
    EXPECT_EQ(read(0x2401), QStringLiteral("62 24 01 53 4e 31 00"));
}

TEST_F(UdsRead, BrandMacAndStates)
{
    EXPECT_EQ(read(0x2070), QStringLiteral("7f 22 22"));
    sources.brand = 4;
    stationtest::LogCapture log;
    EXPECT_EQ(read(0x2070), QStringLiteral("62 20 70 04"));
    // Each step on a line of its own.
    EXPECT_EQ(log.lines(QtInfoMsg).mid(0, 4),
              (QStringList{QStringLiteral("SYSTEM BRAND"), QStringLiteral("After System Brand"),
                           QStringLiteral("Brand ID Is  4"), QStringLiteral("Brand ID In ByteArray Is  04")}))
        << log.dump().toStdString();
    EXPECT_EQ(read(0x2041), QStringLiteral("62 20 41"));
    sources.macs[QStringLiteral("eth1")] = QByteArray::fromHex("0a0b0c0d0e0f");
    EXPECT_EQ(read(0x2042), QStringLiteral("62 20 42 0a 0b 0c 0d 0e 0f"));
    sources.onboarding = 0;
    EXPECT_EQ(read(0x2086), QStringLiteral("62 20 86 01"));
    EXPECT_EQ(read(0x2091), QStringLiteral("7f 22 25"));
    sources.currentLimit = 0x110;
    EXPECT_EQ(read(0x2091), QStringLiteral("62 20 91 10"));
    EXPECT_EQ(read(0x2100), QStringLiteral("7f 22 25"));
    EXPECT_EQ(read(0x2300), QStringLiteral("62 23 00 00"));
    EXPECT_EQ(sources.calls, QStringList{QStringLiteral("buzzer")});
    EXPECT_EQ(core.routineInfo() & 0x0F, 1);
}

TEST_F(UdsRead, TestDataWrittenThenReadBackByItsLength)
{
    core.iCanUdsApplication(0x2E, 0x2FF0, ICAN_TP_WRITE_ID_IND, "12345", cUdsCore::kNoItem);
    core.iCanUdsApplication(0x2F, 0x2FF0, ICAN_TP_IOC_ID_IND, QByteArray::fromHex("030500"), cUdsCore::kNoItem);
    EXPECT_EQ(read(0x2FF0), QStringLiteral("62 2f f0 31 32 33 34 35 0a"));
    core.iCanUdsApplication(0x2F, 0x2FF0, ICAN_TP_IOC_ID_IND, QByteArray::fromHex("030600"), cUdsCore::kNoItem);
    EXPECT_EQ(read(0x2FF0), QStringLiteral("7f 22 33"));
}

// The answer is the file's last line with its line end, however the file ends.
TEST_F(UdsRead, TestDataAnswersTheLastLine)
{
    const struct
    {
        QByteArray file;
        const char* answer;
    } cases[] = {
        {"\n", "62 2f f0 0a"},
        {"first\r\nlast\r\n", "62 2f f0 6c 61 73 74 0a"},
        {"first\nlast", "62 2f f0 6c 61 73 74"},
        {"first\n\n", "62 2f f0 0a"},
        {"", "62 2f f0"},
    };
    const QString path = QStringLiteral("/tmp/tpWrIdInd2ff0_0.txt");
    for (const auto& c : cases) {
        sources.files[path] = c.file;
        EXPECT_EQ(read(0x2FF0), QLatin1String(c.answer)) << c.file.toHex().constData();
    }
}

struct ModemCase
{
    const char* name;
    const char* ident;
    const char* modem;
    bool enabled;
    uint16_t identifier;
    const char* answer;
};

class UdsModemRead : public UdsRead, public ::testing::WithParamInterface<ModemCase>
{
};

TEST_P(UdsModemRead, RevisionAndStatusRules)
{
    sources.identHw = QLatin1String(GetParam().ident);
    sources.modem = QLatin1String(GetParam().modem);
    sources.modemEnabled = GetParam().enabled;
    EXPECT_EQ(read(GetParam().identifier), QLatin1String(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    Modems, UdsModemRead,
    ::testing::Values(
        ModemCase{"ImeiRevision3", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "connected", true, 0x2410, "7f 22 10"},
        ModemCase{"ImeiRevision4", R"({"HwRvkMajor":0,"HwRvkMinor":4})", "error", true, 0x2410,
                  "62 24 10 33 35 36 39 33 38 30 33 35 36 34 33 38 30 39"},
        ModemCase{"IccidNoSim", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "noSimDetected", true, 0x2411, "7f 22 10"},
        ModemCase{"IccidModemOff", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "connected", false, 0x2413, "7f 22 10"},
        ModemCase{"Iccid", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "searching", true, 0x2413, "62 24 13 38 39 34 39 00"},
        ModemCase{"ImsiSearching", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "searching", true, 0x2412, "7f 22 22"},
        ModemCase{"Imsi", R"({"HwRvkMajor":0,"HwRvkMinor":3})", "fallbackTo2G", true, 0x2412,
                  "62 24 12 32 36 32 30 31 00"},
        ModemCase{"ImsiNoRevision", R"({"HwRvkMajor":0,"HwRvkMinor":0})", "connected", true, 0x2412, "7f 22 22"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdsRead, NfcTagAndEthernetCarrier)
{
    EXPECT_EQ(read(0x2500), QStringLiteral("7f 22 25"));
    sources.tag = QStringLiteral("tag");
    EXPECT_EQ(read(0x2500), QStringLiteral("62 25 00 74 61 67"));
    EXPECT_EQ(read(0x2102), QStringLiteral("62 21 02"));
}

} // namespace
