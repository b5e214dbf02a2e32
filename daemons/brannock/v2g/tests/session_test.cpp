// The application side of a session: error routines, and the modem supervision fed with host
// program lines, grid frequencies and link states.

#include "PlchostOracle.h"
#include "v2g/plc/PlchostLines.h"
#include "v2g/plc/cPLCMonitor.h"
#include "v2g/session/SessionClock.h"
#include "v2g/session/SessionErrors.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace V2G;
using namespace V2G::Plc;

namespace {

// These tests run the session error routines and the modem supervision without a vehicle, a modem
// or real waiting time. Error calls land in a sink that keeps them as one ordered list of strings,
// so each comparison checks order as well as content. The supervision gets journal lines either by
// a direct call or through a file that a watcher thread follows, grid frequencies through the
// store, and link states from a scripted queue. Its sleeps and timeouts run on a manual clock and
// manual timers, so a test decides when time passes; waits on threads and processes use real time
// with a bound.
struct RecordingSink : ISessionErrorSink
{
    void setResponseCode(std::uint64_t sessionId, const char* code) override
    {
        calls.push_back("code " + std::to_string(sessionId) + " " + code);
    }
    // The session id is dropped here, so a comparison of the recorded calls shows that a
    // notification was sent but not for which session.
    void setNotification(std::uint64_t, const char* notification) override
    {
        calls.push_back(std::string("notification ") + notification);
    }
    void newError(int id) override { calls.push_back("error " + std::to_string(id)); }
    void clearError(int id) override { calls.push_back("clear " + std::to_string(id)); }
    void clearReadyForHlc() override { calls.push_back("notReady"); }
    void setProtocolFinished() override { calls.push_back("finished"); }
    void fallbackToBasicCharging() override { calls.push_back("event 33"); }
    // One list serves all the callbacks. Separate lists would lose the order between, say, a
    // response code and the error that follows it.
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(SessionErrors, EachIdSetsItsCodeAndClosesAsTheTableSays)
{
    struct Case
    {
        int id;
        Calls expected;
    };
    // The rows show that setting a response code and closing the session are independent: 0 does
    // both, 7 closes without a code, 18 sets a code and leaves the session open, 24 only reports
    // the error. Where a session closes, the three closing calls come after the error, in the same
    // order.
    const std::vector<Case> cases{
        {0, {"code 7 FAILED_CertChainError", "error 0", "notReady", "finished", "event 33"}},
        {7, {"error 7", "notReady", "finished", "event 33"}},
        {11, {"code 7 FAILED", "error 11", "notReady", "finished", "event 33"}},
        {15, {"code 7 FAILED_SequenceError", "error 15", "notReady", "finished", "event 33"}},
        {18, {"code 7 FAILED_SignatureError", "error 18"}},
        {21, {"code 7 FAILED_UnknownSession", "error 21"}},
        {23, {"code 7 FAILED_WrongChargeParameter", "error 23", "notReady", "finished", "event 33"}},
        {24, {"error 24"}},
        {28, {"error 28"}},
        {29, {"error 29", "notReady", "finished", "event 33"}},
        {30, {"code 7 FAILED", "error 30", "notReady", "finished", "event 33"}},
        {31, {"code 7 FAILED", "error 31"}},
        {32, {"error 32"}},
        {34, {"error 34"}},
        {35, {"error 35"}},
        {-1, {"error -1"}},
    };
    for (const auto& c : cases) {
        // A fresh sink and log capture for each row keep one id's calls and messages out of the
        // next row's comparison.
        RecordingSink sink;
        stationtest::LogCapture log;
        SessionErrors(sink).raiseSessionError(7, c.id);
        EXPECT_EQ(sink.calls, c.expected) << "id " << c.id;
        // Of the ids tried, 35 and -1 lie outside the handled range and must leave this message,
        // yet they are still reported as errors. 34 is the highest id that must not log it.
        EXPECT_EQ(log.contains("[SCC] Error: Unhandled enum Value in cErrorHandler::eErrorId"), c.id > 34 || c.id < 0)
            << "id " << c.id;
    }
}

TEST(SessionErrors, EveryMessageFailureCodeIsAnIsoResponseCode)
{
    // The upper bound is inclusive, so an id added by raising kLastSessionErrorId is checked here
    // without a change to the test. A null code means that the id sets none and is skipped.
    for (int id = 0; id <= kLastSessionErrorId; ++id) {
        const char* code = sessionErrorRule(id).responseCode;
        if (code) {
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test: "FAILED_SequenceError" gives 0, while "OK" or "X_FAILED" gives npos.
            EXPECT_EQ(std::string(code).rfind("FAILED", 0), 0u) << id;
        }
    }
}

TEST(SessionErrors, SessionIdCheck)
{
    RecordingSink sink;
    SessionErrors errors(sink);
    // The first argument is the id the vehicle sent, the second the one the station assigned. A
    // match also clears error 21, so an earlier mismatch does not stay raised.
    EXPECT_TRUE(errors.checkSessionId(5, 5, true));
    EXPECT_EQ(sink.calls, (Calls{"clear 21"}));

    sink.calls.clear();
    stationtest::LogCapture log;
    EXPECT_FALSE(errors.checkSessionId(4, 5, false));
    // The code goes out under 5, the assigned id, not under the 4 that was received.
    EXPECT_EQ(sink.calls, (Calls{"code 5 FAILED_UnknownSession", "error 21"}));
    EXPECT_TRUE(log.contains("svc", QtCriticalMsg,
                             "[SCC] ERROR: Session ID sent by PEV (4) does not match with the one assigned by the EVSE (5)"));
    EXPECT_TRUE(log.contains("svc", QtCriticalMsg, "[SCC] V2G Session will be stopped!"));

    sink.calls.clear();
    EXPECT_FALSE(errors.checkSessionId(4, 5, true));
    // With the last argument true the session is closed as well, and here the closing calls come
    // before the code and the error, the reverse of the order raiseSessionError uses. There is
    // also no "notReady" entry.
    EXPECT_EQ(sink.calls, (Calls{"finished", "event 33", "code 5 FAILED_UnknownSession", "error 21"}));
}

TEST(SessionErrors, AbortSendsStopChargingWithoutEventOrError)
{
    RecordingSink sink;
    SessionErrors(sink).abortSession(9, "no tariff");
    // The reason text "no tariff" does not reach the sink, and neither an error id nor event 33 is
    // recorded. That sets an abort apart from a raised error that closes the session.
    EXPECT_EQ(sink.calls, (Calls{"code 9 FAILED", "notification StopCharging", "finished"}));
}

TEST(PlcFrequency, BaseAndLimits)
{
    struct Case
    {
        double base;
        double hz;
        double newBase;
        FrequencyState state;
    };
    // A base of 35.0 stands for one not yet known. From there 45.00 to 55.00 Hz selects 50 and
    // anything above that up to 65.00 selects 60; outside these bounds the base stays 35. The
    // state is then judged against the new base, so 55.00 is above the 50 Hz range while 55.01 is
    // below the 60 Hz one. A known base is kept even when the reading is out of range.
    const std::vector<Case> cases{
        {35.0, 49.99, 50.0, FrequencyState::InRange},
        {50.0, 52.51, 50.0, FrequencyState::Above},
        {50.0, 52.50, 50.0, FrequencyState::InRange},
        {50.0, 52.509, 50.0, FrequencyState::InRange}, // truncated to 52.50
        {50.0, 46.99, 50.0, FrequencyState::Below},
        {50.0, 47.00, 50.0, FrequencyState::InRange},
        {35.0, 55.00, 50.0, FrequencyState::Above},
        {35.0, 55.01, 60.0, FrequencyState::Below},
        {35.0, 45.00, 50.0, FrequencyState::Below},
        {35.0, 44.99, 35.0, FrequencyState::BaseUnknown},
        {35.0, 65.01, 35.0, FrequencyState::BaseUnknown},
        {35.0, 65.00, 60.0, FrequencyState::Above},
        {60.0, 57.71, 60.0, FrequencyState::Below},
        {60.0, 57.72, 60.0, FrequencyState::InRange},
        {60.0, 62.28, 60.0, FrequencyState::InRange},
        {60.0, 62.29, 60.0, FrequencyState::Above},
    };
    for (const auto& c : cases) {
        const FrequencyCheck check = checkFrequency(c.base, c.hz);
        EXPECT_DOUBLE_EQ(check.base, c.newBase) << c.hz;
        EXPECT_EQ(check.state, c.state) << c.hz;
        // The bases are the exact literals 35, 50 and 60, so comparing the doubles with != is
        // reliable here.
        EXPECT_EQ(check.baseChanged, c.base != c.newBase) << c.hz;
    }
}

// The number that opens each of these lines is the host program's trace index. The supervision
// compares it with the last one it saw, so the order in which a test feeds the lines matters.
const QString kResetStart = QStringLiteral("120 eth1 00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x.nvm (1) (1a2b:3C4d)");
const QString kRunning =
    QStringLiteral("121 eth1 00:b0:52:11:22:33 MAC-QCA7005-3.1.0.01-01-20180101-CS is running");
const QString kBootLoader = QStringLiteral("122 eth1 00:B0:52:00:00:01 BootLoader is running");
// Index 7 is below the 120 to 122 of the other lines, so this one has to be fed before them. Fed
// after them it would look like a restart of the host program.
const QString kFromMemory = QStringLiteral("7 eth1 00:B0:52:11:22:33 Read Module from Memory");

TEST(PlcLines, PatternsOfOneInterface)
{
    const PlchostPatterns eth1(QStringLiteral("eth1"));
    EXPECT_TRUE(eth1.isResetStart(kResetStart));
    EXPECT_TRUE(eth1.isFirmwareRunning(kRunning));
    EXPECT_TRUE(eth1.isBootLoader(kBootLoader));
    EXPECT_TRUE(eth1.isModuleFromMemory(kFromMemory));
    EXPECT_FALSE(eth1.isFirmwareRunning(QString(kRunning).replace("QCA7005", "QCA7004")));
    // The file name's dot is the pattern's: any one character but a line end.
    for (const char* dot : {"X", "_", "\xE2\x80\xA8", "\xF0\x9F\x94\x8C"})
        EXPECT_TRUE(eth1.isResetStart(QString(kResetStart).replace(QStringLiteral("QCA700x.nvm"),
                                                                   QStringLiteral("QCA700x") + QString::fromUtf8(dot) + QStringLiteral("nvm"))))
            << dot;
    // The position of the dot must be filled by one character: a line feed is refused, and so is
    // nothing at all.
    EXPECT_FALSE(eth1.isResetStart(QString(kResetStart).replace(QStringLiteral("QCA700x.nvm"), QStringLiteral("QCA700x\nnvm"))));
    EXPECT_FALSE(eth1.isResetStart(QString(kResetStart).replace(QStringLiteral("QCA700x.nvm"), QStringLiteral("QCA700xnvm"))));

    // "eth1" is a prefix of "eth10", so a matcher that compared only the common part would take
    // the other interface's lines.
    const PlchostPatterns other(QStringLiteral("eth10"));
    for (const auto& line : {kResetStart, kRunning, kBootLoader, kFromMemory})
        EXPECT_FALSE(other.isResetStart(line) || other.isFirmwareRunning(line) || other.isBootLoader(line) ||
                     other.isModuleFromMemory(line))
            << line.toStdString();

    // The name is text, not a pattern.
    const PlchostPatterns dotted(QStringLiteral("eth.1"));
    EXPECT_FALSE(dotted.isBootLoader(QStringLiteral("1 ethX1 00:B0:52:00:00:01 BootLoader is running")));
    EXPECT_TRUE(dotted.isBootLoader(QStringLiteral("1 eth.1 00:B0:52:00:00:01 BootLoader is running")));

    EXPECT_EQ(PlchostPatterns::traceIndex(kRunning), std::optional<std::uint64_t>(121));
    EXPECT_EQ(PlchostPatterns::traceIndex(QStringLiteral("x 1 2")), std::nullopt);
    // The digits exceed the largest 64-bit value, 18446744073709551615. The result must be empty
    // rather than a wrapped number, which could pass for a low index and so for a restart.
    EXPECT_EQ(PlchostPatterns::traceIndex(QStringLiteral("99999999999999999999999 a")), std::nullopt);
}

// The hand matchers find what the case-insensitive regular expressions find: the forms in any
// case, with letters that fold to ASCII (the Kelvin sign, the long s), moved, cut, doubled,
// after other text, with a byte off, a surrogate alone or paired, for plain and odd names.
TEST(PlcLines, PatternsFindWhatTheRegularExpressionsFind)
{
    const QString kelvin = QString(QChar(0x212A));
    const QString longS = QString(QChar(0x17F));
    const QString lone = QString(QChar(0xD800));
    // This one character takes two QChars, so it shows whether a matcher counts characters or code
    // units where the pattern allows any one character.
    const QString pair = QString::fromUcs4(U"\U0001F50C");
    QStringList lines;
    for (const QString& line : {kResetStart, kRunning, kBootLoader, kFromMemory}) {
        lines << line << line.toLower() << line.toUpper() << QStringLiteral("x ") + line << line + QStringLiteral(" x")
              << line + QLatin1Char(' ') + line << QStringLiteral("12") + line << line.left(line.size() - 1)
              << line.mid(1) << line.mid(line.indexOf(QLatin1Char(' '))) << QString(line).replace(QLatin1Char('s'), longS)
              << QString(line).replace(QLatin1Char('S'), longS) << line + lone << lone + line << pair + line
              << QString(line).replace(QLatin1Char(' '), QStringLiteral("  "))
              << QString(line).replace(QStringLiteral("eth1"), QStringLiteral("ETH1"))
              << QString(line).replace(QStringLiteral("eth1"), QStringLiteral("eth1 eth1"))
              << QStringLiteral("1 eth1 ") + line;
        // Each position is changed to the next code unit and also removed. Some changes still
        // match, such as a digit that becomes another digit, so no result is written down here;
        // the regular expressions decide it.
        for (int i = 0; i < line.size(); ++i) {
            QString changed = line;
            changed[i] = QChar(line.at(i).unicode() + 1);
            lines << changed << QString(line).remove(i, 1);
        }
    }
    // These lines sit on borders that are easy to get wrong by hand: letters that fold to k or s,
    // a digit too few or too many, the various line ends, the largest 64-bit index and the one
    // after it, and a decimal digit outside ASCII.
    lines << QString(kRunning).replace(QStringLiteral("-CS "), QStringLiteral("-C") + kelvin + QLatin1Char(' '))
          << QString(kRunning).replace(QStringLiteral("-CS "), QStringLiteral("-c") + longS + QLatin1Char(' '))
          << QString(kRunning).replace(QStringLiteral("-CS "), QStringLiteral("-C1 "))
          << QString(kRunning).replace(QStringLiteral("7005-3.1"), QStringLiteral("7006-3.2"))
          << QString(kRunning).replace(QStringLiteral("7005-3.1"), QStringLiteral("7007-3.1"))
          << QString(kRunning).replace(QStringLiteral("20180101"), QStringLiteral("2018010"))
          << QString(kResetStart).replace(QStringLiteral("1a2b:3C4d"), QStringLiteral(":3C4d"))
          << QString(kResetStart).replace(QStringLiteral("1a2b:3C4d"), QStringLiteral("1a2b:3C4g"))
          << QString(kResetStart).replace(QStringLiteral("(1)"), QStringLiteral("(12)"))
          << QString(kResetStart).replace(QStringLiteral("QCA700x.nvm"), QStringLiteral("QCA700xXnvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x\nnvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x\rnvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x\u0085nvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x\u2028nvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x") + pair + QStringLiteral("nvm"))
          << QString(kResetStart).replace(QStringLiteral("x.nvm"), QStringLiteral("x") + lone + QStringLiteral("nvm"))
          << QStringLiteral("18446744073709551615 eth1 x") << QStringLiteral("18446744073709551616 eth1 x")
          << QStringLiteral("007 x") << QStringLiteral("7") << QStringLiteral("7 ") << QStringLiteral(" 7 x")
          << QStringLiteral("\u0663 eth1 00:B0:52:00:00:01 BootLoader is running") << QString() << lone;
    // Among the names are one full of regular expression operators, one with a letter that folds
    // to ASCII, and an empty one. The name must be taken literally in both matchers for them to
    // agree.
    for (const QString& name : {QStringLiteral("eth1"), QStringLiteral("ETH1"), QStringLiteral("eth.1"),
                                QStringLiteral("e(t)h[1]+*"), QStringLiteral("se") + kelvin, QString()}) {
        const PlchostPatterns patterns(name);
        const plcoracle::Forms forms(name);
        // The unchanged lines stay in the list, so each name is tried on lines written for eth1 as
        // well as on lines that carry the name itself or its upper-case form.
        QStringList named = lines;
        for (const QString& line : lines)
            named << QString(line).replace(QStringLiteral("eth1"), name)
                  << QString(line).replace(QStringLiteral("eth1"), name.toUpper());
        // disagreement returns null when both sides agree and otherwise the name of the form on
        // which they differ.
        for (const QString& line : named)
            EXPECT_EQ(plcoracle::disagreement(patterns, forms, line), nullptr)
                << name.toStdString() << ": " << line.toStdString();
    }
}

class ManualClock : public ISessionClock
{
public:
    // The time moves on before the hook runs, so a hook that looks for 3000 sees it at the end of
    // the sleep that reaches it. This lets a test feed journal lines while the code under test is
    // still inside a blocking call.
    void sleepMs(int ms) override
    {
        now += ms;
        if (onSleep)
            onSleep(now);
    }
    // Events are really processed, so calls queued from other threads still arrive during a
    // simulated wait.
    void processEvents() override { QCoreApplication::processEvents(); }
    qint64 nowMs() const override { return now; }
    qint64 now = 0;
    std::function<void(qint64)> onSleep;
};

class ScriptedStack : public IModemStack
{
public:
    std::uint8_t linkState() override
    {
        ++reads;
        // An exhausted script answers 255, which matches neither of the states 0 and 1 that the
        // tests wait for. Leaving the queue empty therefore simulates a link that never comes up.
        if (states.empty())
            return 255;
        const std::uint8_t s = states.front();
        states.pop_front();
        return s;
    }
    bool setKey(std::vector<std::uint8_t> nmk) override
    {
        keys.push_back(std::move(nmk));
        return true;
    }
    std::deque<std::uint8_t> states;
    std::vector<std::vector<std::uint8_t>> keys;
    int reads = 0;
};

class PlcMonitorTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so the timer factory is obtained
    // before the monitor is constructed.
    PlcMonitorTest() : timers(ManualTimerFactory::installed())
    {
        root.makeDir(QStringLiteral("/run"));
        journalPath = root.file(QStringLiteral("/run/plchost.journal"));
        QFile file(journalPath);
        // The journal has to exist before start(), because init fails on a missing file. gtest's
        // ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool start(IModemStack* stack = nullptr)
    {
        return monitor.init(&store, stack, QStringLiteral("eth1"), QStringLiteral("00:01:87:00:00:01"),
                            makeFileJournalReader(journalPath));
    }
    // The store announces the change to the monitor.
    void setHz(double hz) { store.setGridHz(hz); }

    stationtest::ScratchRoot root;
    ManualTimerFactory& timers;
    QString journalPath;
    cDatabase store;
    ManualClock clock;
    // Declared last, the monitor is destroyed first, while the clock, the store and the scratch
    // directory it works with still exist.
    cPLCMonitor monitor{clock};
};

TEST_F(PlcMonitorTest, JournalLinesDriveTheModemView)
{
    stationtest::LogCapture log;
    ASSERT_TRUE(start());
    EXPECT_FALSE(monitor.isQcaOperational());

    monitor.CatchedNewPlchostTraceEntries(kFromMemory);
    EXPECT_TRUE(monitor.isQcaOperational());

    monitor.CatchedNewPlchostTraceEntries(kResetStart);
    EXPECT_TRUE(monitor.resetInProgress());
    EXPECT_FALSE(monitor.isQcaOperational());
    // The start of a reset arms a timer of 20 s that bounds how long the reset may take. It
    // elapses only when the test fires it.
    ManualTimer* watch = timers.last();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isActive());
    EXPECT_EQ(watch->interval(), 20000);

