#pragma once
// Keys of the HEMS manager's JSON texts that the SECC daemon reads: the load-limit list and
// the use cases the connected energy manager supports (SPINE use-case names).

#include <QString>

#ifndef STATION_JSONKEY
#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)
#endif

namespace jsonkeys_HEMS_Mgr {
STATION_JSONKEY(phaseL1, "L1");
STATION_JSONKEY(phaseL2, "L2");
STATION_JSONKEY(phaseL3, "L3");
STATION_JSONKEY(phaseL12, "L12");
STATION_JSONKEY(phaseL123, "L123");
// Kinds of a measured value (electrical-connection id map).
STATION_JSONKEY(currentMeas, "current");
STATION_JSONKEY(powerMeas, "power");
STATION_JSONKEY(energyMeas, "energy");

// One entry of the load-limit list.
namespace json_loadLimits {
STATION_JSONKEY(jsonkey_ScopeType, "scopeType");
STATION_JSONKEY(jsonkey_Limit, "limit");
STATION_JSONKEY(jsonkey_LimitActive, "limitActive");
STATION_JSONKEY(jsonkey_LimitCategory, "limitCategory");
STATION_JSONKEY(jsonkey_measuredPhase, "measuredPhase");
STATION_JSONKEY(category_Obligation, "obligation");
STATION_JSONKEY(category_Recommendation, "recommendation");
STATION_JSONKEY(category_Optimization, "optimization");
STATION_JSONKEY(scopeType_OverloadProtection, "overloadProtection");
STATION_JSONKEY(scopeType_SelfConsumption, "selfConsumption");
STATION_JSONKEY(scopeType_SelfConsumptionInWatt, "selfConsumptionInWatt");
STATION_JSONKEY(scopeType_Discharge, "discharge");
} // namespace json_loadLimits

// Use-case records and names, the same texts as on the SPINE wire.
namespace json_useCaseInfo {
STATION_JSONKEY(jsonkey_useCaseName, "useCaseName");
STATION_JSONKEY(jsonkey_isRunning, "isRunning");
STATION_JSONKEY(jsonkey_isAvailable, "isAvailable");
// Overload protection; "limitationOfPowerConsumption" is the grid operator's LPC, told apart.
STATION_JSONKEY(useCaseNameLoadControl, "overloadProtectionByEvChargingCurrentCurtailment");
STATION_JSONKEY(useCaseNameSelfConsumption, "optimizationOfSelfConsumptionDuringEvCharging");
STATION_JSONKEY(useCaseNameCoordinatedCharging, "coordinatedEvCharging");
STATION_JSONKEY(useCaseNameFinalEVCharging, "evChargingSummary");
STATION_JSONKEY(useCaseNameCommissioningConfiguration, "evCommissioningAndConfiguration");
STATION_JSONKEY(useCaseNameEVSECommissioningConfiguration, "evseCommissioningAndConfiguration");
STATION_JSONKEY(useCaseNameActorEV, "EV");
} // namespace json_useCaseInfo
// The connected energy manager (SHIP controller's connected-device and device-information
// records).
namespace json_connectedDeviceInfo {
STATION_JSONKEY(jsonkey_SKI, "ski");
STATION_JSONKEY(jsonkey_DeviceName, "name");
STATION_JSONKEY(jsonkey_ID, "id");
STATION_JSONKEY(jsonkey_Brand, "brand");
STATION_JSONKEY(jsonkey_HWRev, "hwRev");
STATION_JSONKEY(jsonkey_SWRev, "swRev");
STATION_JSONKEY(jsonkey_SerialNumber, "serialNumber");
STATION_JSONKEY(jsonkey_Vendor, "vendor");
} // namespace json_connectedDeviceInfo
// The energy manager's bill of the session.
namespace json_BillListData {
STATION_JSONKEY(jsonkey_Cost, "cost");
STATION_JSONKEY(jsonkey_Currency, "currency");
STATION_JSONKEY(jsonkey_Value, "value");
} // namespace json_BillListData
} // namespace jsonkeys_HEMS_Mgr
