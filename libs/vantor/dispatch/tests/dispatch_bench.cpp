// Requests over loopback, one connection each, client and servers in one event loop:
// - a fixed-route GET through the default handler against a bare QObjectHandler writing the
//   same reply bytes (the library alone);
// - the tenth templated route against that fixed route (the router's own matching cost).

#include "HttpRoundTrip.h"

#include <stationtest/BenchTimes.h>

#include <vantor/dispatch/OAIApiRouter.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpEngine/QHttpServer>

#include <memory>

namespace {

struct Servers
{
    Servers()
    {
        router.setUpRoutes();
        QObject::connect(&entry, &OpenAPI::OAIApiRequestHandler::requestReceived, &router,
                         [this](QHttpSocket* socket) { router.processRequest(socket); });
        ours.listen(QHostAddress::LocalHost, 0);
        bare.listen(QHostAddress::LocalHost, 0);
    }
    OpenAPI::OAIApiRequestHandler entry;
    OpenAPI::OAIApiRouter router;
    vantorbench::CBareHandler bareHandler;
    QHttpServer ours{&entry};
    QHttpServer bare{&bareHandler};
};

Servers* g_servers = nullptr;

using vantorbench::roundTrip;

const QByteArray kFixed = "GET /api/v2/charging/limits HTTP/1.1\r\nHost: x\r\n\r\n";

void BM_BareHandler(benchmark::State& state) { roundTrip(state, g_servers->bare.serverPort(), kFixed, "HTTP/1.0 200"); }
void BM_FixedRoute(benchmark::State& state) { roundTrip(state, g_servers->ours.serverPort(), kFixed, "HTTP/1.0 200"); }
void BM_TenthTemplate(benchmark::State& state)
{
    roundTrip(state, g_servers->ours.serverPort(),
              "PUT /api/v2/vehicles/v7 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.0 200");
}

BENCHMARK(BM_BareHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenthTemplate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Servers servers;
    g_servers = &servers;
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // At least 70% of the bare handler's requests per second: at most 1/0.7 of its time.
    bool ok = stationtest::reportRatio(times, "BM_FixedRoute", "BM_BareHandler", 1.0 / 0.7);
    ok = stationtest::reportOverhead(times, "BM_TenthTemplate", "BM_FixedRoute", 1.5) && ok;
    return ok ? 0 : 1;
}
