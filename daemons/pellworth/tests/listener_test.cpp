// The daemon binary on port 5003 (own network namespace) against clients that hold what they
// can: requests left half-sent, slow heads, heads without end, more connections and event
// streams than the limits, malformed requests; its resident set afterwards against the start.

#include "DltReader.h"

#include <stationtest/DaemonRunner.h>
#include <stationtest/RawHttp.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 2000;
constexpr int kMaxConnections = 128;
constexpr int kMaxStreams = 4;
const std::string kComplete = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: station\r\n\r\n";

int connectTo(bool blocking = true) { return stationtest::connectLoopback(5003, blocking); }

using stationtest::readToEnd;
using stationtest::sendAll;

std::string request(const std::string& bytes)
{
    const int fd = connectTo();
    if (fd < 0)
        return {};
    const std::string answer = sendAll(fd, bytes) ? readToEnd(fd) : std::string();
    ::close(fd);
    return answer;
}

int status(const std::string& answer) { return stationtest::httpStatus(answer); }

long residentKiB(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The sockets the process holds open: its listener and bus connections, and every client.
int openSockets(pid_t pid)
{
    int sockets = 0;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        sockets += QFile::symLinkTarget(dir + QLatin1Char('/') + fd).contains(QLatin1String("socket:")) ? 1 : 0;
    return sockets;
}

class Listener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        const QString path = station::qpath(QStringLiteral("/etc/config/pellworth/listener.json"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings());
        file.close();
        // Its DLT lines as its log daemon passes them on: libdlt's own printed copy goes through
        // one buffer for all threads and can lose a line's text when threads log at once. What the
        // daemon logs before its log is set up reaches its output.
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")), QStringList{});
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(stationtest::waitFor([] { return status(request(kComplete)) == 200; }, 15000))
            << qPrintable(daemon->output());
    }
    void TearDown() override { EXPECT_EQ(daemon->terminate(), 0); }
    virtual QByteArray settings() const
    {
        return QStringLiteral(R"({"requestTimeoutMs": %1, "maxConnections": %2, "maxEventStreams": %3})")
            .arg(kTimeoutMs)
            .arg(kMaxConnections)
            .arg(kMaxStreams)
            .toUtf8();
    }

    bool logged(const QString& text)
    {
        return stationtest::waitFor(
            [&] {
                dlt->readLines();
                return daemon->output().contains(text) || !dlt->lines().filter(text).isEmpty();
            },
            5000);
    }

    std::unique_ptr<logwelltest::DltReader> dlt;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

// Clients that each hold a connection in its own way, then complete requests: the daemon serves
// on and its resident set ends within 10 MB of where it started.
TEST_F(Listener, ClientsThatLeaveOrStallHoldNoMemoryAfterwards)
{
    const long start = residentKiB(daemon->pid());
    ASSERT_GT(start, 0);
    const int idleSockets = openSockets(daemon->pid());
    ASSERT_GT(idleSockets, 0);
    // Until the daemon has closed every client of a phase: a burst that comes sooner finds
    // their slots still taken and is refused at the limit, as it should be.
    const auto clientsGone = [&] {
        return stationtest::waitFor([&] { return openSockets(daemon->pid()) <= idleSockets; }, 10000);
    };

    // 10,000 requests cut off after their request line, 500 open at a time.
    for (int round = 0; round < 20; ++round) {
        std::vector<int> open;
        for (int i = 0; i < 500; ++i) {
            const int fd = connectTo();
            ASSERT_GE(fd, 0);
            sendAll(fd, "GET / HTTP/1.1\r\n");
            open.push_back(fd);
        }
        for (int fd : open)
            ::close(fd);
    }

    ASSERT_TRUE(clientsGone()) << openSockets(daemon->pid()) << " sockets open, " << idleSockets << " at idle";

    // 1,000 slow clients, a request line, then one header line each 100 ms: each is closed by
    // the daemon, at the limit when a newer one comes, otherwise at the head's time-out.
    std::vector<pollfd> slow;
    std::vector<bool> begun;
    const std::string requestLine = "GET /api/v2/api-spec-version HTTP/1.1\r\n";
    const auto sendSlowly = [&] {
        for (size_t i = 0; i < slow.size(); ++i) {
            if (slow[i].fd < 0)
                continue;
            // The first send waits for the connect to complete.
            if (!begun[i])
                begun[i] = ::send(slow[i].fd, requestLine.data(), requestLine.size(), MSG_NOSIGNAL)
                    == ssize_t(requestLine.size());
            else
                (void)::send(slow[i].fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
    };
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo(false);
        ASSERT_GE(fd, 0);
        slow.push_back({fd, POLLIN, 0});
        begun.push_back(false);
        if (i % 100 == 99)
            sendSlowly();
    }
    // While the slow clients fill the limit, a new client is served: the oldest gives way.
    EXPECT_TRUE(logged(QStringLiteral(
        "[cRestListener] connection limit of 128 reached: the oldest unfinished requests are closed")));
    EXPECT_EQ(status(request(kComplete)), 200);
    size_t closed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * kTimeoutMs);
    while (closed < slow.size() && std::chrono::steady_clock::now() < until) {
        sendSlowly();
        ::poll(slow.data(), slow.size(), 100);
        for (pollfd& entry : slow) {
            if (entry.fd >= 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[256];
                if (::recv(entry.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                    ::close(entry.fd);
                    entry.fd = -1;
                    ++closed;
                }
            }
            entry.revents = 0;
        }
    }
    EXPECT_EQ(closed, slow.size()) << "slow clients still held by the daemon";
    EXPECT_EQ(std::count(begun.begin(), begun.end(), true), 1000) << "slow clients that never began";
    for (const pollfd& entry : slow) {
        if (entry.fd >= 0)
            ::close(entry.fd);
    }
    EXPECT_TRUE(logged(QStringLiteral("[cRestListener] below the connection limit again;")));
    ASSERT_TRUE(clientsGone()) << openSockets(daemon->pid()) << " sockets open, " << idleSockets << " at idle";

    // 10,000 complete requests, 100 at a time: every one answered.
    int answered = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<int> open;
        for (int i = 0; i < 100; ++i) {
            const int fd = connectTo();
            ASSERT_GE(fd, 0);
            sendAll(fd, kComplete);
            open.push_back(fd);
        }
        for (int fd : open) {
            answered += status(readToEnd(fd)) == 200 ? 1 : 0;
            ::close(fd);
        }
    }
    EXPECT_EQ(answered, 10000);

    long now = 0;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            now = residentKiB(daemon->pid());
            return now <= start + 10 * 1024;
        },
        10000))
        << "resident " << start << " KiB at the start, " << now << " KiB after the clients";
    std::printf("resident: %ld KiB at the start, %ld KiB after the clients (bound %ld)\n", start, now,
                start + 10 * 1024);
}

