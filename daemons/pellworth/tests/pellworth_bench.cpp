// GET /api/v2/api-spec-version through the daemon's HTTP side (request handler, router, the
// daemon's handler and store) against a bare handler of Debian's HTTP server writing the same
// reply; one connection per request, closed by the server, client and servers in one loop.

#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <stationtest/BenchTimes.h>
#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>
#include <QHttpEngine/QHttpSocket>
#include <QHttpEngine/QObjectHandler>
#include <QTcpSocket>

namespace {

class cBareHandler : public QObjectHandler
{
protected:
    void process(QHttpSocket* socket, const QString&) override
    {
        socket->setStatusCode(200, "OK");
        socket->setHeader("Content-Type", "application/json");
        socket->setHeader("Content-Length", "2");
        socket->writeHeaders();
        socket->write("{}");
        socket->close();
    }
};

quint16 g_daemonPort = 0;
quint16 g_barePort = 0;

const QByteArray kRequest = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void roundTrip(benchmark::State& state, quint16 port)
{
    QByteArray first;
    for (auto _ : state) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        client.write(kRequest);
        QByteArray reply;
        stationtest::waitForEvents(
            [&] {
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        reply += client.readAll();
        if (!reply.startsWith("HTTP/1.0 200") || !reply.endsWith("\r\n\r\n{}")) {
            state.SkipWithError("unexpected reply");
            return;
        }
        if (first.isEmpty())
            first = reply;
    }
}

void BM_BareHandler(benchmark::State& state) { roundTrip(state, g_barePort); }
void BM_Daemon(benchmark::State& state) { roundTrip(state, g_daemonPort); }

BENCHMARK(BM_BareHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Daemon)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cDatabase store;
    cRestServerHandler daemon(store, {}, QHostAddress::LocalHost, 0);
    daemon.run();
    cBareHandler bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    g_daemonPort = daemon.serverPort();
    g_barePort = bare.serverPort();

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // At least half the bare handler's requests per second: at most twice its time.
    return stationtest::reportRatio(times, "BM_Daemon", "BM_BareHandler", 2.0) ? 0 : 1;
}
