// The built daemon as a child process on the test's private bus and scratch root, and its
// SIGTERM handler: the stops by SIGTERM.

#include "DltReader.h"

#include "process/Termination.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/PrivateDlt.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

class DaemonProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
    }

    // Started with the arguments and waiting for the co-processor, which never comes here.
    void start(const QStringList& arguments)
    {
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")), arguments);
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(dlt->waitForLine(QStringLiteral("[CANBasedSetup] iCAN not yet available - wait and retry]"), 10000))
            << qPrintable(dlt->lines().join('\n'));
    }

    std::unique_ptr<logwelltest::DltReader> dlt;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

TEST_F(DaemonProcess, FactoryResetFromThePersistencyServiceEndsWithZeroAfterTheDelay)
{
    // The test plays the persistency service: it owns the name and sends the signal.
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("tessark-factory-reset"));
    ASSERT_TRUE(bus.interface()->registerService(QStringLiteral("de.tolvik.PMNG")).isValid());
    daemon = std::make_unique<stationtest::DaemonRunner>(
        stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")));
    daemon->addEnvironment(QStringLiteral("TESSARK_EXIT_DELAY_MS=400"));
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("[CANBasedSetup] iCAN not yet available - wait and retry]"), 10000));
    QDBusMessage reset = QDBusMessage::createSignal(QStringLiteral("/"), QStringLiteral("de.tolvik.PMNG"),
                                                    QStringLiteral("FactoryResetReinit"));
    reset << 0;
    QElapsedTimer sent;
    sent.start();
    ASSERT_TRUE(bus.send(reset));
    EXPECT_EQ(daemon->waitForExit(10000), 0) << qPrintable(dlt->lines().join('\n'));
    // Not at once: the charge point gets its time to reset first. Measured, since a wait
    // for the daemon to still run would scale past the delay in a slow build.
    EXPECT_GE(sent.elapsed(), 400);
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("OCPP2 Charge Point exiting with code=0]"), 5000));
    EXPECT_GE(dlt->indexOf(QStringLiteral("[OcppDaemon] OCPP CP application will shut down]")), 0);
    bus.interface()->unregisterService(QStringLiteral("de.tolvik.PMNG"));
}

TEST_F(DaemonProcess, AnUnusableStoreEndsTheDaemonWithMinusTwoAfterTheDelay)
{
    // The co-processor fake lets the setup load; a file where the store's folder belongs.
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    ASSERT_TRUE(fakes.start()) << qPrintable(fakes.output());
    const QString store = station::qpath(QStringLiteral("/media/persistence/ocpp"));
    QDir(store).removeRecursively();
    QDir().mkpath(QFileInfo(store).path());
    QFile blocker(store);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    daemon = std::make_unique<stationtest::DaemonRunner>(
        stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")));
    daemon->addEnvironment(QStringLiteral("TESSARK_EXIT_DELAY_MS=300"));
    ASSERT_TRUE(daemon->start());
    EXPECT_EQ(daemon->waitForExit(15000), 254) << qPrintable(dlt->lines().join('\n'));
    EXPECT_TRUE(dlt->waitForLine(QStringLiteral("OCPP2 Charge Point exiting with code=-2]"), 5000))
        << qPrintable(dlt->lines().join('\n'));
    const int failed =
        dlt->indexOf(QStringLiteral("[OcppDaemon] Failed to initialize the Persistency. The application will exit.]"));
    EXPECT_GE(failed, 0);
    // The setup state is reported before, and the shutdown runs after.
    EXPECT_GE(dlt->indexOf(QStringLiteral("[OcppDaemon] Loading setup]")), 0);
    EXPECT_GT(dlt->indexOf(QStringLiteral("[OcppDaemon] OCPP CP application will shut down]"), failed), failed);
    EXPECT_LT(dlt->indexOf(QStringLiteral("[OcppDaemon] Charge point initialized. Registering ocpp dbus interface]")), 0);
    QFile::remove(store);
}

TEST_F(DaemonProcess, SigtermDuringTheSetupWaitShutsDownInOrderWithZero)
{
    start({QStringLiteral("-log")});
    EXPECT_EQ(daemon->terminate(SIGTERM), 0) << qPrintable(daemon->output());
    EXPECT_TRUE(daemon->output().contains(QLatin1String("\nSIGNAL 15, request to close application\n")))
        << qPrintable(daemon->output());
    ASSERT_TRUE(dlt->waitForLine(QStringLiteral("OCPP2 Charge Point exiting with code=0]"), 5000))
        << qPrintable(dlt->lines().join('\n'));
    EXPECT_GE(dlt->indexOf(QStringLiteral("Invalid parameter -log. Expected -log path_to_file]")), 0);
    int at = 0;
    for (const char* line : {"[OcppDaemon] Loading setup]", "[OcppDaemon] OCPP CP application will shut down]",
                             "[OcppDaemon] Waiting for V2G and CAN tasks to finish]", "[OcppDaemon] Stopping]",
                             "OCPP2 Charge Point exiting with code=0]"}) {
        const int next = dlt->indexOf(QLatin1String(line), at);
        EXPECT_GE(next, at) << line << " in order in\n" << qPrintable(dlt->lines().join('\n'));
        at = std::max(at, next);
    }
    // The start-up ends with the stop: neither the setup error nor the store comes after it.
    EXPECT_LT(dlt->indexOf(QStringLiteral("[OcppDaemon] ERROR No valid product setup]")), 0);
}

// A dlt-daemon whose default level passes warnings only: the charge point's main context asks
// for debug itself, so its info lines still arrive.
TEST(DaemonLogging, InfoLinesPassADltDaemonSetToWarnings)
{
    stationtest::station(); // the bus and scratch root the daemon runs on
    stationtest::ScratchRoot dir(false);
    stationtest::PrivateDlt strict;
    QString error;
    ASSERT_TRUE(strict.start(dir.file(QStringLiteral("/tmp/dlt")), QStringLiteral("ContextLogLevel = 3"), false, &error))
        << qPrintable(error);
    logwelltest::DltReader lines(strict.port());
    ASSERT_TRUE(lines.start());
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/tessark/Tessark")));
    daemon.addEnvironment(QStringLiteral("DLT_PIPE_DIR=") + strict.pipeDir());
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(lines.waitForLine(QStringLiteral("[CANBasedSetup] iCAN not yet available - wait and retry]"), 10000))
        << qPrintable(lines.lines().join('\n'));
    EXPECT_EQ(daemon.terminate(SIGTERM), 0) << qPrintable(daemon.output());
}

// The handler in a child process of the test: the first request goes on to the handler
// installed before, the second ends the process at once with -1. The child is a fresh run of
// the test binary: a fork of this process, whose earlier tests left threads, gets signals the
// thread sanitizer holds back after such a fork.
void firstHandler(int)
{
    const char text[] = "next handler\n";
    ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

TEST(TerminationHandler, FirstRequestGoesOnSecondEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, firstHandler);
            tessark::ChainTerminationHandler();
            QObject target;
            tessark::PublishForTermination(&target);
            std::raise(SIGTERM);
            if (tessark::WithdrawFromTermination() != nullptr)
                std::_Exit(3); // the first request did not take it away
            std::raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(255), "next handler");
}

TEST(TerminationHandler, NothingPublishedEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tessark::InstallTerminationHandler();
            std::raise(SIGTERM);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(255), "");
}

} // namespace
