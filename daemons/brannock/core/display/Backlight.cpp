/*
 * Reads and writes the backlight level as text in two sysfs files. Both readings go through one
 * parser, and a direct level is written only once auto dimming has been set to 0, which it isn't
 * at start. The mutex covers the brightness file, because reader and writer open and close the
 * same QFile object.
 */
#include "core/display/Backlight.h"

#include "station/runtime.h"

#include <QDebug>
#include <QMutexLocker>

Backlight& Backlight::instance()
{
    static Backlight* backlight = new Backlight();
    return *backlight;
}

Backlight::Backlight()
    : m_brightness(station::qpath(QStringLiteral("/sys/class/backlight/backlight1/brightness")))
    , m_maxBrightness(station::qpath(QStringLiteral("/sys/class/backlight/backlight1/max_brightness")))
{
}

// The result tells whether the file opened, not whether it held a number: unreadable text gives
// true with level 0.
bool Backlight::readLevel(QFile& file, int& level)
{
    level = 0;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = file.readLine();
    // QFile::open fails on an object that is still open, so the next call depends on this close.
    file.close();
    // Only the text before a first NUL counts: "120" followed by NUL bytes gives 120.
    const int zero = line.indexOf('\0');
    if (zero >= 0)
        line.truncate(zero);
    bool ok = false;
    const int value = QString::fromLatin1(line).trimmed().toInt(&ok);
    level = ok ? value : 0;
    return true;
}

int Backlight::maxLevel()
{
    int level = 0;
    if (!readLevel(m_maxBrightness, level))
        qWarning().noquote() << "[Backlight] Could not open Backlight max settings";
    return level;
}

int Backlight::getActualBrightnessValue()
{
    QMutexLocker lock(&m_mutex);
    int level = 0;
    if (!readLevel(m_brightness, level))
        qWarning().noquote() << "[Backlight] Could not open Backlight settings(getActualBrightnessValue)";
    if (level != m_innerValue)
        qWarning().noquote() << QStringLiteral("[Backlight] discrepancy between system backlight: %1 and inner value: %2")
                                    .arg(level)
                                    .arg(m_innerValue);
    return level;
}

void Backlight::setDirectBacklight(int level)
{
    if (m_autoDimming != 0)
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_brightness.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[Backlight] Could not open Backlight settings(setDirectBacklight)";
        return;
    }
    m_brightness.write(QByteArray::number(level));
    m_brightness.close();
}
