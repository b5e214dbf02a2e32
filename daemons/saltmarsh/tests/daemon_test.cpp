// The daemon's start-up: persistency first (retried every second), then the co-processor's
// iCAN application, then the service name 800 ms later; its bus interface as busctl sees it;
// an orderly SIGTERM.
#include "DaemonFixture.h"

#include "buslink/cBusLink.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/TimeoutScale.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using saltmarshtest::kICan;
using saltmarshtest::kMeter;
using saltmarshtest::kSaltmarsh;

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite of their own.
class SaltmarshStartup : public saltmarshtest::SaltmarshDaemon
{
};

const QString kScc = QStringLiteral("de.tolvik.SCC");

// Returns an empty array while the file is missing, so the tests can poll it before the daemon has
// created it.
QByteArray historyFile()
{
    QFile file(station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the history lines of one session. The semicolon belongs to the prefix, so that id 6 does
// not match a line of session 61.
int linesOf(int sessionId)
{
    int lines = 0;
    for (const QByteArray& line : historyFile().split('\n'))
        lines += line.startsWith(QByteArray::number(sessionId) + ';');
    return lines;
}

TEST_F(SaltmarshStartup, InterfaceAsBusctlSeesItAndAnOrderlyStop)
{
    // Started before the daemon, which does not take its bus name until it has registered with
    // persistency.
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));

    // The expressions below match the columns busctl prints for each member: name, kind,
    // signature, value and flags.
    const QString introspection = busctl({"introspect", kSaltmarsh, "/", kSaltmarsh});
    for (const char* property : {"chargingHistory", "chargingPowerCurve", "chargingSession", "chargingSessionsHistoryFile",
                                 "cumulativeChargingDetails"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.%1\\s+property\\s+s\\s").arg(property)).match(introspection).hasMatch())
            << property << "\n" << introspection.toStdString();
    // The two intervals are integers and must carry the writable flag, which the later
    // set-property call relies on.
    for (const char* property : {"powerCurveMeasurementTimeInterval", "powerCurveUploadTimeInterval"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.%1\\s+property\\s+i\\s.*writable").arg(property)).match(introspection).hasMatch())
            << property;
    for (const char* signal : {"chargingHistoryChanged", "chargingPowerCurveChanged", "chargingSessionChanged",
                               "cumulativeChargingChanged"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.%1\\s+signal\\s+s\\s").arg(signal)).match(introspection).hasMatch())
            << signal;
    EXPECT_EQ(introspection.count(QStringLiteral(" method ")), 0) << "no methods of the interface";
    // Five text properties and two intervals. The lookups by name would not notice an additional
    // property, the count does.
    EXPECT_EQ(introspection.count(QRegularExpression(QStringLiteral("\\s(property)\\s"))), 7);

    // Returns the value as busctl prints it, the signature first and quotes inside a text escaped,
    // for example i 30 or s "[]".
    const auto get = [](const char* property) { return busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, property}); };
    EXPECT_EQ(get("chargingHistory"), R"(s "[]")");
    EXPECT_EQ(get("powerCurveMeasurementTimeInterval"), "i 0");
    busctl({"set-property", kSaltmarsh, "/", kSaltmarsh, "powerCurveMeasurementTimeInterval", "i", "30"});
    EXPECT_EQ(get("powerCurveMeasurementTimeInterval"), "i 30");
    // Setting one interval must leave the other at its 0.
    EXPECT_EQ(get("powerCurveUploadTimeInterval"), "i 0");
    EXPECT_EQ(get("chargingSessionsHistoryFile"),
              QStringLiteral("s \"%1\"").arg(station::qpath(QStringLiteral("/media/statistic/csv/history_v2.csv"))));
    // Internal metering once the co-processor's identification was read: a new station's 0.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return get("cumulativeChargingDetails") == QLatin1String(R"(s "{\"totalChargingTime\":0,\"totalEnergy\":0}")"); }, 5000))
        << get("cumulativeChargingDetails").toStdString();
    EXPECT_TRUE(get("chargingSession").startsWith(QStringLiteral("s \"{")));
    EXPECT_FALSE(get("chargingSession").contains(QStringLiteral("chargingCost")));

    EXPECT_EQ(daemon->terminate(SIGTERM, 10000), 0);
    // Qt prints this warning when a thread object is destroyed before its thread has ended, so its
    // absence shows that the threads were stopped in order. The output is read before the runner
    // is reset.
    EXPECT_FALSE(daemon->output().contains(QStringLiteral("QThread: Destroyed while thread is still running")));
    daemon.reset();
}

TEST_F(SaltmarshStartup, EveryReaderFollowsItsPeerAtOnce)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    const char* const readers[] = {"cDBICanSync", "cDBV2GSync", "cDBHEMSSync", "cDBChargeAuthSync", "cDBEnergyMeterSync"};
    for (const char* reader : readers) {
        const QString line = QStringLiteral("[%1] Dbus is available - start reading immediately").arg(reader);
        // Each reader has to report once, without waiting for a change from its peer.
        EXPECT_TRUE(stationtest::waitFor([&] { return logCount(line) == 1; }, 10000)) << reader;
    }
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    EXPECT_EQ(daemon->terminate(SIGTERM, 10000), 0);
    daemon.reset();
}

#if defined(__x86_64__)
// libmosquitto and OpenSSL come with the first MQTT client: a call of either that the daemon's
// lists of functions lack binds at link time and maps it at start again.
TEST_F(SaltmarshStartup, IdleItMapsNeitherLibmosquittoNorOpenSsl)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    // Checked once the name is on the bus, when the start-up is through and the process still
    // runs; after the stop there would be no mappings to look at.
    for (const char* library : {"libmosquitto.so", "libssl.so", "libcrypto.so"})
        EXPECT_FALSE(stationtest::mapsFile(daemon->pid(), library)) << library;
    EXPECT_EQ(daemon->terminate(SIGTERM, 10000), 0);
    daemon.reset();
}
#endif

TEST_F(SaltmarshStartup, ASessionDrivenByTheSeccIsOneHistoryLineOnTheBus)
{
    // Stored before the daemon starts, so its first read of the SECC already finds the session's
    // id, energy and duration.
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 61));
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("propSessionEnergy"), 3.5));
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("propChargeSessionTimeCharged"), 3661));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    // A signal sent before the reader follows the SECC could be lost, so the first one waits for
    // this line.
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));
    // The statistics read the state back from the store: each one is handled before the next.
    const std::pair<int, const char*> steps[] = {{5, "void ChargeStatisticHistory::_startChargeDataCollection()"},
                                                 {4, "Unhandled SECCChargingState: Idle"},
                                                 {5, "onChargingState - Data collection timer already active"},
                                                 {6, "Unhandled SECCChargingState: Finished"}};
    for (const auto& step : steps) {
        const QString line = QString::fromLatin1(step.second);
        ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {step.first}));
        ASSERT_TRUE(stationtest::waitFor([&] { return logCount(line) == 1; }, 5000)) << step.second;
    }
    EXPECT_EQ(linesOf(61), 0) << "Finished ends nothing";
    // State 0 is what ends the session and gets it written.
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(61) == 1; }, 5000)) << historyFile().toStdString();
    // The history is published once the file's newest lines were read back.
    QString history;
    EXPECT_TRUE(stationtest::waitFor([&] {
        history = busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, "chargingHistory"});
        return history.contains(QStringLiteral(R"(\"id\":\"61\")"));
    }, 5000)) << history.toStdString();
    // The stored 3661 s are one hour, one minute and one second.
    EXPECT_TRUE(history.contains(QStringLiteral(R"(\"duration\":\"01:01:01\")"))) << history.toStdString();
    // The totals follow the history's publication.
    QString totals;
    EXPECT_TRUE(stationtest::waitFor([&] {
        totals = busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, "cumulativeChargingDetails"});
        return totals.contains(QStringLiteral(R"(\"totalEnergy\":3.5)"));
    }, 5000)) << totals.toStdString();
}

