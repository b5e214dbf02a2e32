// The hotspot and LTE readers against the stand-in's connection manager on the private bus:
// the hotspot's two values and its password kept out of the log, the LTE modem read only when
// it reports itself initialised, the waited network-type call, and what is dropped or
// forwarded while proxies are unusable.

#include "ReaderHarness.h"

#include "readers/cHotspotStatusReader.h"
#include "readers/cLteStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "station/runtime.h"
#include "stationtest/Station.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kConfig = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");
const QString kModem = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");
const QString kSecretInfo = QStringLiteral("{\"ssid\":\"x\",\"password\":\"s3cr3t\",\"encryption\":\"wpa2\"}");

standin::StandinClient& outside()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>();
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// busctl as a client of its own on the private bus; false when it fails.
bool busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kConnectionManager) == on)
        return true;
    return outside().setServiceRegistered(kConnectionManager, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kConnectionManager) == on; }, 5000);
}

class HotspotReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(setRegistered(true));
        ASSERT_TRUE(outside().storeProperty(kConfig, "is_wifi_ap_enabled", true));
        ASSERT_TRUE(outside().storeProperty(kConfig, "readHotspotInfo", kSecretInfo));
    }
    // A hotspot switch signalled after others is handled after them.
    bool settled(bool enabled, int count)
    {
        const QString call = QStringLiteral("SetHotspotStatus(%1)").arg(enabled ? "true" : "false");
        return outside().emitSignal(kConfig, "wifi_ap_enabled_changed", {enabled})
            && stationtest::waitFor([&] { return store.calls(QStringLiteral("SetHotspotStatus")).size() >= count; }, 5000)
            && store.calls().last() == call;
    }
    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(HotspotReader, BothValuesAreReadAndFollowedAndThePasswordNeverLogged)
{
    cReaderThread<cHotspotStatusReader> reader(store);
    // The signals are subscribed before the reads are sent.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2; }, 5000));
    ASSERT_TRUE(settled(false, 2));
    const QString other = QStringLiteral("{\"ssid\":\"y\",\"password\":\"0ther-s3cr3t\",\"encryption\":\"none\"}");
    ASSERT_TRUE(outside().emitSignal(kConfig, "hotspotInfoChanged", {kSecretInfo}));
    ASSERT_TRUE(busctl({"call", "station.sim.Standin", "/", "station.sim.Standin", "EmitSignal", "ssav", kConfig,
                        "hotspotInfoChanged", "1", "s", other}));
    ASSERT_TRUE(settled(true, 3));

    // The texts reach the store unchanged.
    EXPECT_EQ(store.calls(), (QStringList{"SetHotspotStatus(true)", "SetHotspotInfo(" + kSecretInfo + ")",
                                          "SetHotspotStatus(false)", "SetHotspotInfo(" + kSecretInfo + ")",
                                          "SetHotspotInfo(" + other + ")", "SetHotspotStatus(true)"}));
    EXPECT_EQ(log.count("[cHotspotStatusReader] onNewHotSpotInfo"), 2);
    EXPECT_TRUE(log.contains("\"ssid\\\":\\\"y\\\"")) << qPrintable(log.dump());
    EXPECT_FALSE(log.dump().contains("s3cr3t")) << qPrintable(log.dump());
    // The real store keeps the whole settings, password included.
    EXPECT_EQ(store.GetHotspotInfoJson(),
              (QJsonObject{{"ssid", "y"}, {"password", "0ther-s3cr3t"}, {"encryption", "none"}}));
}

