// The request worker when answers come back through the handler's signal while connections
// end: a server moved to a thread of its own, as the SECC daemon's value-added services run
// it, with clients that hang up at any moment.
#include "libCommon/http/CRequestWorker.h"
#include "libCommon/http/CRestServer.h"

#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace libcommon::http;

namespace {

// Answers through its signal before it returns, as the value-added services' handler does;
// a chunked request waits for its body's end.
class SignallingHandler : public IHttpHandler
{
public:
    QString getBasePath() const override { return QStringLiteral("/"); }
    bool handleRequest(CHttpRequest* request) override
    {
        if (request->isChunked())
            return false;
        request->setResponseBody(request->getPath().toUtf8());
        Q_EMIT signalHandlerFinished(request);
        return true;
    }
    bool handleHttpData(CHttpRequest* request, const QByteArray& data) override
    {
        body += data;
        if (!body.endsWith("0\r\n\r\n"))
            return false;
        request->setResponseBody("chunked");
        Q_EMIT signalHandlerFinished(request);
        return true;
    }
    QByteArray body;
};

// A request answered through the signal frees its object; the next pipelined request may get
// the same address and must not be taken for the answered one.
TEST(RequestWorker, ANewRequestAtTheAddressOfAnAnsweredOneWaitsForItsOwnAnswer)
{
    CRequestWorker worker;
    SignallingHandler handler;
    worker.addHandler(&handler);
    std::vector<QByteArray> responses;
    QObject::connect(&worker, &CRequestWorker::signalFinished,
                     [&](uint, const QByteArray& response, bool) { responses.push_back(response); });
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        responses.clear();
        handler.body.clear();
        const uint id = uint(100 + round);
        worker.onSocketData(id, "GET /first HTTP/1.1\r\n\r\n"
                                "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
        ASSERT_EQ(responses.size(), 1u) << "the chunked request is answered before its body ended";
        EXPECT_TRUE(responses[0].endsWith("\r\n\r\n/first"));
        worker.onSocketData(id, "0\r\n\r\n");
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_TRUE(responses[1].endsWith("\r\n\r\nchunked"));
        worker.onConnectionClosed(id);
    }
}

// One client: connects, sends pipelined requests, reads some or none of the answers and hangs
// up, now and then with a reset. Returns the bytes it read.
std::string client(quint16 port, int variant)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string requests;
        for (int i = 0; i <= variant % 4; ++i)
            requests += "GET /r" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
        if (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) > 0 && variant % 3 == 0) {
            timeval limit{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                got.assign(buffer, size_t(n));
        }
        if (variant % 5 == 0) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    ::close(fd);
    return got;
}

TEST(RestServer, ConnectionsEndingWhileAnswersComeBackFromTheHandlersThread)
{
    QThread serving;
    serving.setObjectName(QStringLiteral("serving"));
    serving.start();
    // The handler stays in this thread; the server goes to its own, as the services' do.
    SignallingHandler handler;
    auto* server = new CRestServer(QHostAddress::LocalHost);
    server->addHandler(&handler);
    server->moveToThread(&serving);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [&] { port = server->openPort(0) ? server->port() : 0; }, Qt::BlockingQueuedConnection);
    ASSERT_NE(port, 0);

    std::atomic<int> answered{0};
    for (int round = 0; round < 150; ++round) {
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c) {
            clients.emplace_back([&, c, round] {
                if (client(port, round * 8 + c).rfind("HTTP/1.1 200 OK\r\n", 0) == 0)
                    ++answered;
                ++done;
            });
        }
        // This thread runs the handler's and the worker's events meanwhile.
        EXPECT_TRUE(stationtest::waitFor([&] { return done == 8; }, 10000));
        for (std::thread& t : clients)
            t.join();
    }
    EXPECT_GT(answered.load(), 0);

    // Still serving: a request that waits for its answer gets it whole.
    std::string last;
    std::atomic<bool> finished{false};
    std::thread waiting([&] {
        last = client(port, 3);
        finished = true;
    });
    EXPECT_TRUE(stationtest::waitFor([&] { return finished.load(); }, 10000));
    waiting.join();
    EXPECT_EQ(last.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << last;

    QMetaObject::invokeMethod(
        server,
        [&] {
            server->closePort();
            server->moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    delete server;
    serving.quit();
    serving.wait();
}

} // namespace
