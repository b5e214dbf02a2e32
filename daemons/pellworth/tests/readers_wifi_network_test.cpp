// The Wi-Fi and global network readers against the stand-in's connection manager on the
// private bus: the three reads of a start, the followed signals, restarts, the overall
// connected state in the real store, and what the readers do while the manager is away.

#include "ReaderHarness.h"

#include "readers/cNetworkStatusReader.h"
#include "readers/cWifiStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kWifi = QStringLiteral("de.Velmora.ZURovu.WifiNetStatus");
const QString kController = QStringLiteral("de.Velmora.ZURovu.NetworkController");
const QString kConfig = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");
const QString kGlobal = QStringLiteral("de.Velmora.ZURovu.GlobalNetStatus");
const QJsonObject kConnected{{"connected", true}};
const QJsonObject kNotConnected{{"connected", false}};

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

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kConnectionManager) == on)
        return true;
    return outside().setServiceRegistered(kConnectionManager, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kConnectionManager) == on; }, 5000);
}

class WifiReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin::StandinClient& sim = outside();
        ASSERT_TRUE(sim.isRunning());
        ASSERT_TRUE(setRegistered(true));
        ASSERT_TRUE(sim.storeProperty(kController, "last_wifi_scan_results", QStringLiteral("[{\"ssid\":\"home\"}]")));
        ASSERT_TRUE(sim.storeProperty(kConfig, "is_wifi_client_enabled", true));
        ASSERT_TRUE(sim.storeProperty(kWifi, "getWlan_config", QStringLiteral("{\"ssid\":\"home\"}")));
        ASSERT_TRUE(sim.storeProperty(kWifi, "wifiErrorCode", QString()));
    }
    // Scan results signalled after others are handled after them.
    bool settled(int n)
    {
        const QString marker = QStringLiteral("[{\"ssid\":\"m%1\"}]").arg(n);
        return outside().emitSignal(kController, "wifi_scan_finished", {marker})
            && stationtest::waitFor([&] { return store.calls().contains("SetWlanApAvailableString(" + marker + ")"); },
                                    5000);
    }
    static QString marked(int n) { return QStringLiteral("SetWlanApAvailableString([{\"ssid\":\"m%1\"}])").arg(n); }
    const QStringList startReads{"SetWlanApAvailableString([{\"ssid\":\"home\"}])", "SetConnectionWlanEnabled(true)",
                                 "SetWifiConfig({\"ssid\":\"home\"})"};

    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(WifiReader, StartReadsThreeValuesAndARestartReadsThemAgain)
{
    cReaderThread<cWifiStatusReader> reader(store);
    // The signals are subscribed before the reads are sent.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(store.calls(), startReads + QStringList{marked(1)});
    EXPECT_TRUE(log.contains("[cWifiStatusReader] last wifi scan results changed  \"[{\\\"ssid\\\":\\\"home\\\"}]\""))
        << qPrintable(log.dump());
    EXPECT_TRUE(log.contains("void cWifiStatusReader::readWifiConfigState()"));

    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cWifiStatusReader] Service was stopped during runtime"); },
                                     5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(store.calls(), startReads + QStringList{marked(2)});

    // After the restart each signal reaches the store once.
    store.clear();
    ASSERT_TRUE(outside().emitSignal(kWifi, "wifi_connection_state_changed", {3}));
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(store.calls(), (QStringList{"SetNewWlanStatusConnected(3)", marked(3)}));
}

TEST_F(WifiReader, SignalsAreForwardedAndTheConnectionStateDrivesTheOverallState)
{
    std::atomic<int> failedEvents{0};
    QObject::connect(
        &store, &cDatabase::sigUpdatedDatabaseData, &store,
        [&](IDatabase::eDatabasePropertyId id) {
            if (id == IDatabase::UPID_WlanAccessPointConnectionFailed)
                ++failedEvents;
        },
        Qt::DirectConnection);
    cReaderThread<cWifiStatusReader> reader(store);
    // The signals are subscribed before the reads are sent.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(1));
    store.clear();

    standin::StandinClient& sim = outside();
    ASSERT_TRUE(sim.emitSignal(kWifi, "wifi_config_changed", {QStringLiteral("{\"ssid\":\"work\"}")}));
    ASSERT_TRUE(sim.emitSignal(kWifi, "SigWifiScanPendingState", {true}));
    ASSERT_TRUE(sim.emitSignal(kConfig, "wifi_client_enabled_changed", {false}));
    ASSERT_TRUE(sim.emitSignal(kWifi, "wifi_connection_state_changed", {3}));
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), kConnected);
    ASSERT_TRUE(sim.emitSignal(kWifi, "wifi_connection_state_changed", {5}));
    ASSERT_TRUE(sim.emitSignal(kWifi, "wifi_connection_state_failed"));
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), kNotConnected);

    EXPECT_EQ(store.calls(), (QStringList{"SetWifiConfig({\"ssid\":\"work\"})", "SetWifiScanPendingState(true)",
                                          "SetConnectionWlanEnabled(false)", "SetNewWlanStatusConnected(3)", marked(2),
                                          "SetNewWlanStatusConnected(5)", "SetWlanAccessPointConnectionFailed()",
                                          marked(3)}));
    EXPECT_EQ(failedEvents.load(), 1);
    EXPECT_EQ(log.count("Emiting : wlanAccessPointConnectionFailed event"), 1);
    EXPECT_TRUE(log.contains("[cWifiStatusReader] onNewWlanConnectedStatus  connected"));
    EXPECT_TRUE(log.contains("[cWifiStatusReader] onNewWlanConnectedStatus  disconnected"));
    EXPECT_TRUE(log.contains("[cWifiStatusReader] onNewWlanEnabledStatus  false"));
    EXPECT_TRUE(log.contains("void cWifiStatusReader::onWifiConfigChanged(const QString&) \"{\\\"ssid\\\":\\\"work\\\"}\""));
}

