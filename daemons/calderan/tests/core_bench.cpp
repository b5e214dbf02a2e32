// Reading "json_useCaseInfo" from the server core on "/" against a bare Properties.Get of a
// constant text of the same length from a plain Qt export on the same bus (target 1.4x). Both
// objects are served from one thread of their own, the reads come from the main thread.
// A car connected until the notify with the EV entity reaches the energy manager's websocket
// (the node SHIP peer stamps its arrival on the monotonic clock), against the bare libraries
// doing that message's work: nlohmann builds the same datagram in its SHIP data frame and dumps
// it, OpenSSL writes it in one websocket frame to a second node SHIP peer of the same program,
// which stamps its arrival as the first does (1.75x); one such send beside each car, which of
// them first alternating car by car. Both rows thus end with the same peer's TLS and websocket
// read.
#include "ShipPeer.h"
#include "ShipTestSupport.h"

#include "core/cEEBusServer.h"
#include "ship/TrustStore.h"
#include "ship/cShipControl.h"
#include "standin/StandinClient.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Station.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include <cstdio>

// The baseline's object: one constant text property, exported as Qt exports any property.
class ConstantText : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.bench.Constant")
    Q_PROPERTY(QString text READ text)
public:
    explicit ConstantText(QString text) : m_text(std::move(text)) {}
    QString text() const { return m_text; }

private:
    const QString m_text;
};

