// A running session: precharge and its block conditions, charging with either communication,
// the pause and its deferred consolidation, deauthorization, error and the stopped session.

#include "ChargingRig.h"

#include <gtest/gtest.h>

#include <array>

using namespace AppsStates;

namespace {

class SessionStatesTest : public ::testing::Test
{
protected:
    QVector<int> notes;
    ChargingRig rig;
    void recordNotes()
    {
        QObject::connect(&rig.db, &iDatabase::sigUpdatedDatabaseData, &rig.db, [this](int id) { notes << id; },
                         Qt::DirectConnection);
    }
};

// ---- Precharge

TEST_F(SessionStatesTest, PrechargeForgetsTheChargeOfAStoppedSessionOnly)
{
    for (int chargeState : {6, 4, 1}) {
        SCOPED_TRACE(chargeState);
        ChargingRig fresh;
        fresh.db.setChargeState(chargeState);
        fresh.db.setStartSOC(20);
        fresh.db.setStateOfCharge(60);
        auto state = fresh.make<HLC_PrechargeState>();
        state->doEntry();
        const bool resumed = chargeState == 6;
        EXPECT_EQ(fresh.db.getStartSOC(), resumed ? -1 : 20);
        EXPECT_EQ(fresh.db.getStateOfCharge(), resumed ? -1 : 60);
        QStringList expected;
        if (resumed)
            expected << "signalVASResetValues";
        expected << "triggerNewLedEvent(2)";
        EXPECT_EQ(fresh.scc.calls(), expected);
        EXPECT_EQ(fresh.db.getChargeState(), 3);
        EXPECT_EQ(fresh.db.getChargeType(), 2);
        EXPECT_TRUE(fresh.db.getHlcLimitation());
        EXPECT_EQ(fresh.db.getHlcAppState(), 31);
    }
}

struct PrechargeCase
{
    const char* name;
    bool ready;
    bool enabled;
    bool update;
    bool stateF;
    QStringList lines;
    QStringList calls;
};

const PrechargeCase kPrecharge[] = {
    {"ready", true, false, false, false, {}, {"activateMaxCurrentSheriff(true)"}},
    {"modem not ready", false, false, false, false, {"[apphlstates] isSccReadyForHlcCommunication: false , Required: true"}, {}},
    {"consolidation already on", true, true, false, false, {"[apphlstates] isMaxCurrentSheriffEnabled: true , Required: false"}, {}},
    {"update", true, false, true, false, {"[apphlstates] isUpdateOn: true , Required: false"}, {}},
    {"state F requested", true, false, false, true, {"[apphlstates] SeccHlcCpSetStateF: true , Required: false"},
     {"activateMaxCurrentSheriff(false)"}},
    {"everything blocks", false, true, true, true,
     {"[apphlstates] isSccReadyForHlcCommunication: false , Required: true",
      "[apphlstates] isMaxCurrentSheriffEnabled: true , Required: false",
      "[apphlstates] isUpdateOn: true , Required: false", "[apphlstates] SeccHlcCpSetStateF: true , Required: false"},
     {"activateMaxCurrentSheriff(false)"}},
};

TEST_F(SessionStatesTest, PrechargeStartsTheDutyCycleOnlyWhenNothingBlocks)
{
    for (const PrechargeCase& c : kPrecharge) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.scc.readyForHlc = c.ready;
        fresh.scc.sheriffEnabled = c.enabled;
        fresh.scc.updateOn = c.update;
        fresh.db.setSeccHlcCpSetStateF(c.stateF);
        auto state = fresh.make<HLC_PrechargeState>();
        fresh.log.clear();
        state->doAction();
        EXPECT_EQ(fresh.scc.calls(), c.calls);
        QStringList blockLines;
        for (const QString& line : fresh.log.lines())
            if (line.contains(QStringLiteral("Required:")))
                blockLines << line;
        EXPECT_EQ(blockLines, c.lines);
        const bool started = c.lines.isEmpty();
        EXPECT_EQ(fresh.db.getMaxCurrentSheriffEnabled(), started);
        EXPECT_EQ(fresh.log.contains(QStringLiteral("[apphlstates] PrechargeState: SCC became ready ==> start PWM (5%)")),
                  started);
    }
}

