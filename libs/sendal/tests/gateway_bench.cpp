// Prints the ratios of one run: an OCPP-J text echoed by a local npm "ws" CSMS through the
// gateway against a bare loopback TCP echo of the same bytes and, over TLS, against an OpenSSL
// echo; and the gateway against the bare websocket engine talking to the same peer (target 3,
// the bound that fails). Every gateway round trip enqueues while the worker waits in its
// receive, so its time also shows that a queued frame leaves at once and not after the
// 1022 ms receive time-out.
#include "NodePeer.h"
#include "TlsPeers.h"

#include "sendal/TLSSocket.h"
#include "sendal/Timeout.h"
#include "sendal/WSGateway.h"
#include "sendal/Websocket.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using utils::Timeout;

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

bool receiveAtLeast(utils::SocketIO& socket, QByteArray& answer, int size)
{
    answer.clear();
    while (answer.size() < size) {
        if (!socket.Receive(answer, Timeout::Create(5000)))
            return false;
    }
    return true;
}

void BareTcpEcho(benchmark::State& state)
{
    sendaltest::Peer echo;
    if (!echo.startNode(QStringLiteral("csms_peer.js"), {QStringLiteral("--tcp")}))
        return state.SkipWithError("no echo peer");
    utils::CSocket socket = utils::CSocket::Connect(echo.port(), "127.0.0.1", Timeout::Create(5000));
    QByteArray answer;
    for (auto _ : state) {
        if (!socket.SendAll(message(), Timeout::Create(5000)) || !receiveAtLeast(socket, answer, message().size()))
            return state.SkipWithError("echo failed");
    }
}

void OpenSslEcho(benchmark::State& state)
{
    // s_server -rev answers each line reversed: the same number of bytes.
    sendaltest::SServer server;
    if (!server.start({QStringLiteral("-cert"), s_pki->path(QStringLiteral("server.pem")), QStringLiteral("-key"),
                       s_pki->path(QStringLiteral("server.key")), QStringLiteral("-rev")},
                      s_root->file(QStringLiteral("/"))))
        return state.SkipWithError("no s_server");
    utils::CTLSContext context = utils::TLSFactory::CreateContext(false, "localhost", nullptr, nullptr, nullptr);
    const QFileInfo ca(s_pki->path(QStringLiteral("ca.pem")));
    context.loadVerifyLocations(&ca, nullptr);
    utils::CTLSSocket socket = utils::CTLSSocket::Connect(context, server.port(), "localhost", Timeout::Create(5000));
    const QByteArray line = message() + '\n';
    QByteArray answer;
    // The greeting s_server -rev sends first.
    socket.Receive(answer, Timeout::Create(500));
    for (auto _ : state) {
        if (!socket.SendAll(line, Timeout::Create(5000)) || !receiveAtLeast(socket, answer, line.size()))
            return state.SkipWithError("echo failed");
    }
}

// The echoing CSMS on npm "ws", over https with the test PKI when asked.
bool startCsms(sendaltest::Peer& csms, bool tls)
{
    QStringList arguments;
    if (tls)
        arguments << QStringLiteral("--tls") << s_pki->path(QStringLiteral("server.pem"))
                  << s_pki->path(QStringLiteral("server.key"));
    return csms.startNode(QStringLiteral("csms_peer.js"), arguments);
}

// The bare websocket engine against the same peer: what the node peer itself costs.
void engineEcho(benchmark::State& state, bool tls)
{
    sendaltest::Peer csms;
    if (!startCsms(csms, tls))
        return state.SkipWithError("no ws peer");
    utils::CTLSSocket tlsSocket;
    utils::CSocket plainSocket;
    if (tls) {
        utils::CTLSContext context = utils::TLSFactory::CreateContext(false, "localhost", nullptr, nullptr, nullptr);
        const QFileInfo ca(s_pki->path(QStringLiteral("ca.pem")));
        context.loadVerifyLocations(&ca, nullptr);
        tlsSocket = utils::CTLSSocket::Connect(context, csms.port(), "localhost", Timeout::Create(5000));
    } else {
        plainSocket = utils::CSocket::Connect(csms.port(), "localhost", Timeout::Create(5000));
    }
    websocket::CWebsocket ws(tls ? static_cast<utils::SocketIO&>(tlsSocket) : plainSocket, websocket::Role::Client,
                             65535);
    if (!ws.DoWebsocketHandshake(QStringLiteral("localhost"), QStringLiteral("/ocpp"), QString(),
                                 QStringLiteral("ocpp2.0.1"), QByteArray(), false, 5000))
        return state.SkipWithError("no handshake");
    websocket::Frame frame;
    frame.opCode = websocket::OpCode::Text;
    frame.fin = true;
    frame.payload = message();
    websocket::Frame answer;
    for (auto _ : state) {
        if (!ws.SendFrame(frame, 5000) || !ws.ReceiveFrame(answer, 5000))
            return state.SkipWithError("echo failed");
    }
}

void EngineEcho(benchmark::State& state)
{
    engineEcho(state, false);
}

void EngineEchoTls(benchmark::State& state)
{
    engineEcho(state, true);
}

void gatewayEcho(benchmark::State& state, bool tls)
{
    ocpp::RegisterMetatypes();
    sendaltest::Peer csms;
    if (!startCsms(csms, tls))
        return state.SkipWithError("no ws peer");
    ocpp::WSGatewayInitParameters p;
    p.url = QUrl(QStringLiteral("%1://localhost:%2/ocpp/CP-1").arg(tls ? "wss" : "ws").arg(csms.port()));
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

BENCHMARK(BareTcpEcho)->UseRealTime()->MinTime(0.5);
BENCHMARK(EngineEcho)->UseRealTime()->MinTime(0.5);
BENCHMARK(GatewayEcho)->UseRealTime()->MinTime(0.5);
BENCHMARK(OpenSslEcho)->UseRealTime()->MinTime(0.5);
BENCHMARK(EngineEchoTls)->UseRealTime()->MinTime(0.5);
BENCHMARK(GatewayEchoTls)->UseRealTime()->MinTime(0.5);

} // namespace

// The daemon's log goes to DLT; printing every payload line on the console would measure the
// terminal instead of the transport.
void dropLog(QtMsgType, const QMessageLogContext&, const QString&) {}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropLog);
    benchmark::Initialize(&argc, argv);
    s_root = new stationtest::ScratchRoot();
    s_pki = new sendaltest::TestPki(s_root->file(QStringLiteral("/")));
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    // Against the bare echoes the node peer's own cost dominates (and grows with the load of
    // the machine): printed for the record. What the gateway adds is judged against the
    // websocket engine talking to the same peer.
    const std::string suffix = "/min_time:0.500/real_time";
    stationtest::reportRatio(times, "GatewayEcho" + suffix, "BareTcpEcho" + suffix, 3.0, 1e9);
    stationtest::reportRatio(times, "GatewayEchoTls" + suffix, "OpenSslEcho" + suffix, 3.0, 1e9);
    bool ok = stationtest::reportRatio(times, "GatewayEcho" + suffix, "EngineEcho" + suffix, 3.0);
    ok = stationtest::reportRatio(times, "GatewayEchoTls" + suffix, "EngineEchoTls" + suffix, 3.0) && ok;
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
