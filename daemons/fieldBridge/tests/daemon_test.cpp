// The fieldBridge program in a network namespace of the test's own (port 502 and the relay's
// port 10000 are ours), against mbpoll, libmodbus, pymodbus, busctl, dbus-send, a notify
// socket and a UDP socket in the relay's place.

#include "FieldBridgeRun.h"
#include "UdpReceiver.h"

#include "DltReader.h"

#include "stationtest/ListenerSoak.h"
#include "stationtest/NotifyReader.h"
#include "stationtest/Process.h"
#include "stationtest/PrivateBus.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using fieldbridgetest::FieldBridgeRun;
using fieldbridgetest::mbap;
using fieldbridgetest::ModbusClient;
using fieldbridgetest::RawClient;
using fieldbridgetest::runTool;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

// Reads the environment at each call; an unset variable gives an empty string, and the tools would
// then be started with a bare "--address=".
QString busAddress()
{
    return QString::fromUtf8(qgetenv("STATION_BUS_ADDRESS"));
}

// One program without "config.yaml" for the whole suite: every default in force.
class DefaultRun : public ::testing::Test
{
protected:
    // The relay socket and the notify socket are opened before the program starts, because it
    // sends its first datagram and READY=1 during start-up and one of the tests checks each of
    // them. Whether the sockets opened is checked in SetUp().
    static void SetUpTestSuite()
    {
        stationtest::station();
        fieldbridgetest::ensurePeerFakes();
        s_relay = new fieldbridgetest::UdpReceiver(10000);
        s_notify = new stationtest::NotifyReader(QDir::tempPath() + QStringLiteral("/fb-notify-%1").arg(getpid()));
        s_run = new FieldBridgeRun();
        s_run->addEnvironment(QStringLiteral("NOTIFY_SOCKET=") + s_notify->socketPath());
        // In microseconds, so 4 s. The keep-alive test derives its expected period of 3 s from
        // this value; change both together.
        s_run->addEnvironment(QStringLiteral("WATCHDOG_USEC=4000000"));
        // Leads to no socket, so the session bus cannot stand in for the private bus. A bus test
        // that passes here has reached the program over the private bus.
        s_run->addEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session"));
        s_run->start();
    }
    // Reverse order of creation: the program's object goes first, while the two sockets it reports
    // to still exist.
    static void TearDownTestSuite()
    {
        delete s_run;
        delete s_notify;
        delete s_relay;
    }
    // A failed ASSERT here skips the body of the test, so a program that did not come up shows as
    // this failure, with its output, and not as a row of refused connections.
    void SetUp() override
    {
        ASSERT_TRUE(s_relay->bound());
        ASSERT_TRUE(s_notify->isOpen());
        ASSERT_TRUE(s_run->waitServing()) << s_run->output().toStdString();
    }

    // Shared by all tests of the suite. What the program logged, sent or counted during one test
    // is still there for the next, so a test must not assume a fresh start.
    static fieldbridgetest::UdpReceiver* s_relay;
    static stationtest::NotifyReader* s_notify;
    static FieldBridgeRun* s_run;
};
fieldbridgetest::UdpReceiver* DefaultRun::s_relay = nullptr;
stationtest::NotifyReader* DefaultRun::s_notify = nullptr;
FieldBridgeRun* DefaultRun::s_run = nullptr;

TEST_F(DefaultRun, FirstDatagramGoesToTheRelayOnLocalhost)
{
    // The one place in the suite that takes a datagram from the relay, so the result does not
    // depend on which tests ran before.
    EXPECT_EQ(s_relay->next(), std::optional<std::string>("FLBR;FLBR;INFO;Starting application FieldBridge..."));
    EXPECT_TRUE(s_run->output().contains(QStringLiteral("URL not set, using default value localhost:10000\n")));
    EXPECT_FALSE(s_run->output().contains(QStringLiteral("Reading config.yaml file for DLT UDP Adaptor")));
    // Info level: no debug lines anywhere.
    EXPECT_FALSE(s_run->output().contains(QStringLiteral("[DEBUG]")));
}

