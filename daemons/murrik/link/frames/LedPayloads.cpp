#include "frames/LedPayloads.h"

#include "frames/PayloadBytes.h"

using namespace payload;

namespace {

// The mask and one byte after it: shared by the two-byte requests.
QByteArray maskAnd(int mask, int value)
{
    QByteArray b;
    put8(b, mask);
    put8(b, value);
    return b;
}

} // namespace

QByteArray cLedTempReq::toByteArray() const
{
    QByteArray b;
    put16(b, tempCode);
    return b;
}

void cLedTempConf::clear()
{
    status = 0;
    raw.clear();
}

bool cLedTempConf::fromByteArray(const QByteArray& data)
{
    clear();
    raw = data;
    if (data.size() != 1)
        return false;
    status = u8(data, 0);
    return true;
}

void cLedRgbWriteReq::init(int m, int r, int g, int b)
{
    mask = m;
    red = r;
    green = g;
    blue = b;
}

QByteArray cLedRgbWriteReq::toByteArray() const
{
    QByteArray b;
    put8(b, mask);
    put8(b, red);
    put8(b, green);
    put8(b, blue);
    return b;
}

bool cLedRgbWriteConf::fromByteArray(const QByteArray& data)
{
    status = u8(data, 0);
    return true;
}

QByteArray cLedRgbReadReq::toByteArray() const
{
    QByteArray b;
    put8(b, mask);
    return b;
}

bool cLedRgbReadConf::fromByteArray(const QByteArray& data)
{
    clear();
    if (data.size() < 4)
        return false;
    red = u8(data, 0);
    green = u8(data, 1);
    blue = u8(data, 2);
    status = u8(data, 3);
    return true;
}

void cLedRgbModeReq::init(int m, int md, int p1, int p2, int p3)
{
    mask = m;
    mode = md;
    param1 = p1;
    param2 = p2;
    param3 = p3;
}

QByteArray cLedRgbModeReq::toByteArray() const
{
    QByteArray b;
    for (int v : {mask, mode, param1, param2, param3})
        put8(b, v);
    return b;
}

bool cLedRgbModeConf::fromByteArray(const QByteArray& data)
{
    clear();
    if (data.size() != 1)
        return false;
    status = u8(data, 0);
    return true;
}

void cLedPulseReq::clear()
{
    mask = period = word3 = max = byte6 = 0;
    curve.clear();
}

void cLedPulseReq::init(int m, int per, int w3, int mx, int b6, const QByteArray& c)
{
    mask = m;
    period = per;
    word3 = w3;
    max = mx;
    byte6 = b6;
    curve = c;
}

QByteArray cLedPulseReq::toByteArray() const
{
    QByteArray b;
    put8(b, mask);
    put16(b, period);
    put16(b, word3);
    put8(b, max);
    put8(b, byte6);
    return b + curve;
}

QByteArray cLedRgbRdReq::toByteArray() const
{
    return maskAnd(mask, colorIndex);
}

bool cLedRgbRdReq::fromByteArray(const QByteArray& data)
{
    clear();
    if (data.size() != 2)
        return false;
    mask = u8(data, 0);
    colorIndex = u8(data, 1);
    return true;
}

QByteArray cLedBrightnessWrReq::toByteArray() const
{
    return maskAnd(mask, brightness);
}

bool cLedBrightnessWrReq::fromByteArray(const QByteArray& data)
{
    clear();
    // One byte is the status alone; two are mask and status.
    if (data.size() != 1 && data.size() != 2)
        return false;
    mask = data.size() == 2 ? u8(data, 0) : 0;
    brightness = u8(data, data.size() - 1);
    return true;
}

QByteArray cLedOneByteReq::toByteArray() const
{
    QByteArray b;
    put8(b, value);
    return b;
}
