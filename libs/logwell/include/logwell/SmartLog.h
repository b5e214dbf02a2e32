#pragma once
// Status lines that are written only when they change: each line belongs to a numbered key,
// and a text equal to the key's last text is dropped. Levels: 1 info, 2 warning, 3 critical
// (main context), 4 info on svc() when enabled; any other level stores the text silently.

#include <QObject>
#include <QString>

// The key set of one daemon: its LogKey enum starts at the daemon's KeyBase value.
class ISmartLoggerKeyBase : public QObject
{
    Q_OBJECT
public:
    enum KeyBase {
        OCPP = 0,
        RPMSG = 0x1000000,
        FAULTWARDEN = 0x2000000,
        FIELDBRIDGE = 0x3000000,
        ZUROVU = 0x4000000,
        SYSCTRL = 0x5000000,
    };
    Q_ENUM(KeyBase)

    using QObject::QObject;

    // The highest valid key; out-of-range keys are logged under it.
    virtual int lastKey() const = 0;
    virtual QString keyName(int key) const = 0;
};

void SmartLog(const QString& text, int key, unsigned level, ISmartLoggerKeyBase& keys);

// Optional repeats: while a key's last text is at most `seconds` old, every
// SmartLog_ProcessRepeats call writes it again with the prefix "Repeat: ".
void SmartLog_SetRepeat(int key, unsigned seconds, ISmartLoggerKeyBase& keys);
void SmartLog_StopRepeat(int key, ISmartLoggerKeyBase& keys);
void SmartLog_ProcessRepeats();

// Seconds since the epoch as the smart log sees them; null restores the wall clock.
using SmartLogClock = unsigned (*)();
void SmartLog_SetClock(SmartLogClock clock);
