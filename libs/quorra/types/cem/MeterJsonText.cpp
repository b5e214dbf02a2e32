#include "types/cem/MeterJsonText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace CEM::SharedData::ExternalConsumptionMeter::detail {

bool objectFromText(const QString& text, QJsonObject& object)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        qWarning() << "[CCemExternalConsumptionMeterData] Json is invalid! Json document is null!";
        return false;
    }
    if (!document.isObject()) {
        qWarning() << "[CCemExternalConsumptionMeterData] Json is invalid! Expected json object.";
        return false;
    }
    object = document.object();
    return true;
}

QString indentedText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace CEM::SharedData::ExternalConsumptionMeter::detail
