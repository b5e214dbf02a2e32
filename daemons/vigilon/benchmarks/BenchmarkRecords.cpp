/*
 * Turns benchmark output and stored records from JSON into numbers and dates, and back into text.
 * Output is checked strictly and yields nothing when its shape differs, whereas stored records are
 * read leniently, with zero for whatever is missing.
 */
#include "benchmarks/BenchmarkRecords.h"
#include "types/JsonChecks.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vigilon {

namespace {
const QString kTests = QStringLiteral("tests");
const QString kDate = QStringLiteral("date");
} // namespace

std::optional<double> throughputOf(const QJsonObject& results, const QString& valueKey)
{
    const QJsonValue tests = results.value(kTests);
    // Several tests are refused as well as none, since it would be unclear which value counts.
    if (!tests.isArray() || tests.toArray().size() != 1)
        return std::nullopt;
    const QJsonValue first = tests.toArray().at(0);
    if (!first.isObject())
        return std::nullopt;
    const QJsonValue value = first.toObject().value(valueKey);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<double> throughputOf(const QByteArray& output, const QString& valueKey)
{
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject())
        return std::nullopt;
    return throughputOf(document.object(), valueKey);
}

QString recordText(const QDateTime& date, double value, const QString& valueKey)
{
    QJsonObject record;
    // A JSON number is a double, which holds present-day millisecond counts exactly.
    record.insert(kDate, double(date.toMSecsSinceEpoch()));
    record.insert(valueKey, value);
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented));
}

QJsonObject parseRecord(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QDateTime recordDate(const QJsonObject& record)
{
    // A missing date reads as 0 and becomes the start of 1970, a valid date long past, so such a
    // record counts as overdue.
    return QDateTime::fromMSecsSinceEpoch(quorra::json::truncateClamped<qint64>(record.value(kDate).toDouble()));
}

double recordValue(const QJsonObject& record, const QString& valueKey)
{
    return record.value(valueKey).toDouble();
}

} // namespace vigilon
