// The application machine on its own: every transition row from a fresh machine with its
// guard holding and failing, the steps that move several regions at once, leaving and
// re-entering Running, and the events it must ignore.

#include "MachineFixture.h"

#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace AppsStates;

namespace {

QString name(int state) { return QString::fromLatin1(stateName(state)); }

// Makes the row's guard hold or fail through the store, the application or the machine.
void setGuard(MachineRig& rig, int guard, bool holds)
{
    switch (guard) {
    case gUnpluggedToBasic:
    case gUnpluggedToHlc:
        // A board update blocks both plug-in rows at once. Switching only the two store flags
        // would make the sibling row hold instead, and the event would still be taken.
        rig.scc.updateOn = !holds;
        rig.db->setHLCAllowed(guard == gUnpluggedToHlc);
        rig.db->setSeccHlcRequest(guard == gUnpluggedToHlc);
        break;
    case gChargeTimeShort:
        // The limit of 5000 ms belongs to the short side, and the next guard is the exact
        // opposite, so one of the two rows always takes the event.
        rig.db->chargeTime = holds ? 5000 : 5001;
        break;
    case gChargeTimeLong:
        rig.db->chargeTime = holds ? 5001 : 5000;
        break;
    case gEvseNotA1:
        rig.db->setICanEVSEState(holds ? 5 : 0);
        break;
    case gDtcRequestAllowed:
        rig.machine->dtcAllowed = holds;
        break;
    default:
        break;
    }
}

// The text that the recording fixture writes for an action. An action without a case gives an
// empty text, which expectedRegionTrace() still adds, so a new action in the inner regions' tables
// needs a case here or its row fails.
QString actionText(int action)
{
    switch (action) {
    case aChargeStateIdle: return QStringLiteral("A:ChargeState=4");
    case aChargeStateFinished: return QStringLiteral("A:ChargeState=6");
    case aSheriffOff: return QStringLiteral("A:activateMaxCurrentSheriff(false)");
    case aRequestStopCharging: return QStringLiteral("A:requestStopCharging");
    case aRequestPauseEnd: return QStringLiteral("A:requestPauseEnd");
    case aIcanErrorFlag: return QStringLiteral("A:IcanErrICAN=true");
    default: return QString();
    }
}

// What a failing guard leads to instead: no transition, or the sibling row for the event.
struct GuardFalse
{
    int guard;
    int to; // st_None: the event is not taken
    int action;
};
// Only the two charge-time guards have a sibling that takes over. If the short one fails, the
// charge counts as finished, and if the long one fails, as idle; both still lead to Plugged. For
// the others the event is not taken.
const GuardFalse kGuardFalse[] = {
    {gUnpluggedToBasic, st_None, aNone},      {gUnpluggedToHlc, st_None, aNone},
    {gChargeTimeShort, st_Plugged, aChargeStateFinished}, {gChargeTimeLong, st_Plugged, aChargeStateIdle},
    {gEvseNotA1, st_None, aNone},             {gDtcRequestAllowed, st_None, aNone},
};

// Events that put the machine where the region lives, then the region's shortest path.
std::vector<int> prefixFor(int region)
{
    // The trouble-code region is stepped only while the CAN region is in CAN_Active, which a
    // heartbeat reaches.
    if (region == rgDTC)
        return {evHeartBeat};
    if (region == rgSimulation)
        return {evStartSimulationMode};
    return {};
}

// A breadth-first search over the region's own table, so the first path to reach the target is a
// shortest one. Guards are ignored here; the caller makes each one hold before it sends the event.
// If there is no path, the test is marked failed and the empty result leaves the machine in its
// initial state.
std::vector<Transition> pathTo(int region, int target)
{
    const TransitionTable table = transitionTable(region);
    std::vector<std::vector<Transition>> paths(kStateCount + 1);
    std::vector<bool> seen(kStateCount + 1, false);
    std::deque<int> queue{initialState(region)};
    seen[initialState(region)] = true;
    while (!queue.empty()) {
        const int at = queue.front();
        queue.pop_front();
        if (at == target)
            return paths[at];
        for (int i = 0; i < table.count; ++i) {
            const Transition& row = table.rows[i];
            // A state keeps the first path that reached it. This also ends the search where the
            // table has loops.
            if (row.from != at || seen[row.to])
                continue;
            seen[row.to] = true;
            paths[row.to] = paths[at];
            paths[row.to].push_back(row);
            queue.push_back(row.to);
        }
    }
    ADD_FAILURE() << "no path to " << stateName(target);
    return {};
}

// Lines about the states of one region, and the actions; main rows show only entries and
// exits, since the inner regions are stepped before the main rows are tried.
QStringList regionTrace(const QStringList& trace, int region)
{
    // One step writes lines for several regions, so they have to be sorted out before a single row
    // can be compared. Action lines name no state and are kept for whichever region is asked for.
    QStringList out;
    for (const QString& line : trace) {
        if (line.startsWith("A:")) {
            out << line;
            continue;
        }
        // Cuts off the two characters that mark entry, do or exit, which leaves the state's name.
        const QString state = line.mid(2);
        if (region == rgMain) {
            if (!line.startsWith("D:"))
                out << line;
            continue;
        }
        for (int n = 0; n < kStateCount; ++n)
            if (name(n) == state && stateRegion(n) == region)
                out << line;
    }
    return out;
}

// Builds the trace from the tables: the do operation of the old state, then its exit, the action
// and the entry of the new state. An operation appears only if stateOps() lists it for that state.
QStringList expectedRegionTrace(const Transition& row, int region, int to, int action)
{
    QStringList out;
    if (region == rgMain) {
        // Leaving Running exits the three inner regions in their initial states, since the row
        // test sends them no events before a main row.
        if (row.action == aLeaveToDown || row.action == aLeaveToFatal || row.action == aLeaveToSimulation)
            out << "X:init_A1" << "X:Unmatched" << "X:freerun";
        if (row.action == aLeaveToSimulation)
            out << "E:UnpluggedSim";
        // Coming back from the simulation enters the initial states again and does not resume the
        // earlier ones.
        if (row.action == aLeaveSimulation)
            out << "E:init_A1" << "E:Unmatched" << "E:freerun";
        return out;
    }
    // The do operation runs before the rows are tried, so it is expected even when the guard then
    // refuses the event.
    if (stateOps(row.from) & OpD)
        out << "D:" + name(row.from);
    if (to == st_None)
        return out;
    if (stateOps(row.from) & OpX)
        out << "X:" + name(row.from);
    if (action != aNone)
        out << actionText(action);
    if (stateOps(to) & OpE)
        out << "E:" + name(to);
    return out;
}

} // namespace

