#pragma once
// Little-endian fields of payloads; a byte past the end reads as 0.

#include <QByteArray>
#include <QtGlobal>

namespace payload {

inline int u8(const QByteArray& b, int at)
{
    return at < b.size() ? quint8(b.at(at)) : 0;
}
inline int u16(const QByteArray& b, int at)
{
    return u8(b, at) | (u8(b, at + 1) << 8);
}
inline quint32 u32(const QByteArray& b, int at)
{
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}
inline void put8(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
}
inline void putNibble(QByteArray& b, int v)
{
    b.append(char(v & 0x0F));
}
inline void put16(QByteArray& b, int v)
{
    put8(b, v);
    put8(b, v >> 8);
}
inline void put32(QByteArray& b, quint32 v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

} // namespace payload
