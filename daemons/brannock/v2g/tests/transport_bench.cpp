// The V2GTP server's TLS handshake against openssl s_server with the same certificate and a
// software key, and an SDP request through the SDP thread to its answer against a bare UDP
// echo on the same loopback pair. Runs in a network namespace of its own (port 15118).

#include "TestPki.h"

#include "v2g/certs/SecureStorage.h"
#include "v2g/transport/SocketThreads.h"
#include "v2g/transport/StackReceiver.h"
#include "v2g/transport/V2GTPConnection.h"

#include "core/store/cDatabase.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace v2gtest;
using namespace std::chrono_literals;

namespace {

QTemporaryDir* s_dir = nullptr;
Certificate* s_certificate = nullptr;

QString file(const char* name)
{
    return s_dir->filePath(QLatin1String(name));
}

// The same certificate and key as s_server gets, from plain PEM files.
class SoftwareStorage : public V2G::SecureStorage
{
public:
    bool configureSSLContext(SSL_CTX* context, int) override
    {
        return SSL_CTX_use_certificate_file(context, file("cert.pem").toLocal8Bit().constData(), SSL_FILETYPE_PEM) == 1
            && SSL_CTX_use_PrivateKey_file(context, file("key.pem").toLocal8Bit().constData(), SSL_FILETYPE_PEM) == 1;
    }
    QString getPEID() override { return QString(); }
};

sockaddr_in6 loopback(int port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(std::uint16_t(port));
    a.sin6_addr = in6addr_loopback;
    return a;
}

// A port nobody listens on now, for the reference server.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 any = loopback(0);
    socklen_t length = sizeof any;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    ::close(fd);
    return ntohs(any.sin6_port);
}

// One vehicle handshake; true when it completed.
bool handshake(SSL_CTX* ctx, int port)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    // A server that stops answering fails the handshake instead of hanging the run.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const sockaddr_in6 server = loopback(port);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    }
    ::close(fd);
    ERR_clear_error();
    return ok;
}

SSL_CTX* vehicleContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-SHA256");
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    return ctx;
}

void BM_HandshakeOpensslServer(benchmark::State& state)
{
    const int port = freeLoopbackPort();
    QProcess server;
    // Nobody reads its output: a full pipe would stop the server mid-run.
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("openssl"),
                 {"s_server", "-6", "-accept", QString::number(port), "-cert", file("cert.pem"), "-key", file("key.pem"),
                  "-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256", "-no_ticket", "-quiet", "-naccept", "1000000"});
    SSL_CTX* ctx = vehicleContext();
    if (!stationtest::waitFor([&] { return handshake(ctx, port); }, 5000)) {
        state.SkipWithError("openssl s_server did not answer");
    } else {
        // The vehicle on a thread of its own, as against the V2GTP server.
        for (auto _ : state) {
            std::atomic<bool> ok{false};
            std::thread vehicle([&] { ok = handshake(ctx, port); });
            vehicle.join();
            if (!ok)
                state.SkipWithError("handshake failed");
        }
    }
    SSL_CTX_free(ctx);
    server.kill();
    server.waitForFinished();
}

void BM_HandshakeV2GTPConnection(benchmark::State& state)
{
    cDatabase store;
    V2G::V2GTPConnection connection(&store, new SoftwareStorage);
    connection.choosePort(false);
    SSL_CTX* ctx = vehicleContext();
    for (auto _ : state) {
        if (!connection.openListenSocket()) {
            state.SkipWithError("no listen socket");
            break;
        }
        std::atomic<bool> ok{false};
        std::thread vehicle([&] { ok = handshake(ctx, connection.port()); });
        connection.waitForConnection();
        vehicle.join();
        connection.closeConnection();
        if (!ok) {
            state.SkipWithError("handshake failed");
            break;
        }
    }
    SSL_CTX_free(ctx);
}

// SDP

