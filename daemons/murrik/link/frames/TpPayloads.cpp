#include "frames/TpPayloads.h"

#include "frames/PayloadBytes.h"

#include <QDebug>

using namespace payload;

namespace {
QString hexUpper(int v)
{
    return QString::number(v, 16).toUpper();
}

// Buffer number, last buffer number and total length: the transfer fields of every TP layout.
void putTransfer(QByteArray& b, int bufnr, int bufnrMax, int tpbufLen)
{
    put8(b, bufnr);
    put8(b, bufnrMax);
    put16(b, tpbufLen);
}

// The ISO-TP layouts put the service byte before the identifier.
QByteArray isoTpHead(int service, int dataId, int bufnr, int bufnrMax, int tpbufLen)
{
    QByteArray b;
    put8(b, service);
    put16(b, dataId);
    putTransfer(b, bufnr, bufnrMax, tpbufLen);
    return b;
}
} // namespace

void cIcanTpDataId::clear()
{
    dataId = 0;
}
void cIcanTpDataId::init(int id)
{
    dataId = id;
}
QByteArray cIcanTpDataId::toByteArray() const
{
    QByteArray b;
    put16(b, dataId);
    return b;
}
bool cIcanTpDataId::fromByteArray(const QByteArray& data)
{
    if (data.size() < 2)
        return false;
    dataId = u16(data, 0);
    return true;
}

void cIcanTpReadIdInd::clear()
{
    cIcanTpDataId::clear();
    bufnr = 0;
}
void cIcanTpReadIdInd::init(int id, int buf)
{
    dataId = id;
    bufnr = buf;
}
QByteArray cIcanTpReadIdInd::toByteArray() const
{
    QByteArray b = cIcanTpDataId::toByteArray();
    put8(b, bufnr);
    return b;
}
bool cIcanTpReadIdInd::fromByteArray(const QByteArray& data)
{
    if (data.size() < 3)
        return false;
    dataId = u16(data, 0);
    bufnr = u8(data, 2);
    return true;
}
QString cIcanTpReadIdInd::toString() const
{
    return QStringLiteral("TP_RD_ID_IND: DATAID=0x%1, bufnr=%2").arg(hexUpper(dataId)).arg(bufnr);
}

void cIcanTpReadIdResp::clear()
{
    cIcanTpDataId::clear();
    bufnr = bufnrMax = tpbufLen = status = 0;
    data.clear();
}
void cIcanTpReadIdResp::init(int id, int buf, int bufMax, int len, int st, const QByteArray& d)
{
    dataId = id;
    bufnr = buf;
    bufnrMax = bufMax;
    tpbufLen = len;
    status = st;
    data = d;
}
QByteArray cIcanTpReadIdResp::toByteArray() const
{
    QByteArray b = cIcanTpDataId::toByteArray();
    putTransfer(b, bufnr, bufnrMax, tpbufLen);
    put8(b, status);
    if (tpbufLen != 0)
        b.append(data.left(kMaxData));
    return b;
}
bool cIcanTpReadIdResp::fromByteArray(const QByteArray& bytes)
{
    if (bytes.size() < 7)
        return false;
    init(u16(bytes, 0), u8(bytes, 2), u8(bytes, 3), u16(bytes, 4), u8(bytes, 6), bytes.mid(7));
    return true;
}
QString cIcanTpReadIdResp::toString() const
{
    return QStringLiteral("TP_RD_ID_RESP: DATAID=0x%1, bufnr=%2, bufnr_max=%3, tpbuf_len=%4, status=0x%5")
        .arg(hexUpper(dataId))
        .arg(bufnr)
        .arg(bufnrMax)
        .arg(tpbufLen)
        .arg(hexUpper(status));
}

