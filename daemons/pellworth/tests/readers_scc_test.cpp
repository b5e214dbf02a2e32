// The SECC reader against the peer fake of "de.tolvik.SCC" on the private bus: registration
// before and after Init, restarts, failed reads, the followed signals, and the phase-switch
// conversion. The store records every setter and keeps the values as the real one does.

#include "ReaderHarness.h"

#include "readers/cSCCReader.h"

#include "clients/secc/SccDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The one string is both the service name put on and off the bus and the interface name under
// which the fake's properties and signals are addressed.
const QString kScc = QStringLiteral("de.tolvik.SCC");

// Starts the peer process on the first call and hands the same client to each later caller. Stored
// properties, set read failures and the bus registration therefore carry over from one test to the
// next; the fixture's SetUp resets the first two, and each test that needs the service chooses the
// registration itself.
standin::StandinClient& fakes()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        // The station comes first, so that what it sets up is there when the peers are started.
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>(QStringList{QStringLiteral("--without"), kScc},
                                                          QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                                          QStringLiteral("station.sim.PeerFakes"));
        // An ASSERT cannot be used in a function that returns a value. A failed start is reported
        // here and the client returned all the same; the isRunning() check in SetUp then stops
        // each fixture test before its body.
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// Brings the name to the wanted state and returns true only once the bus itself shows it, so a
// caller can go straight on to create a reader or wait for its reaction. Asking for the state
// already there is a success without a call to the fake. A refused request returns false at once,
// a change not seen on the bus after 5 s.
bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kScc) == on)
        return true;
    return fakes().setServiceRegistered(kScc, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kScc) == on; }, 5000);
}

// Request 1 differs from the 3 actual terminals, so the converted state shows which of the two was
// used: "onePhase" comes from the request. The spacing matters too, since a later test replaces
// the exact text "ActualPhaseTerminals": 3 in it.
const char* const kPhaseSwitchInfo =
    R"({"SecondRelayAssembled": true, "PhaseL23Available": true, "SwitchPossible": true, "HlcLimitation": false,
        "PhaseSwitchPending": false, "AutoPhaseSwitchEnabled": true, "ActualPhaseTerminals": 3, "PhaseSwitchRequest": 1})";

// The values the fake serves; each differs from the type's empty value.
void serveValues()
{
    // A failed ASSERT leaves only this function, not SetUp. It still counts as a fatal failure of
    // the test, and gtest does not run the body after one in SetUp.
    standin::StandinClient& sim = fakes();
    ASSERT_TRUE(sim.storeProperty(kScc, "propPhaseSwitchInfo", QString::fromLatin1(kPhaseSwitchInfo)));
    ASSERT_TRUE(sim.storeProperty(kScc, "ChargeState", 3));
    ASSERT_TRUE(sim.storeProperty(kScc, "propHMICurrentLimit", 14));
    // The fraction tells cutting from rounding: 15.9 must arrive in the store as 15, not 16.
    ASSERT_TRUE(sim.storeProperty(kScc, "propConsolidatedMaxCurrentLimit", 15.9));
    ASSERT_TRUE(sim.storeProperty(kScc, "propChargingRestrictions", QStringLiteral("[\"pv\"]")));
    ASSERT_TRUE(sim.storeProperty(kScc, "propIsV2GPLCEnabled", true));
    // The two limits are passed as unsigned, here and in their change signals, while the other
    // current limit is a plain int.
    ASSERT_TRUE(sim.storeProperty(kScc, "propHmiCurrentMinLimit", 6u));
    ASSERT_TRUE(sim.storeProperty(kScc, "propHmiCurrentMaxLimit", 32u));
    ASSERT_TRUE(sim.storeProperty(kScc, "json_ConnectedCarDetails", QStringLiteral("{\"vin\":\"X1\"}")));
    ASSERT_TRUE(sim.storeProperty(kScc, "propGridDefaultSettings", QStringLiteral("[\"DE\"]")));
    // This flag reaches the store as a text: true gives SetV2GCountryInfo(NoContent), false gives
    // the same setter with an empty text.
    ASSERT_TRUE(sim.storeProperty(kScc, "propisGridSettingsToBeDisplayed", true));
    ASSERT_TRUE(sim.storeProperty(kScc, "propGridConfigurationSettings", QStringLiteral("{\"grid\":1}")));
    ASSERT_TRUE(sim.storeProperty(kScc, "propGridSettingsEnabled", true));
    ASSERT_TRUE(sim.storeProperty(kScc, "propPVExcessMode", 2));
    ASSERT_TRUE(sim.storeProperty(kScc, "propGridRegulation", QStringLiteral("{\"reg\":7}")));
}

