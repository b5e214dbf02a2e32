// The HTTPS server of the value-added services against real TLS clients: curl, openssl
// s_client and a Node client that controls how the bytes are cut into records.
#include "vas/server/CRestServerEx.h"

#include "TestIdentity.h"

#include "libCommon/http/IHttpHandler.h"

#include "stationtest/ListenerSoak.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <vector>

#include <csignal>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

using libcommon::http::CHttpRequest;

namespace {

using vastest::FileProvider;
using vastest::identity;

class EchoHandler : public libcommon::http::IHttpHandler
{
public:
    QString getBasePath() const override { return "/v2gExt"; }
    bool handleRequest(CHttpRequest* request) override
    {
        requests.append(request->getRawRequest());
        if (request->getPath() == "/v2gExt/later") {
            pending.append(request);
            return false;
        }
        request->setResponseBody("echo:" + request->getBody());
        return true;
    }
    // Answers the oldest deferred request (its connection may be gone by now).
    void answerLater(const QByteArray& body)
    {
        CHttpRequest* request = pending.takeFirst();
        request->setResponseBody(body);
        Q_EMIT signalHandlerFinished(request);
    }
    QList<CHttpRequest*> pending;
    bool handleHttpData(CHttpRequest*, const QByteArray&) override { return true; }
    QList<QByteArray> requests;
};

struct ServerFixture : ::testing::Test
{
    ServerFixture() : server(nullptr, 1, true)
    {
        server.getWorker().addHandler(&handler);
        server.setConfigProvider(&provider);
        server.setPollInterval(100);
        // Every block handed to the worker, as the server cut them.
        QObject::connect(&server, &restex::CRestServerEx::sigNewData, &server,
                         [this](uint, const QByteArray& data) {
                             std::lock_guard<std::mutex> lock(blocksLock);
                             blocks.push_back(data);
                         }, Qt::DirectConnection);
    }
    void open()
    {
        ASSERT_TRUE(server.openPort(0));
        port = server.boundPort();
        ASSERT_GT(port, 0);
    }
    std::vector<QByteArray> takeBlocks()
    {
        std::lock_guard<std::mutex> lock(blocksLock);
        return std::exchange(blocks, {});
    }
    QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                   int* exitCode = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        if (exitCode)
            *exitCode = process.exitCode();
        return process.readAllStandardOutput();
    }
    QJsonObject node(const QStringList& parts, int gapMs, int waitMs = 3000, const QString& host = "::1")
    {
        const QJsonObject options{{"host", host}, {"port", port}, {"ca", identity().certificate()},
                               {"parts", QJsonArray::fromStringList(parts)}, {"gapMs", gapMs}, {"waitMs", waitMs}};
        const QByteArray out = run("node", {QString(VAS_TEST_DATA) + "/tls_client.js",
                                            QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact))});
        return QJsonDocument::fromJson(out).object();
    }

    FileProvider provider;
    EchoHandler handler;
    restex::CRestServerEx server;
    int port = -1;
    std::mutex blocksLock;
    std::vector<QByteArray> blocks;
};

TEST_F(ServerFixture, CurlOverIpv6AndIpv4Mapped)
{
    open();
    for (const QString& host : {QString("[::1]"), QString("127.0.0.1"), QString("localhost")}) {
        const QByteArray out = run("curl", {"-sS", "--max-time", "10", "--cacert", identity().certificate(), "-d",
                                            "{\"vin\":\"X\"}", QString("https://%1:%2/v2gExt/vin").arg(host).arg(port)});
        EXPECT_EQ(out, "echo:{\"vin\":\"X\"}") << host.toStdString();
    }
    const QByteArray missing = run("curl", {"-sS", "--max-time", "10", "--cacert", identity().certificate(), "-w",
                                            "%{http_code}", QString("https://[::1]:%1/else").arg(port)});
    EXPECT_EQ(missing, "404");
}