TEST_F(DefaultRun, MbpollSeesCoilsRefusedAndTheLayoutVersion)
{
    // -t 0 selects coils, -0 makes addresses count from zero and -1 polls once; without -1 mbpoll
    // would keep polling and not return.
    const auto coils = runTool(QStringLiteral("mbpoll"), {"-m", "tcp", "-a", "1", "-t", "0", "-0", "-r", "0", "-1", "127.0.0.1"});
    EXPECT_TRUE(coils.output.contains(QStringLiteral("Illegal function"))) << coils.output.toStdString();
    // -t 3 selects input registers. Without -0 mbpoll would take reference 4 as address 3, which
    // the program answers with an exception, as the pymodbus test shows.
    const auto version = runTool(QStringLiteral("mbpoll"), {"-m", "tcp", "-a", "1", "-t", "3", "-0", "-r", "4", "-1", "127.0.0.1"});
    // 264 is 0x0108, the bytes 1 and 8 that end the raw answer in
    // UnknownCodeWithPayloadThenAValidRequest.
    EXPECT_TRUE(version.output.contains(QStringLiteral("[4]: \t264"))) << version.output.toStdString();
}

TEST_F(DefaultRun, PymodbusReadsTheLayoutVersion)
{
    // The unit id goes in under the keyword "slave"; a pymodbus that does not know it raises a
    // TypeError before the first print, and both expectations fail.
    const auto read = runTool(QStringLiteral("/usr/bin/python3"),
                              {"-c", "from pymodbus.client import ModbusTcpClient\n"
                                     "c = ModbusTcpClient('127.0.0.1', port=502)\n"
                                     "c.connect()\n"
                                     "r = c.read_input_registers(4, 1, slave=1)\n"
                                     "print('version', r.registers[0])\n"
                                     "r = c.read_input_registers(3, 1, slave=1)\n"
                                     "print('exception', r.exception_code)\n"});
    EXPECT_TRUE(read.output.contains(QStringLiteral("version 264"))) << read.output.toStdString();
    // Exception 2 is "illegal data address": register 3, just below the layout version, is not
    // readable by itself.
    EXPECT_TRUE(read.output.contains(QStringLiteral("exception 2"))) << read.output.toStdString();
}

TEST_F(DefaultRun, ReadBeyondTheProtocolLimitClosesTheConnection)
{
    // Opened before the offending connection, so the read at the end goes through a connection
    // that was already up when the other one was closed.
    ModbusClient ok(502);
    RawClient raw(502);
    ASSERT_TRUE(raw.connected());
    // Function 4, address 4, count 126. Modbus allows at most 125 registers in one read, so this
    // is one too many; the expected reaction is a close, not an exception answer.
    ASSERT_TRUE(raw.send(mbap(1, 1, {4, 0, 4, 0, 126})));
    EXPECT_TRUE(raw.closedByServer(5000));
    // Another connection is not affected.
    ASSERT_TRUE(ok.connected());
    EXPECT_EQ(ok.readInput(4, 1), std::optional<Words>(Words{264}));
}

TEST_F(DefaultRun, BadFramesCloseOnlyTheirConnection)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Set for a frame that is merely incomplete: while the sending side is open, the server
        // could still be waiting for the rest.
        bool shutdownAfter;
    };
    // The length field, bytes 4 and 5, counts the unit id and what follows. 1 leaves no room for a
    // function code; 0x012c is 300, above the 254 a Modbus TCP frame can have. The cut frame
    // announces 6 bytes after the header and brings 3. The first case is a valid read except for
    // its protocol id, which must be 0.
    const Case cases[] = {
        {"protocol id 1", mbap(1, 1, {4, 0, 4, 0, 1}, 1), false},
        {"length 1", {0, 1, 0, 0, 0, 1, 1}, false},
        {"length 300", {0, 1, 0, 0, 0x01, 0x2c, 1}, false},
        {"frame cut mid-way", {0, 1, 0, 0, 0, 6, 1, 4, 0}, true},
    };
    // Stays open through all cases and is read after each, so a bad frame that disturbs other
    // clients is reported under the name of its case.
    ModbusClient bystander(502);
    ASSERT_TRUE(bystander.connected());
    for (const Case& c : cases) {
        RawClient raw(502);
        ASSERT_TRUE(raw.connected()) << c.name;
        ASSERT_TRUE(raw.send(c.bytes)) << c.name;
        // Only the sending direction ends, so the client can still see the server close its side.
        if (c.shutdownAfter)
            raw.shutdownWrite(); // nothing more comes: the rest of the frame never arrives
        EXPECT_TRUE(raw.closedByServer(5000)) << c.name;
        EXPECT_EQ(bystander.readInput(4, 1), std::optional<Words>(Words{264})) << c.name;
    }
}

