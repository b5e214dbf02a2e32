#include "frames/IcanSignalValue.h"

#include <cmath>

quint32 leToUint(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > 4)
        return 0;
    quint32 v = 0;
    for (int i = bytes.size() - 1; i >= 0; --i)
        v = (v << 8) | quint8(bytes.at(i));
    return v;
}

QByteArray uintToLe4(quint32 value)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((value >> (8 * i)) & 0xFF);
    return b;
}

cIcanSignalValue::cIcanSignalValue(quint8 setting1, quint32 invalidValue1, quint32 invalidValue2, double factor,
                                   qint32 offset, quint8 setting2, int width, int mode)
    : m_setting1(setting1), m_factor(factor), m_invalidValue1(invalidValue1),
      m_invalidValue2(invalidValue2), m_offset(offset), m_setting2(setting2), m_mode(mode), m_width(width)
{
    // Kept to the width like any reception: a new 1-byte signal with invalid value 0xFF
    // reads as that byte, -1 when signed.
    setRaw(uintToLe4(invalidValue1));
}

void cIcanSignalValue::setRaw(const QByteArray& bytes)
{
    QWriteLocker lock(&m_lock);
    m_raw = m_width >= 4 ? bytes : bytes.left(qMax(0, m_width));
}

QByteArray cIcanSignalValue::raw() const
{
    QReadLocker lock(&m_lock);
    return m_raw;
}

quint32 cIcanSignalValue::intFactor() const
{
    // Truncated, then the low 8 bits: 0.5 and 256.0 both give 0. Out-of-range doubles are
    // clamped first so that the conversion stays defined.
    const double t = std::trunc(m_factor);
    const double clamped = t < 0 ? 0 : (t > 4294967295.0 ? 4294967295.0 : t);
    return quint32(clamped) & 0xFFu;
}

bool cIcanSignalValue::isInvalidRaw(quint32 raw) const
{
    return (m_invalidValue1 != 0 && raw == m_invalidValue1) || (m_invalidValue2 != 0 && raw == m_invalidValue2);
}

quint32 cIcanSignalValue::uintValue() const
{
    QReadLocker lock(&m_lock);
    const quint32 raw = leToUint(m_raw);
    if (isInvalidRaw(raw))
        return raw;
    return raw * intFactor() + quint32(m_offset);
}

qint32 cIcanSignalValue::intValue() const
{
    QReadLocker lock(&m_lock);
    const quint32 raw = leToUint(m_raw);
    if (isInvalidRaw(raw))
        return signedRawLocked();
    const quint32 base = m_mode == 1 ? raw : quint32(signedRawLocked());
    return qint32(quint32(m_offset) + base * intFactor());
}

double cIcanSignalValue::doubleValue() const
{
    QReadLocker lock(&m_lock);
    const quint32 raw = leToUint(m_raw);
    if (isInvalidRaw(raw))
        return 0.0;
    const double base = m_mode != 0 ? double(raw) : double(signedRawLocked());
    return base * m_factor + m_offset;
}

bool cIcanSignalValue::isValid() const
{
    QReadLocker lock(&m_lock);
    const quint32 raw = m_mode == 1 ? leToUint(m_raw) : quint32(signedRawLocked());
    return raw != m_invalidValue1 && raw != m_invalidValue2;
}

qint32 cIcanSignalValue::signedRaw() const
{
    QReadLocker lock(&m_lock);
    return signedRawLocked();
}

qint32 cIcanSignalValue::signedRawLocked() const
{
    const int n = qMin(4, m_raw.size());
    if (n == 0)
        return 0;
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | quint8(m_raw.at(i));
    if (n < 4 && (quint8(m_raw.at(n - 1)) & 0x80))
        v |= ~0u << (8 * n);
    return qint32(v);
}