TEST(AppMachineRows, EveryRowWithItsGuardHoldingAndFailing)
{
    // Counts the cases really walked, a guarded row twice and an unguarded one once, so that a row
    // added to or lost from a table shows up at the end.
    int walked = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        const TransitionTable table = transitionTable(region);
        for (int i = 0; i < table.count; ++i) {
            const Transition row = table.rows[i];
            for (const bool holds : {true, false}) {
                if (!holds && row.guard == gNone)
                    continue;
                SCOPED_TRACE(QStringLiteral("region %1 row %2: %3 --%4--> %5, guard %6")
                                 .arg(region).arg(i).arg(name(row.from)).arg(eventName(row.event)).arg(name(row.to))
                                 .arg(holds ? "holds" : "fails").toStdString());
                // A new machine for each case, so that no state, guard setting or trace is left
                // from the row before.
                MachineRig rig;
                rig.machine->init();
                for (int event : prefixFor(region))
                    ASSERT_EQ(rig.step(event), 1);
                // The main region needs no path search: Running is where it starts, and Fatal and
                // Simulation are one event away.
                if (region == rgMain) {
                    if (row.from == st_Fatal) {
                        ASSERT_EQ(rig.step(evFatal), 1);
                    }
                    if (row.from == st_Simulation) {
                        ASSERT_EQ(rig.step(evStartSimulationMode), 1);
                    }
                } else {
                    for (const Transition& hop : pathTo(region, row.from)) {
                        // The guard must hold before the event is sent. With two rows for one
                        // event, this also selects the row that the path wants.
                        setGuard(rig, hop.guard, true);
                        ASSERT_EQ(rig.step(hop.event), 1);
                        ASSERT_EQ(rig.current(region), hop.to);
                    }
                }
                ASSERT_EQ(rig.current(region), row.from);
                setGuard(rig, row.guard, holds);
                // Drops what the way here has written, so the trace covers only the step under
                // test.
                rig.trace.clear();

                int to = row.to;
                int action = row.action;
                if (!holds) {
                    // The failing guard changes what to expect, either the sibling row's target
                    // and action or no transition at all.
                    for (const GuardFalse& g : kGuardFalse)
                        if (g.guard == row.guard) {
                            to = g.to;
                            action = g.action;
                        }
                }
                const int result = rig.step(row.event);
                // A sibling row that takes the event counts as taken, so the result is 0 only
                // where the table above says st_None.
                EXPECT_EQ(result, to == st_None ? 0 : 1);
                EXPECT_EQ(rig.current(region), to == st_None ? row.from : to);
                EXPECT_EQ(regionTrace(rig.trace, region), expectedRegionTrace(row, region, to, action))
                    << rig.trace.join(' ').toStdString();
                ++walked;
            }
        }
    }
    // 5 main, 8 simulation, 6 CAN, 6 + 1 DTC, 50 + 5 charging, 4 SLAC, 6 time.
    EXPECT_EQ(walked, 5 + 8 + 6 + 7 + 55 + 4 + 6);
}

