// The websocket engine against independent peers: npm "ws" and python3-websockets.
#include "Loopback.h"
#include "NodePeer.h"

#include "sendal/Cancellation.h"
#include "sendal/ConnectionWorker.h"
#include "sendal/Websocket.h"

#include "stationtest/Wait.h"

#include <QDir>
#include <QMutex>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

using utils::CSocket;
using utils::Timeout;
using websocket::CWebsocket;
using websocket::Frame;
using websocket::OpCode;
using websocket::Role;
using sendaltest::Peer;

namespace {

// Builds the text that the peer script is expected to send, compared byte for byte. The frame
// around the data is 19 characters, so "abc" taken 1000 times gives 3019 bytes: repetitive enough
// to compress well and far below the 65535 limit.
QByteArray repeated(const char* word, int times)
{
    return "[3,\"1\",{\"data\":\"" + QByteArray(word).repeated(times) + "\"}]";
}

// Sends the text as one final frame. The peer scripts take certain words, such as "compressed" or
// "big", as the request for a particular reply.
bool sendText(CWebsocket& engine, const QByteArray& text)
{
    Frame frame;
    frame.opCode = OpCode::Text;
    frame.fin = true;
    frame.payload = text;
    return engine.SendFrame(frame, 3000);
}

// The engine tells which reserved bit marks compression on this connection. Without a negotiated
// extension it returns -1, which ends in the default branch, so the message counts as plain.
bool compressedBit(const CWebsocket& engine, const Frame& frame)
{
    switch (engine.deflateRsvBit()) {
    case 1:
        return frame.rsv1;
    case 2:
        return frame.rsv2;
    case 3:
        return frame.rsv3;
    default:
        return false;
    }
}

// Collects the frames of one message and inflates it when it came compressed, as the
// connection worker does.
bool receiveMessage(CWebsocket& engine, QByteArray& message, bool& compressed)
{
    // Cleared first, so that after a failure the caller does not find the previous message here.
    message.clear();
    Frame frame;
    if (!engine.ReceiveFrame(frame, 5000))
        return false;
    // Has to be read before the loop below reuses frame: the compression bit is set on the first
    // frame of a message and stays clear on its continuations.
    compressed = compressedBit(engine, frame);
    QByteArray payload = frame.payload;
    while (!frame.fin) {
        // Anything but a continuation counts as a failure, even a ping, which the protocol allows
        // between fragments. The peers used here must not send one there.
        if (!engine.ReceiveFrame(frame, 5000) || frame.opCode != OpCode::Continuation)
            return false;
        // The fragments are joined before inflating, because the sender compresses the message as
        // a whole and cuts the result anywhere.
        payload += frame.payload;
    }
    if (!compressed) {
        message = payload;
        return true;
    }
    auto& inflater = engine.inflater();
    // The sender removes the fixed tail of each deflate block, so it has to be put back before
    // inflating. The window size of -15 tells zlib to expect raw deflate data with a 32 KiB window
    // and no header.
    if (!inflater.WriteNext(payload + websocket::PerMessageDeflateExtension::padding, -15))
        return false;
    message = inflater.output();
    // The inflater belongs to the engine and outlives this message, so its output is emptied by
    // hand once it has been taken.
    inflater.output().clear();
    // Without context takeover the server starts every message with an empty window, so the stream
    // ends here. Otherwise it must stay open, because the next message may refer back to the data
    // of this one.
    if (engine.serverNoContextTakeover())
        inflater.EndDecompression();
    return true;
}

// The engine is bound to the socket member before there is a connection, and connect later assigns
// the connected socket into that member. The socket therefore has to be declared first, and a
// Client has to stay where it was made.
struct Client
{
    CSocket socket;
    CWebsocket engine{socket, Role::Client, 65535};

