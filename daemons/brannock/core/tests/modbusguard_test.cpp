// The SECC's side of the Modbus watchdog as a timed state machine, driven through restarts of
// the Modbus server, of the SECC and of both against a model of the server that keeps and
// serves the same record: when the fail-safe comes, and that nothing above it follows.

#include "core/readers/ModbusLimitGuard.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kTimeout = 3000;
constexpr double kFailSafe = 6.0;
constexpr double kLimit = 16.0;

// The server as its file and its own watchdog make it: it serves its record, and its limit is
// the fail-safe from its time-out on (or from its start when that had run out before).
struct Server
{
    modbuswatchdog::Record record;
    bool up = true;
    bool failSafePublished = false;
    double limit() const { return *record.limit / 10.0; }
};

// The SECC's guard, its timer, and the store value it leaves, sampled every 250 ms.
class World
{
public:
    World()
    {
        server.record = {std::uint16_t(kTimeout), modbuswatchdog::tenths(kFailSafe), modbuswatchdog::tenths(kLimit), 0};
        startSecc();
    }

    // One event at a time; the clock runs to it first.
    void at(std::int64_t t, const std::string& event)
    {
        runTo(t);
        if (event == "server down") {
            server.up = false;
            apply(guard->serverAway(now));
        } else if (event == "server up") {
            server.up = true;
            const std::optional<std::uint16_t> served = modbuswatchdog::servedAfterRestart(server.record, now);
            server.failSafePublished = served == server.record.failSafe;
            server.record.limit = served;
            told();
        } else if (event == "secc restart") {
            startSecc();
        } else if (event == "client writes") {
            ASSERT_TRUE(server.up);
            server.record.lastRequest = now;
            server.record.limit = modbuswatchdog::tenths(kLimit);
            server.failSafePublished = false;
            apply(guard->watchdogTold(server.record.timeout, kFailSafe, now));
            apply(guard->limitTold(kLimit));
        } else {
            FAIL() << event;
        }
    }

    void runTo(std::int64_t t)
    {
        while (now < t) {
            now = std::min(t, (now / 250 + 1) * 250);
            if (timerAt && *timerAt <= now) {
                timerAt.reset();
                apply(guard->ranOut());
            }
            if (server.up && !server.failSafePublished && now >= server.record.lastRequest + server.record.timeout) {
                server.failSafePublished = true;
                server.record.limit = server.record.failSafe;
                apply(guard->limitTold(server.limit()));
            }
            if (now % 250 == 0)
                samples.push_back({now, stored});
        }
    }

    // The first sample at the fail-safe from which no later one is above it.
    std::optional<std::int64_t> failSafeFrom() const
    {
        std::optional<std::int64_t> from;
        for (const auto& [t, value] : samples) {
            if (!value || *value > kFailSafe)
                from.reset();
            else if (!from)
                from = t;
        }
        return from;
    }

    std::int64_t now = 0;
    Server server;
    std::vector<std::pair<std::int64_t, std::optional<double>>> samples;
    std::optional<double> stored;

private:
    void startSecc()
    {
        const bool restart = bool(guard);
        const modbuswatchdog::Record kept = restart ? guard->record() : modbuswatchdog::Record{};
        guard = std::make_unique<cModbusLimitGuard>();
        timerAt.reset();
        stored.reset(); // a new process's store
        if (restart)
            apply(guard->restored(kept, now));
        if (server.up) {
            apply(guard->serverBack());
            told();
        } else {
            apply(guard->serverAway(now));
        }
    }

    void told()
    {
        apply(guard->serverBack());
        apply(guard->watchdogTold(server.record.timeout, kFailSafe, server.record.lastRequest));
        apply(guard->limitTold(server.limit()));
    }

    void apply(const cModbusLimitGuard::Actions& actions)
    {
        if (actions.stop)
            timerAt.reset();
        if (actions.runOutIn) {
            EXPECT_GT(*actions.runOutIn, 0);
            timerAt = now + *actions.runOutIn;
        }
        if (actions.limit)
            stored = actions.limit;
    }

    std::unique_ptr<cModbusLimitGuard> guard;
    std::optional<std::int64_t> timerAt;
};

struct Event
{
    std::int64_t t;
    const char* what;
};

