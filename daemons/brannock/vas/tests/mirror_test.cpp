// The plaintext loopback mirror: one pair on "::1", both directions seen by tcpdump on lo.
#include "vas/proxy/TLSProxyClient.h"
#include "vas/proxy/TLSProxyServer.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Opens without O_CREAT, so it can fill only an entry that already exists, as those under /proc
// do. Nothing is reported on failure; the caller's verdict rests on the ip command that follows.
void writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd >= 0) {
        (void)::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

// The fixed mirror ports and the capture on lo need a network of their own, made before
// any thread starts so that every thread and child shares it. As root without a user
// namespace: tcpdump drops its privileges to its own user, which a user namespace of one
// mapped id cannot do.
const bool kOwnNetwork = [] {
    // Both ids are read before unshare: inside a new user namespace that has no mapping yet,
    // geteuid and getegid give the overflow id instead of the real one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // When this unshare fails for root, control falls through to the user namespace below rather
    // than giving up.
    if (uid == 0 && ::unshare(CLONE_NEWNET) == 0)
        return std::system("ip link set lo up") == 0;
    // Making both namespaces in one call gives an ordinary user the capabilities over the new
    // network that bringing up lo requires.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // The kernel refuses a gid_map from an unprivileged process until setgroups is denied, so this
    // write has to come before that one.
    writeFile("/proc/self/setgroups", "deny");
    // The fields are inside id, outside id and length: for uid 1000 the line is "0 1000 1", which
    // makes that one user id 0 within the namespace.
    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    // A new network namespace starts with lo down, and "::1" is unreachable until this succeeds.
    // The child started by system() shares the namespace.
    return std::system("ip link set lo up") == 0;
}();

const QHostAddress kLoopback("::1");
// The later tests add 1, 2 and 3, so each works on a port of its own. The capture filter and the
// patterns in the first test spell 60916 out and must change along with it.
constexpr quint16 kVasMirrorPort = 60916;

// Both ends of one mirror connection, with every signal recorded for the tests to poll. The
// lambdas hold this, so a Pair has to stay where it was built.
struct Pair
{
    Pair()
    {
        QObject::connect(&server, &TLSProxyServer::newMessage, [this](const QString&, const QString& m) { atServer << m; });
        QObject::connect(&client, &TLSProxyClient::newMessage, [this](const QString&, const QString& m) { atClient << m; });
        QObject::connect(&server, &TLSProxyServer::TLSProxyServerConnected, [this](const QString&, quint16) { ++serverConnected; });
        QObject::connect(&server, &TLSProxyServer::TLSProxyServerDisconnected, [this] { ++serverDisconnected; });
        QObject::connect(&client, &TLSProxyClient::TLSProxyClientDisconnected, [this] { ++clientDisconnected; });
    }
    // Declared first and so destroyed last: server and client leave their parent before it goes.
    // The other way round, the parent would delete members that are not on the heap.
    QObject owner;
    TLSProxyServer server{&owner};
    TLSProxyClient client{&owner};
    QStringList atServer;
    QStringList atClient;
    int serverConnected = 0;
    int serverDisconnected = 0;
    int clientDisconnected = 0;
};

TEST(Mirror, BothDirectionsOnPort60916AreCaptured)
{
    ASSERT_TRUE(kOwnNetwork);
    QProcess tcpdump;
    // The -n keeps addresses and ports numeric, which the direction patterns below rely on; -l and
    // -U pass each packet on at once instead of holding it in a buffer.
    tcpdump.start("tcpdump", {"-i", "lo", "-n", "-l", "-A", "-U", "tcp port 60916"});
    QByteArray started;
    // Packets sent before tcpdump listens would be missing from the capture. The wait also ends
    // when the process exits, so a failed start doesn't use up the five seconds.
    ASSERT_TRUE(stationtest::waitFor([&] {
        started += tcpdump.readAllStandardError();
        return started.contains("listening on lo") || tcpdump.state() == QProcess::NotRunning;
    }, 5000));
    // Has to stand before the assertion on the running state, which would turn this skip into a
    // failure.
    if (tcpdump.state() != QProcess::Running && started.contains("Couldn't change"))
        GTEST_SKIP() << "tcpdump cannot drop its privileges in a user namespace (run as root): " << started.toStdString();
    ASSERT_EQ(tcpdump.state(), QProcess::Running) << started.toStdString();

    stationtest::LogCapture log;
    Pair pair;
    ASSERT_TRUE(pair.server.listen(kLoopback, kVasMirrorPort));
    pair.client.connectToProxy(kLoopback, kVasMirrorPort);
    // Checked with no wait: the kernel completes the handshake from the listen backlog, so the
    // client is connected before the server has handled anything. The server's own signal needs
    // the wait below.
    EXPECT_TRUE(log.contains("[TLSProxyClient] ConnectedState")) << "without the server's event processing";
    EXPECT_TRUE(log.contains("[TLSProxyClient] Port used:"));
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.serverConnected == 1; }, 2000));

    // The length is given because the text holds a zero byte: 41 bytes before it, the zero, and 6
    // for "hidden" make 48. Without it the array would end at the zero.
    pair.client.sendMessage(QByteArray("POST /v2gExt/vin HTTP/1.1\r\n\r\nvehicle-said\0hidden", 48));
    EXPECT_TRUE(log.contains("[TLSProxyClient] sent message size: 48"));
    pair.server.sendMessage("HTTP/1.1 200 OK\r\n\r\nstation-said");
    ASSERT_TRUE(stationtest::waitFor([&] { return !pair.atServer.isEmpty() && !pair.atClient.isEmpty(); }, 2000));
    EXPECT_EQ(pair.atServer, QStringList{"POST /v2gExt/vin HTTP/1.1\r\n\r\nvehicle-said"}) << "text ends at the zero byte";
    EXPECT_EQ(pair.atClient, QStringList{"HTTP/1.1 200 OK\r\n\r\nstation-said"});

    const int lines = log.size();
    pair.client.sendMessage(QByteArray());
    EXPECT_EQ(log.size(), lines) << "an empty send is skipped without a line";

    // Each read empties the process buffer, so the output is gathered over the polls. Finding
    // "hidden" shows that the bytes behind the zero did cross the wire, though the received text
    // lacks them.
    QByteArray captured;
    EXPECT_TRUE(stationtest::waitFor([&] {
        captured += tcpdump.readAllStandardOutput();
        return captured.contains("vehicle-said") && captured.contains("hidden") && captured.contains("station-said");
    }, 3000)) << captured.toStdString();
    // tcpdump prints source, ">" and destination, so the side on which the port stands tells the
    // two directions apart.
    EXPECT_TRUE(captured.contains(".60916 >")) << "the station's side sends from the mirror port";
    EXPECT_TRUE(captured.contains("> ::1.60916")) << "the vehicle's side sends to it";
    tcpdump.terminate();
    tcpdump.waitForFinished(2000);

    // Teardown as the service object does it.
    pair.server.disconnectClient();
    pair.server.stop();
    pair.client.disconnectFromProxy();
    pair.client.closeConnection();
    // Both ends have closed by now, yet the server must report the disconnect exactly once.
    EXPECT_TRUE(stationtest::waitFor([&] { return pair.serverDisconnected == 1; }, 2000));
    // Nothing is expected of this send except that it returns with no client left.
    pair.server.sendMessage("after the end");
}

