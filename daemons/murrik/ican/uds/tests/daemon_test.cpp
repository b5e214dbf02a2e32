// Murrik as on the station, with the co-processor simulator and the user-space CAN bus; scapy's
// UDS tester asks over ISO-TP, the simulator records what reached the co-processor, DLT shows
// what was logged.

#include "DltReader.h"
#include "UdsTester.h"
#include "link/tests/SimImage.h"
#include "m4sim/M4SimClient.h"
#include "standin/StandinClient.h"
#include "stationtest/CanBus.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#include <gtest/gtest.h>

#include <memory>

namespace {

using stationtest::waitFor;

// Stored as item 47, which is 0x2f, and read by the tester under identifier 0x1184.
const QByteArray kHost = "station-host-7";
const QByteArray kPuk = "Puk0815Secret";

// Brings up the real Murrik process between two simulated ends: the tester on the CAN side and the
// co-processor simulator on the other. Start order matters: log reader, bus, simulator and power
// board come before Murrik, and the tester starts only after Murrik has logged that its socket and
// its co-processor link are up.
class UdsDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        // Reading begins before Murrik starts, so the start-up lines awaited below cannot be
        // missed.
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
        ASSERT_TRUE(bus.started());
        // Every item: the link sends one request at a time, and an unanswered one holds the rest.
        QList<int> numbers;
        for (int i = 1; i <= 53; ++i)
            numbers << i;
        QMap<int, QByteArray> items = m4ImageItems(numbers);
        // insert() replaces the generated value of an existing key, so these two items get known
        // contents and the others keep theirs.
        items.insert(47, kHost);
        items.insert(43, kPuk);
        ASSERT_TRUE(sim.start(writeM4Image(items, QStringLiteral("uds-image.json"))));
        powerboard = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("platform/sim/powerboard/powerboard")));
        ASSERT_TRUE(powerboard->start() && powerboard->waitForBusName(QStringLiteral("station.sim.PowerBoard")));
        murrik = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/murrik/Murrik")));
        ASSERT_TRUE(murrik->start());
        ASSERT_TRUE(dlt->waitForLine(QStringLiteral("UDS Socket Initialized Successfully.]"), 10000))
            << murrik->output().toStdString();
        // The co-processor link carries requests once the start-up handshake is through.
        ASSERT_TRUE(dlt->waitForLine(QStringLiteral("iCan Handshake is done]"), 10000));
        if (!tester.start(bus.socketcandPort()))
            GTEST_SKIP() << "python3-scapy or python3-can missing (scripts/deps.sh installs them)";
    }
    void TearDown() override
    {
        // SetUp() may have stopped early, so both process pointers can still be null here. Murrik
        // goes first, while the power board and simulator it talks to are still there.
        if (murrik)
            murrik->terminate(SIGKILL);
        murrik.reset();
        if (powerboard)
            powerboard->terminate();
        powerboard.reset();
        sim.stop();
    }
    // Sends a request and returns the answers it brought, the last one final.
    QString ask(const QByteArray& request, int answers)
    {
        // The tester's list grows over the whole test. With 2 answers already there and 2
        // expected, the wait is for 4 and mid(2) returns just the new ones.
        const int before = tester.answers().size();
        tester.send(request);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a time-out the caller compares whatever did arrive.
        EXPECT_TRUE(tester.waitAnswers(before + answers, 8000)) << tester.answers().join(' ').toStdString();
        return tester.answers().mid(before).join(QLatin1Char(' '));
    }
    QString payloads(int type) const
    {
        QStringList out;
        for (const QJsonValue& r : sim.requests(type))
            out << r.toObject().value(QStringLiteral("payload")).toString().toLower();
        return out.join(QLatin1Char(' '));
    }

    stationtest::ScratchRoot canRoot{false};
    // Built from canRoot, so it must stay declared after it: members are constructed in
    // declaration order and destroyed in reverse.
    stationtest::CanBus bus{canRoot};
    m4sim::M4SimClient sim;
    std::unique_ptr<stationtest::DaemonRunner> powerboard;
    std::unique_ptr<stationtest::DaemonRunner> murrik;
    std::unique_ptr<logwelltest::DltReader> dlt;
    UdsTester tester;
};

