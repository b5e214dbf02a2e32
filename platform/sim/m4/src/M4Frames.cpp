/*
 * Turns a chunk of hex text into a Frame and a Frame back into raw bytes, with one checksum
 * routine for both directions.
 */
#include "M4Frames.h"

namespace m4sim {

namespace {
// Byte 7 holds the checksum itself and is left out. Only the low 8 bits of the sum count: 0x18A
// becomes 0x8A.
quint8 sumExcept7(const QByteArray& b)
{
    unsigned sum = 0;
    for (int i = 0; i < b.size(); ++i)
        if (i != 7)
            sum += quint8(b[i]);
    return quint8(sum);
}
} // namespace

bool parseChunk(const QByteArray& chunk, Frame& frame, QString* why)
{
    // Taking the last ':' skips any text or cut-off frame ahead of it.
    const int colon = chunk.lastIndexOf(':');
    if (colon < 0) {
        *why = QStringLiteral("no ':'");
        return false;
    }
    const QByteArray hex = chunk.mid(colon + 1).trimmed();
    // fromHex silently skips characters that are not hex, so they must be caught before it.
    for (char c : hex) {
        if (!isxdigit(quint8(c))) {
            *why = QStringLiteral("not hex");
            return false;
        }
    }
    if (hex.size() % 2 != 0) {
        *why = QStringLiteral("odd digit count");
        return false;
    }
    const QByteArray b = QByteArray::fromHex(hex);
    if (b.size() < 8) {
        *why = QStringLiteral("short frame");
        return false;
    }
    if (quint8(b[7]) != sumExcept7(b)) {
        *why = QStringLiteral("checksum");
        return false;
    }
    frame.retSeq = quint8(b[2]);
    frame.type = quint8(b[3]);
    frame.seq = quint8(b[4]);
    frame.src = quint8(b[5]);
    frame.dst = quint8(b[6]);
    frame.payload = b.mid(8);
    return true;
}

QByteArray frameBytes(const Frame& frame, int checksumDelta)
{
    QByteArray b;
    b.append(char(0x7E));
    // Counts every byte but the first: a 3-byte payload gives 10 in a frame of 11 bytes.
    b.append(char(frame.payload.size() + 7));
    b.append(char(frame.retSeq));
    b.append(char(frame.type));
    b.append(char(frame.seq));
    b.append(char(frame.src));
    b.append(char(frame.dst));
    b.append(char(0));
    b.append(frame.payload);
    // Filled in last, as it covers the payload too. A delta of 1 makes a frame that parseChunk
    // rejects.
    b[7] = char(sumExcept7(b) + checksumDelta);
    return b;
}

} // namespace m4sim
