#pragma once
// The text forms of one stored custom monitor: the notification type's name and the
// VariableMonitoring JSON. Stored rows come from older firmware or from hands on the file, so
// every text is read as outside input.

#include "messages/Enums.h"
#include "messages/Monitoring.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace ocpp2 {

// The name of one of the four notification types, compared without regard to case.
bool MonitorTypeFromName(const QString& name, type::EventNotificationEnum& type);
// The name to store; empty for a value outside the four.
QString MonitorTypeName(const type::EventNotificationEnum& type);

// The monitor's JSON (no comments) into the record; false with the parser's message.
bool ReadStoredMonitor(const QByteArray& json, type::VariableMonitoring& monitor, std::string& error);

} // namespace ocpp2
