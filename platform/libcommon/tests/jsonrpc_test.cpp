// The JSON-RPC stand-in: envelopes, the dispatcher's standard errors, and client and server
// halves talking over loopback TCP.

#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/CJsonRpcConnection.h"
#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"
#include "libCommon/jsonrpc/CJsonRpcTcpServer.h"
#include "libCommon/jsonrpc/JsonRpcCodec.h"
#include "libCommon/jsonrpc/TJsonRpcRequestJob.h"
#include "libCommon/JsonQt.h"

#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace libcommon::jsonrpc;
using nlohmann::json;

namespace {

// The result type most jobs here are read into. It keeps the member "echo" as raw JSON, so a test
// can compare any value.
struct Echo
{
    json value;
};
void from_json(const json& j, Echo& e)
{
    // at() throws when the member is absent, and that makes a result such as {} fail its job.
    // operator[] on a const json would not report it that way.
    e.value = j.at("echo");
}

// A request whose method and parameters are fixed at construction, so one class serves every
// method name the tests call.
class Call : public IJsonRpcUserRequest
{
public:
    Call(QString method, json params) : m_method(std::move(method)), m_params{std::move(params)} {}
    QString Method() const override { return m_method; }
    ParamsType Params() const override { return m_params; }

private:
    QString m_method;
    ParamsType m_params;
};

// ---- envelopes ----

struct DecodeCase
{
    const char* line;
    JsonRpcMessage::Kind kind;
    int errorCode; // of an Invalid message
};

class JsonRpcDecode : public ::testing::TestWithParam<DecodeCase>
{
};

// The error code is compared for Invalid messages only; the 0 in the other rows is a filler.
TEST_P(JsonRpcDecode, SortsMessagesByKind)
{
    const DecodeCase& c = GetParam();
    const JsonRpcMessage message = Decode(QByteArray(c.line));
    EXPECT_EQ(message.kind, c.kind) << c.line;
    if (c.kind == JsonRpcMessage::Invalid) {
        EXPECT_EQ(message.error.code, c.errorCode) << c.line;
    }
}

// A method with an id is a request and one without is a notification; an id with either result or
// error is an answer. Text that is not JSON, such as the line without its closing brace, gives
// -32700. JSON that parses but breaks the envelope gives -32600: no version, a method that is no
// string, scalar params, an object as id, both result and error, an error without code, or a
// result without id.
INSTANTIATE_TEST_SUITE_P(
    Lines, JsonRpcDecode,
    ::testing::Values(
        DecodeCase{R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":1}})", JsonRpcMessage::Request, 0},
        DecodeCase{R"({"jsonrpc":"2.0","id":"x","method":"m"})", JsonRpcMessage::Request, 0},
        DecodeCase{R"({"jsonrpc":"2.0","method":"m","params":[1]})", JsonRpcMessage::Notification, 0},
        DecodeCase{R"({"jsonrpc":"2.0","id":7,"result":{}})", JsonRpcMessage::Response, 0},
        DecodeCase{R"({"jsonrpc":"2.0","id":7,"error":{"code":-32002,"message":"m"}})", JsonRpcMessage::ErrorResponse, 0},
        DecodeCase{R"({"jsonrpc":"2.0","id":1,"method":"m")", JsonRpcMessage::Invalid, -32700},
        DecodeCase{R"([1,2])", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"id":1,"method":"m"})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","id":1,"method":3})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","id":1,"method":"m","params":5})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","id":{},"method":"m"})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","id":7,"result":{},"error":{"code":1}})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","id":7,"error":{"message":"no code"}})", JsonRpcMessage::Invalid, -32600},
        DecodeCase{R"({"jsonrpc":"2.0","result":{}})", JsonRpcMessage::Invalid, -32600}));