TEST(HotspotInfoLog, ThePasswordValueIsLeftOut)
{
    struct Case
    {
        const char* info;
        const char* logged;
    };
    const Case cases[] = {
        {R"({"ssid":"x","password":"s3cr3t","encryption":"wpa2"})", R"({"encryption":"wpa2","ssid":"x"})"},
        {R"({"ssid":"x"})", R"({"ssid":"x"})"},
        // Not an object: nothing of it is shown, it may hold the password anyhow.
        {R"(["s3cr3t"])", ""},
        {"password=s3cr3t", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cHotspotStatusReader::LoggableHotspotInfo(QString::fromUtf8(c.info)), QString::fromUtf8(c.logged))
            << c.info;
}

class LteReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin::StandinClient& sim = outside();
        ASSERT_TRUE(sim.isRunning());
        ASSERT_TRUE(setRegistered(true));
        ASSERT_TRUE(sim.replyDefault(kConfig, "getModemNetworkType"));
        ASSERT_TRUE(sim.storeProperty(kModem, "is_modem_initialized", true));
        ASSERT_TRUE(sim.storeProperty(kConfig, "modem_enabled", true));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_operator_name", QStringLiteral("Telekom.de")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_rssi", 23));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_status", QStringLiteral("connected")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_sim_imsi", QStringLiteral("262011234567890")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_imei", QStringLiteral("356938035643809")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_iccid", QStringLiteral("8949020000000000001")));
        ASSERT_TRUE(sim.storeProperty(kModem, "ConnectionLteAutoNetworkConnectionsEnabled", false));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_selected_network_name", QStringLiteral("Vodafone.de")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_selected_network_type", QStringLiteral("4G")));
        ASSERT_TRUE(sim.storeProperty(kModem, "modem_apn_information", QStringLiteral("{\"apnName\":\"web\"}")));
        ASSERT_TRUE(sim.replyWith(kConfig, "getModemNetworkType", {QStringLiteral("4G")}));
    }
    void TearDown() override { ASSERT_TRUE(outside().replyDefault(kConfig, "getModemNetworkType")); }
    // A status signalled after others is handled after them.
    bool settled(int n)
    {
        const QString status = QStringLiteral("marker-%1").arg(n);
        return outside().emitSignal(kModem, "modem_status_changed", {status})
            && stationtest::waitFor(
                [&] { return store.calls().contains("SetConnectionLteStatusJson(" + status + ")"); }, 5000);
    }
    // The start reads nothing, so its end shows only by a signal that arrives: the status is
    // signalled until one does, then the store starts afresh.
    bool following()
    {
        store.clear();
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (!outside().emitSignal(kModem, "modem_status_changed", {QStringLiteral("start")}))
                return false;
            if (stationtest::waitFor([&] { return store.count() > 0; }, 200)) {
                const bool settledNow = settled(0);
                store.clear();
                return settledNow;
            }
        }
        return false;
    }
    static QString marked(int n) { return QStringLiteral("SetConnectionLteStatusJson(marker-%1)").arg(n); }
    static QStringList fullRead(const QString& networkType)
    {
        return {"SetConnectionLteEnabled(true)",
                "SetLteOperatorName(Telekom.de)",
                "SetLteRssi(23)",
                "SetConnectionLteStatusJson(connected)",
                "SetConnectionLteAccessData(262011234567890,356938035643809,8949020000000000001)",
                "SetConnectionLteAutoNetworkConnectionsEnabledJason(false)",
                "SetConnectionLteNetworkConnectionsSelected(Vodafone.de,4G)",
                "SetConnectionLteNetworkTypeJason(" + networkType + ")",
                "SetConnectionLteAPNInformationJson({\"apnName\":\"web\"})"};
    }

    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(LteReader, AnInitialisedModemIsReadOnlyOnItsSignal)
{
    ASSERT_TRUE(outside().clearCalls());
    cReaderThread<cLteStatusReader> reader(store);
    ASSERT_TRUE(following());
    EXPECT_TRUE(log.contains("[cLteStatusReader] Dbus is available - start reading immediately"));
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(store.calls(), QStringList{marked(1)});
    EXPECT_EQ(outside().callCount(kConfig, "getModemNetworkType"), 0);

    store.clear();
    ASSERT_TRUE(outside().emitSignal(kModem, "modem_initialized"));
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(store.calls(), fullRead("4G") + QStringList{marked(2)});
    EXPECT_TRUE(log.contains("[cLteStatusReader]: onLteInit"));
    EXPECT_TRUE(log.contains("[cLteStatusReader] Read lte operator name:  \"Telekom.de\""));
    EXPECT_TRUE(log.contains("[cLteStatusReader] Read Lte Rssi:  23"));
    EXPECT_TRUE(log.contains("[cLteStatusReader]:  readLteAccessData  IMSI:  \"262011234567890\" , IMEI:  "
                             "\"356938035643809\" , ICCID:  \"8949020000000000001\""))
        << qPrintable(log.dump());

    // A restart makes new proxies and reads nothing; each signal then arrives once.
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cLteStatusReader] Service was stopped during runtime"); },
                                     5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(following());
    ASSERT_TRUE(outside().emitSignal(kModem, "modem_rssi_changed", {17}));
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(store.calls(), (QStringList{"SetLteRssi(17)", marked(3)}));
}

