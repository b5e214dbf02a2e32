// Session attempts on a manual clock: the modem wait, the exits and the TLS fall-back; the
// daemon's clock at its stop.

#include "v2g/session/SessionAttempt.h"

#include "core/daemon/InterruptibleSessionClock.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace V2G;

namespace {

// Time moves only when the code under test sleeps, so waits cost no real time and the times
// recorded by FakePorts can be compared exactly.
class StepClock : public ISessionClock
{
public:
    void sleepMs(int ms) override { now += ms; }
    void processEvents() override { QCoreApplication::processEvents(); }
    qint64 nowMs() const override { return now; }
    qint64 now = 0;
};

// Plays the station around an attempt. The plain members are set by a test to choose the answers,
// and the effects worth checking are appended to calls in the order they happen. Simple queries
// and calls such as openSlac() leave no entry, so an exact comparison of calls covers just the
// recorded ones.
class FakePorts : public IAttemptPorts
{
public:
    int chargeState() const override { return charge; }
    int applicationState() const override { return 0; }
    bool hlcRequested() const override { return true; }
    bool hasKoramId() const override { return true; }
    void setControlPilotF(bool on) override { calls.push_back(on ? "F on" : "F off"); }
    bool openSlac() override { return true; }
    bool openSdp() override { return true; }
    bool entityExists() const override { return entity; }
    void createEntity() override { entity = true; }
    void startEntityThread() override {}
    void startSlac() override
    {
        // Points at the attempt's own flag, so the vehicle matches the moment matching starts.
        // Left null, the vehicle never matches and the attempt keeps waiting.
        if (matchOnSlac)
            *matchOnSlac = true;
    }
    void lowerSlacPriority() override {}
    void stopEntitySession() override { calls.push_back("stop stack session"); }
    void vehicleArrived() override { calls.push_back("vehicle arrived"); }
    bool waitForDiscovery(int& waited) override
    {
        waited = 18;
        return discovery;
    }
    bool acceptVehicle(bool& tls) override
    {
        // tls goes in as the transport offered and comes out as the one finally used. The entry is
        // recorded before the overwrite, so it shows what the attempt asked for.
        calls.push_back(tls ? "accept tls" : "accept tcp");
        if (connectsOverTls)
            tls = *connectsOverTls;
        return connects;
    }
    void stopSdp() override {}
    QString lastReadError() const override { return QStringLiteral("11):Resource temporarily unavailable"); }
    void logTlsErrors() override { calls.push_back("tls errors"); }
    ReadResult read(QByteArray& message) override
    {
        // A script that has run out reads as a closed connection, which ends the message loop; a
        // test that sets no reads therefore sees a session that closes at once.
        if (reads.empty())
            return ReadResult::Closed;
        const ReadResult r = reads.front();
        reads.pop_front();
        if (r == ReadResult::Data)
            message = "msg";
        return r;
    }
    bool stackAccepts(const QByteArray&) override { return accepts; }
    bool shutDownByUs() const override { return false; }
    int linkState() override { return 1; }
    bool modemOperational() const override { return modemUp; }
    bool resetModem(bool restartHost) override
    {
        // Gives entries such as "modem reset 0 at 10000": the restart flag, then the clock's time.
        // The clock pointer must be set before an attempt runs.
        calls.push_back("modem reset " + std::to_string(restartHost) + " at " + std::to_string(clock->now));
        return resetAnswer;
    }
    bool setNewKey() override { return keyOk; }
    void appEvent(int event) override { calls.push_back("event " + std::to_string(event)); }
    void newError(int id) override { calls.push_back("new error " + std::to_string(id)); }
    void resetError(int) override {}
    void raiseSessionError(int id, bool withSessionId) override
    {
        // The suffix " id 0" marks an error raised without the session's id.
        calls.push_back("session error " + std::to_string(id) + (withSessionId ? "" : " id 0"));
    }
    void resetSession(bool fallback, bool dtc) override
    {
        // Two digits, fallback then dtc: "reset 10" is a fallback without dtc.
        calls.push_back("reset " + std::to_string(fallback) + std::to_string(dtc));
    }
    void chargingEnded() override { calls.push_back("ended"); }
    void startRetryTimer() override { retry = true; }
    bool retryTimerActive() const override { return retry; }
    void stopRetryTimer() override { retry = false; }
    void stopConnections() override { calls.push_back("stop connections"); }

