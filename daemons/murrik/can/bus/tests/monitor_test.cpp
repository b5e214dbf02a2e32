// Heartbeat supervision with periods of a few milliseconds instead of 1.5 s and 5 min.

#include "MonitorKeys.h"
#include "bus/cCanMonitor.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

using namespace stationtest;

namespace {

const QString kStuck = QStringLiteral("PWR_B heartbeat signal is stuck or incorrect! last heartbeat value: ");

// The monitor lives on the test's own thread and is called directly. Its 60 s wait for the first
// value never ends within a test, so only the 40 ms missing period can expire.
class CanMonitorTest : public ::testing::Test
{
protected:
    void feed(std::initializer_list<int> values)
    {
        for (int v : values)
            monitor.onHandleHeartBeatValue(v);
    }
    TestKeys keys;
    LogCapture log;
    cCanMonitor monitor{keys, kKeys, nullptr, 60000, 40};
};

TEST_F(CanMonitorTest, SuccessiveCountsLogOnlyTheFirstValue)
{
    monitor.oniCanInitialized();
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("iCan initialized, start monitor the HB")));
    // 7 followed by 0 is a correct step, as the counter wraps there.
    feed({5, 6, 7, 0, 1});
    EXPECT_EQ(log.count(QStringLiteral("PWR_B heartbeat signal is received for the first time")), 1);
    EXPECT_EQ(log.count(QStringLiteral("heartbeat")), 1) << log.lines().join('\n').toStdString();
}

TEST_F(CanMonitorTest, TenMissingPeriodsAreStuckAndTwoGoodValuesRecover)
{
    monitor.oniCanInitialized();
    feed({2, 3});
    // The number appended is the last value received before the silence, here 3. Ten periods of 40
    // ms take about 400 ms.
    ASSERT_TRUE(waitFor([&] { return log.contains(kStuck + "3"); }, 5000));
    for (int n = 1; n <= 10; ++n)
        EXPECT_TRUE(log.contains(QStringLiteral("PWR_B heartbeat signal is stuck or incorrect for: %1 seconds").arg(n))) << n;
    EXPECT_TRUE(monitor.inError());
    // Silence while in error.
    waitFor([] { return false; }, 150);
    EXPECT_FALSE(log.contains(QStringLiteral("stuck or incorrect for: 11 seconds")));
    // 6 does not follow 3, so it counts as wrong, and the counter starts again at 1. It still
    // becomes the new last value, which lets 7 end the error.
    feed({6});
    EXPECT_TRUE(log.contains(QStringLiteral("WR_heartbeat Error detected, Increment the error counter: 1")));
    EXPECT_TRUE(monitor.inError());
    feed({7});
    EXPECT_TRUE(log.contains(QStringLiteral("PWR_heartbeat signal is correct current value: 7 and last value: 6")));
    EXPECT_FALSE(monitor.inError());
}

TEST_F(CanMonitorTest, TenWrongValuesAreToleratedTheEleventhErrs)
{
    monitor.oniCanInitialized();
    feed({0});
    // The value fed before the loop is the first one and is not judged, so these ten repeats give
    // exactly ten errors. They come without a wait between them, so no missing period plays a
    // part.
    for (int k = 0; k < 10; ++k)
        feed({0});  // stuck counter: never the successor
    EXPECT_TRUE(log.contains(QStringLiteral("Increment the error counter: 10")));
    EXPECT_FALSE(monitor.inError());
    EXPECT_FALSE(log.contains(kStuck));
    feed({0});
    EXPECT_TRUE(log.contains(kStuck + "0"));
    EXPECT_TRUE(monitor.inError());
}

TEST(CanMonitorStartTest, SilentPowerBoardIsReportedOnceAtTheFirstExpiry)
{
    TestKeys keys;
    LogCapture log;
    // 30 ms is the wait for the first value, 10 ms the missing period.
    cCanMonitor monitor(keys, kKeys, nullptr, 30, 10);
    monitor.onHandleHeartBeatValue(4);  // before initialisation: ignored, no timer restart
    monitor.oniCanInitialized();
    // The -1 shows that the early 4 was not kept as a last value.
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("PWR_B heartbeat signal did not received at all -1")); }, 5000));
    // Long enough for several more expiries, so a repeated report would raise the count below.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(log.count(QStringLiteral("did not received at all")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("received for the first time")));
}

} // namespace
