#include "stationtest/LogCapture.h"
#include "Loopback.h"

#include "sendal/Websocket.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

using stationtest::LogCapture;
using sendaltest::Pair;
using utils::Timeout;
using websocket::CWebsocket;
using websocket::Frame;
using websocket::OpCode;
using websocket::Role;

namespace {

const QString kDefault = QStringLiteral("default");
const QString kSvc = QStringLiteral("svc");

QByteArray readExactly(utils::CSocket& socket, int count, int timeoutMs = 3000)
{
    QByteArray data;
    const Timeout deadline = Timeout::Create(timeoutMs);
    while (data.size() < count && socket.Receive(data, deadline)) {
    }
    return data;
}

QByteArray readUntilHeaderEnd(utils::CSocket& socket)
{
    QByteArray data;
    const Timeout deadline = Timeout::Create(3000);
    while (!data.contains("\r\n\r\n") && socket.Receive(data, deadline)) {
    }
    return data;
}

// Everything until the peer closes.
QByteArray readToEnd(utils::CSocket& socket)
{
    QByteArray data;
    const Timeout deadline = Timeout::Create(3000);
    while (socket.Receive(data, deadline)) {
    }
    return data;
}

QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

QByteArray keyOf(const QByteArray& request)
{
    const QRegularExpression re(QStringLiteral("\r\nSec-WebSocket-Key: ([^\r]*)\r\n"));
    return re.match(QString::fromLatin1(request)).captured(1).toLatin1();
}

// A frame as a peer writes it; the key masks the payload when given.
QByteArray frameBytes(quint8 first, const QByteArray& payload, const char* key = nullptr)
{
    QByteArray out;
    out.append(static_cast<char>(first));
    const quint8 mask = key ? 0x80 : 0;
    const int n = payload.size();
    if (n < 126) {
        out.append(static_cast<char>(mask | n));
    } else if (n < 65536) {
        out.append(static_cast<char>(mask | 126));
        out.append(static_cast<char>(n >> 8));
        out.append(static_cast<char>(n & 0xFF));
    } else {
        out.append(static_cast<char>(mask | 127));
        for (int i = 7; i >= 0; --i)
            out.append(static_cast<char>((static_cast<quint64>(n) >> (8 * i)) & 0xFF));
    }
    QByteArray body = payload;
    if (key) {
        out.append(key, 4);
        for (int i = 0; i < n; ++i)
            body[i] = static_cast<char>(body[i] ^ key[i % 4]);
    }
    return out + body;
}

bool sendRaw(utils::CSocket& socket, const QByteArray& bytes)
{
    return socket.SendAll(bytes, Timeout::Create(3000));
}

const char kOkResponse[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: {accept}\r\n\r\n";

// Runs a client handshake against a scripted peer that answers with the response, where
// "{accept}" stands for the right accept value.
struct ClientHandshake
{
    Pair pair;
    CWebsocket engine{pair.client, Role::Client, 65535};
    QByteArray request;
    bool result = false;

    bool run(const QByteArray& response, const QString& protocols = QStringLiteral("ocpp2.0.1"), bool deflate = false,
             const QString& origin = QString(), const QByteArray& authorization = QByteArray(),
             unsigned int timeoutMs = 3000)
    {
        std::thread peer([&] {
            request = readUntilHeaderEnd(pair.server);
            QByteArray answer = response;
            answer.replace("{accept}", acceptFor(keyOf(request)));
            sendRaw(pair.server, answer);
        });
        result = engine.DoWebsocketHandshake(QStringLiteral("csms.example"), QStringLiteral("/ocpp/CP1"), origin,
                                             protocols, authorization, deflate, timeoutMs);
        peer.join();
        return result;
    }
};

TEST(SendalWebsocketClient, RequestIsExact)
{
    ClientHandshake h;
    ASSERT_TRUE(h.run(kOkResponse, QStringLiteral("ocpp2.0.1,ocpp1.6"), true, QString(), QByteArray("Basic Q1A6c2VjcmV0")));
    const QByteArray key = keyOf(h.request);
    EXPECT_EQ(key.size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_EQ(h.request,
              "GET /ocpp/CP1 HTTP/1.1\r\nHost: csms.example\r\nAuthorization: Basic Q1A6c2VjcmV0\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: "
                  + key
                  + "\r\nSec-WebSocket-Protocol: ocpp2.0.1,ocpp1.6\r\nSec-WebSocket-Extensions: "
                    "permessage-deflate;client_max_window_bits;client_no_context_takeover,"
                    "permessage-deflate;client_max_window_bits;client_no_context_takeover;server_no_context_takeover,"
                    "permessage-deflate\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(h.engine.deflateRsvBit(), -1);
}

TEST(SendalWebsocketClient, RequestWithOriginAndEmptyProtocol)
{
    ClientHandshake h;
    ASSERT_TRUE(h.run(kOkResponse, QString(), false, QStringLiteral("http://station")));
    EXPECT_EQ(h.request,
              "GET /ocpp/CP1 HTTP/1.1\r\nHost: csms.example\r\nOrigin: http://station\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: "
                  + keyOf(h.request) + "\r\nSec-WebSocket-Protocol: \r\nSec-WebSocket-Version: 13\r\n\r\n");
}

TEST(SendalWebsocketClient, NonceDiffersPerHandshake)
{
    std::set<QByteArray> keys;
    for (int i = 0; i < 5; ++i) {
        ClientHandshake h;
        ASSERT_TRUE(h.run(kOkResponse));
        keys.insert(keyOf(h.request));
    }
    EXPECT_EQ(keys.size(), 5u);
}

struct ResponseCase
{
    const char* name;
    const char* response;
    bool deflate;
    bool ok;
    const char* category; // of the expected line, or null for none
    const char* line;
    bool dump;
    int rsvBit;
    bool noContextTakeover;
};

class SendalWebsocketResponse : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P(SendalWebsocketResponse, IsChecked)
{
    const ResponseCase& c = GetParam();
    LogCapture log;
    ClientHandshake h;
    EXPECT_EQ(h.run(c.response, QStringLiteral("ocpp2.0.1, ocpp1.6"), c.deflate), c.ok) << log.dump().toStdString();
    if (c.line) {
        EXPECT_TRUE(log.contains(QLatin1String(c.category), QtCriticalMsg, QLatin1String(c.line)))
            << log.dump().toStdString();
    }
    const bool dumped = log.contains(kDefault, QtInfoMsg, QStringLiteral("\"HTTP/1.1 "));
    EXPECT_EQ(dumped, c.dump) << log.dump().toStdString();
    EXPECT_EQ(h.pair.client.IsValid(), c.ok) << "a failed handshake closes the socket";
    EXPECT_EQ(h.engine.deflateRsvBit(), c.rsvBit);
    EXPECT_EQ(h.engine.serverNoContextTakeover(), c.noContextTakeover);
}

#define UPGRADE "Upgrade: websocket\r\nConnection: Upgrade\r\n"
#define ACCEPT "Sec-WebSocket-Accept: {accept}\r\n"

INSTANTIATE_TEST_SUITE_P(
    Sendal, SendalWebsocketResponse,
    ::testing::Values(
        ResponseCase{"plain", kOkResponse, false, true, nullptr, nullptr, false, -1, false},
        ResponseCase{"namesInOtherCase", "HTTP/1.1 101 OK\r\nUPGRADE: WebSocket\r\nconnection: upgrade\r\nsec-websocket-accept: {accept}\r\n\r\n",
                     false, true, nullptr, nullptr, false, -1, false},
        ResponseCase{"statusLineOnly", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, false, nullptr, nullptr, false, -1, false},
        ResponseCase{"oneStatusPart", "HTTP/1.1\r\n" UPGRADE ACCEPT "\r\n", false, false, "svc",
                     "[Websocket] Invalid server handshake. Closing connection.", false, -1, false},
        ResponseCase{"oneStatusPartShown", "HTTP/1.1\r\n" UPGRADE ACCEPT "\r\n", false, false, "svc",
                     "[Websocket] Got:  (\"HTTP/1.1\")", false, -1, false},
        ResponseCase{"http10", "HTTP/1.0 101 Switching Protocols\r\n" UPGRADE ACCEPT "\r\n", false, false, "svc",
                     "[Websocket] Invalid server handshake response 101 Closing connection", false, -1, false},
        ResponseCase{"status200", "HTTP/1.1 200 OK\r\n" UPGRADE ACCEPT "\r\n", false, false, "svc",
                     "[Websocket] Invalid server handshake response 200 Closing connection", false, -1, false},
        ResponseCase{"missingAccept", "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE "\r\n", false, false, "svc",
                     "[Websocket] Server response is missing required headers for a handshake. Closing connection.", true, -1,
                     false},
        ResponseCase{"keepAliveUpgrade",
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" ACCEPT "\r\n",
                     false, false, "svc", "[Websocket] Server response with wrong headers in the handshake. Closing connection",
                     true, -1, false},
        ResponseCase{"wrongNonce", "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE "Sec-WebSocket-Accept: abc\r\n\r\n", false,
                     false, "svc", "[Websocket] Server responded with invalid nonce  abc  expected", true, -1, false},
        ResponseCase{"otherCaseProtocol", "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT "Sec-WebSocket-Protocol: OCPP1.6\r\n\r\n",
                     false, true, nullptr, nullptr, false, -1, false},
        ResponseCase{"unofferedProtocol", "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT "Sec-WebSocket-Protocol: ocpp2.0\r\n\r\n",
                     false, false, "svc", "[Websocket] Server selected unexpected sub protocol  ocpp2.0  offered:  ocpp2.0.1, ocpp1.6",
                     true, -1, false},
        ResponseCase{"unofferedExtensions",
                     "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
                     false, false, "svc",
                     "[Websocket] Server presented unexpected extensions during handshake although no extensions were "
                     "advertised. Closing connection",
                     true, -1, false},
        ResponseCase{"otherExtension",
                     "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT "Sec-WebSocket-Extensions: x-webkit-deflate-frame\r\n\r\n",
                     true, false, "default",
                     "[Websocket] Server presented unexpected extension \"x-webkit-deflate-frame\" during handshake. Closing "
                     "connection",
                     false, -1, false},
        ResponseCase{"deflateNoContextTakeover",
                     "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT
                     "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits=15; Server_No_Context_Takeover\r\n\r\n",
                     true, true, nullptr, nullptr, false, 1, true},
        ResponseCase{"twoDeflateElements",
                     "HTTP/1.1 101 Switching Protocols\r\n" UPGRADE ACCEPT
                     "Sec-WebSocket-Extensions: permessage-deflate, permessage-deflate; server_no_context_takeover\r\n\r\n",
                     true, true, nullptr, nullptr, false, 1, false}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(SendalWebsocketClient, TerminatorSplitAcrossReadsAndEarlyFrameKept)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    const QByteArray early = frameBytes(0x81, "hello");
    std::thread peer([&] {
        const QByteArray request = readUntilHeaderEnd(p.server);
        QByteArray answer = QByteArray(kOkResponse).replace("{accept}", acceptFor(keyOf(request)));
        sendRaw(p.server, answer.left(answer.size() - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        sendRaw(p.server, "\n" + early);
    });
    EXPECT_TRUE(engine.DoWebsocketHandshake(QStringLiteral("h"), QStringLiteral("/"), QString(), QString(), QByteArray(),
                                            false, 3000));
    peer.join();
    EXPECT_EQ(engine.pendingBytes(), early);
    Frame frame;
    ASSERT_TRUE(engine.ReceiveFrame(frame, 100));
    EXPECT_EQ(frame.payload, QByteArray("hello"));
    EXPECT_EQ(frame.opCode, OpCode::Text);
    EXPECT_TRUE(frame.fin);
}

TEST(SendalWebsocketClient, HeaderWithoutTerminatorHitsTheLimit)
{
    LogCapture log;
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    std::thread peer([&] {
        readUntilHeaderEnd(p.server);
        QByteArray junk = "HTTP/1.1 101 Switching Protocols\r\n";
        while (junk.size() < 20000)
            junk += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
        sendRaw(p.server, junk);
    });
    EXPECT_FALSE(engine.DoWebsocketHandshake(QStringLiteral("h"), QStringLiteral("/"), QString(), QString(), QByteArray(),
                                             false, 3000));
    peer.join();
    EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg, QStringLiteral("[Websocket] Received ")));
    EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg,
                             QStringLiteral("bytes of HTTP header during handshake without terminating characters. Reached "
                                            "header limit of 16384 bytes. Closing connection")))
        << log.dump().toStdString();
    EXPECT_FALSE(p.client.IsValid());
    EXPECT_TRUE(engine.pendingBytes().isEmpty());
}

TEST(SendalWebsocketClient, StalledHeaderTimesOut)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    std::thread peer([&] {
        readUntilHeaderEnd(p.server);
        sendRaw(p.server, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n");
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(engine.DoWebsocketHandshake(QStringLiteral("h"), QStringLiteral("/"), QString(), QString(), QByteArray(),
                                             false, 300));
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    peer.join();
    EXPECT_FALSE(p.client.IsValid());
}

struct ServerCase
{
    const char* name;
    const char* request;
    bool ok;
    const char* reason; // the 400 reason, or null for none
};

class SendalWebsocketServer : public ::testing::TestWithParam<ServerCase>
{
};

#define KEY "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
#define HOST_UPGRADE "Host: station:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"

TEST_P(SendalWebsocketServer, AnswersTheRequest)
{
    const ServerCase& c = GetParam();
    LogCapture log;
    Pair p;
    CWebsocket engine(p.server, Role::Server, 65535);
    ASSERT_TRUE(sendRaw(p.client, c.request));
    EXPECT_EQ(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp"), QString(), QStringLiteral("ocpp2.0.1"),
                                          QByteArray(), true, 2000),
              c.ok)
        << log.dump().toStdString();
    if (c.ok) {
        EXPECT_EQ(readUntilHeaderEnd(p.client),
                  QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: ocpp2.0.1\r\n\r\n"));
        EXPECT_TRUE(p.server.IsValid());
        return;
    }
    const QByteArray answer = readToEnd(p.client);
    EXPECT_FALSE(p.server.IsValid());
    if (!c.reason) {
        EXPECT_TRUE(answer.isEmpty());
        return;
    }
    const QByteArray body = "<html><body><h1>Bad request</h1><h3>" + QByteArray(c.reason) + "</h3></body></html>";
    EXPECT_EQ(answer, "HTTP/1.1 400 Bad request\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body);
}

INSTANTIATE_TEST_SUITE_P(
    Sendal, SendalWebsocketServer,
    ::testing::Values(
        ServerCase{"valid", "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n", true, nullptr},
        ServerCase{"versionList", "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 8, 13\r\n\r\n", true, nullptr},
        ServerCase{"twoParts", "GET /ocpp\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n", false, nullptr},
        ServerCase{"post", "POST /ocpp HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n", false,
                   "Invalid client handshake. Expected HTTP1.1 GET request."},
        ServerCase{"http10", "GET /ocpp HTTP/1.0\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n", false,
                   "Invalid client handshake. Expected HTTP1.1 GET request."},
        ServerCase{"otherPath", "GET /other HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n", false,
                   "Invalid resource path"},
        ServerCase{"missingKey", "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE "Sec-WebSocket-Version: 13\r\n\r\n", false,
                   "Request is missing required headers for a handshake"},
        ServerCase{"keepAliveUpgrade",
                   "GET /ocpp HTTP/1.1\r\nHost: s\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" KEY
                   "Sec-WebSocket-Version: 13\r\n\r\n",
                   false, "Expected connection upgrade"},
        ServerCase{"otherUpgrade",
                   "GET /ocpp HTTP/1.1\r\nHost: s\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" KEY "Sec-WebSocket-Version: 13\r\n\r\n",
                   false, "Upgrade to an unknown protocol"},
        ServerCase{"version8", "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 8\r\n\r\n", false,
                   "Unsupported Sec-WebSocket-Version, expected 13"},
        ServerCase{"longKey",
                   "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==AAAA\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n",
                   false, "Invalid Sec-WebSocket-Key"},
        ServerCase{"shortKey", "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE "Sec-WebSocket-Key: AAAA\r\nSec-WebSocket-Version: 13\r\n\r\n",
                   false, "Invalid Sec-WebSocket-Key"},
        ServerCase{"notBase64",
                   "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE "Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!==\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n",
                   false, "Invalid Sec-WebSocket-Key"}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(SendalWebsocketServer, WrongPathIsLogged)
{
    LogCapture log;
    Pair p;
    CWebsocket engine(p.server, Role::Server, 65535);
    sendRaw(p.client, "GET /other HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_FALSE(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp"), QString(), QString(), QByteArray(), false, 2000));
    EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg,
                             QStringLiteral("[Websocket] Bad client request during handshake. Ressource \"/other\" is not a "
                                            "websocket. Expected \"/ocpp\". Closing connection")));
}

TEST(SendalWebsocketServer, NoProtocolFieldWithoutConfiguredProtocol)
{
    Pair p;
    CWebsocket engine(p.server, Role::Server, 65535);
    sendRaw(p.client, "GET /ocpp HTTP/1.1\r\n" HOST_UPGRADE KEY "Sec-WebSocket-Protocol: ocpp2.0.1\r\nSec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp"), QString(), QString(), QByteArray(), false, 2000));
    EXPECT_FALSE(readUntilHeaderEnd(p.client).contains("Sec-WebSocket-Protocol"));
}

// A server asked to insist on its sub protocol refuses a client that does not offer it.
TEST(SendalWebsocketServer, RequiredSubProtocolMustBeOffered)
{
    const struct
    {
        const char* offer;
        bool ok;
    } cases[] = {{"", false}, {"Sec-WebSocket-Protocol: ocpp2.0.1\r\n", false},
                 {"Sec-WebSocket-Protocol: ocpp2.0.1, ship\r\n", true}, {"Sec-WebSocket-Protocol: ship\r\n", true}};
    for (const auto& c : cases) {
        LogCapture log;
        Pair p;
        CWebsocket engine(p.server, Role::Server, 65535);
        engine.setRequireOfferedProtocol(true);
        sendRaw(p.client, QByteArray("GET /ship/ HTTP/1.1\r\n" HOST_UPGRADE KEY) + c.offer + "Sec-WebSocket-Version: 13\r\n\r\n");
        EXPECT_EQ(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ship/"), QString(), QStringLiteral("ship"),
                                              QByteArray(), false, 2000),
                  c.ok)
            << c.offer;
        if (c.ok) {
            EXPECT_TRUE(readUntilHeaderEnd(p.client).contains("\r\nSec-WebSocket-Protocol: ship\r\n")) << c.offer;
            continue;
        }
        const QByteArray body = "<html><body><h1>Bad request</h1><h3>Sub protocol required</h3></body></html>";
        EXPECT_EQ(readToEnd(p.client), "HTTP/1.1 400 Bad request\r\nContent-Length: " + QByteArray::number(body.size())
                                           + "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + body)
            << c.offer;
        EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg,
                                 QStringLiteral("[Websocket] Client does not offer the sub protocol \"ship\". Closing connection")))
            << c.offer;
    }
}

