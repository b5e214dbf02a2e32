// From plug-in to an authorized vehicle: the unplugged state's resets, the session id, the
// wait for the high-level link with its time-outs, three-phase switch, grid, update and PV
// checks and its delayed SLAC start, the basic-charging authorization and plugged.

#include "ChargingRig.h"

#include <gtest/gtest.h>

using namespace AppsStates;

namespace {

class PlugInTest : public ::testing::Test
{
protected:
    // Looks through the calls recorded since the last clear, so it tells that the call was made at
    // some point, not that it was the latest one.
    bool activated(bool on) const
    {
        return rig.scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(%1)").arg(on ? "true" : "false"));
    }
    ChargingRig rig;
};

// ---- session id

struct SessionCase
{
    const char* name;
    // The state code stored before entry decides whether the session is new. The unplugged state
    // stores 27 and the authorization wait stores 28.
    int lastState;
    quint64 before;
    quint64 after;
    // The active session is the low 32 bits of the 64-bit plug session.
    int active;
};

// The second row shows the wrap: 4294967295 plus one is 4294967296, whose low 32 bits are 0. As 0
// is also what the unplugged state stores for no active session, the id moves on to 4294967297 and
// the active session becomes 1.
const SessionCase kSessions[] = {
    {"plug-in advances by one", 27, 7, 8, 8},
    {"low 32 bits of 0 are skipped", 27, 4294967295ull, 4294967297ull, 1},
    {"re-entry from authorization keeps it", 28, 7, 7, 7},
    {"re-entry from precharge keeps it", 31, 7, 7, 7},
};

// Both states that can follow the unplugged one must count sessions by the same rule, so one body
// checks either. The rows share a rig, which is why the last state and the session id are written
// again before each entry.
template <class State>
void checkSessionIds(ChargingRig& rig)
{
    for (const SessionCase& c : kSessions) {
        SCOPED_TRACE(c.name);
        rig.db.setHlcAppState(c.lastState);
        rig.db.setPlugSession(static_cast<qint64>(c.before));
        auto state = rig.make<State>();
        state->doEntry();
        EXPECT_EQ(static_cast<quint64>(rig.db.getPlugSession()), c.after);
        EXPECT_EQ(rig.db.getActiveSession(), c.active);
        EXPECT_EQ(rig.db.getChargeState(), 1);
    }
}

TEST_F(PlugInTest, SessionIdAdvancesOnlyWhenEnteredFromUnplugged)
{
    {
        SCOPED_TRACE("WaitingForHLCLink");
        checkSessionIds<HLC_WaitingForHLCLinkState>(rig);
    }
    {
        SCOPED_TRACE("WaitForAuthorizationBC");
        checkSessionIds<HLC_WaitForAuthorizationBCState>(rig);
    }
}

// ---- Unplugged

TEST_F(PlugInTest, UnpluggedResetsTheSessionAndAsksInOrder)
{
    // Each of these fields gets a value other than the one expected after entry, so a reset that
    // is dropped shows up as a failure.
    rig.db.setChargeState(5);
    rig.db.setChargingAllowed(true);
    rig.db.setAuthorizedManually(true);
    rig.db.setSeccPowerDeliveryOn(true);
    rig.db.setChargeType(2);
    rig.db.setHlcLimitation(true);
    rig.db.setActiveSession(9);
    rig.db.setGridSettingsChargingAllowed(true);
    rig.db.setMaxCurrentSheriffEnabled(true);
    rig.db.setIsV2GPLCEnabled(true);
    QVector<int> notes;
    // A direct connection runs the lambda inside the emit, so the notes are complete when doEntry
    // returns and no event loop is needed.
    QObject::connect(&rig.db, &iDatabase::sigUpdatedDatabaseData, &rig.db, [&](int id) { notes << id; },
                     Qt::DirectConnection);

    auto state = rig.make<HLC_UnpluggedState>();
    state->doEntry();

    EXPECT_EQ(rig.db.getHlcAppState(), 27);
    EXPECT_EQ(rig.db.getChargeState(), 0);
    EXPECT_FALSE(rig.db.getChargingAllowed());
    EXPECT_FALSE(rig.db.getAuthorizedManually());
    EXPECT_FALSE(rig.db.getSeccPowerDeliveryOn());
    EXPECT_EQ(rig.db.getChargeType(), 0);
    EXPECT_FALSE(rig.db.getHlcLimitation());
    EXPECT_EQ(rig.db.getActiveSession(), 0);
    EXPECT_FALSE(rig.db.getGridSettingsChargingAllowed());
    EXPECT_FALSE(rig.db.getMaxCurrentSheriffEnabled());
    EXPECT_EQ(rig.db.getPEID(), QStringLiteral("PE-SIM-1"));
    EXPECT_TRUE(rig.db.getSeccHlcRequest());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[Brannock] GetV2GPLCEnabled is true ==> Enabling HLCRequest!")));
    EXPECT_TRUE(notes.contains(iDatabase::UPID_CloseV2GConnection));
    EXPECT_TRUE(notes.contains(iDatabase::UPID_BcbToggleStop));
    // The whole list is compared, so the order of the calls counts as well as their presence, and
    // an added call fails the test too.
    EXPECT_EQ(rig.takeCalls(), (QStringList{"triggerNewLedEvent(0)", "activateMaxCurrentSheriff(false)",
                                            "maxCurrentSheriffReset", "signalResetPauseState", "clearCarMacAddress",
                                            "resetChargingEVDetails", "resetSessionRelatedV2GErrors",
                                            "signalVASResetValues"}));
    EXPECT_EQ(rig.app.trace(), QStringList{"automatic"});
    EXPECT_TRUE(rig.takeEvents().isEmpty());
}

// The inhibit flag works once. The first entry keeps charge state 5 and both authorization flags,
// then clears the inhibit flag; the second entry finds it cleared and does the normal reset to 0.
TEST_F(PlugInTest, InhibitedAuthorizationSurvivesOneUnplugging)
{
    rig.db.setChargeState(5);
    rig.db.setChargingAllowed(true);
    rig.db.setAuthorizedManually(true);
    rig.db.setInhibitAuthorization(true);
    auto state = rig.make<HLC_UnpluggedState>();
    state->doEntry();
    EXPECT_EQ(rig.db.getChargeState(), 5);
    EXPECT_TRUE(rig.db.getChargingAllowed());
    EXPECT_TRUE(rig.db.getAuthorizedManually());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("Inhibit Authorization from last session!")));
    EXPECT_FALSE(rig.db.getInhibitAuthorization());

    state->doEntry();
    EXPECT_EQ(rig.db.getChargeState(), 0);
    EXPECT_FALSE(rig.db.getChargingAllowed());
}

