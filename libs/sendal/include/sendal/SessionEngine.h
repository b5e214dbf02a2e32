#pragma once
// The frame side of one established websocket session, without sockets, threads or clocks:
// received bytes and the time go in, bytes to send and events come out. It reassembles
// fragmented messages, inflates permessage-deflate, answers pings, keeps the peer alive with
// pings of its own, ends stalled frames and frames outgoing messages. The connection worker
// owns the socket around it.

#include "sendal/WebsocketFrame.h"
#include "sendal/ZlibDecompressionStream.h"

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <functional>

namespace websocket {

using SessionId = quint32;

enum class ConnectionError : int {
    None = 0,
    NoSocket = 1,
    ConnectFailed = 2,
    CertificateVerificationFailed = 3,
    SecureConnectionFailed = 4,
    HandshakeFailed = 5,
    KeepAliveFailed = 6,
    IncompleteFrame = 7,
};

// The largest message the session assembles or inflates; beyond it the session ends (1009).
constexpr int kMaxMessageSize = 4 * 1024 * 1024;

struct SessionSettings
{
    SessionId sessionId = 0;
    Role role = Role::Client;
    // Frames with a larger payload are refused (1009).
    quint32 maxFramePayload = 65535;
    int maxMessageSize = kMaxMessageSize;
    qint64 pingIntervalMs = 60000;
    qint64 pongTimeoutMs = 12000;
    // A frame begun and not completed for this long ends the session (1008).
    qint64 incompleteFrameMs = 8000;
    // From the opening handshake: the reserved bit of compressed frames, -1 without.
    int deflateRsvBit = -1;
    bool serverNoContextTakeover = false;
    int sendFragmentSize = 65536;
    // Masking keys of the client role: unpredictable and never zero. Unset: OpenSSL's
    // random bytes.
    std::function<quint32()> maskKey;
};

struct SessionEvent
{
    enum class Kind : int {
        // A whole message, inflated when it came compressed; empty messages give none.
        Message = 0,
        // No pong within the time-out: the session closes.
        KeepAliveLost = 1,
    };
    Kind kind = Kind::Message;
    QByteArray payload;
    bool isText = false;
    bool compressed = false;
};

class CSessionEngine
{
public:
    // Times are milliseconds of one monotonic clock of the caller's.
    CSessionEngine(SessionSettings settings, qint64 nowMs);
    CSessionEngine(const CSessionEngine&) = delete;
    CSessionEngine& operator=(const CSessionEngine&) = delete;

    // Bytes as they arrived. Frames are taken up until the session closes; refused bytes
    // stay where they are.
    void receive(const QByteArray& bytes, qint64 nowMs);
    // The deadlines: a ping after a quiet interval, the pong time-out, a stalled frame.
    void tick(qint64 nowMs);
    // Frames one message behind the output, in fragments of sendFragmentSize.
    void send(const QByteArray& message, bool isText);
    // A close frame with the code goes out; nothing is taken up any more.
    void close(CloseStatusCode code);

    // The bytes to write, in order; taken once.
    QByteArray takeOutput();
    bool hasOutput() const { return !m_output.isEmpty(); }
    // The next event in order; false when none is left.
    bool takeEvent(SessionEvent& event);
    // The latest time tick must see, as long as nothing else happens.
    qint64 nextDeadline() const;

    // The session is to end: peer close, protocol error, refused frame or time-out.
    bool closeRequested() const { return m_closeRequested; }
    CloseStatusCode closeStatus() const { return m_closeStatus; }
    ConnectionError error() const { return m_error; }
    // The close frame is in the output already (refused frames and close()).
    bool closeSent() const { return m_closeSent; }
    // Bytes received and not yet taken up.
    const QByteArray& pendingBytes() const { return m_buffer; }

private:
    void handleFrame(Frame& frame, qint64 nowMs);
    void deliver(Frame& frame);
    void refuse(FrameReadResult result);
    void requestClose(CloseStatusCode code);
    void appendFrame(const Frame& frame);

    SessionSettings m_settings;
    QByteArray m_buffer;
    QByteArray m_output;
    std::deque<SessionEvent> m_events;
    utils::CZlibDecompressionStream m_inflater;
    Frame m_assembled;
    bool m_previousFinal = true;
    OpCode m_previousOpCode = OpCode::Invalid;
    qint64 m_activityMs;
    qint64 m_lastReceiveMs;
    bool m_waitingForPong = false;
    bool m_closeRequested = false;
    bool m_closeSent = false;
    CloseStatusCode m_closeStatus = CloseStatusCode::NormalClose;
    ConnectionError m_error = ConnectionError::None;
};

} // namespace websocket
