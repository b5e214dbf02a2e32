// A whole plug-in with the daemon's machine in its own thread over the real store: the link
// wait times out into basic charging, authorization, charging, and the 5000 ms rule that
// tells a pause from a finished charge, then the vehicle leaves.

#include "ClockedTimers.h"
#include "ThreadedMachine.h"

#include <gtest/gtest.h>

using namespace AppsStates;

namespace {

TEST(ChargingWalk, PlugInFallsBackToBasicChargingAndReturnsToUnplugged)
{
    auto& clock = ClockedTimerFactory::installed();
    const std::pair<qint64, int> charges[] = {{3000, 4}, {6000, 6}};
    for (const auto& [chargeMs, chargeStateAfter] : charges) {
        SCOPED_TRACE(chargeMs);
        ThreadedMachine rig([&clock] { return clock.now(); });
        auto advance = [&](qint64 ms) {
            clock.advance(ms);
            rig.sync();
        };
        auto controlPilot = [&](int state) {
            rig.db->setICanEVSEState(state);
            rig.sync();
        };
        rig.db->setIsV2GPLCEnabled(true);
        rig.db->setHLCAllowed(true);
        controlPilot(0);
        rig.inMachine([&] { rig.machine->processSccEvent(evInitDone); });
        rig.sync();
        ASSERT_EQ(rig.current(rgCharging), st_Unplugged);
        EXPECT_TRUE(rig.db->getSeccHlcRequest());

        controlPilot(2);
        ASSERT_EQ(rig.current(rgCharging), st_WaitingForHLCLink);
        EXPECT_EQ(rig.db->getChargeState(), 1);

        advance(60000); // the modem never became ready
        ASSERT_EQ(rig.current(rgCharging), st_WaitForAuthorizationBC);
        EXPECT_EQ(rig.db->getHlcAppState(), 28);

        rig.db->setRebootReason(1);
        rig.db->setCurrentCountry(QStringLiteral("DE"));
        rig.db->setChargingAllowed(true);
        advance(4500);
        ASSERT_EQ(rig.current(rgCharging), st_Plugged);
        EXPECT_EQ(rig.db->getChargeState(), 3);

        controlPilot(5);
        ASSERT_EQ(rig.current(rgCharging), st_ChargeWithBaseCommunication);
        EXPECT_EQ(rig.db->getChargeState(), 5);

        advance(chargeMs);
        controlPilot(3);
        ASSERT_EQ(rig.current(rgCharging), st_Plugged);
        EXPECT_EQ(rig.db->getChargeState(), chargeStateAfter);

        controlPilot(0);
        ASSERT_EQ(rig.current(rgCharging), st_Unplugged);
        EXPECT_EQ(rig.db->getChargeState(), 0);
        EXPECT_EQ(rig.db->getActiveSession(), 0);
    }
}

} // namespace
