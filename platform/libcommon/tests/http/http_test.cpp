// The framework's HTTP request server: parser splits, worker dispatch and order, plain
// server against curl.
#include "libCommon/http/CHttpParser.h"
#include "libCommon/http/CRequestWorker.h"
#include "libCommon/http/CRestServer.h"

#include "stationtest/Wait.h"

#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <vector>

using namespace libcommon::http;

namespace {

// What one parser made of a series of blocks. Requests completed before a refusal stay in the
// list, and error holds the status that next() reported.
struct Parsed
{
    std::vector<CHttpRequest> requests;
    int error = 0;
};

// One parser takes all the blocks, so an unfinished request carries over from one block to the
// next. After each block next() is called until it wants more, because a single block may complete
// several requests. The first refusal ends the run and the remaining blocks are not fed.
Parsed feed(const std::vector<QByteArray>& blocks, const HttpLimits& limits = HttpLimits())
{
    CHttpParser parser(limits);
    Parsed out;
    for (const QByteArray& block : blocks) {
        parser.append(block);
        for (;;) {
            CHttpRequest request;
            const auto result = parser.next(request, out.error);
            if (result == CHttpParser::Result::NeedMore)
                break;
            if (result == CHttpParser::Result::Error)
                return out;
            out.requests.push_back(request);
        }
    }
    return out;
}

TEST(HttpParser, HeaderSplitOverThreeBlocksIsOneRequest)
{
    // The first cut falls inside the version and the last block is only the blank line, so nothing
    // can be complete before the third block.
    const Parsed p = feed({"GET /v2gExt/vin?x=1 HT", "TP/1.1\r\nX-Mixed-Case: a\r\n", "\r\n"});
    ASSERT_EQ(p.requests.size(), 1u);
    // The tests here see 1 for GET, 2 for POST and 0 for PUT, whose name is still available from
    // getMethodName().
    EXPECT_EQ(p.requests[0].getMethod(), 1);
    EXPECT_EQ(p.requests[0].getPath(), "/v2gExt/vin");
    EXPECT_EQ(p.requests[0].getQuery(), "x=1");
    EXPECT_EQ(p.requests[0].getHeader("X-Mixed-Case"), "a");
    EXPECT_EQ(p.requests[0].getHeader("x-mixed-case"), QString()) << "the map keeps the exact case";
    EXPECT_EQ(p.requests[0].findHeader("x-mixed-case"), "a");
}

TEST(HttpParser, ContentLengthBodyWaitsUntilComplete)
{
    const QByteArray header = "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    Parsed p = feed({header + "01234"});
    EXPECT_TRUE(p.requests.empty());
    // Each feed() starts a new parser, so the first half has to be sent again.
    p = feed({header + "01234", "56789"});
    ASSERT_EQ(p.requests.size(), 1u);
    EXPECT_EQ(p.requests[0].getMethod(), 2);
    EXPECT_EQ(p.requests[0].getBody(), "0123456789");
    EXPECT_EQ(p.requests[0].getRawRequest(), header + "0123456789");
}

TEST(HttpParser, PipelinedRequestsComeOutInOrder)
{
    // No separator stands between the body ab and the next GET: only the length of 2 marks the
    // border, and one byte more or less would spoil the second request line.
    const Parsed p = feed({"POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nabGET /b HTTP/1.1\r\n\r\nPUT /c HTTP/1.0\r\n\r\n"});
    ASSERT_EQ(p.requests.size(), 3u);
    EXPECT_EQ(p.requests[0].getBody(), "ab");
    EXPECT_EQ(p.requests[1].getPath(), "/b");
    EXPECT_EQ(p.requests[2].getMethod(), 0);
    EXPECT_EQ(p.requests[2].getMethodName(), "PUT");
}

TEST(HttpParser, ChunkedRequestTakesTheBytesThatCameWithItsHeader)
{
    // A chunked request comes out as soon as its header is complete. Its body is whatever followed
    // in the same block, with the chunk framing left in, and the second block is not added to it.
    const Parsed p = feed({"POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n0\r\n\r\n"});
    ASSERT_EQ(p.requests.size(), 1u);
    EXPECT_TRUE(p.requests[0].isChunked());
    EXPECT_EQ(p.requests[0].getBody(), "5\r\nhel");
}

TEST(HttpParser, RefusalsCarryTheirStatus)
{
    // Small caps keep the cases short. The complete header has 16 + 3 + 90 + 4 = 113 bytes against
    // 100, and the length of 17 is one above the body cap, so it is refused from the header alone,
    // before a body byte arrives.
    HttpLimits limits;
    limits.maxHeaderBytes = 100;
    limits.maxBodyBytes = 16;
    const struct
    {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"header without end past the cap", QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(120, 'a'), 431},
        {"complete header past the cap", QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(90, 'a') + "\r\n\r\n", 431},
        {"body past the cap", "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
        {"no version", "GET /\r\n\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nbroken\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        const Parsed p = feed({c.bytes}, limits);
        EXPECT_TRUE(p.requests.empty()) << c.name;
        EXPECT_EQ(p.error, c.status) << c.name;
    }
}

// Answers at once, later through its signal, or after a chunked body's end.
class TestHandler : public IHttpHandler
{
public:
    explicit TestHandler(QString base) : m_base(std::move(base)) {}
    QString getBasePath() const override { return m_base; }
    // Returning true means the response is set and can go out now; false means it follows later,
    // through the signal or from handleHttpData(). The path is tested first, so a request ending
    // in /later is parked even if it is chunked.
    bool handleRequest(CHttpRequest* request) override
    {
        seen.append(request->getPath());
        if (request->getPath().endsWith("/later")) {
            pending.append(request);
            return false;
        }
        if (request->isChunked()) {
            // Assigning instead of appending drops the previous upload's bytes and starts with
            // those that came along with the header.
            chunked = request->getBody();
            return false;
        }
        request->setResponseBody(request->getPath().toUtf8() + ":" + request->getBody());
        return true;
    }
    bool handleHttpData(CHttpRequest* request, const QByteArray& data) override
    {
        chunked += data;
        // The end mark is looked for in everything collected so far, since it may be split between
        // two blocks.
        if (!chunked.endsWith("0\r\n\r\n"))
            return false;
        // A status other than the usual 200 lets a test tell that the answer came by this route.
        request->setResponseStatus(201);
        request->setResponseBody(chunked);
        return true;
    }
    // Lets a chunked request go (its body only); keeps one that it answers later.
    bool handleConnectionClosed(CHttpRequest* request) override
    {
        closed.append(request->getPath());
        return !pending.contains(request);
    }
    // Needs at least one parked request, as takeFirst() must not be called on an empty list. The
    // pointer leaves the list before the signal goes out, because the request may be freed once it
    // is answered; it must not be used after the emit.
    void answerFirstPending()
    {
        CHttpRequest* request = pending.takeFirst();
        request->setResponseBody("late");
        Q_EMIT signalHandlerFinished(request);
    }

    QString m_base;
    // Paths in the order they reached this handler, which shows both the handler chosen and that a
    // queued request has not been dispatched yet.
    QStringList seen;
    // Borrowed pointers: they stay valid only because handleConnectionClosed() returns false for a
    // request listed here.
    QList<CHttpRequest*> pending;
    // One buffer for the whole handler, so only one chunked upload can be under way at a time.
    QByteArray chunked;
    QStringList closed;
};

// A worker with two handlers whose base paths overlap, and a record of every answer it sends. No
// sockets or event loop are involved: the signal calls the lambda directly, so a test can check
// responses right after onSocketData() returns.
struct WorkerFixture : ::testing::Test
{
    WorkerFixture()
    {
        worker.addHandler(&vas);
        worker.addHandler(&root);
        QObject::connect(&worker, &CRequestWorker::signalFinished,
                         [this](uint id, const QByteArray& response, bool keepAlive) {
                             responses.push_back({id, response, keepAlive});
                         });
    }
    struct Response
    {
        uint id;
        QByteArray bytes;
        bool keepAlive;
    };
    CRequestWorker worker;
    TestHandler vas{"/v2gExt"};
    TestHandler root{"/"};
    std::vector<Response> responses;
};

TEST_F(WorkerFixture, DispatchesByLongestBasePathElse404)
{
    TestHandler other{"/other"};
    CRequestWorker plain;
    plain.addHandler(&other);
    std::vector<QByteArray> got;
    QObject::connect(&plain, &CRequestWorker::signalFinished,
                     [&](uint, const QByteArray& r, bool) { got.push_back(r); });
    // The path /otherwise begins with the same letters as /other but does not lie below it. With
    // no handler for / on this worker it gets 404, and the connection still goes on to the second
    // request.
    plain.onSocketData(3, "GET /otherwise HTTP/1.1\r\n\r\nGET /other/x HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].startsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(got[1].startsWith("HTTP/1.1 200 OK\r\n"));

    // The same border rule with a fallback present: /v2gExtra is not below /v2gExt, so the root
    // handler takes it.
    worker.onSocketData(4, "GET /v2gExt/vin HTTP/1.1\r\n\r\nGET /v2gExtra HTTP/1.1\r\n\r\n");
    EXPECT_EQ(vas.seen, QStringList{"/v2gExt/vin"});
    EXPECT_EQ(root.seen, QStringList{"/v2gExtra"});
}

TEST_F(WorkerFixture, PipelinedRequestsAreAnsweredInOrderBehindALateAnswer)
{
    worker.onSocketData(5, "GET /v2gExt/later HTTP/1.1\r\n\r\nPOST /v2gExt/b HTTP/1.1\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_TRUE(responses.empty()) << "the second request waits for the first answer";
    // The second request is held back before dispatch, not just its answer. Answering the first
    // one then sends both responses within that call.
    EXPECT_EQ(vas.seen, QStringList{"/v2gExt/later"});
    vas.answerFirstPending();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_TRUE(responses[0].bytes.endsWith("\r\n\r\nlate"));
    EXPECT_TRUE(responses[1].bytes.endsWith("\r\n\r\n/v2gExt/b:x"));
    // The body /v2gExt/b:x is 9 + 2 = 11 characters long.
    EXPECT_TRUE(responses[1].bytes.contains("Content-Length: 11\r\n"));
}

TEST_F(WorkerFixture, ChunkedBlocksAfterTheHeaderGoToHandleHttpData)
{
    // The bytes 3, line end, ab reach the handler as the request's body; the next two blocks go to
    // handleHttpData(), and only the one with the zero chunk completes the answer.
    worker.onSocketData(6, "POST /v2gExt/up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab");
    worker.onSocketData(6, "c\r\n");
    EXPECT_TRUE(responses.empty());
    worker.onSocketData(6, "0\r\n\r\n");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].bytes.startsWith("HTTP/1.1 201 Created\r\n"));
    EXPECT_TRUE(responses[0].bytes.endsWith("3\r\nabc\r\n0\r\n\r\n"));
    worker.onSocketData(6, "GET /v2gExt/next HTTP/1.1\r\n\r\n");
    ASSERT_EQ(responses.size(), 2u) << "the connection parses requests again";
}

TEST_F(WorkerFixture, KeepAliveFollowsTheWorkerAndTheRequest)
{
    const struct
    {
        const char* name;
        bool workerKeepAlive;
        QByteArray request;
        bool keepAlive;
    } cases[] = {
        {"1.1 default", true, "GET /a HTTP/1.1\r\n\r\n", true},
        {"1.1 close", true, "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"1.0 default", true, "GET /a HTTP/1.0\r\n\r\n", false},
        {"1.0 keep-alive", true, "GET /a HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", true},
        {"worker without keep-alive", false, "GET /a HTTP/1.1\r\n\r\n", false},
    };
    uint id = 10;
    for (const auto& c : cases) {
        responses.clear();
        worker.setKeepAlive(c.workerKeepAlive);
        // Every case gets an unused id, so a connection ended by one case cannot affect the next.
        // The extra GET shows the result: it is answered only if the first answer keeps the
        // connection open.
        worker.onSocketData(++id, c.request + "GET /b HTTP/1.1\r\n\r\n");
        ASSERT_FALSE(responses.empty()) << c.name;
        EXPECT_EQ(responses[0].keepAlive, c.keepAlive) << c.name;
        EXPECT_EQ(responses[0].bytes.contains("Connection: close\r\n"), !c.keepAlive) << c.name;
        EXPECT_EQ(responses.size(), c.keepAlive ? 2u : 1u) << c.name << ": nothing after a closing answer";
    }
}

TEST_F(WorkerFixture, OversizedHeaderGets431AndTheConnectionEnds)
{
    HttpLimits limits;
    limits.maxHeaderBytes = 100;
    worker.setLimits(limits);
    // 16 + 3 + 200 = 219 bytes with no blank line: the refusal must not wait for the header's end.
    worker.onSocketData(20, "GET / HTTP/1.1\r\nX: " + QByteArray(200, 'a'));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].bytes.startsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
    EXPECT_FALSE(responses[0].keepAlive);
    // These bytes would finish the header and bring a valid request, yet a refused connection
    // takes nothing more.
    worker.onSocketData(20, "\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(responses.size(), 1u);
}

TEST_F(WorkerFixture, AClosedConnectionLeavesNoStateForTheNextOneWithItsId)
{
    // Only 4 of 100 body bytes arrive. If this parser outlived the close, the 30 bytes of the next
    // GET would be swallowed as body and no answer would come.
    worker.onSocketData(30, "POST /v2gExt/a HTTP/1.1\r\nContent-Length: 100\r\n\r\nhalf");
    worker.onConnectionClosed(30);
    worker.onSocketData(30, "GET /v2gExt/fresh HTTP/1.1\r\n\r\n");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].bytes.endsWith("/v2gExt/fresh:"));
}

TEST_F(WorkerFixture, ALateAnswerForAClosedConnectionIsDropped)
{
    std::vector<uint> released;
    QObject::connect(&worker, &CRequestWorker::signalConnectionReleased, [&](uint id) { released.push_back(id); });
    worker.onSocketData(40, "GET /v2gExt/later HTTP/1.1\r\n\r\n");
    worker.onConnectionClosed(40);
    // The release is signalled at the close, without waiting for the handler that still holds the
    // request.
    EXPECT_EQ(released, std::vector<uint>{40});
    vas.answerFirstPending();
    EXPECT_TRUE(responses.empty());
}

TEST_F(WorkerFixture, AClosedConnectionAsksTheHandlerOnlyForItsUnansweredRequest)
{
    // A body still coming, then an answer that comes later: the handler hears of both, and the
    // late answer it kept is still taken and dropped.
    worker.onSocketData(50, "POST /v2gExt/body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    worker.onConnectionClosed(50);
    worker.onSocketData(51, "GET /v2gExt/later HTTP/1.1\r\n\r\n");
    worker.onConnectionClosed(51);
    worker.onSocketData(52, "GET /v2gExt/answered HTTP/1.1\r\n\r\n");
    worker.onConnectionClosed(52);
    // The request on connection 52 was answered before its close, so the handler is not asked
    // about it.
    EXPECT_EQ(vas.closed, QStringList({"/v2gExt/body", "/v2gExt/later"}));
    vas.answerFirstPending();
    // The one response is that of connection 52; the late answer for 51 added none.
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].bytes.endsWith("/v2gExt/answered:"));
}

