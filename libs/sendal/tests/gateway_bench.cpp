// Prints the ratios of alternated pairs in one run: an OCPP-J text echoed through the gateway
// against a bare client writing and reading the same websocket frame bytes on the socket alone
// (and over TLS on OpenSSL alone), each side talking to a native echo peer of its own on
// loopback, so that the peer's cost is the same on both sides of each ratio. Every gateway
// round trip enqueues while the worker waits in its receive, so its time also shows that a
// queued frame leaves at once and not after the 1022 ms receive time-out.
#include "EchoPeer.h"
#include "TlsPeers.h"

#include "sendal/WSGateway.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <tuple>


namespace {

const QByteArray& message()
{
    static const QByteArray text = [] {
        QByteArray m = "[2,\"4711\",\"MeterValues\",{\"evseId\":1,\"meterValue\":[{\"timestamp\":\"2026-12-17T08:00:00Z\","
                       "\"sampledValue\":[{\"value\":";
        while (m.size() < 300)
            m += "1234.5,";
        m.chop(1);
        return m + "}]}]}]";
    }();
    return text;
}

stationtest::ScratchRoot* s_root = nullptr;
sendaltest::TestPki* s_pki = nullptr;

QString pkiFile(bool tls, const char* name)
{
    return tls ? s_pki->path(QString::fromLatin1(name)) : QString();
}

// The bare side: its own echo peer and a client of the same frame bytes on the socket (or
// OpenSSL) alone.
class BareSide
{
public:
    explicit BareSide(bool tls)
        : m_peer(pkiFile(tls, "server.pem"), pkiFile(tls, "server.key")),
          m_client(m_peer.port(), pkiFile(tls, "ca.pem"))
    {
    }
    bool ok() const { return m_peer.ok() && m_client.ok(); }
    bool run() { return m_client.echo(message()); }

private:
    const sendaltest::EchoPeer m_peer;
    sendaltest::BareClient m_client;
};

// The gateway's side: an echo peer of its own, the gateway connected to it; a run enqueues the
// text while the worker waits in its receive and runs events until the echo is in.
class GatewaySide
{
public:
    explicit GatewaySide(bool tls) : m_peer(pkiFile(tls, "server.pem"), pkiFile(tls, "server.key"))
    {
        ocpp::RegisterMetatypes();
        if (!m_peer.ok())
            return;
        ocpp::WSGatewayInitParameters p;
        p.url = QUrl(QStringLiteral("%1://localhost:%2/ocpp/CP-1").arg(tls ? "wss" : "ws").arg(m_peer.port()));
        p.securityProfile = tls ? 2 : 1;
        p.privateKeyPath = s_pki->path(QStringLiteral("client.key"));
        p.certificatePath = s_pki->path(QStringLiteral("client.pem"));
        p.caCertificatePath = s_pki->path(QStringLiteral("ca.pem"));
        p.retryBackOffRepeatTimes = 1;
        m_gateway = std::make_unique<ocpp::CWSGateway>(QStringLiteral("ocpp2.0.1"));
        QObject::connect(m_gateway.get(), &ocpp::CWSGateway::sigWebsocketReceivedData, m_gateway.get(),
                         [this](const QByteArray&) { ++m_received; });
        m_gateway->onInit(p);
        m_gateway->onStartBackendConnection();
        emit m_gateway->sigSetCSMSBootAccepted();
        bool connected = false;
        QObject::connect(m_gateway.get(), &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, m_gateway.get(),
                         [&connected](ocpp::WebsocketGatewayConnectionStatus s) {
                             connected = s == ocpp::WebsocketGatewayConnectionStatus::Connected;
                         });
        m_connected = stationtest::waitFor([&] { return connected; }, 8000);
        QObject::disconnect(m_gateway.get(), &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, nullptr, nullptr);
        // Boot acceptance belongs to a session: report it for this one.
        emit m_gateway->sigSetCSMSBootAccepted();
        QCoreApplication::processEvents();
    }
    ~GatewaySide()
    {
        if (m_gateway)
            m_gateway->RequestExit();
    }
    bool ok() const { return m_connected; }
    bool run()
    {
        const int before = m_received;
        m_gateway->m_sendQueue.Enqueue(message(), false, false, true);
        while (m_received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return true;
    }
    // Mean seconds of a round trip over a few, for the time-out check.
    double roundTripSeconds()
    {
        constexpr int kTrips = 20;
        return stationtest::secondsOf([&] {
                   for (int i = 0; i < kTrips; ++i)
                       run();
               })
               / kTrips;
    }

private:
    const sendaltest::EchoPeer m_peer;
    std::unique_ptr<ocpp::CWSGateway> m_gateway;
    int m_received = 0;
    bool m_connected = false;
};

} // namespace

// The daemon's log goes to DLT; printing every payload line on the console would measure the
// terminal instead of the transport.
void dropLog(QtMsgType, const QMessageLogContext&, const QString&) {}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropLog);
    // The echo peer lives in this process: a write to a client that already left must fail
    // with EPIPE, not end the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    // The gateway's threads, the echo peers' and this one take turns: on one core the ratios are
    // their work, not how the scheduler spread them.
    stationtest::pinToCurrentCore();
    s_root = new stationtest::ScratchRoot();
    s_pki = new sendaltest::TestPki(s_root->file(QStringLiteral("/")));
    bool ok = true;
    {
        // Each gateway and its bare client up at once, in alternated pairs: a busy spell of the
        // machine falls on both.
        BareSide bare(false), bareTls(true);
        GatewaySide gateway(false), gatewayTls(true);
        const bool up = bare.ok() && gateway.ok();
        const bool upTls = bareTls.ok() && gatewayTls.ok();
        if (!up || !upTls)
            std::printf("no %s connection\n", up ? "TLS" : "plain");
        stationtest::AlternatedPair plain("GatewayEcho", "BareEcho", [&] { return up && gateway.run(); },
                                          [&] { return up && bare.run(); }, {151, 500e-6});
        stationtest::AlternatedPair overTls("GatewayEchoTls", "BareTlsEcho", [&] { return upTls && gatewayTls.run(); },
                                            [&] { return upTls && bareTls.run(); }, {151, 500e-6});
        stationtest::BenchTimes times;
        benchmark::RunSpecifiedBenchmarks(&times);
        benchmark::Shutdown();
        ok = plain.report({}, 3.7);
        ok = overTls.report({}, 2.9) && ok;
        // A frame that waited for the receive time-out would take about a second.
        for (auto [name, side, isUp] : {std::tuple<const char*, GatewaySide*, bool>{"GatewayEcho", &gateway, up},
                                        {"GatewayEchoTls", &gatewayTls, upTls}}) {
            if (!isUp)
                continue;
            const double ms = side->roundTripSeconds() * 1e3;
            std::printf("%s round trip %.3f ms (receive time-out 1022 ms)\n", name, ms);
            ok = ok && ms < 100.0;
        }
    }
    delete s_pki;
    delete s_root;
    return ok ? 0 : 1;
}
