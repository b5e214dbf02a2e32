// An energy manager on Modbus sets a fail-safe current, runs the watchdog and falls silent: the
// SECC daemon of the local run charges at the fail-safe. A SIGKILL of the Modbus server, and its
// start again by the local run as the init system would, must never lift that current: the
// SECC's consolidated limit stays at the fail-safe until the manager writes again. A server that
// its start limit leaves down takes the manager's writes no more: the SECC's limit goes to the
// fail-safe once the watchdog's time-out has run out.

#include "BoardSeries.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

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

// The local run charging, and the manager's fail-safe of 6 A, watchdog of 3 s and limit of
// 16 A written once the server listens (it starts after the daemons it asks first).
class StationFailSafe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station.start()) << station.process.output().toStdString();
        ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(station.bus) > 6; }, 30000))
            << consolidatedLimit(station.bus);
        QString wrote;
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                wrote = writeRegisters(station.root, {{262, 60}, {257, 3000}, {261, 160}});
                return wrote.contains(QLatin1String("262 False\n257 False\n261 False"));
            },
            30000))
            << wrote.toStdString();
    }
    stationtest::LocalRun station;
};

TEST_F(StationFailSafe, AKilledModbusServerLeavesTheSilentManagersFailSafeInForce)
{
    const QString& bus = station.bus;
    // The manager falls silent.
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);

    const QString pidFile = station.root + QStringLiteral("/run/fieldBridge-station.pid");
    const pid_t server = stationtest::fileText(pidFile).trimmed().toInt();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(stationtest::HeldProcess::childOf(station.process.pid(), server).signal(SIGKILL));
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

TEST_F(StationFailSafe, AModbusServerLeftDownByItsStartLimitGivesTheFailSafeWithinItsTimeOut)
{
    const QString& bus = station.bus;

    // From now on the manager writes 16 A every second, over a new connection each time, until
    // told to stop or the run's root is gone (at most two minutes).
    const QString stop = station.root + QStringLiteral("/run/manager.stop");
    const QString loop = QStringLiteral(
                             "import os, time\n"
                             "from pymodbus.client import ModbusTcpClient\n"
                             "end = time.monotonic() + 120\n"
                             "stop = '%1'\n"
                             "while time.monotonic() < end and os.path.isdir(os.path.dirname(stop)) and not os.path.exists(stop):\n"
                             "    c = ModbusTcpClient('127.0.0.1', port=1502, timeout=1, retries=0)\n"
                             "    try:\n"
                             "        ok = c.connect() and not c.write_register(261, 160, slave=1).isError()\n"
                             "    except Exception:\n"
                             "        ok = False\n"
                             "    c.close()\n"
                             "    print('261 written' if ok else '261 refused', flush=True)\n"
                             "    time.sleep(1)\n")
                             .arg(stop);
    stationtest::DaemonRunner manager(QStringLiteral("bash"),
                                      {stationtest::stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("enter"),
                                       QStringLiteral("--root"), station.root, QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                                       QStringLiteral("-c"), loop});
    ASSERT_TRUE(manager.start());
    struct Stop
    {
        QString file;
        ~Stop() { QFile(file).open(QIODevice::WriteOnly); }
    } stopAtEnd{stop};
    const QString written = QStringLiteral("261 written\n");
    const QString refused = QStringLiteral("261 refused\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return manager.output().count(written) >= 3; }, 20000)) << manager.output().toStdString();
    const double charging = consolidatedLimit(bus);
    EXPECT_GT(charging, 6);

    // Killed at every start again until the start limit leaves it down.
    const QString pidFile = station.root + QStringLiteral("/run/fieldBridge-station.pid");
    const QString again = QStringLiteral("station: fieldBridge-station runs again");
    const QRegularExpression down(QStringLiteral("station: fieldBridge-station ended \\(status \\d+\\) after \\d+ starts .*: it stays down"));
    int kills = 0;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            const QString output = station.process.output();
            if (output.contains(down))
                return true;
            if (kills > output.count(again))
                return false; // not taken its names again yet
            const pid_t server = stationtest::fileText(pidFile).trimmed().toInt();
            // Only the run's child: between restarts the file names an ended process.
            if (stationtest::HeldProcess::childOf(station.process.pid(), server).signal(SIGKILL))
                ++kills;
            return false;
        },
        120000))
        << kills << " kills\n"
        << station.process.output().toStdString();
    QElapsedTimer sinceDown;
    sinceDown.start();
    const int refusedBefore = manager.output().count(refused);

    // The manager's writes are refused and its watchdog runs out: the fail-safe, within 10 s.
    ASSERT_TRUE(stationtest::waitFor([&] { return consolidatedLimit(bus) == 6; }, 20000)) << consolidatedLimit(bus);
    EXPECT_LE(sinceDown.elapsed(), 10000);
    ASSERT_TRUE(stationtest::waitFor([&] { return manager.output().count(refused) >= refusedBefore + 2; }, 10000))
        << manager.output().toStdString();
    // And it holds while the manager goes on knocking.
    const int refusedHeld = manager.output().count(refused);
    QList<double> lifted;
    stationtest::waitFor(
        [&] {
            const double limit = consolidatedLimit(bus);
            if (limit != 6)
                lifted << limit;
            return manager.output().count(refused) >= refusedHeld + 3;
        },
        15000);
    EXPECT_TRUE(lifted.isEmpty()) << "the SECC's limit left 6 A: " << QString::number(lifted.first()).toStdString();
}

} // namespace