    StepClock* clock = nullptr;
    std::atomic<bool>* matchOnSlac = nullptr;
    // With 5 the attempt goes on, 2 during the vehicle wait ends it with exit 7, and 0 turns the
    // reset after a failed discovery from "reset 11" into "reset 10".
    int charge = 5;
    bool entity = false;
    bool discovery = true;
    bool connects = true;
    // The transport the vehicle came over, or was offered last: another than at the wait's start.
    std::optional<bool> connectsOverTls;
    bool accepts = true;
    bool modemUp = true;
    bool resetAnswer = false;
    bool keyOk = true;
    bool retry = false;
    std::deque<ReadResult> reads;
    std::vector<std::string> calls;
};

class AttemptTest : public ::testing::Test
{
protected:
    AttemptTest() { ports.clock = &clock; }
    // The vehicle matches as soon as the attempt waits for it.
    int runMatched()
    {
        // Set on every call, so a test can run the same attempt again. The attempt keeps tlsUsed
        // and its failure counter between runs, which the fall-back tests rely on.
        ports.matchOnSlac = &attempt.slacMatched;
        return attempt.run();
    }
    bool called(const std::string& call) const
    {
        return std::find(ports.calls.begin(), ports.calls.end(), call) != ports.calls.end();
    }

    // Declared before the attempt because it is constructed from references to both and must be
    // destroyed before them.
    StepClock clock;
    FakePorts ports;
    SessionAttempt attempt{ports, clock};
};

// The whole course is fixed: 40 waits over 40000 ms, a modem reset every 10000 ms without host
// restart, then one more at 40000 with it. Only after that does the attempt give up with exit 3,
// reset with fallback and raise its two errors.
TEST_F(AttemptTest, ModemNeverUp)
{
    ports.modemUp = false;
    stationtest::LogCapture log;
    EXPECT_EQ(attempt.run(), 3);
    EXPECT_EQ(log.count("[SCC] Waiting that the QCA becomes operational."), 40);
    EXPECT_TRUE(log.contains("0 seconds left..."));
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"F off", "event 19", "modem reset 0 at 10000", "modem reset 0 at 20000",
                                                     "modem reset 0 at 30000", "modem reset 0 at 40000",
                                                     "modem reset 1 at 40000", "reset 10", "event 26", "ended",
                                                     "session error 6 id 0", "session error 32 id 0"}));
}

// Once resetModem() answers true, the next resets come every 2000 ms and ask for a host restart:
// 10000, then 12000 and 14000.
TEST_F(AttemptTest, AFullResetRequestShortensTheResetPeriod)
{
    ports.modemUp = false;
    ports.resetAnswer = true;
    attempt.run();
    std::vector<std::string> resets;
    // rfind from position 0 can only match at the start, so this is a prefix test.
    for (const auto& c : ports.calls)
        if (c.rfind("modem reset", 0) == 0)
            resets.push_back(c);
    ASSERT_GE(resets.size(), 3u);
    EXPECT_EQ(resets[0], "modem reset 0 at 10000");
    EXPECT_EQ(resets[1], "modem reset 1 at 12000");
    EXPECT_EQ(resets[2], "modem reset 1 at 14000");
}