TEST_F(SaltmarshStartup, ASessionCutOffByAKillIsAddedOnceAfterTheRestart)
{
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 62));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}));

    // The running session reaches persistency with the first period (10 s).
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("saltmarsh-test-vault"));
    // The test reads the stored values over a connection of its own, registered under the name
    // Saltmarsh, and so sees the running session that the daemon put there.
    PersistencyDbusInterface proxy(saltmarshtest::kPmng, QStringLiteral("/"), bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);
    ASSERT_TRUE(vault.registerApp(QStringLiteral("Saltmarsh")));
    // True once the stored line belongs to session 62; a failed read or a line of something else
    // keeps the wait going.
    const auto kept = [&] {
        QString line;
        return vault.read(QStringLiteral("tempChargingSession"), line, QString()) && line.startsWith(QLatin1String("62;"));
    };
    // The limit leaves room for the whole first period of 10 s.
    ASSERT_TRUE(stationtest::waitFor(kept, 15000));
    // SIGKILL cannot be handled, so the daemon gets no chance to finish the session itself.
    daemon->terminate(SIGKILL, 5000);
    daemon.reset();
    // Until the bus has dropped the old process's name, the wait for the name after the restart
    // could be satisfied by that process.
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000));
    // Nothing is in the file yet, so a line found later was added by a restart.
    ASSERT_EQ(linesOf(62), 0);

    // The first restart must add the saved session; the second must find it dealt with and not add
    // it again.
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_TRUE(startDaemon());
        ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
        // Written once the SECC reader has read that the session is over.
        EXPECT_TRUE(stationtest::waitFor([] { return linesOf(62) >= 1; }, 5000)) << "restart " << restart;
        // The wait above accepts one line or more, so that a duplicate fails here with its count
        // instead of as a timeout.
        EXPECT_EQ(linesOf(62), 1) << "restart " << restart;
        EXPECT_EQ(daemon->terminate(SIGTERM, 10000), 0);
        daemon.reset();
        // The next round, and whatever follows the test, needs the name to be free.
        ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kSaltmarsh); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-test-vault"));
}