TEST_F(DefaultRun, UnknownCodeWithPayloadThenAValidRequest)
{
    ModbusClient client(502);
    ASSERT_TRUE(client.connected());
    // Unit 1, function 0x41, seven bytes of payload. The answer sets the top bit of the function,
    // 0x41 + 0x80 = 0xc1, and adds exception 1, "illegal function". The payload has to be consumed
    // as well: left-over bytes would be taken for the header of the next request.
    const auto answer = client.raw({1, 0x41, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Bytes{1, 0xc1, 1}));
    EXPECT_EQ(client.readInput(4, 1), std::optional<Words>(Words{264}));
    // Raw frames through the same connection, back to back.
    RawClient raw(502);
    // Both frames go out in one send, so the second can reach the server in the same read as the
    // first and must not be dropped with it.
    Bytes both = mbap(7, 1, {0x64, 9, 9, 9});
    const Bytes read = mbap(8, 1, {4, 0, 4, 0, 1});
    both.insert(both.end(), read.begin(), read.end());
    ASSERT_TRUE(raw.send(both));
    // The exception answer has 7 header bytes plus 2, the read answer 7 plus 4 (function, byte
    // count, one register). The transaction ids 7 and 8 come back in the order of the requests,
    // and 0x64 returns as 0xe4.
    EXPECT_EQ(raw.receive(9 + 11, 5000), (Bytes{0, 7, 0, 0, 0, 3, 1, 0xe4, 1, 0, 8, 0, 0, 0, 5, 1, 4, 2, 1, 8}));
}

TEST_F(DefaultRun, SixteenthClientIsClosedAtOnce)
{
    // Holds the connections open; a client destroyed within the loop would give its place back and
    // the limit would not be reached.
    std::vector<std::unique_ptr<ModbusClient>> clients;
    for (int i = 0; i < 15; ++i) {
        clients.push_back(std::make_unique<ModbusClient>(502));
        ASSERT_TRUE(clients.back()->connected());
        // Served: the connection is counted.
        ASSERT_TRUE(clients.back()->readInput(4, 1)) << i;
    }
    RawClient sixteenth(502);
    // The TCP connection itself succeeds: the server accepts the client and then closes it, so a
    // refusal shows only as a close.
    ASSERT_TRUE(sixteenth.connected());
    EXPECT_TRUE(sixteenth.closedByServer(2000));
    clients.pop_back();
    // A place is free again once a client left.
    ASSERT_TRUE(stationtest::waitFor(
        [] {
            // Each attempt needs a new client, because a connection refused at the limit is closed
            // and cannot be used again.
            ModbusClient again(502);
            return again.connected() && again.readInput(4, 1).has_value();
        },
        5000));
}

TEST_F(DefaultRun, ServesTheLimitReadOnlyOnTheBus)
{
    const QString address = QStringLiteral("--address=") + busAddress();
    // busctl prints the D-Bus type before the value: "d 0" is a double of 0.
    const auto get = runTool(QStringLiteral("busctl"), {address, "get-property", "de.Velmora.fieldBridge", "/",
                                                         "de.Velmora.fieldBridge", "modbusMaxCurrentLimit"});
    EXPECT_EQ(get.output, QStringLiteral("d 0\n"));
    const auto set = runTool(QStringLiteral("busctl"), {address, "set-property", "de.Velmora.fieldBridge", "/",
                                                         "de.Velmora.fieldBridge", "modbusMaxCurrentLimit", "d", "3"});
    // The exit status tells only that the write failed; the loop below checks with dbus-send that
    // the error is ReadOnly.
    EXPECT_NE(set.status, 0);
    // The limit and the watchdog's record alike.
    for (const auto& [property, value] : {std::pair{"modbusMaxCurrentLimit", "variant:double:3"},
                                          std::pair{"modbusWatchdogTimeout", "variant:uint32:0"}}) {
        // The variants carry the properties' own types, double and uint32, so the refusal cannot
        // come from a type mismatch.
        const auto named = runTool(QStringLiteral("dbus-send"),
                                   {QStringLiteral("--bus=") + busAddress(), "--print-reply", "--dest=de.Velmora.fieldBridge", "/",
                                    "org.freedesktop.DBus.Properties.Set", "string:de.Velmora.fieldBridge",
                                    QStringLiteral("string:") + property, value});
        EXPECT_TRUE(named.output.contains(QStringLiteral("org.freedesktop.DBus.Properties.Error.ReadOnly")))
            << property << ": " << named.output.toStdString();
    }
    // The whole answer is compared as text, so a property added, removed or renamed needs a change
    // here too, including the count 5. The limit still at 0 also shows that the refused writes of
    // 3 left no trace.
    const auto all = runTool(QStringLiteral("busctl"), {address, "call", "de.Velmora.fieldBridge", "/",
                                                         "org.freedesktop.DBus.Properties", "GetAll", "s",
                                                         "de.Velmora.fieldBridge"});
    // Beside it the watchdog's record, which no master has armed yet.
    EXPECT_EQ(all.output, QStringLiteral("a{sv} 5 \"modbusFailSafeMaxCurrent\" d 0 \"modbusMaxCurrentLimit\" d 0 "
                                         "\"modbusMaxCurrentLimitHeld\" b false \"modbusWatchdogLastRequest\" t 0 "
                                         "\"modbusWatchdogTimeout\" u 0\n"));
}

