#include "stationtest/LogCapture.h"
#include "Loopback.h"

#include "sendal/Cancellation.h"
#include "sendal/Socket.h"
#include "sendal/Timeout.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using utils::CSocket;
using utils::Timeout;
using sendaltest::Pair;
using sendaltest::V4Listener;

namespace {

const QString kDefault = QStringLiteral("default");
const QString kSvc = QStringLiteral("svc");

// Fills the listener's queue so that a further connection attempt hangs.
std::vector<int> fillBacklog(unsigned short port)
{
    std::vector<int> fillers;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(fd);
        CSocket probe(fd);
        const int polled = probe.PollWrite(Timeout::Create(200), false);
        probe.DetachSocketFileDescriptor();
        if (polled == 0)
            break; // this one is stuck: the queue is full
    }
    return fillers;
}

TEST(SendalSocket, ConnectRefusesMissingArgumentsSilently)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(CSocket::Connect(0, "127.0.0.1", Timeout::Create(100)).IsValid());
    EXPECT_FALSE(CSocket::Connect(80, "", Timeout::Create(100)).IsValid());
    EXPECT_FALSE(CSocket::Connect(80, nullptr, Timeout::Create(100)).IsValid());
    EXPECT_TRUE(log.records().empty()) << log.dump().toStdString();
}

TEST(SendalSocket, ConnectToAnUnknownHostLogsTheResolverError)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(CSocket::Connect(80, "no-such-host.invalid", Timeout::Create(1000)).IsValid());
    EXPECT_TRUE(log.contains(kDefault, QtInfoMsg, QStringLiteral("[Socket] Resolving host no-such-host.invalid  ...")));
    EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg, QStringLiteral("[Socket] Failed to resolve host no-such-host.invalid, err -")))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(kSvc, QtCriticalMsg, QStringLiteral("[Socket] Failed to resolve host"))) << log.dump().toStdString();
}

TEST(SendalSocket, ConnectToALiteralAddress)
{
    V4Listener listener;
    stationtest::LogCapture log;
    CSocket socket = CSocket::Connect(listener.port, "127.0.0.1", Timeout::Create(2000));
    ASSERT_TRUE(socket.IsValid());
    EXPECT_TRUE(log.contains(kDefault, QtInfoMsg,
                             QStringLiteral("[Socket] Connected to 127.0.0.1:%1").arg(listener.port)));
    EXPECT_TRUE(log.contains(kSvc, QtInfoMsg, QStringLiteral("[Socket] Resolved host - try to connect")));
    EXPECT_TRUE(log.contains(kDefault, QtInfoMsg, QStringLiteral("[Socket] Resolved host 127.0.0.1 => ")));
    // Left non-blocking.
    char byte;
    EXPECT_EQ(socket.Recv(&byte, 1), -1);
    EXPECT_EQ(socket.LastError(), EAGAIN);
}

TEST(SendalSocket, ConnectToAnIpv6Literal)
{
    CSocket listener;
    ASSERT_TRUE(listener.Bind(0, false, true));
    ASSERT_TRUE(listener.Listen(4));
    const int port = listener.GetBoundPort();
    ASSERT_GT(port, 0);
    CSocket socket = CSocket::Connect(static_cast<unsigned short>(port), "::1", Timeout::Create(2000));
    EXPECT_TRUE(socket.IsValid());
    CSocket accepted = listener.Accept();
    EXPECT_TRUE(accepted.IsValid());
    bool local = true;
    EXPECT_TRUE(accepted.CheckPeerIsLocal(local));
    EXPECT_FALSE(local) << "an IPv6 peer is never reported local";
}

TEST(SendalSocket, ConnectStopsWhenTheDeadlinePasses)
{
    V4Listener listener(0);
    const std::vector<int> fillers = fillBacklog(listener.port);
    stationtest::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    CSocket socket = CSocket::Connect(listener.port, "127.0.0.1", Timeout::Create(300));
    const qint64 elapsed = timer.elapsed();
    for (int fd : fillers)
        ::close(fd);
    EXPECT_FALSE(socket.IsValid());
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    EXPECT_TRUE(log.contains(kSvc, QtWarningMsg, QStringLiteral("[Socket] Error in connecting")));
}