// Fixture for steps that involve more than one row. SetUp() only initialises the machine, so the
// charging region still stands in init_A1 and a test has to send evInitDone itself or through one
// of the helpers.
class AppMachineTest : public ::testing::Test
{
protected:
    void SetUp() override { rig.machine->init(); }
    // Drives the charging region along the given events, each of which must be taken.
    void drive(std::initializer_list<int> events)
    {
        // A failed assertion leaves only this helper, so a test may go on from a wrong state. The
        // first failure is the one to read.
        for (int event : events)
            ASSERT_EQ(rig.step(event), 1) << eventName(event);
        rig.trace.clear();
    }
    // High-level communication is not switched on here, so plugging in waits for the basic
    // authorization, which then leads to Plugged.
    void toPlugged() { drive({evInitDone, evCarConnect, evAuthorizationSucces}); }
    void toPrecharge()
    {
        // Both flags have to be set before evCarConnect, because the guard reads them in that very
        // step. With only one of them the machine would take the basic path.
        rig.db->setHLCAllowed(true);
        rig.db->setSeccHlcRequest(true);
        drive({evInitDone, evCarConnect, evMatchingSuccess});
    }
    MachineRig rig;
};

TEST_F(AppMachineTest, InitEntersTheInitialStatesOnceAndInOrder)
{
    MachineRig fresh;
    // Before init() an event is refused and leaves nothing behind.
    EXPECT_EQ(fresh.step(evInitDone), 0);
    EXPECT_FALSE(fresh.machine->isInitialized());
    fresh.machine->init();
    EXPECT_EQ(fresh.trace, (QStringList{"E:init_A1", "E:Unmatched", "E:freerun"}));
    // A second init() must not enter the states again, so the trace stays at three lines.
    fresh.machine->init();
    EXPECT_EQ(fresh.trace.size(), 3);
    // Each region has a current state from the start, including the simulation region that is not
    // running yet. A current state therefore does not show that its region is active.
    const int expected[kRegionCount] = {st_Running, st_CAN_Init, st_DTC_Idle, st_init_A1, st_Unmatched, st_freerun,
                                        st_UnpluggedSim};
    for (int region = 0; region < kRegionCount; ++region)
        EXPECT_EQ(fresh.current(region), expected[region]) << region;
}

TEST_F(AppMachineTest, ChargingStartedMovesChargingAndSlacInOneStep)
{
    toPlugged();
    // The result says that the event was taken, not how often: two regions move here and it is
    // still 1.
    EXPECT_EQ(rig.step(evChargingStarted), 1);
    EXPECT_EQ(rig.current(rgCharging), st_ChargeWithBaseCommunication);
    EXPECT_EQ(rig.current(rgSLAC), st_Matching);
    // The regions are stepped one after the other, charging, SLAC, then time, and each completes
    // its exit and entry before the next begins. The time region has no row for this event and
    // runs only its do operation.
    EXPECT_EQ(rig.trace, (QStringList{"D:Plugged", "X:Plugged", "E:ChargeWithBaseCommunication", "D:Unmatched",
                                      "X:Unmatched", "E:Matching", "D:freerun"}));
    // Matched goes back to Unmatched on the next start.
    ASSERT_EQ(rig.step(evMatchingSuccess), 1);
    ASSERT_EQ(rig.current(rgSLAC), st_Matched);
    ASSERT_EQ(rig.step(evChargingStopped), 1);
    EXPECT_EQ(rig.step(evChargingStarted), 1);
    EXPECT_EQ(rig.current(rgSLAC), st_Unmatched);
}