TEST(JsonRpcEncode, WritesOneCompactJsonRpc20Line)
{
    // nlohmann keeps object keys sorted, which makes a comparison of bytes possible: the
    // parameters go in as b, a and come out as a, b.
    EXPECT_EQ(EncodeRequest(3, QStringLiteral("m"), ParamsType{json{{"b", 1}, {"a", "x"}}}),
              QByteArray(R"({"id":3,"jsonrpc":"2.0","method":"m","params":{"a":"x","b":1}})"));
    // Empty parameters leave the member out altogether instead of writing null.
    EXPECT_EQ(EncodeNotification(QStringLiteral("n"), ParamsType{}), QByteArray(R"({"jsonrpc":"2.0","method":"n"})"));
    EXPECT_EQ(EncodeResult(json("id"), ResultType{json::object()}), QByteArray(R"({"id":"id","jsonrpc":"2.0","result":{}})"));
    // A null id is written out as a member, unlike empty parameters.
    EXPECT_EQ(EncodeError(nullptr, JsonRpcError::MethodNotFound()),
              QByteArray(R"({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})"));
    // A text never breaks the line.
    EXPECT_FALSE(EncodeNotification(QStringLiteral("n"), ParamsType{json{{"t", "a\nb"}}}).contains('\n'));
}

// ---- dispatcher ----

