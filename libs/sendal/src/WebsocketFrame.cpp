#include "sendal/WebsocketFrame.h"

#include <cstring>

namespace websocket {

namespace {

constexpr quint8 kMaskBit = 0x80;

quint8 byteAt(const QByteArray& b, int i)
{
    return static_cast<quint8>(b.at(i));
}

} // namespace

const QByteArray PerMessageDeflateExtension::padding("\x00\x00\xff\xff", 4);

const char* ToString(Role role)
{
    switch (role) {
    case Role::Client:
        return "Client";
    case Role::Server:
        return "Server";
    }
    return "<Unknown websocket::Role>";
}

const char* ToString(OpCode opCode)
{
    switch (opCode) {
    case OpCode::Continuation:
        return "Continuation";
    case OpCode::Text:
        return "Text";
    case OpCode::Binary:
        return "Binary";
    case OpCode::ConnectionClose:
        return "ConnectionClose";
    case OpCode::Ping:
        return "Ping";
    case OpCode::Pong:
        return "Pong";
    case OpCode::Invalid:
        break;
    }
    return "<Unknown websocket::OpCode>";
}

const char* ToString(CloseStatusCode code)
{
    switch (code) {
    case CloseStatusCode::NormalClose:
        return "NormalClose";
    case CloseStatusCode::GoingAway:
        return "GoingAway";
    case CloseStatusCode::ProtocolError:
        return "ProtocolError";
    case CloseStatusCode::DataError:
        return "DataError";
    case CloseStatusCode::InconsistentData:
        return "InconsistentData";
    case CloseStatusCode::PolicyViolation:
        return "PolicyViolation";
    case CloseStatusCode::MessageTooBig:
        return "MessageTooBig";
    case CloseStatusCode::ExpectedExtentions:
        return "ExpectedExtentions";
    case CloseStatusCode::UnexpectedServerCondition:
        return "UnexpectedServerCondition";
    }
    return "<Unknown websocket::CloseStatusCode>";
}

unsigned int FrameHeaderSelection::headerSize() const
{
    if (m_buffer->size() < 2)
        return 0;
    const quint8 b1 = byteAt(*m_buffer, 1);
    const quint8 length = b1 & 0x7F;
    unsigned int size = length < 126 ? 2 : (length == 126 ? 4 : 10);
    if (b1 & kMaskBit)
        size += 4;
    return size;
}

bool FrameHeaderSelection::isHeaderComplete() const
{
    return m_buffer->size() >= 2 && static_cast<unsigned int>(m_buffer->size()) >= headerSize();
}

OpCode FrameHeaderSelection::opCode() const
{
    if (m_buffer->isEmpty())
        return OpCode::Invalid;
    const quint8 code = byteAt(*m_buffer, 0) & 0x0F;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
        return static_cast<OpCode>(code);
    default:
        return OpCode::Invalid;
    }
}

bool FrameHeaderSelection::isMasked() const
{
    return m_buffer->size() >= 2 && (byteAt(*m_buffer, 1) & kMaskBit);
}

void FrameHeaderSelection::getMask(void* key) const
{
    if (key == nullptr || !isMasked())
        return;
    const quint8 length = byteAt(*m_buffer, 1) & 0x7F;
    const int offset = length < 126 ? 2 : (length == 126 ? 4 : 10);
    if (m_buffer->size() < offset + 4)
        return;
    std::memcpy(key, m_buffer->constData() + offset, 4);
}

quint64 FrameHeaderSelection::payloadLength() const
{
    if (m_buffer->size() < 2)
        return 0;
    const quint8 length = byteAt(*m_buffer, 1) & 0x7F;
    if (length < 126)
        return length;
    const int bytes = length == 126 ? 2 : 8;
    if (m_buffer->size() < 2 + bytes)
        return 0;
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | byteAt(*m_buffer, 2 + i);
    return value;
}

} // namespace websocket