TEST_F(LteReader, SignalsAreForwardedInTheirArgumentOrder)
{
    cReaderThread<cLteStatusReader> reader(store);
    ASSERT_TRUE(following());
    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.emitSignal(kConfig, "Lte_Status_changed", {false}));
    ASSERT_TRUE(sim.emitSignal(kModem, "modem_rssi_changed", {31}));
    ASSERT_TRUE(sim.emitSignal(kModem, "modem_operator_name_changed", {QStringLiteral("O2")}));
    ASSERT_TRUE(sim.emitSignal(kModem, "sigModemScanNetworksFinished", {QStringLiteral("[{\"name\":\"O2\"}]")}));
    ASSERT_TRUE(sim.emitSignal(kModem, "SigScanPendingState", {true}));
    ASSERT_TRUE(sim.emitSignal(kModem, "sigLteAutoConnection", {true}));
    ASSERT_TRUE(sim.emitSignal(kModem, "sigSelectedLteNetwork", {QStringLiteral("O2 - de"), QStringLiteral("2G")}));
    ASSERT_TRUE(sim.emitSignal(kConfig, "sigModemNetworkTypechanged", {QStringLiteral("automatic")}));
    ASSERT_TRUE(sim.emitSignal(kModem, "sigApnInformationChanged", {QStringLiteral("{\"apnName\":\"internet\"}")}));
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(store.calls(), (QStringList{"SetConnectionLteEnabled(false)", "SetLteRssi(31)", "SetLteOperatorName(O2)",
                                          "SetConnectionLteNetworkConnectionsAvailableJson([{\"name\":\"O2\"}])",
                                          "SetScanPendingState(true)",
                                          "SetConnectionLteAutoNetworkConnectionsEnabledJason(true)",
                                          "SetConnectionLteNetworkConnectionsSelected(O2 - de,2G)",
                                          "SetConnectionLteNetworkTypeJason(automatic)",
                                          "SetConnectionLteAPNInformationJson({\"apnName\":\"internet\"})", marked(2)}));
    EXPECT_TRUE(log.contains("[cLteStatusReader]:  onLteEnabledChanged  called"));
    EXPECT_TRUE(log.contains("[cLteStatusReader]:  onLteOperatorNameChanged  new operator name:  \"O2\""));
    EXPECT_EQ(store.GetConnectionLteNetworkConnectionsSelectedJson().value("name").toString(), "O2 - de")
        << qPrintable(QJsonDocument(store.GetConnectionLteNetworkConnectionsSelectedJson()).toJson());
}

TEST_F(LteReader, TheNetworkTypeReplyDecidesTheStoredText)
{
    cReaderThread<cLteStatusReader> reader(store);
    ASSERT_TRUE(following());
    struct Case
    {
        const char* name;
        std::function<bool()> script;
        QString stored;
    };
    standin::StandinClient& sim = outside();
    const Case cases[] = {
        {"text", [&] { return sim.replyWith(kConfig, "getModemNetworkType", {QStringLiteral("2G")}); }, "2G"},
        {"error", [&] {
             return sim.replyWithError(kConfig, "getModemNetworkType", "org.freedesktop.DBus.Error.Failed", "no modem");
         },
         ""},
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.script());
        store.clear();
        ASSERT_TRUE(sim.emitSignal(kModem, "modem_initialized"));
        ASSERT_TRUE(settled(++n));
        EXPECT_EQ(store.calls(), fullRead(c.stored) + QStringList{marked(n)});
    }
}