// The event is raised on entry already, without waiting for an action.
TEST_F(PlugInTest, UnpluggedWithFatalTroubleCodeRaisesEvseError)
{
    rig.db.setFatalDTCActive(true);
    auto state = rig.make<HLC_UnpluggedState>();
    state->doEntry();
    EXPECT_EQ(rig.takeEvents(), QVector<int>{evEvseError});
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] Enter chargingError state due to Active Fatal DTC")));
}

// Entry only schedules the reset. The flag still holds at 999 ms and drops at 1000 ms, which pins
// the delay to exactly one second of the test clock.
TEST_F(PlugInTest, UnpluggedClearsChargingWithTablesASecondLater)
{
    rig.db.setEvChargingWithTables(true);
    auto state = rig.make<HLC_UnpluggedState>();
    state->doEntry();
    rig.clock.advance(999);
    EXPECT_TRUE(rig.db.getEvChargingWithTables());
    rig.clock.advance(1);
    EXPECT_FALSE(rig.db.getEvChargingWithTables());
}

// The request is checked again on each action, not just on entry, so switching powerline off while
// no vehicle is plugged in still withdraws it. The first action shows that the request stays as
// long as powerline is enabled.
TEST_F(PlugInTest, UnpluggedDropsTheHlcRequestWhenPowerlineIsOff)
{
    auto state = rig.make<HLC_UnpluggedState>();
    rig.db.setSeccHlcRequest(true);
    rig.db.setEepSystemBrandId(4);
    rig.db.setIsV2GPLCEnabled(true);
    state->doAction();
    EXPECT_TRUE(rig.db.getSeccHlcRequest());
    rig.db.setIsV2GPLCEnabled(false);
    state->doAction();
    EXPECT_FALSE(rig.db.getSeccHlcRequest());
    EXPECT_TRUE(rig.log.contains(QStringLiteral(
        "[Brannock] EepSystemBrandId is 4. V2GPLCEnabled is false. ==> Disabling HLCRequest!")));
}

