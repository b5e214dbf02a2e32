/*
 * Runs the daemon child as a separate process and checks from outside how it becomes ready, pings
 * its watchdog and ends. The tests wait for the line it prints before entering its loop, send it a
 * signal, and judge it by its exit code and remaining output. Two tests also pass a notify socket
 * through the environment and read the messages that arrive there.
 */
#include "stationtest/DaemonRunner.h"
#include "stationtest/NotifyReader.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using stationtest::DaemonRunner;

QString child()
{
    return stationtest::builtProgram(QStringLiteral("platform/libcommon/tests/cprocess_child"));
}

class CProcessTest : public ::testing::TestWithParam<int>
{
};

TEST_P(CProcessTest, SignalEndsLoopWithExitZero)
{
    DaemonRunner runner(child(), {QStringLiteral("--init")});
    ASSERT_TRUE(runner.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return runner.output().contains(QLatin1String("started")); }, 15000));
    // By default either signal would kill the process, so exit code 0 together with the loop's
    // last line shows that exec() returned normally.
    EXPECT_EQ(runner.terminate(GetParam(), 15000), 0);
    EXPECT_TRUE(runner.output().contains(QLatin1String("loop ended 0"))) << runner.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, CProcessTest, ::testing::Values(SIGTERM, SIGINT));

TEST(CProcess, SignalBeforeLoopStillEndsIt)
{
    // The signal lands while the child is still constructing; the pipe keeps it for the loop.
    DaemonRunner runner(child(), {QStringLiteral("--init")});
    ASSERT_TRUE(runner.start());
    // The child prints this after installing its handler and before exec(), so the signal finds a
    // handler whether or not the loop runs yet.
    stationtest::waitFor([&] { return runner.output().contains(QLatin1String("started")); }, 15000);
    ASSERT_TRUE(stationtest::signalChild(runner.pid(), SIGTERM));
    EXPECT_EQ(runner.waitForExit(15000), 0);
}

TEST(CProcess, ReadyAndWatchdogReachNotifySocket)
{
    stationtest::ScratchRoot root(false);
    stationtest::NotifyReader notify(root.file(QStringLiteral("/run/notify.sock")));
    ASSERT_TRUE(notify.isOpen());

    DaemonRunner runner(child(), {QStringLiteral("--init")});
    runner.addEnvironment(QStringLiteral("NOTIFY_SOCKET=") + notify.socketPath());
    // The value is in microseconds: 100 ms, so a ping is due long before the wait below runs out.
    runner.addEnvironment(QStringLiteral("WATCHDOG_USEC=100000"));
    ASSERT_TRUE(runner.start());
    EXPECT_TRUE(notify.waitForMessage(QStringLiteral("READY=1"), 15000));
    EXPECT_TRUE(notify.waitForMessage(QStringLiteral("WATCHDOG=1"), 15000));
    EXPECT_EQ(runner.terminate(SIGTERM, 15000), 0);
    // Init-done was called twice: readiness is told once.
    EXPECT_EQ(notify.messages().filter(QStringLiteral("READY=1")).size(), 1);
}

TEST(CProcess, NoReadinessBeforeInitDone)
{
    stationtest::ScratchRoot root(false);
    stationtest::NotifyReader notify(root.file(QStringLiteral("/run/notify.sock")));
    DaemonRunner runner(child(), {QStringLiteral("--no-init")});
    runner.addEnvironment(QStringLiteral("NOTIFY_SOCKET=") + notify.socketPath());
    runner.addEnvironment(QStringLiteral("WATCHDOG_USEC=100000"));
    ASSERT_TRUE(runner.start());
    // The ping comes first because it proves that the child runs and reaches the socket; only then
    // does 200 ms without READY=1 mean anything.
    EXPECT_TRUE(notify.waitForMessage(QStringLiteral("WATCHDOG=1"), 15000));
    EXPECT_FALSE(notify.waitForMessage(QStringLiteral("READY=1"), 200));
    EXPECT_EQ(runner.terminate(SIGTERM, 15000), 0);
}

} // namespace
