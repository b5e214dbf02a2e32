#include "sendal/DateTime.h"

#include "libCommon/IsoDateTime.h"

#include <QJsonValue>

#include <nlohmann/json.hpp>

namespace ocpp {
namespace type {

DateTime::DateTime() : m_time(QDateTime::currentDateTimeUtc()) {}

DateTime DateTime::FromString(const QString& text)
{
    return DateTime(libCommon::fromIsoDateTime(text));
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
    const QDateTime parsed = libCommon::fromIsoDateTime(value.toString());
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
    value.m_time = libCommon::fromIsoDateTime(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void to_json(nlohmann::json& j, const DateTime& value)
{
    j = value.toString().toStdString();
}

} // namespace type
} // namespace ocpp