// Waits until the reader holds `count` datagrams with the text.
bool waitForCount(stationtest::NotifyReader& reader, const QString& text, int count, int timeoutMs)
{
    return stationtest::waitFor(
        [&] {
            // The text is one that no datagram is expected to carry, so the call is made for its
            // side effect and its result is ignored.
            reader.waitForMessage(QStringLiteral("\x01none"), 20); // takes what arrived
            // Counts from the start of the reader, not from this call: callers add the number they
            // have already seen.
            return reader.messages().count(text) >= count;
        },
        timeoutMs);
}

TEST_F(DefaultRun, ReadyFirstThenKeepAlivesEveryHalfIntervalPlusASecond)
{
    ASSERT_TRUE(s_notify->waitForMessage(QStringLiteral("READY=1"), 5000));
    // value(0) gives an empty string for an empty list, so a missing message fails the comparison
    // instead of ending the test program.
    EXPECT_EQ(s_notify->messages().value(0), QStringLiteral("READY=1"));
    const QString keepAlive = QStringLiteral("WATCHDOG=1");
    const int seen = s_notify->messages().count(keepAlive);
    ASSERT_TRUE(waitForCount(*s_notify, keepAlive, seen + 1, 8000));
    // Timed from one keep-alive to the following one, since the test may begin anywhere within a
    // period. The polling step of 20 ms is small against the tolerance of 400 ms.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitForCount(*s_notify, keepAlive, seen + 2, 8000));
    // 4 s / 2 + 1 s.
    EXPECT_NEAR(timer.elapsed(), 3000, 400);
}

// Runs with a configuration of their own -----------------------------------------------------

TEST(FieldBridgeStart, UnreadableConfigEndsWithStatusOne)
{
    stationtest::station();
    FieldBridgeRun run(QByteArray(""));
    ASSERT_TRUE(QFile::remove(run.dir() + QStringLiteral("/config.yaml")));
    // A directory in the file's place exists but cannot be read as a file, even by root, for whom
    // removed permission bits would make no difference.
    ASSERT_TRUE(QDir(run.dir()).mkdir(QStringLiteral("config.yaml")));
    // Without an address the private bus fails; the session bus takes its place.
    run.addEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress());
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.runner().waitForExit(15000), 1) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("[ERROR] - Error reading config.yaml file:"))) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QStringLiteral("[ERROR] - failed to create server: configuration error")));
    // The line ends right after "over " because no address was configured.
    EXPECT_TRUE(run.output().contains(QStringLiteral("[INFO] - Connected to D-Bus over \n")));
    EXPECT_FALSE(run.output().contains(QStringLiteral("Retrying to connect")));
}

