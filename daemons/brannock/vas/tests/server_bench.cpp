// A POST answered through the HTTPS server, the request worker and a trivial handler, against
// a bare TLS echo of the same request on the same socket classes, measured in the same run.
// The client is the same blocking OpenSSL client for both.
#include "vas/server/CRestServerEx.h"

#include "libCommon/http/IHttpHandler.h"

#include "TestIdentity.h"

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

class TlsClient
{
public:
    explicit TlsClient(int port)
    {
        m_context = SSL_CTX_new(TLS_client_method());
        m_socket = ::socket(AF_INET6, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(uint16_t(port));
        ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_socket);
        m_ok = SSL_connect(m_ssl) == 1;
    }
    ~TlsClient()
    {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        ::close(m_socket);
        SSL_CTX_free(m_context);
    }
    // Sends the request and reads until the reply is complete.
    bool exchange(bool http)
    {
        if (!m_ok || SSL_write(m_ssl, kRequest.constData(), kRequest.size()) != kRequest.size())
            return false;
        QByteArray reply;
        char chunk[4096];
        for (;;) {
            const int got = SSL_read(m_ssl, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            reply.append(chunk, got);
            if (!http && reply.size() >= kRequest.size())
                return true;
            const int end = reply.indexOf("\r\n\r\n");
            if (http && end >= 0) {
                const int at = reply.indexOf("Content-Length: ");
                const int length = reply.mid(at + 16, reply.indexOf("\r\n", at) - at - 16).toInt();
                if (reply.size() >= end + 4 + length)
                    return true;
            }
        }
    }

private:
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_socket = -1;
    bool m_ok = false;
};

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

void BM_BareTlsEcho(benchmark::State& state)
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
    TlsClient client(socket.BoundPort());
    bool ok = true;
    for (auto _ : state)
        ok = client.exchange(false) && ok;
    stop = true;
    echo.join();
    if (!ok)
        state.SkipWithError("an exchange failed");
}

void BM_ServerPostRoundTrip(benchmark::State& state)
{
    // Server, worker and handler live in a thread of their own with its event loop; the
    // benchmark's thread is the blocking client.
    std::atomic<int> port{0};
    QEventLoop* loop = nullptr;
    QThread* serving = QThread::create([&] {
        vastest::FileProvider provider;
        TrivialHandler handler;
        restex::CRestServerEx server(nullptr, 1, true);
        server.getWorker().addHandler(&handler);
        server.setConfigProvider(&provider);
        server.setPollInterval(100);
        server.openPort(0);
        QEventLoop running;
        loop = &running;
        port = server.boundPort();
        running.exec();
    });
    serving->start();
    while (port == 0)
        QThread::msleep(1);
    bool ok = true;
    {
        TlsClient client(port);
        for (auto _ : state)
            ok = client.exchange(true) && ok;
    }
    QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    serving->wait();
    delete serving;
    if (!ok)
        state.SkipWithError("an exchange failed");
}

// Medians of several runs: other processes on the machine only ever add time.
BENCHMARK(BM_BareTlsEcho)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServerPostRoundTrip)->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vastest::identity();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool ok = stationtest::reportRatio(times, "BM_ServerPostRoundTrip/min_time:0.200/repeats:5_median",
                                             "BM_BareTlsEcho/min_time:0.200/repeats:5_median", 3.0, 6.0);
    return ok ? 0 : 1;
}
