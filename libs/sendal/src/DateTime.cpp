#include "sendal/DateTime.h"

#include <QJsonValue>

#include <nlohmann/json.hpp>

namespace ocpp {
namespace type {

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

// ISO 8601 text as Qt reads it. The usual form of a CSMS and of the station's own peers,
// "yyyy-MM-ddTHH:mm:ssZ" with no fraction or one of three digits, a valid date and a time within
// the day, is read here: Qt's own reading of a fraction computes a power of ten in libm, whose
// code and tables then stay resident (0.2 MiB at the idle OCPP daemon, from the boot's reply).
// Every other text is Qt's to read.
QDateTime isoDateTime(const QString& text)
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

} // namespace

DateTime::DateTime() : m_time(QDateTime::currentDateTimeUtc()) {}

DateTime DateTime::FromString(const QString& text)
{
    return DateTime(isoDateTime(text));
}

QString DateTime::toString() const
{
    if (!m_time.isValid())
        return QString();
    return m_time.toString(Qt::ISODate);
}

bool DateTime::SetValue(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    const QDateTime parsed = isoDateTime(value.toString());
    if (!parsed.isValid() || parsed.isNull())
        return false;
    m_time = parsed;
    return true;
}

bool DateTime::HasExpired() const
{
    if (!m_time.isValid())
        return true;
    return QDateTime::currentDateTimeUtc() >= m_time;
}

qint64 DateTime::GetSecondsElapsedToNow() const
{
    if (!m_time.isValid())
        return 0;
    return qAbs(m_time.secsTo(QDateTime::currentDateTimeUtc()));
}

void from_json(const nlohmann::json& j, DateTime& value)
{
    const std::string& text = j.get_ref<const std::string&>();
    value.m_time = isoDateTime(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void to_json(nlohmann::json& j, const DateTime& value)
{
    j = value.toString().toStdString();
}

} // namespace type
} // namespace ocpp
