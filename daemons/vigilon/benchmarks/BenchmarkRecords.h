#pragma once
// The benchmarks' texts: a program's JSON result, the stored measurement records and numbers
// written as text. Free of I/O, so the result reader is fuzzed.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vigilon {

// The one numeric value under valueKey in the result's "tests" array of exactly one object.
std::optional<double> throughputOf(const QJsonObject& results, const QString& valueKey);
// The same from a program's standard output; empty for anything but a JSON object.
std::optional<double> throughputOf(const QByteArray& output, const QString& valueKey);

// A measurement record: {"date": ms since 1970 (UTC), valueKey: value} as indented JSON text.
QString recordText(const QDateTime& date, double value, const QString& valueKey);
// The stored text's object; an empty object for text that does not parse.
QJsonObject parseRecord(const QString& text);
QDateTime recordDate(const QJsonObject& record);
double recordValue(const QJsonObject& record, const QString& valueKey);

// A throughput below the setpoint; NaN on either side is never below.
inline bool below(double throughput, double setpoint)
{
    return throughput < setpoint;
}

} // namespace vigilon
