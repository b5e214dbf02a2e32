// Session id and pause mark in persistency, SLAC run ids and the callbacks' texts.

#include "v2g/session/SessionState.h"

#include "stationtest/Gate.h"
#include "stationtest/LogCapture.h"

#include "vaultclient/iVaultClient.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

using namespace V2G;

namespace {

// Values by key; `failing` makes every call fail as a missing service would, a closed `gate`
// keeps every write waiting, as a service stuck in a slow commit does.
class MapVault : public PersClient::iVaultClient
{
public:
    bool isConnected() const override { return !failing; }
    bool read(const QString& k, QString& v, const QString& d) override { return get(k, v, d); }
    bool read(const QString& k, QByteArray& v, const QByteArray& d) override { return get(k, v, d); }
    bool read(const QString& k, int& v, const int& d) override { return get(k, v, d); }
    bool read(const QString& k, uint& v, const uint& d) override { return get(k, v, d); }
    bool read(const QString& k, qint64& v, const qint64& d) override { return get(k, v, d); }
    bool read(const QString& k, quint64& v, const quint64& d) override { return get(k, v, d); }
    bool storeValue(const QString& k, const QString& v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool storeValue(const QString& k, const QByteArray& v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool storeValue(const QString& k, int v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool storeValue(const QString& k, uint v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool storeValue(const QString& k, qint64 v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool storeValue(const QString& k, quint64 v, bool, bool, PersClient::MetadataSurviveFlagType s) override { return put(k, v, s); }
    bool deleteRecord(const QString& k) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.remove(k) > 0;
    }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return !failing; }

    template <typename T> bool get(const QString& key, T& value, const T& fallback)
    {
        std::lock_guard<std::mutex> lock(mutex);
        value = fallback;
        if (failing || !values.contains(key) || !values[key].canConvert<T>())
            return false;
        value = values[key].value<T>();
        return true;
    }
    template <typename T> bool put(const QString& key, const T& value, PersClient::MetadataSurviveFlagType survive)
    {
        gate.pass();
        std::lock_guard<std::mutex> lock(mutex);
        if (failing)
            return false;
        values[key] = QVariant::fromValue(value);
        survives[key] = survive;
        writes.push_back(key + QLatin1Char('=') + values[key].toString());
        return true;
    }

    // What the service holds right now.
    QMap<QString, QVariant> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }
    quint64 sessionId() { return snapshot().value(QStringLiteral("sessionID")).value<quint64>(); }

    std::atomic<bool> failing{false};
    QMap<QString, QVariant> values;
    QMap<QString, int> survives;
    QStringList writes;
    stationtest::Gate gate;

private:
    std::mutex mutex;
};

constexpr std::chrono::seconds kWritten{5};

TEST(SessionPersistencyTest, SessionIdTakesTheLowWordAndReservesItAhead)
{
    MapVault vault;
    SessionPersistency persistency(vault);
    // Nothing stored yet: the default, with that id reserved by storing its successor.
    EXPECT_EQ(persistency.loadSessionId(), 1u);
    EXPECT_EQ(vault.sessionId(), 2u);

    vault.values["sessionID"] = QVariant::fromValue(quint64(4294967296ULL));
    EXPECT_EQ(persistency.loadSessionId(), 0u);
    vault.values["sessionID"] = QVariant::fromValue(quint64(0x100000007ULL));
    const auto id = persistency.loadSessionId();
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(vault.sessionId(), 8u);
    // Handing 7 out makes 8 the next id and reserves it.
    persistency.storeNextSessionId(id);
    EXPECT_EQ(persistency.nextSessionId(), 8u);
    ASSERT_TRUE(persistency.waitWritten(kWritten));
    EXPECT_EQ(vault.sessionId(), 9u);
    EXPECT_EQ(vault.survives["sessionID"], 0);
    // A reload that finds our own reservation keeps the next id, so session 7 can be resumed.
    EXPECT_EQ(persistency.loadSessionId(), 8u);

    vault.failing = true;
    stationtest::LogCapture log;
    EXPECT_EQ(persistency.loadSessionId(), 1u);
    persistency.storeNextSessionId(1);
    ASSERT_TRUE(persistency.waitWritten(kWritten));
    EXPECT_TRUE(log.contains("[SCC] Could not read session Id from Persistency - using default"));
    EXPECT_TRUE(log.contains("[SCC] Could not store session Id in Persistency"));
}

// The daemon ends right after a SessionSetup was answered: whether the write of that session
// landed or not, the next start never hands the same id out again.
TEST(SessionPersistencyTest, AnIdAnsweredIsNotHandedOutAgainAfterARestart)
{
    struct Case
    {
        const char* name;
        bool writeLands;
        std::uint64_t nextAfterRestart;
    };
    for (const Case& c : {Case{"write landed", true, 42}, Case{"write lost", false, 41}}) {
        SCOPED_TRACE(c.name);
        MapVault vault;
        vault.values["sessionID"] = QVariant::fromValue(quint64(40));
        auto before = std::make_unique<SessionPersistency>(vault);
        const std::uint64_t answered = before->loadSessionId();
        ASSERT_EQ(answered, 40u);
        vault.gate.close();
        before->storeNextSessionId(answered); // returns with the write held
        ASSERT_TRUE(vault.gate.callerHeld());
        if (c.writeLands) {
            vault.gate.open();
            ASSERT_TRUE(before->waitWritten(kWritten));
        }
        // The restart reads what the service holds at the end.
        MapVault after;
        after.values = vault.snapshot();
        SessionPersistency restarted(after);
        EXPECT_EQ(restarted.loadSessionId(), c.nextAfterRestart);
        vault.gate.open();
    }
}

TEST(SessionPersistencyTest, PauseMarkWritesLandInOrderTheLastWinning)
{
    MapVault vault;
    SessionPersistency persistency(vault);
    EXPECT_FALSE(persistency.loadPaused());
    vault.values["isSessionPaused"] = 1;
    EXPECT_TRUE(persistency.loadPaused());
    persistency.resetPauseState();
    ASSERT_TRUE(persistency.waitWritten(kWritten));
    EXPECT_EQ(vault.values["isSessionPaused"].toInt(), 0);
    EXPECT_FALSE(persistency.loadPaused());

    // Held by the service, the writes wait in order; the clear queued behind a pause sees it.
    vault.writes.clear();
    vault.gate.close();
    persistency.storePaused(true);
    persistency.storePaused(false);
    persistency.storePaused(true);
    ASSERT_TRUE(vault.gate.callerHeld());
    persistency.resetPauseState();
    persistency.storePaused(true);
    vault.gate.open();
    EXPECT_TRUE(persistency.loadPaused()); // reads after the queued writes
    EXPECT_EQ(vault.writes, QStringList({"isSessionPaused=1", "isSessionPaused=0", "isSessionPaused=1",
                                         "isSessionPaused=0", "isSessionPaused=1"}));

    vault.failing = true;
    stationtest::LogCapture log;
    persistency.storePaused(false);
    ASSERT_TRUE(persistency.waitWritten(kWritten));
    EXPECT_TRUE(log.contains("[SCC] Could not store if session is paused or not in Persistency"));
}

TEST(SessionCallbacks, RunIdsAndMacTexts)
{
    const std::uint8_t runId[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    const std::uint8_t mac[6] = {0x00, 0xb0, 0x52, 0x0a, 0xff, 0x01};
    EXPECT_EQ(runIdValue(runId), 0x01020304050607F8ULL);
    EXPECT_EQ(macText(mac), QStringLiteral("00:B0:52:0A:FF:01"));

    SlacRunIds ids;
    ids.started(5, QStringLiteral("A"));
    ids.started(5, QStringLiteral("B")); // replaces
    ids.started(6, QStringLiteral("C"));
    EXPECT_EQ(ids.matched(5), QStringLiteral("B"));
    EXPECT_EQ(ids.size(), 0);
    EXPECT_TRUE(ids.matched(9).isNull());
}

TEST(SessionCallbacks, TextsOfTheCallbacks)
{
    EXPECT_STREQ(stackLogPrefix(1), "ERROR: ");
    EXPECT_STREQ(stackLogPrefix(2), "WARNING: ");
    EXPECT_STREQ(stackLogPrefix(3), "INFO: ");
    EXPECT_EQ(stackLogPrefix(4), nullptr);
    EXPECT_EQ(stackLogPrefix(0), nullptr);

    const std::uint8_t att[3] = {10, 20, 255};
    EXPECT_DOUBLE_EQ(*averageAttenuation(4, 3, att), 95.0);
    EXPECT_FALSE(averageAttenuation(4, 0, att));
    EXPECT_FALSE(averageAttenuation(0, 3, att));

    EXPECT_EQ(retryRemainingMs(10000, 0), 0);
    EXPECT_EQ(retryRemainingMs(10000, 9000), 3000);
    stationtest::LogCapture log;
    EXPECT_EQ(retryRemainingMs(20000, 9000), 0);
    EXPECT_TRUE(log.contains("[SCC] Remain time for retryConnectionTimer is negative: -7000"));
}

} // namespace

#include "v2g/session/EntityMainThread.h"

#include "SessionSupport.h"

#include "halvard/VV2GTPEntity.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>

#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The steps a thread made: when, and the time each handed on.
struct StepLog
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    std::vector<int> elapsed;
    std::atomic<int> count{0};
    void add(std::uint16_t ms)
    {
        std::lock_guard<std::mutex> lock(mutex);
        at.push_back(Clock::now());
        elapsed.push_back(ms);
        ++count;
    }
    double msBetween(int a, int b)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::chrono::duration<double, std::milli>(at[std::size_t(b)] - at[std::size_t(a)]).count();
    }
};

// A stack asking for a step every 40 ms is stepped every 40 ms, not every 10, and the time it
// is handed adds up to the time that passed.
TEST(EntityMainThreadTest, StepsAsOftenAsTheStackAsksAndHandsOnTheTimePassed)
{
    StepLog steps;
    V2G::VV2GTPEntityMainThread thread;
    thread.setStep([&](std::uint16_t ms) {
        steps.add(ms);
        return std::uint32_t(40);
    });
    thread.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return steps.count >= 11; }, 5000));
    thread.stop();
    std::lock_guard<std::mutex> lock(steps.mutex);
    int handed = 0;
    for (std::size_t i = 1; i < 11; ++i) {
        EXPECT_GE(steps.elapsed[i], 40) << i;
        handed += steps.elapsed[i];
    }
    const double passed = std::chrono::duration<double, std::milli>(steps.at[10] - steps.at[0]).count();
    EXPECT_NEAR(handed, passed, 2.0);
}

