// Reading "json_useCaseInfo" from the server core on "/" against a bare Properties.Get of a
// constant text of the same length from a plain Qt export on the same bus (target 1.5x). Both
// objects are served from one thread of their own, the reads come from the main thread.
// A car connected until the notify with the EV entity reaches the energy manager's websocket
// (the node SHIP peer stamps its arrival on the monotonic clock), against the bare libraries
// doing that message's work: nlohmann builds the same datagram in its SHIP data frame and dumps
// it, OpenSSL sends it in one websocket frame to a peer on loopback that reads it and echoes it
// back (3x).
#include "EchoPeer.h"
#include "ShipPeer.h"
#include "ShipTestSupport.h"
#include "TlsPeers.h"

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
#include <QFile>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <benchmark/benchmark.h>

#include <chrono>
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

// What is left of one car change reaches the peer before the next is timed.
void drain(eebustest::ShipPeer& peer)
{
    while (peer.waitEvent("datagram", {}, 300))
        QCoreApplication::processEvents();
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

    bool start(PersClient::iVaultClient& vault)
    {
        if (!fakes.start())
            return false;
        shiptest::installOwnCredentials(shiptest::credentials("hemsmgr"));
        const auto peerCredentials = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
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
        if (!notify)
            return -1;
        const long long arrived = std::stoll(notify->value("arrivedNs", std::string("0")));
        const long long started =
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        return double(arrived - started) / 1e9;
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
        benchmark::RegisterBenchmark("bare_constant_text_get",
                                     [&](benchmark::State& state) { stationtest::bareRoundTrips(state, bus, bare); });
        benchmark::RegisterBenchmark("json_useCaseInfo_get", [&](benchmark::State& state) {
            stationtest::bareRoundTrips(state, bus, useCases);
        });

        CarTrip trip;
        if (!trip.start(vault.client()))
            std::fprintf(stderr, "the server core or the energy manager did not come up\n");
        QTemporaryDir pkiDirectory;
        const sendaltest::TestPki pki(pkiDirectory.path());
        benchmark::RegisterBenchmark("bare_datagram_built_sent_over_tls_websocket", [&](benchmark::State& state) {
            const sendaltest::EchoPeer echo(pki.path(QStringLiteral("server.pem")), pki.path(QStringLiteral("server.key")));
            sendaltest::BareClient client(echo.port(), pki.path(QStringLiteral("ca.pem")));
            if (!echo.ok() || !client.ok() || trip.datagram.is_null())
                return state.SkipWithError("no echo connection");
            for (auto _ : state) {
                // The tree built node by node as a copy of the received one, in the SHIP data
                // frame, written out behind the SHIP data message type byte.
                const json frame = {{"data", json::array({{{"header", json::array({{{"protocolId", "ee1.0"}}})}},
                                                          {{"payload", trip.datagram}}})}};
                const std::string text = '\x02' + frame.dump();
                if (!client.echo(QByteArray::fromRawData(text.data(), int(text.size()))))
                    return state.SkipWithError("echo lost");
            }
        })->UseRealTime();
        double wholeTrips = 0;
        long tripRuns = 0;
        benchmark::RegisterBenchmark("car_connect_ev_entity_notified", [&](benchmark::State& state) {
            if (trip.datagram.is_null())
                return state.SkipWithError("no energy manager");
            for (auto _ : state) {
                double whole = 0;
                const double seconds = trip.connect(whole);
                if (seconds <= 0)
                    return state.SkipWithError("the energy manager was not notified");
                state.SetIterationTime(seconds);
                wholeTrips += whole;
                ++tripRuns;
                trip.disconnect();
            }
        })->UseManualTime()->Iterations(20);

        benchmark::Initialize(&argc, argv);
        stationtest::BenchTimes times;
        benchmark::RunSpecifiedBenchmarks(&times);
        benchmark::Shutdown();
        ok = stationtest::reportRatio(times, "json_useCaseInfo_get", "bare_constant_text_get", 1.5);
        ok = stationtest::reportRatio(times, "car_connect_ev_entity_notified", "bare_datagram_built_sent_over_tls_websocket", 3.0) && ok;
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
