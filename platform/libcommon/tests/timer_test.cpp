#include "libCommon/CTimeProvider.h"
#include "libCommon/CommonTimer.h"

#include "stationtest/Wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

TEST(CommonTimer, NewTimerIsIdleRepeatingWithZeroInterval)
{
    libCommon::CommonTimer timer;
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 0);
}

TEST(CommonTimer, SingleShotFiresOnce)
{
    libCommon::CommonTimer timer;
    int fired = 0;
    QObject::connect(&timer, &libCommon::ITimer::timeout, [&] { ++fired; });
    timer.setSingleShot(true);
    timer.setInterval(10);
    timer.start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(stationtest::waitFor([&] { return fired == 1; }, 2000));
    stationtest::waitFor([] { return false; }, 60);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(CommonTimer, RepeatsUntilStopped)
{
    libCommon::CommonTimer timer;
    int fired = 0;
    QObject::connect(&timer, &libCommon::ITimer::timeout, [&] { ++fired; });
    timer.setInterval(5);
    timer.start();
    EXPECT_TRUE(stationtest::waitFor([&] { return fired >= 3; }, 2000));
    timer.stop();
    const int atStop = fired;
    stationtest::waitFor([] { return false; }, 40);
    EXPECT_EQ(fired, atStop);
}

TEST(CommonTimer, SetIntervalRestartsRunningTimer)
{
    libCommon::CommonTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(10000);
    timer.start();
    timer.setInterval(20);
    EXPECT_TRUE(timer.isActive());
    EXPECT_LE(timer.remainingTime(), 20);
    bool fired = false;
    QObject::connect(&timer, &libCommon::ITimer::timeout, [&] { fired = true; });
    EXPECT_TRUE(stationtest::waitFor([&] { return fired; }, 2000));
}

TEST(CTimeProvider, AgreesWithSystemClock)
{
    libCommon::CTimeProvider clock;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 secs = clock.getCurrentTimeSecs();
    const QDateTime now = clock.getCurrentTime();
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
    EXPECT_LE(qAbs(now.toSecsSinceEpoch() - secs), 1);
}

} // namespace
