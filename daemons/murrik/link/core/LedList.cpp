#include "core/LedList.h"

#include <QStringList>

quint32 ledListMask(const QString& list)
{
    QString text = list;
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    quint32 mask = 0;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int idx = part.toInt(&ok);
        if (ok && idx >= 0 && idx <= 31)
            mask |= 1u << idx;
    }
    return mask;
}
