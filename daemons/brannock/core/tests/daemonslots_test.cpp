// The process object's own slots in the driver program: phase-switch requests with their
// settling time and one machine thread, store announcements (plug-session counter,
// simulation, energy-meter check) and the grid records of a factory reset.

#include "DriverFixture.h"
#include "ProcessThreads.h"

#include "stationtest/TroubleCodeDaemons.h"

#include "station/runtime.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace {
constexpr char kPhaseThread[] = "PhaseSwitchStat";

class DaemonSlots : public BrannockDriver
{
protected:
    // The reader takes new lines only while it waits: an empty ending is found at once.
    int dltCount(const QString& ending)
    {
        m_dlt.waitForLine(QString(), 0);
        return m_dlt.count(ending);
    }
    bool dltMentions(const QString& text)
    {
        m_dlt.waitForLine(QString(), 0);
        return m_dlt.lines().join(QLatin1Char('\n')).contains(text);
    }
    bool phaseThreadRuns() { return threadNames(m_daemon->pid()).contains(QLatin1String(kPhaseThread)); }
    // The seconds of the last wait warning.
    double waitShown()
    {
        const QRegularExpression pattern(QStringLiteral("You need to wait ([0-9.]+) sec!"));
        double seconds = -1;
        for (const QString& line : m_dlt.lines()) {
            const auto match = pattern.match(line);
            if (match.hasMatch())
                seconds = match.captured(1).toDouble();
        }
        return seconds;
    }
};
} // namespace

TEST_F(DaemonSlots, SwitchThroughEStateDropsARequestDuringTheSettlingTime)
{
    startDaemon();
    command("evia 1");
    QElapsedTimer clock;
    command("phase 1");
    clock.start();
    ASSERT_TRUE(waitForOutput("impossible=1")) << m_daemon->output().toStdString();
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Phase switch through E state]", 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return phaseThreadRuns(); }, 5000));

    ASSERT_TRUE(stationtest::waitFor([&] { return clock.elapsed() >= 1000; }, 2000));
    command("phase 3");
    ASSERT_TRUE(m_dlt.waitForLine("sec!]", 5000));
    const double shown = waitShown();
    // About 89 s: a second has passed of the 90 (neither the full time nor milliseconds).
    EXPECT_GT(shown, 87.0);
    EXPECT_LT(shown, 89.9);
    EXPECT_EQ(dltCount("[cDaemon] Phase switch through E state]"), 1) << "one settling timer per accepted request";

    // Completion releases the machine and its thread; the settling time runs on.
    command("phasedone");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Stopping the PhaseSwitchStateMachineThread...]", 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return !phaseThreadRuns(); }, 5000));
    command("phase 3");
    EXPECT_TRUE(stationtest::waitFor([&] { return dltCount("sec!]") == 2; }, 5000));
    EXPECT_FALSE(m_daemon->output().contains("impossible=0"));
}

TEST_F(DaemonSlots, ImmediateSwitchSettlesAfterOneSecondAndKeepsTheRunningMachine)
{
    startDaemon();
    command("evia 0");
    command("phase 3");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Immediate phase configuration change]", 5000));
    ASSERT_TRUE(waitForOutput("impossible=0", 5000)) << m_daemon->output().toStdString();

    // Settled but not completed: a new settling time, no second machine.
    command("phase 1");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] PhaseSwitchStateMachine thread already initialized!]", 5000));
    EXPECT_EQ(dltCount("[cDaemon] Immediate phase configuration change]"), 2);
    EXPECT_EQ(threadNames(m_daemon->pid()).count(QLatin1String(kPhaseThread)), 1);

    command("phasedone");
    EXPECT_TRUE(stationtest::waitFor([&] { return !phaseThreadRuns(); }, 5000));
    // A completion without a switch only tells that it releases.
    command("phasedone");
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return dltCount("[cDaemon] Releasing the phase switch resources...]") == 2; }, 5000));
    EXPECT_EQ(dltCount("[cDaemon] Stopping the PhaseSwitchStateMachineThread...]"), 1);
}