TEST(RestServer, ServesCurlOnItsAddressUntilClosed)
{
    CRestServer server(QHostAddress::LocalHost);
    TestHandler handler{"/v2gExt"};
    server.addHandler(&handler);
    // Port 0 lets the system pick a free one, which port() then reports.
    ASSERT_TRUE(server.openPort(0));
    const QString base = QString("http://127.0.0.1:%1").arg(server.port());

    QByteArray out;
    QProcess process;
    // The -d option makes the first transfer a POST, and --next gives the second its own options,
    // so -w prints a status for that one only. The expected output therefore ends in 404 directly
    // after the first body, which also shows that the 404 answer has an empty body.
    process.start("curl", {"-sS", "--max-time", "10", "-d", "body", base + "/v2gExt/post", "--next", base + "/none", "-w", "%{http_code}"});
    // The server runs in this thread, so the wait has to keep events going; blocking on the
    // process would leave curl without an answer.
    ASSERT_TRUE(stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000));
    out = process.readAllStandardOutput();
    EXPECT_EQ(out, "/v2gExt/post:body404");

    // Read while the server is still listening, to try the same port after the close.
    const quint16 port = server.port();
    server.closePort();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(1000));
}

TEST(RestServer, EndsTheConnectionAfterAClosingAnswer)
{
    CRestServer server(QHostAddress::LocalHost);
    TestHandler handler{"/"};
    server.addHandler(&handler);
    // The request is HTTP/1.1 and does not ask to close, so the end of the connection comes from
    // this setting alone.
    server.setKeepAlive(false);
    ASSERT_TRUE(server.openPort(0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("GET /x HTTP/1.1\r\n\r\n");
    QByteArray got;
    // Each poll collects what has arrived before it checks the state, and the read after the loop
    // picks up anything left when the connection ended.
    ASSERT_TRUE(stationtest::waitFor([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5000));
    got += socket.readAll();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(got.endsWith("/x:"));
}

} // namespace
