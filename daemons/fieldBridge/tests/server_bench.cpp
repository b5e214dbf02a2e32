// The Modbus server's costs, measured on the program itself: a register read without bus
// work against a bare loopback TCP request/response of the same sizes, the p99 of 15 clients
// at once against that of a bare server with a thread per connection, memory over 100,000
// requests on 1,000 connections, and what 1,000 connections leave behind; the program and this
// process on one core.

#include "FieldBridgeRun.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

int g_port = 0;
pid_t g_pid = -1;

// Register 102 of layout 108: served without a bus call and without a log line at info level.
const Bytes kRequest = fieldbridgetest::mbap(1, 1, {4, 0, 102, 0, 1});
constexpr std::size_t kAnswer = 11;


bool roundTrip(int fd)
{
    return fieldbridgetest::frameRoundTrip(fd, kRequest, kAnswer);
}

// The baseline: a thread that answers every 12 bytes with 11, nothing else.
void echoServer(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::uint8_t buffer[64];
    std::uint8_t answer[kAnswer] = {0, 1, 0, 0, 0, 5, 1, 4, 2, 0, 0};
    std::size_t pending = 0;
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        pending += std::size_t(n);
        for (; pending >= kRequest.size(); pending -= kRequest.size())
            send(fd, answer, sizeof answer, MSG_NOSIGNAL);
    }
    close(fd);
}

// A bare server as the program's is made: one thread per connection, each the echo above.
class BareServer
{
public:
    BareServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listener, 32);
        socklen_t length = sizeof a;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] {
            for (;;) {
                const int fd = accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    break;
                m_connections.emplace_back(echoServer, fd);
            }
        });
    }
    ~BareServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        close(m_listener);
        for (std::thread& connection : m_connections)
            connection.join();
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