    monitor.CatchedNewPlchostTraceEntries(kRunning);
    EXPECT_FALSE(monitor.resetInProgress());
    EXPECT_TRUE(monitor.isQcaOperational());
    EXPECT_TRUE(log.contains("[cPLCMonitor] ...QCA's reset in interface  eth1  finished."));

    // A reset that never finishes.
    monitor.CatchedNewPlchostTraceEntries(QString(kResetStart).replace("120", "130"));
    ASSERT_TRUE(monitor.resetInProgress());
    timers.last()->fire();
    EXPECT_FALSE(monitor.resetInProgress());
    EXPECT_TRUE(log.contains("went wrong (timeout)"));

    // The host program restarted: its index starts again.
    monitor.CatchedNewPlchostTraceEntries(QString(kResetStart).replace("120", "140"));
    ASSERT_TRUE(monitor.resetInProgress());
    // The text matches none of the known forms; the drop of the index from 140 to 3 alone ends the
    // pending reset.
    monitor.CatchedNewPlchostTraceEntries(QStringLiteral("3 eth1 something else"));
    EXPECT_FALSE(monitor.resetInProgress());
    EXPECT_TRUE(log.contains("was restarted: old index: 140 , new index: 3"));
}

TEST_F(PlcMonitorTest, BootLoaderDuringAFrequencyFaultTakesTheModemDown)
{
    ASSERT_TRUE(start());
    monitor.CatchedNewPlchostTraceEntries(kFromMemory);
    setHz(50.0);
    // 53.0 is above the 52.50 limit of a 50 Hz grid, so the fault is already present when the boot
    // loader reports.
    setHz(53.0);
    monitor.CatchedNewPlchostTraceEntries(kResetStart);
    monitor.CatchedNewPlchostTraceEntries(kBootLoader);
    EXPECT_FALSE(monitor.resetInProgress());
    EXPECT_FALSE(monitor.qcaUp());
}

TEST_F(PlcMonitorTest, EveryOutOfRangeUpdateReportsTheModemOutOfOperation)
{
    ASSERT_TRUE(start());
    monitor.CatchedNewPlchostTraceEntries(kFromMemory);
    int out = 0;
    // No event loop runs between the updates below, so the counts also show that the signal is
    // emitted within the store's call.
    QObject::connect(&monitor, &cPLCMonitor::sigPLCIsOutOfOperation, [&] { ++out; });
    setHz(49.99);
    EXPECT_DOUBLE_EQ(monitor.baseFrequency(), 50.0);
    EXPECT_EQ(out, 0);
    setHz(52.51);
    setHz(52.52);
    // Two updates in a row are out of range and each one is reported, not just the step from good
    // to bad.
    EXPECT_EQ(out, 2);
    EXPECT_FALSE(monitor.isQcaOperational());
    setHz(52.50);
    EXPECT_EQ(out, 2);
    // Back in range, the modem counts as operational again without a new journal line; the earlier
    // one still holds.
    EXPECT_TRUE(monitor.isQcaOperational());
}

TEST_F(PlcMonitorTest, TheJournalFileIsFollowedInItsOwnThread)
{
    {
        QFile file(journalPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("1 eth1 old line\n");
    }
    ASSERT_TRUE(start());
    QFile file(journalPath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(kResetStart.toUtf8() + "\n");
    // QFile buffers what it writes. Without the flush the watcher, which reads the file on its
    // own, might not see the line before the wait runs out.
    file.flush();
    // The line is read in the watcher's thread and handled in this one, so the condition has to
    // process events for it to reach the monitor.
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return monitor.resetInProgress();
        },
        3000));
    file.write(kRunning.toUtf8() + "\n");
    file.flush();
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return monitor.isQcaOperational();
        },
        3000));
}