    bool connect(unsigned short port, const QString& protocols, bool deflate, const QString& path = QStringLiteral("/ocpp/CP1"))
    {
        socket = CSocket::Connect(port, "127.0.0.1", Timeout::Create(3000));
        // The handshake is tried only when the TCP connection stands, so false can mean either
        // step failed.
        return socket.IsValid()
               && engine.DoWebsocketHandshake(QStringLiteral("127.0.0.1"), path, QString(), protocols, QByteArray(),
                                              deflate, 5000);
    }
};

TEST(SendalWebsocketWs, HandshakeWithDeflateAndCompressedMessages)
{
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("server"), QStringLiteral("--deflate")}));
    Client client;
    ASSERT_TRUE(client.connect(peer.port(), QStringLiteral("ocpp2.0.1"), true));
    // permessage-deflate uses the first reserved bit, hence 1.
    EXPECT_EQ(client.engine.deflateRsvBit(), 1);
    EXPECT_FALSE(client.engine.serverNoContextTakeover());
    // Compares the beginning alone, since the extension's parameters may follow on the same line.
    EXPECT_TRUE(peer.waitForLine(QStringLiteral("OPEN ")).startsWith(QLatin1String("OPEN ocpp2.0.1 permessage-deflate")));

    // Two equal messages with context takeover: the second refers back to the first.
    ASSERT_TRUE(sendText(client.engine, "compressed"));
    QByteArray message;
    bool compressed = false;
    ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
    EXPECT_TRUE(compressed);
    EXPECT_EQ(message, repeated("abc", 1000));
    // This reads correctly only if the inflater has kept its window from the first message.
    ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
    EXPECT_TRUE(compressed);
    EXPECT_EQ(message, repeated("abc", 1000));

    ASSERT_TRUE(sendText(client.engine, "fragmented"));
    ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
    EXPECT_TRUE(compressed);
    // The reply comes in three fragments, and the expected text is the three parts joined without
    // a separator.
    EXPECT_EQ(message, repeated("xyz", 500) + repeated("uvw", 500) + repeated("rst", 500));

    // A peer may send a message uncompressed even on a connection with deflate. The clear bit must
    // keep it away from the inflater, which would take the text for broken deflate data.
    ASSERT_TRUE(sendText(client.engine, "plain"));
    ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
    EXPECT_FALSE(compressed);
    EXPECT_EQ(message, QByteArray("plain"));

    client.engine.SendCloseFrameAndClose(1000, websocket::CloseStatusCode::NormalClose);
    client.socket.Close();
    EXPECT_EQ(peer.waitForLine(QStringLiteral("CLOSE ")), QStringLiteral("CLOSE 1000"));
}

TEST(SendalWebsocketWs, ServerWithoutContextTakeover)
{
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("server"), QStringLiteral("--deflate"), QStringLiteral("--no-context-takeover")}));
    Client client;
    // The client offers two subprotocols in one comma-separated string, as the header carries
    // them.
    ASSERT_TRUE(client.connect(peer.port(), QStringLiteral("ocpp1.6, ocpp2.0.1"), true));
    EXPECT_EQ(client.engine.deflateRsvBit(), 1);
    EXPECT_TRUE(client.engine.serverNoContextTakeover());
    ASSERT_TRUE(sendText(client.engine, "compressed"));
    // Two messages, because the first would inflate either way; the second depends on the stream
    // having been ended and started afresh in between.
    for (int i = 0; i < 2; ++i) {
        QByteArray message;
        bool compressed = false;
        ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
        EXPECT_TRUE(compressed);
        EXPECT_EQ(message, repeated("abc", 1000));
    }
}

TEST(SendalWebsocketWs, HandshakeWithoutSubprotocolOrDeflate)
{
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("server"), QStringLiteral("--no-protocol")}));
    Client client;
    ASSERT_TRUE(client.connect(peer.port(), QStringLiteral("ocpp2.0.1"), false));
    EXPECT_EQ(client.engine.deflateRsvBit(), -1);
    // The peer prints a dash for a missing subprotocol and another for missing extensions. The
    // client had asked for ocpp2.0.1, so its handshake also accepts a server that selects none.
    EXPECT_EQ(peer.waitForLine(QStringLiteral("OPEN ")), QStringLiteral("OPEN - -"));
    ASSERT_TRUE(sendText(client.engine, "[2,\"1\",\"Heartbeat\",{}]"));
    QByteArray message;
    bool compressed = true;
    ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
    EXPECT_EQ(message, QByteArray("[2,\"1\",\"Heartbeat\",{}]"));
}

TEST(SendalWebsocketWs, OversizedFrameIsClosedWith1009)
{
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("server")}));
    Client client;
    ASSERT_TRUE(client.connect(peer.port(), QStringLiteral("ocpp2.0.1"), false));
    ASSERT_TRUE(sendText(client.engine, "big"));
    Frame frame;
    // The reply is larger than the 65535 bytes given to the engine. ReceiveFrame itself refuses it
    // and sends the close frame with 1009, "message too big".
    EXPECT_FALSE(client.engine.ReceiveFrame(frame, 5000));
    client.socket.Close(); // the close frame went out; closing is the caller's step
    EXPECT_EQ(peer.waitForLine(QStringLiteral("CLOSE ")), QStringLiteral("CLOSE 1009"));
}