// A failed TLS connection counts one failure and exits with 10, leaving the end to the retry
// timer. A failure without TLS exits with 11, ends charging by itself and sets the counter back to
// 0.
TEST_F(AttemptTest, TlsFailureFallsBackToTcpThenToBasicCharging)
{
    ports.connects = false;
    stationtest::LogCapture log;
    EXPECT_EQ(runMatched(), 10);
    EXPECT_TRUE(log.contains("[SCC] fallback to V2G without TLS"));
    EXPECT_TRUE(called("accept tls"));
    EXPECT_FALSE(called("ended")); // the retry timer ends it
    EXPECT_TRUE(called("event 0"));
    EXPECT_TRUE(called("F on"));
    EXPECT_EQ(attempt.connectionAttemptsFailed, 1);

    // The next discovery offers no TLS; failing again ends in basic charging.
    attempt.tlsUsed = false;
    // Cleared so that the checks below see the second run's calls only.
    ports.calls.clear();
    EXPECT_EQ(runMatched(), 11);
    EXPECT_TRUE(called("accept tcp"));
    EXPECT_TRUE(called("reset 10"));
    EXPECT_TRUE(called("ended"));
    EXPECT_EQ(attempt.connectionAttemptsFailed, 0);
}

TEST_F(AttemptTest, ASuccessAfterTheFallBackRestoresTheCounter)
{
    ports.connects = false;
    EXPECT_EQ(runMatched(), 10);
    ports.connects = true;
    attempt.tlsUsed = false;
    // No reads are scripted, so the connection is accepted and then closes at once, which is exit
    // 12.
    EXPECT_EQ(runMatched(), 12);
    EXPECT_EQ(attempt.connectionAttemptsFailed, 0);
}

// The vehicle asked again, for the other transport, while the connection was awaited: the
// attempt goes on with the one it connected over, or was offered last when none came.
TEST_F(AttemptTest, TheTransportIsTheOneOfferedLast)
{
    struct Case
    {
        bool offeredFirst;
        bool offeredLast;
        bool connects;
        int exit;
    };
    // When nothing connects, the last offer decides the exit. Offered TLS first and TCP last, the
    // failure counts as one without TLS, exit 11; the other way round it is a TLS failure, exit
    // 10.
    for (const Case& c : {Case{true, false, true, 12}, Case{false, true, true, 12}, Case{true, false, false, 11},
                          Case{false, true, false, 10}}) {
        SCOPED_TRACE(std::to_string(c.offeredFirst) + std::to_string(c.offeredLast) + std::to_string(c.connects));
        attempt.tlsUsed = c.offeredFirst;
        ports.connects = c.connects;
        ports.connectsOverTls = c.offeredLast;
        // The cases share one attempt and its ports, so a running retry timer or a counted failure
        // from one case must not reach the next.
        ports.retry = false;
        attempt.connectionAttemptsFailed = 0;
        stationtest::LogCapture log;
        EXPECT_EQ(runMatched(), c.exit);
        if (c.connects) {
            EXPECT_EQ(attempt.tlsUsed, c.offeredLast);
            // The line about a closed TLS connection has to be absent for a session over TCP.
            EXPECT_EQ(log.contains("[SCC] TLS connection closed (1)."), c.offeredLast);
        }
    }
}

