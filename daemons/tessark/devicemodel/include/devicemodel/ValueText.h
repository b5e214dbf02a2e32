#pragma once
// Text forms of the variable value types: what a variable accepts from the CSMS and the
// store, and what it shows in reports and stores.

#include "messages/Enums.h"
#include "sendal/DateTime.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ocpp2 {
namespace cmodel {

// Scalar conversions log nothing; the three list conversions log one critical line per bad
// item and still read the rest. A false result leaves the value as it was.
bool ValueFromString(const QString& text, int& value);
bool ValueFromString(const QString& text, unsigned int& value);
bool ValueFromString(const QString& text, double& value);
bool ValueFromString(const QString& text, bool& value);
bool ValueFromString(const QString& text, QString& value);
bool ValueFromString(const QString& text, ocpp::type::DateTime& value);
bool ValueFromString(const QString& text, QVector<int>& value);
bool ValueFromString(const QString& text, QVector<QString>& value);
bool ValueFromString(const QString& text, QVector<type::MeasurandEnum>& value);

void ValueToString(int value, QString& text);
void ValueToString(unsigned int value, QString& text);
void ValueToString(double value, QString& text);
void ValueToString(bool value, QString& text);
void ValueToString(const QString& value, QString& text);
void ValueToString(const ocpp::type::DateTime& value, QString& text);
void ValueToString(const QVector<int>& value, QString& text);
void ValueToString(const QVector<QString>& value, QString& text);
void ValueToString(const QVector<type::MeasurandEnum>& value, QString& text);

// The form a number is looked up in a valuesList text with: decimal for integers, "%g" with
// six significant digits for doubles.
QString AllowedValueText(int value);
QString AllowedValueText(unsigned int value);
QString AllowedValueText(double value);
// Whether the text is one of the comma-separated items of valuesList (exact; empty list
// allows everything).
bool InValuesList(const QString& valuesList, const QString& text);

// Comma-separated text of at most length bytes (or up to an earlier NUL), UTF-8, into
// trimmed items; empty items are dropped.
QStringList ParseValuesList(const char* text, int length);

} // namespace cmodel
} // namespace ocpp2
