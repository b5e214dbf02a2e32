#pragma once
// The backend's weekly price rules (months, weekdays, start time, price) as a tariff table over
// a window from now, and the price such a table gives at a moment. Stateless.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTime>

// One entry per price change, a single absolute price in EUR each; times in seconds from now.
QJsonArray webTableToJsonArray(const QDateTime& now, const QJsonArray& webTable, int maxElements, int windowSeconds);
// The price at that many seconds after the table's time base; 0 when none covers it.
double webPriceForTime(const QJsonArray& table, qint64 seconds);
// A rule's start as a time of day ("06:30" or "06:30:00"); invalid when it does not parse.
QTime webStartTime(const QString& text);
// Whether a rule's "months" and "days" list the day's month and weekday (1 Monday to 7 Sunday).
bool webRuleCoversMonth(const QJsonObject& rule, const QDate& day);
bool webRuleCoversWeekday(const QJsonObject& rule, const QDate& day);