// Runs the conversion alone, without a bus or a store. A refused object comes back as an empty
// QString, which is how the table below marks the rows that must be refused. Text that does not
// parse yields an empty object and takes the same way.
QString stateOf(const char* info)
{
    const auto state = cSCCReader::RelaisSwitchStateOf(QJsonDocument::fromJson(QByteArray(info)).object());
    return state ? *state : QString();
}

// The recorded setter argument is compared as text, so the layout counts as well as the values:
// Indented puts each key on its own line and ends with a line break. QJsonObject sorts its keys,
// so the order in which they are written here has no effect.
QString expectedState(const char* currentState, const char* reason, const char* mode, const char* value)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"currentState", currentState},
                                                       {"limitationReason", reason},
                                                       {"mode", mode},
                                                       {"value", value}})
                                 .toJson(QJsonDocument::Indented));
}

// Names only, for checks where the values are not fixed or are compared elsewhere. The order must
// match fullRead(), and the real-daemon test picks calls 1, 2 and 13 by their place in this list.
// Another read also changes the counts 14, 15 and 16 used in the tests.
const QStringList kReadOrder{"SetRelaisSwitchState",
                             "SetActualChargingState",
                             "SetChargingUserLimitCurrent",
                             "SetChargingMaxCurrent",
                             "SetChargingRestrictions",
                             "SetConnectionPlcEnabled",
                             "SetSystemGridMinCurrentCapabilityJson",
                             "SetSystemGridMaxCurrentCapabilityJson",
                             "SetConnectedCarDetails",
                             "SetCountryCodeListDefaults",
                             "SetV2GCountryInfo",
                             "SetV2GGridConfiguration",
                             "SetV2GEnabled",
                             "SetPvOptimizationMode",
                             "SetV2gGridRegulationsSettings"};

// The calls that the values of serveValues() must produce, in order. Most values pass unchanged;
// the phase-switch text is converted, 15.9 is cut to 15 and the display flag becomes "NoContent".
// A test that serves something else cannot compare with this list as it stands.
QStringList fullRead()
{
    return {QStringLiteral("SetRelaisSwitchState(") + expectedState("onePhase", "", "automatic", "onePhase") + ")",
            "SetActualChargingState(3)",
            "SetChargingUserLimitCurrent(14)",
            "SetChargingMaxCurrent(15)",
            "SetChargingRestrictions([\"pv\"])",
            "SetConnectionPlcEnabled(true)",
            "SetSystemGridMinCurrentCapabilityJson(6)",
            "SetSystemGridMaxCurrentCapabilityJson(32)",
            "SetConnectedCarDetails({\"vin\":\"X1\"})",
            "SetCountryCodeListDefaults([\"DE\"])",
            "SetV2GCountryInfo(NoContent)",
            "SetV2GGridConfiguration({\"grid\":1})",
            "SetV2GEnabled(true)",
            "SetPvOptimizationMode(2)",
            "SetV2gGridRegulationsSettings({\"reg\":7})"};
}

// A signal emitted after others reaches the reader after them: once its setter call is seen,
// everything before it has been handled.
bool settled(cRecordingDatabase& store, int chargingState)
{
    // An equal call already in the store would end the wait at once, so the number must be new
    // since the last clear() and differ from the 3 that a full read records. The marker stays in
    // the store and is counted: a full read and its marker make 15 + 1 = 16 calls.
    const QString marker = QStringLiteral("SetActualChargingState(%1)").arg(chargingState);
    // Emitting the signal does not change the served ChargeState, which is why a later full read
    // expects 3 again and not the last marker.
    return fakes().emitSignal(kScc, "chargingStateChanged", {chargingState})
        && stationtest::waitFor([&] { return store.calls().contains(marker); }, 5000);
}

