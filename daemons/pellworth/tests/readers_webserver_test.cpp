// The charge-statistics reader against the peer fake of "de.tolvik.Saltmarsh" and against the
// real provider-backend daemon, on the private bus. The binary runs in a network namespace of
// its own: the daemon's client service takes a fixed port.

#include "ReaderHarness.h"

#include "readers/cWebServerReader.h"

#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "station/runtime.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");

standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kSaltmarsh},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kSaltmarsh) == on)
        return true;
    return fakes().setServiceRegistered(kSaltmarsh, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kSaltmarsh) == on; }, 5000);
}

TEST(WebServerReader, FourReadsWithoutTheSessionAndTheCurveSignalReachesBothSetters)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(sim.storeProperty(kSaltmarsh, "chargingPowerCurve", QStringLiteral("{\"c\":1}")));
    ASSERT_TRUE(sim.storeProperty(kSaltmarsh, "chargingHistory", QStringLiteral("[{\"h\":1}]")));
    ASSERT_TRUE(sim.storeProperty(kSaltmarsh, "cumulativeChargingDetails", QStringLiteral("{\"t\":1}")));
    ASSERT_TRUE(sim.storeProperty(kSaltmarsh, "chargingSessionsHistoryFile", QStringLiteral("/data/h.csv")));
    ASSERT_TRUE(setRegistered(true));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());

    cReaderThread<cWebServerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 4; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingCurve({\"c\":1})", "SetChargingHistoryString([{\"h\":1}])",
                                          "SetChargingLifetimeStats({\"t\":1})", "SetChargingHistoryFilePath(/data/h.csv)"}));
    EXPECT_EQ(store.GetChargingHistoryFilePath(), "/data/h.csv");
    EXPECT_TRUE(log.contains("[cWebServerReader] ReadCumulative charging Data:  \"{\\\"t\\\":1}\""));

    store.clear();
    ASSERT_TRUE(sim.emitSignal(kSaltmarsh, "chargingPowerCurveChanged", {QStringLiteral("{\"c\":1}")}));
    ASSERT_TRUE(sim.emitSignal(kSaltmarsh, "chargingSessionChanged", {QStringLiteral("{\"s\":2}")}));
    ASSERT_TRUE(sim.emitSignal(kSaltmarsh, "chargingHistoryChanged", {QStringLiteral("[]")}));
    ASSERT_TRUE(sim.emitSignal(kSaltmarsh, "cumulativeChargingChanged", {QStringLiteral("{\"t\":2}")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 5; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingCurve({\"c\":1})", "SetChargingCurvePoint({\"c\":1})",
                                          "SetLastStartedSession({\"s\":2})", "SetChargingHistoryString([])",
                                          "SetChargingLifetimeStats({\"t\":2})"}));

    // Gone and back: nothing cleared in between, all four read again.
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cWebServerReader] Service was stopped during runtime"); }, 5000));
    EXPECT_EQ(store.GetChargingHistoryFilePath(), "/data/h.csv");
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 4; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingCurve({\"c\":1})", "SetChargingHistoryString([{\"h\":1}])",
                                          "SetChargingLifetimeStats({\"t\":1})", "SetChargingHistoryFilePath(/data/h.csv)"}))
        << qPrintable(log.dump());
    // The running session is never read; the four values are, twice over.
    const QStringList gets = monitor.arguments("Get").filter("de.tolvik.Saltmarsh");
    EXPECT_EQ(gets.filter("\"chargingPowerCurve\"").size(), 2) << qPrintable(gets.join('\n'));
    EXPECT_TRUE(gets.filter("\"chargingSession\"").isEmpty()) << qPrintable(gets.join('\n'));
}

// The real daemon owns its name once it is registered with the persistency daemon and the
// co-processor's iCAN is up (the fake's); before any session its history is "[]".
TEST(WebServerReader, RealProviderBackendDaemonGivesItsHistoryAndItsHistoryFile)
{
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(sim.storeProperty(kICan, "propIcanIsInitialized", true));
    // Not charging: no curve samples while the test compares.
    ASSERT_TRUE(sim.storeProperty(QStringLiteral("de.tolvik.SCC"), "ChargeState", 0));
    std::unique_ptr<stationtest::DaemonRunner> vault;
    ASSERT_TRUE(stationtest::startVaultKeeper(vault));
    stationtest::DaemonRunner backend(stationtest::builtProgram(QStringLiteral("daemons/saltmarsh/Saltmarsh")));
    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(backend.waitForBusName(kSaltmarsh, 15000)) << qPrintable(backend.output());

    stationtest::LogCapture log;
    cRecordingDatabase store;
    cReaderThread<cWebServerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 4; }, 10000)) << qPrintable(store.calls().join('\n'));
    EXPECT_TRUE(log.contains("[cWebServerReader] Dbus is available - start reading immediately"));
    EXPECT_FALSE(log.contains("[cWebServerReader] Got service started from webserver but interface is not valid"));
    const QString historyFile = station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv"));
    EXPECT_EQ(store.calls("SetChargingHistoryString"), QStringList{"SetChargingHistoryString([])"});
    EXPECT_EQ(store.GetChargingHistory(), QJsonArray());
    EXPECT_EQ(store.calls("SetChargingHistoryFilePath"), QStringList{"SetChargingHistoryFilePath(" + historyFile + ")"});
    EXPECT_EQ(store.GetChargingHistoryFilePath(), historyFile);
    // The curve and the lifetime totals as the daemon serves them, unchanged.
    CSaltmarshDBusInf daemon(kSaltmarsh, QStringLiteral("/"),
                             QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("webserver-test")));
    ASSERT_TRUE(daemon.isValid());
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingCurve(" + daemon.chargingPowerCurve() + ")",
                                          "SetChargingHistoryString([])",
                                          "SetChargingLifetimeStats(" + daemon.cumulativeChargingDetails() + ")",
                                          "SetChargingHistoryFilePath(" + historyFile + ")"}));

    EXPECT_EQ(backend.terminate(), 0) << qPrintable(backend.output().right(2000));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cWebServerReader] Service was stopped during runtime"); }, 5000));
    EXPECT_EQ(store.GetChargingHistoryFilePath(), historyFile);
    vault->terminate();
}

} // namespace