TEST_F(WifiReader, AnErrorSignalOnlyLogsWhenTheCodeIsEmptyAndStoresNothing)
{
    cReaderThread<cWifiStatusReader> reader(store);
    // The signals are subscribed before the reads are sent.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(1));
    store.clear();
    const QString line = QStringLiteral("void cWifiStatusReader::onReadErrorCode()  successfully connected to an AP");
    struct Case
    {
        QString code;
        int lines;
    };
    const Case cases[] = {{QString(), 1}, {QStringLiteral("invalid-key"), 1}, {QString(), 2}};
    int n = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(outside().storeProperty(kWifi, "wifiErrorCode", c.code));
        // The signal's own text is not what counts: the property is read.
        ASSERT_TRUE(outside().emitSignal(kWifi, "wifiErrorChanged", {QStringLiteral("ignored")}));
        ASSERT_TRUE(settled(++n));
        EXPECT_EQ(log.count(line), c.lines) << qPrintable(c.code) << qPrintable(log.dump());
    }
    EXPECT_EQ(store.calls(), (QStringList{marked(2), marked(3), marked(4)}));
}

TEST(WifiReaderAway, GatedSlotsDropTheirValuesAndUngatedOnesForward)
{
    stationtest::station();
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(setRegistered(false));
    stationtest::LogCapture log;
    cRecordingDatabase store;
    {
        cWifiStatusReader reader(&store);
        EXPECT_FALSE(reader.Init());
        EXPECT_TRUE(log.contains("[cWifiStatusReader] dbus is not registered!!!"));
        reader.onReadWifiScanPendingState(true);
        reader.onReadErrorCode();
        reader.onNewScanResults(QStringLiteral("[]"));
        reader.onNewWlanConnectedStatus(3);
        reader.onWlanApConnectionFailed();
    }
    EXPECT_EQ(store.calls(), (QStringList{"SetWlanApAvailableString([])", "SetNewWlanStatusConnected(3)",
                                          "SetWlanAccessPointConnectionFailed()"}));
    EXPECT_TRUE(log.contains("[cWifiStatusReader] WifiScanPendingState reading failed"));
    EXPECT_FALSE(log.contains("successfully connected to an AP"));
    ASSERT_TRUE(setRegistered(true));
}

class NetworkReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(setRegistered(true));
        // The property says connected; the reader never reads it.
        ASSERT_TRUE(outside().storeProperty(kGlobal, "global_connection_state", 1));
    }
    // The change is signalled, logged once more and in the store.
    bool signalled(int state, int linesBefore, const QJsonObject& stored)
    {
        return outside().emitSignal(kGlobal, "global_connection_state_changed", {state})
            && stationtest::waitFor(
                [&] {
                    return log.count("[cNetworkStatusReader] onGlobalConnectedStatus") > linesBefore
                        && store.GetConnectionNetworkConnectedJson() == stored;
                },
                5000);
    }
    // A start reads nothing, so its end shows only by a change that arrives: "not connected" is
    // signalled until one does. The number of handled changes then.
    int following()
    {
        const QString line = QStringLiteral("[cNetworkStatusReader] onGlobalConnectedStatus");
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (!outside().emitSignal(kGlobal, "global_connection_state_changed", {0}))
                return -1;
            if (stationtest::waitFor([&] { return log.count(line) > 0; }, 200)) {
                const int before = log.count(line);
                return signalled(0, before, kNotConnected) ? log.count(line) : -1;
            }
        }
        return -1;
    }

    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(NetworkReader, OnlyTheSignalSetsTheOverallStateAndARestartKeepsIt)
{
    cReaderThread<cNetworkStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cNetworkStatusReader] Dbus is available - start reading immediately"); }, 5000));
    // The stop is handled after the start: by then a read would have stored "connected".
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cNetworkStatusReader] Service was stopped during runtime"); }, 5000));
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), kNotConnected);
    ASSERT_TRUE(setRegistered(true));

    struct Case
    {
        int state;
        QJsonObject stored;
        const char* line;
    };
    const Case cases[] = {{2, kConnected, "[cNetworkStatusReader] onGlobalConnectedStatus  connected"},
                          {0, kNotConnected, "[cNetworkStatusReader] onGlobalConnectedStatus  not connected"},
                          {-1, kConnected, "[cNetworkStatusReader] onGlobalConnectedStatus  connected"}};
    int lines = following();
    ASSERT_GT(lines, 0);
    const int start = lines;
    for (const Case& c : cases) {
        ASSERT_TRUE(signalled(c.state, lines, c.stored)) << c.state;
        ++lines;
        EXPECT_EQ(log.lines().filter("[cNetworkStatusReader] onGlobalConnectedStatus").last(), c.line);
    }
    // Each change is followed once after the restart.
    EXPECT_EQ(log.count("[cNetworkStatusReader] onGlobalConnectedStatus"), start + 3);

    // Gone again: the value stays until the next change.
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.count("[cNetworkStatusReader] Service was stopped during runtime") == 2; }, 5000));
    ASSERT_TRUE(setRegistered(true));
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), kConnected);
}

} // namespace
