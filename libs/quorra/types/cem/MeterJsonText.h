#pragma once
// Shared text handling of the external consumption meter records (internal to this area).

#include <QString>

class QJsonObject;

namespace CEM::SharedData::ExternalConsumptionMeter::detail {

// Result codes of the meter records' readers.
enum : int { ResultOk = 0, ResultKeyMissing = 1, ResultUnknownPhase = 2, ResultNoObject = 3 };

// Parses a meter text into an object; false (with the warning) when it is no JSON object.
bool objectFromText(const QString& text, QJsonObject& object);
// The object as an indented JSON document.
QString indentedText(const QJsonObject& object);

} // namespace CEM::SharedData::ExternalConsumptionMeter::detail