TEST_F(ServerFixture, OnlyTls12AndAboveShakeHands)
{
    open();
    const QString connect = QString("[::1]:%1").arg(port);
    int code = 0;
    run("openssl", {"s_client", "-connect", connect, "-tls1_1", "-CAfile", identity().certificate()}, "", &code);
    EXPECT_NE(code, 0);
    const QByteArray out = run("openssl", {"s_client", "-quiet", "-connect", connect, "-tls1_2", "-CAfile",
                                           identity().certificate()},
                               "GET /v2gExt/x HTTP/1.1\r\nConnection: close\r\n\r\n", &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.startsWith("HTTP/1.1 200 OK\r\n")) << out.toStdString();
}

TEST_F(ServerFixture, HeaderInThreeRecordsIsOneBlockAndOneRequest)
{
    open();
    const QJsonObject result = node({"POST /v2gExt/vin HTTP/1.1\r\nHo", "st: x\r\nContent-Length: 4\r\n", "\r\n", "body"}, 60, 1000);
    EXPECT_TRUE(result["data"].toString().endsWith("\r\n\r\necho:body")) << result["data"].toString().toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return !handler.requests.isEmpty(); }, 2000));
    EXPECT_EQ(handler.requests.size(), 1);
    const auto cut = takeBlocks();
    ASSERT_EQ(cut.size(), 2u) << "held until the header end, then each read";
    EXPECT_EQ(cut[0], "POST /v2gExt/vin HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(cut[1], "body");
}

TEST_F(ServerFixture, SixteenKiBWithoutTerminatorArePassedOn)
{
    open();
    node({QString(16384, 'a'), "bc"}, 60, 1000);
    const auto cut = takeBlocks();
    ASSERT_GE(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 16384);
    if (cut.size() > 1) {
        EXPECT_EQ(cut[1], "bc");
    }
}

TEST_F(ServerFixture, NoKeepAliveEndsTheConnectionWithinAboutASecond)
{
    server.setPollInterval(1000);
    open();
    const QJsonObject closing = node({"GET /v2gExt/a HTTP/1.1\r\nConnection: close\r\n\r\n"}, 0, 4000);
    EXPECT_TRUE(closing["data"].toString().startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(closing["ended"].toBool());
    EXPECT_LT(closing["endedAfterLastWriteMs"].toInt(), 1600);

    const QJsonObject kept = node({"GET /v2gExt/a HTTP/1.1\r\n\r\n", "GET /v2gExt/b HTTP/1.1\r\n\r\n"}, 300, 1800);
    EXPECT_FALSE(kept["ended"].toBool()) << "kept alive for the next request";
    EXPECT_EQ(kept["data"].toString().count("HTTP/1.1 200 OK"), 2);
}

TEST_F(ServerFixture, BadPeersEndOnlyTheirConnection)
{
    stationtest::LogCapture log;
    open();
    {
        // Not TLS at all: the handshake fails, the loop goes on.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(plain.waitForConnected(2000));
        plain.write("GET / HTTP/1.1\r\n\r\n");
        plain.waitForBytesWritten(1000);
        EXPECT_TRUE(stationtest::waitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState
                                                      || !plain.waitForReadyRead(10); }, 3000));
    }
    // Leaves before its header is complete: nothing reaches the worker.
    node({"GET /v2gExt/half HTTP/1.1\r\n"}, 0, 300);
    // A peer that leaves without a close notification is a protocol error to OpenSSL 3; on a
    // busy machine it may leave before the server has ended the handshake.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains("closed") || log.contains("while receiving data")
                                                  || log.contains("unexpected eof while reading"); }, 3000))
        << log.dump().toStdString();
    EXPECT_TRUE(takeBlocks().empty());
    // An oversized header gets 431 and the end of its connection.
    const QJsonObject big = node({"GET /v2gExt/x HTTP/1.1\r\nX: " + QString(9000, 'a') + "\r\n\r\n"}, 0, 3000);
    EXPECT_TRUE(big["data"].toString().startsWith("HTTP/1.1 431 ")) << big["data"].toString().left(80).toStdString();
    EXPECT_TRUE(big["ended"].toBool());

    const QJsonObject fine = node({"GET /v2gExt/ok HTTP/1.1\r\nConnection: close\r\n\r\n"}, 0);
    EXPECT_TRUE(fine["data"].toString().endsWith("echo:"));
}