namespace {

using nlohmann::json;

// The station's discovery notify as the peer received it; with or without the EV entity.
bool discoveryNotify(const json& event, bool withEv)
{
    return event.value("cls", "") == "notify" && event.value("data", "") == "nodeManagementDetailedDiscoveryData" &&
           (event["datagram"].dump().find("\"entity\":[1,1]") != std::string::npos) == withEv;
}

// From the start to the peer's stamp of the datagram's arrival at its websocket, in seconds.
double secondsToArrival(const json& event, std::chrono::steady_clock::time_point start)
{
    const long long arrived = std::stoll(event.value("arrivedNs", std::string("0")));
    const long long started = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return double(arrived - started) / 1e9;
}

// What is left of one car change reaches the peer before the next is timed.
void drain(eebustest::ShipPeer& peer)
{
    while (peer.waitEvent("datagram", {}, 300))
        QCoreApplication::processEvents();
}

// The baseline's end of the connection, OpenSSL alone: TLS as the SHIP stack's context has it
// (1.2 or newer, P-256, a client certificate asked for and not judged), the opening handshake,
// then the station's side of the SHIP handshake written as fixed messages, which the node peer
// takes in order up to its data phase. Nothing the peer sends is read.
class BareShipServer
{
public:
    ~BareShipServer()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_context)
            SSL_CTX_free(m_context);
        for (const int fd : {m_connection, m_listener})
            if (fd >= 0)
                ::close(fd);
    }

    bool listen(const QByteArray& certificatePem, const QByteArray& keyPem)
    {
        m_context = SSL_CTX_new(TLS_server_method());
        BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), certificatePem.size());
        BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), keyPem.size());
        X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        const bool ok = m_context && certificate && key && SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) == 1
                        && SSL_CTX_use_certificate(m_context, certificate) == 1
                        && SSL_CTX_use_PrivateKey(m_context, key) == 1
                        && SSL_CTX_set1_groups_list(m_context, "P-256") == 1;
        X509_free(certificate);
        EVP_PKEY_free(key);
        BIO_free(certificateBio);
        BIO_free(keyBio);
        if (!ok)
            return false;
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        return true;
    }
    unsigned short port() const { return m_port; }

    // The peer's connection, up to the last SHIP handshake message written.
    bool accept(int timeoutMs)
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1 || (m_connection = ::accept(m_listener, nullptr, nullptr)) < 0)
            return false;
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_connection);
        if (SSL_accept(m_ssl) != 1)
            return false;
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(m_ssl, chunk, sizeof(chunk));
            if (n <= 0 || request.size() > 16384)
                return false;
            request.append(chunk, size_t(n));
        }
        const std::string field = "Sec-WebSocket-Key: ";
        const size_t at = request.find(field);
        if (at == std::string::npos)
            return false;
        const QByteArray key = QByteArray::fromStdString(
            request.substr(at + field.size(), request.find("\r\n", at) - at - field.size()));
        const QByteArray accepted =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + accepted.toStdString()
                                   + "\r\nSec-WebSocket-Protocol: ship\r\n\r\n";
        return write(answer) && send(std::string(2, '\0'))
               && send("\x01{\"connectionHello\":[{\"phase\":\"ready\"},{\"waiting\":60000}]}")
               && send("\x01{\"messageProtocolHandshake\":[{\"handshakeType\":\"select\"},{\"version\":[{\"major\":1},"
                       "{\"minor\":0}]},{\"formats\":[{\"format\":[\"JSON-UTF8\"]}]}]}")
               && send("\x01{\"connectionPinState\":[{\"pinState\":\"none\"}]}");
    }

    // One unmasked binary frame in one write.
    bool send(const std::string& message)
    {
        std::string frame;
        frame.reserve(message.size() + 10);
        frame += '\x82';
        const size_t n = message.size();
        if (n <= 125) {
            frame += char(n);
        } else if (n <= 0xFFFF) {
            frame += char(126);
            frame += char(n >> 8);
            frame += char(n & 0xFF);
        } else {
            frame += char(127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += char((n >> shift) & 0xFF);
        }
        frame += message;
        return write(frame);
    }

private:
    bool write(const std::string& bytes)
    {
        return SSL_write(m_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
    }

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_listener = -1;
    int m_connection = -1;
    unsigned short m_port = 0;
};

// The SHIP data message of the bare side: nlohmann builds the tree node by node as a copy of
// the received one, in the SHIP data frame, and writes it out behind the data message type byte.
std::string bareDataMessage(const json& datagram)
{
    const json frame = {
        {"data", json::array({{{"header", json::array({{{"protocolId", "ee1.0"}}})}}, {{"payload", datagram}}})}};
    return '\x02' + frame.dump();
}

// A second node SHIP peer of the same arguments, connected to the bare server, that has read as
// many datagrams as the first before its row (node compiles its reading path as it goes); false
// when it did not come that far.
bool connectBarePeer(BareShipServer& server, eebustest::ShipPeer& peer, const eebustest::PemCredentials& credentials,
                     const json& datagram, size_t warmUp)
{
    const shiptest::Credentials& own = shiptest::credentials("hemsmgr");
    if (!server.listen(own.certificatePem, own.keyPem))
        return false;
    if (!peer.start({"--cert", credentials.certificateFile, "--key", credentials.keyFile, "--trust", own.ski,
                     "--no-read", "--connect", "wss://127.0.0.1:" + std::to_string(server.port()) + "/ship/"}))
        return false;
    if (!server.accept(15000)
        || !peer.waitEvent("state", [](const json& e) { return e.value("state", "") == "data"; }))
        return false;
    for (size_t i = 0; i < warmUp; ++i)
        if (!server.send(bareDataMessage(datagram)) || !peer.waitEvent("datagram", {}, 5000))
            return false;
    return true;
}

// The running server core with the peer connected; false when something did not come up.
struct CarTrip
{
    QTemporaryDir directory;
    // Without the SECC daemon: the car comes and goes as the run sets it.
    standin::StandinClient fakes{{QStringLiteral("--without"), QStringLiteral("de.tolvik.HEMS_Mgr"),
                                  QStringLiteral("--without"), QStringLiteral("de.tolvik.SCC")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes")};
    std::unique_ptr<cEEBusServer> server;
    eebustest::ShipPeer peer;
    // The EV entity's discovery notify as the peer received it.
    json datagram;
    eebustest::PemCredentials peerCredentials;

    bool start(PersClient::iVaultClient& vault)
    {
        if (!fakes.start())
            return false;
        shiptest::installOwnCredentials(shiptest::credentials("hemsmgr"));
        peerCredentials = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
        QFile certificate(QString::fromStdString(peerCredentials.certificateFile));
        if (!certificate.open(QIODevice::ReadOnly))
            return false;
        TrustStore store(vault);
        store.read();
        store.addToTrustStore(QStringLiteral("HEMS-Test-1.") + QString::fromStdString(peerCredentials.ski),
                              QSslCertificate(certificate.readAll(), QSsl::Pem),
                              TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8});
        if (!store.write())
            return false;
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        const quint16 port = probe.serverPort();
        probe.close();

        QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-car-bench"));
        server = std::make_unique<cEEBusServer>(bus, bus, vault);
        server->configuration().m_bindAddress = QStringLiteral("127.0.0.1");
        server->configuration().m_shipPort = port;
        server->persistencyInitialized();
        server->database().SetImportantDataInitialized();
        const bool listening = stationtest::waitForEvents(
            [&] {
                cShipControl* control = server->shipControl();
                return control && control->findChildren<QTimer*>().size() >= 2;
            },
            10000);
        if (!listening)
            return false;
        QMetaObject::invokeMethod(server->shipControl(), [] {}, Qt::BlockingQueuedConnection);
        if (!peer.start({"--cert", peerCredentials.certificateFile, "--key", peerCredentials.keyFile, "--trust",
                         shiptest::credentials("hemsmgr").ski, "--connect",
                         "wss://127.0.0.1:" + std::to_string(port) + "/ship/"}))
            return false;
        std::optional<json> discovered;
        stationtest::waitForEvents([&] { return bool(discovered = peer.waitEvent("discovery", {}, 50)); }, 15000);
        if (!discovered)
            return false;
        drain(peer);
        // One untimed car for the size of the notify the trip ends with.
        server->database().SetCarConnected(true);
        const auto notify = peer.waitEvent("datagram", [](const json& e) { return discoveryNotify(e, true); });
        if (!notify)
            return false;
        datagram = (*notify)["datagram"];
        disconnect();
        return true;
    }
    // A car connected until the notify reached the peer's websocket, in seconds (the peer's own
    // decoding, its event line and this side's reading of it after that are not the server's
    // path); the whole trip to the event read here goes to `trip`. Negative when it did not come.
    double connect(double& trip)
    {
        const auto start = std::chrono::steady_clock::now();
        server->database().SetCarConnected(true);
        const auto notify = peer.waitEvent("datagram", [](const json& e) { return discoveryNotify(e, true); }, 5000);
        trip = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return notify ? secondsToArrival(*notify, start) : -1;
    }
    void disconnect()
    {
        server->database().SetCarConnected(false);
        peer.waitEvent("datagram", [](const json& e) { return discoveryNotify(e, false); }, 5000);
        drain(peer);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The echo peer lives in this process: a write to a client that left must not end it.
    std::signal(SIGPIPE, SIG_IGN);
    // No mDNS daemon here: the SHIP discovery is absent and retried.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    stationtest::station();
    bool ok = false;
    {
        stationtest::BenchVault vault(QStringLiteral("calderan-core-bench-vault"), QStringLiteral("Calderan"));
        if (!vault.ready())
            return 1;
        QDBusConnection served = station::connectPrivateBus(QStringLiteral("calderan-core-bench-served"));
        auto* server = new cEEBusServer(served, served, vault.client());
        auto* constant = new ConstantText(QString(server->json_useCaseInfo().size(), QLatin1Char('x')));
        if (!served.registerObject(QStringLiteral("/constant"), constant, QDBusConnection::ExportAllProperties)) {
            std::fprintf(stderr, "the constant object could not be registered\n");
            return 1;
        }
        QThread serving;
        serving.start();
        server->moveToThread(&serving);
        constant->moveToThread(&serving);

        QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-core-bench"));
        const std::vector<stationtest::BareRead> bare{
            {served.baseService(), QStringLiteral("/constant"), QStringLiteral("station.bench.Constant"),
             QStringLiteral("text")}};
        const std::vector<stationtest::BareRead> useCases{
            {served.baseService(), QStringLiteral("/"), QStringLiteral("de.tolvik.HEMS_Mgr"),
             QStringLiteral("json_useCaseInfo")}};
        // The two rows' batches alternate, so a busy spell of the bus or the machine falls on both.
        const stationtest::AlternatedPair useCaseRead("json_useCaseInfo_get", "bare_constant_text_get",
                                                      [&] { return stationtest::bareReadsOnce(bus, useCases); },
                                                      [&] { return stationtest::bareReadsOnce(bus, bare); });

        CarTrip trip;
        if (!trip.start(vault.client()))
            std::fprintf(stderr, "the server core or the energy manager did not come up\n");
        BareShipServer bareServer;
        eebustest::ShipPeer barePeer;
        const bool bareUp = !trip.datagram.is_null()
                            && connectBarePeer(bareServer, barePeer, trip.peerCredentials, trip.datagram,
                                               trip.peer.events("datagram").size());
        if (!bareUp)
            std::fprintf(stderr, "the bare server's SHIP peer did not come up\n");
        // The bare send in seconds to its arrival at the second peer; negative when it failed.
        const auto bareSend = [&]() -> double {
            const auto start = std::chrono::steady_clock::now();
            if (!bareServer.send(bareDataMessage(trip.datagram)))
                return -1;
            const auto notify =
                barePeer.waitEvent("datagram", [](const json& e) { return discoveryNotify(e, true); }, 5000);
            return notify ? secondsToArrival(*notify, start) : -1;
        };
        double wholeTrips = 0;
        long tripRuns = 0;
        double bareSeconds = 0;
        long bareRuns = 0;
        std::vector<double> ratios;
        // Each car's trip beside one bare send, so that the machine's load weighs on both alike;
        // the row's figure is the median of the pairs' ratios.
        benchmark::RegisterBenchmark("car_connect_ev_entity_notified", [&](benchmark::State& state) {
            if (trip.datagram.is_null() || !bareUp)
                return state.SkipWithError("no energy manager or no bare SHIP connection");
            for (auto _ : state) {
                // Which of the two goes first alternates pair by pair.
                const bool bareFirst = ratios.size() % 2 == 0;
                double bare = bareFirst ? bareSend() : 0;
                double whole = 0;
                const double seconds = trip.connect(whole);
                if (seconds <= 0)
                    return state.SkipWithError("the energy manager was not notified");
                trip.disconnect();
                if (!bareFirst)
                    bare = bareSend();
                if (bare <= 0)
                    return state.SkipWithError("the bare peer did not receive the datagram");
                bareSeconds += bare;
                ++bareRuns;
                state.SetIterationTime(seconds);
                ratios.push_back(seconds / bare);
                wholeTrips += whole;
                ++tripRuns;
            }
        })->UseManualTime()->Iterations(61);
        stationtest::registerMeanBaseline("bare_datagram_built_sent_over_tls_websocket", bareSeconds, bareRuns);

        benchmark::Initialize(&argc, argv);
        stationtest::BenchTimes times;
        benchmark::RunSpecifiedBenchmarks(&times);
        benchmark::Shutdown();
        ok = useCaseRead.report("", 1.4);
        std::sort(ratios.begin(), ratios.end());
        const auto quartile = [&](double q) { return ratios[size_t(q * double(ratios.size() - 1) + 0.5)]; };
        char note[96] = "";
        if (!ratios.empty())
            std::snprintf(note, sizeof note, "median of %zu pairs taking turns, quartiles %.3f-%.3f", ratios.size(),
                          quartile(0.25), quartile(0.75));
        // About 1.3 times its median (1.19-1.44 over five runs pinned to two cores; with 20 pairs,
        // the car always first, it had read 0.80 in one run and 2.71 in another).
        ok = stationtest::reportRatioOf("car_connect_ev_entity_notified", ratios.empty() ? 0 : quartile(0.5),
                                        "bare_datagram_built_sent_over_tls_websocket", 1.0, 1.75, note)
             && ok;
        if (tripRuns)
            std::printf("car connect to the energy manager's event line read here: %.3f ms (the peer's decoding, "
                        "its line and this side's JSON reading included)\n",
                        wholeTrips / double(tripRuns) * 1000.0);

        // Back to this thread, where their members live, before they go.
        QThread* main = QThread::currentThread();
        QMetaObject::invokeMethod(server, [=] {
            server->moveToThread(main);
            constant->moveToThread(main);
        }, Qt::BlockingQueuedConnection);
        serving.quit();
        serving.wait();
        delete constant;
        delete server;
    }
    stationtest::shutdownStation();
    // libsendal is static in this program and in libeebus_ship: its static objects would be
    // destroyed twice at exit.
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

#include "core_bench.moc"
