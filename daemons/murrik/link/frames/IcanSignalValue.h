#pragma once
// The last raw bytes of one iCAN signal and their physical value, and the little-endian
// conversions shared by the payloads.

#include <QByteArray>
#include <QReadWriteLock>
#include <QtGlobal>

quint32 leToUint(const QByteArray& bytes);
QByteArray uintToLe4(quint32 value);

class cIcanSignalValue
{
public:
    cIcanSignalValue() = default;
    cIcanSignalValue(quint8 setting1, quint32 invalidValue1, quint32 invalidValue2, double factor, qint32 offset,
                     quint8 setting2, int width, int mode);
    cIcanSignalValue(const cIcanSignalValue&) = delete;
    cIcanSignalValue& operator=(const cIcanSignalValue&) = delete;

    void setRaw(const QByteArray& bytes);
    quint32 uintValue() const;
    qint32 intValue() const;
    double doubleValue() const;
    bool isValid() const;
    qint32 signedRaw() const;
    QByteArray raw() const;

    quint8 setting1() const { return m_setting1; }
    quint8 setting2() const { return m_setting2; }

private:
    qint32 signedRawLocked() const;
    quint32 intFactor() const;
    bool isInvalidRaw(quint32 raw) const;

    QByteArray m_raw;
    quint8 m_setting1 = 0;
    double m_factor = 1.0;
    quint32 m_invalidValue1 = 0;
    quint32 m_invalidValue2 = 0;
    qint32 m_offset = 0;
    quint8 m_setting2 = 0;
    int m_mode = 1;
    int m_width = 4;
    mutable QReadWriteLock m_lock;
};