// "localhost" naming ::1 first and 127.0.0.1 second needs a hosts file of its own: the test
// runs again in a mount namespace with one bound over /etc/hosts.
bool runInHostsNamespace(const char* filter)
{
    if (qEnvironmentVariableIsSet("SENDAL_HOSTS_NS"))
        return false;
    const QString hosts = QStringLiteral("/tmp/sendal-hosts-%1").arg(::getpid());
    {
        FILE* f = std::fopen(hosts.toLocal8Bit().constData(), "w");
        std::fputs("::1 localhost\n127.0.0.1 localhost\n", f);
        std::fclose(f);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SENDAL_HOSTS_NS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rmn"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" /etc/hosts && ip link set lo up && exec \"$2\" --gtest_filter=\"$3\""),
                 QStringLiteral("sh"), hosts, QCoreApplication::applicationFilePath(), QLatin1String(filter)});
    child.waitForFinished(30000);
    const QByteArray output = child.readAll();
    std::remove(hosts.toLocal8Bit().constData());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

TEST(SendalSocket, ConnectTriesTheNextAddressAfterARefusal)
{
    if (runInHostsNamespace("SendalSocket.ConnectTriesTheNextAddressAfterARefusal"))
        return;
    V4Listener listener;
    ASSERT_GE(listener.fd, 0);
    stationtest::LogCapture log;
    CSocket socket = CSocket::Connect(listener.port, "localhost", Timeout::Create(2000));
    EXPECT_TRUE(socket.IsValid()) << log.dump().toStdString();
    int tries = 0;
    for (const auto& line : log.records())
        tries += line.text.startsWith(QLatin1String("[Socket] Resolved host localhost => ")) ? 1 : 0;
    EXPECT_EQ(tries, 2) << log.dump().toStdString();
}

TEST(SendalSocket, ConnectDoesNotTryTheNextAddressAfterATimeout)
{
    if (runInHostsNamespace("SendalSocket.ConnectDoesNotTryTheNextAddressAfterATimeout"))
        return;
    // ::1 holds the port but never answers; 127.0.0.1 would.
    CSocket stuck;
    ASSERT_TRUE(stuck.Bind(0, false, true));
    ASSERT_TRUE(stuck.Listen(0));
    const unsigned short port = static_cast<unsigned short>(stuck.GetBoundPort());
    V4Listener v4(16, "127.0.0.1", port);
    ASSERT_GE(v4.fd, 0);
    std::vector<CSocket> fillers;
    for (int i = 0; i < 64; ++i) {
        CSocket filler;
        filler.CreateNetworkSocket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        ::connect(filler.GetSocketFileDescriptor(), reinterpret_cast<sockaddr*>(&a), sizeof(a));
        const int polled = filler.PollWrite(Timeout::Create(200), false);
        fillers.push_back(std::move(filler));
        if (polled == 0)
            break;
    }
    stationtest::LogCapture log;
    CSocket socket = CSocket::Connect(port, "localhost", Timeout::Create(300));
    EXPECT_FALSE(socket.IsValid());
    int tries = 0;
    for (const auto& line : log.records())
        tries += line.text.startsWith(QLatin1String("[Socket] Resolved host localhost => ")) ? 1 : 0;
    EXPECT_EQ(tries, 1) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(kSvc, QtWarningMsg, QStringLiteral("[Socket] Error in connecting")));
}

TEST(SendalSocket, PollOnAnEmptySocket)
{
    CSocket socket;
    EXPECT_EQ(socket.Poll(POLLIN, Timeout::Create(10), true), -1);
    EXPECT_EQ(socket.LastError(), EBADF);
    EXPECT_EQ(socket.PollRead(Timeout::Create(10), false), -1);
}

TEST(SendalSocket, CancelWaitFromAnotherThreadWakesTheWait)
{
    Pair p;
    ASSERT_TRUE(p.client.IsValid());
    p.client.CreateUnblockEventFD();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.client.CancelWait();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(p.client.PollRead(Timeout::Create(5000), true), -3);
    EXPECT_EQ(p.client.LastError(), EAGAIN);
    EXPECT_LT(timer.elapsed(), 4000);
    waker.join();

    std::thread waker2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.client.CancelWait();
    });
    QByteArray buffer;
    EXPECT_FALSE(p.client.Receive(buffer, Timeout::Create(5000)));
    waker2.join();
    EXPECT_TRUE(p.client.IsValid());
    EXPECT_TRUE(p.client.CheckConnection());
}

