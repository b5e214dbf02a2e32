// The connection worker against a scripted websocket server on loopback (the engine's own
// server role, which can misbehave on purpose), with the gateway's send queue.
#include "stationtest/LogCapture.h"
#include "Loopback.h"

#include "sendal/Cancellation.h"
#include "sendal/ConnectionWorker.h"
#include "sendal/OcppTraceLogger.h"
#include "sendal/Websocket.h"
#include "sendal/WSGateway.h"

#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaType>
#include <QThreadPool>

#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using stationtest::LogCapture;
using utils::CSocket;
using websocket::ConnectionError;
using websocket::ConnectionWorker;
using websocket::CWebsocket;
using websocket::Frame;
using websocket::OpCode;

namespace {

using Script = std::function<void(CSocket&, CWebsocket&)>;

Frame frame(OpCode opCode, bool fin, const QByteArray& payload)
{
    Frame f;
    f.opCode = opCode;
    f.fin = fin;
    f.payload = payload;
    return f;
}

// The next frame that is not a ping; an Invalid frame when none comes.
Frame nextFrame(CWebsocket& ws, int timeoutMs = 5000)
{
    // Received in short rounds so that the deadline is checked between them. Only pings are
    // skipped: a pong or a close frame is handed to the caller, which has to look at the opcode.
    Frame f;
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ws.ReceiveFrame(f, 200) && f.opCode != OpCode::Ping)
            return f;
    }
    return Frame();
}

// Waits for a close frame that carries a status and returns it, or -1 when none comes in time.
// Every other frame read on the way is thrown away, so a script has to take the frames it wants to
// check before calling this. A close frame without the two status bytes is passed over as well.
int closeCode(CWebsocket& ws, int timeoutMs = 5000)
{
    const utils::Timeout deadline = utils::Timeout::Create(timeoutMs);
    while (!deadline.hasExpired()) {
        Frame f;
        // The status is in network byte order: payload bytes 03 e8 give 3 * 256 + 232 = 1000. The
        // quint8 casts keep a byte such as e8 from being sign-extended where char is signed.
        if (ws.ReceiveFrame(f, 200) && f.opCode == OpCode::ConnectionClose && f.payload.size() >= 2)
            return (quint8(f.payload[0]) << 8) | quint8(f.payload[1]);
    }
    return -1;
}

// Writes to the socket past the CWebsocket, so a script can send byte sequences that are no valid
// frames. True only says that the send succeeded, not that the worker has read anything.
bool sendRaw(CSocket& socket, const QByteArray& bytes)
{
    unsigned int sent = 0;
    return socket.Send(bytes, utils::Timeout::Create(2000), sent);
}

// The opening handshake answered by hand: the engine's server role does not take
// permessage-deflate, and a test may hold the answer back once the request is in.
bool acceptByHand(CSocket& socket, bool deflate, const std::function<void()>& beforeAnswer)
{
    QByteArray request;
    const utils::Timeout deadline = utils::Timeout::Create(5000);
    while (!request.contains("\r\n\r\n")) {
        // A receive that brings nothing is no reason to stop while the socket is still valid; the
        // loop gives up on a dead socket or on the deadline.
        if (deadline.hasExpired() || (!socket.Receive(request, deadline) && !socket.IsValid()))
            return false;
    }
    QByteArray key;
    // Header names are matched without regard to case, but the key is cut from the untouched line,
    // since base64 is case-sensitive. The prefix is 18 characters long, and trimmed() also removes
    // the carriage return that splitting at the line feed leaves behind.
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("sec-websocket-key:"))
            key = line.mid(18).trimmed();
    }
    // The client compares this value with its own calculation from the key it sent; with any other
    // value the upgrade would be refused.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    // At this point the request has been read completely and nothing has been answered, so the
    // hook runs while the client waits inside its handshake.
    if (beforeAnswer)
        beforeAnswer();
    return sendRaw(socket, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: "
                               + accept + "\r\nSec-WebSocket-Protocol: ocpp2.0.1\r\n"
                               + (deflate ? "Sec-WebSocket-Extensions: permessage-deflate\r\n" : "") + "\r\n");
}

