// The local run script: --check brings everything up and passes; an interrupt at any point, or
// a SIGKILL, leaves none of the processes it started behind; a program that fails starts again within the
// init system's start limit, and the stop ends the restarted ones too; a stop moments after a
// kill ends in time and tells every program's end once; what a dead daemon left running ends
// before its restart, and at the stop. The test signals only processes it holds as the run's
// own (a pid file outlives its process, whose pid another test's process may have by then).

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include <vector>

namespace {

QStringList runArguments(const QStringList& extra)
{
    const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
    return QStringList{source + QStringLiteral("/scripts/station.sh"), QStringLiteral("--no-build"),
                       QStringLiteral("--build-dir"), QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"))}
           + extra;
}

QString rootOf(const QString& output)
{
    const auto match = QRegularExpression(QStringLiteral("station: root (\\S+)")).match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The check's stop takes each program's end as the run's stop does, with no error of its own.
TEST(StationRun, CheckStartsVerifiesAndStops)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({QStringLiteral("--check")}));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.waitForExit(120000), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("station: check passed"))) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains(QLatin1String("command not found"))) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("station: Brannock exited (status 0)"))) << run.output().toStdString();
    const QString root = rootOf(run.output());
    ASSERT_FALSE(root.isEmpty());
    EXPECT_FALSE(QDir(root).exists()) << "scratch root left behind";
}

struct InterruptCase
{
    int signalNumber;
    const char* waitFor;  // output text after which the signal is sent
};

QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The process's start time (clock ticks since boot) and whether it still runs (a zombie has
// ended), from /proc.
QString startTimeOf(pid_t pid, bool* running)
{
    const QString stat = text(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    *running = fields.size() > 20 && fields.at(0) != QLatin1String("Z");
    return fields.value(19);
}

// What the run started that still runs: each line of run/pids holds a pid and its process's
// start time, and a pid counts only while its process has that start time.
QStringList survivors(const QString& root)
{
    QStringList left;
    for (const QString& line : text(root + QStringLiteral("/run/pids")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList entry = line.split(QLatin1Char(' '));
        bool running = false;
        if (entry.size() == 2 && startTimeOf(entry.at(0).toInt(), &running) == entry.at(1) && running)
            left << entry.at(0) + QStringLiteral(" (") + text(QStringLiteral("/proc/%1/comm").arg(entry.at(0))).trimmed()
                        + QLatin1Char(')');
    }
    return left;
}

// Those of the held processes that still run.
QStringList stillRunning(const std::vector<stationtest::HeldProcess>& held, int graceMs = 0)
{
    QStringList left;
    for (const stationtest::HeldProcess& process : held)
        if (!process.waitEnd(graceMs))
            left << QStringLiteral("%1 (%2)").arg(process.pid()).arg(QString::fromStdString(process.name()));
    return left;
}

pid_t pidFileOf(const QString& root, const QString& name)
{
    return pid_t(text(root + QStringLiteral("/run/%1.pid").arg(name)).trimmed().toInt());
}

// The run's program of that name as it runs now: the process of its pid file, held while it is
// the run's child (empty when it is not, e.g. between restarts).
stationtest::HeldProcess runChild(const stationtest::DaemonRunner& run, const QString& root, const QString& name)
{
    return stationtest::HeldProcess::childOf(run.pid(), pidFileOf(root, name));
}

QString statesUnder(pid_t ancestor);

// The signal masks and wait channel of a process, from /proc, for a failure's message.
QString signalState(pid_t pid)
{
    QStringList lines;
    for (const QString& line : text(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("State:")) || line.startsWith(QLatin1String("Sig")) || line.startsWith(QLatin1String("ShdPnd")))
            lines << line.simplified();
    lines << QStringLiteral("wchan: ") + text(QStringLiteral("/proc/%1/wchan").arg(pid));
    return lines.join(QStringLiteral("; "));
}

// For a signal that did not end the run: how its shell stood towards it, and whether a second
// one (sent by again, taken when ended says so) does, which tells a lost signal from a stuck shell.
struct LostSignal
{
    std::string report;
    bool secondEnded;
};
LostSignal lostSignal(pid_t shell, const std::function<void()>& again, const std::function<bool()>& ended)
{
    const std::string state = signalState(shell).toStdString();
    const std::string processes = statesUnder(shell).toStdString();
    again();
    const bool second = ended();
    return {"the shell: " + state + "\nits processes: " + processes + "\na second signal "
                + (second ? "ended it" : "did not end it either"),
            second};
}

class StationInterrupt : public ::testing::TestWithParam<InterruptCase>
{
};

TEST_P(StationInterrupt, LeavesNothingRunning)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({}));
    run.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String(GetParam().waitFor)); },
                                     60000))
        << run.output().toStdString();
    const QString root = rootOf(run.output());
    ASSERT_FALSE(root.isEmpty());

    // Its processes and theirs as the signal comes.
    const std::vector<stationtest::HeldProcess> descendants = stationtest::heldDescendants(run.pid());
    if (GetParam().signalNumber == SIGKILL) {
        EXPECT_NE(run.terminate(SIGKILL, 20000), -1) << "script did not end";
    } else {
        ASSERT_TRUE(stationtest::signalChild(run.pid(), GetParam().signalNumber));
        if (run.waitForExit(20000) == -2) {
            const LostSignal lost = lostSignal(
                run.pid(), [&] { stationtest::signalChild(run.pid(), GetParam().signalNumber); },
                [&] { return run.waitForExit(10000) != -2; });
            ADD_FAILURE() << "script did not end 20 s after the signal; " << lost.report << "\n" << run.output().toStdString();
            if (!lost.secondEnded)
                run.terminate(SIGKILL, 5000);
        }
    }
    // Its own stop has ended them all; after a SIGKILL of the run each dies with it, a moment later.
    const int grace = GetParam().signalNumber == SIGKILL ? 10000 : 0;
    EXPECT_TRUE(stationtest::waitFor([&] { return survivors(root).isEmpty(); }, grace))
        << "still running: " << survivors(root).join(QStringLiteral(", ")).toStdString() << "\n" << run.output().toStdString();
    // A program's own children die with it only at its stop.
    if (GetParam().signalNumber != SIGKILL)
        EXPECT_TRUE(stillRunning(descendants, 2000).isEmpty())
            << "still running: " << stillRunning(descendants).join(QStringLiteral(", ")).toStdString();
    QDir(root).removeRecursively();
}

