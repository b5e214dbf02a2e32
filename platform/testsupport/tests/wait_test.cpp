// The event-loop wait: a call queued from another thread ends it, nothing ends it at the (scaled) time-out.

#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Wait, EventsFromAnotherThreadEndTheWaitAndSilenceEndsItAtTheTimeOut)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    bool delivered = false;
    std::thread sender([&] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(stationtest::waitForEvents([&] { return delivered; }, 5000));
    sender.join();

    QElapsedTimer clock;
    clock.start();
    // The bound is scaled by the one factor of the tests' waits.
    EXPECT_FALSE(stationtest::waitForEvents([] { return false; }, 250));
    EXPECT_GE(clock.elapsed(), stationtest::scaled(250));
    EXPECT_LT(clock.elapsed(), stationtest::scaled(5000));
}

} // namespace
