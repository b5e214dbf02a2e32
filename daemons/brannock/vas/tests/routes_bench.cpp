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

Station* station = nullptr;

void run(benchmark::State& state, const QByteArray& request)
{
    bool ok = true;
    for (auto _ : state)
        ok = station->client.exchange(request, true) && ok;
    if (!ok)
        state.SkipWithError("an exchange failed");
}

void BM_GetVersion(benchmark::State& state)
{
    run(state, kGet);
}

void BM_PostChargeParam(benchmark::State& state)
{
    run(state, kPost);
}

// Medians of several runs: other processes on the machine only ever add time.
BENCHMARK(BM_GetVersion)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PostChargeParam)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vastest::identity();
    // The handler's log lines would be the measurement.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    bool ok = false;
    {
        Station running;
        station = &running;
        benchmark::RunSpecifiedBenchmarks(&times);
        station = nullptr;
    }
    ok = stationtest::reportOverhead(times, "BM_PostChargeParam/min_time:0.200/repeats:5_median",
                                  "BM_GetVersion/min_time:0.200/repeats:5_median", 2.0);
    return ok ? 0 : 1;
}