// Starts the run, its root kept for the test to read, and waits until it runs.
void startRunning(stationtest::DaemonRunner& run, QString* root)
{
    run.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String("station: running")); },
                                     60000))
        << run.output().toStdString();
    *root = rootOf(run.output());
    ASSERT_FALSE(root->isEmpty());
}

// The log reader killed is connected again. Brannock killed, and killed again a second after
// the run started it again, runs once more and takes its bus name; a program killed each time it
// comes back stays down after five starts within ten seconds, as the init system's start limit
// leaves it. SIGTERM then ends every process the run started, the restarted ones among them.
TEST(StationRun, RestartsWithinTheStartLimitAndItsStopEndsEveryProcess)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({}));
    QString root;
    ASSERT_NO_FATAL_FAILURE(startRunning(run, &root));
    const auto held = [&](const char* name) { return runChild(run, root, QLatin1String(name)); };
    // A new process under the name (one look: the old one may end between two).
    const auto startedAfter = [&](const char* name, pid_t old) {
        const stationtest::HeldProcess now = held(name);
        return now && now.pid() != old;
    };
    const auto startedAgain = [&](const char* name, pid_t old) {
        return stationtest::waitFor([&] { return startedAfter(name, old); }, 15000);
    };

    // The log's reader, cut off from the log daemon, is connected again, and the log goes on:
    // it holds the restarted SECC daemon's start below.
    const stationtest::HeldProcess reader = held("dlt-receive");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader.signal(SIGKILL));
    ASSERT_TRUE(startedAgain("dlt-receive", reader.pid())) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("station: dlt-receive ended (status 137), connecting it to the log daemon again")))
        << run.output().toStdString();
    const auto seccStarts = [&] { return text(root + QStringLiteral("/station.log")).count(QLatin1String("[cDaemon] Brannock started")); };

    const stationtest::HeldProcess first = held("Brannock");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first.signal(SIGKILL));
    ASSERT_TRUE(startedAgain("Brannock", first.pid())) << run.output().toStdString();
    const stationtest::HeldProcess second = held("Brannock");
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    stationtest::waitFor([&] { return sinceRestart.elapsed() >= 1000; }, 2000);
    ASSERT_TRUE(second.signal(SIGKILL)) << run.output().toStdString();
    ASSERT_TRUE(startedAgain("Brannock", second.pid())) << run.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String("station: Brannock runs again")); },
                                     60000))
        << run.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return seccStarts() >= 3; }, 30000)) << seccStarts() << " starts in the log";

    const QString down = QStringLiteral("station: logferry ended (status 137) after 5 starts within 10 s: it stays down");
    for (int round = 0; round < 15 && !run.output().contains(down); ++round) {
        const stationtest::HeldProcess ferry = held("logferry");
        if (!ferry.signal(SIGKILL))
            break;
        stationtest::waitFor([&] { return startedAfter("logferry", ferry.pid()) || run.output().contains(down); }, 15000);
    }
    ASSERT_TRUE(run.output().contains(down)) << run.output().toStdString();
    const pid_t last = pidFileOf(root, QStringLiteral("logferry"));
    EXPECT_FALSE(stationtest::waitFor([&] { return pidFileOf(root, QStringLiteral("logferry")) != last; }, 2500))
        << "started again after its start limit\n" << run.output().toStdString();

    const std::vector<stationtest::HeldProcess> descendants = stationtest::heldDescendants(run.pid());
    EXPECT_NE(run.terminate(SIGTERM, 60000), -1) << "the run did not end";
    EXPECT_TRUE(survivors(root).isEmpty()) << "still running: " << survivors(root).join(QStringLiteral(", ")).toStdString() << "\n"
                                           << run.output().toStdString();
    EXPECT_TRUE(stillRunning(descendants, 2000).isEmpty())
        << "still running: " << stillRunning(descendants).join(QStringLiteral(", ")).toStdString();
    QDir(root).removeRecursively();
}

// The programs of processes.txt this run started (each writes its pid file at its start).
QStringList startedPrograms(const QString& root)
{
    const QString processes =
        text(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/platform/station/processes.txt"));
    QStringList names;
    for (const QString& line : processes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), -1);
        if (QFile::exists(root + QStringLiteral("/run/%1.pid").arg(name)))
            names << name;
    }
    return names;
}