TEST_F(SaltmarshStartup, ACarChargingAtStartIsRecordedAtOnce)
{
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 63));
    // The charging state is there before the daemon starts and no signal is sent afterwards, so
    // the recording can come only from the first read.
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ChargeState"), 5));
    // An energy record without phases, for which the curve's point must show a power of 0.
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanEnergy"), QStringLiteral("{}")));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    QString curve;
    EXPECT_TRUE(stationtest::waitFor([&] {
        curve = busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, "chargingPowerCurve"});
        // Both texts must be in the same answer: the session's id and a first point.
        return curve.contains(QStringLiteral(R"(\"sessionId\":63)")) && curve.contains(QStringLiteral(R"(\"powerL1\":0)"));
    }, 5000)) << curve.toStdString();
    EXPECT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("void ChargeStatisticHistory::_startChargeDataCollection()")) == 1; }, 5000));
}

TEST_F(SaltmarshStartup, PersistencyLateIsRetriedEverySecondAndNothingIsServedMeanwhile)
{
    // Started without the vault keeper on purpose; registration has to fail until the keeper is
    // started further down.
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("Fails: Persistency register")) >= 3; }, 6000));
    // The wait ends at the third failure. A count well above that would mean retries in a tight
    // loop and not one a second.
    EXPECT_LE(logCount(QStringLiteral("Fails: Persistency register")), 5);
    // The wait for the co-processor must not have begun, since it comes after the registration.
    EXPECT_EQ(logCount(QStringLiteral("[SMX]iCAN is not initialized, retry")), 0);
    EXPECT_FALSE(stationtest::busNameOwned(kSaltmarsh));
    // The same daemon process has to get through once persistency appears, without a restart.
    ASSERT_TRUE(startVaultKeeper());
    EXPECT_TRUE(daemon->waitForBusName(kSaltmarsh, 5000));
    EXPECT_GE(logCount(QStringLiteral("Success: Persistency register")), 1);
}