// Every request the listener refuses is answered with its status and a JSON body naming it,
// the connection closed after; a slow head is answered 408 at its time-out. The daemon serves on.
TEST_F(Listener, MalformedRequestsGetTheir4xxWithAJsonBody)
{
    std::string garbage(3000, '\0');
    std::srand(7);
    for (char& c : garbage)
        c = char(std::rand() % 256);
    const std::string line = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: station\r\n";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool halfClose;
        int status;
    };
    const Case cases[] = {
        {"head past its bound", line + "X-Pad: " + std::string(40000, 'a') + "\r\n\r\n", false, 431},
        {"100 KB path", "GET /api/v2/" + std::string(100000, 'p') + " HTTP/1.1\r\nHost: station\r\n\r\n", false, 414},
        {"binary garbage", garbage, false, 400},
        {"garbage after a request line", line + std::string("\x01\x02\xff\r\n\r\n", 7), false, 400},
        {"lines ended by LF alone", "GET /api/v2/api-spec-version HTTP/1.1\nHost: station\n\n", false, 400},
        {"no version", "GET /api/v2/api-spec-version\r\n\r\n", false, 400},
        {"blank before the colon", line + "Content-Length : 0\r\n\r\n", false, 400},
        {"folded field", line + "X-A: 1\r\n  2\r\n\r\n", false, 400},
        {"length not a number", line + "Content-Length: 1x\r\n\r\n", false, 400},
        {"two lengths", line + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, 400},
        {"chunked body", line + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false, 411},
        {"body past the limit", line + "Content-Length: 1048577\r\n\r\n", false, 413},
        {"other protocol version", "GET / HTTP/2.0\r\n\r\n", false, 505},
        {"body cut by a half-close", line + "Content-Length: 100\r\n\r\n{\"value\":", true, 400},
        {"head cut by a half-close", "GET /api/v2/api-spec-vers", true, 400},
        {"head that never ends", line + "X-Slow: 1\r\n", false, 408},
    };
    for (const Case& c : cases) {
        const int fd = connectTo();
        ASSERT_GE(fd, 0);
        sendAll(fd, c.bytes);
        if (c.halfClose)
            ::shutdown(fd, SHUT_WR);
        const std::string answer = readToEnd(fd);
        ::close(fd);
        EXPECT_EQ(status(answer), c.status) << c.name << ": " << answer.substr(0, 300);
        const size_t end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.name;
        EXPECT_NE(answer.substr(0, end).find("Content-Type: application/json"), std::string::npos) << c.name;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(end + 4))).object();
        EXPECT_EQ(body.value(QStringLiteral("status")).toInt(), c.status) << c.name << ": " << answer;
        EXPECT_FALSE(body.value(QStringLiteral("error")).toString().isEmpty()) << c.name;
    }
    const std::string fits = line + "X-Pad: " + std::string(30000, 'a') + "\r\n\r\n";
    EXPECT_EQ(status(request(fits)), 200);
    EXPECT_EQ(status(request(kComplete)), 200);
}