// A message compressed as permessage-deflate puts it on the wire (without the 4-byte tail).
QByteArray deflateRaw(const QByteArray& text)
{
    z_stream zs{};
    // The negative window size selects a raw deflate stream without zlib header and checksum,
    // which is the form permessage-deflate carries.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // All the output has to fit, because deflate is called once. The 64 spare bytes cover short
    // texts that hardly shrink or even grow.
    QByteArray out(text.size() + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // The sync flush ends the output on a byte boundary with an empty stored block, whose last
    // four bytes are 00 00 ff ff. The chop below takes off exactly those, and the receiving side
    // puts them back before it inflates.
    deflate(&zs, Z_SYNC_FLUSH);
    out.resize(out.size() - static_cast<int>(zs.avail_out));
    deflateEnd(&zs);
    out.chop(4);
    return out;
}

// One worker run against one scripted peer. The peer runs in its own thread and the worker in a
// pool thread, while the worker's signals are handled in the thread that created the Session. The
// plain result fields (started, established, ended, received, texts) therefore change only while
// that thread processes events, which is why tests poll them through stationtest::waitFor.
class Session
{
public:
    explicit Session(bool compression = false) : m_compression(compression)
    {
        // Needed before a signal can cross threads: a queued connection copies its arguments
        // through the meta-type system and drops the call if a type is unknown there.
        websocket::RegisterMetatypes();
        m_pool.setMaxThreadCount(1);
    }
    ~Session()
    {
        // The order matters: the worker is cancelled and waited for first, since it uses the queue
        // held by this object; then the listener is shut down, and the peer thread is joined last.
        // A std::thread destroyed while still joinable would terminate the process.
        m_source.Cancel();
        m_pool.waitForDone(10000);
        // Wakes a peer still waiting for a connection that never came.
        ::shutdown(m_listener.fd, SHUT_RDWR);
        if (m_peer.joinable())
            m_peer.join();
    }

    // Runs the worker against a peer that answers the opening handshake and then the script.
    void start(Script script, unsigned int pingMs = 60000, unsigned int pongMs = 12000, bool cancelFirst = false)
    {
        // The script is captured by value because start() returns while the peer is still running.
        // What the script itself captured by reference has to outlive the peer thread.
        m_peer = std::thread([this, script] {
            CSocket socket(m_listener.accept());
            if (!socket.IsValid())
                return;
            CWebsocket ws(socket, websocket::Role::Server, 8u << 20);
            // The handshake is done by hand when the answer has to offer compression or when a
            // hook is set; otherwise the engine's server role does it. If it fails, the peer
            // returns without setting peerDone, so a test waiting for that flag fails.
            const bool opened = m_compression || beforeAnswer
                                    ? acceptByHand(socket, m_compression, beforeAnswer)
                                    : ws.DoWebsocketHandshake(QString(), QStringLiteral("/ocpp"), QString(),
                                                              QStringLiteral("ocpp2.0.1"), QByteArray(), false, 5000);
            if (!opened)
                return;
            script(socket, ws);
            // Set after the script has returned. Because the flag is atomic, a test that has seen
            // it true may also read the variables the script wrote, such as the close code.
            peerDone = true;
        });
        // The session number 5 comes back in the texts the tests look for: "[ConnectionWorker 5]"
        // in the log, "RECV from 5" and "SEND to 5" in the trace.
        auto connection = std::make_shared<websocket::Connection>(
            5, queue, websocket::Role::Client, QStringLiteral("127.0.0.1"), m_listener.port, QStringLiteral("/ocpp"),
            QString(), QStringLiteral("ocpp2.0.1"), QByteArray(), m_compression);
        // Cancelled before the worker exists, so that the token it gets is already cancelled when
        // its run begins.
        if (cancelFirst)
            m_source.Cancel();
        worker = new ConnectionWorker(nullptr, utils::CTLSContext(), -1, connection, m_source.GetToken(), pingMs,
                                      pongMs);
        // Counted rather than flagged, so a session reported as started twice would show up as 2.
        QObject::connect(worker, &ConnectionWorker::sigSessionStarted, &m_receiver, [this] { ++started; });
        QObject::connect(worker, &ConnectionWorker::sigSessionEstablished, &m_receiver, [this] { established = true; });
        QObject::connect(worker, &ConnectionWorker::sigSessionEnded, &m_receiver,
                         [this](websocket::SessionId, ConnectionError err) { ended.push_back(err); });
        // Both lists grow together: texts[i] belongs to received[i], true for a text message and
        // false for a binary one.
        QObject::connect(worker, &ConnectionWorker::sigSessionReceivedMessage, &m_receiver,
                         [this](websocket::SessionId, const QByteArray& msg, bool text) {
                             received << msg;
                             texts << text;
                         });
        // Started after all the connections are made; a signal emitted before its connection
        // existed would be lost.
        m_pool.start(worker);
    }
    // True as soon as one end has been reported. Tests then compare the whole list with a single
    // entry, which also catches a session that ends twice or with another error.
    bool waitForEnd(int timeoutMs = 8000)
    {
        return stationtest::waitFor([this] { return !ended.empty(); }, timeoutMs);
    }
    void cancel() { m_source.Cancel(); }

    // Runs in the peer once the opening request is in, before it is answered (set before start).
    std::function<void()> beforeAnswer;
    // Read by the queue's second callback, possibly from another thread than the one that sets it,
    // hence atomic. Changing it wakes nobody: the queue sees the new value the next time it asks.
    std::atomic<bool> bootAccepted{true};
    // The third callback collects the ids of acknowledged frames, in order. Ids are the ones
    // Enqueue returns; the first frame of a fresh queue gets 1.
    ocpp::CWSGateway::COcppGatewaySendQueue queue{[] { return true; }, [this] { return bootAccepted.load(); },
                                                  [this](unsigned int id, bool) {
                                                      std::lock_guard<std::mutex> lock(m_ackMutex);
                                                      acks.push_back(id);
                                                  }};
    std::vector<unsigned int> acks;
    ConnectionWorker* worker = nullptr;
    int started = 0;
    bool established = false;
    std::vector<ConnectionError> ended;
    QList<QByteArray> received;
    QList<bool> texts;
    std::atomic<bool> peerDone{false};

private:
    bool m_compression;
    sendaltest::V4Listener m_listener;
    utils::CancellationTokenSource m_source;
    QThreadPool m_pool;
    QObject m_receiver;
    std::thread m_peer;
    std::mutex m_ackMutex;
};

// 70000 bytes have to leave as one text frame of 65536 bytes without FIN and a final continuation
// of 70000 - 65536 = 4464 bytes, with one acknowledgement for the message and not one per
// fragment.
TEST(SendalWorker, LargeMessageLeavesInFragmentsAndIsAcknowledgedOnce)
{
    Session s;
    Frame first, second;
    int code = 0;
    const QByteArray big(70000, 'b');
    s.start([&](CSocket&, CWebsocket& ws) {
        first = nextFrame(ws);
        second = nextFrame(ws);
        // A ping with a payload gets a pong with the same payload.
        ws.SendFrame(frame(OpCode::Ping, true, "abc"), 1000);
        // The peer closes only after a correct pong. With a wrong one it sends no close frame, and
        // the expectations on the end of the session fail.
        const Frame pong = nextFrame(ws);
        if (pong.opCode == OpCode::Pong && pong.payload == "abc")
            ws.SendFrame(frame(OpCode::ConnectionClose, true, QByteArray("\x03\xe8", 2)), 1000);
        code = closeCode(ws);
    });
    ASSERT_TRUE(stationtest::waitFor([&] { return s.established; }, 5000));
    EXPECT_EQ(s.queue.Enqueue(big, false, false, true), 1u);
    ASSERT_TRUE(s.waitForEnd());
    // The session ends on the peer's close; the peer reads the answering close after that.
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 5000));
    // A close started by the peer with status 1000 counts as an orderly end, and the worker
    // answers it with the same status.
    EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None});
    EXPECT_EQ(s.started, 1);
    EXPECT_EQ(first.opCode, OpCode::Text);
    EXPECT_FALSE(first.fin);
    EXPECT_EQ(first.payload.size(), 65536);
    EXPECT_EQ(second.opCode, OpCode::Continuation);
    EXPECT_TRUE(second.fin);
    EXPECT_EQ(second.payload.size(), 4464);
    EXPECT_EQ(first.payload + second.payload, big);
    EXPECT_EQ(s.acks, std::vector<unsigned int>{1});
    EXPECT_EQ(code, 1000);
}

