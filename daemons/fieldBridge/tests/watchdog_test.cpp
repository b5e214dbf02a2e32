// The Modbus watchdog with short ticks, in this process on a bus of its own: a run starts with
// the first request once a master armed it, fires on the n-th tick after the last reset and again after every further
// time-out, ends on 0; a fail-safe write while the bus is down is logged and counting restarts.

#include "CaptureLogger.h"
#include "WorkingDir.h"

#include "dbusmodule/DBus.h"
#include "dbusproperties/MaxCurrentLimit.h"
#include "modbusregisters/ModbusRegisters.h"

#include "stationtest/PrivateBus.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fieldbridge;
using fieldbridgetest::CaptureLogger;
using fieldbridgetest::WorkingDir;

class Watchdog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
        ASSERT_TRUE(bus.start(busDir.path(), false));
        ASSERT_TRUE(dir.writeConfig(("dbusConfig:\n  url: " + bus.address() + "\n").toUtf8()));
        InternalDBus().reset();
        InternalDBus().setAttemptInterval(std::chrono::milliseconds(10));
        InternalDBus().Init();
        ASSERT_FALSE(InternalDBus().TryConnect());
        watchdog.setTickLength(std::chrono::milliseconds(20));
        watchdog.Init();
        watchdog.setArmed(true);
    }
    void TearDown() override
    {
        watchdog.timeoutValue = 0;
        watchdog.Stop();
        watchdog.waitIdle();
        watchdog.setArmed(false);
        InternalDBus().reset();
    }

    int timeouts() const { return log.count("Modbus watchdog timeout occurred"); }
    bool waitTimeouts(int n, int timeoutMs = 3000) const
    {
        return stationtest::waitFor([&] { return timeouts() >= n; }, timeoutMs);
    }

    CaptureLogger log;
    QTemporaryDir busDir{QStringLiteral("/tmp/fbwd-XXXXXX")};
    stationtest::PrivateBus bus;
    WorkingDir dir;
    ModBusReg257ModbusWatchdogTimeout& watchdog = VarModbusReg257ModbusWatchdogTimeout();
};

TEST_F(Watchdog, FiresOnTheNthTickAfterTheLastRequestAndRepeats)
{
    VarModBusReg262ModbusFailSafeMaxCurrent().Set(63);
    // No request yet: no run, however long.
    EXPECT_FALSE(watchdog.running());
    EXPECT_EQ(watchdog.Get(), 15000);
    watchdog.timeoutValue = 50; // 3 ticks of 20 ms
    QElapsedTimer timer;
    timer.start();
    watchdog.Update();
    EXPECT_TRUE(watchdog.running());
    ASSERT_TRUE(waitTimeouts(1));
    EXPECT_GE(timer.elapsed(), 55);
    EXPECT_TRUE(stationtest::waitFor([&] { return log.count("Modbus: Max current limit is set to failsafe value") == 1; }, 1000));
    EXPECT_EQ(InternalDBus().served(), 6.3);
    // Requests more often than the time-out keep it from firing. A request takes the time-out
    // anew: 1 s here, so that a busy machine's late wake-up is no silence.
    const int fired = timeouts();
    watchdog.timeoutValue = 1000;
    for (int i = 0; i < 10; ++i) {
        watchdog.Update();
        stationtest::waitFor([] { return false; }, 30);
    }
    EXPECT_EQ(timeouts(), fired);
    EXPECT_GE(log.count("Modbus watchdog has been reset by controller"), 10);
    EXPECT_GE(log.count("Modbus watchdog already running..."), 10);
    // Silent again: every 3 ticks.
    watchdog.timeoutValue = 50;
    watchdog.Update();
    ASSERT_TRUE(waitTimeouts(fired + 3));
    // 0 ends the run; a later request starts nothing while it stays 0.
    watchdog.timeoutValue = 0;
    watchdog.Update();
    watchdog.waitIdle();
    EXPECT_EQ(log.count("Modbus watchdog ended by controller"), 1);
    const int ended = timeouts();
    watchdog.Update();
    EXPECT_FALSE(watchdog.running());
    stationtest::waitFor([] { return false; }, 150);
    EXPECT_EQ(timeouts(), ended);
}

// After a restart the run goes on from the master's last request: a tick falls on the moment
// its time-out runs out, whatever the ticks' phase (at once when it has).
TEST_F(Watchdog, AResumedRunFiresWhenTheTimeOutFromTheLastRequestRunsOut)
{
    VarModBusReg262ModbusFailSafeMaxCurrent().Set(63);
    // Ticks long enough that a run counting whole ticks from the resume would come a tick late.
    watchdog.setTickLength(std::chrono::milliseconds(200));
    watchdog.timeoutValue = 1000;
    const struct
    {
        int elapsed; // ms since the last request
        int due;     // ms from the resume
    } cases[] = {{150, 850}, {930, 70}, {1000, 0}, {5000, 0}};
    for (const auto& c : cases) {
        const int before = timeouts();
        QElapsedTimer timer;
        timer.start();
        watchdog.resume(std::chrono::milliseconds(c.elapsed));
        ASSERT_TRUE(waitTimeouts(before + 1)) << c.elapsed;
        EXPECT_GE(timer.elapsed(), c.due) << c.elapsed;
        EXPECT_LE(timer.elapsed(), c.due + 80) << c.elapsed;
        // And every further time-out after it.
        ASSERT_TRUE(waitTimeouts(before + 2)) << c.elapsed;
        EXPECT_GE(timer.elapsed(), c.due + 1000) << c.elapsed;
        watchdog.Stop();
        watchdog.waitIdle();
    }
}

TEST_F(Watchdog, RequestsOfAMasterThatNeverArmedItStartNoRun)
{
    watchdog.setArmed(false);
    watchdog.timeoutValue = 30;
    for (int i = 0; i < 3; ++i)
        watchdog.Update();
    EXPECT_FALSE(watchdog.running());
    stationtest::waitFor([] { return false; }, 150);
    EXPECT_EQ(timeouts(), 0);
    EXPECT_EQ(log.count("Modbus watchdog started"), 0);
    watchdog.setArmed(true);
    watchdog.Update();
    EXPECT_TRUE(watchdog.running());
    EXPECT_TRUE(waitTimeouts(1));
}

TEST_F(Watchdog, AFailSafeWriteWithoutTheBusIsLoggedAndCountingRestarts)
{
    VarModBusReg262ModbusFailSafeMaxCurrent().Set(71);
    watchdog.timeoutValue = 40;
    bus.stop();
    ASSERT_TRUE(stationtest::waitFor([] { return !InternalDBus().isAlreadyConnected(); }, 5000));
    watchdog.Update();
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("failed to set property: not connected to D-Bus") >= 1; }, 5000));
    EXPECT_NE(ModbusMaxCurrentLimit().internal(), 7.1) << "an unpublished limit is not taken as set";
    // The bus is back: the next time-out publishes.
    ASSERT_TRUE(bus.start(busDir.path(), false));
    ASSERT_TRUE(stationtest::waitFor([] { return InternalDBus().served() == 7.1 && ModbusMaxCurrentLimit().internal() == 7.1; }, 5000));
}

} // namespace