// With nothing due the thread sleeps for its longest wait; a kick steps it at once.
TEST(EntityMainThreadTest, SleepsWhileNothingIsDueAndStepsAtOnceWhenKicked)
{
    StepLog steps;
    V2G::VV2GTPEntityMainThread thread;
    thread.setStep([&](std::uint16_t ms) {
        steps.add(ms);
        return V2G::VV2GTPEntityMainThread::kNothingDue;
    });
    thread.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return steps.count >= 1; }, 2000));
    thread.kick();
    ASSERT_TRUE(stationtest::waitFor([&] { return steps.count >= 2; }, 2000));
    ASSERT_TRUE(stationtest::waitFor([&] { return steps.count >= 3; }, 5000));
    thread.stop();
    // A lost kick would have left the second step to the end of the longest wait.
    EXPECT_LT(steps.msBetween(0, 1), V2G::VV2GTPEntityMainThread::kLongestWaitMs / 2.0);
    EXPECT_GE(steps.msBetween(1, 2), V2G::VV2GTPEntityMainThread::kLongestWaitMs - 1.0);
}

TEST(EntityMainThreadTest, PausesResumesAndStopsAtOnce)
{
    std::atomic<int> steps{0};
    V2G::VV2GTPEntityMainThread thread;
    thread.setStep([&](std::uint16_t) {
        ++steps;
        return std::uint32_t(10);
    });
    thread.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return steps >= 5; }, 2000));

    thread.pause();
    const int paused = steps;
    thread.resume();
    EXPECT_TRUE(stationtest::waitFor([&] { return steps >= paused + 3; }, 2000));

    thread.pause();
    QElapsedTimer clock;
    clock.start();
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_LT(clock.elapsed(), 500);
}