// A connection the server answers: the program serves 15 at once and refuses more, so one of
// the next round can come before the last round's have all ended there.
int servedConnection(int port)
{
    for (int attempt = 0; attempt < 2500; ++attempt) {
        const int fd = fieldbridgetest::connectLoopback(port);
        if (fd >= 0 && roundTrip(fd))
            return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// Latencies in ms of 15 clients at once, each on its own connection; empty when one failed.
std::vector<double> fifteenClients(int port)
{
    constexpr int kClients = 15;
    constexpr int kRequests = 500;
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<bool> failed{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            const int fd = servedConnection(port);
            latencies[std::size_t(c)].reserve(kRequests);
            for (int i = 0; i < kRequests; ++i) {
                const auto start = std::chrono::steady_clock::now();
                if (!roundTrip(fd)) {
                    failed = true;
                    break;
                }
                latencies[std::size_t(c)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            close(fd);
        });
    for (std::thread& t : clients)
        t.join();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    return failed ? std::vector<double>() : all;
}

double p99Of(std::vector<double> latencies)
{
    if (latencies.empty())
        return -1;
    std::sort(latencies.begin(), latencies.end());
    return latencies[latencies.size() * 99 / 100];
}

double g_p99Ms = -1;
double g_bareP99Ms = -1;

// The program and the bare server take turns, round by round (which first alternating), so a
// busy spell of the machine falls on both; each p99 is that of all its rounds' requests. The
// latencies of parallel clients are mostly the scheduler's, which the bare server meets alike.
void BM_FifteenClients(benchmark::State& state)
{
    constexpr int kRounds = 6;
    BareServer bare;
    for (auto _ : state) {
        std::vector<double> measured, baseline;
        for (int round = 0; round < kRounds; ++round) {
            const bool bareFirst = round % 2 == 1;
            if (bareFirst) {
                const std::vector<double> b = fifteenClients(bare.port());
                baseline.insert(baseline.end(), b.begin(), b.end());
            }
            const std::vector<double> m = fifteenClients(g_port);
            if (m.empty())
                state.SkipWithError("a client failed");
            measured.insert(measured.end(), m.begin(), m.end());
            if (!bareFirst) {
                const std::vector<double> b = fifteenClients(bare.port());
                baseline.insert(baseline.end(), b.begin(), b.end());
            }
        }
        g_p99Ms = p99Of(measured);
        g_bareP99Ms = p99Of(baseline);
        state.counters["p99_ms"] = g_p99Ms;
        state.counters["bare_p99_ms"] = g_bareP99Ms;
    }
}
BENCHMARK(BM_FifteenClients)->Iterations(1)->UseRealTime();

long g_rssFirstKiB = 0;
long g_rssLastKiB = 0;

void BM_HundredThousandRequests(benchmark::State& state)
{
    for (auto _ : state) {
        for (int connection = 0; connection < 1000; ++connection) {
            const int fd = fieldbridgetest::connectLoopback(g_port);
            for (int i = 0; i < 100; ++i)
                if (!roundTrip(fd))
                    state.SkipWithError("request failed");
            close(fd);
            // The first few hundred connections set up what the program keeps (some 140 KiB).
            if (connection == 499)
                g_rssFirstKiB = stationtest::residentKiB(g_pid);
        }
        g_rssLastKiB = stationtest::residentKiB(g_pid);
    }
    state.counters["rss_first_kib"] = double(g_rssFirstKiB);
    state.counters["rss_last_kib"] = double(g_rssLastKiB);
}
BENCHMARK(BM_HundredThousandRequests)->Iterations(1)->UseRealTime();

int countEntries(const QString& dir)
{
    return int(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

bool verdict(const char* what, double measured, double limit, const char* unit)
{
    const bool met = measured >= 0 && measured <= limit;
    std::printf("%s: %.3f %s (target at most %.3f) %s\n", what, measured, unit, limit, met ? "met" : "missed");
    return met;
}

// This process, the program and their threads on the one core it runs on now: a request of
// some 30 us is mostly the wake-ups of the threads on both ends, whose cost over several cores
// changes with where each lands (the register read against the bare echo came out from 1.0 to
// 1.45 from run to run); on one core it does not.
void pinToThisCore()
{
    stationtest::pinToCurrentCore();
}

} // namespace

int main(int argc, char** argv)
{
    pinToThisCore();
    QCoreApplication app(argc, argv);
    stationtest::station();
    if (!fieldbridgetest::ensurePeerFakes()) {
        std::fprintf(stderr, "the peer fakes did not start\n");
        return 1;
    }
    const auto run = fieldbridgetest::FieldBridgeRun::serving(&g_port);
    if (!run)
        return 1;
    g_pid = run->runner().pid();
    // The program and the bare server take turns in batches of ten requests a run. Each connects
    // on its first request, once the rows of 15 clients (the program's limit) ran.
    BareServer bare;
    int bareFd = -1;
    int programFd = -1;
    const auto on = [](int& fd, int port) {
        if (fd < 0)
            fd = fieldbridgetest::connectLoopback(port);
        bool ok = true;
        for (int i = 0; i < 10; ++i)
            ok = roundTrip(fd) && ok;
        return ok;
    };
    const stationtest::AlternatedPair read(
        "BM_RegisterRead", "BM_BareTcpRoundTrip", [&] { return on(programFd, g_port); },
        [&] { return on(bareFd, bare.port()); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    close(bareFd);
    close(programFd);

    bool ok = read.report("", 1.4);
    ok = stationtest::reportRatioOf("p99 of 15 parallel clients", g_p99Ms, "bare server's p99", g_bareP99Ms, 1.62) && ok;
    // The first request started the Modbus watchdog (15000 ms from start): it runs all along. A
    // leak of 4 bytes a request shows half as much again.
    constexpr long kAllowanceKiB = 128;
    const bool flat = g_rssFirstKiB > 0 && g_rssLastKiB - g_rssFirstKiB <= kAllowanceKiB;
    std::printf("resident memory from 50,000 to 100,000 requests, the watchdog running: %ld KiB -> %ld KiB (target "
                "within %ld KiB) %s\n",
                g_rssFirstKiB, g_rssLastKiB, kAllowanceKiB, flat ? "met" : "missed");
    ok = flat && ok;

    // 1,000 connect/close cycles: threads and descriptors back where they were once the
    // connections of the runs above have ended.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(g_pid);
    const QString fds = QStringLiteral("/proc/%1/fd").arg(g_pid);
    int threadsBefore = -1;
    int fdsBefore = -1;
    stationtest::waitFor(
        [&] {
            const int threads = countEntries(tasks), descriptors = countEntries(fds);
            const bool steady = threads == threadsBefore && descriptors == fdsBefore;
            threadsBefore = threads;
            fdsBefore = descriptors;
            return steady;
        },
        5000);
    for (int i = 0; i < 1000; ++i) {
        const int fd = fieldbridgetest::connectLoopback(g_port);
        if (fd >= 0)
            close(fd);
    }
    stationtest::waitFor([&] { return countEntries(tasks) <= threadsBefore && countEntries(fds) <= fdsBefore; }, 5000);
    // One more thread or descriptor is a miss (something opened lazily on the way); one per
    // connection, as a leak grows, fails.
    const int threadsLeft = countEntries(tasks) - threadsBefore;
    const int fdsLeft = countEntries(fds) - fdsBefore;
    verdict("threads left after 1,000 connections", threadsLeft, 0, "");
    verdict("descriptors left after 1,000 connections", fdsLeft, 0, "");
    ok = threadsLeft < 10 && fdsLeft < 10 && ok;
    if (countEntries(fds) != fdsBefore)
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
            std::printf("  %s -> %s\n", qPrintable(fd.fileName()), qPrintable(fd.symLinkTarget()));
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}
