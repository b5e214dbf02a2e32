// The built daemon booting against a strict CSMS and reporting it on "de.velmora.OCPP2".

#include "BootedStation.h"
#include "DltReader.h"

#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DaemonBoot, BootsAgainstTheStrictCsmsAndReportsConnectedAndInitialized)
{
    boottest::BootedStation station(QStringLiteral("accept-60-daemon"));
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error) << qPrintable(dlt.lines().join('\n'));

    EXPECT_EQ(station.csmsLine("BOOT "), QStringLiteral("BOOT 1 PowerUp")) << qPrintable(dlt.lines().join('\n'));
    EXPECT_TRUE(stationtest::waitFor(
        [] { return boottest::busctlProperty("propIsOcppConnected") == QLatin1String("b true"); }, 10000))
        << qPrintable(dlt.lines().join('\n'));
    EXPECT_EQ(boottest::busctlProperty("propIsOCPPInitialized"), QStringLiteral("b true"));
    const QStringList failures = station.csmsFailures();
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));

    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

} // namespace
