/*
 * Translates between WebSocket frames and their bytes on the wire, without touching a socket.
 * readFrame takes a whole frame from the front of a buffer or says why it cannot; writeFrame
 * builds the bytes to send, masked if it gets a non-zero key such as randomMaskingKey supplies.
 * FrameHeaderSelection reads single header fields from a buffer that may still be incomplete. They
 * share one layout: two fixed bytes, 0, 2 or 8 length bytes, 0 or 4 mask bytes, then the payload.
 */
#include "sendal/WebsocketFrame.h"

#include <sys/random.h>

#include <cstring>
#include <limits>

namespace websocket {

namespace {

// The same value in different places: the mask flag is the top bit of the second header byte, the
// FIN flag that of the first.
constexpr quint8 kMaskBit = 0x80;
constexpr quint8 kFinBit = 0x80;

quint8 byteAt(const QByteArray& b, int i)
{
    return static_cast<quint8>(b.at(i));
}

} // namespace

// The length is given because the text begins with zero bytes, at which a plain C string would
// end. With permessage-deflate the sender cuts these four bytes off a message, and the receiver
// must add them again before inflating.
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

// The second byte alone decides the size, so it is known before the rest has arrived; 0 means not
// known yet. For 0xFE the mask bit is set and the length code is 126, giving 4 + 4 = 8.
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
    // The test for two bytes is needed: with fewer, headerSize is 0 and the comparison would hold.
    return m_buffer->size() >= 2 && static_cast<unsigned int>(m_buffer->size()) >= headerSize();
}

OpCode FrameHeaderSelection::opCode() const
{
    if (m_buffer->isEmpty())
        return OpCode::Invalid;
    const quint8 code = byteAt(*m_buffer, 0) & 0x0F;
    // Only these codes are defined; the reserved ones, 3 to 7 and 11 to 15, become Invalid.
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

// key needs room for 4 bytes. It stays untouched if the frame is unmasked or the mask has not
// fully arrived, and the caller is not told, so isMasked and isHeaderComplete should be asked
// first.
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

// 0 stands for an empty payload as well as for a length not received yet; isHeaderComplete tells
// them apart.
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
    // The highest byte comes first: 01 2C gives 1 * 256 + 44 = 300.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | byteAt(*m_buffer, 2 + i);
    return value;
}

// role is the reader's own side: a client expects unmasked frames, any other reader masked ones.
// Unless the result is Complete, frame is untouched and consumed is 0, so the caller can add bytes
// and try again from the same start. Size and masking are judged by the header alone, so a refusal
// does not wait for the payload.
FrameReadResult readFrame(const char* data, qint64 size, Role role, quint64 maxPayloadSize, Frame& frame,
                          qint64& consumed)
{
    consumed = 0;
    if (size < 2)
        return FrameReadResult::Incomplete;
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    const quint8 lengthCode = bytes[1] & 0x7F;
    const int lengthBytes = lengthCode < 126 ? 0 : (lengthCode == 126 ? 2 : 8);
    const bool masked = (bytes[1] & kMaskBit) != 0;
    const qint64 headerSize = 2 + lengthBytes + (masked ? 4 : 0);
    if (size < headerSize)
        return FrameReadResult::Incomplete;
    // Up to 125 the code is the length itself. The 14 in the limit below is the longest header, 2
    // + 8 + 4 bytes, so that header and payload together still fit an int.
    quint64 length = lengthCode;
    if (lengthBytes > 0) {
        length = 0;
        for (int i = 0; i < lengthBytes; ++i)
            length = (length << 8) | bytes[2 + i];
    }
    // A byte array cannot hold more than INT_MAX bytes, whatever limit the caller chose.
    if (length > maxPayloadSize || length > static_cast<quint64>(std::numeric_limits<int>::max() - 14))
        return FrameReadResult::TooBig;
    if (role == Role::Client && masked)
        return FrameReadResult::MaskedFromServer;
    if (role != Role::Client && !masked)
        return FrameReadResult::UnmaskedFromClient;
    // size is at least headerSize here, so the difference is not negative and the cast keeps its
    // value.
    if (static_cast<quint64>(size - headerSize) < length)
        return FrameReadResult::Incomplete;

    const quint8 first = bytes[0];
    frame.fin = (first & kFinBit) != 0;
    frame.rsv1 = (first & 0x40) != 0;
    frame.rsv2 = (first & 0x20) != 0;
    frame.rsv3 = (first & 0x10) != 0;
    const quint8 code = first & 0x0F;
    const bool known = code <= 2 || (code >= 8 && code <= 10);
    frame.opCode = known ? static_cast<OpCode>(code) : OpCode::Invalid;
    frame.payload = QByteArray(data + headerSize, static_cast<int>(length));
    if (masked) {
        // The mask is the last 4 bytes of the header. A second XOR with the same key restores the
        // payload; i & 3 runs through the key as 0, 1, 2, 3, 0 and so on.
        const char* key = data + headerSize - 4;
        char* out = frame.payload.data();
        for (int i = 0; i < static_cast<int>(length); ++i)
            out[i] = static_cast<char>(out[i] ^ key[i & 3]);
    }
    consumed = headerSize + static_cast<qint64>(length);
    return FrameReadResult::Complete;
}