struct HeaderCase
{
    int size;
    int serverHeader;
};

TEST(SendalWebsocketFrames, HeaderSizesPerRole)
{
    const HeaderCase cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
    for (Role role : {Role::Server, Role::Client}) {
        for (const HeaderCase& c : cases) {
            Pair p;
            CWebsocket engine(role == Role::Server ? p.server : p.client, role, 65535);
            utils::CSocket& peer = role == Role::Server ? p.client : p.server;
            Frame frame;
            frame.opCode = OpCode::Binary;
            frame.fin = true;
            frame.rsv1 = true; // never on the wire
            frame.payload.resize(c.size);
            for (int i = 0; i < c.size; ++i)
                frame.payload[i] = static_cast<char>(i * 7);
            const int header = c.serverHeader + (role == Role::Client ? 4 : 0);
            QByteArray wire;
            std::thread reader([&] { wire = readExactly(peer, header + c.size); });
            ASSERT_TRUE(engine.SendFrame(frame, 3000));
            reader.join();
            ASSERT_EQ(wire.size(), header + c.size) << c.size;
            EXPECT_EQ(static_cast<quint8>(wire[0]), 0x82);
            EXPECT_EQ((static_cast<quint8>(wire[1]) & 0x80) != 0, role == Role::Client);
            websocket::FrameHeaderSelection view(wire);
            EXPECT_EQ(view.headerSize(), static_cast<unsigned>(header));
            EXPECT_EQ(view.payloadLength(), static_cast<quint64>(c.size));
            QByteArray payload = wire.mid(header);
            if (role == Role::Client) {
                char key[4];
                view.getMask(key);
                EXPECT_NE(std::memcmp(key, "\0\0\0\0", 4), 0);
                for (int i = 0; i < payload.size(); ++i)
                    payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
            }
            EXPECT_TRUE(payload == frame.payload) << c.size;
        }
    }
}