TEST_F(SaltmarshStartup, TheNameFollowsTheFirstInitialisedICanByAtLeast800Ms)
{
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    // Two messages show that the check is repeated and not given up after the first.
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[SMX]iCAN is not initialized, retry")) >= 2; },
                                     6000));
    EXPECT_FALSE(stationtest::busNameOwned(kSaltmarsh));
    QElapsedTimer since;
    // The clock starts before the flag is set, so the measured time contains the daemon's whole
    // delay, however soon it notices the flag.
    since.start();
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(stationtest::waitFor([] { return stationtest::busNameOwned(kSaltmarsh); }, 5000));
    EXPECT_GE(since.elapsed(), 800);
}

// A factory reset while the daemon still waits for the co-processor (a reset by the rotary
// switch comes at boot): the wait goes on once, a check a second, and the statistics are
// built once, so a session is one history line.
TEST_F(SaltmarshStartup, AFactoryResetDuringTheWaitForTheICanKeepsOneWaitAndOneHistory)
{
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 64));
    // Holds the daemon in its wait, so that the reset arrives before the statistics exist.
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    const QString retry = QStringLiteral("[SMX]iCAN is not initialized, retry");
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(retry) >= 1; }, 6000));
    EXPECT_EQ(busctl({"call", saltmarshtest::kPmng, "/", saltmarshtest::kPmng, "factoryReset", "u", "0"}),
              QStringLiteral("i 1"));
    // Waits until the daemon has handled the reset; the checks counted from here on are those that
    // go on after it.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return logCount(QStringLiteral("Received factory reset - Create DeviceId and inform others")) == 1; }, 5000));
    // Two waits would check twice a second: three more checks within 2 s.
    const int first = logCount(retry) + 1;
    // Starts the measurement right at a check. One wait then needs about 3 s for three more, two
    // waits about half of that, and the limit of 2.5 s lies between them.
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(retry) >= first; }, 5000));
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(retry) >= first + 3; }, 10000));
    EXPECT_GE(since.elapsed(), 2500);

    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}));
    // One or more is accepted here; the exact count is checked at the end, so that a second
    // recording shows as a wrong number.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return logCount(QStringLiteral("void ChargeStatisticHistory::_startChargeDataCollection()")) >= 1; }, 5000));
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(64) >= 1; }, 5000)) << historyFile().toStdString();
    QString history;
    // Waiting for the published history lets the session's end run its course before the lines are
    // counted.
    EXPECT_TRUE(stationtest::waitFor([&] {
        history = busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, "chargingHistory"});
        return history.contains(QStringLiteral(R"(\"id\":\"64\")"));
    }, 5000)) << history.toStdString();
    EXPECT_EQ(linesOf(64), 1) << historyFile().toStdString();
    EXPECT_EQ(logCount(QStringLiteral("void ChargeStatisticHistory::_startChargeDataCollection()")), 1);
    // A second set-up of the statistics would also try to register the bus interface again, which
    // this message would reveal.
    EXPECT_EQ(logCount(QStringLiteral("interface already registered")), 0);
}