TEST(SendalSocket, CancellationTokenWakesAReceive)
{
    Pair p;
    utils::CancellationTokenSource source;
    auto token = source.GetToken();
    auto registration = token->Register([&] { p.client.CancelWait(); });
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source.Cancel();
    });
    QElapsedTimer timer;
    timer.start();
    QByteArray buffer;
    // The worker's pattern: wait, and test the token after every wake-up.
    while (!token->isCanceled() && !p.client.Receive(buffer, Timeout::Create(5000))) {
    }
    canceller.join();
    EXPECT_TRUE(token->isCanceled());
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_TRUE(p.client.IsValid());
}

TEST(SendalSocket, StaleWakeUpDoesNotEndTheNextWait)
{
    Pair p;
    p.client.CreateUnblockEventFD();
    p.client.CancelWait();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(p.client.PollRead(Timeout::Create(200), true), 0);
    EXPECT_GE(timer.elapsed(), 150);
}

TEST(SendalSocket, KeptWakeUpEndsTheNextWaitOnce)
{
    Pair p;
    p.client.CreateUnblockEventFD();
    p.client.SetKeepWakeUps(true);
    p.client.CancelWait();
    p.client.CancelWait();
    EXPECT_EQ(p.client.PollRead(Timeout::Create(2000), true), CSocket::PollWokenUp);
    // Taken by that wait: the next one waits again.
    EXPECT_EQ(p.client.PollRead(Timeout::Create(50), true), 0);
}

TEST(SendalSocket, CancelWaitBeforeAnyWaitDoesNothing)
{
    CSocket socket;
    socket.CancelWait();
    Pair p;
    p.client.CancelWait();
    EXPECT_EQ(p.client.PollRead(Timeout::Create(50), true), 0);
}