// The charge timer has run for 3 seconds before the exit and must read 0 after it. The plug
// duration counts in seconds from the exit, so 2000 ms later it is 2. The three charge levels go
// back to -1, which stands for unknown, as 0 would be a real level.
TEST_F(PlugInTest, LeavingUnpluggedStartsAFreshSession)
{
    rig.db.setStartSOC(40);
    rig.db.setStateOfCharge(55);
    rig.db.setTargetSOC(80);
    rig.db.startChargeTimer();
    rig.clock.advance(3000);
    auto state = rig.make<HLC_UnpluggedState>();
    state->doExit();
    EXPECT_EQ(rig.db.getChargeTime(), 0);
    EXPECT_EQ(rig.db.getStartSOC(), -1);
    EXPECT_EQ(rig.db.getStateOfCharge(), -1);
    EXPECT_EQ(rig.db.getTargetSOC(), -1);
    rig.clock.advance(2000);
    EXPECT_EQ(rig.db.getPlugDuration(), 2);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"resetSessionRelatedV2GErrors", "resetPrematureSessionStopRetryCountValue",
                                            "resetSessionEnergy"}));
}

// ---- WaitingForHLCLink

TEST_F(PlugInTest, LinkTimersComeFromTheFactoryAndEndTheWait)
{
    auto state = rig.make<HLC_WaitingForHLCLinkState>();
    ASSERT_EQ(state->qcaTimer()->objectName(), QStringLiteral("QCATimer"));
    ASSERT_EQ(state->slacTimer()->objectName(), QStringLiteral("SLACTimer"));
    // Being children of the state, the timers are deleted with it, so neither can fire into a
    // state that is gone.
    EXPECT_EQ(state->qcaTimer()->parent(), state.get());
    EXPECT_EQ(state->slacTimer()->parent(), state.get());
    EXPECT_TRUE(state->qcaTimer()->isSingleShot());
    EXPECT_TRUE(state->slacTimer()->isSingleShot());

    state->doEntry();
    state->doAction(); // the modem is not ready: the QCA timer runs on
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] [apphlstates] QCA is not ready")));
    // The modem timer runs for 60 seconds: nothing happens at 59999 ms, and one more millisecond
    // raises the event.
    rig.clock.advance(59999);
    EXPECT_TRUE(rig.takeEvents().isEmpty());
    rig.clock.advance(1);
    EXPECT_EQ(rig.takeEvents(), QVector<int>{evTimerWaitForHlcExpired});
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] Timed out waiting for V2G Setup - Fallback")));

    // With the conditions for the duty cycle met, the action stops the modem timer and starts the
    // 20-second SLAC timer. Both time-outs raise the same event, so the receiver cannot tell them
    // apart by the event alone.
    rig.readyForDutyCycle();
    state->doEntry();
    state->doAction();
    EXPECT_FALSE(state->qcaTimer()->isActive());
    ASSERT_TRUE(state->slacTimer()->isActive());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] start SLAC timer")));
    rig.clock.advance(20000);
    EXPECT_EQ(rig.takeEvents(), QVector<int>{evTimerWaitForHlcExpired});

    state->doEntry();
    state->doAction();
    // The exit must stop both timers, or a late time-out would raise its event after the state was
    // left.
    state->doExit();
    EXPECT_FALSE(state->qcaTimer()->isActive());
    EXPECT_FALSE(state->slacTimer()->isActive());
}

// The first three flags set up the case and the rest is expected after one action. The stored
// request is the phase count to return to later, or 0 when no switch was started.
struct PhaseCase
{
    const char* name;
    bool triggered;
    bool impossible;
    bool hlcLimitation;
    int storedRequest;
    bool pending;
    bool dutyCycle;
    const char* line;
};

// A refusal makes the wait stop only when switching is impossible for now and there is no HLC
// limitation. The last two rows differ in that limitation alone: with it the station goes on with
// two phases instead of waiting.
const PhaseCase kPhaseCases[] = {
    {"switch to three started", true, false, false, 2, true, false, "[apphlstates] Phase switch triggered"},
    {"refused, may switch: goes on with two", false, false, false, 0, false, true,
     "[apphlstates] Phase switch could not be triggered"},
    {"refused inside the minimum interval: waits", false, true, false, 0, false, false,
     "[apphlstates] Need to wait some time between consecutive phase switches"},
    {"refused under HLC limitation: goes on", false, true, true, 0, false, true,
     "[apphlstates] Phase switch could not be triggered"},
};