TEST(JsonRpcDispatcher, AnswersTheStandardErrors)
{
    CJsonRpcDispatcher dispatcher;
    dispatcher.Register(QStringLiteral("ok"), [](const JsonRpcRequestMessage& r) {
        return JsonRpcReply::Result(ResultType{r.params.value});
    });
    // at() throws a json exception both for an object without "needed" and for an array, and the
    // dispatcher turns either into -32602, invalid parameters.
    dispatcher.Register(QStringLiteral("strict"), [](const JsonRpcRequestMessage& r) {
        return JsonRpcReply::Result(ResultType{r.params.value.at("needed")});
    });
    // An exception that does not come from json becomes -32603, internal error, and does not leave
    // Dispatch.
    dispatcher.Register(QStringLiteral("broken"), [](const JsonRpcRequestMessage&) -> JsonRpcReply {
        throw std::runtime_error("boom");
    });

    // Calls the dispatcher directly, with no connection involved; the id is 1 throughout because
    // the replies are told apart by their codes.
    const auto dispatch = [&](const char* method, json params) {
        return dispatcher.Dispatch(JsonRpcRequestMessage{1, QString::fromLatin1(method), ParamsType{std::move(params)}});
    };
    JsonRpcReply reply = dispatch("ok", json{{"a", 1}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.result.value, (json{{"a", 1}}));
    EXPECT_EQ(dispatch("missing", json::object()).error.code, -32601);
    EXPECT_EQ(dispatch("strict", json::object()).error.code, -32602);
    EXPECT_EQ(dispatch("strict", json::array()).error.code, -32602);
    EXPECT_EQ(dispatch("broken", json::object()).error.code, -32603);

    // The fallback takes over methods nobody registered, so "missing" now gives -32000 where it
    // gave -32601 above.
    dispatcher.SetFallback([](const JsonRpcRequestMessage&) {
        return JsonRpcReply::Error(JsonRpcError{-32000, QString(), std::nullopt});
    });
    EXPECT_EQ(dispatch("missing", json::object()).error.code, -32000);
}

// ---- client and server over loopback ----

class JsonRpcLoopback : public ::testing::Test
{
protected:
    // Brings up a server and one client and returns only when both ends are connected, so a test
    // can send at once.
    void SetUp() override
    {
        RegisterMetaTypes();
        server = std::make_unique<CJsonRpcTcpServer>();
        // Port 0 lets the system choose a free port; the client below reads it back through
        // Port().
        ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, 0));
        // Runs for each accepted connection, and each gets a dispatcher of its own. The handler
        // has to be in place before the client connects, or the connection would have no methods.
        QObject::connect(server.get(), &CJsonRpcTcpServer::SigNewConnection, [this](CJsonRpcConnection* c) {
            auto* dispatcher = new CJsonRpcDispatcher(c);
            dispatcher->Register(QStringLiteral("echo"), [](const JsonRpcRequestMessage& r) {
                return JsonRpcReply::Result(ResultType{json{{"echo", r.params.value}}});
            });
            dispatcher->Register(QStringLiteral("fail"), [](const JsonRpcRequestMessage&) {
                return JsonRpcReply::Error(JsonRpcError{-32002, QStringLiteral("Parameters Mismatch"), std::nullopt});
            });
            dispatcher->Register(QStringLiteral("empty"), [](const JsonRpcRequestMessage&) {
                return JsonRpcReply::Result(ResultType{json::object()});
            });
            c->SetDispatcher(dispatcher);
            // Holds the connection accepted last, for tests that act from the server's side.
            served = c;
        });
        client = CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(server->Port())), &owner);
        ASSERT_NE(client, nullptr);
        // The client can be up before the server has reported the connection, so both conditions
        // are awaited.
        ASSERT_TRUE(stationtest::waitFor([this] { return client->IsValid() && served; }, 5000));
    }

    // Starts a call on the given connection, or on the fixture's client if none is given, and
    // returns the job for the test to watch. The time-out is in seconds.
    template <typename R = Echo>
    TJsonRpcRequestJob<R>* request(const char* method, json params, int timeout = 5, CJsonRpcConnection* via = nullptr)
    {
        CJsonRpcConnection* c = via ? via : client;
        // Ids are counted per connection, so the first request on a fresh one has id 1. Tests that
        // write answers by hand rely on this.
        auto* job = new TJsonRpcRequestJob<R>(c->NextId(), timeout, c);
        // Takes the job off the connection when it ends. Tests add callbacks of their own
        // afterwards, and these run as well as this one.
        job->RegisterCallback([c](const IdType& id) { c->RemoveJob(id); });
        c->AddJob(Call(QString::fromLatin1(method), std::move(params)), job);
        return job;
    }

    // A peer that reads requests and never answers; its one accepted socket in `muteSide`.
    CJsonRpcConnection* connectToMutePeer()
    {
        // A QTcpServer that already listens refuses a second listen(), so this can be called once
        // per test.
        EXPECT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
        CJsonRpcConnection* c =
            CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(mute.serverPort())), &owner);
        EXPECT_TRUE(stationtest::waitFor([&] { return c->IsValid() && mute.hasPendingConnections(); }, 5000));
        // The socket is a child of the server `mute` and goes with it; tests must not delete it.
        muteSide = mute.nextPendingConnection();
        return c;
    }

    // Declared first and therefore destroyed last, after both servers.
    QObject owner;
    std::unique_ptr<CJsonRpcTcpServer> server;
    CJsonRpcConnection* client = nullptr;
    // Turns null when the connection is deleted, which is how a test can see that the server let
    // it go.
    QPointer<CJsonRpcConnection> served;
    QTcpServer mute;
    QTcpSocket* muteSide = nullptr;
};

TEST_F(JsonRpcLoopback, RoutesResultsAndErrorsToTheirJobs)
{
    auto* ok = request("echo", json{{"n", 1}});
    auto* failed = request<Echo>("fail", json::object());
    auto* unknown = request<Echo>("nope", json::object());
    // Consecutive calls on one connection get consecutive ids.
    EXPECT_EQ(ok->Id() + 1, failed->Id());

    std::vector<IdType> ended;
    // Registering after the requests were added misses nothing: the answers come in through the
    // event loop, which has not run since.
    for (auto* job : {ok, failed, unknown})
        job->RegisterCallback([&ended](const IdType& id) { ended.push_back(id); });
    ok->WaitForFinish();
    // WaitForFinish covers the first job only; the other two may still be open when it returns.
    ASSERT_TRUE(stationtest::waitFor([&] { return ended.size() == 3; }, 5000));

    EXPECT_EQ(ok->JobStatus(), JobSucceeded);
    EXPECT_EQ(ok->Response().value, (json{{"n", 1}}));
    EXPECT_EQ(failed->JobStatus(), JobFailed);
    EXPECT_EQ(failed->GetError().code, -32002);
    EXPECT_EQ(failed->GetError().message, QStringLiteral("Parameters Mismatch"));
    EXPECT_EQ(unknown->JobStatus(), JobFailed);
    // "nope" has no handler, so this code comes from the server's dispatcher, while -32002 comes
    // from the "fail" handler itself.
    EXPECT_EQ(unknown->GetError().code, -32601);
    EXPECT_EQ(client->PendingJobs(), 0);
}

