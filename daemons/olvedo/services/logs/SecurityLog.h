#pragma once
// The charge point's security events: the table of the 21 event names with their critical
// flags, the record kept per event, and the log filtered by a time window for an upload.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace securitylog {

constexpr int kEventCount = 21;
// The most events kept; older ones are dropped first.
constexpr int kMaxEvents = 10000;

// The event's name; empty outside the table.
QString EventName(int event);
bool IsCritical(int event);

// {"bootid", "critical", "event", "techinfo" (empty), "timestamp" (UTC, ISO 8601 with "Z")}.
QJsonObject EventRecord(int event, const QDateTime& timestamp, const QString& bootId);

// The read moment of a record's "timestamp"; invalid when the record has none.
QDateTime TimestampOf(const QJsonValue& record);

// The records (objects with a "timestamp") not before start and not after end, an invalid
// bound being open, in log order, as an indented JSON array.
QByteArray FilteredLog(const QJsonArray& log, const QDateTime& start, const QDateTime& end);

} // namespace securitylog
