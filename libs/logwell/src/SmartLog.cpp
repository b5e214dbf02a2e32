/*
 * Remembers the last text of each key, drops a text that equals it and passes a changed one to
 * Qt's logger at the key's level. All functions share one process-wide state behind a mutex.
 * SmartLog releases the lock before it writes, but SmartLog_ProcessRepeats holds it for its whole
 * run, so a message handler must not call back into these functions.
 */
#include "logwell/SmartLog.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QHash>

#include <ctime>
#include <map>
#include <mutex>

namespace {

struct KeyState
{
    QString lastText;
    unsigned level = 1;
    unsigned lastTime = 0;
};

struct SmartLogState
{
    std::mutex mutex;
    QHash<int, KeyState> keys;
    std::map<int, unsigned> repeatIntervals; // ascending key order for the repeat run
    SmartLogClock clock = nullptr;
};

SmartLogState& state()
{
    static SmartLogState s;
    return s;
}

unsigned now(const SmartLogState& s)
{
    return s.clock ? s.clock() : static_cast<unsigned>(std::time(nullptr));
}

int normalised(int key, const ISmartLoggerKeyBase& keys)
{
    const int last = keys.lastKey();
    return (key < 0 || key > last) ? last : key;
}

bool writesAt(unsigned level)
{
    return (level >= 1 && level <= 3) || (level == 4 && svc().isInfoEnabled());
}

// Lines carry a short function name rather than this file's internals.
void write(const QString& line, unsigned level, const char* function)
{
    const QMessageLogger logger(nullptr, 0, function);
    switch (level) {
    case 1:
        logger.info().noquote() << line;
        break;
    case 2:
        logger.warning().noquote() << line;
        break;
    case 3:
        logger.critical().noquote() << line;
        break;
    case 4:
        logger.info(svc).noquote() << line;
        break;
    default:
        break;
    }
}

const QString kRepeatPrefix = QStringLiteral("Repeat: ");

} // namespace

void SmartLog(const QString& text, int key, unsigned level, ISmartLoggerKeyBase& keys)
{
    key = normalised(key, keys);
    SmartLogState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        KeyState& entry = s.keys[key];
        // Only the text counts, so a new level with the same text is ignored. An empty text is
        // stored but not written, which re-arms the key: "down", "", "down" writes "down" twice.
        if (entry.lastText == text)
            return;
        entry.lastText = text;
        entry.level = level;
        entry.lastTime = now(s);
    }
    // The line is built only when it is written: an unchanged status costs a lookup.
    if (!text.isEmpty() && writesAt(level))
        write(QLatin1Char('[') + keys.keyName(key) + QLatin1String("]: ") + text, level, "SmartLog");
}

void SmartLog_SetRepeat(int key, unsigned seconds, ISmartLoggerKeyBase& keys)
{
    key = normalised(key, keys);
    SmartLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.repeatIntervals[key] = seconds;
}

void SmartLog_StopRepeat(int key, ISmartLoggerKeyBase& keys)
{
    // Interval 0 stays in the map and means off.
    SmartLog_SetRepeat(key, 0, keys);
}

void SmartLog_ProcessRepeats()
{
    SmartLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const unsigned current = now(s);
    for (const auto& [key, interval] : s.repeatIntervals) {
        if (interval == 0)
            continue;
        // A key that was never logged gets a fresh entry here, whose empty text is skipped below.
        const KeyState& entry = s.keys[key];
        // With a text from second 100 and an interval of 30, repeats run through 130 and end at
        // 131. Repeating doesn't renew lastTime.
        if (current > entry.lastTime + interval)
            continue;
        if (entry.lastText.isEmpty())
            continue;
        if (writesAt(entry.level))
            write(kRepeatPrefix + entry.lastText, entry.level, "SmartLog_ProcessRepeats");
    }
}

void SmartLog_SetClock(SmartLogClock clock)
{
    SmartLogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = clock;
}