TEST_F(PlugInTest, TwoPhasesAskForThreeBeforeTheDutyCycle)
{
    for (const PhaseCase& c : kPhaseCases) {
        SCOPED_TRACE(c.name);
        // A rig per case keeps the stored request, the pending flag and the log of one row from
        // leaking into the next.
        ChargingRig fresh;
        fresh.readyForDutyCycle();
        fresh.db.setActualPhaseTerminals(2);
        fresh.db.setHlcLimitation(c.hlcLimitation);
        fresh.app.acceptTrigger = c.triggered;
        fresh.app.impossible = c.impossible;
        auto state = fresh.make<HLC_WaitingForHLCLinkState>();
        state->doEntry();
        // Cleared after the entry so that only calls made by the action can satisfy the duty cycle
        // check below.
        fresh.scc.clear();
        state->doAction();
        EXPECT_EQ(fresh.app.trace().first(), QStringLiteral("trigger(3)"));
        EXPECT_EQ(fresh.db.getPhaseSwitchRequest(), c.storedRequest);
        EXPECT_EQ(fresh.db.getPhaseSwitchPending(), c.pending);
        EXPECT_EQ(fresh.scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")), c.dutyCycle);
        EXPECT_TRUE(fresh.log.contains(QString::fromLatin1(c.line))) << qPrintable(fresh.log.dump());
    }
}

struct WaitCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // works on the rig it is given.
    void (*setup)(ChargingRig&);
    const char* line;
};

const WaitCase kWaits[] = {
    {"phase switch pending", [](ChargingRig& r) { r.db.setPhaseSwitchPending(true); },
     "[apphlstates] [apphlstates] Phase switch in progress"},
    {"software update", [](ChargingRig& r) { r.scc.updateOn = true; }, "[apphlstates] [apphlstates] SW update is ongoing"},
    {"PV mode without PV power", [](ChargingRig& r) { r.db.setPVExcessMode(1); },
     "[apphlstates] [apphlstates] Not enought PV power"},
    {"grid lock", [](ChargingRig& r) { r.setGrid(false, true); },
     "[apphlstates] grid quality lock due to gridAllowance - Charging: false gridAllowance - Discharging: true "
     "energyFlow: G2V gridSafeMode: false"},
};

// Each row starts from a rig that is ready for the duty cycle and adds one obstacle, so the log
// line must name that one. The SLAC timer has to stay off as well, or the wait could time out
// while the station itself is holding the vehicle back.
TEST_F(PlugInTest, LinkWaitNamesWhatBlocksTheDutyCycle)
{
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.readyForDutyCycle();
        c.setup(fresh);
        auto state = fresh.make<HLC_WaitingForHLCLinkState>();
        state->doEntry();
        fresh.scc.clear();
        state->doAction();
        EXPECT_FALSE(fresh.scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")));
        EXPECT_FALSE(state->slacTimer()->isActive());
        EXPECT_TRUE(fresh.log.contains(QString::fromLatin1(c.line))) << qPrintable(fresh.log.dump());
    }
}

// Flow 0 is G2V and flow 1 is V2G. The last two fields are the expected answers of the link wait
// and of the plugged state to the same grid settings.
struct GridCase
{
    const char* name;
    int flow;
    bool charging;
    bool discharging;
    bool safeMode;
    bool hlcAllows;
    bool basicAllows;
};

// The link wait asks for the flag that matches the flow, while basic charging looks at the
// charging flag alone. With flow 1 and only charging allowed, the link wait is refused but basic
// charging may go on; with only discharging allowed it is the other way round. Safe mode refuses
// both, whatever the flags say.
const GridCase kGrid[] = {
    {"G2V with charging", 0, true, false, false, true, true},
    {"V2G with charging only", 1, true, false, false, false, true},
    {"V2G with discharging", 1, false, true, false, true, false},
    {"G2V with discharging only", 0, false, true, false, false, false},
    {"safe mode", 0, true, true, true, false, false},
};