TEST(SendalWebsocketFrames, MaskingKeysAreNeverZeroAndVary)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    std::set<QByteArray> keys;
    Frame frame;
    frame.opCode = OpCode::Ping;
    frame.fin = true;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(engine.SendFrame(frame, 1000));
        const QByteArray wire = readExactly(p.server, 6);
        ASSERT_EQ(wire.size(), 6);
        const QByteArray key = wire.mid(2);
        EXPECT_NE(key, QByteArray(4, '\0'));
        keys.insert(key);
    }
    EXPECT_GT(keys.size(), 45u);
}

TEST(SendalWebsocketFrames, PayloadLimitIsInclusive)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    QByteArray payload(65535, 'p');
    std::thread peer([&] { sendRaw(p.server, frameBytes(0x82, payload)); });
    Frame frame;
    ASSERT_TRUE(engine.ReceiveFrame(frame, 3000));
    peer.join();
    EXPECT_EQ(frame.payload.size(), 65535);
    EXPECT_TRUE(engine.pendingBytes().isEmpty());
}

TEST(SendalWebsocketFrames, OneByteTooManyIsAnsweredWith1009)
{
    LogCapture log;
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    const QByteArray big = frameBytes(0x82, QByteArray(65536, 'p'));
    std::thread peer([&] { sendRaw(p.server, big); });
    Frame frame;
    EXPECT_FALSE(engine.ReceiveFrame(frame, 3000));
    peer.join();
    EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg,
                             QStringLiteral("[Websocket] Frame payload exceeds max allowed payload size 65535. Closing connection.")));
    const QByteArray close = readExactly(p.server, 8);
    ASSERT_EQ(close.size(), 8);
    EXPECT_EQ(static_cast<quint8>(close[0]), 0x88);
    EXPECT_EQ(static_cast<quint8>(close[1]), 0x82);
    const quint8 code0 = static_cast<quint8>(close[6] ^ close[2]);
    const quint8 code1 = static_cast<quint8>(close[7] ^ close[3]);
    EXPECT_EQ(code0 * 256 + code1, 1009);
    EXPECT_TRUE(p.client.IsValid()) << "closing the socket is the caller's step";
    EXPECT_TRUE(engine.pendingBytes().startsWith(big.left(10)));
}

