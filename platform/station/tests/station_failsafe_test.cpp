// An energy manager on Modbus sets a fail-safe current, runs the watchdog and falls silent: the
// SECC daemon of the local run charges at the fail-safe. A SIGKILL of the Modbus server, and its
// start again by the local run as the init system would, must never lift that current: the
// SECC's consolidated limit stays at the fail-safe until the manager writes again.

#include "BoardSeries.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

double consolidatedLimit(const QString& bus)
{
    return stationtest::busProperty(bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                                    QStringLiteral("propConsolidatedMaxCurrentLimit"))
        .toDouble(-1);
}

// Holding registers written by pymodbus in one connection, in order; the output names each
// write and whether it failed.
QString writeRegisters(const QString& root, const QList<QPair<int, int>>& writes)
{
    QString script = QStringLiteral(
        "from pymodbus.client import ModbusTcpClient\n"
        "c = ModbusTcpClient('127.0.0.1', port=1502)\n"
        "c.connect()\n");
    for (const auto& [address, value] : writes)
        script += QStringLiteral("print(%1, c.write_register(%1, %2, slave=1).isError())\n").arg(address).arg(value);
    return stationtest::inLocalRun(root, {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script});
}

TEST(StationFailSafe, AKilledModbusServerLeavesTheSilentManagersFailSafeInForce)
{
    stationtest::LocalRun station;
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString& bus = station.bus;
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) > 6; }, 30000)) << consolidatedLimit(bus);

    // A fail-safe of 6 A, a watchdog of 3 s, a limit of 16 A, then silence; once the server
    // listens (it starts after the daemons it asks first).
    QString wrote;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            wrote = writeRegisters(station.root, {{262, 60}, {257, 3000}, {261, 160}});
            return wrote.contains(QLatin1String("262 False\n257 False\n261 False"));
        },
        30000))
        << wrote.toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);

    const QString pidFile = station.root + QStringLiteral("/run/fieldBridge-station.pid");
    const pid_t server = stationtest::fileText(pidFile).trimmed().toInt();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    // Through the restart, the restarted server's first exports and its free-charging
    // supervision's first round, and 10 s more: the SECC's limit never above the fail-safe.
    QList<double> above;
    const auto heldAt6 = [&] {
        const double limit = consolidatedLimit(bus);
        if (limit != 6)
            above << limit;
    };
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            heldAt6();
            return station.process.output().contains(QLatin1String("station: fieldBridge-station runs again"));
        },
        60000))
        << station.process.output().toStdString();
    EXPECT_NE(stationtest::fileText(pidFile).trimmed().toInt(), server);
    QElapsedTimer after;
    after.start();
    stationtest::waitFor(
        [&] {
            heldAt6();
            return after.elapsed() >= 10000;
        },
        15000);
    EXPECT_TRUE(above.isEmpty()) << "the SECC's limit left 6 A: " << QString::number(above.first()).toStdString();

    // The manager's next limit is taken at once.
    const QString next = writeRegisters(station.root, {{261, 100}});
    ASSERT_TRUE(next.contains(QLatin1String("261 False"))) << next.toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 10; }, 20000)) << consolidatedLimit(bus);
}

} // namespace
