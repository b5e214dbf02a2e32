#include "sendal/Timeout.h"

#include <gtest/gtest.h>

#include <climits>

using utils::Timeout;

namespace {

timespec ts(time_t s, long n)
{
    timespec t;
    t.tv_sec = s;
    t.tv_nsec = n;
    return t;
}

void expectTime(const Timeout& t, time_t s, long n)
{
    EXPECT_EQ(t.time().tv_sec, s);
    EXPECT_EQ(t.time().tv_nsec, n);
}

struct CreateCase
{
    int ms;
    timespec now;
    timespec expected;
};

class SendalTimeoutCreate : public ::testing::TestWithParam<CreateCase>
{
};

TEST_P(SendalTimeoutCreate, SignedMilliseconds)
{
    const CreateCase& c = GetParam();
    expectTime(Timeout::Create(c.ms, c.now), c.expected.tv_sec, c.expected.tv_nsec);
    if (c.ms >= 0)
        expectTime(Timeout::Create(static_cast<unsigned int>(c.ms), c.now), c.expected.tv_sec, c.expected.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Sendal, SendalTimeoutCreate,
    ::testing::Values(CreateCase{0, ts(100, 5), ts(100, 5)},
                      CreateCase{1500, ts(100, 700000000), ts(102, 200000000)},
                      CreateCase{999, ts(5, 1000000), ts(6, 0)},
                      CreateCase{-60000, ts(100, 0), ts(40, 0)},
                      CreateCase{-60000, ts(30, 500000000), ts(0, 500000000)},
                      CreateCase{-1500, ts(1, 200000000), ts(0, 0)},
                      CreateCase{-1500, ts(3, 200000000), ts(1, 700000000)},
                      CreateCase{-200, ts(0, 100000000), ts(0, 0)},
                      CreateCase{-200, ts(0, 300000000), ts(0, 100000000)},
                      CreateCase{-1000, ts(1, 0), ts(0, 0)},
                      CreateCase{INT_MIN, ts(10, 0), ts(0, 0)}));

TEST(SendalTimeout, CreateFromSecondsKeepsNanoseconds)
{
    expectTime(Timeout::CreateFromSeconds(30, 0, ts(100, 5)), 130, 5);
    expectTime(Timeout::CreateFromSeconds(30, 2, ts(100, 5)), 132, 5);
}

TEST(SendalTimeout, LargeUnsignedStaysNormalised)
{
    const Timeout t = Timeout::Create(4294967295u, ts(0, 999999999));
    EXPECT_EQ(t.time().tv_sec, 4294967 + 1);
    EXPECT_EQ(t.time().tv_nsec, 295000000 - 1);
}

TEST(SendalTimeout, Compare)
{
    EXPECT_EQ(Timeout(ts(5, 1)).compare(ts(5, 2)), -1);
    EXPECT_EQ(Timeout(ts(6, 0)).compare(ts(5, 999999999)), 1);
    EXPECT_EQ(Timeout(ts(5, 5)).compare(Timeout(ts(5, 5))), 0);
    EXPECT_EQ(Timeout().compare(ts(0, 0)), 0);
}

TEST(SendalTimeout, TimeLeft)
{
    timespec left = ts(7, 7);
    Timeout(ts(5, 0)).getTimeLeft(left, ts(9, 0));
    EXPECT_EQ(left.tv_sec, 0);
    EXPECT_EQ(left.tv_nsec, 0);
    Timeout(ts(10, 100)).getTimeLeft(left, ts(9, 200));
    EXPECT_EQ(left.tv_sec, 0);
    EXPECT_EQ(left.tv_nsec, 999999900);
    Timeout(ts(9, 300)).getTimeLeft(left, ts(9, 200));
    EXPECT_EQ(left.tv_sec, 0);
    EXPECT_EQ(left.tv_nsec, 100);
    Timeout(ts(9, 200)).getTimeLeft(left, ts(9, 200));
    EXPECT_EQ(left.tv_nsec, 0);
    Timeout(ts(12, 500)).getTimeLeft(left, ts(9, 200));
    EXPECT_EQ(left.tv_sec, 3);
    EXPECT_EQ(left.tv_nsec, 300);

    EXPECT_EQ(Timeout(ts(5, 0)).millisecondsLeft(ts(9, 0)), 0);
    EXPECT_EQ(Timeout(ts(10, 500000000)).millisecondsLeft(ts(9, 0)), 1500);
    EXPECT_EQ(Timeout::TimespecToMilliseconds(ts(2, 999999999)), 2999);
}

TEST(SendalTimeout, ExpiryOnTheRealClock)
{
    EXPECT_TRUE(Timeout().hasExpired());
    EXPECT_TRUE(Timeout::Now().hasExpired());
    EXPECT_TRUE(Timeout::Create(-5).hasExpired());
    EXPECT_FALSE(Timeout::Create(60000).hasExpired());
    EXPECT_GT(Timeout::Create(60000u).millisecondsLeft(), 59000);
    const Timeout before = Timeout::Now();
    const Timeout zero = Timeout::Create(0);
    EXPECT_GE(zero.compare(before), 0);
    EXPECT_LE(zero.compare(Timeout::Now()), 0);
}

} // namespace
