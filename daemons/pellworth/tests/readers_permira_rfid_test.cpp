// The charge-authorization and RFID-card readers against the peer fake of "de.Velmora.permira"
// ("/", "/PnCAuthorizationInterface", "/nfcAuthorizationInterface") on the private bus.

#include "ReaderHarness.h"

#include "readers/cPermiraReader.h"
#include "readers/cRfidCardsReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kMain = QStringLiteral("de.Velmora.permira");
const QString kPnC = QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization");
const QString kNfc = QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization");

standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kPermira},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kPermira) == on)
        return true;
    return fakes().setServiceRegistered(kPermira, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kPermira) == on; }, 5000);
}

TEST(PermiraReader, ReadsInOrderFollowsSignalsAndReadsAuthorizationAfresh)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(sim.storeProperty(kMain, "isFreeChargingEnabled", true));
    ASSERT_TRUE(sim.storeProperty(kMain, "isAuthorized", true));
    ASSERT_TRUE(sim.storeProperty(kMain, "isCalibrationLawConfigEnabled", true));
    ASSERT_TRUE(sim.storeProperty(kPnC, "json_IndividualWhitelistEV", QStringLiteral("[{\"ev\":1}]")));
    ASSERT_TRUE(sim.storeProperty(kPnC, "json_ConnectedCarWhitelistItem", QStringLiteral("{\"ev\":1}")));
    ASSERT_TRUE(setRegistered(false));

    cReaderThread<cPermiraReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cPermiraReader] dbus is not registered!!!"); }, 5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 5; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetFreeCharging(true)", "SetChargingDirectAuthorizationState(1)",
                                          "SetSystemEnableCalibrationLawEnable(true)", "SetVehicleList([{\"ev\":1}])",
                                          "SetConnectedCarWhitelistItem({\"ev\":1})"}));
    // Each value follows its text directly, unquoted.
    EXPECT_FALSE(log.lines(QtWarningMsg)
                     .filter("[cPermiraReader] read dbus value of isFreeChargingEnabled and got true")
                     .isEmpty());
    for (const char* line : {"[cPermiraReader] AuthorizationState= 1", "[cPermiraReader] readVehicleListVehicles: [{\"ev\":1}]",
                             "[cPermiraReader] SetConnectedCarWhitelistItem: {\"ev\":1}"})
        EXPECT_TRUE(log.contains(line)) << line;

    // The authorization signal's argument is not stored: the property is read again.
    store.clear();
    ASSERT_TRUE(sim.storeProperty(kMain, "isAuthorized", false));
    ASSERT_TRUE(sim.emitSignal(kMain, "isAuthorizedChanged", {true}));
    ASSERT_TRUE(sim.emitSignal(kMain, "isFreeChargingEnabledChanged", {false}));
    ASSERT_TRUE(sim.emitSignal(kMain, "sigCalibrationLawConfigChanged", {false}));
    ASSERT_TRUE(sim.emitSignal(kPnC, "sigPnCIndividualWhiteListChanged", {QStringLiteral("[]")}));
    ASSERT_TRUE(sim.emitSignal(kPnC, "sigConnectedCarDetailsChanged", {QStringLiteral("{}")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 5; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingDirectAuthorizationState(0)", "SetFreeCharging(false)",
                                          "SetSystemEnableCalibrationLawEnable(false)", "SetVehicleList([])",
                                          "SetConnectedCarWhitelistItem({})"}));
    EXPECT_FALSE(store.GetFreeCharging().enabled);
    for (const char* line : {"[cPermiraReader] AuthorizationState= 0", "[cPermiraReader] Vehicle List Changed - vehicleListVehicles: []",
                             "[cPermiraReader] ConnectedCarWhitelistItem changed to : {}"})
        EXPECT_TRUE(log.contains(line)) << line;

    // A restart reads again; the signals of the dropped proxies are not followed twice.
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cPermiraReader] Service was stopped during runtime"); }, 5000));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 5; }, 5000));
    ASSERT_TRUE(sim.emitSignal(kPnC, "sigConnectedCarDetailsChanged", {QStringLiteral("{\"last\":1}")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 6; }, 5000));
    ASSERT_TRUE(sim.emitSignal(kPnC, "sigConnectedCarDetailsChanged", {QStringLiteral("{\"last\":2}")}));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 7; }, 5000));
    EXPECT_EQ(store.calls("SetConnectedCarWhitelistItem"),
              (QStringList{"SetConnectedCarWhitelistItem({\"ev\":1})", "SetConnectedCarWhitelistItem({\"last\":1})",
                           "SetConnectedCarWhitelistItem({\"last\":2})"}));
}

TEST(RfidCardsReader, ListOnStartAndOnChangeAndCardDetectionOutcomes)
{
    stationtest::LogCapture log;
    cRecordingDatabase store;
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.isRunning());
    ASSERT_TRUE(sim.replyWith(kNfc, "methGetNFCWhitelist", {QStringLiteral("[{\"id\":\"A1\"}]")}));
    ASSERT_TRUE(setRegistered(true));

    cReaderThread<cRfidCardsReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 1; }, 5000));
    EXPECT_EQ(store.calls(), QStringList{"SetRfidCardsList([{\"id\":\"A1\"}])"});
    EXPECT_TRUE(log.contains("[cRfidCardsReader] Dbus is available - start reading immediately"));

    store.clear();
    ASSERT_TRUE(sim.emitSignal(kNfc, "sigNFCTagDetected", {QStringLiteral("A1"), QStringLiteral("Work"), QStringLiteral("u1")}));
    ASSERT_TRUE(sim.emitSignal(kNfc, "sigNFCTagDetected", {QStringLiteral("B2"), QString(), QStringLiteral("u2")}));
    ASSERT_TRUE(sim.emitSignal(kNfc, "sigNFCReadTimeout"));
    // An error reply stores the empty list text.
    ASSERT_TRUE(sim.replyWithError(kNfc, "methGetNFCWhitelist", "org.freedesktop.DBus.Error.Failed", "busy"));
    ASSERT_TRUE(sim.emitSignal(kNfc, "sigNFCWhiteListChanged"));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 6; }, 5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetRfidCardsReadingStatusString(detectedKnown)",
                                          "SetRfidCardParamString(A1,Work,u1,1)", "SetRfidCardsReadingStatusString(success)",
                                          "SetRfidCardParamString(B2,,u2,2)", "SetRfidCardsReadingStatusString(timeout)",
                                          "SetRfidCardsList()"}));
    EXPECT_TRUE(log.contains("RfidCardsReader::onRfidTimeout"));
    ASSERT_TRUE(sim.replyDefault(kNfc, "methGetNFCWhitelist"));
}

} // namespace
