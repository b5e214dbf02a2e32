#pragma once
// The RAM check's pure rules: the kernel's memory and uptime texts, when a memtester run is
// due and how large it is, the free-RAM latches and the texts of the last run's times.

#include <QDateTime>
#include <QString>

namespace vigilon {

struct MemInfo
{
    quint64 totalKiB = 0;
    quint64 availableKiB = 0;
};

// MemTotal and MemAvailable of a "/proc/meminfo" text (0 where missing).
MemInfo parseMemInfo(const QByteArray& text);

// The first field of "/proc/uptime" in seconds; 0 when it is no number.
double parseUptime(const QByteArray& text);
// Whole seconds, rounded, never below 0.
qint64 wholeSeconds(double seconds);

// A run is due unless the last run ended normally (end at least 1 s after start) and its end
// lies at most `intervalS` seconds before now.
bool memtesterDue(const QDateTime& lastStart, const QDateTime& lastEnd, const QDateTime& now, qint64 intervalS);

// KiB for memtester: (free − reserve) % of the total, 0 when negative.
uint memtesterSizeKiB(double freePercent, double reservePercent, double totalKiB);

// size × ms per KiB × iterations, at most the timer's longest period.
int memtesterTimeoutMs(uint sizeKiB, uint msPerKiB, uint iterations);

// "hh:mm:ss" of start → end; a negative span reads "00:00:-1".
QString durationText(const QDateTime& start, const QDateTime& end);

// The times' record form, local time.
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";
QDateTime epochLocal();

// One free-RAM latch with half its hysteresis around the limit; returns true when it changed.
struct Latch
{
    bool set = false;
    // below: the value lies under limit − band/2; above: over limit + band/2.
    bool update(double value, double limit, double hysteresis);
};

inline bool updateGateOpen(int state)
{
    return state == 0 || state == 12 || state == 13;
}

} // namespace vigilon