// A frame queued, and the wake-ups that come with it (every enqueue, the boot acceptance),
// while the opening handshake waits for its answer end no wait of the handshake: it completes,
// and the frame leaves once the session is established.
TEST(SendalWorker, FramesQueuedDuringTheOpeningHandshakeLeaveAfterIt)
{
    Session s;
    std::atomic<bool> requestIn{false};
    std::atomic<bool> answering{false};
    std::atomic<int> wakeUps{0};
    // Holds the answer back until the waker has notified the queue 20000 times, or for five
    // seconds at most, so that the wake-ups really fall into the handshake.
    s.beforeAnswer = [&] {
        requestIn = true;
        stationtest::waitFor([&] { return wakeUps.load() >= 20000; }, 5000);
        answering = true;
    };
    Frame sent;
    s.start([&](CSocket&, CWebsocket& ws) {
        sent = nextFrame(ws);
        closeCode(ws, 3000);
    });
    const QByteArray heartbeat = "[2,\"h-1\",\"Heartbeat\",{}]";
    std::thread waker([&] {
        // Waits for the request to be in, so that the frame is queued neither before nor after the
        // handshake. The second flag lets the thread go on when the test has already given up.
        while (!requestIn && !answering)
            std::this_thread::yield();
        s.queue.Enqueue(heartbeat, false, false, true);
        while (!answering) {
            s.queue.NotifyDataAvailable();
            ++wakeUps;
        }
    });
    // The wait also stops when the session ends early, so a broken handshake is reported at once
    // instead of after eight seconds; the last condition then tells the two outcomes apart.
    const bool established =
        stationtest::waitFor([&] { return s.established || !s.ended.empty(); }, 8000) && s.established;
    // Releases the waker even if the peer never got as far as answering; without this the join
    // could wait forever.
    answering = true;
    waker.join();
    ASSERT_TRUE(established) << (s.ended.empty() ? -1 : int(s.ended.front()));
    // The acknowledgement shows that the frame has left, so the cancel that follows cannot be what
    // pushed it out.
    ASSERT_TRUE(stationtest::waitFor([&] { return !s.acks.empty(); }, 5000));
    s.cancel();
    ASSERT_TRUE(s.waitForEnd());
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 5000));
    EXPECT_EQ(sent.opCode, OpCode::Text);
    EXPECT_EQ(sent.payload, heartbeat);
    EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None});
}

