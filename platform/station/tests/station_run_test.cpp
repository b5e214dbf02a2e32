// The local run script: --check brings everything up and passes; an interrupt at any point, or
// a SIGKILL, leaves none of the processes it started behind; a program that fails starts again within the
// init system's start limit, and the stop ends the restarted ones too; a stop moments after a
// kill ends in time and tells every program's end once.

#include "stationtest/DaemonRunner.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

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

TEST(StationRun, CheckStartsVerifiesAndStops)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({QStringLiteral("--check")}));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.waitForExit(120000), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("station: check passed"))) << run.output().toStdString();
    const QString root = rootOf(run.output());
    ASSERT_FALSE(root.isEmpty());
    EXPECT_FALSE(QDir(root).exists()) << "scratch root left behind";
}

struct InterruptCase
{
    int signalNumber;
    const char* waitFor;  // output text after which the signal is sent
};

bool alive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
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

    EXPECT_NE(run.terminate(GetParam().signalNumber, 20000), -1) << "script did not end";
    QFile pidFile(root + QStringLiteral("/run/pids"));
    QStringList pids;
    if (pidFile.open(QIODevice::ReadOnly))
        pids = QString::fromLatin1(pidFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Its own stop has ended them all; after a SIGKILL of the run each dies with it, a moment later.
    const int grace = GetParam().signalNumber == SIGKILL ? stationtest::scaled(10000) : 0;
    for (const QString& pid : pids)
        EXPECT_TRUE(stationtest::waitFor([&] { return !alive(pid.toInt()); }, grace)) << "process " << pid.toStdString() << " still runs";
    QDir(root).removeRecursively();
}

QString text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
    const auto pidOf = [&](const char* name) {
        return pid_t(text(root + QStringLiteral("/run/%1.pid").arg(QLatin1String(name))).trimmed().toInt());
    };
    // A new process under the name once the old one has gone.
    const auto startedAgain = [&](const char* name, pid_t old) {
        return stationtest::waitFor([&] { return pidOf(name) != old && alive(pidOf(name)); }, 15000);
    };

    // The log's reader, cut off from the log daemon, is connected again, and the log goes on:
    // it holds the restarted SECC daemon's start below.
    const pid_t reader = pidOf("dlt-receive");
    ASSERT_TRUE(alive(reader));
    ASSERT_EQ(::kill(reader, SIGKILL), 0);
    ASSERT_TRUE(startedAgain("dlt-receive", reader)) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("station: dlt-receive ended (status 137), connecting it to the log daemon again")))
        << run.output().toStdString();
    const auto seccStarts = [&] { return text(root + QStringLiteral("/station.log")).count(QLatin1String("[cDaemon] Brannock started")); };

    const pid_t first = pidOf("Brannock");
    ASSERT_TRUE(alive(first));
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(startedAgain("Brannock", first)) << run.output().toStdString();
    const pid_t second = pidOf("Brannock");
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    stationtest::waitFor([&] { return sinceRestart.elapsed() >= 1000; }, 2000);
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    ASSERT_TRUE(startedAgain("Brannock", second)) << run.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String("station: Brannock runs again")); },
                                     60000))
        << run.output().toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return seccStarts() >= 3; }, 30000)) << seccStarts() << " starts in the log";

    const QString down = QStringLiteral("station: logferry ended (status 137) after 5 starts within 10 s: it stays down");
    for (int round = 0; round < 15 && !run.output().contains(down); ++round) {
        const pid_t pid = pidOf("logferry");
        if (!alive(pid) || ::kill(pid, SIGKILL) != 0)
            break;
        stationtest::waitFor([&] { return (pidOf("logferry") != pid && alive(pidOf("logferry"))) || run.output().contains(down); },
                             15000);
    }
    ASSERT_TRUE(run.output().contains(down)) << run.output().toStdString();
    const pid_t last = pidOf("logferry");
    EXPECT_FALSE(stationtest::waitFor([&] { return pidOf("logferry") != last; }, 2500))
        << "started again after its start limit\n" << run.output().toStdString();

    const QStringList pids = text(root + QStringLiteral("/run/pids")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_NE(run.terminate(SIGTERM, 60000), -1) << "the run did not end";
    for (const QString& pid : pids)
        EXPECT_FALSE(alive(pid.toInt())) << "process " << pid.toStdString() << " still runs\n" << run.output().toStdString();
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
    const QStringList pids = text(root + QStringLiteral("/run/pids")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The station up: the SECC has read the co-processor daemon's data.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return text(root + QStringLiteral("/station.log")).contains(QLatin1String("[cICanReader] iCan Data Initialized!")); },
        60000));

    const pid_t daemon = text(root + QStringLiteral("/run/%1.pid").arg(QLatin1String(GetParam().daemon))).trimmed().toInt();
    ASSERT_GT(daemon, 0);
    const int before = run.output().size();
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    QElapsedTimer clock;
    clock.start();
    stationtest::waitFor([&] { return clock.elapsed() >= GetParam().afterMs; }, GetParam().afterMs + 1000);
    clock.restart();
    EXPECT_NE(run.terminate(SIGTERM, stationtest::scaled(40000)), -1) << "the stop hung\n" << run.output().toStdString();
    EXPECT_LT(clock.elapsed(), stationtest::scaled(40000));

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
    for (const QString& pid : pids)
        EXPECT_FALSE(alive(pid.toInt())) << "process " << pid.toStdString() << " still runs\n" << output.toStdString();
    QDir(root).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Moments, StationStopAfterKill,
                         ::testing::Values(KillThenStop{"Brannock", 0}, KillThenStop{"Murrik", 500},
                                           KillThenStop{"Tessark", 1200}, KillThenStop{"Brannock", 2000}),
                         [](const ::testing::TestParamInfo<KillThenStop>& info) {
                             return std::string(info.param.daemon) + "After" + std::to_string(info.param.afterMs) + "ms";
                         });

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

INSTANTIATE_TEST_SUITE_P(Points, StationInterrupt,
                         ::testing::Values(InterruptCase{SIGINT, "station: root"},
                                           InterruptCase{SIGTERM, "station: root"},
                                           InterruptCase{SIGINT, "station: running"},
                                           InterruptCase{SIGTERM, "station: running"},
                                           InterruptCase{SIGKILL, "station: running"}));

} // namespace
