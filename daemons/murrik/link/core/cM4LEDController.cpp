#include "core/cM4LEDController.h"

#include "core/LedList.h"
#include "core/cSequenceNumber.h"
#include "frames/LedPayloads.h"
#include "frames/MessageTypes.h"

#include <QDebug>

#include <cmath>

namespace {

const char* const kObjectPath = "/LEDController";
constexpr quint8 kAllLeds = 0xFF;
const int ModeOff = cLedRgbModeReq::Off;
const int ModeOn = cLedRgbModeReq::On;
const int ModeBlink = cLedRgbModeReq::Blink;

QByteArray curve(std::initializer_list<int> steps)
{
    QByteArray out;
    for (int s : steps)
        out.append(char(quint8(s)));
    return out;
}

// Halves away from zero would give -4 for -3.5; the co-processor expects halves upward.
long roundHalfUp(double value)
{
    return long(std::floor(value + 0.5));
}

} // namespace

cM4LEDController::cM4LEDController(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection(connection), curves(builtInCurves())
{
}

const QList<QByteArray>& cM4LEDController::builtInCurves()
{
    static const QList<QByteArray> table = {
        curve({32, 48, 64, 96, 128, 160, 192, 224, 255, 224, 192, 160, 128, 96, 64, 48}),
        curve({20, 100, 180, 220, 240, 245, 250, 253, 255, 253, 250, 245, 240, 220, 180, 100}),
        curve({16, 32, 48, 64, 80, 100, 130, 170, 255, 170, 130, 100, 80, 64, 48, 32}),
        curve({20, 70, 130, 170, 200, 220, 235, 245, 250, 245, 235, 220, 200, 170, 130, 70}),
        curve({32, 40, 60, 80, 120, 180, 240, 253, 255, 253, 240, 180, 120, 80, 60, 40}),
        curve({255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}),
        curve({26, 54, 83, 110, 140, 168, 197, 224, 255, 224, 197, 168, 140, 110, 83, 54}),
        curve({0, 4, 16, 48, 96, 128, 160, 208, 255, 208, 160, 128, 96, 48, 16, 0})};
    return table;
}

quint8 cM4LEDController::ledMask(uint ledIdx)
{
    return ledIdx <= 7 ? quint8(1u << ledIdx) : kAllLeds;
}

bool cM4LEDController::tempCode(double temp, quint16& code)
{
    if (!std::isfinite(temp) || std::fabs(temp) > 1e6)
        return false;
    // Outside the two bytes the code would wrap and name another temperature.
    const long value = roundHalfUp(temp) * 10 + 1000;
    if (value < 0 || value > 0xFFFF)
        return false;
    code = quint16(value);
    return true;
}

void cM4LEDController::send(int type, const QByteArray& payload)
{
    Q_EMIT sendM4Message(CTTYMessage(type, M4_SOURCE_A7, M4_DST_LED, cSequenceNumber::next(), payload, 0));
}

void cM4LEDController::sendMode(quint8 mask, quint8 mode, quint8 p1, quint8 p2, quint8 p3)
{
    cLedRgbModeReq request;
    request.init(mask, mode, p1, p2, p3);
    send(LED_RGB_MODE_REQ, request.toByteArray());
}

void cM4LEDController::sendPulse(quint8 mask, uint period, uint max, uint curveNr)
{
    cLedPulseReq request;
    request.init(mask, int(period), 0, int(max), 0, curves.at(int(curveNr)));
    send(LED_PULSE_REQ, request.toByteArray());
}

QString cM4LEDController::pulseProblems(uint period, uint max, uint curveNr)
{
    QStringList words;
    if (period >= 65536)
        words << QStringLiteral("period");
    if (max < 32 || max > 255)
        words << QStringLiteral("max");
    if (curveNr >= uint(builtInCurves().size()))
        words << QStringLiteral("curve");
    return words.join(QLatin1Char(' '));
}

void cM4LEDController::onRegisterDBusObject()
{
    if (connection.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qInfo().noquote() << "void cM4LEDController::onRegisterDBusObject()"
                          << "LEDController interface is registered on DBus";
    } else {
        qCritical().noquote() << "void cM4LEDController::onRegisterDBusObject()"
                              << "Could not register LEDController interface on DBus";
    }
}

bool cM4LEDController::methM4LEDturnOnOff(uint ledIdx, bool onOff)
{
    if (ledIdx > 7)
        return false;
    const quint8 mask = ledMask(ledIdx);
    sendMode(mask, onOff ? ModeOn : ModeOff);
    qInfo("[M4Led]: %s %d", onOff ? "turnOn" : "turnOff", int(mask));
    return true;
}

bool cM4LEDController::methM4LEDblinkOn(uint ledIdx, int onTime, int offTime, int times)
{
    if (ledIdx > 7)
        return false;
    methM4LEDturnOnOff(ledIdx, true);
    const quint8 mask = ledMask(ledIdx);
    qInfo("[M4Led]: blink with idx: %d mask 0x%X, onTime %d, offTime %d, times %d", int(ledIdx), int(mask),
          onTime / 100, offTime / 100, times);
    sendMode(mask, ModeBlink, quint8(onTime / 100), quint8(offTime / 100), quint8(times));
    return true;
}

bool cM4LEDController::methM4LEDpulseOn(uint ledIdx, uint period, uint max, uint curveNr)
{
    // An unknown LED is taken as done, as the iCAN interface's pulse takes it: no answer of
    // these methods says that a LED does anything, only that the request was fit to send.
    if (ledIdx > 7)
        return true;
    const QString problems = pulseProblems(period, max, curveNr);
    if (!problems.isEmpty()) {
        qWarning().noquote() << "methM4LEDpulseOn" << "input value out of range" << problems;
        return false;
    }
    // Written piece by piece: the stream puts its blank between the pieces.
    qInfo() << "[M4Led]: Start pulsing on LED " << ledIdx << " with " << period << "ms"
            << "and Setting " << curveNr;
    sendPulse(ledMask(ledIdx), period, max, curveNr);
    return true;
}

void cM4LEDController::methM4LEDsetBrightness(uint ledIdx, uint level)
{
    const uint percent = qMin(level, 100u);
    const uint brightness = (percent * 255 * 2 + 100) / 200; // x*255/100, halves up
    const quint8 mask = ledMask(ledIdx);
    qInfo("[M4Led]: setBrightness: LEDS A9 %d%d%s -> M4 %d", int(ledIdx), int(mask), "%", int(brightness));
    cLedBrightnessWrReq request;
    request.init(mask, int(brightness));
    send(LED_BRIGHTNESS_WR_REQ, request.toByteArray());
}

void cM4LEDController::methM4LEDsetTemp(double temp)
{
    quint16 code = 0;
    if (!tempCode(temp, code)) {
        qWarning() << "[M4Led]: setTemperature: no temperature" << temp;
        return;
    }
    qInfo() << "[M4Led]: setTemperature: " << code;
    cLedTempReq request;
    request.init(code);
    send(LED_TEMP_REQ, request.toByteArray());
}

bool cM4LEDController::methM4LEDsetColor(uint ledIdx, int red, int green, int blue)
{
    const auto isColour = [](int c) { return c >= 0 && c <= 255; };
    if (ledIdx > 7 || !isColour(red) || !isColour(green) || !isColour(blue))
        return false;
    cLedRgbWriteReq request;
    request.init(ledMask(ledIdx), red, green, blue);
    send(LED_RGB_WRITE_REQ, request.toByteArray());
    qInfo("[M4Led]: setColor: LED %d, red %d(0x%02X), green %d(0x%02X), blue %d(0x%02X)", int(ledIdx), red, red,
          green, green, blue, blue);
    return true;
}

void cM4LEDController::methM4SyncMultiLEDs(int LedMode, const QString& LedArr, uint red, uint green, uint blue,
                                           uint arg1, uint arg2, uint arg3)
{
    syncMultiLeds(LedMode, LedArr, red, green, blue, arg1, arg2, arg3, false);
}

void cM4LEDController::syncMultiLeds(int LedMode, const QString& LedArr, uint red, uint green, uint blue, uint arg1,
                                     uint arg2, uint arg3, bool quoteList)
{
    const auto info = [quoteList] {
        QDebug line = qInfo();
        if (!quoteList)
            line.noquote();
        return line;
    };
    const uint mask = ledListMask(LedArr);
    // An index above 7 or a colour above 255 would not fit its byte: nothing at all is sent.
    if ((mask | red | green | blue) >= 256)
        return;
    cLedRgbWriteReq request;
    request.init(int(mask), int(red), int(green), int(blue));
    send(LED_RGB_WRITE_REQ, request.toByteArray());
    const QByteArray arr = LedArr.toUtf8();
    qInfo("[M4Led]: setColor: LEDs %s, red %d(0x%02X), green %d(0x%02X), blue %d(0x%02X)", arr.constData(), int(red),
          int(red), int(green), int(green), int(blue), int(blue));

    const quint8 m = quint8(mask);
    switch (LedMode) {
    case 0:
        sendMode(m, ModeOff);
        info() << "[M4Led]: turnOff LEDs with idx" << LedArr;
        break;
    case 1:
        sendMode(m, ModeOn);
        info() << "[M4Led]: turnOn LEDs with idx" << LedArr;
        break;
    case 2:
        sendMode(m, ModeOn);
        sendMode(m, ModeBlink, quint8(arg1 / 100), quint8(arg2 / 100), quint8(arg3));
        info() << "[M4Led]: blink LEDs with idx: " << LedArr << " onTime " << arg1 << " offTime " << arg2
               << " times " << arg3;
        break;
    case 3: {
        sendMode(m, ModeOn);
        const QString problems = pulseProblems(arg1, arg2, arg3);
        if (!problems.isEmpty()) {
            qWarning().noquote() << "methM4LEDspulseOn" << "input value out of range" << problems;
            break;
        }
        sendPulse(m, arg1, arg2, arg3);
        info() << "[M4Led]: pulse LEDs with idx: " << LedArr << " period " << arg1 << " max " << arg2
               << " curve " << arg3;
        break;
    }
    default:
        break;
    }
}

void cM4LEDController::methM4LEDgetBrightness(uint ledidx)
{
    qInfo() << "[M4ICAN] methM4LEDgetBrightness";
    cLedBrightnessRdReq request;
    request.init(int(ledidx & 0xFF));
    send(LED_BRIGHTNESS_RD_REQ, request.toByteArray());
}

void cM4LEDController::methM4Animation(uint AnimationNumber)
{
    cLedAnimationReq request;
    request.init(int(AnimationNumber & 0xFF));
    send(LED_ANIMATION_REQ, request.toByteArray());
}

void cM4LEDController::methM4AnimationStop()
{
    send(LED_ANIMATION_STOP_REQ, cLedAnimationStopReq().toByteArray());
}