TEST(SendalWebsocketFrames, MaskingRulePerRole)
{
    {
        LogCapture log;
        Pair p;
        CWebsocket engine(p.client, Role::Client, 65535);
        sendRaw(p.server, frameBytes(0x81, "x", "abcd"));
        Frame frame;
        EXPECT_FALSE(engine.ReceiveFrame(frame, 1000));
        EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg, QStringLiteral("[Websocket] Detected masked frame from server. Closing connection.")));
        const QByteArray close = readExactly(p.server, 8);
        ASSERT_EQ(close.size(), 8);
        EXPECT_EQ(static_cast<quint8>(close[6] ^ close[2]) * 256 + static_cast<quint8>(close[7] ^ close[3]), 1002);
        EXPECT_FALSE(engine.pendingBytes().isEmpty());
    }
    {
        LogCapture log;
        Pair p;
        CWebsocket engine(p.server, Role::Server, 65535);
        sendRaw(p.client, frameBytes(0x81, "x"));
        Frame frame;
        EXPECT_FALSE(engine.ReceiveFrame(frame, 1000));
        EXPECT_TRUE(log.contains(kDefault, QtCriticalMsg, QStringLiteral("[Websocket] Detected unmasked frame from client. Closing connection.")));
        EXPECT_EQ(readExactly(p.client, 4), QByteArray("\x88\x02\x03\xea", 4));
    }
    {
        Pair p;
        CWebsocket engine(p.server, Role::Server, 65535);
        sendRaw(p.client, frameBytes(0x81, "masked text", "\x01\x02\x03\x04"));
        Frame frame;
        ASSERT_TRUE(engine.ReceiveFrame(frame, 1000));
        EXPECT_EQ(frame.payload, QByteArray("masked text"));
    }
}

