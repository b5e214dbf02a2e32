/*
 * Turns JSON texts into plain numbers or a status without keeping state; malformed input ends in a
 * defined return value, not an exception.
 */
#include "core/PeerTexts.h"

#include "types/ican/PowerBoardRecords.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace peertexts {

ICanTemperatures readICanTemperatures(const QString& json, iCan::data::CICANTempChanged& temperatures)
{
    // A parse error yields a null document, so broken JSON and a top-level array both end as
    // NotAnObject. The range is not checked here.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return ICanTemperatures::NotAnObject;
    return temperatures.Deserialize(document.object()) ? ICanTemperatures::Read : ICanTemperatures::Incomplete;
}

bool plausibleICanTemperature(double temperature)
{
    // Both bounds are themselves rejected, and so is NaN, which fails either comparison.
    return temperature > -55.0 && temperature < 255.0;
}

double energyMeterTemperature(const QString& json)
{
    // Anything but an array counts as an empty one.
    const QJsonArray samples = QJsonDocument::fromJson(json.toUtf8()).array();
    if (samples.isEmpty())
        return 0.0;
    return samples.first().toObject().value(QLatin1String("sample")).toDouble(0.0);
}

double lightLevel(const QString& details)
{
    const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8());
    if (document.isEmpty() || !document.isObject()) {
        qWarning() << "Could not Read light level details";
        return -1.0;
    }
    const QJsonObject object = document.object();
    // The negative value keeps a missing level distinct from darkness, which is 0.0.
    if (!object.contains(QLatin1String("LevelLux")))
        return -1.0;
    return object.value(QLatin1String("LevelLux")).toDouble(0.0);
}

} // namespace peertexts
