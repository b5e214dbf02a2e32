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
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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

// openssl s_server on a port of its own for the whole run.
struct OpensslServer
{
    OpensslServer()
    {
        // Nobody reads its output: a full pipe would stop the server mid-run.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("openssl"),
                      {"s_server", "-6", "-accept", QString::number(port), "-cert", file("cert.pem"), "-key",
                       file("key.pem"), "-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256", "-no_ticket", "-quiet",
                       "-naccept", "1000000"});
    }
    ~OpensslServer()
    {
        process.kill();
        process.waitForFinished();
    }
    // The vehicle on a thread of its own, as against the V2GTP server.
    bool run(SSL_CTX* ctx) const
    {
        std::atomic<bool> ok{false};
        std::thread vehicle([&] { ok = handshake(ctx, port); });
        vehicle.join();
        return ok;
    }
    const int port = freeLoopbackPort();
    QProcess process;
};

// The V2GTP server's listen socket, one vehicle's handshake, the close.
struct V2GTPServer
{
    V2GTPServer() { connection.choosePort(false); }
    bool run(SSL_CTX* ctx)
    {
        // A drawn port may be held by a client socket in TIME_WAIT: draw again, as the daemon does.
        bool open = connection.openListenSocket();
        for (int attempt = 1; attempt < 3 && !open; ++attempt) {
            connection.choosePort(false);
            open = connection.openListenSocket();
        }
        if (!open)
            return false;
        std::atomic<bool> ok{false};
        std::thread vehicle([&] { ok = handshake(ctx, connection.port()); });
        connection.waitForConnection();
        vehicle.join();
        connection.closeConnection();
        return ok;
    }
    cDatabase store;
    V2G::V2GTPConnection connection{&store, new SoftwareStorage};
};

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
    // One core for this thread and every thread and process started from here on (the SDP thread,
    // the echo, the vehicles, s_server): each request and its answer then take turns on it in
    // both rows alike, wherever the scheduler would have put the threads of each, and the
    // figures are the work each row does. The core it runs on now: benchmarks started side by
    // side stay apart.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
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
    bool tls = false;
    bool sdp = false;
    {
        SSL_CTX* ctx = vehicleContext();
        const OpensslServer openssl;
        const bool opensslUp = stationtest::waitFor([&] { return handshake(ctx, openssl.port); }, 5000);
        if (!opensslUp)
            std::fprintf(stderr, "openssl s_server did not answer\n");
        V2GTPServer v2gtp;
        const int echoClient = client();
        const int sdpClient = client();
        // Each row's batches alternate with its baseline's, so a busy spell of the machine falls
        // on both.
        const stationtest::AlternatedPair handshakes(
            "BM_HandshakeV2GTPConnection", "BM_HandshakeOpensslServer", [&] { return opensslUp && v2gtp.run(ctx); },
            [&] { return opensslUp && openssl.run(ctx); });
        const stationtest::AlternatedPair discoveries("BM_SdpRequestToAnswer", "BM_SdpBareUdpEcho",
                                                      [&] { return ask(sdpClient, 15118); },
                                                      [&] { return ask(echoClient, kEchoPort); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        if (discovery)
            discovery->stop();
        qInstallMessageHandler(nullptr);
        tls = handshakes.report("", 1.25);
        sdp = discoveries.report("", 1.45);
        ::close(echoClient);
        ::close(sdpClient);
        SSL_CTX_free(ctx);
    }
    return tls && sdp ? 0 : 1;
}