struct CountingSink : VV2GTPEntity::ISupervisorSink
{
    std::atomic<int> fired{0};
    void OnTimerEvent(long) override { ++fired; }
};

// On the real stack: a supervisor started from another thread, as the SLAC thread starts its
// timers, runs down after its period while the stepping thread wakes a few times, not every
// 10 ms; with none running it sleeps.
TEST(EntityMainThreadTest, ASupervisorStartedElsewhereRunsDownOnTimeWithFewSteps)
{
    halvardtest::SessionEnvironment env;
    VV2GTPEntity entity(&env, AF_INET6, "fe80::5e", EvseIdType{}, {2, 0, 0, 0, 0, 0x5E});
    V2G::VV2GTPEntityMainThread thread;
    thread.setEntity(&entity);
    // The entity's own step, counted; its supervisors still kick the thread.
    std::atomic<int> steps{0};
    thread.setStep([&entity, &steps](std::uint16_t ms) {
        ++steps;
        VV2GTPLock lock(entity);
        entity.MainFunction(ms);
        return entity.NextSupervisorDueMs();
    });
    thread.start();
    CountingSink sink;
    QElapsedTimer clock;
    std::thread([&] {
        VV2GTPLock lock(entity);
        clock.start();
        entity.CreateSupervisor(1, 300, sink);
    }).join();
    ASSERT_TRUE(stationtest::waitFor([&] { return sink.fired == 1; }, 3000));
    const qint64 firedAfter = clock.elapsed();
    const int stepsToFire = steps;
    thread.stop();
    EXPECT_GE(firedAfter, 300);
    EXPECT_LT(firedAfter, 450);
    EXPECT_LE(stepsToFire, 5);
}