TEST_F(UdsDaemon, EepromIdentifiersAreReadAndWrittenThroughTheCoProcessor)
{
    EXPECT_EQ(ask(QByteArray::fromHex("221184"), 2), QString::fromLatin1("7f2278 621184" + kHost.toHex()));
    const QByteArray renamed = "renamed-host";
    EXPECT_EQ(ask(QByteArray::fromHex("2e1184") + renamed, 2), QStringLiteral("7f2e78 6e1184"));
    EXPECT_EQ(sim.eepromItem(47), QString::fromLatin1(renamed.toHex().toUpper()));
    // An unknown identifier is refused directly with code 0x13, without a 0x78 first.
    EXPECT_EQ(ask(QByteArray::fromHex("221234"), 1), QStringLiteral("7f2213"));
}

TEST_F(UdsDaemon, LedsAreReadAndControlledInChains)
{
    // LED 3's colour and brightness as the simulator starts.
    EXPECT_EQ(ask(QByteArray::fromHex("221523"), 3), QStringLiteral("7f2278 7f2278 62152313233364"));
    // Drops the requests of the read above, so the payload checks below see only what the control
    // request caused.
    sim.clearRequests();
    // The four data bytes are split up: 0a 14 1e is the colour and goes out in the type 29
    // request, 28 is the level and goes out in type 54. Together with type 33 that makes three
    // co-processor requests, and three 0x78 answers precede the final one.
    EXPECT_EQ(ask(QByteArray::fromHex("2f15210a141e28"), 4), QStringLiteral("7f2f78 7f2f78 7f2f78 6f1521"));
    EXPECT_EQ(payloads(29), QStringLiteral("020a141e"));
    EXPECT_EQ(payloads(33), QStringLiteral("0202000000"));
    EXPECT_EQ(payloads(54), QStringLiteral("0228"));
    // Read back: LED 1 now has the colour and level just set.
    EXPECT_EQ(ask(QByteArray::fromHex("221521"), 3).section(QLatin1Char(' '), -1), QStringLiteral("6215210a141e28"));
}

TEST_F(UdsDaemon, PukIsAnsweredButNeverLogged)
{
    // The full value in the answer proves that the PUK really passed through Murrik; without that,
    // the search below would prove nothing.
    EXPECT_EQ(ask(QByteArray::fromHex("221180"), 2), QString::fromLatin1("7f2278 621180" + kPuk.toHex()));
    // What Murrik logged until the answer left.
    const QString output = murrik->output();
    QStringList lines = dlt->lines();
    lines << output;
    for (const QString& line : lines) {
        // Three spellings are searched for in both the DLT lines and the process output. "Puk",
        // for example, could show up as plain text, as 50756b or as 50 75 6b, and the hex forms in
        // either letter case.
        EXPECT_FALSE(line.contains(QLatin1String(kPuk))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kPuk.toHex()), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String(kPuk.toHex(' ')), Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(UdsDaemon, HighLevelCommunicationSwitchIsPublishedOnTheBus)
{
    stationtest::DbusMonitor monitor;
    // A signal is not repeated for late listeners, so the monitor must be running before the
    // request is sent.
    ASSERT_TRUE(monitor.start());
    // After the identifier, 03 is the control option and 01 the new state, which must appear on
    // the bus as a boolean true.
    EXPECT_EQ(ask(QByteArray::fromHex("2f20900301"), 1), QStringLiteral("6f2090"));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigUdsChangeHlcGlobalFlagRequest"))) << monitor.text().toStdString();
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("sigUdsChangeHlcGlobalFlagRequest")), QStringLiteral("b"));
    EXPECT_TRUE(monitor.text().contains(QStringLiteral("boolean true"))) << monitor.text().toStdString();
}