// Log and store are new for each test while the fake is shared. The store belongs to the fixture,
// so a reader created in a test body is destroyed before the store it writes to.
class SccReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakes().isRunning());
        // Takes back the read failure that the malformed-text test sets on ChargeState. The fake
        // outlives that test, so the failure would otherwise reach whichever test runs next.
        ASSERT_TRUE(fakes().failPropertyRead(kScc, "ChargeState", QString()));
        serveValues();
    }
    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(SccReader, LateServiceReadsEverythingOnceInOrderAndARestartReadsAgain)
{
    // The name has to be gone before the reader exists, or the reader would read at once and the
    // late registration would not be tested.
    ASSERT_TRUE(setRegistered(false));
    cReaderThread<cSCCReader> reader(store);
    // Waiting for the warning proves that the reader has looked at the bus and found nothing.
    // Registering earlier could let that first look succeed.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cSCCReader] dbus is not registered!!!"); }, 5000));
    EXPECT_EQ(store.count(), 0);

    ASSERT_TRUE(setRegistered(true));
    // The count only tells that the reads have come in. The marker then flushes out whatever is
    // still under way, and the exact comparison catches a surplus or doubled call.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 15; }, 5000));
    ASSERT_TRUE(settled(store, 5));
    QStringList expected = fullRead();
    expected << "SetActualChargingState(5)";
    EXPECT_EQ(store.calls(), expected);
    EXPECT_EQ(log.lines(QtWarningMsg).filter("dbus is not registered").size(), 1);

    // Gone: nothing is cleared. Back: one new full read, each signal followed once.
    const QString before = store.GetActualChargingState();
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cSCCReader] Service was stopped during runtime"); }, 5000));
    // Resetting values on a stop would need setter calls, and those would be counted here.
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.GetActualChargingState(), before);
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 15; }, 5000));
    ASSERT_TRUE(settled(store, 6));
    expected = fullRead();
    expected << "SetActualChargingState(6)";
    EXPECT_EQ(store.calls(), expected);
}

TEST_F(SccReader, RunningServiceIsReadAtOnceAndEachSignalReachesTheStoreOnce)
{
    // The service is up before the reader is created, so the reads must come from the reader's
    // first look at the bus and not from a registration it was told of.
    ASSERT_TRUE(setRegistered(true));
    cReaderThread<cSCCReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 15; }, 5000));
    EXPECT_TRUE(log.contains("[cSCCReader] Dbus is available - start reading immediately"));
    ASSERT_TRUE(settled(store, 7));
    QStringList calls = store.calls();
    // Fatal, because the loop indexes calls by the positions of kReadOrder. The sixteenth call is
    // the marker.
    ASSERT_EQ(calls.size(), 16) << qPrintable(calls.join('\n'));
    // The opening bracket belongs to the prefix, so a setter whose name merely begins with the
    // expected one does not pass.
    for (int i = 0; i < kReadOrder.size(); ++i)
        EXPECT_TRUE(calls[i].startsWith(kReadOrder[i] + "(")) << i << qPrintable(calls[i]);

    // The registration reported once more without a stop between (the look at the bus and the
    // watcher both saw it): one more full read, and every signal still reaches the store once.
    store.clear();
    // Calls the slot by name as if the service had just been announced. If it connected the
    // signals a second time, the marker signal would reach the store twice.
    ASSERT_TRUE(reader.invoke("onDBUSSig_serviceStarted"));
    ASSERT_TRUE(settled(store, 7));
    calls = store.calls();
    ASSERT_EQ(calls.size(), 16) << qPrintable(calls.join('\n'));
    for (int i = 0; i < kReadOrder.size(); ++i)
        EXPECT_TRUE(calls[i].startsWith(kReadOrder[i] + "(")) << i << qPrintable(calls[i]);

    store.clear();
    standin::StandinClient& sim = fakes();
    // The signalled values differ from the served ones, for example 11 against 14 and 8 against 6,
    // so a reader that read the property instead of taking the argument would be noticed. The -0.5
    // is cut toward zero and stored as 0, while the log keeps the raw number.
    ASSERT_TRUE(sim.emitSignal(kScc, "sigConsolidatedMaxCurrentLimit", {-0.5}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigPropHMICurrentLimitChanged", {11}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigIsV2GPLCEnabledChanged", {false}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigHmiCurrentMinLimitChanged", {8u}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigHmiCurrentMaxLimitChanged", {20u}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigChargingRestrictionsChanged", {QStringLiteral("[]")}));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigPVExcessModeChanged", {1}));
    ASSERT_TRUE(sim.emitSignal(kScc, "json_ConnectedCarDetailsChanged", {QStringLiteral("{}")}));
    // The regulation signal's argument is ignored: the property is read afresh.
    ASSERT_TRUE(sim.emitSignal(kScc, "sigGridRegulationChanged", {QStringLiteral("{\"stale\":1}")}));
    ASSERT_TRUE(settled(store, 8));
    EXPECT_EQ(store.calls(), (QStringList{"SetChargingMaxCurrent(0)", "SetChargingUserLimitCurrent(11)",
                                          "SetConnectionPlcEnabled(false)", "SetSystemGridMinCurrentCapabilityJson(8)",
                                          "SetSystemGridMaxCurrentCapabilityJson(20)", "SetChargingRestrictions([])",
                                          "SetPvOptimizationMode(1)", "SetConnectedCarDetails({})",
                                          "SetV2gGridRegulationsSettings({\"reg\":7})", "SetActualChargingState(8)"}));

    // One grid-configuration signal: exactly the four grid reads, in order.
    store.clear();
    // With the flag turned to false, the second of the four reads must give an empty text instead
    // of "NoContent", which shows that the property is read anew.
    ASSERT_TRUE(sim.storeProperty(kScc, "propisGridSettingsToBeDisplayed", false));
    ASSERT_TRUE(sim.emitSignal(kScc, "sigV2GGridConfigurationsUpdated"));
    ASSERT_TRUE(settled(store, 9));
    EXPECT_EQ(store.calls(), (QStringList{"SetCountryCodeListDefaults([\"DE\"])", "SetV2GCountryInfo()",
                                          "SetV2GGridConfiguration({\"grid\":1})", "SetV2GEnabled(true)",
                                          "SetActualChargingState(9)"}));
    EXPECT_TRUE(log.contains("[cSCCReader] Charging consolidated limit - current changed  -0.5"));
}

