#pragma once
// The display's backlight through the kernel's backlight class: maximum and current level,
// and a direct level that only counts while auto dimming is off. The files are opened per
// call so a driver that appears late is picked up.

#include <QFile>
#include <QMutex>
#include <QObject>

class Backlight : public QObject
{
public:
    // The one object of the process; only the main thread uses it.
    static Backlight& instance();

    int maxLevel();
    int getActualBrightnessValue();
    void setAutoDimmingAllowed(int allowed) { m_autoDimming = allowed; }
    int isAutoDimmingAllowed() const { return m_autoDimming; }
    void setDirectBacklight(int level);

private:
    Backlight();
    static bool readLevel(QFile& file, int& level);

    QFile m_brightness;
    QFile m_maxBrightness;
    int m_innerValue = 0;
    int m_autoDimming = 1;
    QMutex m_mutex;
};
