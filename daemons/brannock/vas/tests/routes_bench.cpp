// A charge-parameter POST through the HTTPS server, the request worker and the request
// handler into the SECC store, against GET "/v2gExt/ilf/version" on the same kept-alive
// connection, measured in the same run: an overhead over the server's own lightest route.
#include "vas/http/cILFHttpServer.h"
#include "vas/server/CRestServerEx.h"

#include "TestIdentity.h"
#include "TlsClient.h"

#include "core/store/cDatabase.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

const QByteArray kBody = R"({"EVCapaClass":1,"EVMinPower":1400,"EVTargetEnergyReq":30000,"EVMinEnergyReq":5000,)"
                         R"("EVMaxEnergyReq":60000,"EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,)"
                         R"("EVNumCurrentPhases":3,"EVTargetSoc":80})";
const QByteArray kPost = "POST /v2gExt/ilf/chargeParam HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
                         "Content-Length: " + QByteArray::number(kBody.size()) + "\r\n\r\n" + kBody;
const QByteArray kGet = "GET /v2gExt/ilf/version HTTP/1.1\r\nHost: station\r\n\r\n";

// One client connection for both benchmarks.
struct Station
{
    vastest::ServingThread serving{[](QObject* owner) {
        auto* store = new cDatabase(owner);
        return new cILFHttpServer(store, QDBusConnection(QStringLiteral("none")), {}, {}, nullptr, nullptr, owner);
    }};
    vastest::TlsClient client{serving.port()};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vastest::identity();
    // The handler's log lines would be the measurement.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::BenchTimes times;
    bool ok = false;
    {
        Station running;
        // The two rows' batches alternate on the one connection, so a busy spell of the machine
        // falls on both.
        const stationtest::AlternatedPair pair("BM_PostChargeParam", "BM_GetVersion",
                                               [&] { return running.client.exchange(kPost, true); },
                                               [&] { return running.client.exchange(kGet, true); });
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("overhead ", 1.7);
    }
    return ok ? 0 : 1;
}