TEST_F(DaemonSlots, PlugSessionCounterAndChargingDurationArePersisted)
{
    startDaemon();
    command("plug 4294967301");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] New PlugSession for Persistency:  4294967301]", 5000));
    EXPECT_EQ(readKey("PlugSession"), 5u);
    EXPECT_EQ(readKey("PlugSessionEx"), 1u);
    // The store's announcement reaches the process object once.
    EXPECT_EQ(dltCount("[cDaemon] New PlugSession for Persistency:  4294967301]"), 1);

    // The charge timer's stop persists the cumulative duration.
    command("duration 7200");
    command("readi CumulativeChargingDuration");
    ASSERT_TRUE(waitForOutput("read CumulativeChargingDuration "));
    EXPECT_FALSE(m_daemon->output().contains("read CumulativeChargingDuration 7200")) << "kept until the timer stops";
    command("update 138");
    command("readi CumulativeChargingDuration");
    EXPECT_TRUE(waitForOutput("read CumulativeChargingDuration 7200"));
}

TEST_F(DaemonSlots, SigtermDuringASwitchJoinsItsThread)
{
    startDaemon();
    command("evia 1");
    command("phase 1");
    ASSERT_TRUE(stationtest::waitFor([&] { return phaseThreadRuns(); }, 5000));
    EXPECT_EQ(m_daemon->terminate(), 0);
    m_daemon.reset();
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Stopping the PhaseSwitchStateMachineThread...]", 5000));
}

TEST_F(DaemonSlots, ASwitchThreadOutlivingTheWaitIsReleasedOnceItHasFinished)
{
    startDaemon();
    command("evia 0");
    command("slowswitch 10000");
    command("phase 3");
    ASSERT_TRUE(waitForOutput("slow switch holds")) << m_daemon->output().toStdString();

    // The completion waits its 200 ms, not the machine's ten seconds, and forgets the switch.
    int from = m_daemon->output().size();
    command("complete");
    ASSERT_TRUE(waitForOutput("switches running=", 10000, from));
    const QRegularExpression took(QStringLiteral("completed in (\\d+) ms"));
    const auto match = took.match(m_daemon->output(), from);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GE(match.captured(1).toInt(), 200);
    EXPECT_LT(match.captured(1).toInt(), 2000);
    EXPECT_TRUE(m_daemon->output().contains("switches running=0 finishing=1")) << m_daemon->output().toStdString();
    EXPECT_TRUE(m_dlt.waitForLine(
        "[cDaemon] PhaseSwitchStateMachineThread still running, released when it has finished]", 5000));
    EXPECT_TRUE(phaseThreadRuns());
    EXPECT_FALSE(m_daemon->output().contains("slow switch machine deleted")) << "deleted under its running thread";

    // A new request builds its own machine meanwhile; its completion leaves the old one alone.
    command("slowswitch 0");
    ASSERT_TRUE(waitForOutput("impossible=0", 5000));
    command("phase 1");
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return threadNames(m_daemon->pid()).count(QLatin1String(kPhaseThread)) == 2; }, 5000));
    command("phasedone");
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return threadNames(m_daemon->pid()).count(QLatin1String(kPhaseThread)) == 1; }, 5000));
    EXPECT_FALSE(m_daemon->output().contains("slow switch machine deleted"));

    // Once the old thread ends, its machine, factory and thread object go, each once.
    from = m_daemon->output().size();
    command("switchgo");
    EXPECT_TRUE(waitForOutput("slow switch machine deleted, thread finished=1", 5000, from));
    EXPECT_TRUE(waitForOutput("phase switch thread deleted", 5000, from));
    EXPECT_TRUE(stationtest::waitFor([&] { return !phaseThreadRuns(); }, 5000));
    from = m_daemon->output().size();
    command("switches");
    EXPECT_TRUE(waitForOutput("switches running=0 finishing=0", 5000, from));
    EXPECT_EQ(m_daemon->output().count("slow switch machine deleted"), 1);
    EXPECT_EQ(m_daemon->output().count("phase switch thread deleted"), 1);
    EXPECT_FALSE(dltMentions("from another thread"));
}

