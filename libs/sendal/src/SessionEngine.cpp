#include "sendal/SessionEngine.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <limits>

namespace websocket {

namespace {

constexpr int kMaxHexDumpChars = 449;

} // namespace

CSessionEngine::CSessionEngine(SessionSettings settings, qint64 nowMs)
    : m_settings(std::move(settings)), m_activityMs(nowMs), m_lastReceiveMs(nowMs)
{
    if (!m_settings.maskKey)
        m_settings.maskKey = randomMaskingKey;
    if (m_settings.sendFragmentSize <= 0)
        m_settings.sendFragmentSize = std::numeric_limits<int>::max();
}

void CSessionEngine::receive(const QByteArray& bytes, qint64 nowMs)
{
    if (bytes.isEmpty() || m_closeRequested)
        return;
    m_buffer.append(bytes);
    m_lastReceiveMs = nowMs;
    qint64 offset = 0;
    while (!m_closeRequested) {
        Frame frame;
        qint64 consumed = 0;
        const FrameReadResult result = readFrame(m_buffer.constData() + offset, m_buffer.size() - offset,
                                                 m_settings.role, m_settings.maxFramePayload, frame, consumed);
        if (result == FrameReadResult::Incomplete)
            break;
        if (result != FrameReadResult::Complete) {
            refuse(result);
            break;
        }
        offset += consumed;
        handleFrame(frame, nowMs);
    }
    // Taken up in one piece: many small frames in one read must not move the rest each time.
    if (offset == m_buffer.size())
        m_buffer.clear();
    else if (offset > 0)
        m_buffer.remove(0, static_cast<int>(offset));
}

void CSessionEngine::refuse(FrameReadResult result)
{
    if (result == FrameReadResult::TooBig) {
        qCritical("[Websocket] Frame payload exceeds max allowed payload size %zu. Closing connection.",
                  static_cast<size_t>(m_settings.maxFramePayload));
        close(CloseStatusCode::MessageTooBig);
    } else if (result == FrameReadResult::MaskedFromServer) {
        qCritical("[Websocket] Detected masked frame from server. Closing connection.");
        close(CloseStatusCode::ProtocolError);
    } else {
        qCritical("[Websocket] Detected unmasked frame from client. Closing connection.");
        close(CloseStatusCode::ProtocolError);
    }
}

void CSessionEngine::handleFrame(Frame& frame, qint64 nowMs)
{
    const SessionId id = m_settings.sessionId;
    // While a ping is out, only its pong counts as the peer's answer.
    if (!m_waitingForPong)
        m_activityMs = nowMs;
    switch (frame.opCode) {
    case OpCode::Continuation:
        if (m_previousFinal) {
            qCritical("[ConnectionWorker %zu] Received continuation frame with %d bytes after a final %s "
                      "frame. Expected Text or Binary frame after receiving a final frame.",
                      size_t(id), frame.payload.size(), ToString(m_previousOpCode));
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " Received continuation frame - unexpected";
            requestClose(CloseStatusCode::ProtocolError);
            return;
        }
        if (m_assembled.payload.size() + qint64(frame.payload.size()) > m_settings.maxMessageSize) {
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " Message exceeds " << m_settings.maxMessageSize << " bytes";
            requestClose(CloseStatusCode::MessageTooBig);
            return;
        }
        m_assembled.payload.append(frame.payload);
        if (frame.fin) {
            deliver(m_assembled);
            m_assembled.payload.clear();
        }
        m_previousFinal = frame.fin;
        m_previousOpCode = OpCode::Continuation;
        return;
    case OpCode::Text:
    case OpCode::Binary:
        if (!frame.fin) {
            m_assembled = frame;
            m_previousFinal = false;
            m_previousOpCode = frame.opCode;
        } else if (m_previousFinal) {
            deliver(frame);
            m_previousOpCode = frame.opCode;
        } else {
            qCritical("[ConnectionWorker %zu] Received final %s frame with %d bytes of payload after "
                      "previous continuation frames. Expected final continuation frame.",
                      size_t(id), ToString(frame.opCode), frame.payload.size());
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " Received final frame after continuation";
            requestClose(CloseStatusCode::ProtocolError);
        }
        return;
    case OpCode::ConnectionClose:
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " Received Close Frame. Finalizing connection";
        requestClose(CloseStatusCode::NormalClose);
        return;
    case OpCode::Ping: {
        Frame pong;
        pong.opCode = OpCode::Pong;
        pong.fin = true;
        pong.payload = frame.payload;
        appendFrame(pong);
        return;
    }
    case OpCode::Pong:
        m_waitingForPong = false;
        return;
    case OpCode::Invalid:
        break;
    }
    qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                              << " Received unknown opcode " << static_cast<int>(frame.opCode)
                              << " for length: " << frame.payload.size();
    requestClose(CloseStatusCode::ProtocolError);
}

void CSessionEngine::deliver(Frame& frame)
{
    if (frame.payload.isEmpty())
        return;
    const SessionId id = m_settings.sessionId;
    const int rsvBit = m_settings.deflateRsvBit;
    const bool compressed = (rsvBit == 1 && frame.rsv1) || (rsvBit == 2 && frame.rsv2) || (rsvBit == 3 && frame.rsv3);
    SessionEvent event;
    event.kind = SessionEvent::Kind::Message;
    event.isText = frame.opCode == OpCode::Text;
    event.compressed = compressed;
    if (compressed) {
        frame.payload.append(PerMessageDeflateExtension::padding);
        if (!m_inflater.WriteNext(frame.payload, -15)) {
            const int count = frame.payload.size();
            const QByteArray dump = frame.payload.left(150).toHex(' ');
            qWarning("[ConnectionWorker %zu] Failed to pre-process %d frame bytes %.*s", size_t(id), count,
                     qMin(kMaxHexDumpChars, dump.size()), dump.constData());
            // The inflater gives up only at its own size cap or on corrupt data.
            const bool tooBig = m_inflater.output().size() + utils::CZlibDecompressionStream::kWorkBufferSize
                                > m_settings.maxMessageSize;
            m_inflater.output().clear();
            if (tooBig) {
                qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                          << " Message exceeds " << m_settings.maxMessageSize << " bytes";
                requestClose(CloseStatusCode::MessageTooBig);
            }
            return;
        }
        event.payload.swap(m_inflater.output());
        m_inflater.output().clear();
        if (m_settings.serverNoContextTakeover)
            m_inflater.EndDecompression();
        // Empty messages are not passed on, however they came.
        if (event.payload.isEmpty())
            return;
    } else {
        event.payload = frame.payload;
    }
    m_events.push_back(std::move(event));
}

void CSessionEngine::tick(qint64 nowMs)
{
    if (m_closeRequested)
        return;
    const SessionId id = m_settings.sessionId;
    if (!m_buffer.isEmpty() && m_settings.incompleteFrameMs > 0 && nowMs - m_lastReceiveMs > m_settings.incompleteFrameMs) {
        qCritical("[ConnectionWorker %zu] Incomplete frame. Peer didn't send a complete frame within %dms. "
                  "Closing connection.",
                  size_t(id), int(m_settings.incompleteFrameMs));
        qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                  << " peer didnt send a complete frame ";
        requestClose(CloseStatusCode::PolicyViolation);
        m_error = ConnectionError::IncompleteFrame;
        return;
    }
    const qint64 elapsed = nowMs - m_activityMs;
    if (m_waitingForPong) {
        if (elapsed > m_settings.pongTimeoutMs) {
            qCCritical(svc).noquote() << "[ConnectionWorker " << id << "]"
                                      << " Timeout waiting for PONG frame. Closing connection. ";
            SessionEvent lost;
            lost.kind = SessionEvent::Kind::KeepAliveLost;
            m_events.push_back(lost);
            requestClose(CloseStatusCode::ProtocolError);
            m_error = ConnectionError::KeepAliveFailed;
        }
    } else if (elapsed > m_settings.pingIntervalMs) {
        Frame ping;
        ping.opCode = OpCode::Ping;
        ping.fin = true;
        appendFrame(ping);
        m_waitingForPong = true;
        m_activityMs = nowMs;
    }
}

qint64 CSessionEngine::nextDeadline() const
{
    if (m_closeRequested)
        return std::numeric_limits<qint64>::max();
    // The deadlines are passed once the time is beyond them.
    qint64 deadline = m_activityMs + (m_waitingForPong ? m_settings.pongTimeoutMs : m_settings.pingIntervalMs) + 1;
    if (!m_buffer.isEmpty() && m_settings.incompleteFrameMs > 0)
        deadline = qMin(deadline, m_lastReceiveMs + m_settings.incompleteFrameMs + 1);
    return deadline;
}

void CSessionEngine::send(const QByteArray& message, bool isText)
{
    const int size = message.size();
    const int piece = m_settings.sendFragmentSize;
    for (int offset = 0; offset < size; offset += piece) {
        Frame fragment;
        fragment.opCode = offset == 0 ? (isText ? OpCode::Text : OpCode::Binary) : OpCode::Continuation;
        const int length = qMin(piece, size - offset);
        fragment.fin = length >= size - offset;
        fragment.payload = offset == 0 && fragment.fin ? message : message.mid(offset, length);
        appendFrame(fragment);
    }
}

void CSessionEngine::close(CloseStatusCode code)
{
    if (m_closeSent)
        return;
    Frame frame;
    frame.opCode = OpCode::ConnectionClose;
    frame.fin = true;
    frame.payload = closePayload(code);
    appendFrame(frame);
    m_closeSent = true;
    requestClose(code);
}

void CSessionEngine::requestClose(CloseStatusCode code)
{
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    m_closeStatus = code;
}

void CSessionEngine::appendFrame(const Frame& frame)
{
    QByteArray wire = writeFrame(frame, m_settings.role == Role::Client ? m_settings.maskKey() : 0);
    if (m_output.isEmpty())
        m_output = std::move(wire);
    else
        m_output.append(wire);
}

QByteArray CSessionEngine::takeOutput()
{
    QByteArray output;
    output.swap(m_output);
    return output;
}

bool CSessionEngine::takeEvent(SessionEvent& event)
{
    if (m_events.empty())
        return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

} // namespace websocket
