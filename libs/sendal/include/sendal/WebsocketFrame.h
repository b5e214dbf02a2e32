#pragma once
// One websocket frame, its enumerations, and a view that reads a frame header in place.

#include <QByteArray>
#include <QtGlobal>

namespace websocket {

enum class Role : int { Client = 1, Server = 2 };

enum class OpCode : quint8 {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    ConnectionClose = 8,
    Ping = 9,
    Pong = 10,
    Invalid = 15,
};

enum class CloseStatusCode : int {
    NormalClose = 1000,
    GoingAway = 1001,
    ProtocolError = 1002,
    DataError = 1003,
    InconsistentData = 1007,
    PolicyViolation = 1008,
    MessageTooBig = 1009,
    ExpectedExtentions = 1010,
    UnexpectedServerCondition = 1011,
};

const char* ToString(Role role);
const char* ToString(OpCode opCode);
const char* ToString(CloseStatusCode code);

struct Frame
{
    OpCode opCode = OpCode::Invalid;
    bool fin = false;
    // As received; never put on the wire when sending.
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    QByteArray payload;
    // Set by the connection worker once it inflated the payload.
    bool compressed = false;
    qint32 compressedSize = -1;
};

// Reads the header at the front of a buffer without copying; sees bytes appended later.
class FrameHeaderSelection
{
public:
    explicit FrameHeaderSelection(const QByteArray& buffer) : m_buffer(&buffer) {}

    unsigned int headerSize() const;
    bool isHeaderComplete() const;
    OpCode opCode() const;
    bool isMasked() const;
    // Copies the 4 key bytes when the header holds them.
    void getMask(void* key) const;
    quint64 payloadLength() const;

private:
    const QByteArray* m_buffer;
};

// Frames on bytes, without I/O: what the blocking endpoint and the session engine share.
enum class FrameReadResult : int {
    Incomplete = 0,
    Complete = 1,
    // Refusals, decided as soon as the header is complete.
    TooBig = 2,
    MaskedFromServer = 3,
    UnmaskedFromClient = 4,
};

// Reads the frame at the front of the bytes as the endpoint of the role receives it. On
// Complete, frame holds it with its payload unmasked and consumed its size on the wire;
// payloads beyond maxPayloadSize (or beyond what a byte array holds) are TooBig.
FrameReadResult readFrame(const char* data, qint64 size, Role role, quint64 maxPayloadSize, Frame& frame,
                          qint64& consumed);
// The frame on the wire; the payload masked with the key's bytes (least significant first)
// unless the key is 0.
QByteArray writeFrame(const Frame& frame, quint32 maskKey);
// A masking key unpredictable to the network (RFC 6455 10.3), never 0 so that it masks.
quint32 randomMaskingKey();
// The 2-byte payload of a close frame with the code.
QByteArray closePayload(CloseStatusCode code);

struct PerMessageDeflateExtension
{
    // The tail each compressed message lost on the wire; appended again before inflating.
    static const QByteArray padding;
};

} // namespace websocket