// The three fragments have to come out as the single message [3,"1",{"a":1}], followed by the
// binary one. The empty text sent first must raise no signal, which is why exactly two messages
// are expected.
TEST(SendalWorker, FragmentedTextArrivesOnceAndEmptyMessagesNotAtAll)
{
    Session s;
    s.start([&](CSocket&, CWebsocket& ws) {
        ws.SendFrame(frame(OpCode::Text, true, QByteArray()), 1000);
        ws.SendFrame(frame(OpCode::Text, false, "[3,\"1\","), 1000);
        ws.SendFrame(frame(OpCode::Continuation, false, "{\"a\":"), 1000);
        ws.SendFrame(frame(OpCode::Continuation, true, "1}]"), 1000);
        ws.SendFrame(frame(OpCode::Binary, true, "\x01\x02"), 1000);
        ws.SendFrame(frame(OpCode::ConnectionClose, true, QByteArray("\x03\xe8", 2)), 1000);
        closeCode(ws);
    });
    ASSERT_TRUE(s.waitForEnd());
    EXPECT_EQ(s.received, (QList<QByteArray>{"[3,\"1\",{\"a\":1}]", "\x01\x02"}));
    EXPECT_EQ(s.texts, (QList<bool>{true, false}));
}

TEST(SendalWorker, NetworkProfileRequestsAreLoggedBySizeOnly)
{
    LogCapture log;
    Session s;
    const QByteArray request = "[2,\"n-1\",\"SetNetworkProfile\",{\"configurationSlot\":1,\"connectionData\":"
                               "{\"basicAuthPassword\":\"pw-secret-42\"}}]";
    s.start([&](CSocket&, CWebsocket& ws) {
        ws.SendFrame(frame(OpCode::Text, true, request), 1000);
        closeCode(ws, 3000);
    });
    ASSERT_TRUE(stationtest::waitFor([&] { return !s.received.isEmpty(); }, 5000));
    // The receiver of the signal still gets the request whole; only the log is kept short, naming
    // the action and leaving out the content.
    EXPECT_EQ(s.received.first(), request);
    EXPECT_FALSE(log.dump().contains(QStringLiteral("pw-secret-42"))) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg, QStringLiteral(", SetNetworkProfileRequest]")));
    s.cancel();
    ASSERT_TRUE(s.waitForEnd());
}

