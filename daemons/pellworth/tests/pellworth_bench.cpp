// GET /api/v2/api-spec-version through the daemon's HTTP side (request handler, router, the
// daemon's handler and store) against a bare handler of Debian's HTTP server writing the same
// reply; one connection per request, closed by the server, client and servers in one loop.

#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "HttpRoundTrip.h"
#include <stationtest/BenchTimes.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>

namespace {

quint16 g_daemonPort = 0;
quint16 g_barePort = 0;

const QByteArray kRequest = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Both answer the same bytes: the empty document of the operation.
void BM_BareHandler(benchmark::State& state) { vantorbench::roundTrip(state, g_barePort, kRequest, "HTTP/1.0 200", "\r\n\r\n{}"); }
void BM_Daemon(benchmark::State& state) { vantorbench::roundTrip(state, g_daemonPort, kRequest, "HTTP/1.0 200", "\r\n\r\n{}"); }

BENCHMARK(BM_BareHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Daemon)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cDatabase store;
    cRestServerHandler daemon(store, {}, QHostAddress::LocalHost, 0);
    daemon.run();
    vantorbench::CBareHandler bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    g_daemonPort = daemon.serverPort();
    g_barePort = bare.serverPort();

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // At least half the bare handler's requests per second: at most twice its time.
    return stationtest::reportRatio(times, "BM_Daemon", "BM_BareHandler", 2.0) ? 0 : 1;
}