void cIcanTpWriteInd::clear()
{
    cIcanTpDataId::clear();
    bufnr = bufnrMax = tpbufLen = 0;
    data.clear();
}
void cIcanTpWriteInd::init(int id, int buf, int bufMax, int len, const QByteArray& d)
{
    dataId = id;
    bufnr = buf;
    bufnrMax = bufMax;
    tpbufLen = len;
    data = d;
}
QByteArray cIcanTpWriteInd::toByteArray() const
{
    QByteArray b = cIcanTpDataId::toByteArray();
    putTransfer(b, bufnr, bufnrMax, tpbufLen);
    return b + data;
}
bool cIcanTpWriteInd::fromByteArray(const QByteArray& bytes)
{
    if (bytes.size() < 7)
        return false;
    init(u16(bytes, 0), u8(bytes, 2), u8(bytes, 3), u16(bytes, 4), bytes.mid(6));
    return true;
}
QString cIcanTpWriteInd::toString() const
{
    return QStringLiteral("WR/IOC IND: DATAID=0x%1, bufnr=%2, bufnr_max=%3 tpbuf_len=%4, data=%5")
        .arg(hexUpper(dataId))
        .arg(bufnr)
        .arg(bufnrMax)
        .arg(tpbufLen)
        .arg(QString::fromLatin1(data.toHex()));
}

void cIcanTpWriteResp::clear()
{
    cIcanTpDataId::clear();
    status = 0;
}
void cIcanTpWriteResp::init(int id, int st)
{
    dataId = id;
    status = st;
}
QByteArray cIcanTpWriteResp::toByteArray() const
{
    QByteArray b = cIcanTpDataId::toByteArray();
    put8(b, status);
    return b;
}
bool cIcanTpWriteResp::fromByteArray(const QByteArray& data)
{
    if (data.size() != 3)
        return false;
    init(u16(data, 0), u8(data, 2));
    return true;
}
QString cIcanTpWriteResp::toString() const
{
    return QStringLiteral("WR/IOC RESP: DATAID=0x%1, status=0x%2, seqNb=?").arg(hexUpper(dataId), hexUpper(status));
}

void cIcanRoutineControlInd::clear()
{
    service = dataId = bufnr = bufnrMax = tpbufLen = 0;
    data.clear();
}
void cIcanRoutineControlInd::init(int svc, int id, int buf, int bufMax, int len, const QByteArray& d)
{
    service = svc;
    dataId = id;
    bufnr = buf;
    bufnrMax = bufMax;
    tpbufLen = len;
    data = d;
}
QByteArray cIcanRoutineControlInd::toByteArray() const
{
    return isoTpHead(service, dataId, bufnr, bufnrMax, tpbufLen) + data;
}
bool cIcanRoutineControlInd::fromByteArray(const QByteArray& bytes)
{
    qInfo() << "cIcanRoutineControlInd = " << bytes.size();
    if (bytes.size() < 8)
        return false;
    qInfo() << "ICAN_ISOTP_ID_IND_MSG_DAT_LEN <= data.length() = " << bytes.size();
    init(u8(bytes, 0), u16(bytes, 1), u8(bytes, 3), u8(bytes, 4), u16(bytes, 5), bytes.mid(7));
    return true;
}

void cIcanIsoTpResp::clear()
{
    service = dataId = bufnr = bufnrMax = tpbufLen = status = extra = 0;
    data.clear();
}
void cIcanIsoTpResp::init(int svc, int id, int buf, int bufMax, int len, int st, int unused, const QByteArray& d)
{
    service = svc;
    dataId = id;
    bufnr = buf;
    bufnrMax = bufMax;
    tpbufLen = len;
    status = st;
    extra = unused;
    data = d;
}
QByteArray cIcanIsoTpResp::toByteArray() const
{
    QByteArray b = isoTpHead(service, dataId, bufnr, bufnrMax, tpbufLen);
    put8(b, status);
    return b + data;
}
bool cIcanIsoTpResp::fromByteArray(const QByteArray& bytes)
{
    if (bytes.size() < 8)
        return false;
    init(u8(bytes, 0), u16(bytes, 1), u8(bytes, 3), u8(bytes, 4), u16(bytes, 5), u8(bytes, 7), 0, bytes.mid(8));
    return true;
}
QString cIcanIsoTpResp::toString() const
{
    return QStringLiteral("[UDS]: ISO-TP RESP: service=%1, bufnr=%2, bufnr_max=%3, tpbuf_len=%4, data=%5")
        .arg(hexUpper(service))
        .arg(bufnr)
        .arg(bufnrMax)
        .arg(tpbufLen)
        .arg(QString::fromLatin1(data.toHex().toUpper()));
}
