// The OCPP status reader against the peer fakes of "de.velmora.OCPP" and "de.velmora.OCPP2":
// both daemons followed at once, each signal once, one daemon leaving or coming while the other
// runs; and its thread started by the real store once the configuration controller (on the
// stand-in) reports OCPP enabled.

#include "BootedStation.h"
#include "ReaderHarness.h"

#include "readers/cConfigControllerReader.h"
#include "readers/cOcppStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/ThreadObjects.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kOcpp16 = QStringLiteral("de.velmora.OCPP");
const QString kOcpp201 = QStringLiteral("de.velmora.OCPP2");

// Shared by the tests with the fakes; the test with the real daemon starts its own.
std::unique_ptr<standin::StandinClient> g_fakes;
std::unique_ptr<standin::StandinClient> g_outside;

standin::StandinClient& fakes()
{
    if (!g_fakes) {
        stationtest::station();
        g_fakes = std::make_unique<standin::StandinClient>(
            QStringList{QStringLiteral("--without"), kOcpp16, QStringLiteral("--without"), kOcpp201},
            QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(g_fakes->start()) << qPrintable(g_fakes->output());
    }
    return *g_fakes;
}

standin::StandinClient& outside()
{
    if (!g_outside) {
        stationtest::station();
        g_outside = std::make_unique<standin::StandinClient>();
        EXPECT_TRUE(g_outside->start()) << qPrintable(g_outside->output());
    }
    return *g_outside;
}

bool setRegistered(const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return fakes().setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

void serve(const QString& service, bool remoteStart, uint timeout, bool connected)
{
    ASSERT_TRUE(fakes().storeProperty(service, "propStartRemoteChargingEnabled", remoteStart));
    ASSERT_TRUE(fakes().storeProperty(service, "propVehicleConnectionTimeout", timeout));
    ASSERT_TRUE(fakes().storeProperty(service, "propIsOcppConnected", connected));
}

// A timeout signal of the daemon is handled after everything it signalled before.
bool settled(cRecordingDatabase& store, const QString& service, uint marker)
{
    return fakes().emitSignal(service, "sigVehicleConnectionTimeoutChanged", {marker})
        && stationtest::waitFor(
               [&] { return store.calls().contains(QStringLiteral("SetVehicleConnectionTimeout(%1)").arg(marker)); },
               5000);
}

// One read of both daemons: 1.6 first, 2.0.1 last.
const QStringList kBothRead{"SetOcppStartRemoteChargingStatus(true)", "SetOcppStartRemoteChargingStatus(false)",
                            "SetVehicleConnectionTimeout(60)",        "SetVehicleConnectionTimeout(120)",
                            "SetOcppConnectionStatus(true)",          "SetOcppConnectionStatus(false)"};

TEST(OcppStatusReader, FollowsBothDaemonsEachSignalOnceAndKeepsTheOneThatStays)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    ASSERT_TRUE(fakes().isRunning());
    serve(kOcpp16, true, 60, true);
    serve(kOcpp201, false, 120, false);
    ASSERT_TRUE(setRegistered(kOcpp16, true));
    ASSERT_TRUE(setRegistered(kOcpp201, true));

    // Both there at Init: two full reads, the 2.0.1 values stored last.
    cReaderThread<cOcppStatusReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 2 * kBothRead.size(); }, 5000));
    ASSERT_TRUE(settled(store, kOcpp16, 1));
    EXPECT_EQ(store.calls(), QStringList(kBothRead) << kBothRead << "SetVehicleConnectionTimeout(1)");
    EXPECT_TRUE(log.contains("[OCPP] OCPP 2.0.1 Connection status:  false"));
    EXPECT_TRUE(log.contains("[cOcppStatusReader] read OCPP 2.0.1 vehicle connection timeout:  120"));

    // Each daemon's signals reach the store once.
    store.clear();
    ASSERT_TRUE(fakes().emitSignal(kOcpp16, "sigIsOcppConnectedChanged", {true}));
    ASSERT_TRUE(fakes().emitSignal(kOcpp201, "sigStartRemoteChargingEnabledChanged", {true}));
    ASSERT_TRUE(settled(store, kOcpp201, 2));
    EXPECT_EQ(store.calls(), (QStringList{"SetOcppConnectionStatus(true)", "SetOcppStartRemoteChargingStatus(true)",
                                          "SetVehicleConnectionTimeout(2)"}));

    // 2.0.1 leaves: only its proxy goes, 1.6 is still followed, once.
    store.clear();
    ASSERT_TRUE(setRegistered(kOcpp201, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cOcppStatusReader] OCPP 2.0.1 Service was stopped during runtime"); }, 5000));
    ASSERT_TRUE(fakes().emitSignal(kOcpp16, "sigIsOcppConnectedChanged", {false}));
    ASSERT_TRUE(settled(store, kOcpp16, 3));
    EXPECT_EQ(store.calls(), (QStringList{"SetOcppConnectionStatus(false)", "SetVehicleConnectionTimeout(3)"}));
    EXPECT_FALSE(log.contains("[cOcppStatusReader] OCCP 1.6 Service was stopped during runtime"));

    // 2.0.1 back: a new proxy, everything read again, and still each signal once.
    store.clear();
    ASSERT_TRUE(setRegistered(kOcpp201, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kBothRead.size(); }, 5000));
    ASSERT_TRUE(fakes().emitSignal(kOcpp16, "sigStartRemoteChargingEnabledChanged", {false}));
    ASSERT_TRUE(settled(store, kOcpp201, 4));
    EXPECT_EQ(store.calls(), QStringList(kBothRead) << "SetOcppStartRemoteChargingStatus(false)"
                                                    << "SetVehicleConnectionTimeout(4)");

    // 1.6 leaves too, then comes back alone.
    ASSERT_TRUE(setRegistered(kOcpp201, false));
    ASSERT_TRUE(setRegistered(kOcpp16, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cOcppStatusReader] OCCP 1.6 Service was stopped during runtime"); }, 5000));
    store.clear();
    ASSERT_TRUE(setRegistered(kOcpp16, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 5000));
    ASSERT_TRUE(settled(store, kOcpp16, 5));
    EXPECT_EQ(store.calls(), (QStringList{"SetOcppStartRemoteChargingStatus(true)", "SetVehicleConnectionTimeout(60)",
                                          "SetOcppConnectionStatus(true)", "SetVehicleConnectionTimeout(5)"}));
    EXPECT_EQ(store.GetVehicleConnectionTimeout().timeout, 5);
}