// The Modbus server started before the external meter gave its first reading, as on a new
// station whose meter answers late: the lifetime energy is left out until the reading comes
// and the server counts from the meter's register then, so registers 15 and 16 show only the
// energy charged since (not the whole register) and 17 and 18 the register.
TEST_F(SaltmarshStartup, AModbusServerStartedBeforeTheMetersFirstReadingCountsFromIt)
{
    const QString imported = QStringLiteral("energyImported");
    const QVariant before = s_standin->property(kMeter, imported);
    // An empty list means that the meter has not given a reading yet.
    ASSERT_TRUE(s_standin->storeProperty(kMeter, imported, QStringLiteral("[]")));
    // With this hardware record the daemon takes the external meter, as the log line awaited below
    // confirms.
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":2})")));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    const auto details = [] { return busctl({"get-property", kSaltmarsh, "/", kSaltmarsh, "cumulativeChargingDetails"}); };
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBICanSync] Use external metering")) == 1; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 0")) == 1; }, 5000));
    // The energy is absent and not 0. A 0 would be a valid starting point for the Modbus server,
    // which would then count the whole register as energy charged since.
    EXPECT_EQ(details(), QLatin1String(R"(s "{\"totalChargingTime\":0}")"));

    QTemporaryDir dir;
    const int port = stationtest::freePort();
    {
        QFile config(dir.filePath(QStringLiteral("config.yaml")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("loggerConfig:\n  level: debug\nfieldBridgeConfig:\n  url: tcp://127.0.0.1:%1\n").arg(port).toUtf8());
    }
    // The shell gets the directory as $0 and the program as $1. It changes directory so that the
    // server finds config.yaml there, and exec replaces the shell, so the SIGTERM below reaches
    // the server itself.
    stationtest::DaemonRunner modbus(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$1\""), dir.path(),
                                      stationtest::builtProgram(QStringLiteral("daemons/fieldBridge/fieldBridge"))});
    ASSERT_TRUE(modbus.start());
    // This message proves that the server came up while there was no total, the situation the test
    // is about.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return modbus.output().contains(QLatin1String("Initialization of modbus energy since power on (registers 15 + 16) failed")); },
        10000))
        << modbus.output().toStdString();

    // The meter's first reading, then a charge of 92 Wh.
    ASSERT_TRUE(meterReading(1234.5));
    // The starting point is the whole part of 1234.5. It must be taken before the next reading, or
    // the 92 Wh would be missing from the count.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return modbus.output().contains(QLatin1String("Modbus energy since power on (registers 15 + 16) counts from 1234")); }, 10000))
        << modbus.output().toStdString() << details().toStdString();
    ASSERT_TRUE(meterReading(1326.5));
    // The daemon must have published the new total before the client asks for the registers.
    ASSERT_TRUE(stationtest::waitFor([&] { return details().contains(QLatin1String(R"(\"totalEnergy\":1326.5)")); }, 5000))
        << details().toStdString();
    QProcess client;
    // Reads four input registers from 15 on, two for each 32-bit value. The expected 0, 92 is the
    // energy since the start, 1326 - 1234, and 0, 1326 is the meter's register.
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("from pymodbus.client import ModbusTcpClient\n"
                                 "c = ModbusTcpClient('127.0.0.1', port=%1)\n"
                                 "c.connect()\n"
                                 "print(c.read_input_registers(15, 4, slave=1).registers)\n")
                      .arg(port)});
    ASSERT_TRUE(client.waitForFinished(stationtest::scaled(20000)));
    EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()).trimmed(), QLatin1String("[0, 92, 0, 1326]"))
        << client.readAllStandardError().toStdString();
    modbus.terminate(SIGTERM, 5000);
    ASSERT_TRUE(s_standin->storeProperty(kMeter, imported, before));
}