struct KillThenStop
{
    const char* daemon;
    int afterMs;  // from the SIGKILL of the daemon to the run's SIGTERM
};

class StationStopAfterKill : public ::testing::TestWithParam<KillThenStop>
{
};

// A stop moments after a daemon was killed, however the two meet: before the run has seen the
// end, in the daemon's pause before its restart, as it starts again. The stop ends within its
// deadlines; it reports every program the run started once, by its exit status or as between
// restarts, with the status its end really had; nothing it started runs on.
TEST_P(StationStopAfterKill, EndsInTimeAndReportsEveryProgramOnce)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({}));
    QString root;
    ASSERT_NO_FATAL_FAILURE(startRunning(run, &root));
    const QStringList programs = startedPrograms(root);
    ASSERT_TRUE(programs.contains(QLatin1String(GetParam().daemon))) << programs.join(QLatin1Char(' ')).toStdString();
    // The station up: the SECC has read the co-processor daemon's data.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return text(root + QStringLiteral("/station.log")).contains(QLatin1String("[cICanReader] iCan Data Initialized!")); },
        60000));

    const stationtest::HeldProcess daemon = runChild(run, root, QLatin1String(GetParam().daemon));
    ASSERT_TRUE(daemon) << run.output().toStdString();
    const int before = run.output().size();
    ASSERT_TRUE(daemon.signal(SIGKILL));
    QElapsedTimer clock;
    clock.start();
    stationtest::waitFor([&] { return clock.elapsed() >= GetParam().afterMs; }, GetParam().afterMs + 1000);
    clock.restart();
    // The run's own deadlines: three rounds (its programs; the log, bus and CSMS; what is left),
    // each 10 s for SIGTERM and 5 s after SIGKILL, and a few seconds of its own looks. On a
    // loaded machine a round may use its whole time; only a stop beyond them all is a hang.
    // (waitForExit scales its bound itself.)
    const int stopDeadlinesMs = 3 * (10000 + 5000) + 10000;
    ASSERT_TRUE(stationtest::signalChild(run.pid(), SIGTERM));
    // A stop that does not begin: how the run's shell stood towards the signal, for the cause.
    if (!stationtest::waitFor([&] { return !run.isRunning() || run.output().mid(before).contains(QLatin1String(" exited (")); },
                              20000)) {
        const LostSignal lost = lostSignal(
            run.pid(), [&] { stationtest::signalChild(run.pid(), SIGTERM); },
            [&] {
                return stationtest::waitFor(
                    [&] { return !run.isRunning() || run.output().mid(before).contains(QLatin1String(" exited (")); }, 5000);
            });
        ADD_FAILURE() << "no stop 20 s after SIGTERM; " << lost.report;
    }
    const int status = run.waitForExit(stopDeadlinesMs);
    EXPECT_NE(status, -2) << "the stop hung\n" << run.output().toStdString();
    if (status == -2)
        run.terminate(SIGKILL, 5000);
    EXPECT_LT(clock.elapsed(), stationtest::scaled(stopDeadlinesMs));

    const QString output = run.output().mid(before);
    for (const QString& name : programs) {
        const QRegularExpression stopLine(
            QStringLiteral("^station: %1 (exited \\(status \\d+(, its normal end)?\\)|was between restarts \\(.*\\): not started again)$")
                .arg(QRegularExpression::escape(name)),
            QRegularExpression::MultilineOption);
        int lines = 0;
        for (auto it = stopLine.globalMatch(output); it.hasNext(); it.next())
            ++lines;
        EXPECT_EQ(lines, 1) << name.toStdString() << "\n" << output.toStdString();
    }
    // The killed daemon's end is the one of SIGKILL, wherever it is told.
    EXPECT_TRUE(output.contains(QStringLiteral("station: %1 ended (status 137), starting it again").arg(QLatin1String(GetParam().daemon)))
                || output.contains(QStringLiteral("station: %1 exited (status 137)").arg(QLatin1String(GetParam().daemon))))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("(status 127"))) << output.toStdString();
    EXPECT_TRUE(survivors(root).isEmpty()) << "still running: " << survivors(root).join(QStringLiteral(", ")).toStdString() << "\n"
                                           << output.toStdString();
    QDir(root).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Moments, StationStopAfterKill,
                         ::testing::Values(KillThenStop{"Brannock", 0}, KillThenStop{"Murrik", 500},
                                           KillThenStop{"Tessark", 1200}, KillThenStop{"Brannock", 2000}),
                         [](const ::testing::TestParamInfo<KillThenStop>& info) {
                             return std::string(info.param.daemon) + "After" + std::to_string(info.param.afterMs) + "ms";
                         });

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended and not yet reaped), 0 when gone.
char stateOf(pid_t pid)
{
    const QString stat = text(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && stat.size() > close + 2 ? stat.at(close + 2).toLatin1() : 0;
}

// The process's pid in the innermost pid namespace it is in (the last of NSpid).
pid_t innerPidOf(pid_t pid)
{
    const auto match = QRegularExpression(QStringLiteral("^NSpid:\\s+(.*)$"), QRegularExpression::MultilineOption)
                           .match(text(QStringLiteral("/proc/%1/status").arg(pid)));
    return match.hasMatch() ? pid_t(match.captured(1).split(QLatin1Char('\t'), Qt::SkipEmptyParts).last().toInt()) : -1;
}

// Each process under the ancestor, with its state letter, for a failure's message.
QString statesUnder(pid_t ancestor)
{
    QStringList states;
    for (const stationtest::HeldProcess& process : stationtest::heldDescendants(ancestor))
        states << QStringLiteral("%1 %2 %3").arg(process.pid()).arg(QString::fromStdString(process.name())).arg(QLatin1Char(stateOf(process.pid())));
    return states.join(QStringLiteral(", "));
}

// The local run in a pid namespace of its own (unshare's one child is the run's shell), whose
// next pid the test sets: bash keeps an ended child's status only until a later child of the
// shell gets its pid, and here the test hands that pid out on purpose.
class PidNamespaceRun
{
public:
    PidNamespaceRun()
        : run(QStringLiteral("unshare"), QStringList{QStringLiteral("-rpf"), QStringLiteral("--mount-proc"),
                                                     QStringLiteral("--kill-child"), QStringLiteral("--"), QStringLiteral("bash")}
                                             + runArguments({}))
    {
    }
    ~PidNamespaceRun() { resumeAll(); }

    // Starts it; the shell and the processes of the run then held.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startRunning(run, &root));
        inside = stationtest::heldDescendants(run.pid());
        for (const stationtest::HeldProcess& process : inside)
            if (stationtest::parentOf(process.pid()) == run.pid())
                shell = &process;
        ASSERT_TRUE(shell) << run.output().toStdString();
    }
    // A command run inside the namespace: its user and pid namespaces, and its /proc.
    QStringList nsenterArguments(const QStringList& command) const
    {
        return QStringList{QStringLiteral("--preserve-credentials"), QStringLiteral("--user=/proc/%1/ns/user").arg(run.pid()),
                           QStringLiteral("--pid=/proc/%1/ns/pid_for_children").arg(run.pid()),
                           QStringLiteral("--mount=/proc/%1/ns/mnt").arg(shell->pid()),
                           QStringLiteral("--wd=") + QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")), QStringLiteral("--")}
               + command;
    }
    // Stops every process under the ancestors but those kept running, until none is left
    // running (a process may start another meanwhile).
    void stopAll(const std::vector<pid_t>& ancestors, const std::set<pid_t>& kept)
    {
        std::set<pid_t> tried(kept);
        for (const stationtest::HeldProcess& process : stopped)
            tried.insert(process.pid());
        for (bool more = true; more;) {
            more = false;
            for (pid_t ancestor : ancestors)
                for (stationtest::HeldProcess& process : stationtest::heldDescendants(ancestor)) {
                    if (!tried.insert(process.pid()).second || !process.signal(SIGSTOP))
                        continue;
                    stationtest::waitFor([&] { return stateOf(process.pid()) == 'T' || !process.running(); }, 5000);
                    stopped.push_back(std::move(process));
                    more = true;
                }
        }
    }
    // Resumes what it stopped, and the test's own children that run the namespace's commands:
    // unshare and nsenter stop themselves once the child they wait for has stopped.
    void resumeAll()
    {
        for (const stationtest::HeldProcess& process : stopped)
            process.signal(SIGCONT);
        stopped.clear();
        stationtest::signalChild(run.pid(), SIGCONT);
        for (pid_t runner : runners)
            stationtest::signalChild(runner, SIGCONT);
    }
    // The next process started in the namespace gets this pid, if it is free by then.
    bool nextPidIs(pid_t pid) const
    {
        const pid_t writer = stationtest::spawn(
            {"nsenter", "--preserve-credentials", QStringLiteral("--user=/proc/%1/ns/user").arg(run.pid()).toStdString(),
             QStringLiteral("--pid=/proc/%1/ns/pid_for_children").arg(run.pid()).toStdString(), "--", "sh", "-c",
             QStringLiteral("echo %1 > /proc/sys/kernel/ns_last_pid").arg(pid - 1).toStdString()});
        return stationtest::waitExit(writer, 10000) == 0;
    }
    // The held process with this pid inside, or none.
    const stationtest::HeldProcess* heldInside(pid_t innerPid) const
    {
        for (const stationtest::HeldProcess& process : inside)
            if (innerPidOf(process.pid()) == innerPid)
                return &process;
        return nullptr;
    }
    // Stops the run: SIGTERM to its shell; its namespace ends with it.
    void stop()
    {
        resumeAll();
        ASSERT_TRUE(shell->signal(SIGTERM));
        if (run.waitForExit(stationtest::scaled(60000)) == -2) {
            const LostSignal lost = lostSignal(
                shell->pid(), [&] { shell->signal(SIGTERM); }, [&] { return run.waitForExit(10000) != -2; });
            ADD_FAILURE() << "the run did not end; " << lost.report << "\n" << run.output().toStdString();
        }
        EXPECT_TRUE(stillRunning(inside, 5000).isEmpty()) << stillRunning(inside).join(QStringLiteral(", ")).toStdString();
        QDir(root).removeRecursively();
    }

    stationtest::DaemonRunner run;
    QString root;
    std::vector<stationtest::HeldProcess> inside;
    const stationtest::HeldProcess* shell = nullptr;
    std::vector<stationtest::HeldProcess> stopped;
    // Other children of the test that wait for a process inside (nsenter).
    std::vector<pid_t> runners;
};

// With everything in the namespace stopped, two programs are killed and the next pid made the
// later one's, so the first process the run starts as it takes the first end gets the second's
// pid. Each end is still told with its own status, and each program starts again.
TEST(StationRun, EachEndKeepsItsStatusWhenTheRunsNextProcessGetsItsPid)
{
    PidNamespaceRun station;
    ASSERT_NO_FATAL_FAILURE(station.start());
    const QStringList programs = startedPrograms(station.root);
    ASSERT_GE(programs.size(), 2) << station.run.output().toStdString();
    const pid_t innerPids[2] = {pidFileOf(station.root, programs.at(0)), pidFileOf(station.root, programs.at(1))};
    const stationtest::HeldProcess* killed[2] = {station.heldInside(innerPids[0]), station.heldInside(innerPids[1])};
    ASSERT_TRUE(killed[0] && killed[1]) << station.run.output().toStdString();
    for (const stationtest::HeldProcess* program : killed)
        ASSERT_EQ(stationtest::parentOf(program->pid()), station.shell->pid());

    // The shell first: nothing else takes the pid before the run does.
    ASSERT_TRUE(station.shell->signal(SIGSTOP));
    ASSERT_TRUE(stationtest::waitFor([&] { return stateOf(station.shell->pid()) == 'T'; }, 10000));
    station.stopAll({station.run.pid()}, {station.shell->pid()});
    ASSERT_TRUE(killed[0]->signal(SIGKILL) && killed[1]->signal(SIGKILL));
    // Ended, and not reaped while their parent is stopped: their pids stay taken until then.
    EXPECT_TRUE(stationtest::waitFor([&] { return stateOf(killed[0]->pid()) == 'Z' && stateOf(killed[1]->pid()) == 'Z'; }, 10000));
    EXPECT_TRUE(station.nextPidIs(innerPids[1]));

    const int before = station.run.output().size();
    ASSERT_TRUE(station.shell->signal(SIGCONT));
    const auto endLine = [](const QString& name) { return QStringLiteral("station: %1 ended (status ").arg(name); };
    const auto told = [&](const QString& name, const QString& how) { return station.run.output().indexOf(endLine(name) + how, before) >= 0; };
    const bool both = stationtest::waitFor([&] { return told(programs.at(0), {}) && told(programs.at(1), {}); }, 20000);
    station.resumeAll();
    ASSERT_TRUE(both) << station.run.output().mid(before).toStdString();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(stationtest::waitFor([&] { return told(programs.at(i), QStringLiteral("137), starting it again in 1 s")); }, 5000))
            << station.run.output().mid(before).toStdString();
        EXPECT_TRUE(stationtest::waitFor([&] { return pidFileOf(station.root, programs.at(i)) != innerPids[i]; }, 20000))
            << programs.at(i).toStdString() << " not started again\n" << station.run.output().mid(before).toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(station.stop());
}

// The plug-in takes the vehicle simulator's end the same way. While the vehicle charges,
// everything is stopped with the plug-in between two looks (in its pause, no command of its own
// running), the simulator is killed and its pid made the namespace's next: the plug-in's next
// process gets it. The plug-in still reports the session failed with the simulator's status.
TEST(StationRun, APlugInWhoseVehicleDiedReportsItsEndWhenItsNextProcessGetsThePid)
{
    PidNamespaceRun station;
    ASSERT_NO_FATAL_FAILURE(station.start());
    stationtest::DaemonRunner plugIn(QStringLiteral("nsenter"),
                                     station.nsenterArguments({QStringLiteral("bash"),
                                                      QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/scripts/station.sh"),
                                                      QStringLiteral("plug-in"), QStringLiteral("--root"), station.root}));
    ASSERT_TRUE(plugIn.start());
    station.runners.push_back(plugIn.pid());
    ASSERT_TRUE(stationtest::waitFor([&] { return plugIn.output().contains(QLatin1String("plug-in: charging")); }, 120000))
        << plugIn.output().toStdString();

    // The plug-in's session shell and its simulator.
    // (the one that leads its session: the shell above it only waits for it, and its command
    // substitutions run the same command line)
    const auto runsPlugIn = [](pid_t pid) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("plug-in.sh");
    };
    pid_t shell = -1, simulator = -1;
    for (const stationtest::HeldProcess& process : stationtest::heldDescendants(plugIn.pid()))
        if (runsPlugIn(process.pid()) && getsid(process.pid()) == process.pid())
            shell = process.pid();
    ASSERT_GT(shell, 0);
    std::vector<stationtest::HeldProcess> children;
    const auto childrenOfShell = [&] {
        children.clear();
        for (stationtest::HeldProcess& process : stationtest::heldDescendants(shell))
            if (stationtest::parentOf(process.pid()) == shell)
                children.push_back(std::move(process));
    };
    childrenOfShell();
    for (const stationtest::HeldProcess& child : children)
        if (child.name() == "evsim")
            simulator = child.pid();
    QStringList names;
    for (const stationtest::HeldProcess& child : children)
        names << QString::fromStdString(child.name()) + QLatin1Char('/') + QString::number(child.pid());
    ASSERT_GT(simulator, 0) << shell << ": " << names.join(QLatin1Char(' ')).toStdString();
    const stationtest::HeldProcess held = stationtest::HeldProcess::childOf(shell, simulator);
    const stationtest::HeldProcess heldShell = stationtest::HeldProcess::childOf(stationtest::parentOf(shell), shell);
    ASSERT_TRUE(held && heldShell);

    // Stopped in its pause: a sleep and no child but the simulators (a command of its own could
    // start processes of its own, which would take the pid instead); its next step is a look.
    bool between = false;
    for (int attempt = 0; attempt < 400 && !between; ++attempt) {
        ASSERT_TRUE(heldShell.signal(SIGSTOP));
        ASSERT_TRUE(stationtest::waitFor([&] { return stateOf(shell) == 'T'; }, 5000));
        childrenOfShell();
        between = std::all_of(children.begin(), children.end(),
                              [](const stationtest::HeldProcess& child) {
                                  return child.name() == "evsim" || child.name() == "pev" || child.name() == "sleep";
                              })
                  && std::any_of(children.begin(), children.end(),
                                 [](const stationtest::HeldProcess& child) { return child.name() == "sleep"; });
        if (!between) {
            heldShell.signal(SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(between);
    std::set<pid_t> kept{shell};
    for (const stationtest::HeldProcess& child : children)
        if (child.name() == "sleep")
            kept.insert(child.pid());
    station.stopAll({station.run.pid(), plugIn.pid()}, kept);
    const pid_t innerSimulator = innerPidOf(simulator);
    ASSERT_TRUE(held.signal(SIGKILL));
    EXPECT_TRUE(stationtest::waitFor([&] { return stateOf(simulator) == 'Z'; }, 10000));
    EXPECT_TRUE(station.nextPidIs(innerSimulator));
    const int before = plugIn.output().size();
    ASSERT_TRUE(heldShell.signal(SIGCONT));
    // Its look after the pause, and what it does next, before anything else runs.
    stationtest::waitFor([&] { return plugIn.output().indexOf(QLatin1String("\nevsim: "), before - 1) >= 0; }, 10000);
    station.resumeAll();
    EXPECT_EQ(plugIn.waitForExit(stationtest::scaled(120000)), 137)
        << plugIn.output().mid(before).toStdString() << "\n" << statesUnder(plugIn.pid()).toStdString() << "\n"
        << statesUnder(station.run.pid()).toStdString();
    EXPECT_TRUE(plugIn.output().contains(QLatin1String("plug-in: the vehicle's session failed (exit 137)")))
        << plugIn.output().mid(before).toStdString();
    ASSERT_NO_FATAL_FAILURE(station.stop());
}

// The sessions other than this test's own that these processes lead or belong to.
std::set<pid_t> sessionsOf(const std::vector<stationtest::HeldProcess>& processes)
{
    std::set<pid_t> sessions;
    for (const stationtest::HeldProcess& process : processes) {
        const pid_t session = getsid(process.pid());
        if (session > 0 && session != getsid(0))
            sessions.insert(session);
    }
    return sessions;
}

// The processes of those sessions that still run (a zombie has ended), from /proc.
QStringList runningIn(const std::set<pid_t>& sessions)
{
    QStringList left;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString stat = text(QStringLiteral("/proc/%1/stat").arg(entry));
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 3 && fields.at(0) != QLatin1String("Z") && sessions.count(pid_t(fields.at(3).toInt())))
            left << entry + QStringLiteral(" (") + text(QStringLiteral("/proc/%1/comm").arg(entry)).trimmed() + QLatin1Char(')');
    }
    return left;
}

// The plug-in command stopped while it waits for a station that never gets ready, each of its
// looks a command of its own: the signal its caller sends to the process it started ends it at
// once with 130, and nothing it ran goes on.
class PlugInStop : public ::testing::TestWithParam<int>
{
};

TEST_P(PlugInStop, EndsAtOnceAndLeavesNothingRunning)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("run")));
    // The station's run: a process of this test's own, in this network namespace.
    stationtest::DaemonRunner station(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(station.start());
    bool running = false;
    const QString started = startTimeOf(station.pid(), &running);
    const auto write = [&](const QString& name, const QString& content) {
        QFile file(root.path() + QStringLiteral("/run/") + name);
        return file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) == content.toUtf8().size();
    };
    ASSERT_TRUE(write(QStringLiteral("station.pid"), QString::number(station.pid()) + QLatin1Char('\n'))
                && write(QStringLiteral("station.start"), started + QLatin1Char('\n'))
                && write(QStringLiteral("station.env"),
                         QStringLiteral("STATION_ROOT=%1\nSTATION_BUS_ADDRESS=unix:path=%1/no-bus\nSTATION_BUILD_DIR=%2\n")
                             .arg(root.path(), QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR")))));
    const QString script = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/scripts/station.sh");
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                     {script, QStringLiteral("plug-in"), QStringLiteral("--root"), root.path(), QStringLiteral("--basic")});
    ASSERT_TRUE(plugIn.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return plugIn.output().contains(QLatin1String("plug-in: waiting for the station")); },
                                     stationtest::scaled(30000)))
        << plugIn.output().toStdString();
    const std::vector<stationtest::HeldProcess> ran = stationtest::heldDescendants(plugIn.pid());
    const std::set<pid_t> sessions = sessionsOf(ran);
    EXPECT_EQ(plugIn.terminate(GetParam(), stationtest::scaled(5000)), 130) << plugIn.output().toStdString();
    EXPECT_TRUE(stillRunning(ran, 2000).isEmpty()) << stillRunning(ran).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return runningIn(sessions).isEmpty(); }, 2000))
        << runningIn(sessions).join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, PlugInStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// Its help is asked for, not a mistake: on standard output, and a success.