// The client wrote last at 0 and falls silent; the fail-safe must hold from the time-out on
// (250 ms to notice), whoever restarts.
TEST(ModbusLimitGuard, TheFailSafeComesWithinTheTimeOutOfTheLastWriteWhoeverRestarts)
{
    struct Case
    {
        const char* name;
        std::vector<Event> events;
    };
    std::vector<Case> cases = {
        {"nobody", {}},
        {"server left down", {{1000, "server down"}}},
        {"server once during the count", {{2000, "server down"}, {3000, "server up"}}},
        {"server back after the time-out", {{2000, "server down"}, {4500, "server up"}}},
        {"secc alone", {{1500, "secc restart"}}},
        {"secc after the time-out, server down", {{1000, "server down"}, {5000, "secc restart"}}},
        {"secc during the count, server down", {{1000, "server down"}, {2000, "secc restart"}}},
        {"both", {{1000, "server down"}, {2000, "secc restart"}, {2600, "server up"}, {3500, "server down"},
                  {4000, "secc restart"}, {4200, "server up"}}},
    };
    // Crash loops: up for 1 s and for 2 s, each start 300 ms after the end before.
    for (const std::int64_t up : {1000, 2000}) {
        Case loop{up == 1000 ? "loop of 1 s" : "loop of 2 s", {}};
        for (std::int64_t t = 500; t < 20000; t += up + 300) {
            loop.events.push_back({t, "server down"});
            loop.events.push_back({t + 300, "server up"});
        }
        cases.push_back(loop);
    }
    for (const Case& c : cases) {
        World world;
        for (const Event& e : c.events)
            world.at(e.t, e.what);
        world.runTo(25000);
        const std::optional<std::int64_t> from = world.failSafeFrom();
        ASSERT_TRUE(from) << c.name;
        EXPECT_LE(*from, kTimeout + 250) << c.name;
        EXPECT_GE(*from, kTimeout - 250) << c.name; // the limit held until then
    }
}

TEST(ModbusLimitGuard, TheLimitFollowsAgainOnceAClientWrites)
{
    for (const std::vector<Event>& events : std::vector<std::vector<Event>>{
             {{1000, "server down"}, {5000, "secc restart"}, {6000, "server up"}, {8000, "client writes"}},
             {{2000, "server down"}, {4000, "server up"}, {8000, "client writes"}},
             {{8000, "client writes"}},
         }) {
        World world;
        for (const Event& e : events)
            world.at(e.t, e.what);
        world.runTo(9000);
        EXPECT_EQ(world.stored, std::optional<double>(kLimit)) << events.size();
        // And its watchdog counts from that write.
        world.runTo(15000);
        EXPECT_EQ(world.stored, std::optional<double>(kFailSafe)) << events.size();
    }
}

TEST(ModbusLimitGuard, ARestartedSeccTakesUpItsCopyBeforeAnythingElse)
{
    const modbuswatchdog::Record kept{3000, 60, 160, 10000};
    const struct
    {
        std::int64_t now;
        double limit;
        std::optional<std::int64_t> runOutIn;
    } cases[] = {{10500, 16.0, 2500}, {12999, 16.0, 1}, {13000, 6.0, std::nullopt}, {60000, 6.0, std::nullopt}};
    for (const auto& c : cases) {
        cModbusLimitGuard guard;
        const cModbusLimitGuard::Actions actions = guard.restored(kept, c.now);
        EXPECT_EQ(actions.limit, std::optional<double>(c.limit)) << c.now;
        EXPECT_EQ(actions.runOutIn, c.runOutIn) << c.now;
        // The server back with the same record (no request since): a fail-safe stays in force,
        // also under a limit the server held from before its own restart.
        guard.serverBack();
        guard.watchdogTold(3000, 6.0, 10000);
        EXPECT_EQ(guard.limitTold(16.0).limit, std::optional<double>(c.limit)) << c.now;
        // Its lower limits count.
        EXPECT_EQ(guard.limitTold(4.0).limit, std::optional<double>(4.0)) << c.now;
    }
    // Without a watchdog the server's last limit stays while it is away.
    cModbusLimitGuard guard;
    const cModbusLimitGuard::Actions actions = guard.restored({0, 100, 100, 0}, 1000000);
    EXPECT_EQ(actions.limit, std::optional<double>(10.0));
    EXPECT_FALSE(actions.runOutIn);
    // Nor any limit before the server told one.
    EXPECT_FALSE(cModbusLimitGuard().restored({3000, 60, std::nullopt, 0}, 100).limit);
}

