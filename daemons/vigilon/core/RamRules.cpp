/*
 * Turns the kernel's texts and the measured percentages into the numbers and decisions of the RAM
 * check. parseMemInfo() walks the text line by line and leaves each line to keyedField(), which
 * passes the number on to wholeField(). The memtester functions decide whether to run, how much
 * memory to use and how long to wait, and clamp results that do not fit their type. The functions
 * keep no state between calls; Latch holds a single flag.
 */
#include "core/RamRules.h"

#include <QList>

#include <cmath>
#include <cstring>
#include <limits>

namespace vigilon {

namespace {

// Independent of the locale and defined for negative char values, unlike std::isspace.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digits after an optional '+'; anything else, an empty field or an overflow reads 0.
quint64 wholeField(const char* at, const char* end)
{
    if (at != end && *at == '+')
        ++at;
    if (at == end)
        return 0;
    quint64 value = 0;
    for (; at != end; ++at) {
        if (*at < '0' || *at > '9')
            return 0;
        const quint64 digit = quint64(*at - '0');
        // Tested before the multiplication, since afterwards the value would already have wrapped.
        // With 1844674407370955161 read so far, a digit 5 still fits the 64-bit maximum and a
        // digit 6 gives 0.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// The second blank-separated field of a line whose first field starts with `key`.
bool keyedField(const char* at, const char* end, const char* key, std::size_t keySize, quint64& value)
{
    while (at != end && isBlank(*at))
        ++at;
    // The length test comes first so that memcmp does not read past the line. On a mismatch
    // `value` stays untouched.
    if (std::size_t(end - at) < keySize || std::memcmp(at, key, keySize) != 0)
        return false;
    while (at != end && !isBlank(*at))
        ++at;
    while (at != end && isBlank(*at))
        ++at;
    const char* field = at;
    while (at != end && !isBlank(*at))
        ++at;
    // A key without a number gives an empty field, which stores 0 and still counts as found.
    value = wholeField(field, at);
    return true;
}

} // namespace

MemInfo parseMemInfo(const QByteArray& text)
{
    // Read in place: a tick reads this text every few seconds, and splitting it into lists of
    // simplified copies cost more than the read itself.
    static constexpr char kTotal[] = "MemTotal:";
    static constexpr char kAvailable[] = "MemAvailable:";
    MemInfo info;
    bool total = false;
    bool available = false;
    const char* at = text.constData();
    const char* const end = at + text.size();
    // Ends as soon as both values are known. "MemTotal: 2048 kB" followed by "MemAvailable: 512
    // kB" gives 2048 and 512; the unit is not looked at.
    while (at != end && !(total && available)) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
        if (!lineEnd)
            lineEnd = end;
        if (keyedField(at, lineEnd, kTotal, sizeof(kTotal) - 1, info.totalKiB))
            total = true;
        else if (keyedField(at, lineEnd, kAvailable, sizeof(kAvailable) - 1, info.availableKiB))
            available = true;
        // A last line without a newline has no character to step over.
        at = lineEnd == end ? end : lineEnd + 1;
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
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(seconds > 0))
        return 0;
    // The maximum rounds up to 2^63 as a double, so a value equal to it is already too large to
    // convert.
    if (seconds >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(std::llround(seconds));
}

bool memtesterDue(const QDateTime& lastStart, const QDateTime& lastEnd, const QDateTime& now, qint64 intervalS)
{
    // An end before the start, or an invalid time (secsTo() gives 0), does not count as a normal
    // end, so a run is due.
    const bool endedNormally = lastStart.secsTo(lastEnd) >= 1;
    return !(endedNormally && lastEnd.secsTo(now) <= intervalS);
}

uint memtesterSizeKiB(double freePercent, double reservePercent, double totalKiB)
{
    // 60 % free with 20 % reserve of 1,000,000 KiB gives 400,000 KiB.
    const double size = (freePercent - reservePercent) * totalKiB / 100.0;
    if (!(size > 0))
        return 0;
    if (size >= double(std::numeric_limits<uint>::max()))
        return std::numeric_limits<uint>::max();
    return uint(size);
}

int memtesterTimeoutMs(uint sizeKiB, uint msPerKiB, uint iterations)
{
    // Multiplied as doubles because the product can exceed 32 bits: 1,000,000 × 1 × 3 =
    // 3,000,000,000 is cut to 2,147,483,647.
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
    // 3725 s gives "01:02:05". The width is a minimum, so 100 hours show three digits.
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
    // With limit 20 and hysteresis 4 the latch sets below 18 and clears above 22; from 18 to 22 it
    // keeps its state.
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