TEST(SendalWorker, ConfigurationPasswordsNeverReachTheLogOrTheTrace)
{
    stationtest::ScratchRoot root;
    const QString tracePath = root.file(QStringLiteral("/trace.log"));
    // The trace logger is a single instance for the whole process, so the mode chosen here applies
    // to every session until it is set back further down, before the file is read.
    ocpp2::Logger::Instance().SetLoggingModeToFile(tracePath.toLatin1().constData());
    LogCapture log;
    Session s;
    // The OCPP 1.6 basic-auth password set by the CSMS, and listed back by the station.
    const QByteArray request = "[2,\"k-1\",\"ChangeConfiguration\",{\"key\":\"AuthorizationKey\","
                               "\"value\":\"31323334353637383930616263646566\"}]";
    const QByteArray listing = "[3,\"k-2\",{\"configurationKey\":[{\"key\":\"AuthorizationKey\",\"readonly\":false,"
                               "\"value\":\"31323334353637383930616263646566\"}]}]";
    Frame sent;
    s.start([&](CSocket&, CWebsocket& ws) {
        ws.SendFrame(frame(OpCode::Text, true, request), 1000);
        sent = nextFrame(ws);
        closeCode(ws, 3000);
    });
    ASSERT_TRUE(stationtest::waitFor([&] { return !s.received.isEmpty(); }, 5000));
    EXPECT_EQ(s.received.first(), request);
    // Queued once the request has arrived. The peer sends the request first and then waits for
    // this frame, so both directions pass through the log and the trace.
    s.queue.Enqueue(listing, false, false, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return !s.acks.empty(); }, 5000));
    s.cancel();
    ASSERT_TRUE(s.waitForEnd());
    ocpp2::Logger::Instance().SetLoggingModeToDLT();
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 5000));
    EXPECT_EQ(sent.payload, listing);
    // The search is for the first 16 characters of the value, so that a shortened copy is found as
    // well as a full one.
    EXPECT_FALSE(log.dump().contains(QStringLiteral("3132333435363738"))) << log.dump().toStdString();
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_FALSE(traced.contains("3132333435363738")) << traced.constData();
    // What the trace may show is the direction, the session and the byte count. The count is taken
    // from the message itself, so editing the JSON above does not break the check.
    EXPECT_TRUE(traced.contains("RECV from 5 MSG: {message of " + QByteArray::number(request.size()) + " bytes omitted}"))
        << traced.constData();
    EXPECT_TRUE(traced.contains("SEND to 5 MSG: {message of " + QByteArray::number(listing.size()) + " bytes omitted}"))
        << traced.constData();
}

// Bytes the peer puts on the wire and the close status the worker has to answer with. The arrays
// are built with explicit lengths, since a frame header may contain zero bytes that would end a C
// string.
struct ProtocolCase
{
    const char* name;
    QByteArray raw;
    int closeStatus;
};

TEST(SendalWorker, PeerProtocolErrorsEndTheSessionWithTheirCloseCode)
{
    QByteArray tooBig;
    // The first byte holds FIN (80) and the opcode, the second the length. 80 01 is a final
    // continuation with no message to continue; 01 01 opens a text message that 81 01 interrupts
    // with a new one; 83 01 uses opcode 3, which is reserved.
    const ProtocolCase cases[] = {
        {"continuation first", QByteArray("\x80\x01x", 3), 1002},
        {"final text inside a message", QByteArray("\x01\x01x\x81\x01y", 6), 1002},
        {"unknown opcode", QByteArray("\x83\x01x", 3), 1002},
    };
    for (const ProtocolCase& c : cases) {
        Session s;
        int code = 0;
        s.start([&](CSocket& socket, CWebsocket& ws) {
            sendRaw(socket, c.raw);
            code = closeCode(ws);
        });
        ASSERT_TRUE(s.waitForEnd()) << c.name;
        // The violation shows in the close status alone: the worker ends the session itself in an
        // orderly way, so the reported error stays None.
        EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None}) << c.name;
        EXPECT_TRUE(s.received.isEmpty()) << c.name;
        ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 3000));
        EXPECT_EQ(code, c.closeStatus) << c.name;
    }
}

