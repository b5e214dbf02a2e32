// IO control of the settings identifiers and the routines of the production tests, against
// recording sources.

#include "ican/uds/cUdsCore.h"
#include "UdsFakePort.h"

#include "frames/MessageTypes.h"
#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class UdsControl : public ::testing::Test
{
protected:
    void SetUp() override { core.setSources(&sources); }
    QString control(uint16_t id, const char* hex)
    {
        core.iCanUdsApplication(0x2F, id, ICAN_TP_IOC_ID_IND, QByteArray::fromHex(hex), cUdsCore::kNoItem);
        return port.last();
    }
    QString routine(const char* hex)
    {
        const QByteArray request = QByteArray::fromHex(hex);
        core.iCanUdsApplication(0x31, uint16_t(uint8_t(request[1]) * 256 + uint8_t(request[2])), ICAN_ISOTP_ID_IND,
                                request, cUdsCore::kNoItem);
        return port.last();
    }

    UdsFakePort port;
    UdsFakeSources sources;
    cUdsCore core{port};
};

struct IocCase
{
    const char* name;
    uint16_t identifier;
    const char* data;
    const char* answer;
};

class UdsControlAnswers : public UdsControl, public ::testing::WithParamInterface<IocCase>
{
};

TEST_P(UdsControlAnswers, ParameterAndLengthChecks)
{
    EXPECT_EQ(control(GetParam().identifier, GetParam().data), QLatin1String(GetParam().answer));
    EXPECT_TRUE(core.isReady());
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, UdsControlAnswers,
    ::testing::Values(IocCase{"OnboardingShort", 0x2086, "03", "7f 2f 13"},
                      IocCase{"OnboardingParameter", 0x2086, "0100", "7f 2f 12"},
                      IocCase{"OnboardingState", 0x2086, "0302", "7f 2f 22"},
                      IocCase{"HlcShort", 0x2090, "03", "7f 2f 13"},
                      IocCase{"HlcParameter", 0x2090, "0201", "7f 2f 31"},
                      IocCase{"TestLengthShort", 0x2FF0, "03", "7f 2f 13"},
                      IocCase{"TestLengthParameter", 0x2FF0, "011000", "7f 2f 13"},
                      IocCase{"EepromIdentifier", 0x1184, "0341", "6f 11 84"},
                      IocCase{"Unknown", 0x3333, "03", "6f 33 33"},
                      IocCase{"PowerlineShort", 0x2021, "03", "7f 2f 13"},
                      IocCase{"PowerlineParameter", 0x2021, "0002", "7f 2f 13"},
                      IocCase{"PowerlineState", 0x2021, "0304", "7f 2f 31"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdsControl, SettingsReachTheirSources)
{
    EXPECT_EQ(control(0x2086, "0301"), QStringLiteral("6f 20 86"));
    EXPECT_EQ(sources.onboarding, 0);
    EXPECT_EQ(control(0x2086, "0300"), QStringLiteral("6f 20 86"));
    EXPECT_EQ(sources.onboarding, 1);
    EXPECT_EQ(control(0x2090, "0302"), QStringLiteral("6f 20 90"));
    EXPECT_EQ(control(0x2090, "00"), QStringLiteral("6f 20 90"));
    EXPECT_EQ(sources.hlcFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(control(0x2FF0, "031000"), QStringLiteral("6f 2f f0"));
    EXPECT_EQ(core.testMessageLength(), 16);
    control(0x2FF0, "030102");
    EXPECT_EQ(core.testMessageLength(), 0x0201);
}

TEST_F(UdsControl, HighLevelFlagLinesCarryNumbers)
{
    stationtest::LogCapture log;
    sources.eepromHlc = 1;
    control(0x2090, "00");
    EXPECT_TRUE(log.contains(
        QStringLiteral("ICAN_TP_IOC_ID_IND: UDS_DATID_HLC_REQUEST return to EEP_MAN_SYS_HLC_GLOBAL_ENABLED 1")))
        << log.dump().toStdString();
    control(0x2090, "0303");
    EXPECT_TRUE(log.contains(QStringLiteral("ICAN_TP_IOC_ID_IND: UDS_DATID_HLC_REQUEST 1"))) << log.dump().toStdString();
    EXPECT_EQ(sources.hlcFlags, (std::vector<bool>{true, true}));
}

TEST_F(UdsControl, PowerlineTestWritesItsSettingsThenRunsAndStops)
{
    const auto ask = [this](uint8_t service, uint8_t kind, const QByteArray& data) {
        core.iCanUdsApplication(service, 0x2021, kind, data, cUdsCore::kNoItem);
        return port.last();
    };
    // No settings yet: the runner refuses to start.
    EXPECT_EQ(control(0x2021, "0302"), QStringLiteral("7f 2f 25"));
    EXPECT_EQ(ask(0x2E, ICAN_TP_WRITE_ID_IND, "[evse]"), QStringLiteral("6e 20 21"));
    EXPECT_EQ(sources.files.value(QLatin1String(kPlcIniFile)), QByteArray("[evse]\r\n"));
    EXPECT_EQ(control(0x2021, "0302"), QStringLiteral("6f 20 21"));
    EXPECT_EQ(ask(0x22, ICAN_TP_READ_ID_IND, {}), QStringLiteral("62 20 21 00"));
    sources.plcCharging = true;
    EXPECT_EQ(ask(0x22, ICAN_TP_READ_ID_IND, {}), QStringLiteral("62 20 21 01"));
    EXPECT_EQ(control(0x2021, "0303"), QStringLiteral("6f 20 21"));
    sources.plcStops = false;
    EXPECT_EQ(control(0x2021, "0303"), QStringLiteral("7f 2f 25"));
    // State 1: the third byte chooses start or stop of the SECC unit.
    EXPECT_EQ(control(0x2021, "030101"), QStringLiteral("6f 20 21"));
    EXPECT_EQ(control(0x2021, "0301"), QStringLiteral("6f 20 21"));
    sources.seccResult = false;
    EXPECT_EQ(control(0x2021, "030100"), QStringLiteral("7f 2f 25"));
    EXPECT_EQ(sources.calls, (QStringList{"evse start", "evse start", "evse stop", "evse stop", "secc start",
                                          "secc stop", "secc stop"}));
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsControl, EthernetTestResultFollowsTheCable)
{
    EXPECT_EQ(routine("31012102"), QStringLiteral("71 01 21 02"));
    EXPECT_EQ(routine("31032102"), QStringLiteral("71 03 21 02 21 00"));
    sources.cable = false;
    EXPECT_EQ(routine("31032102"), QStringLiteral("71 03 21 02 21 ff"));
    EXPECT_EQ(routine("31022102"), QStringLiteral("71 02 21 02"));
    EXPECT_EQ(core.routineInfo() & 0x0F, 0);
    EXPECT_EQ(sources.ethernetKept, (std::vector<bool>{true, false})) << "each result is kept in the application";
}

TEST_F(UdsControl, SecondStartWhileRunningDoesNothing)
{
    routine("31012102");
    EXPECT_EQ(routine("31012103"), QStringLiteral("71 01 21 03"));
    EXPECT_TRUE(sources.calls.isEmpty());
    // Stop while nothing runs: positive, no effect.
    routine("31022102");
    EXPECT_EQ(routine("31022100"), QStringLiteral("71 02 21 00"));
    EXPECT_TRUE(sources.calls.isEmpty());
}

TEST_F(UdsControl, WlanTestPutsTheClientBackAsItWas)
{
    EXPECT_EQ(routine("31012100"), QStringLiteral("71 01 21 00"));
    EXPECT_EQ(sources.calls, (QStringList{"registered?", "wifi on", "scan"}));
    EXPECT_EQ(routine("31032100"), QStringLiteral("71 03 21 00 21 ff"));
    sources.scanResults = QStringLiteral("[{\"ssid\":\"x\"}]");
    EXPECT_EQ(routine("31032100"), QStringLiteral("71 03 21 00 21 00"));
    routine("31022100");
    EXPECT_FALSE(sources.wifiEnabled);
    EXPECT_EQ(sources.calls.last(), QStringLiteral("wifi off"));
}

struct LteCase
{
    const char* name;
    const char* ident;
    const char* modem;
    const char* start;
    const char* result;
};

class UdsLteTest : public UdsControl, public ::testing::WithParamInterface<LteCase>
{
};

TEST_P(UdsLteTest, RevisionAndModemStatusDecide)
{
    sources.identHw = QLatin1String(GetParam().ident);
    sources.modem = QLatin1String(GetParam().modem);
    EXPECT_EQ(routine("31012101"), QLatin1String(GetParam().start));
    // The state stays running whatever the start said.
    EXPECT_EQ(core.routineInfo() & 0x0F, 1);
    EXPECT_EQ(routine("31032101"), QLatin1String(GetParam().result));
}

INSTANTIATE_TEST_SUITE_P(
    Modems, UdsLteTest,
    ::testing::Values(LteCase{"Connected", R"({"HwRvkMajor":1,"HwRvkMinor":0})", "connected", "71 01 21 01",
                              "71 03 21 01 21 00"},
                      LteCase{"FallbackStartsButFails", R"({"HwRvkMajor":1,"HwRvkMinor":0})", "fallbackTo2G",
                              "71 01 21 01", "71 03 21 01 21 ff"},
                      LteCase{"NoModemRevision", R"({"HwRvkMajor":0,"HwRvkMinor":255})", "connected", "7f 31 22",
                              "71 03 21 01 21 00"},
                      LteCase{"ModemError", R"({"HwRvkMajor":2,"HwRvkMinor":0})", "error", "7f 31 22",
                              "71 03 21 01 21 ff"},
                      LteCase{"UnhandledStatus", R"({"HwRvkMajor":2,"HwRvkMinor":0})", "searching", "7f 31 22",
                              "71 03 21 01 21 ff"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown routine is refused without leaving anything running, so the next real test still
// starts; an unknown subfunction is answered without effect.
TEST_F(UdsControl, UnknownRoutineOrSubfunctionLeavesTheStateAlone)
{
    stationtest::LogCapture log;
    EXPECT_EQ(routine("31012199"), QStringLiteral("7f 31 13"));
    EXPECT_TRUE(log.contains(QStringLiteral("There is no ID_Matching"))) << log.dump().toStdString();
    EXPECT_EQ(core.routineInfo() & 0x0F, 0);
    EXPECT_EQ(routine("31042102"), QStringLiteral("71 04 21 02"));
    EXPECT_EQ(core.routineInfo() & 0x0F, 0);
    EXPECT_EQ(routine("31012100"), QStringLiteral("71 01 21 00"));
    EXPECT_EQ(sources.calls, (QStringList{"registered?", "wifi on", "scan"}));
    EXPECT_EQ(routine("31042100"), QStringLiteral("71 04 21 00"));
    EXPECT_EQ(core.routineInfo() & 0x0F, 1);
    EXPECT_TRUE(core.isReady());
}

TEST_F(UdsControl, FactoryResetThroughThePowerController)
{
    EXPECT_EQ(routine("31012103"), QStringLiteral("71 01 21 03"));
    EXPECT_EQ(sources.calls, QStringList{QStringLiteral("reset 2")});
    // Its results carry no data.
    EXPECT_EQ(routine("31032103"), QStringLiteral("71 03 21 03"));
}

TEST_F(UdsControl, RefusedFactoryResetAnswers0x22)
{
    sources.resetAccepted = false;
    EXPECT_EQ(routine("31012103"), QStringLiteral("7f 31 22"));
}

} // namespace