TEST_F(ServerFixture, ALateAnswerNeverReachesTheNextConnectionOnTheSameDescriptor)
{
    stationtest::LogCapture log;
    open();
    // The first client asks, then leaves before the answer.
    node({"GET /v2gExt/later HTTP/1.1\r\n\r\n"}, 0, 300);
    ASSERT_TRUE(stationtest::waitFor([&] { return handler.pending.size() == 1; }, 3000));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("closed") || log.contains("while receiving data"); }, 3000));
    // The second gets the descriptor the first had.
    QProcess second;
    const QJsonObject options{{"host", "::1"}, {"port", port}, {"ca", identity().certificate()},
                           {"parts", QJsonArray{"GET /v2gExt/later HTTP/1.1\r\nConnection: close\r\n\r\n"}},
                           {"gapMs", 0}, {"waitMs", 4000}};
    second.start("node", {QString(VAS_TEST_DATA) + "/tls_client.js", QJsonDocument(options).toJson(QJsonDocument::Compact)});
    ASSERT_TRUE(stationtest::waitFor([&] { return handler.pending.size() == 2; }, 5000));
    const QStringList accepted = log.lines().filter("Got new connection: fd=");
    ASSERT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted[0].section('=', 1), accepted[1].section('=', 1)) << "the kernel reused the descriptor";

    handler.answerLater("for-the-first");
    handler.answerLater("for-the-second");
    ASSERT_TRUE(stationtest::waitFor([&] { return second.state() == QProcess::NotRunning; }, 6000));
    const QString data = QJsonDocument::fromJson(second.readAllStandardOutput())["data"].toString();
    EXPECT_FALSE(data.contains("for-the-first")) << data.toStdString();
    EXPECT_TRUE(data.endsWith("\r\n\r\nfor-the-second")) << data.toStdString();
}

TEST_F(ServerFixture, OpenPortRules)
{
    restex::CRestServerEx bare(nullptr, 1, true);
    EXPECT_FALSE(bare.openPort(0)) << "no provider";
    open();
    EXPECT_FALSE(server.openPort(port)) << "loop still running";
    stationtest::LogCapture log;
    server.stopServer();
    EXPECT_TRUE(log.contains("[CRestServerEx] Server exited"));
    EXPECT_TRUE(server.openPort(port)) << "the same listening socket again";
    EXPECT_EQ(server.boundPort(), port);
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains("[CRestServerEx] Execture Server Task false"); }, 2000));
    const QJsonObject fine = node({"GET /v2gExt/ok HTTP/1.1\r\nConnection: close\r\n\r\n"}, 0);
    EXPECT_TRUE(fine["data"].toString().endsWith("echo:"));
}

TEST_F(ServerFixture, StopServerKeepsOpenConnections)
{
    open();
    QProcess client;
    const QJsonObject options{{"host", "::1"}, {"port", port}, {"ca", identity().certificate()},
                           {"parts", QJsonArray{"GET /v2gExt/1 HTTP/1.1\r\n\r\n", "GET /v2gExt/2 HTTP/1.1\r\n\r\n"}},
                           {"gapMs", 1500}, {"waitMs", 2500}};
    client.start("node", {QString(VAS_TEST_DATA) + "/tls_client.js", QJsonDocument(options).toJson(QJsonDocument::Compact)});
    ASSERT_TRUE(stationtest::waitFor([&] { return handler.requests.size() == 1; }, 5000));
    server.stopServer();
    ASSERT_TRUE(stationtest::waitFor([&] { return client.state() == QProcess::NotRunning; }, 8000));
    EXPECT_EQ(handler.requests.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(client.readAllStandardOutput())["data"].toString().count("HTTP/1.1 200"), 2);
}