TEST(FieldBridgeStart, BothBusesDownGiveThirtyOneLinesThenStartUpGoesOn)
{
    stationtest::station();
    // A new, empty directory: neither bus path below it exists, so each connection attempt fails
    // for want of a socket.
    QTemporaryDir nothing;
    stationtest::NotifyReader notify(nothing.path() + QStringLiteral("/notify"));
    FieldBridgeRun run(QStringLiteral("dbusConfig:\n  url: unix:path=%1/nobus\nfieldBridgeConfig:\n  url: tcp://127.0.0.1:1502\n")
                           .arg(nothing.path())
                           .toUtf8());
    run.addEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + nothing.path() + QStringLiteral("/nosession"));
    run.addEnvironment(QStringLiteral("NOTIFY_SOCKET=") + notify.socketPath());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(run.start());
    // Ready long before the attempts are over.
    ASSERT_TRUE(notify.waitForMessage(QStringLiteral("READY=1"), 3000));
    // Checked right after READY=1: the readiness message must not wait for the bus.
    EXPECT_FALSE(run.output().contains(QStringLiteral("Failed to connect to D-Bus after multiple attempts")));
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Failed to connect to D-Bus after multiple attempts"), 20000));
    // Ten attempts in about 10 s, so roughly one second for each. The timer started before the
    // program, and the tolerance has to cover its start as well.
    EXPECT_NEAR(timer.elapsed(), 10000, 1500);
    // Only the first series: start-up goes on at once and its next read begins a second one.
    const QString last = QStringLiteral("[ERROR] - Failed to connect to D-Bus after multiple attempts\n");
    const QString all = run.output();
    // Works on one copy of the output, as the program keeps writing. The cut lies just behind the
    // closing error line, which therefore still counts.
    const QString out = all.left(all.indexOf(last) + last.size());
    EXPECT_EQ(out.count(QStringLiteral("[ERROR] - Failed to connect to session bus: ")), 10);
    EXPECT_EQ(out.count(QStringLiteral("[INFO] - Retrying to connect to D-Bus-server...")), 10);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(out.count(QStringLiteral("[INFO] - Attempt %1 of 10 to connect to the D-Bus\n").arg(i)), 1) << i;
    // Completes the sum: 10 failures, 10 retry lines, 10 numbered attempts and this one make 31.
    EXPECT_EQ(out.count(last), 1);
    ASSERT_TRUE(run.waitServing());
    // Start-up goes on: the energy total's read tries the bus again (and, failing, would end
    // the process ten seconds later).
    EXPECT_TRUE(stationtest::waitFor([&] { return run.count(QStringLiteral("Attempt 1 of 10 ")) == 2; }, 5000));
}