class Answerer : public V2G::IStackReceiver
{
public:
    bool receive(const VV2GRawMessage& message, ReceiveSocketType) override
    {
        sdp->send(message.data, message.count);
        return true;
    }
    void receiveEthernet(unsigned, const std::uint8_t*) override {}
    V2G::SDPConnection* sdp = nullptr;
};

const std::uint8_t kRequest[10] = {0x01, 0xFE, 0x90, 0x00, 0, 0, 0, 2, 0x10, 0x00};

bool ask(int fd, int port)
{
    const sockaddr_in6 to = loopback(port);
    ::sendto(fd, kRequest, sizeof kRequest, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::uint8_t buffer[16];
    return ::recv(fd, buffer, sizeof buffer, 0) == 10;
}

int client()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Both servers live for the whole run: the benchmark library calls each function several
// times, and a thread's start and stop are not what is measured.
constexpr int kEchoPort = 40002;

void startEcho()
{
    static const int server = [] {
        const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
        const sockaddr_in6 at = loopback(kEchoPort);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        return fd;
    }();
    std::thread([] {
        std::uint8_t buffer[10];
        sockaddr_in6 peer{};
        for (;;) {
            socklen_t length = sizeof peer;
            const ssize_t n = ::recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            if (n > 0)
                ::sendto(server, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }).detach();
}

V2G::SDPConnection* startSdp()
{
    static cDatabase store;
    static V2G::SDPConnection sdp(&store);
    static Answerer answerer;
    answerer.sdp = &sdp;
    if (!sdp.open())
        return nullptr;
    sdp.setEntity(&answerer);
    sdp.start();
    return &sdp;
}

void BM_SdpBareUdpEcho(benchmark::State& state)
{
    const int fd = client();
    for (auto _ : state)
        if (!ask(fd, kEchoPort))
            state.SkipWithError("no echo");
    ::close(fd);
}

void BM_SdpRequestToAnswer(benchmark::State& state)
{
    const int fd = client();
    for (auto _ : state)
        if (!ask(fd, 15118))
            state.SkipWithError("no answer");
    ::close(fd);
}

BENCHMARK(BM_HandshakeOpensslServer)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandshakeV2GTPConnection)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SdpBareUdpEcho)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SdpRequestToAnswer)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Port 15118 is fixed: run in a network namespace of our own.
    if (!qEnvironmentVariableIsSet("V2G_BENCH_NETNS") && qEnvironmentVariableIsSet("STATION_SOURCE_DIR")) {
        qputenv("V2G_BENCH_NETNS", "1");
        const QByteArray runner = qgetenv("STATION_SOURCE_DIR") + "/platform/testsupport/netns-run.sh";
        std::vector<char*> args{const_cast<char*>(runner.constData())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(runner.constData(), args.data());
        return 1;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    s_dir = &dir;
    Certificate certificate = makeCertificate({QStringLiteral("/CN=DEU-12345.67.8912345678/O=Velmora KRO GmbH"), {}}, nullptr);
    s_certificate = &certificate;
    {
        QFile cert(file("cert.pem"));
        cert.open(QIODevice::WriteOnly);
        cert.write(certificate.pem());
        BIO* bio = BIO_new_file(file("key.pem").toLocal8Bit().constData(), "w");
        PEM_write_bio_PrivateKey(bio, certificate.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(bio);
    }
    // Quiet: the connection logs every step of every session.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    startEcho();
    V2G::SDPConnection* discovery = startSdp();
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    if (discovery)
        discovery->stop();
    qInstallMessageHandler(nullptr);
    const bool tls = stationtest::reportRatio(times, "BM_HandshakeV2GTPConnection/min_time:0.100/repeats:3_median",
                                              "BM_HandshakeOpensslServer/min_time:0.100/repeats:3_median", 1.3);
    const bool sdp = stationtest::reportRatio(times, "BM_SdpRequestToAnswer/min_time:0.100/repeats:3_median",
                                              "BM_SdpBareUdpEcho/min_time:0.100/repeats:3_median", 2.0);
    return tls && sdp ? 0 : 1;
}