// A maskKey of 0 leaves the frame unmasked. Masking is done in the copy, so the caller's payload
// stays as it is. The RSV flags are not written.
QByteArray writeFrame(const Frame& frame, quint32 maskKey)
{
    const char key[4] = {static_cast<char>(maskKey & 0xFF), static_cast<char>((maskKey >> 8) & 0xFF),
                         static_cast<char>((maskKey >> 16) & 0xFF), static_cast<char>((maskKey >> 24) & 0xFF)};
    const int n = frame.payload.size();
    char header[14];
    int headerSize = 2;
    header[0] = static_cast<char>(static_cast<quint8>(frame.opCode) | (frame.fin ? kFinBit : 0));
    // Uses the shortest form that fits: 125 stays in one byte, 300 becomes 126, 01, 2C, and 65536
    // becomes 127 with eight length bytes.
    if (n <= 125) {
        header[1] = static_cast<char>(n);
    } else if (n <= 65535) {
        header[1] = 126;
        header[2] = static_cast<char>(n >> 8);
        header[3] = static_cast<char>(n & 0xFF);
        headerSize = 4;
    } else {
        header[1] = 127;
        const quint64 length = static_cast<quint64>(n);
        for (int i = 0; i < 8; ++i)
            header[2 + i] = static_cast<char>((length >> (8 * (7 - i))) & 0xFF);
        headerSize = 10;
    }
    // Has to follow the length, which assigns header[1] as a whole and would erase the bit.
    if (maskKey) {
        header[1] = static_cast<char>(static_cast<quint8>(header[1]) | kMaskBit);
        std::memcpy(header + headerSize, key, 4);
        headerSize += 4;
    }
    // Header and payload in one piece: two small writes would wait for each other's
    // acknowledgement (Nagle) and stall every short message.
    QByteArray wire;
    wire.reserve(headerSize + n);
    wire.append(header, headerSize);
    wire.append(frame.payload);
    if (maskKey) {
        char* out = wire.data() + headerSize;
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<char>(out[i] ^ key[i & 3]);
    }
    return wire;
}

quint32 randomMaskingKey()
{
    // Drawn from the kernel's generator a batch at a time: one call per frame would cost more
    // than masking the frame. Per thread, so that no lock is taken. The kernel rather than
    // OpenSSL, so that a plain connection never loads and seeds the TLS library.
    constexpr int kBatch = 256;
    thread_local quint32 keys[kBatch];
    thread_local int next = kBatch;
    for (;;) {
        // next starts at kBatch, so a thread's first call fills the batch. After an interrupted or
        // short call it stays there and the loop asks again, so a partly filled batch is not used.
        if (next == kBatch) {
            if (::getrandom(keys, sizeof(keys), 0) != static_cast<ssize_t>(sizeof(keys)))
                continue;
            next = 0;
        }
        const quint32 word = keys[next++];
        // Zero is skipped because writeFrame would send the frame unmasked.
        if (word != 0)
            return word;
    }
}

// Highest byte first: 1000 gives 03 E8.
QByteArray closePayload(CloseStatusCode code)
{
    const auto value = static_cast<quint16>(code);
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    return QByteArray(bytes, 2);
}

} // namespace websocket