TEST(SendalWebsocketFrames, TwoFramesInOneReadAndOddBits)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    sendRaw(p.server, frameBytes(0x01, "part") + frameBytes(0xC3, "odd") + frameBytes(0x89, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Frame first;
    ASSERT_TRUE(engine.ReceiveFrame(first, 1000));
    EXPECT_EQ(first.opCode, OpCode::Text);
    EXPECT_FALSE(first.fin);
    EXPECT_EQ(first.payload, QByteArray("part"));
    // Both other frames are buffered: nothing more needs to arrive.
    p.server.Close();
    Frame second;
    ASSERT_TRUE(engine.ReceiveFrame(second, 1000));
    EXPECT_EQ(second.opCode, OpCode::Invalid);
    EXPECT_TRUE(second.fin);
    EXPECT_TRUE(second.rsv1);
    EXPECT_FALSE(second.rsv2);
    EXPECT_EQ(second.payload, QByteArray("odd"));
    Frame third;
    ASSERT_TRUE(engine.ReceiveFrame(third, 1000));
    EXPECT_EQ(third.opCode, OpCode::Ping);
    EXPECT_TRUE(third.payload.isEmpty());
}

TEST(SendalWebsocketFrames, StalledFrameStaysBufferedThenCompletes)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    EXPECT_FALSE(engine.CheckFrameIsPendingLongerThan(1));
    const QByteArray whole = frameBytes(0x81, QByteArray(300, 'z'));
    sendRaw(p.server, whole.left(100));
    Frame frame;
    EXPECT_FALSE(engine.ReceiveFrame(frame, 150));
    EXPECT_EQ(engine.pendingBytes(), whole.left(100));
    EXPECT_TRUE(p.client.IsValid());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_TRUE(engine.CheckFrameIsPendingLongerThan(100));
    EXPECT_FALSE(engine.CheckFrameIsPendingLongerThan(60000));
    EXPECT_FALSE(engine.CheckFrameIsPendingLongerThan(0));
    sendRaw(p.server, whole.mid(100));
    ASSERT_TRUE(engine.ReceiveFrame(frame, 1000));
    EXPECT_EQ(frame.payload, QByteArray(300, 'z'));
    EXPECT_TRUE(engine.pendingBytes().isEmpty());
}