TEST_F(DaemonSlots, SigtermWhileASwitchThreadOutlivesItsWaitEndsCleanly)
{
    const struct
    {
        const char* name;
        bool completedFirst;
    } cases[] = {{"switch completed, thread still busy", true}, {"switch still running", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startDaemon();
        command("slowswitch 1500");
        command("phase 3");
        ASSERT_TRUE(waitForOutput("slow switch holds")) << m_daemon->output().toStdString();
        if (c.completedFirst) {
            command("complete");
            ASSERT_TRUE(waitForOutput("switches running=0 finishing=1"));
        }
        ASSERT_FALSE(m_daemon->output().contains("slow switch ends")) << "the hold ended before the signal";

        // The end waits for the busy thread (bounded) and releases its objects after it.
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(m_daemon->terminate(), 0);
        EXPECT_LT(clock.elapsed(), 3000);
        const QString out = m_daemon->output();
        EXPECT_TRUE(out.contains("slow switch ends, hold over")) << out.toStdString();
        EXPECT_EQ(out.count("slow switch machine deleted, thread finished=1"), 1) << out.toStdString();
        EXPECT_EQ(out.count("phase switch thread deleted"), 1) << out.toStdString();
        m_daemon.reset();
        EXPECT_FALSE(dltMentions("did not stop"));
        EXPECT_FALSE(dltMentions("from another thread"));
    }
}

// A worker thread that does not end within the daemon's wait for it (a call blocked on a
// peer that stopped answering): the daemon frees nothing it may still use (the store, the
// bus, the clock, the statics after main) and ends at once after that wait, with the status of
// every stop. The held call would go on as soon as the store is destroyed and read it: it
// never does.
TEST_F(DaemonSlots, AThreadThatDoesNotStopEndsTheProcessWithoutItsTeardown)
{
    for (const char* thread : {"SECC", "MachineAppThread", "ModbusProcessingThread"}) {
        SCOPED_TRACE(thread);
        const QString name = QLatin1String(thread);
        startDaemon();
        command(QStringLiteral("hold %1 8000").arg(name));
        // The V2G thread takes its queue between its attempt's waits.
        ASSERT_TRUE(waitForOutput(name + QStringLiteral(" held"), 40000)) << m_daemon->output().toStdString();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(m_daemon->terminate(), 0);
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_FALSE(m_daemon->output().contains(name + QStringLiteral(" hold over"))) << m_daemon->output().toStdString();
        m_daemon.reset();
        EXPECT_TRUE(m_dlt.waitForLine(QStringLiteral("[cDaemon] Thread %1 did not stop]").arg(name), 5000));
        EXPECT_TRUE(m_dlt.waitForLine(QStringLiteral("[cDaemon] Ending the process without its teardown]"), 5000));
    }
}

TEST_F(DaemonSlots, SimulationSwitchesDemoModeAndThePersistedFlag)
{
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), station::qbusAddress(),
                   QStringLiteral("type='method_call',interface='org.freedesktop.DBus.Properties',member='Set'")});
    ASSERT_TRUE(monitor.waitForStarted());
    QString seen;
    const auto sets = [&] {
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
        return seen.count(QStringLiteral("demoModeEnable"));
    };
    startDaemon();

    command("sim 1");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Enable Simulation]", 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return sets() == 1; }, 5000)) << seen.toStdString();
    EXPECT_TRUE(seen.contains("boolean true")) << seen.toStdString();
    command("readi SimulationOnOff");
    EXPECT_TRUE(waitForOutput("read SimulationOnOff 1"));

    command("sim 0");
    EXPECT_TRUE(waitForOutput("reboot requested"));
    ASSERT_TRUE(stationtest::waitFor([&] { return sets() == 2; }, 5000)) << seen.toStdString();
    EXPECT_TRUE(seen.contains("boolean false")) << seen.toStdString();
    command("readi SimulationOnOff");
    EXPECT_TRUE(waitForOutput("read SimulationOnOff 0"));
    monitor.terminate();
    monitor.waitForFinished();
}

