// The built daemon booting against a strict CSMS and reporting it on "de.velmora.OCPP2".

#include "BootedStation.h"
#include "DltReader.h"

#include "stationtest/Wait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

bool busctlCall(const QStringList& methodAndArguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress(),
                                                        QStringLiteral("call"), QStringLiteral("de.velmora.OCPP2"),
                                                        QStringLiteral("/"), QStringLiteral("de.velmora.OCPP2")}
                                                + methodAndArguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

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

    // The stop tells the connection manager that OCPP no longer wants its link, on the bus
    // before the daemon is gone.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), station::qbusAddress(),
                   QStringLiteral("type='signal',member='sigNotReadyToConnectToCSMS'")});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QByteArray seen;
    ASSERT_TRUE(stationtest::waitFor([&] { return (seen += monitor.readAllStandardOutput()).contains("NameAcquired"); }, 10000));
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return (seen += monitor.readAllStandardOutput()).contains("member=sigNotReadyToConnectToCSMS"); }, 5000))
        << seen.constData();
    monitor.kill();
    monitor.waitForFinished(5000);
}

// Cards and credentials handed in over the bus reach the charge point: each card lights the
// card check on the system controller's LED, a MAC address does not; credentials are never logged.
TEST(DaemonBoot, CardsAndCredentialsReachTheChargePoint)
{
    boottest::BootedStation station(QStringLiteral("accept-60-cards"));
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    // The reason is the earlier run's stop, if there was one.
    EXPECT_FALSE(station.csmsLine("BOOT ").isEmpty());

    const QString json = QStringLiteral(R"({"tag":{"present":true,"id":"%1","technologyType":1,)"
                                        R"("technologyName":"ISO14443A"},"timestamp":"2026-12-17T20:00:00Z"})");
    const QString led = QStringLiteral("de.Velmora.sysCtrl.LEDController");
    const auto checks = [&] {
        int count = 0;
        for (const QJsonValue& call : station.outside.calls(led, QStringLiteral("newLEDEvent")))
            count += call.toObject()[QStringLiteral("args")].toArray().at(0).toInt() == 8;
        return count;
    };
    ASSERT_TRUE(busctlCall({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"), QStringLiteral("04A1B2C3")}));
    ASSERT_TRUE(busctlCall({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"), json.arg("AA:BB:CC:DD:EE:FF")}));
    ASSERT_TRUE(busctlCall({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"), json.arg("0102030405060708")}));
    EXPECT_TRUE(stationtest::waitFor([&] { return checks() >= 2; }, 15000)) << qPrintable(station.daemon->output());
    ASSERT_TRUE(busctlCall({QStringLiteral("methNewBasicAuthDetails"), QStringLiteral("ss"), QStringLiteral("cp-user-31"),
                            QStringLiteral("pw-s3cret-31")}));
    // Handled in order: a lamp for the MAC address would show up before this card's.
    ASSERT_TRUE(busctlCall({QStringLiteral("methNewRFIDTagInfo"), QStringLiteral("s"), QStringLiteral("11223344")}));
    EXPECT_TRUE(stationtest::waitFor([&] { return checks() >= 3; }, 15000));
    EXPECT_EQ(checks(), 3);
    const QString logged = dlt.lines().join('\n') + station.daemon->output();
    EXPECT_FALSE(logged.contains(QLatin1String("pw-s3cret-31")));
    EXPECT_FALSE(logged.contains(QLatin1String("cp-user-31")));

    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

// UpdateFirmware through the system controller's update service (the stand-in plays its
// states): a location nobody listens at ends in DownloadFailed, a reachable one in Installed,
// each status reported with its request id.
TEST(DaemonBoot, AFirmwareUpdateIsReportedUntilItEnds)
{
    boottest::BootedStation station(QStringLiteral("firmware-60-daemon"));
    ASSERT_TRUE(station.startPeers()) << qPrintable(station.error);
    ASSERT_TRUE(station.startDaemon()) << qPrintable(station.error);
    EXPECT_FALSE(station.csmsLine("BOOT ").isEmpty());
    const char* const expected[] = {"FIRMWARE Downloading 1", "FIRMWARE DownloadFailed 1", "FIRMWARE Downloading 2",
                                    "FIRMWARE Downloaded 2",  "FIRMWARE Installing 2",     "FIRMWARE Installed 2"};
    for (const char* report : expected)
        EXPECT_EQ(station.csmsLine("FIRMWARE "), QLatin1String(report)) << qPrintable(station.daemon->output());
    const QStringList failures = station.csmsFailures();
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
    EXPECT_EQ(station.daemon->terminate(SIGTERM), 0) << qPrintable(station.daemon->output());
}

} // namespace