// A clock the test moves by hand, in microseconds. With `guard` set, every read also notes
// whether the reader held that guard (another thread can take it only when nobody does).
struct StepTestClock
{
    std::atomic<std::int64_t> us{0};
    std::recursive_mutex* guard = nullptr;
    std::atomic<int> readsUnguarded{0};
    V2G::VV2GTPEntityMainThread::Now now()
    {
        return [this] {
            if (guard) {
                bool free = false;
                std::thread([&] {
                    if (guard->try_lock()) {
                        free = true;
                        guard->unlock();
                    }
                }).join();
                readsUnguarded += free;
            }
            return V2G::VV2GTPEntityMainThread::Clock::time_point(std::chrono::microseconds(us.load()));
        };
    }
};

// The real stack stepped by a thread object that is never started: the test makes each step at
// the time it sets on the clock.
struct HandTimedEntity
{
    halvardtest::SessionEnvironment env;
    VV2GTPEntity entity{&env, AF_INET6, "fe80::5e", EvseIdType{}, {2, 0, 0, 0, 0, 0x5E}};
    V2G::VV2GTPEntityMainThread thread;
    StepTestClock clock;
    HandTimedEntity()
    {
        thread.setEntity(&entity);
        thread.setClock(clock.now());
    }
};

// Steps timed by the test: a supervisor started within the rest of a millisecond that the thread
// keeps from its last step counts its period from the step that saw it start, so it never runs
// down before its period has passed since its start.
TEST(EntityMainThreadTest, ASupervisorNeverRunsDownBeforeItsPeriodHasPassedSinceItsStart)
{
    struct Case
    {
        const char* name;
        std::int64_t startUs; // after the last step, which handed on 0 ms
        std::int64_t seenUs; // from the start to the step that sees it first
    };
    const std::vector<Case> cases = {
        {"started early in the kept rest", 200, 50},
        {"started late in the kept rest", 800, 150},
        {"started just before the step", 990, 5},
        {"seen a whole millisecond later", 600, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTimedEntity timed;
        VV2GTPEntity& entity = timed.entity;
        V2G::VV2GTPEntityMainThread& thread = timed.thread;
        StepTestClock& clock = timed.clock;
        clock.guard = &entity.Guard();
        thread.stepNow();
        CountingSink sink;
        clock.us = c.startUs;
        {
            VV2GTPLock lock(entity);
            entity.CreateSupervisor(1, 300, sink);
        }
        clock.us = c.startUs + c.seenUs;
        EXPECT_EQ(thread.stepNow(), 300u) << "its first step does not count";
        clock.us = c.startUs + 300 * 1000 - 1;
        thread.stepNow();
        EXPECT_EQ(sink.fired, 0) << "ran down before its period had passed";
        clock.us = c.startUs + c.seenUs + 300 * 1000;
        thread.stepNow();
        EXPECT_EQ(sink.fired, 1) << "its period counts from the step that saw it";
        EXPECT_EQ(clock.readsUnguarded, 0) << "a step read its clock outside the entity's guard";
    }
}

// A supervisor that a sink starts in the middle of a step counts from the end of that step: the
// time the step took before the start is not its time.
TEST(EntityMainThreadTest, ASupervisorStartedWithinAStepCountsFromTheStepsEnd)
{
    HandTimedEntity timed;
    VV2GTPEntity& entity = timed.entity;
    V2G::VV2GTPEntityMainThread& thread = timed.thread;
    StepTestClock& clock = timed.clock;
    // The first listed is walked last, so it sees its start in the very step it was started in.
    CountingSink later;
    struct StartingSink : VV2GTPEntity::ISupervisorSink
    {
        StepTestClock* clock = nullptr;
        VV2GTPEntity::TimeSupervisor* other = nullptr;
        void OnTimerEvent(long) override
        {
            clock->us += 700; // the sink's own work before it starts the other
            other->Restart(300);
        }
    } starting;
    starting.clock = &clock;
    {
        VV2GTPLock lock(entity);
        starting.other = entity.CreateSupervisor(2, 60000, later);
        entity.CreateSupervisor(1, 10, starting);
    }
    thread.stepNow();
    clock.us = 10 * 1000;
    thread.stepNow();
    ASSERT_EQ(clock.us, 10700) << "the sink ran";
    clock.us = 10700 + 300 * 1000 - 1;
    thread.stepNow();
    EXPECT_EQ(later.fired, 0) << "ran down before its period had passed";
    clock.us = 10700 + 300 * 1000;
    thread.stepNow();
    EXPECT_EQ(later.fired, 1);
}

} // namespace

