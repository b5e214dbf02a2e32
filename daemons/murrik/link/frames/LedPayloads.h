#pragma once
// Payloads of the LED messages (destination 4). LEDs are addressed by an 8-bit mask, bit n
// for LED n, 0xFF for all. Requests are encoded only, confirmations decoded only, except
// where a class serves both. Conventions as in M4Payloads.h.

#include <QByteArray>

// 27 LED_TEMP_REQ: 2 bytes, whole degrees x 10 + 1000.
class cLedTempReq
{
public:
    cLedTempReq() { clear(); }
    void clear() { tempCode = 0; }
    void init(int code) { tempCode = code; }
    QByteArray toByteArray() const;

    int tempCode = 0;
};

// 28 LED_TEMP_CONF: exactly 1 byte; the raw payload is kept.
class cLedTempConf
{
public:
    cLedTempConf() { clear(); }
    void clear();
    bool fromByteArray(const QByteArray& data);

    int status = 0;
    QByteArray raw;
};

// 29 LED_RGB_WRITE_REQ: mask, red, green, blue.
class cLedRgbWriteReq
{
public:
    cLedRgbWriteReq() { clear(); }
    void clear() { mask = red = green = blue = 0; }
    void init(int m, int r, int g, int b);
    QByteArray toByteArray() const;

    int mask = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
};

// 30 LED_RGB_WRITE_CONF: the first byte, 0 for an empty payload.
class cLedRgbWriteConf
{
public:
    cLedRgbWriteConf() { clear(); }
    void clear() { status = 0; }
    bool fromByteArray(const QByteArray& data);

    int status = 0;
};

// 31 LED_RGB_READ_REQ: the mask.
class cLedRgbReadReq
{
public:
    cLedRgbReadReq() { clear(); }
    void clear() { mask = 0; }
    void init(int m) { mask = m; }
    QByteArray toByteArray() const;

    int mask = 0;
};

// 32 LED_RGB_READ_CONF: at least 4 bytes: red, green, blue, status.
class cLedRgbReadConf
{
public:
    cLedRgbReadConf() { clear(); }
    void clear() { red = green = blue = status = 0; }
    bool fromByteArray(const QByteArray& data);

    int red = 0;
    int green = 0;
    int blue = 0;
    int status = 0;
};

// 33 LED_RGB_MODE_REQ: mask, mode (1 off, 2 on, 3 blink), three blink parameters.
class cLedRgbModeReq
{
public:
    enum Mode { Off = 1, On = 2, Blink = 3 };
    cLedRgbModeReq() { clear(); }
    void clear() { mask = mode = param1 = param2 = param3 = 0; }
    void init(int m, int md, int p1 = 0, int p2 = 0, int p3 = 0);
    QByteArray toByteArray() const;

    int mask = 0;
    int mode = 0;
    int param1 = 0;
    int param2 = 0;
    int param3 = 0;
};

// 34 LED_RGB_MODE_CONF and 53 LED_MODE_WR_CONF: exactly 1 byte.
class cLedRgbModeConf
{
public:
    cLedRgbModeConf() { clear(); }
    void clear() { status = 0; }
    bool fromByteArray(const QByteArray& data);

    int status = 0;
};

// 35 LED_PULSE_REQ: mask, period (16 bits), word3, max, byte6, then the curve's steps.
class cLedPulseReq
{
public:
    cLedPulseReq() { clear(); }
    void clear();
    void init(int m, int per, int w3, int mx, int b6, const QByteArray& c);
    QByteArray toByteArray() const;

    int mask = 0;
    int period = 0;
    int word3 = 0;
    int max = 0;
    int byte6 = 0;
    QByteArray curve;
};

// 50 LED_RGB_RD_REQ and 52 LED_MODE_WR_REQ: mask, colour index; decodes 51 LED_RGB_RD_CONF
// (exactly 2 bytes, offset 1 the status).
class cLedRgbRdReq
{
public:
    cLedRgbRdReq() { clear(); }
    void clear() { mask = colorIndex = 0; }
    void init(int m, int index)
    {
        mask = m;
        colorIndex = index;
    }
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    int status() const { return colorIndex; }

    int mask = 0;
    int colorIndex = 0;
};

// 54 LED_BRIGHTNESS_WR_REQ: mask, brightness. Decodes 55 and 57: 1 byte status, or
// 2 bytes mask then status.
class cLedBrightnessWrReq
{
public:
    cLedBrightnessWrReq() { clear(); }
    void clear() { mask = brightness = 0; }
    void init(int m, int b)
    {
        mask = m;
        brightness = b;
    }
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    int status() const { return brightness; }

    int mask = 0;
    int brightness = 0;
};

// One byte: 56 LED_BRIGHTNESS_RD_REQ (the LED index, not a mask), 71 LED_ANIMATION_REQ
// (the animation) and 73 LED_ANIMATION_STOP_REQ (always 0).
class cLedOneByteReq
{
public:
    cLedOneByteReq() { clear(); }
    void clear() { value = 0; }
    void init(int v) { value = v; }
    QByteArray toByteArray() const;

    int value = 0;
};
using cLedBrightnessRdReq = cLedOneByteReq;
using cLedAnimationReq = cLedOneByteReq;
using cLedAnimationStopReq = cLedOneByteReq;