TEST_F(PlugInTest, GridAllowanceFollowsTheFlowForHlcAndTheChargingFlagForBasic)
{
    for (const GridCase& c : kGrid) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.readyForDutyCycle();
        fresh.setGrid(c.charging, c.discharging, c.flow, c.safeMode);
        auto link = fresh.make<HLC_WaitingForHLCLinkState>();
        link->doEntry();
        link->doAction();
        EXPECT_EQ(fresh.db.getGridSettingsChargingAllowed(), c.hlcAllows);
        EXPECT_EQ(fresh.scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")), c.hlcAllows);

        // Cleared in between because the link wait has just written the same field. A true value
        // found below must then come from the plugged state's own action.
        fresh.db.setGridSettingsChargingAllowed(false);
        auto plugged = fresh.make<HLC_PLuggedState>();
        plugged->doAction();
        EXPECT_EQ(fresh.db.getGridSettingsChargingAllowed(), c.basicAllows);
    }
}

// The duty cycle is switched on first, and the SLAC timer follows only when a usable limit has
// arrived. The modem timer is stopped already during this delay, so neither timer bounds the wait
// meanwhile.
TEST_F(PlugInTest, SlacWaitsForAUsablePowerBoardLimit)
{
    rig.sheriffFollowsActivation();
    rig.readyForDutyCycle();
    rig.setLimits(254, 254, 254);
    auto state = rig.make<HLC_WaitingForHLCLinkState>();
    state->doEntry();
    state->doAction();
    EXPECT_TRUE(activated(true));
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] start SLAC timer was delayed")));
    EXPECT_FALSE(state->qcaTimer()->isActive());

    // The values 0, 254 and 400 all count as unusable, alone or mixed.
    const std::array<double, 3> unusable[] = {{254, 254, 254}, {0, 0, 0}, {0, 254, 400}};
    for (const auto& limits : unusable) {
        rig.setLimits(limits[0], limits[1], limits[2]);
        state->doAction();
        // This is longer than both the 60-second and the 20-second time-out, so a timer started by
        // mistake would have raised its event by the check after the loop.
        rig.clock.advance(100000);
        EXPECT_FALSE(state->slacTimer()->isActive());
    }
    EXPECT_TRUE(rig.takeEvents().isEmpty());

    // One usable phase is enough: 16 on the second line starts the timer although the other two
    // still read 254.
    rig.setLimits(254, 16, 254);
    state->doAction();
    EXPECT_TRUE(state->slacTimer()->isActive());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] start SLAC timer after delay")));
    EXPECT_EQ(rig.log.count(QStringLiteral("after delay")), 1);
    // A further action must not start the timer again, since each restart would push the time-out
    // further away. The log count staying at 1 shows this.
    state->doAction();
    EXPECT_EQ(rig.log.count(QStringLiteral("after delay")), 1);
}

// A retry count other than 0 holds back only the SLAC timer; the duty cycle is still switched on.
TEST_F(PlugInTest, SessionStopRetryKeepsSlacFromStarting)
{
    rig.readyForDutyCycle();
    rig.scc.sessionStopRetries = 2;
    auto state = rig.make<HLC_WaitingForHLCLinkState>();
    state->doEntry();
    state->doAction();
    EXPECT_TRUE(activated(true));
    EXPECT_FALSE(state->slacTimer()->isActive());
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] SLAC timer wasn't started due to SessionStopRetryCountValue: 2")));
}

// The LED event is sent when the authorization changes, not on each action. One entry and four
// actions give three events, because the second action with charging allowed adds nothing.
TEST_F(PlugInTest, LinkWaitFollowsTheAuthorizationOnTheLed)
{
    auto state = rig.make<HLC_WaitingForHLCLinkState>();
    state->doEntry();
    state->doAction();
    rig.db.setChargingAllowed(true);
    state->doAction();
    state->doAction();
    rig.db.setChargingAllowed(false);
    state->doAction();
    QStringList leds;
    for (const QString& call : rig.scc.calls())
        if (call.startsWith(QStringLiteral("triggerNewLedEvent")))
            leds << call;
    EXPECT_EQ(leds, (QStringList{"triggerNewLedEvent(2)", "triggerNewLedEvent(1)", "triggerNewLedEvent(2)"}));
}

// ---- WaitForAuthorizationBC

struct AuthorizationCase
{
    const char* name;
    bool allowed;
    int rebootReason;
    const char* country;
    bool update;
    bool raises;
};

// The first row meets all conditions and each later row breaks exactly one of them, so a row that
// fails points to the check concerned.
const AuthorizationCase kAuthorizations[] = {
    {"everything holds", true, 1, "DE", false, true},
    {"not authorized", false, 1, "DE", false, false},
    {"reboot reason unknown", true, 0, "DE", false, false},
    {"no grid country yet", true, 1, "", false, false},
    {"update running", true, 1, "DE", true, false},
};

