// The owner in its thread: control-pilot states from the store become plug and charge events,
// F and the power board's error are debounced into evEvseError, every event is logged with
// the state it meets, and the do-action cycle re-arms itself.

#include "ThreadedMachine.h"

#include "logwell/DLT_Logs.h"
#include "states/sim/SimStates.h"
#include "states/time/TimeStates.h"
#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

using namespace AppsStates;

namespace {

constexpr int FireDebounce = -1;

struct Sequence
{
    const char* name;
    std::vector<int> steps; // control-pilot states, or FireDebounce
    QVector<int> events;
    bool inhibited;
};

const Sequence kSequences[] = {
    {"A1 B1 C2 B2 A1", {2, 5, 3, 0}, {evCarConnect, evChargingStarted, evChargingStopped, evCarDisconnect}, false},
    {"A1 C2", {5}, {evCarConnect, evChargingStarted}, false},
    {"A1 B1 B2", {2, 3}, {evCarConnect, evChargingStopped}, false},
    {"A2 C1 C3", {1, 4, 6}, {evCarDisconnect, evCarConnect, evChargingStarted, evChargingStarted}, false},
    {"B1 F B1 within the debounce", {2, 8, 2}, {evCarConnect, evCarConnect}, false},
    {"B1 F beyond the debounce, B1", {2, 8, FireDebounce, 2},
     {evCarConnect, evEvseError, evCarDisconnect, evCarConnect}, true},
    {"B1 15 beyond the debounce, B1 counts as after B", {2, 15, FireDebounce, 2},
     {evCarConnect, evEvseError, evChargingStopped}, false},
    {"C2 then 12 keeps C2 as the previous state", {5, 12, 3}, {evCarConnect, evChargingStarted, evChargingStopped},
     false},
    {"9 to 14 and above 15 change nothing", {9, 10, 11, 12, 13, 14, 16, 255, 2}, {evCarConnect}, false},
    {"E raises nothing", {2, 7, 3}, {evCarConnect, evChargingStopped}, false},
};

class OwnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous state is process-wide: start each case from A1.
        rig.db->setICanEVSEState(0);
        rig.sync();
        rig.takeRaised();
    }
    void feed(const std::vector<int>& steps)
    {
        for (int step : steps) {
            if (step == FireDebounce) {
                rig.fire(rig.machine->debounceTimer());
                continue;
            }
            rig.db->setICanEVSEState(step);
            rig.sync();
        }
    }
    ManualTimer* debounce() { return qobject_cast<ManualTimer*>(rig.machine->debounceTimer()); }
    ThreadedMachine rig;
};

} // namespace

TEST_F(OwnerTest, ControlPilotSequencesGiveTheirEvents)
{
    for (const Sequence& s : kSequences) {
        SCOPED_TRACE(s.name);
        ThreadedMachine fresh;
        fresh.db->setICanEVSEState(0);
        fresh.sync();
        fresh.takeRaised();
        for (int step : s.steps) {
            if (step == FireDebounce)
                fresh.fire(fresh.machine->debounceTimer());
            else {
                fresh.db->setICanEVSEState(step);
                fresh.sync();
            }
        }
        EXPECT_EQ(fresh.takeRaised(), s.events);
        EXPECT_EQ(fresh.db->getInhibitAuthorization(), s.inhibited);
    }
}

TEST_F(OwnerTest, DebounceLastsTheRetryTimePlusThreeSeconds)
{
    rig.scc.retryRemainingMs = 1500;
    feed({2, 8});
    ASSERT_TRUE(debounce()->isActive());
    EXPECT_EQ(debounce()->interval(), 4500);
    EXPECT_TRUE(debounce()->isSingleShot());
    // E neither stops nor restarts it; a second F does not restart it.
    const int starts = debounce()->starts;
    feed({7, 8});
    EXPECT_TRUE(debounce()->isActive());
    EXPECT_EQ(debounce()->starts, starts);
    // 15 while it runs: stopped and started afresh with the present retry time.
    rig.scc.retryRemainingMs = 0;
    feed({15});
    EXPECT_TRUE(debounce()->isActive());
    EXPECT_EQ(debounce()->starts, starts + 1);
    EXPECT_EQ(debounce()->interval(), 3000);
    // Back to B within it: stopped, no error; after 15 the B counts as a stop of charging.
    feed({2});
    EXPECT_FALSE(debounce()->isActive());
    EXPECT_EQ(rig.takeRaised(), (QVector<int>{evCarConnect, evChargingStopped}));
}

TEST_F(OwnerTest, ExpiryLogsAndRaisesTheErrorOnce)
{
    stationtest::LogCapture log;
    feed({2, 8, FireDebounce});
    EXPECT_TRUE(log.contains("[AppMachine] Go to error state due to State F or errorEVSEState from PWR"));
    EXPECT_FALSE(debounce()->isActive());
    EXPECT_EQ(rig.takeRaised(), (QVector<int>{evCarConnect, evEvseError}));
}

