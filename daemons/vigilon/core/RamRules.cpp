#include "core/RamRules.h"

#include <QList>

#include <cmath>
#include <limits>

namespace vigilon {

MemInfo parseMemInfo(const QByteArray& text)
{
    MemInfo info;
    bool total = false;
    bool available = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.simplified();
        if (line.startsWith("MemTotal:")) {
            info.totalKiB = line.split(' ').value(1).toULongLong();
            total = true;
        } else if (line.startsWith("MemAvailable:")) {
            info.availableKiB = line.split(' ').value(1).toULongLong();
            available = true;
        }
        if (total && available)
            break;
    }
    return info;
}

double parseUptime(const QByteArray& text)
{
    const double seconds = text.split('\n').value(0).simplified().split(' ').value(0).toDouble();
    return std::isfinite(seconds) ? seconds : 0;
}

qint64 wholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    if (seconds >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(std::llround(seconds));
}

bool memtesterDue(const QDateTime& lastStart, const QDateTime& lastEnd, const QDateTime& now, qint64 intervalS)
{
    const bool endedNormally = lastStart.secsTo(lastEnd) >= 1;
    return !(endedNormally && lastEnd.secsTo(now) <= intervalS);
}

uint memtesterSizeKiB(double freePercent, double reservePercent, double totalKiB)
{
    const double size = (freePercent - reservePercent) * totalKiB / 100.0;
    if (!(size > 0))
        return 0;
    if (size >= double(std::numeric_limits<uint>::max()))
        return std::numeric_limits<uint>::max();
    return uint(size);
}

int memtesterTimeoutMs(uint sizeKiB, uint msPerKiB, uint iterations)
{
    const double product = double(sizeKiB) * double(msPerKiB) * double(iterations);
    return product >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(product);
}

QString durationText(const QDateTime& start, const QDateTime& end)
{
    qint64 seconds = start.secsTo(end);
    if (seconds < 0)
        return QStringLiteral("00:00:-1");
    const qint64 hours = seconds / 3600;
    seconds %= 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QDateTime epochLocal()
{
    return QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
}

bool Latch::update(double value, double limit, double hysteresis)
{
    const double half = hysteresis * 0.5;
    if (value < limit - half && !set) {
        set = true;
        return true;
    }
    if (value > limit + half && set) {
        set = false;
        return true;
    }
    return false;
}

} // namespace vigilon