namespace {

TEST(SessionSlots, SocketCloseWaitEndsOnceOnShutOrTwelfthTick)
{
    V2G::SocketCloseWait wait;
    EXPECT_FALSE(wait.tick(true)); // not started
    wait.start();
    int ticks = 0;
    int ends = 0;
    while (wait.running() && ticks < 50) {
        ++ticks;
        ends += wait.tick(false);
    }
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(wait.tick(false));

    wait.start();
    EXPECT_FALSE(wait.tick(false));
    EXPECT_TRUE(wait.tick(true));
    EXPECT_FALSE(wait.running());
}

TEST(SessionSlots, ChargeLockLedAndDeauthorization)
{
    using V2G::ledEventOnChargeLock;
    EXPECT_EQ(ledEventOnChargeLock(true, true, true, 1, 0), 6u);
    EXPECT_EQ(ledEventOnChargeLock(false, false, false, 0, 3), 2u);
    EXPECT_EQ(ledEventOnChargeLock(false, false, false, 0, 0), 0u);
    EXPECT_EQ(ledEventOnChargeLock(false, false, true, 1, 3), std::nullopt);
    EXPECT_EQ(ledEventOnChargeLock(false, true, false, 0, 0), 0u);
    EXPECT_EQ(ledEventOnChargeLock(false, true, false, 0, 3), std::nullopt);

    for (int state : {23, 24, 25, 30, 31})
        EXPECT_TRUE(V2G::deauthorizes(false, state)) << state;
    EXPECT_FALSE(V2G::deauthorizes(false, 22));
    EXPECT_FALSE(V2G::deauthorizes(true, 23));
}

} // namespace

