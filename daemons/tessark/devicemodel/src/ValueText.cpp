#include "devicemodel/ValueText.h"

#include <QJsonValue>
#include <QMessageLogger>

#include <cmath>
#include <cstring>
#include <limits>

namespace ocpp2 {
namespace cmodel {

namespace {

// Critical lines of the list conversions carry no source location.
QMessageLogger plainLogger()
{
    return QMessageLogger(nullptr, 0, nullptr);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Optional sign and decimal digits after trimming; no fraction, exponent or hex form.
bool parseInteger(const QString& text, bool allowMinus, qint64 min, qint64 max, qint64& out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        if (negative && !allowMinus)
            return false;
        ++i;
    }
    if (i >= t.size())
        return false;
    qint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        if (!isAsciiDigit(t[i]))
            return false;
        magnitude = magnitude * 10 + (t[i].unicode() - '0');
        if (magnitude > max + 1)
            return false;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

// A decimal number with optional fraction and exponent; no "nan", "inf" or hex.
bool isDecimalSyntax(const QString& t)
{
    int i = 0;
    const int n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    while (i < n && isAsciiDigit(t[i])) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isAsciiDigit(t[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        int exponentDigits = 0;
        while (i < n && isAsciiDigit(t[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

template <typename T, typename ReadItem>
bool readList(const QString& text, QVector<T>& value, ReadItem readItem, const char* failure)
{
    QVector<T> result;
    bool ok = true;
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    result.reserve(items.size());
    for (const QString& item : items) {
        T element{};
        if (readItem(item.trimmed(), element)) {
            result.append(element);
        } else {
            plainLogger().critical(failure, item.toUtf8().constData());
            ok = false;
        }
    }
    if (ok)
        value = std::move(result);
    return ok;
}

template <typename T, typename WriteItem>
void joinList(const QVector<T>& value, QString& text, WriteItem writeItem)
{
    text.clear();
    bool first = true;
    for (const T& element : value) {
        QString item;
        if (!writeItem(element, item))
            continue;
        if (!first)
            text += QLatin1String(", ");
        text += item;
        first = false;
    }
}

} // namespace

bool ValueFromString(const QString& text, int& value)
{
    qint64 v = 0;
    if (!parseInteger(text, true, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool ValueFromString(const QString& text, unsigned int& value)
{
    qint64 v = 0;
    if (!parseInteger(text, false, 0, std::numeric_limits<unsigned int>::max(), v))
        return false;
    value = static_cast<unsigned int>(v);
    return true;
}

bool ValueFromString(const QString& text, double& value)
{
    const QString t = text.trimmed();
    if (!isDecimalSyntax(t))
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ValueFromString(const QString& text, bool& value)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

bool ValueFromString(const QString& text, QString& value)
{
    value = text;
    return true;
}

bool ValueFromString(const QString& text, ocpp::type::DateTime& value)
{
    return value.SetValue(QJsonValue(text));
}

bool ValueFromString(const QString& text, QVector<int>& value)
{
    return readList(text, value, [](const QString& item, int& v) { return ValueFromString(item, v); },
                    "[OCPP2-Model] ERROR Invalid integer conversion. \"%s\" is not a valid integer.");
}

bool ValueFromString(const QString& text, QVector<QString>& value)
{
    return readList(
        text, value,
        [](const QString& item, QString& v) {
            v = item;
            return !item.isEmpty();
        },
        "[OCPP2-Model] ERROR Invalid QString. \"%s\" is not a valid member of QString");
}

bool ValueFromString(const QString& text, QVector<type::MeasurandEnum>& value)
{
    return readList(text, value, [](const QString& item, type::MeasurandEnum& v) { return v.fromString(item); },
                    "[OCPP2-Model] ERROR Invalid Measurand. \"%s\" is not a valid member of "
                    "ocpp2::type::MeasurandEnum.");
}

void ValueToString(int value, QString& text)
{
    text = QString::number(value);
}

void ValueToString(unsigned int value, QString& text)
{
    text = QString::number(value);
}

void ValueToString(double value, QString& text)
{
    text = QString::asprintf("%lf", value);
}

void ValueToString(bool value, QString& text)
{
    text = value ? QStringLiteral("true") : QStringLiteral("false");
}

void ValueToString(const QString& value, QString& text)
{
    text = value;
}

void ValueToString(const ocpp::type::DateTime& value, QString& text)
{
    text = value.toString();
}

void ValueToString(const QVector<int>& value, QString& text)
{
    joinList(value, text, [](int v, QString& item) {
        ValueToString(v, item);
        return true;
    });
}

void ValueToString(const QVector<QString>& value, QString& text)
{
    joinList(value, text, [](const QString& v, QString& item) {
        item = v;
        return true;
    });
}

void ValueToString(const QVector<type::MeasurandEnum>& value, QString& text)
{
    joinList(value, text, [](const type::MeasurandEnum& v, QString& item) {
        item = v.toString();
        return v.isSet();
    });
}

QString AllowedValueText(int value)
{
    return QString::number(value, 10);
}

QString AllowedValueText(unsigned int value)
{
    return QString::number(value, 10);
}

QString AllowedValueText(double value)
{
    return QString::number(value, 'g', 6);
}

bool InValuesList(const QString& valuesList, const QString& text)
{
    if (valuesList.isEmpty())
        return true;
    return valuesList.split(QLatin1Char(','), Qt::KeepEmptyParts).contains(text, Qt::CaseSensitive);
}

QStringList ParseValuesList(const char* text, int length)
{
    QStringList items;
    if (text == nullptr || length <= 0)
        return items;
    const auto* nul = static_cast<const char*>(std::memchr(text, '\0', static_cast<std::size_t>(length)));
    const int size = nul ? static_cast<int>(nul - text) : length;
    items = QString::fromUtf8(text, size).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    return items;
}

} // namespace cmodel
} // namespace ocpp2
