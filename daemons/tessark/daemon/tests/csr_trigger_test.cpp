// A local client asks the running daemon for the station's CSRs over "de.velmora.OCPP2"; the
// co-processor fake answers no CSR, so each of the three requests ends as a security event.

#include "BootedStation.h"
#include "DltReader.h"

#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DaemonCsrTrigger, LocalTriggerAsksForAllThreeCsrs)
{
    boottest::BootedStation station(QStringLiteral("accept-60-csr"));
    // Security events of the earlier daemons still queued would be delivered before these.
    station.clearStores();
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    // The daemon's log, for the messages of a failure only.
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    (void)dlt.start();
    const auto log = [&] {
        dlt.readLines();
        return dlt.lines().join('\n');
    };
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    // The reason follows how the binary's daemon before this one ended.
    ASSERT_TRUE(station.csmsLine("BOOT ").startsWith(QLatin1String("BOOT 1 ")));

    QProcess busctl;
    busctl.start(QStringLiteral("busctl"),
                 {QStringLiteral("--address=") + station::qbusAddress(), QStringLiteral("call"),
                  QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"), QStringLiteral("de.velmora.OCPP2"),
                  QStringLiteral("triggerIso15118ExtCSRGeneration")});
    ASSERT_TRUE(busctl.waitForFinished(10000));
    EXPECT_EQ(busctl.exitCode(), 0) << busctl.readAllStandardError().constData();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(station.csmsLine("SECURITY FailedToGenerateCSR"), QStringLiteral("SECURITY FailedToGenerateCSR"))
            << i << "\n" << qPrintable(log()) << qPrintable(station.daemon->output())
            << qPrintable(station.csms.lines().join('\n'));
    const QStringList failures = station.csmsFailures();
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

} // namespace
