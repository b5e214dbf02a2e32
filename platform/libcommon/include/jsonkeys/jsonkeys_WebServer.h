#pragma once
// Keys of the charge-statistics records the provider-backend daemon publishes and the REST
// daemon serves: the texts are the REST model's names.

#include <QString>

#ifndef STATION_JSONKEY
#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)
#endif

namespace jsonkeys_WebServer {

// A history entry, the current session and the authorization record.
namespace jsonkeys_chargingHistory {
STATION_JSONKEY(sessionID, "id");
STATION_JSONKEY(startTime, "startDateTime");
STATION_JSONKEY(enerygsum, "energyConsumption");
STATION_JSONKEY(duration, "duration");
STATION_JSONKEY(authCause, "authorizationCause");
STATION_JSONKEY(authToken, "authorizationToken");
STATION_JSONKEY(vehicleUri, "vehicleUri");
STATION_JSONKEY(brand, "brand");
STATION_JSONKEY(model, "model");
STATION_JSONKEY(vehicleName, "name");
STATION_JSONKEY(meterStart, "meterStart");
STATION_JSONKEY(meterStop, "meterEnd");
STATION_JSONKEY(soc, "latestSOC");
STATION_JSONKEY(endSOC, "targetSOC");
STATION_JSONKEY(solarEnergyShare, "solarEnergyShare");
STATION_JSONKEY(totalRange, "range");
STATION_JSONKEY(endOfChargeTime, "estimatedFinishingTime");
STATION_JSONKEY(chargingRate, "chargingRate");
STATION_JSONKEY(remainingChargingTime, "remainingTime");
STATION_JSONKEY(chargingCostKey, "chargingCost");
namespace chargingCost {
STATION_JSONKEY(value, "value");
STATION_JSONKEY(unit, "unit");
} // namespace chargingCost
} // namespace jsonkeys_chargingHistory

// The lifetime totals kept in persistency.
namespace jsonkeys_cumulativeCharging {
STATION_JSONKEY(time, "time");
STATION_JSONKEY(energy, "energy");
} // namespace jsonkeys_cumulativeCharging

// The power curve and its points.
namespace jsonkeys_powercurve {
STATION_JSONKEY(sessionId, "sessionId");
STATION_JSONKEY(startTime, "startTime");
STATION_JSONKEY(curvePoints, "curvePoints");
STATION_JSONKEY(availableSelfGeneratedPower, "availableSelfGeneratedPower");
STATION_JSONKEY(currentEnergyCost, "currentEnergyCost");
STATION_JSONKEY(powerL1, "powerL1");
STATION_JSONKEY(powerL2, "powerL2");
STATION_JSONKEY(powerL3, "powerL3");
STATION_JSONKEY(powerLimitL1, "powerLimitL1");
STATION_JSONKEY(powerLimitL2, "powerLimitL2");
STATION_JSONKEY(powerLimitL3, "powerLimitL3");
STATION_JSONKEY(powerLimitReasonL1, "powerLimitReasonL1");
STATION_JSONKEY(powerLimitReasonL2, "powerLimitReasonL2");
STATION_JSONKEY(powerLimitReasonL3, "powerLimitReasonL3");
STATION_JSONKEY(timestamp, "timestamp");
} // namespace jsonkeys_powercurve

} // namespace jsonkeys_WebServer