// Four ways out of the message loop, all with exit 12. An interrupted read is no end: in the first
// case the loop reads on to the next message and stops at the close. A message the stack refuses
// raises error 10, the other ends raise error 7.
TEST_F(AttemptTest, MessageLoopEnds)
{
    using R = IAttemptPorts::ReadResult;
    struct Case
    {
        std::deque<R> reads;
        bool accepts;
        std::vector<std::string> tail;
        const char* line;
    };
    const std::vector<Case> cases{
        {{R::Data, R::Interrupted, R::Data, R::Closed}, true, {"session error 7", "reset 00", "ended"},
         "[SCC] TCP socket has been closed by EVCC"},
        {{R::Data}, false, {"session error 10", "reset 00", "ended"}, "[SCC] V2G Stack: Received message cannot be processed."},
        // Over TLS the library's error queue follows the read error's lines and session error.
        {{R::TimedOut}, true, {"session error 7", "tls errors", "reset 00", "ended"},
         "[SCC] SECC shall stop the V2G Communication Session [V2G2-443]"},
        {{R::Failed}, true, {"session error 7", "tls errors", "reset 00", "ended"}, "[SCC] ...Leaving run() [12]"},
    };
    for (const auto& c : cases) {
        ports.calls.clear();
        ports.reads = c.reads;
        ports.accepts = c.accepts;
        stationtest::LogCapture log;
        EXPECT_EQ(runMatched(), 12);
        // Guards the iterator arithmetic below, which must not reach before the first call.
        ASSERT_GE(ports.calls.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(ports.calls.end() - static_cast<long>(c.tail.size()), ports.calls.end()), c.tail)
            << c.line;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
}

// A failed discovery exits with 9 and a failed key change with 4. Only the failed discovery at
// charge state 5 sets the second reset flag.
TEST_F(AttemptTest, WaitExits)
{
    struct Case
    {
        bool discovery;
        bool keyOk;
        int charge;
        int exit;
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases{
        {false, true, 5, 9, {"reset 11", "ended"}},
        {false, true, 0, 9, {"reset 10", "ended"}},
        {true, false, 5, 4, {"reset 10", "ended"}},
    };
    for (const auto& c : cases) {
        ports.calls.clear();
        ports.discovery = c.discovery;
        ports.keyOk = c.keyOk;
        ports.charge = c.charge;
        EXPECT_EQ(runMatched(), c.exit);
        EXPECT_EQ(std::vector<std::string>(ports.calls.end() - 2, ports.calls.end()), c.tail) << c.exit;
    }
}

TEST_F(AttemptTest, ErrorWhileWaitingForTheVehicleLeavesWithoutReset)
{
    int polls = 0;
    ports.charge = 5;
    // The charge state turns to error once the vehicle wait has begun.
    struct Switch : StepClock
    {
        FakePorts* ports;
        int* polls;
        void waitForEvents(int ms) override
        {
            // The clock's own wait runs first and the state changes after it, so the attempt meets
            // the error when it returns from its third wait.
            StepClock::waitForEvents(ms);
            if (++*polls == 3)
                ports->charge = 2;
        }
    } clock2;
    clock2.ports = &ports;
    clock2.polls = &polls;
    // A separate attempt, since the fixture's is bound to the fixture's clock. No match is
    // arranged, so it stays in the wait for the vehicle.
    SessionAttempt waiting(ports, clock2);
    EXPECT_EQ(waiting.run(), 7);
    EXPECT_FALSE(called("reset 00"));
    // The sockets and the stepping stop all the same, so the next attempt leaks nothing.
    ASSERT_GE(ports.calls.size(), 2u);
    EXPECT_EQ(ports.calls[ports.calls.size() - 2], "stop connections");
    EXPECT_EQ(ports.calls.back(), "ended");
}

// The daemon's clock at its stop: the attempt waiting for the vehicle leaves at once, however
// long its wait would have lasted, on a thread without an event loop whose quit would wake it.
TEST(AttemptWaitTest, TheDaemonClockStopEndsTheWaitForTheVehicleAtOnce)
{
    // Stretches every wait to ten minutes whatever the attempt asks for, so only stop() can end it
    // within the test's limits.
    struct LongWaits : InterruptibleSessionClock
    {
        void waitForEvents(int) override
        {
            // Raised just before the wait begins, so stop() may arrive a moment earlier than the
            // wait itself and has to end it in that case too.
            waiting = true;
            InterruptibleSessionClock::waitForEvents(600000);
        }
        std::atomic<bool> waiting{false};
    } clock;
    FakePorts ports;
    SessionAttempt attempt(ports, clock);
    std::atomic<int> exit{-1};
    std::unique_ptr<QThread> thread(QThread::create([&] { exit = attempt.run(); }));
    thread->start();
    ASSERT_TRUE(stationtest::waitFor([&] { return clock.waiting.load(); }, 5000));
    QElapsedTimer timer;
    timer.start();
    // Requested before the clock is stopped, so that a wait ended by stop() finds the request
    // already made.
    thread->requestInterruption();
    clock.stop();
    // The thread must be finished before its exit code is read and before the attempt, ports and
    // clock go out of scope.
    EXPECT_TRUE(thread->wait(5000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(exit, SessionAttempt::kExitStopped);
}

} // namespace

#include "v2g/session/SeccDiscovery.h"

namespace {

// The first "failures" calls to openListen() fail: with 2, the third succeeds. security stays at
// -1 until a transport is set, which tells "never set" from both real values.
struct ListenPorts : V2G::IListenPorts
{
    bool openListen(bool, std::uint16_t& port) override
    {
        ++opens;
        port = 54321;
        return opens > failures;
    }
    void setListenPort(std::uint16_t port) override { listenPort = port; }
    void setTransportSecurity(std::uint8_t s) override { security = s; }
    int opens = 0;
    int failures = 0;
    int listenPort = 0;
    int security = -1;
};

// The first row is the one that yields TLS; every other row changes a single input from it, so
// each condition is shown to rule TLS out alone.
TEST(SeccDiscoveryTest, TlsRule)
{
    struct Case
    {
        V2G::DiscoveryInputs in;
        bool tls;
    };
    const std::vector<Case> cases{
        {{0, true, true, 0, false}, true},
        {{16, true, true, 0, false}, false},
        {{0, false, true, 0, false}, false},
        {{0, true, false, 0, false}, false},
        {{0, true, true, 1, false}, false},
    };
    for (const auto& c : cases) {
        ListenPorts ports;
        bool prepared = false;
        // Starts as the opposite of the expected answer, so a call that left it unwritten would
        // fail.
        bool tls = !c.tls;
        ASSERT_TRUE(V2G::indSeccDiscovery(c.in, ports, prepared, tls));
        EXPECT_EQ(tls, c.tls);
        EXPECT_EQ(ports.security, c.tls ? 0 : 16);
        EXPECT_EQ(ports.listenPort, 54321);
    }
}

// The socket is opened on the third try and then kept: opens stays at 3 through later requests,
// while the transport follows each request, 0 with TLS and 16 without.
TEST(SeccDiscoveryTest, RepeatedRequestsKeepTheSocketAndTakeTheirOwnTransport)
{
    ListenPorts ports;
    ports.failures = 2;
    bool prepared = false;
    bool tls = false;
    ASSERT_TRUE(V2G::indSeccDiscovery({0, true, true, 0, false}, ports, prepared, tls));
    EXPECT_EQ(ports.opens, 3);
    EXPECT_TRUE(tls);
    EXPECT_EQ(ports.security, 0);
    ASSERT_TRUE(V2G::indSeccDiscovery({16, true, true, 0, false}, ports, prepared, tls));
    EXPECT_EQ(ports.opens, 3);
    EXPECT_FALSE(tls);
    EXPECT_EQ(ports.security, 16);
    ASSERT_TRUE(V2G::indSeccDiscovery({0, true, true, 0, false}, ports, prepared, tls));
    EXPECT_EQ(ports.opens, 3);
    EXPECT_TRUE(tls);
    EXPECT_EQ(ports.security, 0);
    // Asked again after a failed TLS attempt: still no TLS.
    ASSERT_TRUE(V2G::indSeccDiscovery({0, true, true, 1, false}, ports, prepared, tls));
    EXPECT_FALSE(tls);
    EXPECT_EQ(ports.security, 16);

    ListenPorts broken;
    // Three failures are one too many: the call gives up without choosing a transport.
    broken.failures = 3;
    // Still true from the requests above; left so, the call would reuse the prepared socket
    // instead of opening one.
    prepared = false;
    stationtest::LogCapture log;
    EXPECT_FALSE(V2G::indSeccDiscovery({0, true, true, 0, false}, broken, prepared, tls));
    EXPECT_EQ(broken.security, -1);
    EXPECT_TRUE(log.contains("[SCC] ERROR Setting V2G listen socket"));
}

} // namespace