TEST_F(PlugInTest, AuthorizationLeavesOnlyWithAllItsConditions)
{
    for (const AuthorizationCase& c : kAuthorizations) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.db.setHlcAppState(27);
        fresh.db.setChargingAllowed(c.allowed);
        fresh.db.setRebootReason(c.rebootReason);
        fresh.db.setCurrentCountry(QString::fromLatin1(c.country));
        fresh.scc.updateOn = c.update;
        auto state = fresh.make<HLC_WaitForAuthorizationBCState>();
        state->doEntry();
        state->doAction();
        EXPECT_EQ(fresh.takeEvents(), c.raises ? QVector<int>{evAuthorizationSucces} : QVector<int>{});
        state->doExit();
        // The charge state after the exit follows the authorization alone. With an unknown reboot
        // reason no event is raised, yet the state still ends at 3 because charging was allowed.
        EXPECT_EQ(fresh.db.getChargeState(), c.allowed ? 3 : 1);
    }
}

// Entering from state 34 sets a minimum stay of 4 seconds. Actions at 0 and 3999 ms raise nothing
// although all conditions hold; the first action at 4000 ms raises the event. The clock alone does
// not raise it, so the state relies on being run again.
TEST_F(PlugInTest, AuthorizationAfterDeauthorizationWaitsFourSeconds)
{
    rig.db.setChargingAllowed(true);
    rig.db.setRebootReason(1);
    rig.db.setCurrentCountry(QStringLiteral("DE"));
    rig.db.setHlcAppState(34);
    auto state = rig.make<HLC_WaitForAuthorizationBCState>();
    state->doEntry();
    EXPECT_TRUE(rig.log.contains(QStringLiteral("[apphlstates] Min exit time:")));
    state->doAction();
    rig.clock.advance(3999);
    state->doAction();
    EXPECT_TRUE(rig.takeEvents().isEmpty());
    rig.clock.advance(1);
    state->doAction();
    EXPECT_EQ(rig.takeEvents(), QVector<int>{evAuthorizationSucces});
}

TEST_F(PlugInTest, AuthorizationWaitPreparesABasicSession)
{
    rig.db.setHlcAppState(27);
    rig.db.setSeccHlcRequest(true);
    rig.db.setSeccPowerDeliveryOn(true);
    rig.db.setStateOfCharge(30);
    rig.db.setFreeCharging(true);
    auto state = rig.make<HLC_WaitForAuthorizationBCState>();
    state->doEntry();
    // Coming from the unplugged state there is no minimum stay, so the authorization may take
    // effect with the first action.
    EXPECT_EQ(state->minimumExitTime(), 0);
    EXPECT_EQ(rig.db.getHlcAppState(), 28);
    EXPECT_FALSE(rig.db.getSeccHlcRequest());
    EXPECT_FALSE(rig.db.getSeccPowerDeliveryOn());
    EXPECT_EQ(rig.db.getSeccAuthorizationType(), 1);
    EXPECT_EQ(rig.db.getStateOfCharge(), -1);
    EXPECT_EQ(rig.takeCalls(), (QStringList{"activateMaxCurrentSheriff(false)", "setBasicChargingEVDetails",
                                            "signalVASResetValues", "triggerNewLedEvent(1)"}));
}

// ---- Plugged

TEST_F(PlugInTest, PluggedShowsTheLedOfTheChargeStateLeftBehind)
{
    // Each pair is the charge state found on entry and the LED call expected for it. An empty
    // string means that entry sends no LED event, as for charge state 1.
    const std::pair<int, QString> cases[] = {{4, "triggerNewLedEvent(5)"}, {6, "triggerNewLedEvent(4)"},
                                             {3, "triggerNewLedEvent(1)"}, {1, QString()}};
    for (const auto& [chargeState, led] : cases) {
        SCOPED_TRACE(chargeState);
        rig.db.setChargeState(chargeState);
        // The rig is shared by the cases, so the calls are cleared before the exact comparison;
        // otherwise those of the previous case would be counted too.
        rig.scc.clear();
        auto state = rig.make<HLC_PLuggedState>();
        state->doEntry();
        QStringList expected{"activateMaxCurrentSheriff(true)"};
        if (!led.isEmpty())
            expected << led;
        EXPECT_EQ(rig.scc.calls(), expected);
        EXPECT_EQ(rig.db.getChargeType(), 1);
        EXPECT_EQ(rig.db.getHlcAppState(), 24);
    }
}

