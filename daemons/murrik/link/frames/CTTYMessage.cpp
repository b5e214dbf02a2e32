#include "frames/CTTYMessage.h"

#include "frames/MessageTypes.h"

#include <cstring>

CTTYMessage::CTTYMessage(int type, int src, int dst, int seq, const QByteArray& data, int retSeq)
    : msgType(type), source(src), destination(dst), seqNr(seq), retSeqNr(retSeq), payload(data)
{
}

QByteArray CTTYMessage::serialize() const
{
    QByteArray frame(8 + payload.size(), Qt::Uninitialized);
    char* f = frame.data();
    f[0] = char(0x7E);
    f[1] = char((payload.size() + 7) & 0xFF);
    f[2] = char(retSeqNr);
    f[3] = char(msgType);
    f[4] = char(seqNr);
    f[5] = char(source);
    f[6] = char(destination);
    f[7] = 0;
    if (!payload.isEmpty())
        memcpy(f + 8, payload.constData(), size_t(payload.size()));
    frame[7] = char(checksum(frame, 7));
    return frame;
}

int CTTYMessage::deserialize(const QByteArray& frame)
{
    if (frame.size() < 8)
        return -1;
    if (quint8(frame.at(7)) != checksum(frame, 7))
        return -2;
    retSeqNr = quint8(frame.at(2));
    msgType = quint8(frame.at(3));
    seqNr = quint8(frame.at(4));
    source = quint8(frame.at(5));
    destination = quint8(frame.at(6));
    payload = frame.mid(8);
    return 0;
}

quint8 CTTYMessage::checksum(const QByteArray& bytes, int skipIndex)
{
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData());
    unsigned sum = 0;
    for (int i = 0; i < bytes.size(); ++i)
        sum += b[i];
    if (skipIndex >= 0 && skipIndex < bytes.size())
        sum -= b[skipIndex];
    return quint8(sum);
}

void CTTYMessage::registerMetaType()
{
    qRegisterMetaType<CTTYMessage>("CTTYMessage");
    // The trouble-code signals of the link cross threads too.
    qRegisterMetaType<int32_t>("int32_t");
}

bool isSecretMemoryMessage(const CTTYMessage& message)
{
    if (message.msgType != MEM_WRITE_REQ && message.msgType != MEM_READ_CONF)
        return false;
    const QByteArray& p = message.payload;
    const int item = p.size() >= 2 ? (quint8(p.at(0)) | (quint8(p.at(1)) << 8)) : -1;
    return item == 43 || item == 46;
}
