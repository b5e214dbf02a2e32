// The daemon binary on port 5003 (own network namespace) against clients that hold what they
// can: requests left half-sent, slow heads, heads without end, more connections and event
// streams than the limits; its resident set afterwards against the start.

#include <stationtest/DaemonRunner.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

int connectTo(bool blocking = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(5003);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Everything until the daemon closes (or 10 s pass).
std::string readToEnd(int fd)
{
    std::string bytes;
    char buffer[4096];
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, 10000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

std::string request(const std::string& bytes)
{
    const int fd = connectTo();
    if (fd < 0)
        return {};
    const std::string answer = sendAll(fd, bytes) ? readToEnd(fd) : std::string();
    ::close(fd);
    return answer;
}

int status(const std::string& answer)
{
    return answer.compare(0, 5, "HTTP/") == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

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
        const QString settings = station::qpath(QStringLiteral("/etc/config/pellworth/listener.json"));
        QDir().mkpath(QFileInfo(settings).path());
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(R"({"requestTimeoutMs": %1, "maxConnections": %2, "maxEventStreams": %3})")
                       .arg(kTimeoutMs)
                       .arg(kMaxConnections)
                       .arg(kMaxStreams)
                       .toUtf8());
        file.close();
        daemon = std::make_unique<stationtest::DaemonRunner>(
            QStringLiteral("stdbuf"),
            QStringList{QStringLiteral("-oL"), stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth"))});
        daemon->addEnvironment(QStringLiteral("DLT_LOCAL_PRINT_MODE=FORCE_ON"));
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(stationtest::waitFor([] { return status(request(kComplete)) == 200; }, 15000))
            << qPrintable(daemon->output());
    }
    void TearDown() override { EXPECT_EQ(daemon->terminate(), 0); }

    bool logged(const QString& text)
    {
        return stationtest::waitFor([&] { return daemon->output().contains(text); }, 5000);
    }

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

    // 1,000 slow clients, one header line each 100 ms: each is closed by the daemon, at the
    // limit at once, otherwise at the request time-out.
    std::vector<pollfd> slow;
    const auto heldSince = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo(false);
        ASSERT_GE(fd, 0);
        slow.push_back({fd, POLLIN, 0});
    }
    // While the slow clients fill the limit, a new client is closed without an answer. The held
    // ones are dropped at their request time-out, so only an answer before it shows a fault.
    EXPECT_TRUE(logged(QStringLiteral("[cRestListener] connection limit of 128 reached: new connections are closed")));
    const std::string refused = request(kComplete);
    if (std::chrono::steady_clock::now() - heldSince < std::chrono::milliseconds(kTimeoutMs))
        EXPECT_EQ(refused, std::string());
    else
        std::printf("the limit's refusal not checked: the held clients' time-out had passed\n");
    size_t closed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * kTimeoutMs);
    while (closed < slow.size() && std::chrono::steady_clock::now() < until) {
        for (pollfd& entry : slow) {
            if (entry.fd >= 0)
                (void)::send(entry.fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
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

// The head is bounded: a request whose head fits is served, one past the bound is closed unanswered.
TEST_F(Listener, AHeadPastItsBoundIsClosedUnanswered)
{
    const std::string fits = "GET /api/v2/api-spec-version HTTP/1.1\r\nX-Pad: " + std::string(30000, 'a') + "\r\n\r\n";
    EXPECT_EQ(status(request(fits)), 200);
    const std::string past = "GET /api/v2/api-spec-version HTTP/1.1\r\nX-Pad: " + std::string(40000, 'a') + "\r\n\r\n";
    EXPECT_EQ(request(past), std::string());
    EXPECT_EQ(status(request(kComplete)), 200);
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

// Event streams past their limit are answered 503 with a log line; a stream that ends makes room.
TEST_F(Listener, EventStreamsPastTheLimitAre503)
{
    std::vector<int> streams;
    for (int i = 0; i < kMaxStreams; ++i) {
        streams.push_back(connectTo());
        EXPECT_EQ(openStream(streams.back()), 200);
    }
    EXPECT_EQ(openStream(connectTo()), 503);
    EXPECT_TRUE(logged(QStringLiteral("[cOpenAPIHandler] event stream limit of 4 reached: new streams are answered 503")));

    ::close(streams.back());
    streams.pop_back();
    EXPECT_TRUE(logged(QStringLiteral("[cOpenAPIHandler] below the event stream limit again; 1 streams were answered 503")));
    streams.push_back(connectTo());
    EXPECT_EQ(openStream(streams.back()), 200);
    for (int fd : streams)
        ::close(fd);
}

} // namespace
