// Requests over loopback, one connection each, client and servers in one event loop, each pair
// of rows in alternated batches:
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

const QByteArray kFixed = "GET /api/v2/charging/limits HTTP/1.1\r\nHost: x\r\n\r\n";
const QByteArray kTenth = "PUT /api/v2/vehicles/v7 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";

bool bareHandler() { return vantorbench::roundTripOnce(g_servers->bare.serverPort(), kFixed, "HTTP/1.0 200"); }
bool fixedRoute() { return vantorbench::roundTripOnce(g_servers->ours.serverPort(), kFixed, "HTTP/1.0 200"); }
bool tenthTemplate() { return vantorbench::roundTripOnce(g_servers->ours.serverPort(), kTenth, "HTTP/1.0 200"); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Servers servers;
    g_servers = &servers;
    // Each pair of rows in alternated batches: a busy spell of the machine falls on both.
    stationtest::AlternatedPair fixed("BM_FixedRoute", "BM_BareHandler", fixedRoute, bareHandler, {501});
    stationtest::AlternatedPair tenth("BM_TenthTemplate", "BM_FixedRouteAgain", tenthTemplate, fixedRoute, {501});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = fixed.report({}, 1.4);
    ok = tenth.report("overhead ", 1.4) && ok;
    return ok ? 0 : 1;
}