TEST(SendalWorker, FrameRefusedByTheEngineEndsTheSessionAfterOneCloseFrame)
{
    // The refused bytes stay buffered: the worker must not take them up again round after
    // round, closing over and over until the incomplete-frame time-out.
    const ProtocolCase cases[] = {
        {"frame beyond the limit (4194305 bytes)", QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x40\x00\x01", 10), 1009},
        {"masked frame from the server", QByteArray("\x81\x81" "abcd" "x", 7), 1002},
    };
    // In the first case 7f announces a 64-bit length of 400001 hex, which is 4194305, and no
    // payload follows: the refusal has to come from the header alone. In the second, the 81 in the
    // length byte is the mask bit plus length 1, followed by four mask bytes and one payload byte;
    // a server must not mask.
    for (const ProtocolCase& c : cases) {
        Session s;
        int code = -1;
        int closes = 0;
        s.start([&](CSocket& socket, CWebsocket& ws) {
            sendRaw(socket, c.raw);
            const utils::Timeout deadline = utils::Timeout::Create(4000);
            // Keeps reading after the first close frame, because the test is about how many come.
            // It ends when the worker drops the connection or after four seconds.
            while (!deadline.hasExpired() && socket.IsValid()) {
                Frame f;
                if (ws.ReceiveFrame(f, 200) && f.opCode == OpCode::ConnectionClose) {
                    // The counter goes up for each close frame, but the status is taken from the
                    // first one.
                    if (closes++ == 0 && f.payload.size() >= 2)
                        code = (quint8(f.payload[0]) << 8) | quint8(f.payload[1]);
                }
            }
        });
        // This peer never closes its side: the worker reads what still comes for its close
        // time (3 s), well before the incomplete-frame time-out (8 s).
        ASSERT_TRUE(s.waitForEnd(6000)) << c.name;
        EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None}) << c.name;
        ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 6000)) << c.name;
        EXPECT_EQ(code, c.closeStatus) << c.name;
        EXPECT_EQ(closes, 1) << c.name;
    }
}

TEST(SendalWorker, MessageBeyondTheLimitEndsTheSessionWith1009)
{
    Session s;
    int code = 0;
    s.start([&](CSocket&, CWebsocket& ws) {
        const QByteArray chunk(65535, 'm');
        bool ok = ws.SendFrame(frame(OpCode::Text, false, chunk), 2000);
        // No fragment has FIN set and each is far below the limit, so only the running total can
        // trigger the refusal. The loop stops once more than kMaxMessageSize bytes are out, or at
        // the first failed send, since the worker may close before the last fragment.
        for (int sent = chunk.size(); ok && sent <= websocket::kMaxMessageSize; sent += chunk.size())
            ok = ws.SendFrame(frame(OpCode::Continuation, false, chunk), 2000);
        code = closeCode(ws);
    });
    ASSERT_TRUE(s.waitForEnd(15000));
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 5000));
    EXPECT_EQ(code, 1009);
    EXPECT_TRUE(s.received.isEmpty());
}

// With a ping interval of 200 ms and a pong time of 300 ms the session has to end soon after the
// first unanswered ping, reported as KeepAliveFailed and closed with 1002.
TEST(SendalWorker, SilentPeerIsPingedAndDroppedWithoutPong)
{
    Session s;
    int code = 0;
    Frame ping;
    s.start(
        [&](CSocket&, CWebsocket& ws) {
            // Reads without answering: the engine's server role sends no pong by itself.
            const utils::Timeout deadline = utils::Timeout::Create(5000);
            // Read by an own loop because closeCode() would throw the ping away, and the test
            // wants to look at it.
            while (!deadline.hasExpired()) {
                Frame f;
                if (!ws.ReceiveFrame(f, 200))
                    continue;
                if (f.opCode == OpCode::Ping)
                    ping = f;
                if (f.opCode == OpCode::ConnectionClose && f.payload.size() >= 2) {
                    code = (quint8(f.payload[0]) << 8) | quint8(f.payload[1]);
                    break;
                }
            }
        },
        200, 300);
    ASSERT_TRUE(s.waitForEnd());
    EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::KeepAliveFailed});
    EXPECT_EQ(ping.opCode, OpCode::Ping);
    EXPECT_TRUE(ping.payload.isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 3000));
    EXPECT_EQ(code, 1002);
}

