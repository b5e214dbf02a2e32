#pragma once
// Composite schedules as the stack tests check them.

#include "ProfileFixture.h"

#include <gtest/gtest.h>

// The start and limit of each period of a composite schedule, in order.
inline void expectPeriods(const libsmartcharge::CompositeSchedule& schedule, const std::vector<Period>& expected)
{
    ASSERT_EQ(schedule.chargingSchedulePeriod.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(schedule.chargingSchedulePeriod[i].startPeriod, expected[i].start);
        EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[i].limit, expected[i].limit);
    }
}