TEST_F(SessionStatesTest, PrechargeLogsTheEnabledConsolidationOnEveryStep)
{
    rig.sheriffFollowsActivation();
    rig.scc.readyForHlc = true;
    auto state = rig.make<HLC_PrechargeState>();
    state->doAction();
    state->doAction();
    state->doAction();
    EXPECT_EQ(rig.log.count(QStringLiteral("[apphlstates] isMaxCurrentSheriffEnabled:")), 2);
    EXPECT_EQ(rig.scc.calls(), QStringList{"activateMaxCurrentSheriff(true)"});
}

// ---- ChargingActive_C2b

struct LedCase
{
    int ocpp;
    int flow;
    bool bidirectional;
    int led;
};

TEST_F(SessionStatesTest, ChargingActiveShowsItsLedAndCountsTheChargeTime)
{
    const LedCase cases[] = {{0, 1, true, 43}, {0, 0, false, 43}, {1, 1, true, 44}, {2, 1, false, 3}, {1, 0, true, 3}};
    for (const LedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ocpp << " " << c.flow << " " << c.bidirectional);
        ChargingRig fresh;
        fresh.db.setOCPPType(c.ocpp);
        fresh.db.setEnergyFlow(c.flow);
        fresh.db.setZQBPTSessionActive(c.bidirectional);
        auto state = fresh.make<HLC_ChargingActive_C2b>();
        state->doEntry();
        EXPECT_EQ(fresh.scc.calls(), QStringList{QStringLiteral("triggerNewLedEvent(%1)").arg(c.led)});
        EXPECT_TRUE(fresh.db.getChargingActive());
        EXPECT_TRUE(fresh.db.getSeccPowerDeliveryOn());
        EXPECT_EQ(fresh.db.getChargeState(), 5);
        fresh.clock.advance(2500);
        state->doExit();
        fresh.clock.advance(1000);
        EXPECT_EQ(fresh.db.getChargeTime(), 2500);
        EXPECT_FALSE(fresh.db.getChargingActive());
        EXPECT_FALSE(fresh.db.getSeccPowerDeliveryOn());
    }
}

// ---- ChargingPaused_B2

TEST_F(SessionStatesTest, PauseEntryStopsTheConsolidationAndStartsToggleDetection)
{
    recordNotes();
    rig.db.setPlugSession(4294967297ll);
    rig.db.setEvChargeMode(2);
    rig.db.setMaxCurrentSheriffEnabled(true);
    auto state = rig.make<HLC_ChargingPaused_B2State>();
    state->doEntry();
    EXPECT_EQ(rig.db.getHlcAppState(), 30);
    EXPECT_EQ(rig.db.getChargeState(), 4);
    EXPECT_EQ(rig.db.getActiveSession(), 1);
    EXPECT_EQ(rig.db.getEvChargeMode(), 0);
    EXPECT_FALSE(rig.db.getMaxCurrentSheriffEnabled());
    EXPECT_TRUE(notes.contains(iDatabase::UPID_BcbToggleStart));
    EXPECT_EQ(rig.takeCalls(), (QStringList{"activateMaxCurrentSheriff(false)", "triggerNewLedEvent(5)"}));
    notes.clear();
    state->doExit();
    EXPECT_EQ(notes, QVector<int>{iDatabase::UPID_BcbToggleStop});
}

struct PauseCase
{
    const char* name;
    qint64 stayMs;
    qint64 activatesAfterMs; // after the exit
};

TEST_F(SessionStatesTest, LeavingAPauseEarlyDefersTheConsolidationToTenSeconds)
{
    const PauseCase cases[] = {{"left after 3 s", 3000, 7001}, {"left after 12 s", 12000, 0}, {"left at once", 0, 10001}};
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        auto state = fresh.make<HLC_ChargingPaused_B2State>();
        state->doEntry();
        fresh.scc.clear();
        fresh.clock.advance(c.stayMs);
        state->doExit();
        if (c.activatesAfterMs > 0) {
            EXPECT_TRUE(fresh.scc.calls().isEmpty());
            fresh.clock.advance(c.activatesAfterMs - 1);
            EXPECT_TRUE(fresh.scc.calls().isEmpty());
            fresh.clock.advance(1);
        }
        EXPECT_EQ(fresh.scc.calls(), QStringList{"activateMaxCurrentSheriff(true)"});
        fresh.clock.advance(20000);
        EXPECT_EQ(fresh.scc.calls().size(), 1);
    }
}