// The request is used up by the first action whether or not the trigger is accepted, so the second
// action does not ask again. Only an accepted trigger sets the pending flag; a refused one leaves
// the log line instead.
TEST_F(PlugInTest, PluggedTriggersAPendingPhaseSwitchOnce)
{
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        ChargingRig fresh;
        fresh.setGrid(true, false);
        fresh.app.acceptTrigger = accepted;
        fresh.db.setPhaseSwitchRequest(1);
        auto state = fresh.make<HLC_PLuggedState>();
        state->doAction();
        state->doAction();
        EXPECT_EQ(fresh.app.trace(), QStringList{"trigger(1)"});
        EXPECT_EQ(fresh.db.getPhaseSwitchRequest(), 0);
        EXPECT_EQ(fresh.db.getPhaseSwitchPending(), accepted);
        EXPECT_EQ(fresh.log.contains(QStringLiteral(
                      "This state should not be reached - phase switch requested but could not be triggered")),
                  !accepted);
    }
}

struct DeliveryCase
{
    const char* name;
    std::array<double, 3> limits;
    std::array<bool, 3> detected;
    bool pending;
    bool on;
};

// A limit of 0 A blocks delivery only on a phase that was detected. In the second row phase two is
// detected at 0 A and power stays off; in the third row phase three reads 0 A but is undetected,
// so power goes on. A pending phase switch blocks even with good limits.
const DeliveryCase kDeliveries[] = {
    {"all phases limited", {16, 16, 16}, {true, true, true}, false, true},
    {"a detected phase at 0 A", {16, 0, 16}, {true, true, true}, false, false},
    {"an undetected phase at 0 A", {16, 16, 0}, {true, true, false}, false, true},
    {"phase switch pending", {16, 16, 16}, {true, true, true}, true, false},
};

TEST_F(PlugInTest, PluggedSwitchesPowerDeliveryOnWhenNoPhaseBlocks)
{
    for (const DeliveryCase& c : kDeliveries) {
        SCOPED_TRACE(c.name);
        ChargingRig fresh;
        fresh.setGrid(true, false);
        fresh.setLimits(c.limits[0], c.limits[1], c.limits[2]);
        fresh.db.setIcanPhaseDetectedL1(c.detected[0]);
        fresh.db.setIcanPhaseDetectedL2(c.detected[1]);
        fresh.db.setIcanPhaseDetectedL3(c.detected[2]);
        fresh.db.setPhaseSwitchPending(c.pending);
        auto state = fresh.make<HLC_PLuggedState>();
        state->doAction();
        // The second action checks that delivery is switched on once: the log line must not appear
        // again while the power is already on.
        state->doAction();
        EXPECT_EQ(fresh.db.getSeccPowerDeliveryOn(), c.on);
        EXPECT_EQ(fresh.log.count(QStringLiteral("SeccPowerDeliveryOn true")), c.on ? 1 : 0);
    }
}

// A basic vehicle that closed S2 while the station waited for its authorization (the edge went
// to that state, which has no use for it): once power is delivered the charge starts, once.
TEST_F(PlugInTest, PluggedStartsTheChargeOfAVehicleThatClosedS2Before)
{
    // Each pair is the EVSE state reported by the board and whether the charge should start.
    // States 4, 5 and 6 start it, while 2, 3 and 8 do not, although power delivery is on in all
    // six cases.
    const std::pair<int, bool> cases[] = {{5, true}, {4, true}, {6, true}, {3, false}, {2, false}, {8, false}};
    for (const auto& [evse, starts] : cases) {
        SCOPED_TRACE(evse);
        ChargingRig fresh;
        fresh.setGrid(true, false);
        fresh.setLimits(16, 16, 16);
        fresh.db.setICanEVSEState(evse);
        auto state = fresh.make<HLC_PLuggedState>();
        state->doEntry();
        // Events raised by the entry are dropped, so the check below sees only those of the two
        // actions and a repeated start would show up as a second event.
        fresh.takeEvents();
        state->doAction();
        state->doAction();
        EXPECT_TRUE(fresh.db.getSeccPowerDeliveryOn());
        EXPECT_EQ(fresh.takeEvents(), starts ? QVector<int>{evChargingStarted} : QVector<int>{});
    }
}

} // namespace
