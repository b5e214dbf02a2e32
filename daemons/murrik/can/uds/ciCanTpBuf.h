#pragma once
// One UDS payload travelling in ICAN_TP messages to and from the co-processor, with the
// chunk size its service implies. A plain value.

#include <QByteArray>

class ciCanTpBuf
{
public:
    static constexpr quint16 kReadChunk = 113;   // 0x22, 0x31
    static constexpr quint16 kWriteChunk = 114;  // 0x2E, 0x2F
    struct Routine
    {
    };

    ciCanTpBuf() = default;
    // A complete payload.
    ciCanTpBuf(quint8 sid, quint16 did, const QByteArray& data);
    // Reassembly of a read, write or IO-control payload from its first chunk.
    ciCanTpBuf(quint8 sid, quint16 did, const QByteArray& firstChunk, quint16 totalLength, quint8 lastChunk);
    // Reassembly of a routine-control payload.
    ciCanTpBuf(Routine, quint8 sid, quint16 did, const QByteArray& firstChunk, quint16 totalLength, quint8 lastChunk);

    // Places the chunk at index × chunk size, replacing what is there (zero-filled gaps).
    void insertChunk(const QByteArray& chunk, int index);
    // At most one chunk's bytes from index × chunk size; empty beyond the end.
    QByteArray chunk(int index) const;

    quint8 sid() const { return m_sid; }
    quint16 did() const { return m_did; }
    const QByteArray& data() const { return m_data; }
    quint16 length() const { return m_length; }
    quint8 lastChunk() const { return m_lastChunk; }
    quint16 chunkSize() const { return m_chunkSize; }

private:
    static void invalidSid(quint8 sid);

    quint8 m_sid = 0;
    quint16 m_did = 0;
    QByteArray m_data;
    quint16 m_length = 0;
    quint8 m_lastChunk = 0;
    quint16 m_chunkSize = 0;
};