TEST(StationRun, HelpGoesToStandardOutput)
{
    const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
    stationtest::DaemonRunner help(QStringLiteral("bash"),
                                   {QStringLiteral("-c"), QStringLiteral("bash \"$0\" --help 2>/dev/null"),
                                    source + QStringLiteral("/scripts/station.sh")});
    ASSERT_TRUE(help.start());
    EXPECT_EQ(help.waitForExit(20000), 0);
    EXPECT_TRUE(help.output().contains(QLatin1String("scripts/station.sh plug-in"))) << help.output().toStdString();
}

// Each command's --help is asked for, not a command to run: its usage on standard output, and
// a success.
TEST(StationRun, EachCommandsHelpPrintsItsUsage)
{
    const QString script = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/scripts/station.sh");
    struct Case
    {
        const char* command;
        const char* usage;
    };
    for (const Case& c : {Case{"enter --help", "usage: "}, Case{"enter -h", "usage: "}, Case{"enter --root /nowhere --help", "usage: "},
                          Case{"plug-in --help", "plug-in [--root DIR]"}}) {
        SCOPED_TRACE(c.command);
        stationtest::DaemonRunner help(QStringLiteral("bash"), {QStringLiteral("-c"),
                                                                 QStringLiteral("bash \"$0\" %1 2>/dev/null").arg(QLatin1String(c.command)),
                                                                 script});
        ASSERT_TRUE(help.start());
        EXPECT_EQ(help.waitForExit(20000), 0) << help.output().toStdString();
        EXPECT_TRUE(help.output().contains(QLatin1String(c.usage))) << help.output().toStdString();
    }
}

