// A request-to-response round trip through the JSON-RPC stand-in on loopback, against a bare
// QTcpSocket line echo of the same size, the two in alternated pairs of the same run.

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
#include <QTimer>

#include <cstdio>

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

// The baseline: a bare QTcpSocket line echo of the request's bytes.
class LineEcho
{
public:
    bool start()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        m_client.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!m_client.waitForConnected(5000) || !m_server.waitForNewConnection(5000))
            return false;
        QTcpSocket* peer = m_server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            while (peer->canReadLine())
                peer->write(peer->readLine());
        });
        QObject::connect(&m_client, &QTcpSocket::readyRead, &m_loop, [this] {
            if (m_client.canReadLine()) {
                m_client.readLine();
                m_loop.quit();
            }
        });
        return true;
    }
    bool run()
    {
        m_client.write(m_line);
        m_loop.exec();
        return true;
    }

private:
    QTcpServer m_server;
    QTcpSocket m_client;
    QEventLoop m_loop;
    const QByteArray m_line = EncodeRequest(1, QStringLiteral("publishMessage"), ParamsType{kParams}) + '\n';
};

// The measured trip: the request as a job on a client connection, answered by a dispatcher.
class RoundTrip
{
public:
    bool start()
    {
        if (!m_server.Listen(QHostAddress::LocalHost, 0))
            return false;
        QObject::connect(&m_server, &CJsonRpcTcpServer::SigNewConnection, [](CJsonRpcConnection* c) {
            auto* dispatcher = new CJsonRpcDispatcher(c);
            dispatcher->Register(QStringLiteral("publishMessage"), [](const JsonRpcRequestMessage&) {
                return JsonRpcReply::Result(ResultType{json::object()});
            });
            c->SetDispatcher(dispatcher);
        });
        m_client = CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(m_server.Port())), &m_owner);
        QEventLoop connecting;
        QObject::connect(m_client, &CJsonRpcConnection::SigConnected, &connecting, &QEventLoop::quit);
        QTimer::singleShot(5000, &connecting, &QEventLoop::quit);
        connecting.exec();
        return run();
    }
    // Completion by callback into one event loop, as callers use the jobs and as the baseline
    // waits for its echo.
    bool run()
    {
        bool ok = false;
        auto* job = new TJsonRpcRequestJob<Empty>(m_client->NextId(), 5, m_client);
        job->RegisterCallback([this, job, &ok](const IdType& id) {
            ok = job->JobStatus() == JobSucceeded;
            m_client->RemoveJob(id);
            m_loop.quit();
        });
        m_client->AddJob(m_request, job);
        m_loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ok;
    }

private:
    CJsonRpcTcpServer m_server;
    QObject m_owner;
    CJsonRpcConnection* m_client = nullptr;
    QEventLoop m_loop;
    Publish m_request;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both connections stay up while the two rows run in alternated pairs: a busy spell of the
    // machine falls on both.
    LineEcho echo;
    RoundTrip trip;
    const bool up = echo.start() && trip.start();
    if (!up)
        std::fprintf(stderr, "no loopback connection\n");
    stationtest::AlternatedPair pair("BM_JsonRpcRoundTrip", "BM_BareLineEcho", [&] { return up && trip.run(); },
                                     [&] { return up && echo.run(); }, {501});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report({}, 2.35) ? 0 : 1;
}
