#include "vas/records/RecordJson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vas::recordjson {

QJsonObject objectOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void readInt(const QJsonObject& o, const char* key, std::optional<int32_t>& field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return;
    const double d = v.toDouble();
    const bool whole = std::isfinite(d) && std::floor(d) == d && d >= std::numeric_limits<int32_t>::min()
        && d <= std::numeric_limits<int32_t>::max();
    field = whole ? int32_t(d) : 0;
}

void readBool(const QJsonObject& o, const char* key, std::optional<bool>& field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

void readText(const QJsonObject& o, const char* key, std::optional<QString>& field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

void readDateTime(const QJsonObject& o, const char* key, std::optional<QDateTime>& field)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return;
    // Extended format only: Qt alone would also take a space for the T or a basic-format time.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}([.,]\\d+)?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    const QString text = v.toString();
    if (text.isEmpty() || !form.match(text).hasMatch())
        return;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (parsed.isValid())
        field = parsed;
}

bool checkPresent(bool set, const char* text)
{
    if (!set)
        qWarning() << text;
    return set;
}

bool checkInRange(const std::optional<int32_t>& field, int32_t lo, int32_t hi, const char* unsetText,
                  const char* valueText)
{
    if (!checkPresent(field.has_value(), unsetText))
        return false;
    if (*field >= lo && *field <= hi)
        return true;
    qWarning() << valueText << *field;
    return false;
}

QString stationDateTimeText(const QDateTime& value)
{
    const QString reading = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    QDateTime local = QDateTime::fromString(reading, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    local.setTimeSpec(Qt::LocalTime);
    // A reading that the local clock skips (the hour of the change to summer time) gets the
    // offset in force right after the change instead of an empty text.
    const int offset = local.isValid()
        ? local.offsetFromUtc()
        : QDateTime(value.date(), value.time(), Qt::UTC).toLocalTime().offsetFromUtc();
    QString text = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString compactText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace vas::recordjson
