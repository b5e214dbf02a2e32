// The listener in this process on an ephemeral loopback port, with clients on raw sockets in
// their own threads: request bodies that follow their head late, up to the body limit and past
// it, heads sent a byte at a time, and the answers to what the listener refuses; curl through
// nginx as the web front end (port 8080: own network namespace).

#include "core/Answers.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <stationtest/LogCapture.h>
#include <stationtest/NginxFront.h>
#include <stationtest/RawHttp.h>
#include <stationtest/ScratchRoot.h>
#include <stationtest/Wait.h>

#include <QHttpEngine/QHttpSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Answers POST /api/v2/jwt/logout with the length and a checksum of the body it was handed.
class cEchoHandler : public cOpenAPIHandler
{
public:
    using cOpenAPIHandler::cOpenAPIHandler;
    void postLogout() override
    {
        auto* request = caller();
        if (!request)
            return;
        const QByteArray body = request->getRawSocket()->readAll();
        quint32 sum = 0;
        for (const char c : body)
            sum = sum * 31 + static_cast<unsigned char>(c);
        pellworth::answer::json(request, 200,
                                QJsonDocument(QJsonObject{{QStringLiteral("bytes"), body.size()},
                                                          {QStringLiteral("sum"), double(sum)}}));
    }
};

quint32 checksum(const std::string& body)
{
    quint32 sum = 0;
    for (const char c : body)
        sum = sum * 31 + static_cast<unsigned char>(c);
    return sum;
}

using stationtest::sendAll;

int status(const std::string& answer) { return stationtest::httpStatus(answer); }

QJsonObject jsonBody(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? QJsonObject()
                                    : QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(end + 4))).object();
}

std::string head(const std::string& method, size_t contentLength, const std::string& extra = {})
{
    return method + " /api/v2/jwt/logout HTTP/1.1\r\nHost: station\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + std::to_string(contentLength) + "\r\n" + extra + "\r\n";
}

class Requests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler = QSharedPointer<cEchoHandler>::create(store);
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 0,
                                                      pellworth::ListenerLimits{});
        server->run();
        ASSERT_TRUE(server->isListening());
    }

    // The client runs in its own thread while the server's event loop runs in this one.
    std::string exchange(const std::function<void(int)>& client)
    {
        std::string answer;
        std::atomic<bool> done{false};
        const quint16 port = server->serverPort();
        std::thread thread([&] {
            const int fd = stationtest::connectLoopback(port);
            if (fd >= 0) {
                client(fd);
                answer = stationtest::readToEnd(fd, 20000);
                ::close(fd);
            }
            done = true;
        });
        EXPECT_TRUE(stationtest::waitFor([&] { return done.load(); }, 60000));
        thread.join();
        return answer;
    }

    cDatabase store{3600000};
    QSharedPointer<cEchoHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
};