// A consolidated limit without a whole number of amperes in int range is not stored, read or
// signalled; the edges of the range are cut toward zero as any other limit.
TEST_F(SccReader, ConsolidatedLimitBeyondWholeAmperesIsNotStored)
{
    ASSERT_TRUE(setRegistered(true));
    // Replaces the 15.9 from SetUp and must come before the reader starts, since this is the value
    // its first full read meets.
    ASSERT_TRUE(fakes().storeProperty(kScc, "propConsolidatedMaxCurrentLimit", qQNaN()));
    cReaderThread<cSCCReader> reader(store);
    // One call fewer than a full read: the limit is left out and the other 14 values still arrive.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 14; }, 5000));
    ASSERT_TRUE(settled(store, 4));
    EXPECT_TRUE(store.calls("SetChargingMaxCurrent").isEmpty()) << qPrintable(store.calls().join('\n'));

    // What counts is the number after the fraction is cut. 2147483647.9 becomes 2147483647 and
    // -2147483648.9 becomes -2147483648, the two ends of int, so both are stored; 3e9 and -3e9 lie
    // beyond them. Converting a NaN, an infinity or such a number to int is undefined in C++, so
    // it has to be refused before the cast. The last 15.9 shows that ordinary limits still pass
    // after the refusals.
    const double signalled[] = {qQNaN(), qInf(), -qInf(), 3e9, -3e9, 2147483647.9, -2147483648.9, 15.9};
    for (double value : signalled)
        ASSERT_TRUE(fakes().emitSignal(kScc, "sigConsolidatedMaxCurrentLimit", {value})) << value;
    ASSERT_TRUE(settled(store, 5));
    EXPECT_EQ(store.calls("SetChargingMaxCurrent"),
              (QStringList{"SetChargingMaxCurrent(2147483647)", "SetChargingMaxCurrent(-2147483648)",
                           "SetChargingMaxCurrent(15)"}));
    // One warning from the first read of the NaN and five from the signals: NaN, both infinities,
    // 3e9 and -3e9.
    EXPECT_EQ(log.lines(QtWarningMsg).filter("[cSCCReader] Consolidated max current is no number of amperes:").size(), 6)
        << qPrintable(log.dump());
}