TEST_F(AppMachineTest, MatchingSuccessInPauseEndsThePauseAndMatchesSlac)
{
    toPrecharge();
    // The matching success in toPrecharge() moved only the charging region. SLAC is still
    // Unmatched and needs the start below to reach Matching.
    ASSERT_EQ(rig.step(evSessionPause), 1);
    ASSERT_EQ(rig.step(evChargingStarted), 1); // SLAC: Unmatched -> Matching
    ASSERT_EQ(rig.current(rgSLAC), st_Matching);
    rig.trace.clear();
    EXPECT_EQ(rig.step(evMatchingSuccess), 1);
    EXPECT_EQ(rig.current(rgCharging), st_Precharge);
    EXPECT_EQ(rig.current(rgSLAC), st_Matched);
    // The pause is ended after the paused state has been left and before Precharge is entered.
    EXPECT_EQ(rig.trace, (QStringList{"D:ChargingPaused_B2", "X:ChargingPaused_B2", "A:requestPauseEnd", "E:Precharge",
                                      "D:Matching", "X:Matching", "E:Matched", "D:freerun"}));
}

TEST_F(AppMachineTest, ChargeDurationBoundaryDecidesIdleOrFinished)
{
    struct Case { qint64 ms; int chargeState; };
    // 5000 ms still counts as short and gives charge state 4, one millisecond more gives 6, and a
    // charge of no length is short as well.
    for (const Case c : {Case{5000, 4}, Case{5001, 6}, Case{0, 4}}) {
        MachineRig r;
        r.machine->init();
        for (int event : {evInitDone, evCarConnect, evAuthorizationSucces, evChargingStarted})
            ASSERT_EQ(r.step(event), 1);
        r.db->chargeTime = c.ms;
        EXPECT_EQ(r.step(evChargingStopped), 1);
        EXPECT_EQ(r.db->getChargeState(), c.chargeState) << c.ms;
        EXPECT_EQ(r.current(rgCharging), st_Plugged);
    }
}

TEST_F(AppMachineTest, CarConnectWaitsWhileABoardIsReprogrammed)
{
    drive({evInitDone});
    rig.scc.updateOn = true;
    // The refused event is not kept. After the update the test has to send it again before the
    // machine moves.
    EXPECT_EQ(rig.step(evCarConnect), 0);
    EXPECT_EQ(rig.current(rgCharging), st_Unplugged);
    rig.scc.updateOn = false;
    rig.db->setHLCAllowed(true); // allowed but not requested: basic charging
    EXPECT_EQ(rig.step(evCarConnect), 1);
    EXPECT_EQ(rig.current(rgCharging), st_WaitForAuthorizationBC);
}

TEST_F(AppMachineTest, DownExitsTheRegionsAndIgnoresEverythingAfter)
{
    toPlugged();
    EXPECT_EQ(rig.step(evDown), 1);
    // The inner regions are stepped first and find nothing to do beyond their do operations. Only
    // then does the main row take the event and exit all three.
    EXPECT_EQ(rig.trace, (QStringList{"D:Plugged", "D:Unmatched", "D:freerun", "X:Plugged", "X:Unmatched",
                                      "X:freerun"}));
    EXPECT_EQ(rig.current(rgMain), st_Down);
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_Down);
    rig.trace.clear();
    // Goes through the whole range of events. In Down not even the do operations run, so the trace
    // stays empty.
    for (int event = 0; event < kEventCount; ++event)
        EXPECT_EQ(rig.step(event), 0) << event;
    EXPECT_TRUE(rig.trace.isEmpty());
    // Exiting a region does not reset it: the charging region still names the state it was left
    // in.
    EXPECT_EQ(rig.current(rgCharging), st_Plugged);
}

TEST_F(AppMachineTest, FatalLeavesOnlyToDown)
{
    ASSERT_EQ(rig.step(evFatal), 1);
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_Fatal);
    EXPECT_EQ(rig.step(evStopSimulationMode), 0);
    // The charging region would take this event in init_A1, but the inner regions are not stepped
    // in Fatal.
    EXPECT_EQ(rig.step(evInitDone), 0);
    EXPECT_EQ(rig.step(evDTCWritten), 1);
    EXPECT_EQ(rig.current(rgMain), st_Down);
}

TEST_F(AppMachineTest, SimulationSwitchesOnlyWhenNotAlreadyThere)
{
    // In Running there is no simulation to stop, so the event must not enter the initial states a
    // second time.
    EXPECT_EQ(rig.step(evStopSimulationMode), 0);
    EXPECT_EQ(rig.current(rgMain), st_Running);
    ASSERT_EQ(rig.step(evStartSimulationMode), 1);
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_UnpluggedSim);
    EXPECT_EQ(rig.step(evStartSimulationMode), 0);
    ASSERT_EQ(rig.step(evSimPlugged), 1);
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_PluggedSim);
    rig.trace.clear();
    EXPECT_EQ(rig.step(evStopSimulationMode), 1);
    // The simulation is left from the state it had reached, and the three regions then start again
    // from their initial states.
    EXPECT_EQ(rig.trace, (QStringList{"X:PluggedSim", "E:init_A1", "E:Unmatched", "E:freerun"}));
    // The simulation region keeps PluggedSim after it was left. Compare getInnermostActiveState()
    // below, which reports Running.
    const int expected[kRegionCount] = {st_Running, st_CAN_Init, st_DTC_Idle, st_init_A1, st_Unmatched, st_freerun,
                                        st_PluggedSim};
    for (int region = 0; region < kRegionCount; ++region)
        EXPECT_EQ(rig.current(region), expected[region]) << region;
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_Running);
    // A late simulation timeout finds Running.
    EXPECT_EQ(rig.step(evSimPrecharge), 0);
}