// The peer sends only the first byte of a frame header and then nothing. The waits here are 12
// seconds, since the defaults of Session and closeCode() would run out before or right at the
// worker's eight-second limit.
TEST(SendalWorker, IncompleteFrameEndsTheSessionAfterEightSeconds)
{
    Session s;
    int code = 0;
    s.start([&](CSocket& socket, CWebsocket& ws) {
        sendRaw(socket, QByteArray("\x81", 1));
        code = closeCode(ws, 12000);
    });
    ASSERT_TRUE(s.waitForEnd(12000));
    EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::IncompleteFrame});
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 3000));
    EXPECT_EQ(code, 1008);
}

// Both ways of stopping give the peer the same status 1001 and the same error None; only the
// reason in the log tells them apart.
TEST(SendalWorker, DisconnectAndCancellationCloseWithGoingAway)
{
    for (bool cancel : {false, true}) {
        LogCapture log;
        Session s;
        int code = 0;
        s.start([&](CSocket&, CWebsocket& ws) { code = closeCode(ws, 6000); });
        ASSERT_TRUE(stationtest::waitFor([&] { return s.established; }, 5000));
        // The slot is called by its name as a string, so renaming it still compiles and shows up
        // only when this test runs.
        if (cancel)
            s.cancel();
        else
            QMetaObject::invokeMethod(s.worker, "onDisconnecting");
        ASSERT_TRUE(s.waitForEnd());
        EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None});
        ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 3000));
        EXPECT_EQ(code, 1001);
        // Matched literally, including the two spaces after "because".
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), cancel ? QStringLiteral("because  the task was cancelled")
                                                               : QStringLiteral("because  required by protocol")))
            << log.dump().toStdString();
    }
}

// A reconnect cancels the session right after an answer was queued: the answer still goes out
// on this link, before the close frame.
TEST(SendalWorker, FramesQueuedBeforeACancelLeaveBeforeTheCloseFrame)
{
    Session s;
    Frame answer;
    int code = 0;
    // The order of the two reads is the check: if the close frame came first, nextFrame() would
    // return it and the opcode expected below would not match.
    s.start([&](CSocket&, CWebsocket& ws) {
        answer = nextFrame(ws, 6000);
        code = closeCode(ws, 6000);
    });
    ASSERT_TRUE(stationtest::waitFor([&] { return s.established; }, 5000));
    // Held back by the boot flag, then let go together with the cancel: no wake-up in between
    // can send it the ordinary way.
    s.bootAccepted = false;
    // An id is given out even though the frame is held back, and the same id is expected in the
    // acknowledgements at the end.
    EXPECT_EQ(s.queue.Enqueue("[3,\"42\",{}]", false, false, false), 1u);
    s.bootAccepted = true;
    s.cancel();
    ASSERT_TRUE(s.waitForEnd());
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 8000));
    EXPECT_EQ(answer.opCode, OpCode::Text);
    EXPECT_EQ(answer.payload, QByteArray("[3,\"42\",{}]"));
    EXPECT_EQ(code, 1001);
    EXPECT_EQ(s.acks, std::vector<unsigned int>{1});
}

// No session start may be reported, yet the end has to be, exactly once, so that whoever waits for
// it is released. The peer may never get a connection here, so the test does not wait for
// peerDone.
TEST(SendalWorker, CancelledBeforeRunEndsTheSessionItWasGiven)
{
    Session s;
    s.start([](CSocket&, CWebsocket&) {}, 60000, 12000, true);
    ASSERT_TRUE(s.waitForEnd());
    EXPECT_EQ(s.started, 0);
    EXPECT_EQ(s.ended, std::vector<ConnectionError>{ConnectionError::None});
}

