// 1000 store changes fanned out to 20 open event streams through the daemon's HTTP side,
// against a bare handler of Debian's HTTP server writing the same records to 20 open sockets.

#include "core/cEventStreamProcessor.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <stationtest/BenchTimes.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>
#include <QHttpEngine/QHttpSocket>
#include <QHttpEngine/QObjectHandler>
#include <QTcpSocket>

#include <memory>
#include <vector>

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
cBareStreams* g_bare = nullptr;
Clients* g_daemonClients = nullptr;
Clients* g_bareClients = nullptr;

void BM_BareStreams(benchmark::State& state)
{
    for (auto _ : state) {
        for (int change = 0; change < kChanges; ++change) {
            for (QHttpSocket* socket : g_bare->sockets)
                socket->write(kRecord);
        }
        if (!g_bareClients->drain(qint64(kChanges) * kRecord.size()))
            state.SkipWithError("records missing");
    }
}

void BM_DaemonStreams(benchmark::State& state)
{
    for (auto _ : state) {
        for (int change = 0; change < kChanges; ++change)
            emit g_store->sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
        if (!g_daemonClients->drain(qint64(kChanges) * kRecord.size()))
            state.SkipWithError("records missing");
    }
}

BENCHMARK(BM_BareStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonStreams)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The stream's info lines are not what is measured.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QCoreApplication app(argc, argv);
    cDatabase store(3600000);
    cRestServerHandler daemon(store, {}, QHostAddress::LocalHost, 0);
    daemon.run();
    cBareStreams bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    Clients daemonClients;
    Clients bareClients;
    if (!daemonClients.open(daemon.serverPort()) || !bareClients.open(bare.serverPort()))
        return 1;
    g_store = &store;
    g_bare = &bareHandler;
    g_daemonClients = &daemonClients;
    g_bareClients = &bareClients;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportRatio(times, "BM_DaemonStreams", "BM_BareStreams", 3.0) ? 0 : 1;
}