// The deferred activation must not switch the consolidation on behind a later state that
// switched it off: the next pause, an unplugging, an error or a stopped session.
TEST_F(SessionStatesTest, ADeferredActivationYieldsToALaterDeactivation)
{
    auto pause = rig.make<HLC_ChargingPaused_B2State>();
    auto unplugged = rig.make<HLC_UnpluggedState>();
    auto error = rig.make<HLC_ChargingErrorState>();
    auto stop = rig.make<HLC_SessionStop>();
    const std::pair<const char*, AppBaseState*> next[] = {
        {"pause", pause.get()}, {"unplugged", unplugged.get()}, {"error", error.get()}, {"session stop", stop.get()}};
    for (const auto& [name, state] : next) {
        SCOPED_TRACE(name);
        pause->doEntry();
        rig.clock.advance(1000);
        pause->doExit();
        rig.clock.advance(1000);
        state->doEntry();
        rig.scc.clear();
        rig.clock.advance(30000);
        EXPECT_FALSE(rig.scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")));
        state->doExit();
    }
    // Resuming into precharge deactivates nothing: the deferred activation still comes.
    auto precharge = rig.make<HLC_PrechargeState>();
    pause->doEntry();
    rig.clock.advance(1000);
    pause->doExit();
    precharge->doEntry();
    rig.scc.clear();
    rig.clock.advance(9001);
    EXPECT_EQ(rig.scc.calls(), QStringList{"activateMaxCurrentSheriff(true)"});
}

// ---- ChargeWithBaseCommunication

TEST_F(SessionStatesTest, BasicChargingTriggersAPendingSwitchWithoutMarkingIt)
{
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        ChargingRig fresh;
        fresh.app.acceptTrigger = accepted;
        fresh.db.setPhaseSwitchRequest(2);
        auto state = fresh.make<HLC_ChargeWithBaseCommunicationState>();
        state->doAction();
        state->doAction();
        EXPECT_EQ(fresh.app.trace(), QStringList{"trigger(2)"});
        EXPECT_EQ(fresh.db.getPhaseSwitchRequest(), 0);
        EXPECT_FALSE(fresh.db.getPhaseSwitchPending());
        EXPECT_EQ(fresh.log.lines(QtCriticalMsg).size(), accepted ? 0 : 1);
    }
}

TEST_F(SessionStatesTest, BasicChargingStartsTheSessionClocks)
{
    rig.db.setEvChargingWithTables(true);
    auto state = rig.make<HLC_ChargeWithBaseCommunicationState>();
    state->doEntry();
    EXPECT_EQ(rig.db.getHlcAppState(), 25);
    EXPECT_TRUE(rig.db.getChargingActive());
    EXPECT_FALSE(rig.db.getEvChargingWithTables());
    EXPECT_EQ(rig.db.getChargeState(), 5);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"reserveSessionId", "triggerNewLedEvent(43)"}));
    rig.clock.advance(3000);
    EXPECT_EQ(rig.db.getSessionTime(), 3);
    state->doExit();
    EXPECT_FALSE(rig.db.getChargingActive());
    rig.clock.advance(3000);
    EXPECT_EQ(rig.db.getChargeTime(), 3000);
}

TEST_F(SessionStatesTest, BasicChargingLogsTheSessionIdEveryEleventhStepAcrossEntries)
{
    rig.db.setPlugSession(77);
    auto state = rig.make<HLC_ChargeWithBaseCommunicationState>();
    const QString line = QStringLiteral("Basic Charging with Session Id 77");
    // The counter is the class's: step to the next line first.
    for (int i = 0; i < 12 && rig.log.count(line) == 0; ++i)
        state->doAction();
    ASSERT_EQ(rig.log.count(line), 1);
    for (int i = 0; i < 5; ++i)
        state->doAction();
    state->doExit();
    auto again = rig.make<HLC_ChargeWithBaseCommunicationState>();
    again->doEntry();
    for (int i = 0; i < 5; ++i)
        again->doAction();
    EXPECT_EQ(rig.log.count(line), 1);
    again->doAction();
    EXPECT_EQ(rig.log.count(line), 2);
}

// ---- ChargingDeauthorizedBC

