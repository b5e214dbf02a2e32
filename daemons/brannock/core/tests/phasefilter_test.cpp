// The debounce of the number of phases in use, with its parameters (5000 ms, rest 0, a
// change away from 0 debounced too), on a clock the test moves by hand.

#include "ManualTimers.h"

#include "core/readers/PropertyFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Filter : public V2G::IntPropertyFilter
{
public:
    using IntPropertyFilter::IntPropertyFilter;
    using IntPropertyFilter::reset;
};

// A filter over one stored value and a clock: the timer fires when the clock passes the
// time it was started plus its interval.
struct Clocked
{
    explicit Clocked(int initial)
        : stored(initial)
    {
        timer = new ManualTimer;
        timer->setInterval(5000);
        filter = std::make_unique<Filter>(
            timer, [this] { return stored; }, [this](int value) { stored = value; }, 0,
            V2G::IntPropertyFilter::FilterOn | V2G::IntPropertyFilter::HoldAtReset);
    }
    void request(int value)
    {
        const int starts = timer->starts;
        filter->requestUpdate(value);
        if (timer->starts != starts)
            startedAt = now;
    }
    void advanceTo(int ms)
    {
        now = ms;
        if (timer->isActive() && startedAt + timer->interval() <= now)
            timer->fire();
    }
    int stored;
    int now = 0;
    int startedAt = 0;
    ManualTimer* timer = nullptr;
    std::unique_ptr<Filter> filter;
};

struct Request
{
    int at;
    int value;
};

struct TimingCase
{
    const char* name;
    int stored;
    std::vector<Request> requests;
    std::vector<std::pair<int, int>> expected; // (time, stored value)
};

TEST(PhaseFilter, TimingsOnAManualClock)
{
    const std::vector<TimingCase> cases = {
        {"0 to 3 waits 5 s", 0, {{0, 3}}, {{0, 0}, {4999, 0}, {5000, 3}}},
        {"3 to 1, then 2 at 2 s: 2 at 5 s", 3, {{0, 1}, {2000, 2}}, {{2000, 3}, {4999, 3}, {5000, 2}, {9000, 2}}},
        {"1 to 3 at once", 1, {{0, 3}}, {{0, 3}}},
        {"a rise stops the wait for a fall", 3, {{0, 1}, {1000, 3}}, {{1000, 3}, {6000, 3}}},
        {"the same count again is written at once", 2, {{0, 2}}, {{0, 2}}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clocked f(c.stored);
        std::size_t next = 0;
        for (const auto& [at, value] : c.expected) {
            while (next < c.requests.size() && c.requests[next].at <= at) {
                f.advanceTo(c.requests[next].at);
                f.request(c.requests[next].value);
                ++next;
            }
            f.advanceTo(at);
            EXPECT_EQ(f.stored, value) << "at " << at << " ms";
        }
    }
}

TEST(PhaseFilter, ResetWritesTheRestValueAndStopsTheWait)
{
    Clocked f(3);
    f.request(1);
    ASSERT_TRUE(f.timer->isActive());
    f.advanceTo(3000);
    f.filter->reset();
    EXPECT_EQ(f.stored, 0);
    EXPECT_FALSE(f.timer->isActive());
    f.advanceTo(6000);
    EXPECT_EQ(f.stored, 0);
}

} // namespace
