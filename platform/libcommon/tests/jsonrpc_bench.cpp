// A request-to-response round trip through the JSON-RPC stand-in on loopback, against a bare
// QTcpSocket line echo of the same size measured in the same run. Exits non-zero only when
// the round trip costs far more than the 2x it is meant to stay within.

#include "libCommon/jsonrpc/CJsonRpcConnection.h"
#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"
#include "libCommon/jsonrpc/CJsonRpcTcpServer.h"
#include "libCommon/jsonrpc/JsonRpcCodec.h"
#include "libCommon/jsonrpc/TJsonRpcRequestJob.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

using namespace libcommon::jsonrpc;
using nlohmann::json;

namespace {

// About the size of a publish request of the MQTT client service.
const json kParams = {{"broker", "mqtt://10.0.0.5:1883"},
                      {"topic", "station/grid/settings"},
                      {"data", std::string(120, 'x')},
                      {"qos", 1},
                      {"retained", false}};

class Publish : public IJsonRpcUserRequest
{
public:
    QString Method() const override { return QStringLiteral("publishMessage"); }
    ParamsType Params() const override { return ParamsType{kParams}; }
};

struct Empty
{
};
void from_json(const json&, Empty&) {}

void BM_BareLineEcho(benchmark::State& state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    client.waitForConnected(5000);
    server.waitForNewConnection(5000);
    QTcpSocket* peer = server.nextPendingConnection();
    QObject::connect(peer, &QTcpSocket::readyRead, [peer] {
        while (peer->canReadLine())
            peer->write(peer->readLine());
    });
    const QByteArray line = EncodeRequest(1, QStringLiteral("publishMessage"), ParamsType{kParams}) + '\n';
    QEventLoop loop;
    QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
        if (client.canReadLine()) {
            client.readLine();
            loop.quit();
        }
    });
    for (auto _ : state) {
        client.write(line);
        loop.exec();
    }
}

void BM_JsonRpcRoundTrip(benchmark::State& state)
{
    CJsonRpcTcpServer server;
    server.Listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &CJsonRpcTcpServer::SigNewConnection, [](CJsonRpcConnection* c) {
        auto* dispatcher = new CJsonRpcDispatcher(c);
        dispatcher->Register(QStringLiteral("publishMessage"), [](const JsonRpcRequestMessage&) {
            return JsonRpcReply::Result(ResultType{json::object()});
        });
        c->SetDispatcher(dispatcher);
    });
    QObject owner;
    CJsonRpcConnection* client =
        CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(server.Port())), &owner);
    QEventLoop connecting;
    QObject::connect(client, &CJsonRpcConnection::SigConnected, &connecting, &QEventLoop::quit);
    connecting.exec();
    const Publish request;
    // Completion by callback into one event loop, as callers use the jobs and as the
    // baseline waits for its echo.
    QEventLoop loop;
    bool ok = true;
    for (auto _ : state) {
        auto* job = new TJsonRpcRequestJob<Empty>(client->NextId(), 5, client);
        job->RegisterCallback([client, job, &loop, &ok](const IdType& id) {
            ok = ok && job->JobStatus() == JobSucceeded;
            client->RemoveJob(id);
            loop.quit();
        });
        client->AddJob(request, job);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!ok)
        state.SkipWithError("a request failed");
}

// Medians of several runs: other processes on the machine only ever add time.
BENCHMARK(BM_BareLineEcho)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JsonRpcRoundTrip)->MinTime(stationtest::minTime(0.2))->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool ok = stationtest::reportRatio(times, "BM_JsonRpcRoundTrip/min_time:0.200/repeats:5_median",
                                             "BM_BareLineEcho/min_time:0.200/repeats:5_median", 2.0);
    return ok ? 0 : 1;
}