// A build folder of links to the built programs, one of them a stand-in: `replaced` runs the
// stand-in under `busName`.
bool linkedBuild(const QString& tree, const QString& replaced, const QString& busName)
{
    const QString binary = QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR"));
    const QString processes =
        text(QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/platform/station/processes.txt"));
    for (const QString& line : processes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString program = line.section(QLatin1Char(' '), 0, 0);
        if (program.startsWith(QLatin1Char('#')) || !QFileInfo::exists(binary + QLatin1Char('/') + program))
            continue;
        const QString link = tree + QLatin1Char('/') + program;
        QDir().mkpath(QFileInfo(link).path());
        if (program != replaced) {
            if (!QFile::link(binary + QLatin1Char('/') + program, link))
                return false;
            continue;
        }
        QFile standIn(link);
        if (!standIn.open(QIODevice::WriteOnly))
            return false;
        standIn.write(QStringLiteral("#!/bin/sh\nexec %1/platform/station/tests/station_leftover_standin %2\n")
                          .arg(binary, busName)
                          .toUtf8());
        standIn.close();
        standIn.setPermissions(standIn.permissions() | QFileDevice::ExeOwner);
    }
    return true;
}

// A daemon that leaves a child holding its bus connection (and so its name), as one killed
// between a fork and its child's exec does. Killed, it is started again only once the run has
// ended that child, which the run says; the restarted daemon takes the name. At the stop, the
// child the new one left ends with it.
TEST(StationRun, WhatAKilledDaemonLeftRunningEndsBeforeItsRestartAndAtTheStop)
{
    const QString daemon = QStringLiteral("frostLine");
    const QString busName = QStringLiteral("de.Velmora.frostline");
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(linkedBuild(tree.path(), QStringLiteral("daemons/frostline/frostLine"), busName));
    stationtest::DaemonRunner run(
        QStringLiteral("bash"),
        {QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/scripts/station.sh"), QStringLiteral("--no-build"),
         QStringLiteral("--build-dir"), tree.path()});
    QString root;
    ASSERT_NO_FATAL_FAILURE(startRunning(run, &root));
    const QString out = root + QStringLiteral("/run/%1.out").arg(daemon);
    const QRegularExpression childLine(QStringLiteral("^leftover: \\S+ taken, child (\\d+) holds the connection$"),
                                       QRegularExpression::MultilineOption);
    // The child the daemon's current run left, held as its child while the daemon runs.
    const auto childOf = [&](const stationtest::HeldProcess& parent, int generation) {
        stationtest::HeldProcess child;
        stationtest::waitFor(
            [&] {
                int seen = 0;
                for (auto it = childLine.globalMatch(text(out)); it.hasNext();) {
                    const pid_t pid = pid_t(it.next().captured(1).toInt());
                    if (++seen == generation)
                        child = stationtest::HeldProcess::childOf(parent.pid(), pid);
                }
                return bool(child);
            },
            20000);
        return child;
    };
    const stationtest::HeldProcess first = runChild(run, root, daemon);
    ASSERT_TRUE(first) << run.output().toStdString();
    const stationtest::HeldProcess left = childOf(first, 1);
    ASSERT_TRUE(left) << text(out).toStdString();

    const int before = run.output().size();
    ASSERT_TRUE(first.signal(SIGKILL));
    const QString ended = QStringLiteral("station: %1 ended (status 137), starting it again in 1 s").arg(daemon);
    const QString ending = QStringLiteral("station: ending what %1 left running: ").arg(daemon);
    const QString again = QStringLiteral("station: %1 runs again, its bus names taken: %2").arg(daemon, busName);
    EXPECT_TRUE(left.waitEnd(20000)) << "the child it left still runs\n" << run.output().mid(before).toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return run.output().indexOf(again, before) >= 0; }, 60000))
        << run.output().mid(before).toStdString() << text(out).toStdString();
    const QString afterKill = run.output().mid(before);
    // In this order: the end, what it left ended (named by its pid), the restart taking the name.
    const int endedAt = afterKill.indexOf(ended);
    const int endingAt = afterKill.indexOf(ending + QStringLiteral("%1 (pid %2)").arg(QString::fromStdString(left.name())).arg(left.pid()));
    EXPECT_GE(endedAt, 0) << afterKill.toStdString();
    EXPECT_GT(endingAt, endedAt) << afterKill.toStdString();
    EXPECT_GT(afterKill.indexOf(again), endingAt) << afterKill.toStdString();
    EXPECT_FALSE(text(out).contains(QStringLiteral("leftover: %1 is taken").arg(busName))) << text(out).toStdString();

    // The restarted one leaves a child too; the stop ends it with its daemon.
    const stationtest::HeldProcess second = runChild(run, root, daemon);
    ASSERT_TRUE(second) << run.output().toStdString();
    const stationtest::HeldProcess secondLeft = childOf(second, 2);
    ASSERT_TRUE(secondLeft) << text(out).toStdString();
    const int beforeStop = run.output().size();
    EXPECT_NE(run.terminate(SIGTERM, 60000), -1) << "the run did not end";
    const QString stop = run.output().mid(beforeStop);
    EXPECT_TRUE(secondLeft.waitEnd(0)) << stop.toStdString();
    EXPECT_TRUE(stop.contains(QStringLiteral("station: %1 exited (status 143)").arg(daemon))) << stop.toStdString();
    EXPECT_TRUE(stop.contains(ending + QStringLiteral("%1 (pid %2)").arg(QString::fromStdString(secondLeft.name())).arg(secondLeft.pid())))
        << stop.toStdString();
    EXPECT_TRUE(survivors(root).isEmpty()) << "still running: " << survivors(root).join(QStringLiteral(", ")).toStdString();
    QDir(root).removeRecursively();
}

