// LED commands of the iCAN interface. They build the same messages as the LED interface, so
// the application keeps an LED controller of its own (never registered on the bus) whose
// messages leave through the application; only the answers and the quoting of
// the multi-LED list differ where noted.

#include "ican/ciCanApplication.h"

#include "core/cM4LEDController.h"
#include "core/cSequenceNumber.h"
#include "frames/LedPayloads.h"
#include "frames/MessageTypes.h"

#include <QDebug>

namespace {

constexpr uint kLastLed = 7;

} // namespace

cM4LEDController* ciCanApplication::leds()
{
    if (!m_leds) {
        m_leds = new cM4LEDController(QDBusConnection(QStringLiteral("murrik-ican-leds-unregistered")), this);
        connect(m_leds, &cM4LEDController::sendM4Message, this, &ciCanApplication::sendM4Message);
    }
    return m_leds;
}

void ciCanApplication::sendLedMode(quint8 mask, int mode, quint8 p1, quint8 p2, quint8 p3)
{
    cLedRgbModeReq request;
    request.init(mask, mode, p1, p2, p3);
    sendToM4(LED_RGB_MODE_REQ, request.toByteArray(), M4_DST_LED);
}

bool ciCanApplication::methM4LEDsetColor(uint ledIdx, int red, int green, int blue)
{
    return leds()->methM4LEDsetColor(ledIdx, red, green, blue);
}

bool ciCanApplication::methM4LEDturnOnOff(uint ledIdx, bool onOff)
{
    return leds()->methM4LEDturnOnOff(ledIdx, onOff);
}

bool ciCanApplication::methM4LEDblinkOn(uint ledIdx, int onTime, int offTime, int times)
{
    if (ledIdx > kLastLed)
        return false;
    methM4LEDturnOnOff(ledIdx, true);
    const quint8 mask = quint8(1u << ledIdx);
    // Toward zero, then the byte the message carries.
    const quint8 on = quint8(onTime / 100);
    const quint8 off = quint8(offTime / 100);
    const quint8 n = quint8(times & 0xFF);
    qInfo("[M4Led]: blink with idx: %d mask 0x%X, onTime %d, offTime %d, times %d", int(ledIdx), int(mask), int(on),
          int(off), int(n));
    sendLedMode(mask, cLedRgbModeReq::Blink, on, off, n);
    return true;
}

bool ciCanApplication::methM4LEDpulseOn(uint ledIdx, uint period, uint max, uint curve)
{
    // Callers of this interface take an unknown LED as done.
    if (ledIdx > kLastLed)
        return true;
    const QString problems = cM4LEDController::pulseProblems(period, max, curve);
    if (!problems.isEmpty()) {
        qWarning() << "methM4LEDpulseOn" << "input value out of range" << problems;
        return false;
    }
    qInfo() << "[M4Led]: Start pulsing on LED " << ledIdx << " with " << period << "ms" << "and Setting " << curve;
    cLedPulseReq request;
    request.init(int(1u << ledIdx), int(period), 0, int(max), 0, cM4LEDController::builtInCurves().at(int(curve)));
    sendToM4(LED_PULSE_REQ, request.toByteArray(), M4_DST_LED);
    return true;
}

void ciCanApplication::methM4LEDsetBrightness(uint ledIdx, uint level)
{
    leds()->methM4LEDsetBrightness(ledIdx, level);
}

void ciCanApplication::methM4LEDgetBrightness(uint ledidx)
{
    leds()->methM4LEDgetBrightness(ledidx);
}

void ciCanApplication::methM4LEDsetTemp(double temp)
{
    leds()->methM4LEDsetTemp(temp);
}

void ciCanApplication::methM4Animation(uint AnimationNumber)
{
    leds()->methM4Animation(AnimationNumber);
}

void ciCanApplication::methM4AnimationStop()
{
    leds()->methM4AnimationStop();
}

void ciCanApplication::methM4SyncMultiLEDs(int LedMode, const QString& LedArr, uint red, uint green, uint blue,
                                           uint arg1, uint arg2, uint arg3)
{
    leds()->syncMultiLeds(LedMode, LedArr, red, green, blue, arg1, arg2, arg3, true);
}