TEST_F(AppMachineTest, DtcRegionKeepsItsStateAcrossCanActive)
{
    drive({evHeartBeat, evDirtyFlag});
    ASSERT_EQ(rig.current(rgDTC), st_DTC_Dirty_Flag_Received);
    // A failing trouble-code guard ends the CAN step: CAN_Active's own rows are not tried.
    EXPECT_EQ(rig.step(evDTCRequest), 0);
    // Leaves CAN_Active and comes back. The trouble-code region must neither reset nor lose the
    // flag it has received on the way.
    drive({evCANTimeout, evCANWake});
    EXPECT_EQ(rig.current(rgCAN), st_CAN_Active);
    EXPECT_EQ(rig.current(rgDTC), st_DTC_Dirty_Flag_Received);
    // DTC events mean nothing outside CAN_Active.
    drive({evCANTimeout});
    EXPECT_EQ(rig.step(evDirtyFlag), 0);
}

TEST_F(AppMachineTest, NoMessageRunsTheDoOperationsOnly)
{
    toPlugged();
    // A step without an event takes no transition, hence 0, but the active states still do their
    // work.
    EXPECT_EQ(rig.step(NO_MSG), 0);
    EXPECT_EQ(rig.trace, (QStringList{"D:Plugged", "D:Unmatched", "D:freerun"}));
    EXPECT_EQ(rig.machine->getInnermostActiveState(), st_Running);
}

TEST_F(AppMachineTest, UnknownEventsAndEventsWithoutRowChangeNothing)
{
    // The first four numbers stand for no event. The last two are real events that have no row in
    // the initial states. Both kinds must end the same way.
    for (int event : {-1, 47, 99, 1000, int(evAuthorizationSucces), int(evTlsNok)}) {
        rig.trace.clear();
        EXPECT_EQ(rig.step(event), 0) << event;
        EXPECT_EQ(rig.current(rgCharging), st_init_A1);
        // Even a number that names no event runs the do operations, so a step is never without
        // effect while Running is active.
        EXPECT_EQ(rig.trace, (QStringList{"D:init_A1", "D:Unmatched", "D:freerun"}));
    }
}

TEST_F(AppMachineTest, NamesAsTheTablesWriteThem)
{
    // The names are compared letter for letter, so a changed spelling in the tables shows up here.
    EXPECT_EQ(rig.machine->getNameByEvent(evAuthorizationSucces), "evAuthorizationSucces");
    EXPECT_EQ(rig.machine->getNameByEvent(NO_MSG), "NO_MSG");
    EXPECT_EQ(rig.machine->getNameByEvent(0), "evRetryV2GSession");
    EXPECT_EQ(rig.machine->getNameByState(st_None), "");
    EXPECT_EQ(rig.machine->getNameByState(st_ChargeWithBaseCommunication), "ChargeWithBaseCommunication");
    EXPECT_EQ(rig.machine->getNameByState(st_freerun), "freerun");
    // Number 0 is a real state, just as it is a real event above, so 0 must not be used to mean
    // none.
    EXPECT_EQ(rig.machine->getNameByState(0), "ChargingSim");
}

TEST_F(AppMachineTest, EventRaisedInsideAStepWaitsForTheNextOne)
{
    // The cast is unchecked and relies on the rig having put its recording state in this place.
    auto* init = static_cast<RecordingState<init_A1State>*>(rig.machine->state(st_init_A1));
    init->raiseOnAction = evInitDone;
    // The do operation raises evInitDone in the middle of the step. The event must not be handled
    // there, or a region could move while the others are still being stepped.
    EXPECT_EQ(rig.step(NO_MSG), 0);
    EXPECT_EQ(rig.current(rgCharging), st_init_A1);
    // Switched off before the event loop runs, since handling the waiting event runs the do
    // operation again and would raise another one.
    init->raiseOnAction = -1;
    EXPECT_TRUE(stationtest::waitFor([&] { return rig.current(rgCharging) == st_Unplugged; }, 2000));
}