TEST_F(LteReader, AnUnansweredNetworkTypeCallHoldsOnlyTheLteThread)
{
    constexpr int kBoundMs = 3000;
    cReaderThread<cLteStatusReader> lte(store, kBoundMs);
    ASSERT_TRUE(following());
    cReaderThread<cHotspotStatusReader> hotspot(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetHotspotInfo").size() == 1; }, 5000));
    store.clear();

    ASSERT_TRUE(outside().clearCalls());
    ASSERT_TRUE(outside().replyNever(kConfig, "getModemNetworkType"));
    ASSERT_TRUE(outside().emitSignal(kModem, "modem_initialized"));
    ASSERT_TRUE(outside().waitForCalls(kConfig, "getModemNetworkType", 1, 5000));
    // The hotspot reader goes on while the LTE reader waits; the LTE signal waits with it.
    ASSERT_TRUE(outside().emitSignal(kModem, "modem_rssi_changed", {5}));
    ASSERT_TRUE(outside().emitSignal(kConfig, "wifi_ap_enabled_changed", {false}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls().contains("SetHotspotStatus(false)"); }, kBoundMs / 2));
    EXPECT_TRUE(store.calls("SetConnectionLteNetworkTypeJason").isEmpty());
    EXPECT_TRUE(store.calls("SetLteRssi").size() == 1) << qPrintable(store.calls().join(' '));

    // The bound passes: the empty type, the last step, then the queued signal.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetLteRssi").size() == 2; }, 2 * kBoundMs));
    const QStringList calls = store.calls();
    const int type = calls.indexOf("SetConnectionLteNetworkTypeJason()");
    ASSERT_GE(type, 0) << qPrintable(calls.join(' '));
    EXPECT_EQ(calls.mid(type + 1),
              (QStringList{"SetConnectionLteAPNInformationJson({\"apnName\":\"web\"})", "SetLteRssi(5)"}));
}

TEST_F(LteReader, AnInvalidConfigurationProxyLeavesStepsOneAndEightOut)
{
    cReaderThread<cLteStatusReader> reader(store, cLteStatusReader::kDefaultCallTimeoutMs,
                                           QStringLiteral("de.Velmora.ConnectionManager.Absent"));
    ASSERT_TRUE(outside().clearCalls());
    ASSERT_TRUE(following());
    EXPECT_TRUE(log.contains("[cLteStatusReader] Got service started from ConnectionManager but config interface is not valid"));
    ASSERT_TRUE(outside().emitSignal(kModem, "modem_initialized"));
    ASSERT_TRUE(settled(2));
    QStringList expected = fullRead(QString());
    expected.removeAt(7);
    expected.removeAt(0);
    EXPECT_EQ(store.calls(), expected + QStringList{marked(2)});
    EXPECT_TRUE(log.contains("[cLteStatusReader] Could not read Lte Status"));
    EXPECT_TRUE(log.contains("[cLteStatusReader] Could not read Network Types "));
    EXPECT_EQ(outside().callCount(kConfig, "getModemNetworkType"), 0);
}

TEST(ConnectionManagerAway, GatedRoutinesStoreNothingAndUngatedSlotsForward)
{
    stationtest::station();
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    stationtest::LogCapture log;
    cRecordingDatabase store;
    {
        cLteStatusReader lte(&store);
        cHotspotStatusReader hotspot(&store);
        EXPECT_FALSE(lte.Init());
        EXPECT_FALSE(hotspot.Init());
        lte.onLteInit();
        lte.onReadLteNetworksAvailable(QStringLiteral("[]"));
        lte.onReadScanPendingState(true);
        lte.onLteRssiChanged(9);
        lte.onSelectedLteNetworkChanged(QStringLiteral("A"), QStringLiteral("B"));
        hotspot.onNewHotSpotStatus(true);
    }
    EXPECT_EQ(store.calls(), (QStringList{"SetLteRssi(9)", "SetConnectionLteNetworkConnectionsSelected(A,B)",
                                          "SetHotspotStatus(true)"}));
    for (const char* warning :
         {"[cLteStatusReader] Could not read Lte Status", "[cLteStatusReader] Could not read lte operator name",
          "[cLteStatusReader] Could not read Lte Rssi", "[cLteStatusReader] Could not read Lte status",
          "[cLteStatusReader] Could not read Lte AccessData",
          "[ readLteAutoConnectionEnabled : LteAutoNetworkConnections updating request failed]",
          "[cLteStatusReader] Could not read Modem operator name and network type",
          "[cLteStatusReader] Could not read Network Types ", "[cLteStatusReader] Could not read APN Information ",
          "[cLteStatusReader] LteNetworksAvailable reading failed", "[cLteStatusReader] ScanPendingState reading failed"})
        EXPECT_EQ(log.lines(QtWarningMsg).filter(warning).size(), 1) << warning;
    ASSERT_TRUE(setRegistered(true));
}

} // namespace