// A body that follows its head 0.3 s later is read whole and served up to the router's body
// limit, whatever its size against the head's bound; one byte past the limit is answered 413
// with a JSON body before any of it is sent.
TEST_F(Requests, LateBodiesUpToTheBodyLimitAreServed)
{
    const qint64 limit = server->requestHandler().bodyLimit();
    ASSERT_EQ(limit, OpenAPI::OAIApiRequestHandler::kDefaultBodyLimit);
    for (const size_t size : {size_t(1), size_t(32000), size_t(33000), size_t(100000), size_t(limit)}) {
        std::string body(size, 'x');
        for (size_t i = 0; i < size; i += 7)
            body[i] = char('a' + i % 26);
        const std::string answer = exchange([&](int fd) {
            sendAll(fd, head("POST", size));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sendAll(fd, body);
        });
        ASSERT_EQ(status(answer), 200) << size << ": " << answer.substr(0, 200);
        const QJsonObject echoed = jsonBody(answer);
        EXPECT_EQ(echoed.value(QStringLiteral("bytes")).toInt(), int(size));
        EXPECT_EQ(quint32(echoed.value(QStringLiteral("sum")).toDouble()), checksum(body)) << size;
    }

    // Answered on the head alone: the client that sends its whole body all the same still reads
    // the answer (its bytes are drained, not met with a reset).
    const std::string past = exchange([&](int fd) {
        sendAll(fd, head("POST", size_t(2 * limit)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendAll(fd, std::string(size_t(2 * limit), 'x'));
    });
    EXPECT_EQ(status(past), 413) << past;
    EXPECT_EQ(jsonBody(past).value(QStringLiteral("status")).toInt(), 413) << past;
}

// Head and body in pieces of any size: one byte at a time, the head's end split across two
// sends, bytes past the announced body (dropped, not read as body), empty lines before the
// request line, and a client waiting for "100 Continue".
TEST_F(Requests, RequestsInPiecesAreReadAsOne)
{
    const std::string body = R"({"a":1})";
    struct Case
    {
        const char* name;
        std::function<void(int)> send;
        bool continues;
    };
    const std::string whole = head("POST", body.size()) + body;
    const Case cases[] = {
        {"byte by byte",
         [&](int fd) {
             for (const char c : whole)
                 sendAll(fd, std::string(1, c));
         },
         false},
        {"split in the blank line",
         [&](int fd) {
             const size_t split = whole.find("\r\n\r\n") + 3;
             sendAll(fd, whole.substr(0, split));
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
             sendAll(fd, whole.substr(split));
         },
         false},
        {"bytes past the body", [&](int fd) { sendAll(fd, whole + "GARBAGE AFTER THE BODY"); }, false},
        {"empty lines first", [&](int fd) { sendAll(fd, "\r\n\r\n" + whole); }, false},
        {"expect continue",
         [&](int fd) {
             sendAll(fd, head("POST", body.size(), "Expect: 100-continue\r\n"));
             char buffer[64] = {};
             pollfd entry{fd, POLLIN, 0};
             if (::poll(&entry, 1, 5000) == 1 && ::recv(fd, buffer, sizeof buffer - 1, 0) > 0
                 && std::string(buffer) == "HTTP/1.1 100 Continue\r\n\r\n")
                 sendAll(fd, body);
         },
         true},
    };
    for (const Case& c : cases) {
        const std::string answer = exchange(c.send);
        ASSERT_EQ(status(answer), 200) << c.name << ": " << answer;
        EXPECT_EQ(jsonBody(answer).value(QStringLiteral("bytes")).toInt(), int(body.size())) << c.name;
        EXPECT_EQ(quint32(jsonBody(answer).value(QStringLiteral("sum")).toDouble()), checksum(body)) << c.name;
    }
}

// A client that closes its sending side before its body is whole still reads a 400 with a JSON
// body; one that closes it after a whole request gets its answer.
TEST_F(Requests, HalfClosedClientsReadTheirAnswer)
{
    const std::string shortBody = exchange([&](int fd) {
        sendAll(fd, head("POST", 100) + "{\"a\":");
        ::shutdown(fd, SHUT_WR);
    });
    EXPECT_EQ(status(shortBody), 400) << shortBody;
    EXPECT_EQ(jsonBody(shortBody).value(QStringLiteral("error")).toString(), QStringLiteral("Bad Request")) << shortBody;

    const std::string shortHead = exchange([&](int fd) {
        sendAll(fd, "POST /api/v2/jwt/logout HTTP/1.1\r\nHost: sta");
        ::shutdown(fd, SHUT_WR);
    });
    EXPECT_EQ(status(shortHead), 400) << shortHead;

    const std::string whole = exchange([&](int fd) {
        sendAll(fd, head("POST", 2) + "{}");
        ::shutdown(fd, SHUT_WR);
    });
    EXPECT_EQ(status(whole), 200) << whole;
}

// Through the web front end, which sends head and body to the daemon as it receives them: bodies
// from 33 KB up to the front end's and the router's 1 MiB are served.
TEST_F(Requests, BodiesThroughTheFrontEndAreServed)
{
    stationtest::ScratchRoot scratch;
    stationtest::NginxFront nginx;
    QString error;
    ASSERT_TRUE(nginx.start(scratch.path() + QStringLiteral("/nginx"), 8080, server->serverPort(), &error))
        << qPrintable(error);
    for (const int size : {32000, 33000, 100000, 1024 * 1024}) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        const std::string body(size_t(size), 'b');
        file.write(body.data(), size);
        file.flush();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("30"),
                    QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                    QLatin1Char('@') + file.fileName(), QStringLiteral("http://127.0.0.1:8080/api/v2/jwt/logout")});
        ASSERT_TRUE(stationtest::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 40000)) << size;
        const std::string answer = curl.readAllStandardOutput().toStdString();
        // curl shows a "100 Continue" ahead of the answer when it asked for one.
        const size_t last = answer.rfind("HTTP/1.");
        ASSERT_NE(last, std::string::npos) << size;
        EXPECT_EQ(status(answer.substr(last)), 200) << size << ": " << answer.substr(0, 300);
        EXPECT_EQ(jsonBody(answer.substr(last)).value(QStringLiteral("bytes")).toInt(), size);
        EXPECT_EQ(quint32(jsonBody(answer.substr(last)).value(QStringLiteral("sum")).toDouble()), checksum(body));
    }
}

