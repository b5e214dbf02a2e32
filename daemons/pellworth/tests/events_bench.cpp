// 1000 store changes fanned out to 20 open event streams through the daemon's HTTP side,
// against a bare handler of Debian's HTTP server writing the same records to 20 open sockets,
// the two taking turns round by round. Then the memory: what an open stream adds to the
// resident set against what one of the bare handler adds, and what a 5 MB export to a slow
// reader adds while other requests are served.

#include "core/ChargingHistoryExporter.h"
#include "core/cEventStreamProcessor.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "stationtest/TakingTurns.h"

#include <stationtest/BenchTimes.h>
#include <stationtest/Process.h>
#include <stationtest/ResidentMemory.h>
#include <stationtest/ScratchRoot.h>
#include <stationtest/Wait.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>
#include <QHttpEngine/QHttpSocket>
#include <QHttpEngine/QObjectHandler>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStreams = 20;
constexpr int kChanges = 1000;

const QByteArray kRecord = pellworth::events::record(QStringLiteral("temperatureUnitUpdate"), QString());

// Keeps each stream's socket and writes the records itself.
class cBareStreams : public QObjectHandler
{
public:
    std::vector<QHttpSocket*> sockets;

protected:
    void process(QHttpSocket* socket, const QString&) override
    {
        socket->setHeader("Content-Type", "text/event-stream");
        socket->write("\r\n\r\n");
        sockets.push_back(socket);
    }
};

