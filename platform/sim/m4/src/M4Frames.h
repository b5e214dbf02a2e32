#pragma once
// The simulator's own frame codec, written apart from the daemon's so that each checks the
// other: 0x7E, length, retSeq, type, seq, src, dst, checksum (sum of the other bytes), payload.

#include <QByteArray>
#include <QString>

namespace m4sim {

struct Frame
{
    int retSeq = 0;
    int type = 0;
    int seq = 0;
    int src = 0;
    int dst = 0;
    QByteArray payload;
};

// Frame bytes from the hex after the last ':' of a chunk; false for odd or non-hex text,
// fewer than 8 bytes or a wrong checksum.
bool parseChunk(const QByteArray& chunk, Frame& frame, QString* why);
QByteArray frameBytes(const Frame& frame, int checksumDelta = 0);

} // namespace m4sim