// Listener settings that are no whole number keep their default, numbers out of range are taken
// at their floor or ceiling, unknown keys are ignored; each is logged once.
TEST(ListenerSettings, BadValuesAreLoggedAndReplaced)
{
    using Limits = pellworth::ListenerLimits;
    const struct
    {
        const char* file;
        void (*expect)(Limits&);
        const char* line;
    } cases[] = {
        {R"({"headTimeoutMs": 1})", [](Limits& l) { l.headTimeoutMs = 1000; },
         "setting headTimeoutMs 1 is below its floor of 1000: 1000 taken"},
        {R"({"maxTargetBytes": 1})", [](Limits& l) { l.maxTargetBytes = 1024; },
         "setting maxTargetBytes 1 is below its floor of 1024: 1024 taken"},
        {R"({"requestTimeoutMs": 0})", [](Limits& l) { l.requestTimeoutMs = 1000; },
         "setting requestTimeoutMs 0 is below its floor of 1000: 1000 taken"},
        {R"({"streamStallMs": -5})", [](Limits& l) { l.streamStallMs = 5000; },
         "setting streamStallMs -5 is below its floor of 5000: 5000 taken"},
        {R"({"maxHeadBytes": 1e12})", [](Limits& l) { l.maxHeadBytes = 1024 * 1024; },
         "setting maxHeadBytes 1000000000000 is above its ceiling of 1048576: 1048576 taken"},
        {R"({"maxConnections": 2})",
         [](Limits& l) {
             l.maxConnections = 16;
             l.maxEventStreams = 8;
         },
         "setting maxConnections 2 is below its floor of 16: 16 taken"},
        // The default of 32 streams yields to fewer connections as a setting would.
        {R"({"maxConnections": 16})",
         [](Limits& l) {
             l.maxConnections = 16;
             l.maxEventStreams = 8;
         },
         nullptr},
        {R"({"maxConnections": 100000})", [](Limits& l) { l.maxConnections = 512; },
         "setting maxConnections 100000 is above its ceiling of 512: 512 taken"},
        {R"({"maxEventStreams": 0})", [](Limits& l) { l.maxEventStreams = 1; },
         "setting maxEventStreams 0 is below its floor of 1: 1 taken"},
        // Streams leave half of the connections to requests.
        {R"({"maxConnections": 40, "maxEventStreams": 32})",
         [](Limits& l) {
             l.maxConnections = 40;
             l.maxEventStreams = 20;
         },
         "setting maxEventStreams 32 is above its ceiling of 20: 20 taken"},
        {R"({"headTimeoutMs": "3000"})", [](Limits&) {}, "setting headTimeoutMs \"3000\" is no whole number: the default 3000 holds"},
        {R"({"requestTimeoutMs": 2500.5})", [](Limits&) {},
         "setting requestTimeoutMs 2500.5 is no whole number: the default 10000 holds"},
        {R"({"maxTargetBytes": null})", [](Limits&) {}, "setting maxTargetBytes null is no whole number: the default 8192 holds"},
        {R"({"streamStallMs": [30000]})", [](Limits&) {},
         "setting streamStallMs [30000] is no whole number: the default 20000 holds"},
        {R"({"maxConection": 64})", [](Limits&) {}, "setting maxConection is not known: ignored"},
        {R"({"headTimeoutMs": 1)", [](Limits&) {}, "hold no JSON object"},
        {R"([{"headTimeoutMs": 1}])", [](Limits&) {}, "hold no JSON object"},
        {R"({"headTimeoutMs": 2000, "streamStallMs": 600000})",
         [](Limits& l) {
             l.headTimeoutMs = 2000;
             l.streamStallMs = 600000;
         },
         nullptr},
    };
    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    for (const auto& c : cases) {
        ASSERT_TRUE(root.writeFile(QStringLiteral("/etc/config/pellworth/listener.json"), c.file));
        log.clear();
        Limits expected;
        c.expect(expected);
        const Limits limits = Limits::fromSettings();
        EXPECT_EQ(limits.maxConnections, expected.maxConnections) << c.file;
        EXPECT_EQ(limits.maxEventStreams, expected.maxEventStreams) << c.file;
        EXPECT_EQ(limits.requestTimeoutMs, expected.requestTimeoutMs) << c.file;
        EXPECT_EQ(limits.headTimeoutMs, expected.headTimeoutMs) << c.file;
        EXPECT_EQ(limits.maxHeadBytes, expected.maxHeadBytes) << c.file;
        EXPECT_EQ(limits.maxTargetBytes, expected.maxTargetBytes) << c.file;
        EXPECT_EQ(limits.streamStallMs, expected.streamStallMs) << c.file;
        const QStringList lines = log.lines(QtWarningMsg);
        if (!c.line) {
            EXPECT_TRUE(lines.isEmpty()) << c.file << ": " << qPrintable(lines.join(QLatin1Char('\n')));
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << c.file << ": " << qPrintable(lines.join(QLatin1Char('\n')));
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("[cRestListener] listener "))) << qPrintable(lines[0]);
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.line))) << qPrintable(lines[0]);
    }
}

} // namespace
