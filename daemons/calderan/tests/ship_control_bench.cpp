// A trusted energy manager's TCP connect until the SHIP control reports its data exchange,
// against a bare OpenSSL handshake (with the same client certificate) plus the websocket
// upgrade to the same server socket, interleaved.
#include "ShipTestSupport.h"

#include "config/cConfigurationHandler.h"
#include "provider/CDatabase.h"
#include "ship/cShipControl.h"

#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

namespace {

// The bare client: TCP, TLS with the peer's certificate, the websocket upgrade, its answer.
bool bareUpgrade(SSL_CTX* context, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool upgraded = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1) {
            const std::string request = "GET /ship/ HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ship\r\n\r\n";
            SSL_write(ssl, request.data(), int(request.size()));
            std::string answer;
            char buffer[1024];
            int length;
            // TLS may deliver the answer in pieces, so it is collected up to the blank line that
            // ends the HTTP headers. A closed or failed connection ends the loop too, and the
            // check below then decides on what came.
            while (answer.find("\r\n\r\n") == std::string::npos && (length = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                answer.append(buffer, size_t(length));
            // Status 101 at the very start means the server accepted the upgrade. Any other answer
            // counts as a failed round.
            upgraded = answer.rfind("HTTP/1.1 101", 0) == 0;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    ::close(fd);
    return upgraded;
}

// The benchmark function receives only its state, so main() leaves the client here before it runs
// the benchmarks. The object belongs to main's vault.
PersClient::VaultClient* g_vault = nullptr;
// Summed inside the benchmark loop but outside its iteration time, so the baseline comes from the
// same rounds under the same load.
double s_bareSeconds = 0;
long s_bareRounds = 0;

void ConnectToDataExchange(benchmark::State& state)
{
    shiptest::installOwnCredentials(shiptest::credentials("station"));
    const shiptest::Credentials& peer = shiptest::credentials("hems-bench");

    // The configuration wants a definite port number, so the probe lets the system choose a free
    // one and releases it before the control binds it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const uint16_t port = probe.serverPort();
    probe.close();

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-ship-bench"));
    cConfigurationHandler configuration(*g_vault, bus);
    configuration.m_bindAddress = QStringLiteral("127.0.0.1");
    configuration.m_shipPort = port;
    configuration.m_shipId = QStringLiteral("VelmoraKRO-Wallbox-0001");
    configuration.m_transportFlag = 2;
    CDatabase provider;
    std::mutex mutex;
    std::condition_variable changed;
    bool connected = false;
    // The direct connection runs this in the emitting thread. The benchmark thread blocks on
    // `changed` without running an event loop, so a queued call would never be delivered and each
    // round would time out.
    QObject::connect(&provider, &CDatabase::sigUpdatedDatabaseData, &provider, [&](int id) {
        if (id != CurrentConnectedHEMS)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        connected = !provider.GetCurrentConnectedHEMS().isEmpty();
        changed.notify_all();
    }, Qt::DirectConnection);
    cShipControl control(configuration, *g_vault, std::make_shared<zez_spine::SpineLink>(), provider);
    control.initialize();
    // Stored before start(), so the first connection already finds its peer trusted. The key is
    // SHIP id, dot and SKI, and its first part must equal the shipId given to the peer's stack
    // below.
    control.trustStore().addToTrustStore(
        QStringLiteral("hems-bench.") + QString::fromStdString(peer.ski),
        QSslCertificate(peer.certificatePem, QSsl::Pem), TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8});
    control.start();

    auto factory = std::make_shared<shiptest::PeerFactory>();
    zez_ship::ShipConfiguration peerConfiguration;
    peerConfiguration.shipId = "hems-bench";
    zez_ship::ShipStack peerStack(peerConfiguration, std::make_shared<shiptest::PeerSecurity>(peer), factory);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_use_certificate_ASN1(context, peer.certificateDer.size(),
                                 reinterpret_cast<const unsigned char*>(peer.certificateDer.constData()));
    SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_EC, context, reinterpret_cast<const unsigned char*>(peer.keyDer.constData()),
                                peer.keyDer.size());
    // The bare client presents a certificate but does not check the server's.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    const zez_ship::Uri uri("wss://127.0.0.1:" + std::to_string(port) + "/ship/");
    // Waits in steps of one millisecond, about two seconds at most, until the control has no
    // active connection, so that one measurement does not overlap the clean-up of the last.
    const auto settled = [&] {
        for (int i = 0; i < 2000 && control.transport().activeConnections() != 0; ++i)
            ::usleep(1000);
    };
    if (peerStack.initialize() != 0) {
        state.SkipWithError("peer stack");
        return;
    }

    for (auto _ : state) {
        bool reached = false;
        state.SetIterationTime(stationtest::secondsOf([&] {
            peerStack.connectTo(uri, "");
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate is checked before sleeping, so a data exchange reported before this
            // wait began is not missed.
            reached = changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected; });
        }));
        if (!reached)
            return state.SkipWithError("no data exchange");
        // The newest node belongs to the connection just timed.
        factory->node(factory->count() - 1)->close();
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Without this wait the next round could start with `connected` still true and measure
            // almost nothing.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return !connected; });
        }
        settled();
        bool upgraded = false;
        s_bareSeconds += stationtest::secondsOf([&] { upgraded = bareUpgrade(context, port); });
        ++s_bareRounds;
        if (!upgraded)
            return state.SkipWithError("no bare upgrade");
        settled();
    }
    SSL_CTX_free(context);
    peerStack.shutdown();
    control.stop();
}

// Manual time makes the benchmark count only what SetIterationTime() receives, leaving out the
// closing, the settling and the bare upgrade.
BENCHMARK(ConnectToDataExchange)->UseManualTime()->Iterations(30);

// Discards Qt's log output, so that the time spent printing does not enter the measurement.
void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A write to a socket the other side has closed would otherwise end the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    stationtest::BenchVault vault(QStringLiteral("calderan-ship-control-bench"), QStringLiteral("Calderan"));
    if (!vault.ready())
        return 1;
    g_vault = &vault.client();
    qInstallMessageHandler(silent);
    stationtest::registerMeanBaseline("BareTlsUpgrade", s_bareSeconds, s_bareRounds);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // The exit code carries the verdict on the ratio, so a calling script can fail on it. A vault
    // that is not ready also gives 1.
    return stationtest::reportRatio(times, "ConnectToDataExchange", "BareTlsUpgrade", 1.35) ? 0 : 1;
}