TEST_F(ServerFixture, EmptyResponseWritesNothingAndKeepsTheConnection)
{
    stationtest::LogCapture log;
    open();
    QProcess client;
    const QJsonObject options{{"host", "::1"}, {"port", port}, {"ca", identity().certificate()},
                           {"parts", QJsonArray{"GET /v2gExt/1 HTTP/1.1\r\n\r\n", "GET /v2gExt/2 HTTP/1.1\r\n\r\n"}},
                           {"gapMs", 800}, {"waitMs", 2000}};
    client.start("node", {QString(VAS_TEST_DATA) + "/tls_client.js", QJsonDocument(options).toJson(QJsonDocument::Compact)});
    ASSERT_TRUE(stationtest::waitFor([&] { return handler.requests.size() == 1; }, 5000));
    const QString line = log.lines().filter("Got new connection: fd=").value(0);
    const uint fd = line.section('=', 1).toUInt();
    QMetaObject::invokeMethod(&server, "onRequestFinished", Q_ARG(uint, fd), Q_ARG(QByteArray, QByteArray()),
                              Q_ARG(bool, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return client.state() == QProcess::NotRunning; }, 5000));
    const QJsonObject result = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    EXPECT_EQ(result["data"].toString().count("HTTP/1.1 200"), 2);
    EXPECT_FALSE(result["ended"].toBool());
}

TEST_F(ServerFixture, ConnectionsAtAnotherLocalAddressAreRefused)
{
    stationtest::LogCapture log;
    server.setAllowedLocalAddress(QHostAddress("::1"));
    open();
    const QJsonObject refused = node({"GET /v2gExt/x HTTP/1.1\r\n\r\n"}, 0, 2000, "127.0.0.1");
    EXPECT_TRUE(refused["data"].toString().isEmpty());
    EXPECT_TRUE(refused["ended"].toBool());
    EXPECT_TRUE(log.contains("[CRestServerEx] Connection at another local address refused"));
    const QJsonObject allowed = node({"GET /v2gExt/x HTTP/1.1\r\nConnection: close\r\n\r\n"}, 0, 2000, "::1");
    EXPECT_TRUE(allowed["data"].toString().endsWith("echo:"));
}

TEST(ServerThreads, ServerInItsOwnThreadWorkerInTheCreatingOne)
{
    // As the service object runs it: the server object moved to a thread of its own, the
    // worker and the handler left in the thread that made it.
    FileProvider provider;
    EchoHandler handler;
    auto* server = new restex::CRestServerEx(nullptr, 1, true);
    server->getWorker().addHandler(&handler);
    server->setConfigProvider(&provider);
    server->setPollInterval(100);
    QThread serving;
    server->moveToThread(&serving);
    serving.start();
    ASSERT_TRUE(server->openPort(0));
    const int port = server->boundPort();
    QProcess curl;
    curl.start("curl", {"-sS", "--max-time", "10", "--cacert", identity().certificate(), "-d", "x",
                        QString("https://[::1]:%1/v2gExt/a").arg(port)});
    ASSERT_TRUE(stationtest::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(curl.readAllStandardOutput(), "echo:x");
    EXPECT_EQ(handler.requests.size(), 1);
    serving.quit();
    serving.wait();
    delete server;
}

TEST(ServerPool, ThreadLimitRaisedByConnectionsPlusTen)
{
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    {
        restex::CRestServerEx server(nullptr, 3, true);
        EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), before + 13);
    }
}

// Answers every request with a fixed body and keeps nothing of it.
class QuietHandler : public libcommon::http::IHttpHandler
{
public:
    QString getBasePath() const override { return "/v2gExt"; }
    bool handleRequest(CHttpRequest* request) override
    {
        request->setResponseBody("ok");
        return true;
    }
    bool handleHttpData(CHttpRequest*, const QByteArray&) override { return true; }
};