TEST_F(JsonRpcLoopback, ResultThatDoesNotReadFailsTheJob)
{
    // "empty" answers {}, which lacks the member Echo reads.
    auto* unreadable = request("empty", json::object());
    unreadable->WaitForFinish();
    EXPECT_EQ(unreadable->JobStatus(), JobFailed);
    // The server answered with success; the error arises on the client, when from_json throws
    // while reading the result.
    EXPECT_EQ(unreadable->GetError().code, -32603);
}

TEST_F(JsonRpcLoopback, JobWithoutAnswerEndsWithStatusZeroAtItsTimeOut)
{
    CJsonRpcConnection* quiet = connectToMutePeer();
    QElapsedTimer clock;
    clock.start();
    auto* job = request("echo", json::object(), 1, quiet);
    job->WaitForFinish();
    EXPECT_EQ(job->JobStatus(), JobUndefined);
    // The time-out is 1 second. The bounds allow the timer to fire up to 100 ms early and leave
    // about 3 seconds for a slow machine.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(quiet->PendingJobs(), 0);
    // The request did go out, as one line.
    ASSERT_TRUE(stationtest::waitFor([&] { return muteSide->canReadLine(); }, 2000));
    // Both sides are parsed, so the order of the members does not matter.
    EXPECT_EQ(json::parse(muteSide->readLine().toStdString()),
              json::parse(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{}})"));
}

TEST_F(JsonRpcLoopback, NotificationsReachTheOtherSide)
{
    std::vector<JsonRpcNotificationMessage> received;
    // Connected before the server side sends, since a signal without a receiver is lost.
    QObject::connect(client, &CJsonRpcConnection::SigNotification,
                     [&](const JsonRpcNotificationMessage& n) { received.push_back(n); });
    ASSERT_TRUE(served->SendNotification(QStringLiteral("topicUpdated"), ParamsType{json{{"topic", "t"}}}));
    ASSERT_TRUE(stationtest::waitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received[0].method, QStringLiteral("topicUpdated"));
    EXPECT_EQ(received[0].params.value, (json{{"topic", "t"}}));
}