struct Clients
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> received;

    bool open(quint16 port)
    {
        for (int i = 0; i < kStreams; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->write("GET /api/v2/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            sockets.push_back(std::move(socket));
        }
        received.assign(kStreams, 0);
        // Each has its head and the blank lines after it.
        for (auto& socket : sockets) {
            QByteArray head;
            while (!head.endsWith("\r\n\r\n\r\n\r\n")) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
                head += socket->readAll();
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return false;
            }
        }
        return true;
    }
    // Until every stream has read the bytes of one round.
    bool drain(qint64 bytes)
    {
        for (int spins = 0; spins < 1000000; ++spins) {
            bool all = true;
            for (int i = 0; i < kStreams; ++i) {
                received[i] += sockets[i]->readAll().size();
                all = all && received[i] >= bytes;
            }
            if (all) {
                received.assign(kStreams, 0);
                return true;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        return false;
    }
};

cDatabase* g_store = nullptr;
cDatabase* g_queuedStore = nullptr;
cBareStreams* g_bare = nullptr;
Clients* g_daemonClients = nullptr;
Clients* g_bareClients = nullptr;

// Seconds until every stream has read the round's records; below 0 when some went missing.
template <typename Send>
double round(Clients& clients, Send send)
{
    bool ok = true;
    const double seconds = stationtest::secondsOf([&] {
        send();
        ok = clients.drain(qint64(kChanges) * kRecord.size());
    });
    return ok ? seconds : -1;
}

double bareStreams()
{
    return round(*g_bareClients, [] {
        for (int change = 0; change < kChanges; ++change) {
            for (QHttpSocket* socket : g_bare->sockets)
                socket->write(kRecord);
        }
    });
}

// The same writes, each by a queued connection from a store's change signal to the bare
// socket, as the daemon delivers a change to every stream: Qt's cost of one posted event per
// stream and change (a wake-up of the event loop each) is most of the daemon's time.
double bareQueuedStreams()
{
    return round(*g_bareClients, [] {
        for (int change = 0; change < kChanges; ++change)
            emit g_queuedStore->sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
    });
}

double daemonStreams()
{
    return round(*g_daemonClients, [] {
        for (int change = 0; change < kChanges; ++change)
            emit g_store->sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
    });
}

// Clients of the memory rows sit on bare sockets: their buffers are the kernel's, so the
// process's resident set grows by the server side alone.
int connectRaw(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* text)
{
    const size_t size = std::strlen(text);
    return ::send(fd, text, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Bytes read without waiting; -1 once the peer closed.
ssize_t readSome(int fd, size_t most)
{
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
    if (got == 0)
        return -1;
    return got < 0 ? 0 : got;
}

// Opens a stream and serves the loop until its head and the blank lines after it arrived.
bool openStream(int fd)
{
    if (fd < 0 || !sendAll(fd, "GET /api/v2/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return false;
    // The head ends in CR LF CR LF and the stream's own CR LF CR LF follows it.
    char tail[8] = {};
    return stationtest::waitFor(
        [&] {
            char buffer[512];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            for (ssize_t i = 0; i < got; ++i) {
                std::memmove(tail, tail + 1, sizeof tail - 1);
                tail[sizeof tail - 1] = buffer[i];
            }
            return std::memcmp(tail, "\r\n\r\n\r\n\r\n", sizeof tail) == 0;
        },
        5000);
}

long residentNow()
{
    return stationtest::residentKiB(::getpid());
}

long anonymousNow()
{
    return stationtest::anonymousKiB(::getpid());
}

// Resident KiB per stream that `streams` more open streams add; 0 when one did not open. The
// streams stay open (their clients' sockets in fds), so no server-side clean-up runs while
// another count is taken; pages freed before are given back first, so reused heap does not
// hide the growth.
double kiBPerStream(quint16 port, int streams, std::vector<int>& fds)
{
    fds.reserve(fds.size() + streams);
    ::malloc_trim(0);
    const long before = residentNow();
    for (int i = 0; i < streams; ++i) {
        fds.push_back(connectRaw(port));
        if (!openStream(fds.back()))
            return 0;
    }
    return double(std::max(residentNow() - before, 1L)) / streams;
}

bool reportStreamMemory(quint16 daemonPort)
{
    constexpr int kMemoryStreams = 200;
    cBareStreams bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    std::vector<int> fds;
    // The first streams of each server warm their code paths and statics up.
    kiBPerStream(bare.serverPort(), 10, fds);
    kiBPerStream(daemonPort, 10, fds);
    const double bareKiB = kiBPerStream(bare.serverPort(), kMemoryStreams, fds);
    const double daemonKiB = kiBPerStream(daemonPort, kMemoryStreams, fds);
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    char note[96];
    std::snprintf(note, sizeof note, "(%.1f against %.1f KiB per stream, %d streams)", daemonKiB, bareKiB,
                  kMemoryStreams);
    return stationtest::reportRatioOf("resident KiB per open stream", daemonKiB, "bare handler's", bareKiB, 0.8, note);
}

// A 5 MB history exported to a slow reader, while GET requests come one after another: the
// reader takes nothing until the daemon holds the output bound unsent (the kernel's buffers
// full), then 4 KiB per turn through a small receive window. Over the second of two such
// exports the daemon's anonymous memory (heap, arenas) may grow by some KiB, never with the
// file: what it holds unsent reuses the room the first one's took, and an export that kept a
// twentieth of what it sent, or went on past the bound, would show more than half as much
// again as allowed. The whole resident set would also count the code and library pages the
// export touches first, with as many of their neighbours as the page cache holds at that
// moment: 10 to 220 KiB from run to run.
bool reportExportMemory(cDatabase& store, quint16 daemonPort)
{
    constexpr long kAllowanceKiB = 160;
    const auto failed = [](const char* why) {
        std::printf("anonymous memory over a 5 MB export to a slow reader: %s (target within %ld KiB) missed\n", why,
                    kAllowanceKiB);
        return false;
    };
    stationtest::ScratchRoot root;
    {
        QByteArray file = "Session;Start;End;Energy;Vehicle\n";
        for (int i = 0; file.size() < 5 * 1024 * 1024; ++i)
            file += "S" + QByteArray::number(i) + ";2026-12-18T10:00:00Z;2026-12-18T11:00:00Z;"
                    + QByteArray::number(i % 22000) + ";Ren\xc3\xa9 " + QByteArray::number(i % 7) + "\n";
        if (!root.writeFile(QStringLiteral("/data/history.csv"), file))
            return failed("no history file");
    }
    store.SetChargingHistoryFilePath(root.file(QStringLiteral("/data/history.csv")));

    // One GET after the other on fresh connections, each on its turn of the loop.
    int getter = -1;
    int served = 0;
    const auto serveGets = [&] {
        if (getter < 0) {
            getter = connectRaw(daemonPort);
            sendAll(getter, "GET /api/v2/charging/state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        } else if (readSome(getter, 4096) < 0) {
            ::close(getter);
            getter = -1;
            ++served;
        }
    };
    // The requests' own heap is in place before the export starts, so the growth is the export's.
    ::malloc_trim(0);
    for (int turn = 0; turn < 100000 && served < 100; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        serveGets();
    }
    // Two exports, the first untimed: the room the export's unsent output takes, up to its
    // bound, is in the heap once it ran, so the second shows what an export keeps. Without it the
    // growth was what the allocator found free at that moment, 4 to 220 KiB.
    long before = 0;
    long peak = 0;
    qint64 mostUnsent = 0;
    qint64 received = 0;
    for (int exportRun = 0; exportRun < 2; ++exportRun) {
        if (!stationtest::waitForEvents([] { return ChargingHistoryExporter::running() == nullptr; }, 10000))
            return failed("an export did not end");
        served = 0;
        before = anonymousNow();
        peak = before;
        mostUnsent = 0;
        received = 0;
        const int reader = connectRaw(daemonPort, 4096);
        if (reader < 0 || !sendAll(reader, "GET /api/v2/charging/statistic/export HTTP/1.1\r\nHost: x\r\n\r\n"))
            return failed("the export was not asked for");
        bool open = true;
        bool stalled = true;
        for (int turn = 0; open; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            stalled = stalled && mostUnsent < pellworth::events::kOutputBound && turn < 20000;
            const ssize_t got = stalled ? 0 : readSome(reader, 4096);
            open = got >= 0;
            received += std::max<ssize_t>(got, 0);
            serveGets();
            if (const ChargingHistoryExporter* exporter = ChargingHistoryExporter::running())
                mostUnsent = std::max(mostUnsent, exporter->unsentBytes());
            if (turn % 16 == 0)
                peak = std::max(peak, anonymousNow());
        }
        peak = std::max(peak, anonymousNow());
        ::close(reader);
    }
    stationtest::printResidentParts("after the export", ::getpid());
    if (getter >= 0)
        ::close(getter);
    if (received < 5 * 1024 * 1024 || served == 0 || mostUnsent < pellworth::events::kOutputBound)
        return failed("the export did not run as planned");
    const bool met = peak - before <= kAllowanceKiB;
    std::printf("anonymous memory over a 5 MB export to a slow reader: %ld KiB -> %ld KiB at the peak (target within %ld "
                "KiB; %lld bytes read, at most %lld unsent, %d GET served) %s\n",
                before, peak, kAllowanceKiB, static_cast<long long>(received), static_cast<long long>(mostUnsent),
                served, met ? "met" : "missed");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The stream's info lines are not what is measured.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    // The memory rows hold 420 streams open, both ends in this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    cDatabase store(3600000);
    // The rows open more streams than a station serves at once.
    pellworth::ListenerLimits limits;
    limits.maxConnections = 1024;
    limits.maxEventStreams = 512;
    cRestServerHandler daemon(store, {}, QHostAddress::LocalHost, 0, limits);
    daemon.run();
    cBareStreams bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    Clients daemonClients;
    Clients bareClients;
    if (!daemonClients.open(daemon.serverPort()) || !bareClients.open(bare.serverPort()))
        return 1;
    g_store = &store;
    cDatabase queuedStore(3600000);
    for (QHttpSocket* socket : bareHandler.sockets)
        QObject::connect(
            &queuedStore, &cDatabase::sigUpdatedDatabaseData, socket,
            [socket](IDatabase::eDatabasePropertyId) { socket->write(kRecord); }, Qt::QueuedConnection);
    g_queuedStore = &queuedStore;
    g_bare = &bareHandler;
    g_daemonClients = &daemonClients;
    g_bareClients = &bareClients;

    // Each row takes turns with its baseline, round by round.
    const stationtest::TakingTurns writes("BM_DaemonStreams", "BM_BareStreams", 41, daemonStreams, bareStreams);
    // Rounds of a few milliseconds: 31 pairs, so that a few a busy machine held up do not move
    // the median.
    const stationtest::TakingTurns queued("BM_DaemonStreams", "BM_BareQueuedStreams", 31, daemonStreams,
                                             bareQueuedStreams);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = writes.report(2.6);
    ok = queued.report(0.30) && ok;
    ok = reportStreamMemory(daemon.serverPort()) && ok;
    ok = reportExportMemory(store, daemon.serverPort()) && ok;
    return ok ? 0 : 1;
}
