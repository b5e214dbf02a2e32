#pragma once
// Text forms the application object's properties, signals and log lines share.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace scc_json {

inline QString indented(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

inline QString indented(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

inline const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The grid regulation's profiles are filed as the station's own under this source.
constexpr int kGridRegulationSource = 1001;

} // namespace scc_json
