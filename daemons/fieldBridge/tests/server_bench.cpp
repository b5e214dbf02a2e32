// The Modbus server's costs, measured on the program itself: a register read without bus
// work against a bare loopback TCP request/response of the same sizes, 15 clients at once,
// memory over 100,000 requests on 1,000 connections, and what 1,000 connections leave behind.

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
void echoServer(int listener)
{
    const int fd = accept(listener, nullptr, nullptr);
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

void BM_BareTcpRoundTrip(benchmark::State& state)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    std::thread server(echoServer, listener);
    const int fd = fieldbridgetest::connectLoopback(ntohs(a.sin_port));
    for (auto _ : state)
        if (!roundTrip(fd))
            state.SkipWithError("echo failed");
    close(fd);
    server.join();
    close(listener);
}
BENCHMARK(BM_BareTcpRoundTrip);

void BM_RegisterRead(benchmark::State& state)
{
    const int fd = fieldbridgetest::connectLoopback(g_port);
    for (auto _ : state)
        if (!roundTrip(fd))
            state.SkipWithError("register read failed");
    close(fd);
}
BENCHMARK(BM_RegisterRead);

double g_p99Ms = -1;

void BM_FifteenClients(benchmark::State& state)
{
    constexpr int kClients = 15;
    constexpr int kRequests = 2000;
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(kClients);
        std::atomic<bool> failed{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                const int fd = fieldbridgetest::connectLoopback(g_port);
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
        if (failed)
            state.SkipWithError("a client failed");
        std::vector<double> all;
        for (const auto& l : latencies)
            all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        g_p99Ms = all.empty() ? -1 : all[all.size() * 99 / 100];
        state.counters["p99_ms"] = g_p99Ms;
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
            if (connection == 9)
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

} // namespace

int main(int argc, char** argv)
{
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
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    bool ok = stationtest::reportRatio(times, "BM_RegisterRead", "BM_BareTcpRoundTrip", 1.5);
    // A latency, like the ratios: printed with its verdict, never failed (it follows the load).
    verdict("p99 of 15 parallel clients", g_p99Ms, 2.9, "ms");
    // The first request started the Modbus watchdog (15000 ms from start): it runs all along.
    ok = verdict("RSS growth from 1,000 to 100,000 requests, the watchdog running", double(g_rssLastKiB - g_rssFirstKiB) / 1024.0, 1.0, "MiB")
         && ok;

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