TEST(Mirror, ConnectingToNothingGivesUpWithinASecond)
{
    stationtest::LogCapture log;
    Pair pair;
    int failed = 0;
    QObject::connect(&pair.client, &TLSProxyClient::connectionFailed, [&] { ++failed; });
    QElapsedTimer timer;
    timer.start();
    pair.client.connectToProxy(kLoopback, kVasMirrorPort + 1);
    // Leaves half a second of slack over the limit in the test's name.
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_TRUE(log.contains("[TLSProxyClient] Error:")) << log.dump().toStdString();
    // A refused connection may end without the timeout line; only when that line appears must
    // connectionFailed have come exactly once.
    if (log.contains("[TLSProxyClient] connecting timeout")) {
        EXPECT_EQ(failed, 1);
    }
    pair.client.sendMessage("dropped");
    EXPECT_FALSE(log.contains("sent message size"));
}

TEST(Mirror, OneConnectionAtATimeAndReArmedOnDisconnect)
{
    Pair pair;
    ASSERT_TRUE(pair.server.listen(kLoopback, kVasMirrorPort + 2));
    pair.client.connectToProxy(kLoopback, kVasMirrorPort + 2);
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.serverConnected == 1; }, 2000));

    TLSProxyClient second(&pair.owner);
    // This connects as far as the kernel is concerned and then sits in the backlog, since the
    // server already has its one client.
    second.connectToProxy(kLoopback, kVasMirrorPort + 2);
    pair.client.sendMessage("first");
    second.sendMessage("second waits");
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.atServer.size() == 1; }, 2000));
    // The condition never holds, so this just gives events 200 ms in which a wrongly accepted
    // second client would deliver its text.
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(pair.atServer, QStringList{"first"}) << "the second stays pending";

    // The first leaves; a further connection notification brings in the next one.
    pair.client.disconnectFromProxy();
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.serverDisconnected == 1; }, 2000));
    // The third client serves to raise a new connection notification. The server then takes the
    // next in the queue, which is the second client, as the joined text below proves.
    TLSProxyClient third(&pair.owner);
    third.connectToProxy(kLoopback, kVasMirrorPort + 2);
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.serverConnected == 2; }, 2000));
    // Its bytes that came while it waited are read with the next ones it sends.
    second.sendMessage(" and now");
    EXPECT_TRUE(stationtest::waitFor([&] { return pair.atServer.contains("second waits and now"); }, 2000)) << pair.atServer.join('|').toStdString();
}

TEST(Mirror, ServerEndOfTheConnectionEndsTheClient)
{
    Pair pair;
    ASSERT_TRUE(pair.server.listen(kLoopback, kVasMirrorPort + 3));
    // The temporary server is gone at the end of the statement, and the pair's own server keeps
    // listening.
    EXPECT_FALSE(TLSProxyServer(&pair.owner).listen(kLoopback, kVasMirrorPort + 3)) << "port in use";
    pair.client.connectToProxy(kLoopback, kVasMirrorPort + 3);
    ASSERT_TRUE(stationtest::waitFor([&] { return pair.serverConnected == 1; }, 2000));
    pair.server.disconnectClient();
    EXPECT_TRUE(stationtest::waitFor([&] { return pair.clientDisconnected == 1; }, 2000));
}

} // namespace