// The connection worker's send queue of one message.
class OneMessage : public websocket::IWebsocketSendQueue
{
public:
    explicit OneMessage(const QByteArray& message) : m_message(message) {}
    // Looks without removing: the message stays until Dequeue is called. An empty byte array
    // stands for an empty queue, so an empty message cannot be queued.
    bool PeekMessage(QByteArray& frame, bool& isText) const override
    {
        QMutexLocker lock(&m_mutex);
        if (m_message.isEmpty())
            return false;
        frame = m_message;
        isText = true;
        return true;
    }
    void Dequeue() override
    {
        QMutexLocker lock(&m_mutex);
        m_message.clear();
    }

private:
    // The worker calls in from a pool thread while the object lives on the test's thread. It is
    // mutable because the const peek has to lock too.
    mutable QMutex m_mutex;
    QByteArray m_message;
};

// A CSMS frame of 5 MiB, far beyond the limit: the worker refuses it with 1009, and the CSMS
// reads that code though megabytes of its frame were still unread when the worker closed (a
// close with unread bytes resets the link, and the reset lost the close frame).
TEST(SendalWebsocketWs, WorkerRefusingAHugeFrameClosesWith1009AtTheCsms)
{
    // The session signals carry types of this library, which Qt must know before they can cross
    // threads in queued connections.
    websocket::RegisterMetatypes();
    // Whether unread data is left at the close depends on timing, so one lucky round would prove
    // little.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Peer peer;
        ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("server")}));
        // Lives on the stack of this round and has to outlast the worker that reads from it; the
        // wait for the pool at the end of the round sees to that.
        OneMessage queue("huge");
        auto connection = std::make_shared<websocket::Connection>(1, queue, Role::Client, QStringLiteral("127.0.0.1"),
                                                                  peer.port(), QStringLiteral("/ocpp/CP1"), QString(),
                                                                  QStringLiteral("ocpp1.6"), QByteArray(), false);
        utils::CancellationTokenSource source;
        auto* worker = new websocket::ConnectionWorker(nullptr, utils::CTLSContext(), -1, connection, source.GetToken(),
                                                       60000, 12000);
        std::atomic<bool> ended{false};
        // With a direct connection the flag is set in the emitting thread and needs no event loop.
        // That is another thread than this one, hence the atomic.
        QObject::connect(worker, &websocket::ConnectionWorker::sigSessionEnded, worker,
                         [&](websocket::SessionId, websocket::ConnectionError) { ended = true; }, Qt::DirectConnection);
        QThreadPool pool;
        // From here on the worker may not be touched: a thread pool deletes a runnable after its
        // run unless told otherwise.
        pool.start(worker);
        EXPECT_EQ(peer.waitForLine(QStringLiteral("CLOSE "), 15000), QStringLiteral("CLOSE 1009"));
        EXPECT_TRUE(stationtest::waitFor([&] { return ended.load(); }, 10000));
        // Ends a worker that is still running after a failed expectation, so that the wait below
        // need not use up its 10 s.
        source.Cancel();
        pool.waitForDone(10000);
    }
}

// A server-role engine on a loopback listener; the peer connects as a client.
struct Server
{
    sendaltest::V4Listener listener;
    CSocket socket;
};

TEST(SendalWebsocketWs, ServerRoleAcceptsAWsClient)
{
    Server server;
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("client"),
                                QStringLiteral("ws://127.0.0.1:%1/ocpp/CP1").arg(server.listener.port),
                                QStringLiteral("ocpp2.0.1")}));
    // The peer is started first because accept waits for its connection. The engine is built
    // afterwards, on a socket that is already connected.
    server.socket = CSocket(server.listener.accept());
    CWebsocket engine(server.socket, Role::Server, 65535);
    // In the server role the host stays empty, and the path and subprotocol are what the client's
    // request has to match.
    ASSERT_TRUE(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp/CP1"), QString(), QStringLiteral("ocpp2.0.1"),
                                            QByteArray(), false, 5000));
    EXPECT_EQ(peer.waitForLine(QStringLiteral("OPEN ")), QStringLiteral("OPEN ocpp2.0.1 -"));
    Frame frame;
    ASSERT_TRUE(engine.ReceiveFrame(frame, 5000));
    EXPECT_EQ(frame.payload, QByteArray("[2,\"1\",\"Heartbeat\",{}]"));
    // Sends the received frame back as it is, so the echo shows that payload and opcode survive
    // both directions.
    ASSERT_TRUE(engine.SendFrame(frame, 3000));
    EXPECT_EQ(peer.waitForLine(QStringLiteral("ECHO ")), QStringLiteral("ECHO [2,\"1\",\"Heartbeat\",{}]"));
    ASSERT_TRUE(engine.ReceiveFrame(frame, 5000));
    EXPECT_EQ(frame.opCode, OpCode::ConnectionClose);
    // The payload of a close frame begins with the code in big-endian order: 0x03E8 is 1000, a
    // normal close.
    EXPECT_EQ(frame.payload, QByteArray("\x03\xe8", 2));
}

