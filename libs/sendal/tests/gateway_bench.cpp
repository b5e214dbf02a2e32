// Prints the ratios of one run: an OCPP-J text echoed through the gateway against a bare client
// writing and reading the same websocket frame bytes on the socket alone (and over TLS on
// OpenSSL alone), both talking to one native echo peer on loopback, so that the peer's cost is
// the same on both sides of each ratio (target 3). Every gateway round trip enqueues while the
// worker waits in its receive, so its time also shows that a queued frame leaves at once and
// not after the 1022 ms receive time-out.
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

void bareEcho(benchmark::State& state, bool tls)
{
    const sendaltest::EchoPeer peer(tls ? s_pki->path(QStringLiteral("server.pem")) : QString(),
                                    tls ? s_pki->path(QStringLiteral("server.key")) : QString());
    if (!peer.ok())
        return state.SkipWithError("no echo peer");
    sendaltest::BareClient client(peer.port(), tls ? s_pki->path(QStringLiteral("ca.pem")) : QString());
    if (!client.ok())
        return state.SkipWithError("no handshake");
    for (auto _ : state) {
        if (!client.echo(message()))
            return state.SkipWithError("echo failed");
    }
}

void BareEcho(benchmark::State& state)
{
    bareEcho(state, false);
}

void BareTlsEcho(benchmark::State& state)
{
    bareEcho(state, true);
}

void gatewayEcho(benchmark::State& state, bool tls)
{
    ocpp::RegisterMetatypes();
    const sendaltest::EchoPeer peer(tls ? s_pki->path(QStringLiteral("server.pem")) : QString(),
                                    tls ? s_pki->path(QStringLiteral("server.key")) : QString());
    if (!peer.ok())
        return state.SkipWithError("no echo peer");
    ocpp::WSGatewayInitParameters p;
    p.url = QUrl(QStringLiteral("%1://localhost:%2/ocpp/CP-1").arg(tls ? "wss" : "ws").arg(peer.port()));
    p.securityProfile = tls ? 2 : 1;
    p.privateKeyPath = s_pki->path(QStringLiteral("client.key"));
    p.certificatePath = s_pki->path(QStringLiteral("client.pem"));
    p.caCertificatePath = s_pki->path(QStringLiteral("ca.pem"));
    p.retryBackOffRepeatTimes = 1;
    auto gateway = std::make_unique<ocpp::CWSGateway>(QStringLiteral("ocpp2.0.1"));
    int received = 0;
    QObject::connect(gateway.get(), &ocpp::CWSGateway::sigWebsocketReceivedData, gateway.get(),
                     [&](const QByteArray&) { ++received; });
    gateway->onInit(p);
    gateway->onStartBackendConnection();
    emit gateway->sigSetCSMSBootAccepted();
    bool connected = false;
    QObject::connect(gateway.get(), &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, gateway.get(),
                     [&](ocpp::WebsocketGatewayConnectionStatus s) {
                         connected = s == ocpp::WebsocketGatewayConnectionStatus::Connected;
                     });
    if (!stationtest::waitFor([&] { return connected; }, 8000))
        return state.SkipWithError("gateway did not connect");
    // Boot acceptance belongs to a session: report it for this one.
    emit gateway->sigSetCSMSBootAccepted();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const int before = received;
        gateway->m_sendQueue.Enqueue(message(), false, false, true);
        while (received == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    gateway->RequestExit();
}

void GatewayEcho(benchmark::State& state)
{
    gatewayEcho(state, false);
}

void GatewayEchoTls(benchmark::State& state)
{
    gatewayEcho(state, true);
}

BENCHMARK(BareEcho)->UseRealTime()->MinTime(stationtest::minTime(0.5));
BENCHMARK(GatewayEcho)->UseRealTime()->MinTime(stationtest::minTime(0.5));
BENCHMARK(BareTlsEcho)->UseRealTime()->MinTime(stationtest::minTime(0.5));
BENCHMARK(GatewayEchoTls)->UseRealTime()->MinTime(stationtest::minTime(0.5));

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
    s_root = new stationtest::ScratchRoot();
    s_pki = new sendaltest::TestPki(s_root->file(QStringLiteral("/")));
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    // The gateway crosses two threads more than the bare client (the queue wakes the worker,
    // the worker's message wakes the owner): on a loaded machine each wake-up waits for a core.
    const std::string suffix = "/min_time:0.500/real_time";
    bool ok = stationtest::reportRatio(times, "GatewayEcho" + suffix, "BareEcho" + suffix, 3.0);
    ok = stationtest::reportRatio(times, "GatewayEchoTls" + suffix, "BareTlsEcho" + suffix, 3.0) && ok;
    // A frame that waited for the receive time-out would take about a second.
    for (const char* name : {"GatewayEcho/min_time:0.500/real_time", "GatewayEchoTls/min_time:0.500/real_time"}) {
        if (times.has(name)) {
            const double ms = times.at(name) / 1e6;
            std::printf("%s round trip %.3f ms (receive time-out 1022 ms)\n", name, ms);
            ok = ok && ms < 100.0;
        }
    }
    delete s_pki;
    delete s_root;
    return ok ? 0 : 1;
}
