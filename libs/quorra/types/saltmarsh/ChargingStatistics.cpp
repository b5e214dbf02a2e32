#include "types/saltmarsh/ChargingStatistics.h"

#include "types/JsonChecks.h"

#include <QJsonObject>

namespace Saltmarsh {
namespace Data {

using quorra::json::hasTypes;

namespace {
bool isHistoryEntry(const QJsonValue& value)
{
    return hasTypes(value.toObject(), {{"id", QJsonValue::String},
                                       {"startDateTime", QJsonValue::String},
                                       {"energyConsumption", QJsonValue::Double},
                                       {"authorizationCause", QJsonValue::String},
                                       {"duration", QJsonValue::String},
                                       {"brand", QJsonValue::String},
                                       {"model", QJsonValue::String},
                                       {"name", QJsonValue::String}});
}
} // namespace

bool CChargingHistory::Deserialize(const QJsonArray& history)
{
    bool allTaken = true;
    for (const QJsonValue& entry : history) {
        if (isHistoryEntry(entry))
            m_history.append(entry);
        else
            allTaken = false;
    }
    return allTaken;
}

CLastChargingSession::operator QJsonObject const() const
{
    QJsonObject json{{QLatin1String("startDateTime"), startDateTime},
                     {QLatin1String("energyConsumption"), energyConsumption},
                     {QLatin1String("chargingRate"), chargingRate},
                     {QLatin1String("authorizationCause"), authorizationCause},
                     {QLatin1String("vehicleUri"), vehicleUri},
                     {QLatin1String("latestSOC"), latestSOC},
                     {QLatin1String("targetSOC"), targetSOC},
                     {QLatin1String("remainingTime"), remainingTime},
                     {QLatin1String("estimatedFinishingTime"), estimatedFinishingTime},
                     {QLatin1String("solarEnergyShare"),
                      QJsonObject{{QLatin1String("inPercent"), solarEnergyShare.inPercent}}},
                     {QLatin1String("brand"), brand},
                     {QLatin1String("model"), model},
                     {QLatin1String("name"), name},
                     {QLatin1String("range"), range}};
    if (!chargingCost.unit.isNull()) {
        json.insert(QLatin1String("chargingCost"), QJsonObject{{QLatin1String("value"), chargingCost.value},
                                                               {QLatin1String("unit"), chargingCost.unit}});
    }
    return json;
}

bool CLastChargingSession::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"startDateTime", QJsonValue::String},
                         {"energyConsumption", QJsonValue::Double},
                         {"authorizationCause", QJsonValue::String},
                         {"vehicleUri", QJsonValue::String},
                         {"chargingRate", QJsonValue::Double},
                         {"latestSOC", QJsonValue::Double},
                         {"targetSOC", QJsonValue::Double},
                         {"remainingTime", QJsonValue::String},
                         {"estimatedFinishingTime", QJsonValue::String},
                         {"brand", QJsonValue::String},
                         {"model", QJsonValue::String},
                         {"name", QJsonValue::String},
                         {"range", QJsonValue::Double}}))
        return false;

    startDateTime = json.value(QLatin1String("startDateTime")).toString();
    energyConsumption = json.value(QLatin1String("energyConsumption")).toDouble();
    authorizationCause = json.value(QLatin1String("authorizationCause")).toString();
    vehicleUri = json.value(QLatin1String("vehicleUri")).toString();

    const QJsonValue cost = json.value(QLatin1String("chargingCost"));
    if (cost.isObject()) {
        const QJsonValue unit = cost.toObject().value(QLatin1String("unit"));
        if (unit.isString())
            chargingCost.unit = unit.toString();
        const QJsonValue value = cost.toObject().value(QLatin1String("value"));
        if (value.isDouble())
            chargingCost.value = value.toDouble();
    }

    chargingRate = json.value(QLatin1String("chargingRate")).toDouble();
    latestSOC = json.value(QLatin1String("latestSOC")).toInt(0);
    targetSOC = json.value(QLatin1String("targetSOC")).toInt(0);
    remainingTime = json.value(QLatin1String("remainingTime")).toString();
    estimatedFinishingTime = json.value(QLatin1String("estimatedFinishingTime")).toString();

    const QJsonValue solarShare = json.value(QLatin1String("solarEnergyShare")).toObject().value(QLatin1String("inPercent"));
    if (solarShare.isDouble())
        solarEnergyShare.inPercent = solarShare.toInt(0);

    brand = json.value(QLatin1String("brand")).toString();
    model = json.value(QLatin1String("model")).toString();
    name = json.value(QLatin1String("name")).toString();
    range = json.value(QLatin1String("range")).toInt(0);
    return true;
}

CChargingLifetimeStatistics::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("totalEnergy"), totalEnergy},
                       {QLatin1String("totalChargingTime"), totalChargingTime}};
}

bool CChargingLifetimeStatistics::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"totalEnergy", QJsonValue::Double}, {"totalChargingTime", QJsonValue::Double}}))
        return false;
    totalEnergy = json.value(QLatin1String("totalEnergy")).toDouble();
    totalChargingTime = json.value(QLatin1String("totalChargingTime")).toInt(0);
    return true;
}

} // namespace Data
} // namespace Saltmarsh
