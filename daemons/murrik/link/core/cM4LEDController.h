#pragma once
// Turns LED commands from the bus into LED requests to the co-processor. Requests only: the
// confirmations go to the iCAN application and no bus caller waits for them.

#include "frames/CTTYMessage.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class cM4LEDController : public QObject
{
    Q_OBJECT
public:
    explicit cM4LEDController(const QDBusConnection& connection, QObject* parent = nullptr);

    // The eight built-in brightness curves, 16 steps each; built once per process.
    static const QList<QByteArray>& builtInCurves();
    // LED index 0..7 to its bit, anything else to all LEDs.
    static quint8 ledMask(uint ledIdx);
    // Degrees Celsius to the co-processor's code: whole degrees (halves up) x 10 + 1000. False
    // for a value that is no temperature (NaN, infinite) or whose code needs more than 16 bits.
    static bool tempCode(double temp, quint16& code);
    // Empty when period, max and curve are fit for a pulse, else the failed words in order.
    static QString pulseProblems(uint period, uint max, uint curve);
    // The multi-LED command; quoteList puts the LED list of the mode lines in quotes, as the
    // iCAN interface logs it.
    void syncMultiLeds(int LedMode, const QString& LedArr, uint red, uint green, uint blue, uint arg1, uint arg2,
                       uint arg3, bool quoteList);

Q_SIGNALS:
    void sendM4Message(CTTYMessage message);

public Q_SLOTS:
    void onRegisterDBusObject();
    bool methM4LEDblinkOn(uint ledIdx, int onTime, int offTime, int times);
    bool methM4LEDturnOnOff(uint ledIdx, bool onOff);
    bool methM4LEDpulseOn(uint ledIdx, uint period, uint max, uint curve);
    void methM4LEDsetBrightness(uint ledIdx, uint level);
    void methM4LEDsetTemp(double temp);
    bool methM4LEDsetColor(uint ledIdx, int red, int green, int blue);
    void methM4SyncMultiLEDs(int LedMode, const QString& LedArr, uint red, uint green, uint blue, uint arg1, uint arg2,
                             uint arg3);
    void methM4LEDgetBrightness(uint ledidx);
    void methM4Animation(uint AnimationNumber);
    void methM4AnimationStop();

private:
    void send(int type, const QByteArray& payload);
    void sendMode(quint8 mask, quint8 mode, quint8 p1 = 0, quint8 p2 = 0, quint8 p3 = 0);
    void sendPulse(quint8 mask, uint period, uint max, uint curve);

    QDBusConnection connection;
    const QList<QByteArray>& curves;
};