TEST(SendalSocket, ReceiveAppendsEverythingWaiting)
{
    Pair p;
    QByteArray data(3000, 'x');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    ASSERT_EQ(::send(p.server.GetSocketFileDescriptor(), data.constData(), data.size(), 0), 3000);
    int waiting = 0;
    for (int i = 0; i < 100 && waiting < 3000; ++i) {
        p.client.IsDataAvailableForReading(&waiting);
        if (waiting < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QByteArray buffer("head");
    EXPECT_TRUE(p.client.Receive(buffer, Timeout::Create(1000)));
    EXPECT_EQ(buffer, QByteArray("head") + data);
    EXPECT_FALSE(p.client.IsDataAvailableForReading(nullptr));
}

TEST(SendalSocket, ReceiveTimesOutAndReportsAClosedPeer)
{
    Pair p;
    QByteArray buffer;
    EXPECT_FALSE(p.client.Receive(buffer, Timeout::Create(50)));
    EXPECT_TRUE(p.client.IsValid());
    p.server.Close();
    EXPECT_FALSE(p.client.Receive(buffer, Timeout::Create(1000)));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(SendalSocket, WriteAllEdgeCases)
{
    Pair p;
    unsigned int sent = 99;
    EXPECT_TRUE(p.client.WriteAll("x", 0, Timeout::Create(100), sent));
    EXPECT_EQ(sent, 0u);
    EXPECT_FALSE(p.client.WriteAll(nullptr, 5, Timeout::Create(100), sent));
    EXPECT_EQ(p.client.LastError(), EFAULT);

    // Written in full, but only after the deadline: reported as ETIME.
    EXPECT_FALSE(p.client.WriteAll("hello", 5, Timeout(), sent));
    EXPECT_EQ(p.client.LastError(), ETIME);
    EXPECT_EQ(sent, 5u);

    EXPECT_TRUE(p.client.WriteAll("world", 5, Timeout::Create(1000), sent));
    EXPECT_EQ(sent, 5u);
    QByteArray received;
    ASSERT_TRUE(p.server.Receive(received, Timeout::Create(1000)));
    EXPECT_EQ(received, QByteArray("helloworld"));

    CSocket empty;
    EXPECT_EQ(empty.Write("x", 1), -1);
    EXPECT_EQ(empty.LastError(), EBADF);
    EXPECT_EQ(p.client.Write(nullptr, 1), -1);
    EXPECT_EQ(p.client.LastError(), EFAULT);
    EXPECT_EQ(p.client.Write("x", 0), 0);
    char c;
    EXPECT_EQ(empty.Recv(&c, 1), -1);
    EXPECT_EQ(empty.LastError(), EBADF);
    EXPECT_EQ(p.client.Recv(nullptr, 1), -1);
    EXPECT_EQ(p.client.LastError(), EFAULT);
    EXPECT_EQ(p.client.Recv(&c, 0), 0);
}

TEST(SendalSocket, WriteAllStopsWhenThePeerDoesNotRead)
{
    Pair p;
    const QByteArray big(64 * 1024 * 1024, 'a');
    unsigned int sent = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(p.client.WriteAll(big.constData(), static_cast<unsigned int>(big.size()), Timeout::Create(300), sent));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, static_cast<unsigned int>(big.size()));
}

TEST(SendalSocket, CheckConnection)
{
    Pair p;
    ::send(p.server.GetSocketFileDescriptor(), "abc", 3, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(p.client.CheckConnection());
    QByteArray buffer;
    ASSERT_TRUE(p.client.Receive(buffer, Timeout::Create(500)));
    EXPECT_EQ(buffer, QByteArray("abc")) << "peeking consumed nothing";
    EXPECT_TRUE(p.client.CheckConnection());

    p.server.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(p.client.CheckConnection());
    EXPECT_FALSE(p.client.IsValid());
    CSocket empty;
    EXPECT_FALSE(empty.CheckConnection());
}

TEST(SendalSocket, BindListenAccept)
{
    CSocket first;
    ASSERT_TRUE(first.Bind(0, true, true));
    const int port = first.GetBoundPort();
    EXPECT_GT(port, 0);
    ASSERT_TRUE(first.Listen(4));

    // A port in use is a failure with or without address reuse.
    for (bool reuse : {false, true}) {
        CSocket second;
        EXPECT_FALSE(second.Bind(static_cast<unsigned short>(port), reuse, true)) << reuse;
        EXPECT_EQ(second.LastError(), EADDRINUSE) << reuse;
    }

    CSocket empty;
    EXPECT_EQ(empty.GetBoundPort(), -1);
    CSocket none = empty.Accept();
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(empty.LastError(), EBADF);
}

TEST(SendalSocket, CheckPeerIsLocal)
{
    V4Listener listener(16, "0.0.0.0");
    const struct
    {
        const char* source;
        bool local;
    } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", false}};
    for (const auto& c : cases) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, c.source, &source.sin_addr);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(listener.port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
        CSocket accepted(listener.accept());
        bool local = !c.local;
        EXPECT_TRUE(accepted.CheckPeerIsLocal(local));
        EXPECT_EQ(local, c.local) << c.source;
        ::close(fd);
    }

    // The listening sockets of Bind are IPv6: a peer there, even 127.0.0.1 mapped, is not local.
    CSocket v6;
    ASSERT_TRUE(v6.Bind(0, false, false));
    ASSERT_TRUE(v6.Listen(4));
    const unsigned short v6Port = static_cast<unsigned short>(v6.GetBoundPort());
    for (const char* host : {"127.0.0.1", "::1"}) {
        CSocket client = CSocket::Connect(v6Port, host, Timeout::Create(2000));
        ASSERT_TRUE(client.IsValid()) << host;
        CSocket accepted = v6.Accept();
        ASSERT_TRUE(accepted.IsValid()) << host;
        bool local = true;
        EXPECT_TRUE(accepted.CheckPeerIsLocal(local)) << host;
        EXPECT_FALSE(local) << host;
    }

    CSocket empty;
    bool local = true;
    EXPECT_FALSE(empty.CheckPeerIsLocal(local));
    EXPECT_FALSE(local);
    EXPECT_EQ(empty.LastError(), EBADF);
}

TEST(SendalSocket, MoveAndDetach)
{
    Pair p;
    p.client.CreateUnblockEventFD();
    const int fd = p.client.GetSocketFileDescriptor();
    CSocket moved(std::move(p.client));
    EXPECT_FALSE(p.client.IsValid());
    EXPECT_EQ(p.client.LastError(), 0);
    EXPECT_EQ(moved.GetSocketFileDescriptor(), fd);
    CSocket target;
    target = std::move(moved);
    EXPECT_EQ(target.GetSocketFileDescriptor(), fd);
    EXPECT_EQ(target.DetachSocketFileDescriptor(), fd);
    EXPECT_FALSE(target.IsValid());
    ::close(fd);
}

} // namespace
