#pragma once
// Our own grid-code files and the texts the tests derive from them.

#include "grid/core/cGridSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace gridtest {

inline QByteArray dataFile(const QString& name)
{
    QFile file(QStringLiteral(GRID_TEST_DATA "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString configurationText()
{
    return QString::fromUtf8(dataFile(QStringLiteral("GridConfigurations.json")));
}

inline QJsonObject object(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A record holding the file's limits and values.
inline V2G::GridSettings::cGridSettings loadedRecord()
{
    V2G::GridSettings::cGridSettings record;
    record.DeserializeFromGridConfigString(configurationText());
    return record;
}

// The file's values as an MQTT message with a correlation id.
inline QJsonObject mqttMessage()
{
    QJsonObject message = object(loadedRecord().SerializeToMQTTString());
    message.remove(QStringLiteral("EVSE_Service_Unavailable"));
    message.insert(QStringLiteral("CorrelationId"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    return message;
}

} // namespace gridtest