// STATION_PLC_JOURNAL names the file a simulated modem writes; its history counts as the
// journal's. Unset, the daemon reads the systemd journal.
TEST_F(PlcMonitorTest, TheSeamVariableNamesTheJournalFile)
{
    {
        QFile file(journalPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Both lines are written before init, so the monitor can become operational only if it
        // reads what the file already holds.
        file.write(kResetStart.toUtf8() + "\n" + kRunning.toUtf8() + "\n");
    }
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, which is why the restore below tests isNull.
    const QByteArray previous = qgetenv("STATION_PLC_JOURNAL");
    qputenv("STATION_PLC_JOURNAL", journalPath.toUtf8());
    const bool started = monitor.init(&store, nullptr, QStringLiteral("eth1"), QString(), makeModemJournalReader());
    if (previous.isNull())
        qunsetenv("STATION_PLC_JOURNAL");
    else
        qputenv("STATION_PLC_JOURNAL", previous);
    // The result is checked only after the environment is restored, since a failed ASSERT returns
    // at once and would leave the variable set for later tests.
    ASSERT_TRUE(started);
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return monitor.isQcaOperational();
        },
        3000));
}

// The watcher sleeps in its wait for the journal: a new line comes out at once, and a stop ends
// the wait at once rather than at its bound.
TEST_F(PlcMonitorTest, TheWatcherHandsOnALineAtOnceAndItsStopEndsItsWait)
{
    auto watcher = std::make_unique<cJournalWatcher>(makeFileJournalReader(journalPath));
    ASSERT_TRUE(watcher->setup(QStringLiteral("plc-post-up-eth1.service"), 30));
    // The lambda is connected without a receiver object, so it runs in the thread that emits the
    // signal. The counter therefore has to be atomic, and the wait below needs no event
    // processing.
    std::atomic<int> lines{0};
    QObject::connect(watcher.get(), &cJournalWatcher::journaldOutput, [&](const QString&) { ++lines; });
    watcher->start();
    {
        QFile file(journalPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(kRunning.toUtf8() + "\n");
    }
    EXPECT_TRUE(stationtest::waitFor([&] { return lines == 1; }, 3000));
    QElapsedTimer timer;
    timer.start();
    // Destroying the watcher has to stop and join its thread, so the time measured covers the
    // whole shutdown.
    watcher.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

// A stop asked while no interruption is: the thread says why it leaves, then that it left.
TEST_F(PlcMonitorTest, AStoppedWatcherSaysItLeft)
{
    stationtest::LogCapture log;
    auto watcher = std::make_unique<cJournalWatcher>(makeFileJournalReader(journalPath));
    ASSERT_TRUE(watcher->setup(QStringLiteral("plc-post-up-eth1.service"), 30));
    watcher->start();
    // Waiting for the entry message makes sure that the stop reaches a thread already running; a
    // stop before that could take another path and log other lines.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cJournalWatcher]: Entering Journal Watcher Thread"); },
                                     3000));
    watcher->requestStop();
    ASSERT_TRUE(stationtest::waitFor([&] { return watcher->isFinished(); }, 3000));
    const QStringList lines = log.lines();
    const int forced = lines.indexOf("[cJournalWatcher]: Force leaving Journal Watcher Thread");
    // indexOf gives -1 for a missing line. Without this check the comparison below would then look
    // for index 0.
    ASSERT_GE(forced, 0) << log.dump().toStdString();
    // The two messages must be neighbours in the log, so a line logged between them would fail the
    // test.
    EXPECT_EQ(lines.indexOf("[cJournalWatcher]: leaving Journal Watcher Thread"), forced + 1);
}