TEST_F(SessionStatesTest, DeauthorizedReturnsOnAuthorization)
{
    auto state = rig.make<HLC_ChargingDeauthorizedBCState>();
    state->doEntry();
    EXPECT_EQ(rig.db.getChargeState(), 6);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"activateMaxCurrentSheriff(false)", "triggerNewLedEvent(4)"}));
    state->doAction();
    EXPECT_TRUE(rig.takeEvents().isEmpty());
    rig.db.setChargingAllowed(true);
    state->doAction();
    EXPECT_EQ(rig.takeEvents(), QVector<int>{evAuthorizationSucces});
    state->doExit();
    EXPECT_EQ(rig.db.getChargeState(), 3);
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] Charging session authorized")));
}

// ---- ChargingError

TEST_F(SessionStatesTest, ErrorSwitchesEverythingOffInOrder)
{
    recordNotes();
    rig.db.setSeccPowerDeliveryOn(true);
    rig.db.setChargeType(2);
    rig.db.setHlcLimitation(true);
    rig.db.setMaxCurrentSheriffEnabled(true);
    notes.clear();
    auto state = rig.make<HLC_ChargingErrorState>();
    state->doEntry();
    EXPECT_EQ(rig.db.getHlcAppState(), 33);
    EXPECT_EQ(rig.db.getChargeState(), 2);
    EXPECT_FALSE(rig.db.getSeccPowerDeliveryOn());
    EXPECT_EQ(rig.db.getChargeType(), 0);
    EXPECT_FALSE(rig.db.getHlcLimitation());
    EXPECT_FALSE(rig.db.getMaxCurrentSheriffEnabled());
    EXPECT_EQ(rig.takeCalls(),
              (QStringList{"activateMaxCurrentSheriff(false)", "stopSLACConnection", "triggerNewLedEvent(6)"}));
    const int stop = notes.indexOf(iDatabase::UPID_BcbToggleStop);
    const int close = notes.indexOf(iDatabase::UPID_CloseV2GConnection);
    ASSERT_GE(stop, 0);
    EXPECT_GT(close, stop);
    EXPECT_TRUE(rig.log.contains(QStringLiteral("virtual void HLC_ChargingErrorState::doEntry() MaxCurrentSheriff deactivated")));
}

// ---- SessionStop

struct StopCase
{
    const char* name;
    bool atEntry;
    std::vector<bool> steps;
    int resumesAt; // step index, -1 never
};

TEST_F(SessionStatesTest, StoppedSessionResumesOnlyOnAFreshAuthorization)
{
    const StopCase cases[] = {
        {"steady authorization", true, {true, true, true, true}, -1},
        {"withdrawn and granted again", true, {true, false, true}, 2},
        {"stopped unauthorized, then authorized", false, {false, true}, 1},
        {"never authorized", false, {false, false}, -1},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.db.setChargingAllowed(c.atEntry);
        auto state = fresh.make<HLC_SessionStop>();
        state->doEntry();
        int resumed = -1;
        for (int i = 0; i < int(c.steps.size()); ++i) {
            fresh.db.setChargingAllowed(c.steps[i]);
            state->doAction();
            if (resumed < 0 && fresh.takeEvents() == QVector<int>{evSessionResume})
                resumed = i;
        }
        EXPECT_EQ(resumed, c.resumesAt);
    }
}

TEST_F(SessionStatesTest, SessionStopFinishesAndWatchesForToggles)
{
    recordNotes();
    rig.db.startSessionTimer();
    rig.db.setEvChargeMode(1);
    auto state = rig.make<HLC_SessionStop>();
    state->doEntry();
    EXPECT_EQ(rig.db.getHlcAppState(), 29);
    EXPECT_EQ(rig.db.getChargeState(), 6);
    EXPECT_EQ(rig.db.getEvChargeMode(), 0);
    rig.clock.advance(2000);
    EXPECT_EQ(rig.db.getSessionTime(), 0);
    EXPECT_TRUE(notes.contains(iDatabase::UPID_BcbToggleStart));
    EXPECT_EQ(rig.takeCalls(), (QStringList{"activateMaxCurrentSheriff(false)", "triggerNewLedEvent(4)"}));
    state->doExit();
    EXPECT_EQ(notes.last(), int(iDatabase::UPID_BcbToggleStop));
}

} // namespace