TEST(SendalWebsocketFrames, DeadPeerClosesTheSocket)
{
    Pair p;
    CWebsocket engine(p.client, Role::Client, 65535);
    sendRaw(p.server, frameBytes(0x81, QByteArray(300, 'z')).left(50));
    p.server.Close();
    Frame frame;
    EXPECT_FALSE(engine.ReceiveFrame(frame, 1000));
    EXPECT_FALSE(p.client.IsValid());
    EXPECT_TRUE(engine.pendingBytes().isEmpty());
    EXPECT_FALSE(engine.ReceiveFrame(frame, 10));
    EXPECT_FALSE(engine.SendFrame(frame, 10));
}

TEST(SendalWebsocketFrames, CloseFrameLeavesTheSocketOpen)
{
    Pair p;
    CWebsocket engine(p.server, Role::Server, 65535);
    engine.SendCloseFrameAndClose(1000, websocket::CloseStatusCode::NormalClose);
    EXPECT_TRUE(p.server.IsValid());
    EXPECT_EQ(readExactly(p.client, 4), QByteArray("\x88\x02\x03\xe8", 4));
}

TEST(SendalWebsocketFrames, HeaderViewEdgeCases)
{
    const QByteArray empty;
    websocket::FrameHeaderSelection none(empty);
    EXPECT_EQ(none.headerSize(), 0u);
    EXPECT_FALSE(none.isHeaderComplete());
    EXPECT_EQ(none.opCode(), OpCode::Invalid);
    EXPECT_EQ(none.payloadLength(), 0u);

    QByteArray growing("\x82\xFE", 2); // masked, 16-bit length still missing
    websocket::FrameHeaderSelection view(growing);
    EXPECT_EQ(view.headerSize(), 8u);
    EXPECT_FALSE(view.isHeaderComplete());
    EXPECT_EQ(view.payloadLength(), 0u);
    char key[4] = {9, 9, 9, 9};
    view.getMask(key);
    EXPECT_EQ(key[0], 9);
    growing.append("\x01\x00wxyz", 6); // the view sees appended bytes
    EXPECT_TRUE(view.isHeaderComplete());
    EXPECT_EQ(view.payloadLength(), 256u);
    view.getMask(key);
    EXPECT_EQ(std::memcmp(key, "wxyz", 4), 0);
    view.getMask(nullptr);
}

} // namespace
