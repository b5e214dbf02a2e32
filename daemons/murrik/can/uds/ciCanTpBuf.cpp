#include "uds/ciCanTpBuf.h"

#include <QDebug>

#include <cstring>

void ciCanTpBuf::invalidSid(quint8 sid)
{
    qCritical().noquote() << "invalid SID" << QString::number(sid, 16) << ", check call of ciCanTpBuf constructor";
}

ciCanTpBuf::ciCanTpBuf(quint8 sid, quint16 did, const QByteArray& data)
    : m_sid(sid), m_did(did), m_data(data), m_length(quint16(data.size()))
{
    switch (sid) {
    case 0x22:
    case 0x31:
        m_chunkSize = kReadChunk;
        break;
    case 0x2E:
    case 0x2F:
        m_chunkSize = kWriteChunk;
        break;
    default:
        invalidSid(sid);
        m_chunkSize = kReadChunk;
    }
    m_lastChunk = quint8(m_length / m_chunkSize);
}

ciCanTpBuf::ciCanTpBuf(quint8 sid, quint16 did, const QByteArray& firstChunk, quint16 totalLength, quint8 lastChunk)
    : m_sid(sid), m_did(did), m_length(totalLength), m_lastChunk(lastChunk)
{
    if (sid == 0x22)
        m_chunkSize = kReadChunk;
    else if (sid == 0x2E || sid == 0x2F)
        m_chunkSize = kWriteChunk;
    else
        invalidSid(sid);
    m_data.reserve(totalLength);
    insertChunk(firstChunk, 0);
}

ciCanTpBuf::ciCanTpBuf(Routine, quint8 sid, quint16 did, const QByteArray& firstChunk, quint16 totalLength,
                       quint8 lastChunk)
    : m_sid(sid), m_did(did), m_length(totalLength), m_lastChunk(lastChunk)
{
    if (sid == 0x31)
        m_chunkSize = kWriteChunk;
    else
        invalidSid(sid);
    m_data.reserve(totalLength);
    insertChunk(firstChunk, 0);
}

void ciCanTpBuf::insertChunk(const QByteArray& chunk, int index)
{
    if (index < 0)
        return;
    const int at = index * m_chunkSize;
    if (m_data.size() < at + chunk.size())
        m_data.append(QByteArray(at + chunk.size() - m_data.size(), '\0'));
    std::memcpy(m_data.data() + at, chunk.constData(), size_t(chunk.size()));
}

QByteArray ciCanTpBuf::chunk(int index) const
{
    const int at = quint16(index * m_chunkSize);
    if (at >= m_data.size())
        return {};
    return m_data.mid(at, m_chunkSize);
}