// An externally metered session where the user sees it: the meter's registers (Wh) are in kWh
// in the history file, under its kWh header, and in the published history; the lifetime totals
// come with the session's end.
TEST_F(SaltmarshStartup, AnExternallyMeteredSessionShowsItsRegistersInKWh)
{
    const QString imported = QStringLiteral("energyImported");
    const QVariant before = s_standin->property(kMeter, imported);
    // In place before the daemon starts, so the session begins with a known register.
    ASSERT_TRUE(meterReading(1234.5));
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":2})")));
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 66));
    // Equal to the rise of the meter, 1326.5 - 1234.5 = 92 Wh, so the registers and the session
    // energy agree.
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("propSessionEnergy"), 92.0));
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("propChargeSessionTimeCharged"), 60));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBICanSync] Use external metering")) == 1; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));
    // The daemon must know this reading before the charge starts, because it becomes the session's
    // start register.
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 1234.5")) >= 1; }, 5000));

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("saltmarsh-test-kwh"));
    CSaltmarshDBusInf proxy(kSaltmarsh, QStringLiteral("/"), bus);
    QStringList totals;
    // Collects each published total in order; the lambda runs when this process handles its
    // events.
    QObject::connect(&proxy, &CSaltmarshDBusInf::cumulativeChargingChanged, [&](const QString& text) { totals << text; });
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("void ChargeStatisticHistory::_startChargeDataCollection()")) == 1; }, 5000));
    ASSERT_TRUE(meterReading(1326.5));
    // The end register has to reach the daemon before the session is closed below.
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 1326.5")) >= 1; }, 5000));
    // The charge stops: the SECC counts the session's time in, and the totals published then
    // carry the session's energy with it.
    QCoreApplication::processEvents();
    // The signals already received were delivered by the line above and are thrown away here, so
    // the first entry afterwards belongs to the stop of the charge.
    totals.clear();
    // The value is wrapped as unsigned, since a plain 60 would go out on the bus as a signed
    // integer.
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("sigCummaltiveChargingTimeChanged"), {QVariant::fromValue(60u)}));
    EXPECT_TRUE(stationtest::waitFor([&] { return !totals.isEmpty(); }, 5000));
    // value(0) gives an empty text if nothing came, so the test reports a difference and does not
    // read past the list.
    EXPECT_EQ(totals.value(0).toStdString(), R"({"totalChargingTime":60,"totalEnergy":1326.5})");
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(stationtest::waitFor([&] { return linesOf(66) == 1; }, 5000)) << historyFile().toStdString();

    // The header is the first part and the session the second; value(1) stays valid even if that
    // line were missing.
    const QList<QByteArray> lines = historyFile().split('\n');
    EXPECT_EQ(lines.first(), "SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);Duration(s);"
                             "AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;VehicleName;ChargingCost");
    const QList<QByteArray> fields = lines.value(1).split(';');
    ASSERT_EQ(fields.size(), 12) << lines.value(1).toStdString();
    // 1234.5 Wh divided by 1000; the five digits fit into the format, so nothing is rounded. The
    // energy column stays in Wh.
    EXPECT_EQ(fields[2], "1.2345");
    EXPECT_EQ(fields[3], "1.3265");
    EXPECT_EQ(fields[4], "92");

    QJsonObject entry;
    EXPECT_TRUE(stationtest::waitFor([&] {
        const QJsonArray history = QJsonDocument::fromJson(proxy.chargingHistory().toUtf8()).array();
        // The history may still be empty while the file is being read back, and then an empty
        // object keeps the wait going.
        entry = history.isEmpty() ? QJsonObject() : history.first().toObject();
        return entry.value(QStringLiteral("id")) == QStringLiteral("66");
    }, 5000)) << proxy.chargingHistory().toStdString();
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("meterStart")).toDouble(), 1.2345);
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("meterEnd")).toDouble(), 1.3265);
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("energyConsumption")).toDouble(), 92);
    // The lifetime energy is the register itself, in Wh as the session energies it sums without a
    // meter; the session's end changes nothing more.
    EXPECT_TRUE(stationtest::waitFor([&] { return totals.size() >= 2; }, 5000));
    for (const QString& text : totals)
        EXPECT_EQ(text.toStdString(), R"({"totalChargingTime":60,"totalEnergy":1326.5})");
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-test-kwh"));
    ASSERT_TRUE(s_standin->storeProperty(kMeter, imported, before));
}

TEST_F(SaltmarshStartup, ANameOwnedByAnotherProcessIsLeftAlone)
{
    // A second bus connection takes the name before the daemon starts and plays the other process.
    QDBusConnection other = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("saltmarsh-squatter"));
    ASSERT_TRUE(other.registerService(kSaltmarsh));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    EXPECT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("interface already registered")) == 1; }, 6000));
    // The daemon reports the conflict and keeps running; it does not exit.
    EXPECT_TRUE(daemon->isRunning());
    // Given back so that later tests can have the name.
    other.unregisterService(kSaltmarsh);
    QDBusConnection::disconnectFromBus(QStringLiteral("saltmarsh-squatter"));
}