// Half-open clients that send nothing and clients that reconnect as fast as they can hold the
// limit: every new client is answered all the same, since the longest waiting gives way.
TEST_F(Listener, HalfOpenAndReconnectingClientsLeaveRoomForNewOnes)
{
    std::vector<int> held;
    for (int i = 0; i < kMaxConnections; ++i) {
        held.push_back(connectTo());
        ASSERT_GE(held.back(), 0);
    }
    int answered = 0;
    constexpr int kProbes = 8;
    for (int probe = 0; probe < kProbes; ++probe) {
        // A burst of reconnections, each left half-open, then one complete request.
        for (int i = 0; i < kMaxConnections / 2; ++i) {
            const int fd = connectTo();
            ASSERT_GE(fd, 0);
            sendAll(fd, "GET /api/v2/api-spec-version HTTP/1.1\r\n");
            held.push_back(fd);
            if (held.size() > size_t(2 * kMaxConnections)) {
                ::close(held.front());
                held.erase(held.begin());
            }
        }
        answered += status(request(kComplete)) == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, kProbes);
    EXPECT_TRUE(logged(QStringLiteral("reached: the oldest unfinished requests are closed")));
    for (int fd : held)
        ::close(fd);
}

// Opens an event stream: the status of the head the daemon writes, 0 when none came.
int openStream(int fd)
{
    if (fd < 0 || !sendAll(fd, "GET /api/v2/events HTTP/1.1\r\nHost: station\r\n\r\n"))
        return 0;
    pollfd entry{fd, POLLIN, 0};
    char buffer[512];
    const ssize_t n = ::poll(&entry, 1, 5000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : 0;
    return n > 0 ? status(std::string(buffer, static_cast<size_t>(n))) : 0;
}

// A client that opens event streams and never reads holds the limit: a new stream of its own is
// served all the same, its oldest stream giving way, and the count stays at the limit.
TEST_F(Listener, ANewEventStreamIsServedWhileStreamsThatNeverReadHoldTheLimit)
{
    std::vector<int> streams;
    for (int i = 0; i < kMaxStreams; ++i) {
        streams.push_back(connectTo());
        EXPECT_EQ(openStream(streams.back()), 200);
    }
    for (int round = 0; round < 2; ++round) {
        const int fresh = connectTo();
        EXPECT_EQ(openStream(fresh), 200) << round;
        // The oldest stream is closed by the daemon: its client reads the end.
        const int oldest = streams[size_t(round)];
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                char buffer[4096];
                const ssize_t n = ::recv(oldest, buffer, sizeof buffer, MSG_DONTWAIT);
                return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            },
            5000))
            << round;
        streams.push_back(fresh);
    }
    EXPECT_TRUE(logged(QStringLiteral("[cOpenAPIHandler] event stream limit of 4 reached: a stream of the client "
                                      "holding the most gives way to a new one")));

    ::close(streams.back());
    streams.pop_back();
    EXPECT_TRUE(logged(QStringLiteral("[cOpenAPIHandler] below the event stream limit again; 2 streams gave way")));
    for (int fd : streams)
        ::close(fd);
}

// Settings of 1 ms and 1 byte would have every request answered 408 or 414: the daemon logs each
// and takes its floor instead, and serves.
class BadSettings : public Listener
{
protected:
    QByteArray settings() const override
    {
        return R"({"requestTimeoutMs": 1, "headTimeoutMs": 1, "maxTargetBytes": 1, "maxHeadBytes": "x"})";
    }
};

TEST_F(BadSettings, AreLoggedAndTheDaemonServesWithinTheFloors)
{
    for (const char* line :
         {"[cRestListener] listener setting requestTimeoutMs 1 is below its floor of 1000: 1000 taken",
          "[cRestListener] listener setting headTimeoutMs 1 is below its floor of 1000: 1000 taken",
          "[cRestListener] listener setting maxTargetBytes 1 is below its floor of 1024: 1024 taken",
          "[cRestListener] listener setting maxHeadBytes \"x\" is no whole number: the default 32768 holds"})
        EXPECT_TRUE(logged(QLatin1String(line))) << line;
    // A head that takes a moment to come, and a target of 1000 bytes.
    const int fd = connectTo();
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /api/v2/api-spec-version HTTP/1.1\r\n");
    ::poll(nullptr, 0, 200);
    sendAll(fd, "Host: station\r\n\r\n");
    EXPECT_EQ(status(readToEnd(fd)), 200);
    ::close(fd);
    const std::string tail = " HTTP/1.1\r\nHost: station\r\n\r\n";
    EXPECT_EQ(status(request("GET /api/v2/api-spec-version?" + std::string(980, 'q') + tail)), 200);
    EXPECT_EQ(status(request("GET /api/v2/" + std::string(2000, 'p') + tail)), 414);
}

} // namespace
