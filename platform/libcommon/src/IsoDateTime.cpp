#include "libCommon/IsoDateTime.h"

namespace {

// `count` ASCII digits from `at` as a number, or -1.
int digits(QStringView text, int at, int count)
{
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

namespace libCommon {

QDateTime fromIsoDateTime(const QString& text)
{
    const QStringView view(text);
    const int size = int(view.size());
    if ((size == 20 || (size == 24 && view.at(19) == u'.')) && view.at(4) == u'-' && view.at(7) == u'-'
        && view.at(10) == u'T' && view.at(13) == u':' && view.at(16) == u':' && view.at(size - 1) == u'Z') {
        const int year = digits(view, 0, 4);
        const int month = digits(view, 5, 2);
        const int day = digits(view, 8, 2);
        const int hour = digits(view, 11, 2);
        const int minute = digits(view, 14, 2);
        const int second = digits(view, 17, 2);
        const int msec = size == 24 ? digits(view, 20, 3) : 0;
        const QDate date(year, month, day);
        if (year > 0 && month >= 0 && day >= 0 && date.isValid() && hour >= 0 && hour < 24 && minute >= 0
            && minute < 60 && second >= 0 && second < 60 && msec >= 0)
            return QDateTime(date, QTime(hour, minute, second, msec), Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace libCommon