TEST_F(PlcMonitorTest, MissingJournalLeavesTheModemDown)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(monitor.init(&store, nullptr, QStringLiteral("eth1"), QString(),
                              makeFileJournalReader(root.file(QStringLiteral("/run/none")))));
    // A failed init leaves the monitor usable: the calls below return their "no link" answers.
    EXPECT_TRUE(log.contains("[cPLCMonitor] ERROR: Setup for reading traces from journald failed"));
    EXPECT_FALSE(monitor.isQcaOperational());
    EXPECT_EQ(monitor.getLinkState(), 255);
    EXPECT_FALSE(monitor.setNmk(false));
}

TEST_F(PlcMonitorTest, ValidationKeepsItsMaskAcrossPasses)
{
    ScriptedStack stack;
    ASSERT_TRUE(start(&stack));
    // Pass 1: position 0 matches; pass 2: nothing; pass 3: position 1 matches.
    stack.states = {0, 1, 1, 1, 1, 0};
    int readings = 0;
    EXPECT_TRUE(monitor.validateLinkState(6, 2, 2, 6, 0, readings));
    EXPECT_EQ(readings, 6);
    // An initial wait of 6 s and six readings 2 s apart add up to 18000 ms on the manual clock.
    EXPECT_EQ(clock.now, 6000 + 6 * 2000);

    stack.states.clear();
    EXPECT_FALSE(monitor.validateLinkState(6, 2, 2, 6, 0, readings));
    // The count continues from the caller's value: 6 from the first call plus 6 more, all of which
    // read 255.
    EXPECT_EQ(readings, 12);
    EXPECT_FALSE(monitor.validateLinkState(0, 0, 9, 8, 0, readings));
}