namespace {

TEST(SessionCallbacks, StackLogCarriesItsArguments)
{
    struct Case
    {
        const char* format;
        std::vector<V2G::StackLogArgument> args;
        const char* expected;
    };
    const std::string longText(300, 'a');
    const std::vector<Case> cases{
        {"Timer %d expired", {5}, "Timer 5 expired"},
        {"%i of %u, 0x%04X, %lx, 100%%", {1, 2, 171, 255}, "1 of 2, 0x00AB, ff, 100%"},
        {"SLAC finished, result : %s", {"OK", nullptr}, "SLAC finished, result : OK"},
        {"Message parsing failed: %s: %s", {"unexpected end", "SessionSetupReq"},
         "Message parsing failed: unexpected end: SessionSetupReq"},
        {"Message parsing failed: %s", {"bad grammar", nullptr}, "Message parsing failed: bad grammar"},
        {"Fatal error during '%s': %s.", {"sign", nullptr}, "Fatal error during 'sign': (null)."},
        // A text cannot end the line or start a forged one.
        {"%s", {"id\n[SCC] forged\x1b", nullptr}, "id\\x0a[SCC] forged\\x1b"},
        {"%s|", {longText.c_str(), nullptr}, nullptr},
        // A conversion takes only the next argument, only of its kind, and only one passed.
        {"peer %s at %p", {1, 2}, "peer %s at %p"},
        {"%d and %s", {"text", 3}, "%d and text"},
        {"%d %d %d", {7}, "7 %d %d"},
        {"%s %s %s", {"a", "b"}, "a b %s"},
        {"trailing %", {1}, "trailing %"},
        {"%n%d", {3}, "%n3"},
    };
    for (const auto& c : cases) {
        const QString expected = c.expected ? QString::fromUtf8(c.expected)
                                            : QString::fromStdString(longText.substr(0, 256)) + QStringLiteral("...|");
        EXPECT_EQ(V2G::formatStackLog(c.format, c.args), expected) << c.format;
    }

    stationtest::LogCapture log;
    V2G::logStackMessage(1, "bad %d", {4});
    V2G::logStackMessage(3, "ok", {0});
    V2G::logStackMessage(4, "debug", {0});
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("ERROR: bad 4")});
    EXPECT_EQ(log.lines(QtInfoMsg), QStringList{QStringLiteral("INFO: ok")});
}

} // namespace

namespace {

struct Attenuations : V2G::IAttenuationSink
{
    void setAttnRxEvse(std::uint8_t*, unsigned group, int db) override
    {
        groups.push_back(group);
        sum += db;
    }
    std::vector<unsigned> groups;
    int sum = 0;
};

TEST(SessionCallbacks, SlacIndications)
{
    std::uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 1, 2};
    const std::uint8_t mac[6] = {2, 0, 0, 0, 0, 0xab};
    V2G::SlacRunIds ids;
    Attenuations sink;
    V2G::indSlacStarted(runId, mac, ids, sink);
    ASSERT_EQ(sink.groups.size(), 58u);
    EXPECT_EQ(sink.groups.front(), 0u);
    EXPECT_EQ(sink.groups.back(), 57u);
    EXPECT_EQ(sink.sum, 0);

    EXPECT_EQ(V2G::indSlacFinished(runId, false, ids), std::nullopt);
    EXPECT_EQ(ids.size(), 1);
    EXPECT_EQ(V2G::indSlacFinished(runId, true, ids), QStringLiteral("02:00:00:00:00:AB"));
    const auto unknown = V2G::indSlacFinished(runId, true, ids);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->isNull());

    stationtest::LogCapture log;
    const std::uint8_t att[2] = {10, 21};
    V2G::logAttenuationProfile(3, 2, att);
    EXPECT_TRUE(log.contains("\t[SLACC] === Total Avg. Attenuation: 15.50 dB"));
    V2G::logAttenuationProfile(3, 0, att);
    EXPECT_TRUE(log.contains("[SCC] ERROR: invalid number of sounds or groups!"));
}

} // namespace
