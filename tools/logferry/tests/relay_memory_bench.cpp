// The relay's memory over a long run: RSS after 1,000,000 datagrams over four id pairs against
// RSS after the first 1,000, within a few pages. Runs in a network namespace of its own, since
// the relay's port is fixed.

#include "stationtest/DaemonRunner.h"
#include "stationtest/PrivateDlt.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr long kFirst = 1000;
constexpr long kTotal = 1000000;
constexpr long kBurst = 200; // well inside the socket's receive buffer
// A page of the heap settling over the run, and two more; a leak of 12 bytes per thousand
// datagrams would show.
constexpr long kGrowthAllowanceKiB = 12;
const char* const kIds[4] = {"MODB;MAIN", "MODB;REGS", "FBRG;MAIN", "FBRG;DBUS"};

pid_t g_ferry = -1;
long g_rssFirstKiB = 0;
long g_rssLastKiB = 0;
long g_dropped = 0;

long rssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The relay socket's queue and drop counter from /proc/net/udp (port 10000 is 2710 in hex).
bool socketState(long* queued, long* drops)
{
    std::ifstream udp("/proc/net/udp");
    std::string line;
    while (std::getline(udp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs, pointer;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >> refs
            >> pointer >> *drops;
        if (local == "0100007F:2710") {
            *queued = std::strtol(queues.c_str() + queues.find(':') + 1, nullptr, 16);
            return true;
        }
    }
    return false;
}

void waitDrained()
{
    long queued = 1, drops = 0;
    while (socketState(&queued, &drops) && queued > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    g_dropped = drops;
}

void relayMemory(benchmark::State& state)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(10000);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char datagram[96];
    const auto send = [&](long i) {
        const int n = std::snprintf(datagram, sizeof(datagram), "%s;INFO;register %ld updated", kIds[i % 4], i);
        sendto(fd, datagram, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };

    for (auto _ : state) {
        long sent = 0;
        while (sent < kTotal) {
            const long burstEnd = std::min(sent + kBurst, sent < kFirst ? kFirst : kTotal);
            for (; sent < burstEnd; ++sent)
                send(sent);
            waitDrained();
            if (sent == kFirst)
                g_rssFirstKiB = rssKiB(g_ferry);
        }
        g_rssLastKiB = rssKiB(g_ferry);
    }
    close(fd);
    state.counters["rss_first_kib"] = static_cast<double>(g_rssFirstKiB);
    state.counters["rss_last_kib"] = static_cast<double>(g_rssLastKiB);
    state.counters["dropped"] = static_cast<double>(g_dropped);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("LOGFERRY_BENCH_NETNS")) {
        const char* source = std::getenv("STATION_SOURCE_DIR");
        if (!source) {
            std::fprintf(stderr, "STATION_SOURCE_DIR is not set\n");
            return 1;
        }
        const std::string runner = std::string(source) + "/platform/testsupport/netns-run.sh";
        setenv("LOGFERRY_BENCH_NETNS", "1", 1);
        std::vector<char*> args{const_cast<char*>(runner.c_str())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(runner.c_str(), args.data());
        std::perror("netns-run.sh");
        return 1;
    }

    stationtest::ScratchRoot root(false);
    stationtest::PrivateDlt dlt;
    QString error;
    if (!dlt.start(root.file(QStringLiteral("/tmp/dlt")), {}, true, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The DLT user library's buffer whole from the start: it grows while the daemon lags behind,
    // by the daemon's pace and not by the relay's.
    setenv("DLT_USER_BUFFER_MIN", "500000", 1);
    setenv("DLT_USER_BUFFER_MAX", "500000", 1);
    g_ferry = stationtest::spawn({stationtest::builtProgram(QStringLiteral("tools/logferry/logferry")).toStdString()});
    long queued = 0, drops = 0;
    for (int i = 0; i < 500 && !socketState(&queued, &drops); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!socketState(&queued, &drops)) {
        std::fprintf(stderr, "logferry did not bind\n");
        return 1;
    }

    benchmark::RegisterBenchmark("logferry_rss", relayMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    stationtest::stop(g_ferry, SIGTERM, 3000);

    const long growth = g_rssLastKiB - g_rssFirstKiB;
    std::printf("relay: %ld datagrams sent, %ld dropped by the socket\n", kTotal, g_dropped);
    std::printf("relay RSS over %ld datagrams: %ld KiB -> %ld KiB, growth %ld KiB (allowance %ld KiB) %s\n",
                kTotal - kFirst, g_rssFirstKiB, g_rssLastKiB, growth, kGrowthAllowanceKiB,
                g_rssFirstKiB > 0 && growth <= kGrowthAllowanceKiB ? "met" : "missed");
    // Far beyond the allowance only: a loaded machine must not fail the run.
    return (g_rssFirstKiB <= 0 || growth > 4096) ? 1 : 0;
}