TEST_F(PlcMonitorTest, NewKeysAreRandomAndNeverLogged)
{
    ScriptedStack stack;
    ASSERT_TRUE(start(&stack));
    stationtest::LogCapture log;
    stack.states = {0, 0};
    ASSERT_TRUE(monitor.setNmk(false));
    stack.states = {0, 0};
    ASSERT_TRUE(monitor.setNmk(false));
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(stack.keys.size(), 2u);
    EXPECT_EQ(stack.keys[0].size(), 16u);
    EXPECT_NE(stack.keys[0], stack.keys[1]);
    stack.states = {1, 1};
    ASSERT_TRUE(monitor.setNmk(true));
    // With true the previous key is set again and the link is expected in state 1 rather than 0,
    // as the script above supplies.
    EXPECT_EQ(stack.keys[2], stack.keys[1]);
    // The 16 bytes give 32 hex digits. The search ignores case, so a key printed in upper case
    // would be found too. The capture was opened before the first key was made, so it covers each
    // setNmk call up to here.
    const QString hex = QByteArray(reinterpret_cast<const char*>(stack.keys[1].data()), 16).toHex();
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(hex, Qt::CaseInsensitive));
    EXPECT_TRUE(log.contains("[cPLCMonitor] NMK set and QCA link is in valid state"));

    // A link that never comes.
    EXPECT_FALSE(monitor.setNmk(false));
    EXPECT_TRUE(log.contains("[cPLCMonitor] ERROR: Obtaining QCA Link Status failed after 24  seconds."));
}