TEST(SendalWebsocketWs, ServerRoleRefusesAnotherPath)
{
    Server server;
    Peer peer;
    ASSERT_TRUE(peer.startNode(QStringLiteral("ws_peer.js"), {QStringLiteral("client"), QStringLiteral("ws://127.0.0.1:%1/other").arg(server.listener.port),
                                QStringLiteral("ocpp2.0.1")}));
    server.socket = CSocket(server.listener.accept());
    CWebsocket engine(server.socket, Role::Server, 65535);
    EXPECT_FALSE(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp/CP1"), QString(), QStringLiteral("ocpp2.0.1"),
                                             QByteArray(), false, 5000));
    // The client gets a complete HTTP answer with the reason and not just a dropped connection.
    // The text is compared in full, so it is part of what clients may rely on.
    EXPECT_EQ(peer.waitForLine(QStringLiteral("STATUS ")),
              QStringLiteral("STATUS 400 Bad request <html><body><h1>Bad request</h1><h3>Invalid resource path</h3></body></html>"));
    // After refusing the request the engine closes the socket itself; here the caller need not do
    // it.
    EXPECT_FALSE(server.socket.IsValid());
}

TEST(SendalWebsocketPython, ClientAgainstPythonServer)
{
    for (bool compression : {true, false}) {
        Peer peer;
        QStringList arguments{QStringLiteral("server")};
        if (!compression)
            arguments << QStringLiteral("--no-compression");
        ASSERT_TRUE(peer.startPython(QStringLiteral("py_peer.py"), arguments));
        Client client;
        // The client offers deflate in both rounds. Whether it is used depends on the server's
        // answer alone, so the second round covers an offer that is turned down.
        ASSERT_TRUE(client.connect(peer.port(), QStringLiteral("ocpp2.0.1"), true));
        EXPECT_EQ(client.engine.deflateRsvBit(), compression ? 1 : -1);
        EXPECT_EQ(peer.waitForLine(QStringLiteral("OPEN ")), QStringLiteral("OPEN ocpp2.0.1"));
        // A short text and one of 4019 bytes: the peer must compress both or neither, whatever
        // their length.
        for (const QByteArray& text : {QByteArray("[2,\"1\",\"Heartbeat\",{}]"), repeated("ab", 2000)}) {
            ASSERT_TRUE(sendText(client.engine, text));
            QByteArray message;
            bool compressed = false;
            ASSERT_TRUE(receiveMessage(client.engine, message, compressed));
            EXPECT_EQ(compressed, compression);
            EXPECT_EQ(message, text);
        }
        client.engine.SendCloseFrameAndClose(1000, websocket::CloseStatusCode::NormalClose);
        client.socket.Close();
        EXPECT_EQ(peer.waitForLine(QStringLiteral("CLOSE ")), QStringLiteral("CLOSE 1000"));
    }
}

TEST(SendalWebsocketPython, PythonClientAgainstServerRole)
{
    Server server;
    Peer peer;
    ASSERT_TRUE(peer.startPython(QStringLiteral("py_peer.py"), {QStringLiteral("client"), QStringLiteral("ws://127.0.0.1:%1/ocpp/CP1").arg(server.listener.port),
                                  QStringLiteral("ocpp2.0.1")}));
    server.socket = CSocket(server.listener.accept());
    CWebsocket engine(server.socket, Role::Server, 65535);
    ASSERT_TRUE(engine.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp/CP1"), QString(), QStringLiteral("ocpp2.0.1"),
                                            QByteArray(), true, 5000));
    EXPECT_EQ(peer.waitForLine(QStringLiteral("OPEN ")), QStringLiteral("OPEN ocpp2.0.1"));
    Frame frame;
    ASSERT_TRUE(engine.ReceiveFrame(frame, 5000));
    // The server side allows deflate here, yet this frame has to arrive uncompressed. The test
    // echoes it without inflating, so the text expected below depends on this.
    EXPECT_FALSE(frame.rsv1);
    ASSERT_TRUE(engine.SendFrame(frame, 3000));
    EXPECT_EQ(peer.waitForLine(QStringLiteral("ECHO ")), QStringLiteral("ECHO [2,\"7\",\"Heartbeat\",{}]"));
}

} // namespace