// The check's stop ends what a program left running, as the run's stop does: the daemon's end
// is told, then the child it left, by its pid; nothing the check started runs on.
TEST(StationRun, CheckEndsWhatADaemonLeftRunningAsTheRunDoes)
{
    const QString daemon = QStringLiteral("frostLine");
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(linkedBuild(tree.path(), QStringLiteral("daemons/frostline/frostLine"), QStringLiteral("de.Velmora.frostline")));
    stationtest::DaemonRunner run(
        QStringLiteral("bash"),
        {QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR")) + QStringLiteral("/scripts/station.sh"), QStringLiteral("--check"),
         QStringLiteral("--no-build"), QStringLiteral("--build-dir"), tree.path()});
    run.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String("station: started ")); }, 60000))
        << run.output().toStdString();
    const std::vector<stationtest::HeldProcess> descendants = stationtest::heldDescendants(run.pid());
    EXPECT_EQ(run.waitForExit(120000), 0) << run.output().toStdString();
    const QString output = run.output();
    const QString root = rootOf(output);
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(output.contains(QLatin1String("station: check passed"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("command not found"))) << output.toStdString();
    const QRegularExpressionMatch child = QRegularExpression(QStringLiteral("^leftover: \\S+ taken, child (\\d+) holds the connection$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text(root + QStringLiteral("/run/%1.out").arg(daemon)));
    ASSERT_TRUE(child.hasMatch()) << text(root + QStringLiteral("/run/%1.out").arg(daemon)).toStdString();
    const int exited = output.indexOf(QStringLiteral("station: %1 exited (status 143)").arg(daemon));
    const int ending = output.indexOf(QRegularExpression(
        QStringLiteral("station: ending what %1 left running: \\S+ \\(pid %2\\)").arg(daemon, child.captured(1))));
    EXPECT_GE(exited, 0) << output.toStdString();
    EXPECT_GT(ending, exited) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("still running after the stop"))) << output.toStdString();
    EXPECT_TRUE(survivors(root).isEmpty()) << "still running: " << survivors(root).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(stillRunning(descendants, 2000).isEmpty())
        << "still running: " << stillRunning(descendants).join(QStringLiteral(", ")).toStdString();
    QDir(root).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Points, StationInterrupt,
                         ::testing::Values(InterruptCase{SIGINT, "station: root"},
                                           InterruptCase{SIGTERM, "station: root"},
                                           InterruptCase{SIGINT, "station: running"},
                                           InterruptCase{SIGTERM, "station: running"},
                                           InterruptCase{SIGKILL, "station: running"}));

} // namespace