TEST_F(PlcMonitorTest, ResetRequestsStartTheScriptsAndJudgeTheReset)
{
    const QString stub = stationtest::builtProgram(QStringLiteral("platform/sim/scriptstub/recording-stub.sh"));
    // The recording stub takes the place of both programs under the scratch root and writes its
    // arguments to a .calls file beside each of them.
    for (const char* program : {"/bin/systemctl", "/usr/bin/plcmng.sh"}) {
        root.makeDir(QFileInfo(QString::fromLatin1(program)).path());
        ASSERT_TRUE(QFile::copy(stub, root.file(program)));
    }
    ASSERT_TRUE(start());
    stationtest::LogCapture log;

    // Nothing seen of a reset: too short, next try a full one.
    EXPECT_TRUE(monitor.resetQca(false));
    EXPECT_TRUE(log.contains("operation was too short (aprox. 0  seconds)"));

    // The reset shows up in the journal and ends after 5 s.
    clock.onSleep = [&](qint64 now) {
        if (now == 3000)
            monitor.CatchedNewPlchostTraceEntries(kResetStart);
        if (now == 8000)
            monitor.CatchedNewPlchostTraceEntries(QString(kRunning).replace("121", "200"));
    };
    clock.now = 0;
    EXPECT_FALSE(monitor.resetQca(true));
    EXPECT_TRUE(log.contains("[cPLCMonitor] After 5  seconds, QCA device should be back from reset now"));
    // The scripts run as processes of their own, so their records may appear after resetQca has
    // returned. Counting two line ends waits for both records to be complete before the exact
    // comparison.
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            return root.readFile("/usr/bin/plcmng.sh.calls").count('\n') == 2 &&
                   root.readFile("/bin/systemctl.calls") == "restart plc-post-up-eth1.service\n";
        },
        3000));
    EXPECT_EQ(root.readFile("/usr/bin/plcmng.sh.calls"), "reset eth1\nreset eth1\n");
}

} // namespace
