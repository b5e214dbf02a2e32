// Simulation mode on the manual clock: the whole cycle from UnpluggedSim through a pause and
// an error back to UnpluggedSim, then through a finished charge, with the values a reader of
// the store sees; and a late timeout after simulation was switched off.

#include "ThreadedMachine.h"

#include "stationtest/LogCapture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace AppsStates;

namespace {

class SimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.db->setEepSystemBrandId(9);
        emit rig.machine->signalMachineEvent(evStartSimulationMode);
        rig.sync();
        ASSERT_EQ(rig.innermost(), st_UnpluggedSim);
    }
    ManualTimer* timeout(int state) { return rig.machine->state(state)->findChild<ManualTimer*>(); }
    // Fires the state's timeout and returns the charge state of where the machine went.
    int leaveByTimeout(int state, int expectedNext)
    {
        rig.fire(timeout(state));
        EXPECT_EQ(rig.innermost(), expectedNext) << stateName(state);
        return rig.db->getChargeState();
    }
    // Do-action ticks until the charge ends; returns the charge state of where it went.
    int chargeUntilDone(int expectedNext)
    {
        ManualTimer* cycle = qobject_cast<ManualTimer*>(rig.machine->cycleTimer());
        int ticks = 0;
        while (rig.innermost() == st_ChargingSim && ticks < 400) {
            rig.fire(cycle);
            ++ticks;
        }
        EXPECT_EQ(ticks, 251); // the state of charge passes 50 on the 251st
        // The do operation runs once more for the raised event itself, before ChargingSim is
        // left: one more percent, and a second raise that the next state ignores.
        EXPECT_EQ(rig.db->getStateOfCharge(), 52);
        EXPECT_EQ(rig.innermost(), expectedNext);
        return rig.db->getChargeState();
    }
    ThreadedMachine rig;
};

} // namespace

TEST_F(SimulationTest, PausedThenFinishedSessionsAlternate)
{
    stationtest::LogCapture log;
    QVector<int> chargeStates{rig.db->getChargeState()};
    EXPECT_EQ(rig.db->getEVCCID(), "");
    EXPECT_EQ(rig.db->getPEID(), "PE-SIM-1");
    const int session = rig.db->getActiveSession();

    chargeStates << leaveByTimeout(st_UnpluggedSim, st_PluggedSim);
    EXPECT_EQ(rig.db->getEVCCID(), "00:50:56:c0:00:08");
    EXPECT_EQ(rig.db->getActiveSession(), session + 1);
    EXPECT_EQ(rig.db->getSeccAuthorizationType(), 2);
    const QJsonObject car = rig.db->getConnectedCarDetails();
    EXPECT_EQ(car.value("brand").toString(), "Sardon");
    EXPECT_EQ(car.value("model").toString(), "Corvel");
    EXPECT_EQ(car.value("UserDefinedName").toString(), "mySardon");
    EXPECT_EQ(car.value("pcid").toString().size(), 17);
    EXPECT_TRUE(car.value("isInWhitelist").toBool());

    chargeStates << leaveByTimeout(st_PluggedSim, st_PrechargeSim);
    EXPECT_FALSE(rig.db->getEvChargingWithTables());
    EXPECT_EQ(rig.db->getCurrentTariffSource(), "NONE");
    chargeStates << leaveByTimeout(st_PrechargeSim, st_ChargingSim);
    chargeStates << chargeUntilDone(st_ChargePauseSim);
    EXPECT_TRUE(log.contains("[Sim_ChargeState] true"));
    EXPECT_TRUE(log.contains("[Sim_ChargeState] Got to pause"));
    EXPECT_TRUE(log.contains("[Sim ChargeState] Set State of charge  51"));
    chargeStates << leaveByTimeout(st_ChargePauseSim, st_ChargeErrorSim);
    chargeStates << leaveByTimeout(st_ChargeErrorSim, st_UnpluggedSim);
    EXPECT_EQ(chargeStates, (QVector<int>{0, 1, 3, 5, 4, 2, 0}));
    EXPECT_EQ(rig.scc.calls().count("ResetPauseState"), 2);

    rig.db->setEepSystemBrandId(3);
    chargeStates = {rig.db->getChargeState()};
    chargeStates << leaveByTimeout(st_UnpluggedSim, st_PluggedSim);
    EXPECT_EQ(rig.db->getActiveSession(), session + 2);
    EXPECT_EQ(rig.db->getConnectedCarDetails().value("brand").toString(), "Pexa");
    EXPECT_EQ(rig.db->getConnectedCarDetails().value("UserDefinedName").toString(), "myPexa");
    chargeStates << leaveByTimeout(st_PluggedSim, st_PrechargeSim);
    EXPECT_TRUE(rig.db->getEvChargingWithTables()); // every second precharge
    chargeStates << leaveByTimeout(st_PrechargeSim, st_ChargingSim);
    chargeStates << chargeUntilDone(st_SessionStopSim);
    EXPECT_TRUE(log.contains("[Sim_ChargeState] false"));
    EXPECT_TRUE(log.contains("[Sim_ChargeState] Got to Finished"));
    chargeStates << leaveByTimeout(st_SessionStopSim, st_UnpluggedSim);
    EXPECT_EQ(chargeStates, (QVector<int>{0, 1, 3, 5, 6, 0}));
    EXPECT_FALSE(rig.db->getEvChargingWithTables());
}

TEST_F(SimulationTest, TimeoutsAreTwentySecondsAndOutliveTheirState)
{
    for (int state : {st_UnpluggedSim, st_PluggedSim, st_PrechargeSim, st_ChargePauseSim, st_ChargeErrorSim,
                      st_SessionStopSim}) {
        ASSERT_NE(timeout(state), nullptr) << state;
        EXPECT_EQ(timeout(state)->interval(), 20000);
        EXPECT_TRUE(timeout(state)->isSingleShot());
    }
    EXPECT_TRUE(timeout(st_UnpluggedSim)->isActive());
    // Switched off with the timeout pending: Running ignores the late event.
    emit rig.machine->signalMachineEvent(evStopSimulationMode);
    rig.sync();
    ASSERT_EQ(rig.innermost(), st_Running);
    EXPECT_TRUE(timeout(st_UnpluggedSim)->isActive());
    rig.takeRaised();
    rig.fire(timeout(st_UnpluggedSim));
    EXPECT_EQ(rig.takeRaised(), (QVector<int>{evSimPlugged}));
    EXPECT_EQ(rig.innermost(), st_Running);
    EXPECT_EQ(rig.current(rgCharging), st_init_A1);
    EXPECT_EQ(rig.current(rgSimulation), st_UnpluggedSim);
}
