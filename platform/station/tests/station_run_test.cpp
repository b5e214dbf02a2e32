// The local run script: --check brings everything up and passes; an interrupt at any point
// leaves none of the processes it started behind.

#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QDir>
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

class StationInterrupt : public ::testing::TestWithParam<InterruptCase>
{
};

TEST_P(StationInterrupt, LeavesNothingRunning)
{
    stationtest::DaemonRunner run(QStringLiteral("bash"), runArguments({}));
    run.addEnvironment(QStringLiteral("STATION_KEEP_ROOT=1"));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(stationtest::waitFor([&] { return run.output().contains(QLatin1String(GetParam().waitFor)); }, 60000))
        << run.output().toStdString();
    const QString root = rootOf(run.output());
    ASSERT_FALSE(root.isEmpty());

    EXPECT_NE(run.terminate(GetParam().signalNumber, 20000), -1) << "script did not end";
    QFile pidFile(root + QStringLiteral("/run/pids"));
    QStringList pids;
    if (pidFile.open(QIODevice::ReadOnly))
        pids = QString::fromLatin1(pidFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& pid : pids)
        EXPECT_NE(::kill(pid.toInt(), 0), 0) << "process " << pid.toStdString() << " still runs";
    QDir(root).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(Points, StationInterrupt,
                         ::testing::Values(InterruptCase{SIGINT, "station: root"},
                                           InterruptCase{SIGTERM, "station: root"},
                                           InterruptCase{SIGINT, "station: running"},
                                           InterruptCase{SIGTERM, "station: running"}));

} // namespace