// What clients that stop before their handshake or mid-header leave behind: 2,000 that leave
// mid-ClientHello and 2,000 that leave mid-header after TLS (or are refused at the limit), 200
// of each that stall (four served until the handshake or header time-out, the rest refused),
// and 2,000 whole requests: no connection stays, the resident set stays within 8 MB. Fewer
// than on the plain listeners: each costs a handshake. What grows is the malloc arenas of the
// pool's threads, bounded by the thread limit, not by the clients. The backlog is larger than
// the service's one, so that the bursts of stalled clients are not paced by SYN retries.
TEST(ServerLimits, ClientsThatStopMidRequestHoldNothing)
{
    // The clients write to connections the server ended: no SIGPIPE for them.
    ::signal(SIGPIPE, SIG_IGN);
    stationtest::LogCapture log;
    FileProvider provider;
    QuietHandler handler;
    restex::CRestServerEx server(nullptr, 16, true);
    server.getWorker().addHandler(&handler);
    server.setConfigProvider(&provider);
    server.setPollInterval(100);
    server.setHeaderTimeout(1000);
    server.setIdleTimeout(3000);
    ASSERT_TRUE(server.openPort(0));

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const QByteArray request = "GET /v2gExt/a HTTP/1.1\r\nConnection: close\r\n\r\n";
    stationtest::SoakPlan plan;
    plan.port = server.boundPort();
    plan.partial = std::string("\x16\x03\x01\x02\x00\x01", 6); // a ClientHello's first bytes
    plan.complete = [&](int fd) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        QByteArray answer;
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.constData(), request.size()) == request.size()) {
            char chunk[1024];
            // Up to the body's end, not the server's close: that comes at its next look.
            for (int n; !answer.endsWith("\r\n\r\nok") && (n = SSL_read(ssl, chunk, sizeof chunk)) > 0;)
                answer.append(chunk, n);
        }
        SSL_free(ssl);
        return answer.startsWith("HTTP/1.1 200 OK") && answer.endsWith("\r\n\r\nok");
    };
    plan.slowDropWithinMs = 20000;
    plan.halfOpen = plan.completeRequests = 2000;
    plan.slow = 200;
    // One at a time: a burst overflows the accept queue, and the kernel's SYN retries, not
    // the server, would set the pace.
    plan.halfOpenBatch = 1;
    stationtest::SoakPlan midHeader = plan;
    midHeader.begin = [&](int fd) {
        // The client's TLS state goes at once (freeing it sends nothing); the descriptor stays.
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        const bool shaken = SSL_connect(ssl) == 1;
        const bool ok = shaken ? SSL_write(ssl, "GET /v2gExt/a HTTP/1.1\r\nX: ", 27) == 27
                               : ::recv(fd, nullptr, 0, MSG_DONTWAIT | MSG_PEEK) <= 0; // refused at the limit
        SSL_free(ssl);
        return ok;
    };
    midHeader.completeRequests = 0;
    // The worker and handler answer in this thread: the clients run in another.
    const auto soak = [&](const stationtest::SoakPlan& which) {
        auto done = std::async(std::launch::async, [&] { return stationtest::soakListener(which); });
        EXPECT_TRUE(stationtest::waitForEvents([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                         240000));
        return done.get();
    };
    soak(stationtest::warmUpOf(plan, 100));
    soak(stationtest::warmUpOf(midHeader, 100));
    ASSERT_TRUE(stationtest::waitFor([&] { return server.openConnections() == 0; }, 5000));
    // The clients' freed memory goes back too: what stays is what the server holds.
    malloc_trim(0);
    const long before = stationtest::residentKiB(getpid());

    const stationtest::SoakResult cut = soak(plan);
    stationtest::expectSoakServed(plan, cut);
    stationtest::expectSoakServed(midHeader, soak(midHeader));
    EXPECT_TRUE(stationtest::waitFor([&] { return server.openConnections() == 0; }, 5000)) << server.openConnections();
    malloc_trim(0);
    const long after = stationtest::residentKiB(getpid());
    if (after - before >= 8 * 1024)
        stationtest::printResidentParts("after", getpid());
    stationtest::expectResidentGrowthBelow(before, after, 8 * 1024);
    EXPECT_TRUE(log.contains("[CRestServerEx] Connection limit of 4 reached, refusing new connections"));
    EXPECT_TRUE(log.contains("timed out (header not ended, or idle), closing"));
    SSL_CTX_free(context);
}

} // namespace
