#pragma once
// Times as the statistics publish them: ISO 8601 local date-time to the second with the
// UTC offset ("+hh:mm", also for UTC itself).

#include <QDateTime>
#include <QString>

#include <cstdlib>

namespace saltmarsh {

inline QString isoWithOffset(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const int minutes = std::abs(local.offsetFromUtc()) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QLatin1Char(local.offsetFromUtc() < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

inline QString nowIso() { return isoWithOffset(QDateTime::currentDateTime()); }

} // namespace saltmarsh
