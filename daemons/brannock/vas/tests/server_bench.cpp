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

// A TLS echo on the server's socket classes, in a thread of its own.
struct TlsSocketEcho
{
    TlsSocketEcho()
    {
        socket.CreateServer(provider, 0, true, true, 1);
        echo = std::thread([this] {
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
    }
    ~TlsSocketEcho()
    {
        stop = true;
        echo.join();
    }
    vastest::FileProvider provider;
    CTLSSocket socket;
    std::atomic<bool> stop{false};
    std::thread echo;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vastest::identity();
    bool ok = false;
    {
        TlsSocketEcho echo;
        vastest::TlsClient echoClient(echo.socket.BoundPort());
        vastest::ServingThread serving([](QObject* owner) {
            auto* handler = new TrivialHandler();
            handler->setParent(owner);
            return handler;
        });
        vastest::TlsClient serverClient(serving.port());
        // The two rows' batches alternate, so a busy spell of the machine falls on both.
        const stationtest::AlternatedPair pair("BM_ServerPostRoundTrip", "BM_TlsSocketEcho",
                                               [&] { return serverClient.exchange(kRequest, true); },
                                               [&] { return echoClient.exchange(kRequest, false); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("overhead ", 2.2);
    }
    return ok ? 0 : 1;
}
