// A POST answered through the HTTPS server, the request worker and a trivial handler, as an
// overhead over a TLS echo of the same request on the same socket classes, measured in the same run.
// The client is the same blocking OpenSSL client for both.
#include "vas/server/CRestServerEx.h"

#include "libCommon/http/IHttpHandler.h"

#include "TestIdentity.h"
#include "TlsClient.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <thread>

namespace {

const QByteArray kRequest = "POST /v2gExt/chargeParam HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
                            "Content-Length: 60\r\n\r\n"
                            + QByteArray(R"({"EVTargetSoc":80,"EVTargetEnergyReq":40000,"EVCapaClass":1})").leftJustified(60, ' ');

class TrivialHandler : public libcommon::http::IHttpHandler
{
public:
    QString getBasePath() const override { return "/v2gExt"; }
    bool handleRequest(libcommon::http::CHttpRequest* request) override
    {
        request->setResponseBody("{}");
        return true;
    }
    bool handleHttpData(libcommon::http::CHttpRequest*, const QByteArray&) override { return true; }
};

void BM_TlsSocketEcho(benchmark::State& state)
{
    vastest::FileProvider provider;
    CTLSSocket socket;
    socket.CreateServer(provider, 0, true, true, 1);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        std::unique_ptr<CTLSConnection> connection;
        while (!stop && !connection) {
            if (socket.PollIn(100) == 1)
                connection.reset(socket.Accept());
        }
        char chunk[16384];
        while (connection && !stop) {
            if (connection->PollIn(100) != 1)
                continue;
            unsigned got = 0;
            if (connection->Read(chunk, sizeof chunk, got) != TLSIoSuccess)
                break;
            connection->WriteAll(chunk, got);
        }
    });
    vastest::TlsClient client(socket.BoundPort());
    bool ok = true;
    for (auto _ : state)
        ok = client.exchange(kRequest, false) && ok;
    stop = true;
    echo.join();
    if (!ok)
        state.SkipWithError("an exchange failed");
}

void BM_ServerPostRoundTrip(benchmark::State& state)
{
    vastest::ServingThread serving([](QObject* owner) {
        auto* handler = new TrivialHandler();
        handler->setParent(owner);
        return handler;
    });
    bool ok = true;
    {
        vastest::TlsClient client(serving.port());
        for (auto _ : state)
            ok = client.exchange(kRequest, true) && ok;
    }
    if (!ok)
        state.SkipWithError("an exchange failed");
}

// Medians of several runs: other processes on the machine only ever add time.
BENCHMARK(BM_TlsSocketEcho)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServerPostRoundTrip)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vastest::identity();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool ok = stationtest::reportOverhead(times, "BM_ServerPostRoundTrip/min_time:0.200/repeats:5_median",
                                                "BM_TlsSocketEcho/min_time:0.200/repeats:5_median", 2.5);
    return ok ? 0 : 1;
}