TEST(FieldBridgeStart, NameOwnedElsewhereServesUnderTheUniqueName)
{
    ASSERT_TRUE(fieldbridgetest::ensurePeerFakes());
    // A second connection within the test process. It must own the name before the program starts,
    // or the program would get it and the error line would not appear.
    QDBusConnection squatter = QDBusConnection::connectToBus(busAddress(), QStringLiteral("fb-squatter"));
    ASSERT_TRUE(squatter.isConnected());
    ASSERT_TRUE(squatter.registerService(QStringLiteral("de.Velmora.fieldBridge")));
    FieldBridgeRun run("fieldBridgeConfig:\n  url: tcp://127.0.0.1:1503\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitServing());
    EXPECT_TRUE(run.output().contains(QStringLiteral("[ERROR] - DBus name 'de.Velmora.fieldBridge' already taken\n")));
    // Its unique name, found by its process id.
    QString unique;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            // Unique names begin with a colon. The squatter's own is in the list too, so the
            // process id decides. A name that disappears between the two calls yields pid 0 and
            // matches nothing.
            for (const QString& name : squatter.interface()->registeredServiceNames().value())
                if (name.startsWith(QLatin1Char(':')) && squatter.interface()->servicePid(name).value() == uint(run.runner().pid()))
                    unique = name;
            return !unique.isEmpty();
        },
        5000));
    // Only the destination changes to the unique name; object path and interface do not depend on
    // who owns the well-known name.
    const auto get = runTool(QStringLiteral("busctl"), {QStringLiteral("--address=") + busAddress(), "get-property", unique, "/",
                                                         "de.Velmora.fieldBridge", "modbusMaxCurrentLimit"});
    EXPECT_EQ(get.output, QStringLiteral("d 0\n"));
    // Gives the name back for programs started by later tests. Disconnecting alone would not do it
    // at this point, since Qt keeps the connection open while the squatter object refers to it.
    squatter.unregisterService(QStringLiteral("de.Velmora.fieldBridge"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fb-squatter"));
}

TEST(FieldBridgeStart, IdleConnectionsEndAfterTheTimeout)
{
    ASSERT_TRUE(fieldbridgetest::ensurePeerFakes());
    // With a single place, the read at the end can succeed only if the idle client's place was
    // really released.
    FieldBridgeRun run("fieldBridgeConfig:\n  url: tcp://127.0.0.1:1504\n  timeout: 1\n  maxClients: 1\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitServing());
    // Sends nothing at all, so the time-out must also cover a connection that has not made a
    // single request.
    RawClient idle(1504);
    ASSERT_TRUE(idle.connected());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(idle.closedByServer(5000));
    EXPECT_NEAR(timer.elapsed(), 1000, 500);
    // The one place is free again.
    ModbusClient next(1504);
    EXPECT_EQ(next.readInput(4, 1), std::optional<Words>(Words{264}));
}

// What clients that leave or stall mid-frame leave behind: nothing. 10,000 cut frames, 1,000
// clients that stall after three bytes (15 served until the 1 s time-out, the rest refused at
// the limit) and 10,000 whole requests leave the resident set within 4 MB of where it started.
TEST(FieldBridgeStart, ClientsThatStopMidFrameHoldNothing)
{
    ASSERT_TRUE(fieldbridgetest::ensurePeerFakes());
    FieldBridgeRun run("fieldBridgeConfig:\n  url: tcp://127.0.0.1:1506\n  timeout: 1\n  maxClients: 15\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitServing());
    const std::vector<std::uint8_t> request = mbap(1, 1, {0x04, 0x00, 0x04, 0x00, 0x01});
    stationtest::SoakPlan plan;
    plan.port = 1506;
    // The first three bytes of the header: the transaction id and half of the protocol id. The
    // server cannot know the frame's length yet.
    plan.partial = std::string(reinterpret_cast<const char*>(request.data()), 3);
    // 11 is the length of the answer: 7 header bytes, function, byte count and one register. The
    // lambda refers to the request above, which must outlive both soaks.
    plan.complete = [&](int fd) { return fieldbridgetest::frameRoundTrip(fd, request, 11); };
    plan.slowDropWithinMs = 20000;
    // A first round before the first measurement, so that memory the program takes once and then
    // reuses does not count as growth.
    stationtest::soakListener(stationtest::warmUpOf(plan, 100));
    const long before = stationtest::residentKiB(run.runner().pid());
    const stationtest::SoakResult result = stationtest::soakListener(plan);
    stationtest::expectSoakServed(plan, result);
    const long after = stationtest::residentKiB(run.runner().pid());
    // Both values are in KiB, so 4 * 1024 is the 4 MB named above.
    stationtest::expectResidentGrowthBelow(before, after, 4 * 1024);
    // Shows that the soak really reached the limit; without it the refusal path could go untested
    // unnoticed. The port of the refused client varies, so the text stops at the colon.
    EXPECT_TRUE(run.waitForOutput(QStringLiteral("connection limit reached: 15 clients served, refusing 127.0.0.1:")));
}

// The datagrams through the real relay into the station's dlt-daemon, read by dlt-receive.
TEST(FieldBridgeRelay, LinesReachDltUnderFlbr)
{
    stationtest::Station& station = stationtest::station();
    ASSERT_TRUE(fieldbridgetest::ensurePeerFakes());
    // Takes over the relay's port, which the receiver of DefaultRun held; that suite must have
    // been torn down before.
    stationtest::DaemonRunner ferry(stationtest::builtProgram(QStringLiteral("tools/logferry/logferry")));
    ASSERT_TRUE(ferry.start());
    // Reading begins before the program starts, so its early lines are not missed.
    logwelltest::DltReader reader(station.dlt.port());
    ASSERT_TRUE(reader.start());
    FieldBridgeRun run("fieldBridgeConfig:\n  url: tcp://127.0.0.1:1505\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitServing());
    // The relay registers FLBR with the first datagram; a line may still arrive before the
    // daemon's level for the new context: ask for a later one.
    EXPECT_TRUE(reader.waitForLine(QStringLiteral("FLBR FLBR log info V 1 [Fieldbridge started tcp://127.0.0.1:1505]"), 10000))
        << reader.lines().join(QLatin1Char('\n')).toStdString();
    ModbusClient client(1505);
    // Register 19 is refused, and the refusal makes the program log an error line with the
    // address: a line the test can cause at a time of its choosing.
    EXPECT_EQ(client.readInput(19, 1), std::nullopt);
    EXPECT_TRUE(reader.waitForLine(QStringLiteral("FLBR FLBR log error V 1 [illegal data address: 19]"), 10000));
    ferry.terminate();
}

} // namespace