TEST_F(OwnerTest, WithoutApplicationTheDebounceIsThreeSeconds)
{
    stationtest::LogCapture log;
    AppsStateMachine bare(nullptr);
    cDatabase db;
    bare.setDatabase(&db);
    bare.setSCC(nullptr);
    bare.init();
    db.setICanEVSEState(8);
    bare.onDatabaseUpdate(iDatabase::UPID_ICanEVSEState);
    EXPECT_TRUE(bare.debounceTimer()->isActive());
    EXPECT_EQ(bare.debounceTimer()->interval(), 3000);
    EXPECT_TRUE(log.contains("[AppMachine] scc is not registered!!!"));
    bare.debounceTimer()->stop();
    db.setICanEVSEState(0);
    bare.onDatabaseUpdate(iDatabase::UPID_ICanEVSEState);
}

TEST_F(OwnerTest, EveryEventIsLoggedWithTheStateItMeets)
{
    stationtest::LogCapture log;
    rig.inMachine([&] { rig.machine->processSccEvent(evInitDone); });
    feed({2});
    EXPECT_TRUE(log.contains("void AppMachine::processSccEvent(int) [SCC] event: evInitDone ( 19 ) in state: Running"))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(
        "virtual void AppMachine::processMachineEvent(int) event: evCarConnect ( 21 ) in state: Running"));
    EXPECT_EQ(rig.current(rgCharging), st_WaitForAuthorizationBC);
    if (svc().isInfoEnabled()) {
        EXPECT_TRUE(log.contains("svc", QString("[AppMachine] EVSE is now in :  Status B1, Plugged-in, 9V ( 2 ) - "
                                               "Previously was in  Status A1, Unplugged, 12V")))
            << log.dump().toStdString();
    }
}

TEST_F(OwnerTest, DoActionCycleRearmsAfterEachStep)
{
    auto* cycle = qobject_cast<ManualTimer*>(rig.machine->cycleTimer());
    ASSERT_NE(cycle, nullptr);
    EXPECT_TRUE(cycle->isActive()); // armed when the thread started
    EXPECT_EQ(cycle->interval(), 500);
    EXPECT_TRUE(cycle->isSingleShot());
    const int starts = cycle->starts;
    rig.fire(cycle);
    rig.fire(cycle);
    EXPECT_EQ(cycle->starts, starts + 2);
    EXPECT_TRUE(cycle->isActive());
    EXPECT_EQ(rig.innermost(), st_Running);
}

TEST_F(OwnerTest, StatesLiveInTheMachineThreadAndEventTypeIsRegistered)
{
    for (int n = 0; n < kStateCount; ++n) {
        EXPECT_EQ(rig.machine->state(n)->thread(), &rig.thread) << n;
        EXPECT_EQ(rig.machine->state(n)->parent(), rig.machine) << n;
    }
    EXPECT_NE(QMetaType::type("AppsStates::APPSSTATEMACHINE_EVENT_T"), 0);
    EXPECT_EQ(rig.thread.objectName(), "MachineAppThread");
}

TEST(EvseStateText, TextsOfTheControlPilotStates)
{
    const std::pair<int, const char*> texts[] = {
        {0, "Status A1, Unplugged, 12V"},
        {1, "Status A2, Unplugged, PWM, 12V"},
        {2, "Status B1, Plugged-in, 9V"},
        {3, "Status B2, Ready, PWM, 9V"},
        {4, "Status C1, EV ready, 6V, Relays open"},
        {5, "Status C2, Charging, PWM, 6V, Relays should be closed"},
        {6, "Status C3, EV ready, HLC PWM, 6V"},
        {7, "Status E, Error, 0V"},
        {8, "Status F, Error, -12V"},
        {14, "Initial value"},
        {15, "Error"},
        {9, "Unexpected status value"},
        {-1, "Unexpected status value"},
        {16, "Unexpected status value"},
    };
    for (const auto& [state, text] : texts)
        EXPECT_EQ(evseStateTextOf(state), text) << state;
}

TEST_F(OwnerTest, FactoryGivesBehaviourToSimulationAndTimeStates)
{
    EXPECT_NE(dynamic_cast<Sim_ChargeState*>(rig.machine->state(st_ChargingSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_PrechargeState*>(rig.machine->state(st_PrechargeSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_ErrorState*>(rig.machine->state(st_ChargeErrorSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_PluggedState*>(rig.machine->state(st_PluggedSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_StopState*>(rig.machine->state(st_SessionStopSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_UnpluggedState*>(rig.machine->state(st_UnpluggedSim)), nullptr);
    EXPECT_NE(dynamic_cast<Sim_PauseState*>(rig.machine->state(st_ChargePauseSim)), nullptr);
    EXPECT_NE(dynamic_cast<timeNTPSynced*>(rig.machine->state(st_NtpSynced)), nullptr);
    EXPECT_NE(dynamic_cast<timeTLSSynced*>(rig.machine->state(st_TlsSynced)), nullptr);
    EXPECT_NE(dynamic_cast<timeFreeRun*>(rig.machine->state(st_freerun)), nullptr);
    EXPECT_NE(dynamic_cast<timeUserSynced*>(rig.machine->state(st_UserSynced)), nullptr);
    EXPECT_NE(dynamic_cast<AppsStates::UnpluggedState*>(rig.machine->state(st_Unplugged)), nullptr);
    EXPECT_NE(dynamic_cast<AppsStates::MatchedState*>(rig.machine->state(st_Matched)), nullptr);
}