TEST_F(SccReader, MalformedPhaseSwitchTextsStoreNothingAndFailedReadsStoreTheEmptyValue)
{
    ASSERT_TRUE(setRegistered(true));
    // The failing read must not hold up the others. The fake still has 3 stored, so the 0 expected
    // below can only be the empty value used after an error.
    ASSERT_TRUE(fakes().failPropertyRead(kScc, "ChargeState", "org.freedesktop.DBus.Error.Failed", "busy"));
    // Valid JSON, but an array: it parses and is then refused for not being an object.
    ASSERT_TRUE(fakes().storeProperty(kScc, "propPhaseSwitchInfo", QStringLiteral("[1, 2]")));
    cReaderThread<cSCCReader> reader(store);
    // The relay state is missing, while the failed ChargeState still makes a call with 0; hence
    // 14.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 14; }, 5000));
    ASSERT_TRUE(settled(store, 4));
    EXPECT_TRUE(log.contains("[cSCCReader] phaseSwitchInfo Jdocument is not an object"));
    EXPECT_TRUE(store.calls("SetRelaisSwitchState").isEmpty());
    EXPECT_EQ(store.calls("SetActualChargingState"), (QStringList{"SetActualChargingState(0)", "SetActualChargingState(4)"}));

    store.clear();
    // Only the type of this one value changes, from the number 3 to the text "3", so nothing but
    // the type check can refuse it. Were the search text not found, a valid record would be
    // signalled and the comparison below would fail on its relay call.
    const QString textTerminals = QString::fromLatin1(kPhaseSwitchInfo).replace("\"ActualPhaseTerminals\": 3",
                                                                                  "\"ActualPhaseTerminals\": \"3\"");
    // Three ways to be unusable: an object with a wrong type, text that is not JSON, and no text
    // at all. Each has its own log line, and none may reach the store; the marker is the only call
    // left.
    ASSERT_TRUE(fakes().emitSignal(kScc, "sigPhaseSwitchInfoChanged", {textTerminals}));
    ASSERT_TRUE(fakes().emitSignal(kScc, "sigPhaseSwitchInfoChanged", {QStringLiteral("not json")}));
    ASSERT_TRUE(fakes().emitSignal(kScc, "sigPhaseSwitchInfoChanged", {QString()}));
    ASSERT_TRUE(settled(store, 10));
    EXPECT_EQ(store.calls(), QStringList{"SetActualChargingState(10)"});
    EXPECT_TRUE(log.contains("[cSCCReader] Couldn't get phaseSwitchInfo from object"));
    EXPECT_TRUE(log.contains("[cSCCReader] phaseSwitchInfo doc is not an object"));
    EXPECT_TRUE(log.contains("[cSCCReader] phaseSwitchInfo string is empty"));

    // A valid text by the signal reaches the real store's relay state.
    ASSERT_TRUE(fakes().emitSignal(kScc, "sigPhaseSwitchInfoChanged", {QString::fromLatin1(kPhaseSwitchInfo)}));
    ASSERT_TRUE(settled(store, 11));
    // Looks at the kept value through the getter rather than at the recorded call, so the
    // converted text must also have been accepted by the store.
    const QJsonObject relay = store.GetRelaisSwitchStateJson();
    EXPECT_FALSE(relay.isEmpty());
    EXPECT_TRUE(QJsonDocument(relay).toJson().contains("onePhase")) << QJsonDocument(relay).toJson().constData();
}

// The real SECC daemon: every value is read once, in order, and is the one the daemon serves.
TEST_F(SccReader, RealSeccDaemonIsReadInFull)
{
    // The fake must give up the name first, as a bus name has one owner at a time and the daemon
    // started below needs it.
    ASSERT_TRUE(setRegistered(false));
    std::unique_ptr<stationtest::DaemonRunner> vault;
    ASSERT_TRUE(stationtest::startVaultKeeper(vault));
    stationtest::DaemonRunner secc(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")),
                                   QStringList{QStringLiteral("-i"), QStringLiteral("eth1")});
    ASSERT_TRUE(secc.start());
    // The reader is created only after the name is there, so it reads at once and the first 15
    // calls are the full read.
    ASSERT_TRUE(secc.waitForBusName(kScc, 15000)) << qPrintable(secc.output());

    cReaderThread<cSCCReader> reader(store);
    // No marker here, because settled() sends its signal through the fake. The daemon may signal
    // changes of its own, so more calls than 15 are allowed and only the first 15 are checked.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kReadOrder.size(); }, 10000))
        << qPrintable(store.calls().join('\n'));
    const QStringList calls = store.calls();
    for (int i = 0; i < kReadOrder.size(); ++i)
        EXPECT_TRUE(calls[i].startsWith(kReadOrder[i] + "(")) << i << qPrintable(calls[i]);
    // Asks the daemon directly over a connection of its own, so the reader's values are compared
    // with a second source. The indexes 1, 2 and 13 are places in kReadOrder.
    SccDbusInterface daemon(kScc, QStringLiteral("/"), QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("scc-test")));
    ASSERT_TRUE(daemon.isValid());
    EXPECT_EQ(calls[1], QStringLiteral("SetActualChargingState(%1)").arg(daemon.ChargeState()));
    EXPECT_EQ(calls[2], QStringLiteral("SetChargingUserLimitCurrent(%1)").arg(daemon.propHMICurrentLimit()));
    EXPECT_EQ(calls[13], QStringLiteral("SetPvOptimizationMode(%1)").arg(daemon.propPVExcessMode()));
    // The daemon must also end with exit code 0 while the reader is still attached to it. The
    // vault it was started after is ended last.
    EXPECT_EQ(secc.terminate(), 0) << qPrintable(secc.output().right(2000));
    vault->terminate();
}

