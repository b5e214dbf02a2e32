#pragma once
// Charging statistics of the provider-backend client: the history of past sessions, the
// current or last session and the lifetime totals.

#include <QJsonArray>
#include <QString>

class QJsonObject;

namespace Saltmarsh {
namespace Data {

class CChargingHistory
{
public:
    operator QJsonArray const() const { return m_history; }
    // Appends every element that is a complete session object and skips the others; false
    // when any was skipped. The stored history is not emptied first.
    bool Deserialize(const QJsonArray& history);

private:
    QJsonArray m_history;
};

class CLastChargingSession
{
public:
    struct ChargingCost
    {
        QString unit; // a null unit leaves "chargingCost" out of the text
        double value = 0.0;
    };
    struct SolarEnergyShare
    {
        int inPercent = 0;
    };

    QString startDateTime;
    double energyConsumption = 0.0;
    double chargingRate = 0.0;
    QString authorizationCause;
    QString vehicleUri;
    int latestSOC = 0;
    int targetSOC = 0;
    QString remainingTime;
    QString estimatedFinishingTime;
    ChargingCost chargingCost;
    SolarEnergyShare solarEnergyShare;
    QString brand;
    QString model;
    QString name;
    int range = 0;

    operator QJsonObject const() const;
    // All plain keys or nothing; the nested cost and solar share are taken when well-formed.
    bool Deserialize(const QJsonObject& json);
};

class CChargingLifetimeStatistics
{
public:
    double totalEnergy = 0.0;
    int totalChargingTime = 0;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

} // namespace Data
} // namespace Saltmarsh