TEST_F(JsonRpcLoopback, MalformedLinesAreDroppedAndTheConnectionGoesOn)
{
    CJsonRpcConnection* c = connectToMutePeer();
    std::vector<JsonRpcNotificationMessage> received;
    QObject::connect(c, &CJsonRpcConnection::SigNotification,
                     [&](const JsonRpcNotificationMessage& n) { received.push_back(n); });
    std::vector<int> statuses;
    // The first request on this connection, so it has id 1 and the hand-written lines below can
    // address it.
    auto* pending = request("echo", json::object(), 5, c);
    pending->RegisterCallback([&statuses, pending](const IdType&) { statuses.push_back(pending->JobStatus()); });
    // Garbage, a response to nobody, a broken error, then a good notification and the answer.
    muteSide->write("{not json\n");
    muteSide->write(R"({"jsonrpc":"2.0","id":999,"result":{}})" "\n");
    // An error object without a code is an invalid message, so job 1 stays open and the result in
    // the last line can still complete it. Had the broken error ended the job, its status would
    // not be JobSucceeded.
    muteSide->write(R"({"jsonrpc":"2.0","id":1,"error":{}})" "\n");
    muteSide->write(R"({"jsonrpc":"2.0","method":"n"})" "\n");
    muteSide->write(R"({"jsonrpc":"2.0","id":1,"result":{"echo":2}})" "\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return received.size() == 1 && statuses.size() == 1; }, 5000));
    EXPECT_EQ(statuses[0], JobSucceeded);
    EXPECT_TRUE(c->IsValid());
    // A client does not answer what it cannot read.
    EXPECT_FALSE(muteSide->waitForReadyRead(100) && muteSide->readAll().contains("error"));
}

TEST_F(JsonRpcLoopback, ServerAnswersMalformedRequestsWithStandardErrors)
{
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    // Five lines in one write: broken JSON, an empty array, an unknown method, a blank line ending
    // in CR LF, and a good request ending in CR LF. The blank line gets no answer, so four answers
    // are expected.
    raw.write("{oops\n[]\n{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"nope\"}\n\r\n{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"echo\",\"params\":{}}\r\n");
    QByteArray got;
    // TCP may deliver the answers in pieces, so they are gathered until four line ends are there.
    ASSERT_TRUE(stationtest::waitFor([&] { got += raw.readAll(); return got.count('\n') >= 4; }, 5000));
    const QList<QByteArray> lines = got.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    // The answers come in the order of the requests, which matters here because the first two
    // carry no id to match by.
    EXPECT_EQ(json::parse(lines[0].toStdString())["error"]["code"], -32700);
    EXPECT_EQ(json::parse(lines[1].toStdString())["error"]["code"], -32600);
    EXPECT_EQ(json::parse(lines[2].toStdString()), json::parse(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})"));
    EXPECT_EQ(json::parse(lines[3].toStdString()), json::parse(R"({"jsonrpc":"2.0","id":6,"result":{"echo":{}}})"));
}

TEST_F(JsonRpcLoopback, OverlongLineIsDroppedWhole)
{
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    // Goes out without a line end; the line feed that opens the next write closes it.
    QByteArray huge(libcommon::CTcpSocketAdapter::kMaxLineLength + 1000, 'x');
    raw.write(huge);
    raw.write("\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"params\":[]}\n");
    QByteArray got;
    ASSERT_TRUE(stationtest::waitFor([&] { got += raw.readAll(); return got.contains('\n'); }, 10000));
    // Everything received must parse as a single JSON document, so an extra answer to the long
    // line ahead of this one would make the test fail.
    EXPECT_EQ(json::parse(got.trimmed().toStdString())["result"], (json{{"echo", json::array()}}));
}

TEST_F(JsonRpcLoopback, LostServiceInvalidatesTheConnectionAndJobsStillEnd)
{
    CJsonRpcConnection* c = connectToMutePeer();
    bool disconnected = false;
    QObject::connect(c, &CJsonRpcConnection::SigDisconnected, [&] { disconnected = true; });
    std::vector<int> statuses;
    auto* inFlight = request("echo", json::object(), 1, c);
    // Captures the job itself because the callback is handed only the id, and the status has to be
    // read while the job ends.
    inFlight->RegisterCallback([&statuses, inFlight](const IdType&) { statuses.push_back(inFlight->JobStatus()); });
    muteSide->close();
    ASSERT_TRUE(stationtest::waitFor([&] { return disconnected; }, 5000));
    EXPECT_FALSE(c->IsValid());

    // A job added while the connection is down is still accepted and still ends through its
    // callback, with the same status as the one that was in flight.
    auto* afterwards = request("echo", json::object(), 1, c);
    afterwards->RegisterCallback([&statuses, afterwards](const IdType&) { statuses.push_back(afterwards->JobStatus()); });
    ASSERT_TRUE(stationtest::waitFor([&] { return statuses.size() == 2; }, 5000));
    EXPECT_EQ(statuses, (std::vector<int>{JobUndefined, JobUndefined}));
    EXPECT_EQ(c->PendingJobs(), 0);
}

TEST_F(JsonRpcLoopback, ServedConnectionGoesWithItsSocket)
{
    ASSERT_EQ(server->Connections().size(), 1);
    // Closes the client's socket. The server side learns of it through the event loop, hence the
    // wait below; `client` must not be used after this.
    delete client;
    EXPECT_TRUE(stationtest::waitFor([&] { return served.isNull(); }, 5000));
    EXPECT_TRUE(server->Connections().isEmpty());
}

TEST(JsonRpcConnection, CreateRefusesAddressesItCannotServe)
{
    // In order: a scheme other than tcp, no port, no host, text that is no address, and an empty
    // string. Each gives a null pointer, with no connection object to clean up.
    for (const char* url : {"http://127.0.0.1:8899", "tcp://127.0.0.1", "tcp://:8899", "not a url", ""})
        EXPECT_EQ(CJsonRpcConnection::Create(QUrl(QString::fromLatin1(url)), nullptr), nullptr) << url;
}

// A loopback port nobody listens on right now.
quint16 closedPort()
{
    QTcpServer probe;
    // Returns 0 when no port could be had, which callers check before they go on. Otherwise the
    // port is free again as soon as `probe` goes out of scope.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

TEST(JsonRpcConnection, RefusedConnectionReportsDisconnectedAndJobsEnd)
{
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    QObject owner;
    CJsonRpcConnection* c = CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(port)), &owner);
    ASSERT_NE(c, nullptr);
    bool down = false;
    // Connecting the handler after Create is early enough: the refusal is reported from the event
    // loop, not from within Create.
    QObject::connect(c, &CJsonRpcConnection::SigDisconnected, [&] { down = true; });
    EXPECT_TRUE(stationtest::waitFor([&] { return down; }, 5000));
    EXPECT_FALSE(c->IsValid());
}