// The configuration controller's reader and the OCPP reader in the real store's threads: the
// OCPP reader does nothing until OCPP is reported enabled, and then starts once.
TEST(OcppStatusReader, ThreadStartsWithTheFirstOcppEnabledFromTheStore)
{
    stationtest::LogCapture log;
    ASSERT_TRUE(fakes().isRunning());
    ASSERT_TRUE(outside().isRunning());
    const QString config = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
    ASSERT_TRUE(outside().storeProperty(config, "ocppEnabled", false));
    serve(kOcpp16, false, 90, true);
    ASSERT_TRUE(setRegistered(kOcpp16, true));
    ASSERT_TRUE(setRegistered(kOcpp201, false));

    const tReaderTable table{
        {"ConfigControllerReader", [](IDatabase& s) { return std::make_unique<cConfigControllerReader>(&s); }, true},
        {kOcppReaderThreadName, [](IDatabase& s) { return std::make_unique<cOcppStatusReader>(&s); }, false},
    };
    // Qt's D-Bus thread may post to a reader's proxies and watchers until they are destroyed,
    // and wake the thread they live in: so they go in that thread, with their reader.
    stationtest::ForeignDestructions foreign(
        {QStringLiteral("ConfigControllerReader"), QString::fromLatin1(kOcppReaderThreadName)});
    auto owned = std::make_unique<cDatabase>(cDatabase::kHeartBeatIntervalMs, table);
    cDatabase& store = *owned;
    store.StartReaders(nullptr);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cConfigControllerReader] Read OCPP Enabled:  false"); },
                                     5000));
    ASSERT_TRUE(outside().emitSignal(config, "onOcppEnabledChanged", {true}));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cConfigControllerReader] on read new OCPP Enabled:  false"); }, 5000));
    EXPECT_FALSE(log.contains("[cOcppStatusReader] Starting OCPP reader Processing"));
    EXPECT_EQ(store.GetVehicleConnectionTimeout().timeout, 45);

    // Enabled, reported twice: one start, the 1.6 values in the store.
    ASSERT_TRUE(outside().storeProperty(config, "ocppEnabled", true));
    ASSERT_TRUE(outside().emitSignal(config, "onOcppEnabledChanged", {true}));
    ASSERT_TRUE(outside().emitSignal(config, "onOcppEnabledChanged", {true}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.GetOcppConnectionStatusJson().value("connected").toBool(); }, 5000));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.count("[cConfigControllerReader] on read new OCPP Enabled:  true") == 2; }, 5000));
    EXPECT_EQ(log.count("[cOcppStatusReader] Starting OCPP reader Processing"), 1);
    EXPECT_EQ(store.GetVehicleConnectionTimeout().timeout, 90);
    ASSERT_TRUE(outside().storeProperty(config, "ocppEnabled", false));

    owned.reset();
    EXPECT_GE(foreign.seen(), 4);
    const QStringList faults = foreign.found() + foreign.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Tessark booted against the CSMS: its connection state, remote start and vehicle connection
// timeout reach the store through the 2.0.1 proxy alone.
TEST(OcppStatusReader, RealOcpp201DaemonFeedsTheStore)
{
    // The booted station brings its own stand-in and peer fakes.
    g_fakes.reset();
    g_outside.reset();
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("station.sim.PeerFakes")); },
                                     5000));
    boottest::BootedStation station(QStringLiteral("accept-60-pellworth"));
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    ASSERT_TRUE(station.peers.setServiceRegistered(kOcpp16, false));
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    ASSERT_TRUE(stationtest::waitFor(
        [] { return boottest::busctlProperty("propIsOcppConnected") == QLatin1String("b true"); }, 15000))
        << qPrintable(station.daemon->output());
    const QString timeout = boottest::busctlProperty("propVehicleConnectionTimeout");
    const QString remoteStart = boottest::busctlProperty("propStartRemoteChargingEnabled");

    stationtest::LogCapture log;
    cRecordingDatabase store;
    {
        cReaderThread<cOcppStatusReader> reader(store);
        ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 3; }, 10000));
        EXPECT_EQ(store.calls(), (QStringList{"SetOcppStartRemoteChargingStatus(" + remoteStart.mid(2) + ")",
                                              "SetVehicleConnectionTimeout(" + timeout.mid(2) + ")",
                                              "SetOcppConnectionStatus(true)"}))
            << qPrintable(timeout) << qPrintable(remoteStart);
        EXPECT_TRUE(log.contains("[cOcppStatusReader] OCPP 1.6 Dbus is not registered!!!"));
        EXPECT_TRUE(log.contains("[OCPP] OCPP 2.0.1 Connection status:  true"));
    }
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

} // namespace