TEST_F(UdsDaemon, PowerlineTestRunsTheEvseProgramAndReportsTheChargingMatch)
{
    // "evse" records its command line, prints the phrase once released, then runs until terminated.
    const QString args = station::qpath(QStringLiteral("/tmp/evse-uds.args"));
    const QString release = station::qpath(QStringLiteral("/tmp/evse-uds.go"));
    const QString evse = station::qpath(QStringLiteral("/usr/local/bin/evse"));
    // Files left by an earlier run would spoil the steps: old arguments would satisfy the size
    // check at once, and an old release file would let the script print its phrase too early.
    QFile::remove(args);
    QFile::remove(release);
    QDir().mkpath(QFileInfo(evse).path());
    QFile program(evse);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both paths go in with a single arg() call, so a path that contained "%2" would not be
    // substituted again. exec makes sleep take over the shell's process, so terminating the
    // program leaves no child behind.
    program.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n"
                                 "while [ ! -e '%2' ]; do sleep 0.02; done\n"
                                 "echo 'evse: MatchedState: Charging'\nexec sleep 30\n")
                      .arg(args, release)
                      .toUtf8());
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(ask(QByteArray::fromHex("2e2021") + "[slac]", 1), QStringLiteral("6e2021"));
    EXPECT_EQ(ask(QByteArray::fromHex("2f20210302"), 1), QStringLiteral("6f2021"));
    // The shell creates the file before printf fills it, so the test waits for content and not for
    // existence.
    ASSERT_TRUE(waitFor([&] { return QFile(args).size() > 0; }, 5000));
    QFile recorded(args);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("-i\neth1\n-p\n/tmp/slactest_evse_eth1.ini\n-d\n"));
    // The script is still held in its loop and has not printed the phrase, so the result must be
    // 00.
    EXPECT_EQ(ask(QByteArray::fromHex("222021"), 1), QStringLiteral("622021") + QStringLiteral("00"));
    QFile(release).open(QIODevice::WriteOnly);
    // The script looks for the release file every 20 ms and its output then has to reach Murrik,
    // so the result is polled with a new request each time until it turns from 00 to 01.
    ASSERT_TRUE(waitFor([&] { return ask(QByteArray::fromHex("222021"), 1) == QStringLiteral("62202101"); }, 5000));
    EXPECT_EQ(ask(QByteArray::fromHex("2f20210303"), 1), QStringLiteral("6f2021"));
    // Stopping also clears the match: the same read that gave 01 gives 00 again.
    EXPECT_EQ(ask(QByteArray::fromHex("222021"), 1), QStringLiteral("62202100"));
}

// The connection manager is on the bus before Murrik starts, as on a station that boots it first.
class UdsDaemonAfterConnectionManager : public UdsDaemon
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(standin.start()) << standin.output().toStdString();
        UdsDaemon::SetUp();
    }
    void TearDown() override
    {
        UdsDaemon::TearDown();
        standin.stop();
    }
    standin::StandinClient standin;
};

TEST_F(UdsDaemonAfterConnectionManager, WlanTestScansAndReadsTheResultsThroughIt)
{
    const QString controller = QStringLiteral("de.Velmora.ZURovu.NetworkController");
    ASSERT_TRUE(standin.setProperty(controller, QStringLiteral("last_wifi_scan_results"),
                                    QStringLiteral(R"([{"ssid":"workshop"}])")));
    // Cleared after the property is set and before the routine starts, so the scan_once call
    // awaited below can only come from this test's request.
    ASSERT_TRUE(standin.clearCalls());
    EXPECT_EQ(ask(QByteArray::fromHex("31012100"), 1), QStringLiteral("71012100"));
    // The positive answer may arrive before the call is recorded, hence the wait. It also keeps
    // the result request from overtaking the scan.
    EXPECT_TRUE(standin.waitForCalls(controller, QStringLiteral("scan_once"), 1, 5000))
        << qPrintable(QJsonDocument(standin.calls()).toJson());
    // Routine state 0x21 (running, result taken) and the result 00: scan results were found.
    EXPECT_EQ(ask(QByteArray::fromHex("31032100"), 1), QStringLiteral("710321002100"));
}

} // namespace