TEST(SendalWorker, CompressedMessagesAreInflatedAndBrokenOnesDropped)
{
    LogCapture log;
    Session s(true);
    s.start([&](CSocket& socket, CWebsocket& ws) {
        // FIN, RSV1 (compressed) and text, with bytes that are no deflate stream.
        sendRaw(socket, QByteArray("\xc1\x04\xff\xff\xff\xff", 6));
        // An uncompressed message right after the broken one shows that the link stays open and
        // that frames without RSV1 are passed on as they are.
        ws.SendFrame(frame(OpCode::Text, true, "after"), 1000);
        const QByteArray packed = deflateRaw("[3,\"2\",{\"status\":\"Accepted\"}]");
        // The length fits into the single length byte because the text is below 126 bytes; a
        // longer message would need the extended form used in the next test.
        sendRaw(socket, QByteArray("\xc1", 1) + char(packed.size()) + packed);
        closeCode(ws, 3000);
    });
    ASSERT_TRUE(stationtest::waitFor([&] { return s.received.size() == 2; }, 5000));
    EXPECT_EQ(s.received, (QList<QByteArray>{"after", "[3,\"2\",{\"status\":\"Accepted\"}]"}));
    // Eight bytes for the four that were sent: the worker has appended the 00 00 ff ff that the
    // sender leaves out.
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtWarningMsg,
                             QStringLiteral("[ConnectionWorker 5] Failed to pre-process 8 frame bytes ff ff ff ff 00 00 ff ff")))
        << log.dump().toStdString();
    s.cancel();
    ASSERT_TRUE(s.waitForEnd());
}

// A few kilobytes that inflate beyond the largest message the link reads: the message is
// dropped and the link closed with 1009, not inflated without a bound.
TEST(SendalWorker, CompressedMessageBeyondTheLimitClosesWith1009)
{
    LogCapture log;
    Session s(true);
    int code = 0;
    s.start([&](CSocket& socket, CWebsocket& ws) {
        // 5 << 20 is 5242880 bytes, above the limit of 4194304, yet a run of one character packs
        // into a few kilobytes. The frame itself is therefore far below the limit, and only
        // inflating it can reveal the size.
        const QByteArray packed = deflateRaw(QByteArray(5 << 20, '['));
        QByteArray header("\xc1\x7e", 2);
        // The 7e in the header announces a 16-bit length, high byte first: 5100 bytes would be
        // written as 13 ec. This holds for packed sizes from 126 to 65535.
        header.append(char(packed.size() >> 8)).append(char(packed.size() & 0xff));
        sendRaw(socket, header + packed);
        code = closeCode(ws, 6000);
    });
    ASSERT_TRUE(s.waitForEnd());
    ASSERT_TRUE(stationtest::waitFor([&] { return s.peerDone.load(); }, 8000));
    EXPECT_TRUE(s.received.isEmpty());
    EXPECT_EQ(code, 1009);
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("[zDecompStream] Decompression failed: output exceeds 4194304 bytes")))
        << log.dump().toStdString();
}

// A value named "size_t" in a queued signal crosses the threads whole: the name stands for the
// 64-bit type, never for a 32-bit alias that would keep only half of it.
TEST(SendalWorker, SizeTypeNamesKeepTheirWidth)
{
    // No Session is created in this test, so the types have to be registered here.
    websocket::RegisterMetatypes();
    // 2^40 + 7 needs more than 32 bits; a 32-bit type would keep just the 7.
    const size_t value = (size_t(1) << 40) + 7;
    // Both spellings are looked up because a queued connection finds the type by the name written
    // in the signal's signature.
    for (const char* name : {"size_t", "std::size_t"}) {
        const int id = QMetaType::type(name);
        ASSERT_NE(id, int(QMetaType::UnknownType)) << name;
        ASSERT_EQ(QMetaType::sizeOf(id), int(sizeof(size_t))) << name;
        // Copies the value the way a queued signal does, through the registered type. The copy
        // belongs to the test and has to be destroyed with the same type id.
        void* copy = QMetaType::create(id, &value);
        EXPECT_EQ(*static_cast<const size_t*>(copy), value) << name;
        QMetaType::destroy(id, copy);
    }
}

} // namespace