TEST_F(DaemonSlots, EnergyMeterLossStopsChargingOnlyOnNewHardware)
{
    const struct
    {
        const char* komIdent;
        int appState;
        const char* expected; // last line of the check, or none
        bool error;
    } cases[] = {
        {R"({"HwFvkMajor":1})", 24, nullptr, false},
        {R"({"HwFvkMajor":2})", 26, "[cDaemon] Couldn't stop charging]", true},
        {R"({"HwFvkMajor":3})", 24, "[cDaemon] EmmConnectionError. Charging process not allowed]", true},
        {R"({"other":2})", 24, "[cDaemon] Wrong HwFvkMajor number]", false},
        {"not json", 24, "[cDaemon] Error in KomIdentHW json read]", false},
    };
    startDaemon();
    int marker = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.komIdent);
        const int errors = m_daemon->output().count("error 31");
        const int lines = c.expected ? dltCount(c.expected) : 0;
        command(QStringLiteral("meter 0 %1 %2").arg(c.appState).arg(c.komIdent));
        command(QStringLiteral("meter 2 %1 %2").arg(c.appState).arg(c.komIdent));
        // The check runs on the meter's change: a marker update after it shows it is done.
        command(QStringLiteral("plug %1").arg(++marker));
        ASSERT_TRUE(m_dlt.waitForLine(QStringLiteral("[cDaemon] New PlugSession for Persistency:  %1]").arg(marker), 5000));
        if (c.expected) {
            EXPECT_GT(dltCount(c.expected), lines);
        }
        EXPECT_EQ(m_daemon->output().count("error 31"), errors + (c.error ? 1 : 0));
    }
    EXPECT_EQ(dltCount("[cDaemon] EmmConnectionError DTC Active]"), 2);
}

TEST_F(DaemonSlots, EnergyMeterLossIsReportedToTheTroubleCodeDaemon)
{
    stationtest::TroubleCodeDaemons dtcs; // persistency is the suite's
    ASSERT_TRUE(dtcs.startFaultwarden());
    ASSERT_TRUE(dtcs.waitRestored());
    startDaemon();
    command(R"(meter 0 24 {"HwFvkMajor":2})");
    command(R"(meter 2 24 {"HwFvkMajor":2})");
    // The process object's error reaches the error handler, which sets the code.
    EXPECT_TRUE(dtcs.waitListed("active_dtcs", 0x300401)) << m_daemon->output().toStdString();
    EXPECT_EQ(m_daemon->terminate(), 0);
    m_daemon.reset();
    dtcs.stopFaultwarden();
}

TEST_F(DaemonSlots, FactoryResetDeletesTheGridRecordsOnlyForLocalMethods)
{
    // The mark that keeps the grid-settings manager from storing again is set by the first local
    // reset and stays for the rest of the process.
    const struct
    {
        int method;
        bool kept;
        bool ongoing;
    } cases[] = {{1, true, false}, {0, true, false}, {2, false, true}, {3, false, true}, {4, false, true},
                 {1, true, true}};
    startDaemon();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        command("store GridRegulation 7");
        command("store CustomGridConfigurations 7");
        command(QStringLiteral("method %1").arg(c.method));
        command("reset");
        EXPECT_EQ(readKey("GridRegulation"), c.kept ? 7u : 0u);
        EXPECT_EQ(readKey("CustomGridConfigurations"), c.kept ? 7u : 0u);
        const int from = m_daemon->output().size();
        command("ongoing");
        EXPECT_TRUE(waitForOutput(QStringLiteral("\nongoing %1\n").arg(c.ongoing ? 1 : 0), 10000, from - 1))
            << m_daemon->output().mid(from).toStdString();
    }
}