TEST(SccPhaseSwitch, ConversionTable)
{
    stationtest::LogCapture log;
    // An empty state means that the object must be refused.
    struct Case
    {
        const char* info;
        QString state;
    };
    // In the availability rows several conditions hold at once, and the expected value shows which
    // one wins. A missing second relay beats the missing L2/L3, the HLC limitation and the pending
    // switch; a missing L2/L3 or a switch that is not possible each beat the last two. Without HLC
    // limitation, currentState follows the request: the pending row asks for 1 with 3 terminals
    // and expects "onePhase" beside "switchInProgress".
    const Case cases[] = {
        // Request 0 takes the actual terminals.
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":false,"AutoPhaseSwitchEnabled":false,"ActualPhaseTerminals":1,"PhaseSwitchRequest":0})",
         expectedState("onePhase", "", "manual", "onePhase")},
        // HLC limitation: the actual terminals hold whatever is requested.
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":true,
             "PhaseSwitchPending":false,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":1,"PhaseSwitchRequest":3})",
         expectedState("onePhase", "hlcLimitation", "automatic", "notPossible")},
        // Two phases do not exist: three.
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":false,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":1,"PhaseSwitchRequest":2})",
         expectedState("threePhase", "", "automatic", "threePhase")},
        // The first row of the availability table wins.
        {R"({"SecondRelayAssembled":false,"PhaseL23Available":false,"SwitchPossible":true,"HlcLimitation":true,
             "PhaseSwitchPending":true,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":3,"PhaseSwitchRequest":3})",
         expectedState("threePhase", "", "automatic", "notAvailable")},
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":false,"SwitchPossible":true,"HlcLimitation":true,
             "PhaseSwitchPending":true,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":3,"PhaseSwitchRequest":3})",
         expectedState("threePhase", "gridLimitation", "automatic", "notPossible")},
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":false,"HlcLimitation":true,
             "PhaseSwitchPending":true,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":3,"PhaseSwitchRequest":3})",
         expectedState("threePhase", "", "automatic", "notAvailable")},
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":true,"AutoPhaseSwitchEnabled":false,"ActualPhaseTerminals":3,"PhaseSwitchRequest":1})",
         expectedState("onePhase", "", "manual", "switchInProgress")},
        // Shape errors: a text where a number belongs, a missing flag, a number where a flag belongs.
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":false,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":"1","PhaseSwitchRequest":1})",
         QString()},
        {R"({"SecondRelayAssembled":true,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":false,"ActualPhaseTerminals":1,"PhaseSwitchRequest":1})",
         QString()},
        {R"({"SecondRelayAssembled":1,"PhaseL23Available":true,"SwitchPossible":true,"HlcLimitation":false,
             "PhaseSwitchPending":false,"AutoPhaseSwitchEnabled":true,"ActualPhaseTerminals":1,"PhaseSwitchRequest":1})",
         QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateOf(c.info), c.state) << c.info;
    // Comes from the row with request 2, the only one that falls back to three phases.
    EXPECT_TRUE(log.contains("[cSCCReader] Invalid number of phases: 2 , fallback to 3"));
    EXPECT_TRUE(log.contains("[cSCCReader] This state should not be reached. Wrong PhaseSwitchInfo"));
    // Four keys, one per line, four blanks in.
    EXPECT_TRUE(stateOf(cases[0].info).contains("\n    \"currentState\": \"onePhase\",\n"));
}

} // namespace