// The co-processor published its limits and measurements before the daemon started and
// announces nothing while they stay: the curve's points still carry them, and the curve of
// the finished session keeps its start.
TEST_F(SaltmarshStartup, ALimitedChargeCarriesTheLimitInForceAndItsCurveKeepsItsStart)
{
    // 10 A at 230 V are 2300 W, which the curve shows as 2.3 kW. The same record is used for all
    // three phases below.
    const QString phase = QStringLiteral(R"({"Ampere":10,"Power":2300,"Volts":230})");
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanEnergy"),
                                       QStringLiteral(R"({"L1":%1,"L2":%1,"L3":%1})").arg(phase)));
    // The limits are in ampere and differ on the third phase, so a mix-up of the phases would
    // show: 6 A at 230 V give 1.38 kW, 10 A give 2.3 kW.
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanCurrentLimit"),
                                       QStringLiteral(R"({"CarCableLimit":32,"HWLimit":32,"LimitL1":10,"LimitL2":10,)"
                                                      R"("LimitL3":6,"SystemLimit":10,"UserSettingLimit":10})")));
    // Its log line follows the reads of the records.
    ASSERT_TRUE(s_fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":2})")));
    ASSERT_TRUE(s_fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 64));
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kSaltmarsh, 10000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBICanSync] Use external metering")) == 1; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return logCount(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")) == 1; }, 5000));

    // Polls the curve until it has exactly this many points and returns the last one read, even
    // when the time ran out, so callers check the size before they index it.
    const auto curveWith = [&](int points) {
        QJsonObject curve;
        stationtest::waitFor([&] {
            // Two steps of parsing: busctl wraps the property in JSON of its own, whose data
            // member is a text that holds the curve as JSON again.
            const QJsonObject answer = QJsonDocument::fromJson(
                busctl({"--json=short", "get-property", kSaltmarsh, "/", kSaltmarsh, "chargingPowerCurve"}).toUtf8()).object();
            curve = QJsonDocument::fromJson(answer.value(QLatin1String("data")).toString().toUtf8()).object();
            return curve.value(QLatin1String("curvePoints")).toArray().size() == points;
        }, 5000);
        return curve;
    };
    const auto expectLimits = [](const QJsonObject& point, double l1, double l2, double l3) {
        EXPECT_DOUBLE_EQ(point.value(QLatin1String("powerLimitL1")).toDouble(), l1);
        EXPECT_DOUBLE_EQ(point.value(QLatin1String("powerLimitL2")).toDouble(), l2);
        EXPECT_DOUBLE_EQ(point.value(QLatin1String("powerLimitL3")).toDouble(), l3);
    };
    // No limit or measurement is announced after the start, so the first point must take them from
    // what the daemon read at the beginning.
    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {5}));
    const QJsonObject charging = curveWith(1);
    ASSERT_EQ(charging.value(QLatin1String("curvePoints")).toArray().size(), 1);
    const QJsonObject first = charging.value(QLatin1String("curvePoints")).toArray()[0].toObject();
    EXPECT_DOUBLE_EQ(first.value(QLatin1String("powerL1")).toDouble(), 2.3);
    expectLimits(first, 2.3, 2.3, 1.38);
    // Remembered to compare with the finished curve, where the start must be the same text and not
    // the time of the end.
    const QString start = charging.value(QLatin1String("startTime")).toString();
    EXPECT_TRUE(QDateTime::fromString(start, Qt::ISODate).isValid()) << start.toStdString();

    ASSERT_TRUE(s_fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    const QJsonObject finished = curveWith(3);
    const QJsonArray points = finished.value(QLatin1String("curvePoints")).toArray();
    ASSERT_EQ(points.size(), 3) << "the first sample, the last one and the closing point";
    expectLimits(points[1].toObject(), 2.3, 2.3, 1.38);
    // The closing point carries limits of 0, whereas the last sample before it still has those in
    // force.
    expectLimits(points[2].toObject(), 0, 0, 0);
    EXPECT_EQ(finished.value(QLatin1String("startTime")).toString(), start);
    EXPECT_EQ(finished.value(QLatin1String("sessionId")).toInt(), 64);
}

} // namespace