// A kept record that makes no sense counts as the worst case it can hide: the fail-safe at
// once, the lowest current it names, and the count never runs for a moment ahead of now.
TEST(ModbusLimitGuard, ARecordThatMakesNoSenseGivesTheFailSafeAtOnce)
{
    constexpr std::int64_t kNow = 3600000;
    const struct
    {
        const char* name;
        modbuswatchdog::Record kept;
        double limit;
    } cases[] = {
        {"moment ahead", {3000, 60, 160, kNow + 3600000}, 6.0},
        {"moment INT64_MAX", {65535, 60, 160, std::numeric_limits<std::int64_t>::max()}, 6.0},
        {"moment ahead, the limit lower", {3000, 60, 100, kNow + 1}, 6.0},
        {"moment ahead, the limit below 6 A", {3000, 60, 30, kNow + 1}, 0.0},
        {"time-out 0 with a fail-safe", {0, 60, 160, kNow - 500}, 6.0},
        // Nobody keeps it: trusted, 32 A would follow with no watchdog to end it.
        {"time-out 0 and fail-safe 0 under a limit of 32 A", {0, 0, 320, kNow - 500}, 0.0},
        {"a fail-safe below 6 A with a watchdog", {3000, 30, 160, kNow - 500}, 0.0},
        {"limit above the maximum", {3000, 60, 3200, kNow - 500}, 0.0},
        {"the worst case of an unreadable file", modbuswatchdog::worstCase(std::nullopt), 0.0},
    };
    for (const auto& c : cases) {
        cModbusLimitGuard guard;
        const cModbusLimitGuard::Actions restored = guard.restored(c.kept, kNow);
        EXPECT_EQ(restored.limit, std::optional<double>(c.limit)) << c.name;
        EXPECT_FALSE(restored.runOutIn) << c.name;
        EXPECT_TRUE(guard.failSafeInForce()) << c.name;
        const cModbusLimitGuard::Actions away = guard.serverAway(kNow);
        EXPECT_EQ(away.limit, std::optional<double>(c.limit)) << c.name;
        EXPECT_FALSE(away.runOutIn) << c.name;
        // Back without its file: no watchdog, no request known. Nor does the watchdog switched
        // off end it; a request with the watchdog running does.
        guard.serverBack();
        EXPECT_EQ(guard.watchdogTold(0, 0.0, 0).limit, std::optional<double>(c.limit)) << c.name;
        EXPECT_EQ(guard.limitTold(32.0).limit, std::optional<double>(c.limit)) << c.name;
        EXPECT_EQ(guard.watchdogTold(0, 0.0, kNow + 10).limit, std::optional<double>(c.limit)) << c.name;
        EXPECT_EQ(guard.watchdogTold(3000, 6.0, kNow + 20).limit, std::optional<double>(32.0)) << c.name;
    }
}

// A fail-safe in force here ends only with a request after the one whose time-out ran out: a
// server telling of no watchdog from before it (one started again without its file) leaves it.
TEST(ModbusLimitGuard, NoWatchdogToldWithoutANewRequestLeavesTheFailSafe)
{
    cModbusLimitGuard guard;
    guard.restored({3000, 60, 160, 10000}, 20000);
    ASSERT_TRUE(guard.failSafeInForce());
    guard.serverBack();
    EXPECT_FALSE(guard.watchdogTold(0, 0.0, 0).keep);
    EXPECT_EQ(guard.limitTold(32.0).limit, std::optional<double>(6.0));
    EXPECT_FALSE(guard.watchdogTold(0, 6.0, 10000).keep);
    EXPECT_TRUE(guard.failSafeInForce());
    // What is kept still says so: a restart of the SECC now comes back at the fail-safe.
    EXPECT_EQ(cModbusLimitGuard().restored(guard.record(), 30000).limit, std::optional<double>(6.0));
    // The master switches the watchdog off under the limit the server holds: no end of the
    // fail-safe, nor of what is kept, through a restart of either side.
    EXPECT_FALSE(guard.watchdogTold(0, 6.0, 25000, true).keep);
    EXPECT_TRUE(guard.failSafeInForce());
    EXPECT_EQ(guard.limitTold(32.0).limit, std::optional<double>(6.0));
    EXPECT_EQ(guard.serverAway(26000).limit, std::optional<double>(6.0));
    EXPECT_EQ(cModbusLimitGuard().restored(guard.record(), 27000).limit, std::optional<double>(6.0));
    guard.serverBack();
    EXPECT_EQ(guard.watchdogTold(0, 6.0, 25000, true).limit, std::optional<double>(6.0));
    // The server's held limit ends (a master wrote 261): its limit follows, and without a
    // watchdog the record names it as the current it holds.
    guard.limitTold(32.0);
    EXPECT_EQ(guard.watchdogTold(0, 6.0, 25000, false).limit, std::optional<double>(32.0));
    EXPECT_FALSE(guard.failSafeInForce());
    EXPECT_EQ(guard.record(), (modbuswatchdog::Record{0, 320, 320, 25000}));
    EXPECT_EQ(modbuswatchdog::nonsense(guard.record(), 30000), "");
    guard.limitTold(10.0);
    EXPECT_EQ(guard.record(), (modbuswatchdog::Record{0, 100, 100, 25000}));
    // A request told ahead of now while the server is away: the fail-safe at once.
    guard.watchdogTold(3000, 6.0, 90000);
    const cModbusLimitGuard::Actions away = guard.serverAway(30000);
    EXPECT_EQ(away.limit, std::optional<double>(6.0));
    EXPECT_FALSE(away.runOutIn);
}

TEST(ModbusLimitGuard, OnlyAChangeIsKept)
{
    cModbusLimitGuard guard;
    guard.serverBack();
    EXPECT_TRUE(guard.watchdogTold(3000, 6.0, 100).keep);
    EXPECT_FALSE(guard.watchdogTold(3000, 6.0, 100).keep);
    EXPECT_TRUE(guard.watchdogTold(3000, 6.0, 200).keep);
    EXPECT_TRUE(guard.limitTold(16.0).keep);
    EXPECT_FALSE(guard.limitTold(16.0).keep);
    EXPECT_EQ(guard.record(), (modbuswatchdog::Record{3000, 60, 160, 200}));
}

} // namespace