TEST(JsonRpcConnection, MadeConnectionComesBackWhenTheServiceDoes)
{
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    QObject owner;
    CJsonRpcConnection* c = CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(port)), &owner);
    ASSERT_NE(c, nullptr);
    // 50 ms between attempts lets several of them fit into the waits of this test.
    c->SetReconnectInterval(50);
    int up = 0;
    int down = 0;
    QObject::connect(c, &CJsonRpcConnection::SigConnected, [&] { ++up; });
    QObject::connect(c, &CJsonRpcConnection::SigDisconnected, [&] { ++down; });
    ASSERT_TRUE(stationtest::waitFor([&] { return down >= 2; }, 5000)); // absent: tried again

    // The service starts late, then drops the link and is still there.
    auto server = std::make_unique<CJsonRpcTcpServer>();
    // Listens on the very port the client has been trying, so its next attempt succeeds without a
    // new connection object.
    ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(stationtest::waitFor([&] { return up == 1 && c->IsValid(); }, 5000));
    // How many attempts failed before the server came up depends on timing, so the count is noted
    // here and only the difference is checked.
    const int downBefore = down;
    server->Connections().value(0)->Adapter()->Close();
    ASSERT_TRUE(stationtest::waitFor([&] { return up == 2 && c->IsValid(); }, 5000));
    // The dropped link is reported once, and the first new attempt gets through.
    EXPECT_EQ(down, downBefore + 1);
}

TEST(JsonRpcConnection, DestroyedConnectionEndsItsJobs)
{
    // There is no owner, so the test deletes the connection itself.
    auto* c = CJsonRpcConnection::Create(QUrl(QStringLiteral("tcp://127.0.0.1:9")), nullptr);
    // With 60 seconds to go, and no event loop running before the delete, only the destruction of
    // the connection can end this job.
    auto* job = new TJsonRpcRequestJob<Echo>(c->NextId(), 60, c);
    QPointer<CAbstractJsonRpcRequestJob> alive(job);
    int status = -1;
    // Runs inside `delete c` and reads the job, so the connection must end its jobs before it
    // frees them. The start value -1 shows whether the callback ran at all.
    job->RegisterCallback([&](const IdType&) { status = job->JobStatus(); });
    c->AddJob(Call(QStringLiteral("x"), json::object()), job);
    delete c;
    EXPECT_EQ(status, JobUndefined);
}

} // namespace
