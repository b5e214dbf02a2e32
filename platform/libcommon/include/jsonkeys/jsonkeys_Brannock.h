#pragma once
// Keys of the SECC daemon's JSON records that other daemons read by key.

#include <QString>

#ifndef STATION_JSONKEY
#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)
#endif

namespace jsonkeys_Brannock {
// The vehicle's energy demand of one AC session. The same text goes out as the charging needs
// that the OCPP daemon and the tariff controller read as scc::data::CEVChargingNeeds, so the
// keys they take are spelled as that record spells them.
namespace json_ACEnergySingleDemand {
STATION_JSONKEY(jsonkey_DepatureTime, "departureTime");
STATION_JSONKEY(jsonkey_Amount, "amount");
STATION_JSONKEY(jsonkey_MinCurrent, "minCurrent");
STATION_JSONKEY(jsonkey_MaxCurrent, "maxCurrent");
STATION_JSONKEY(jsonkey_MaxVoltage, "maxVoltage");
STATION_JSONKEY(jsonkey_Unit, "Unit");
STATION_JSONKEY(jsonkey_MaxEntriesSAScheduleTuple, "maxEntries");
STATION_JSONKEY(jsonkey_MaxPower, "EVMaxPower");
STATION_JSONKEY(jsonkey_MinPower, "EVMinPower");
STATION_JSONKEY(jsonkey_TargetEnergyReq, "EVTargetEnergyRequest");
STATION_JSONKEY(jsonkey_MinEnergyReq, "EVMinEnergyRequest");
STATION_JSONKEY(jsonkey_MaxEnergyReq, "EVMaxEnergyRequest");
STATION_JSONKEY(jsonkey_OwnCurrentReq, "EVOwnCurrentRequest");
STATION_JSONKEY(jsonkey_SymmCurrentsOnly, "EVSymmetricCurrentsOnly");
STATION_JSONKEY(jsonkey_NumCurrentPhases, "EVNumberOfCurrentPhases");
} // namespace json_ACEnergySingleDemand

// One slot of the vehicle's power plan.
namespace json_ChargeDataPowerPlan {
STATION_JSONKEY(jsonkey_slotID, "slotID");
STATION_JSONKEY(jsonkey_startTime, "startTime");
STATION_JSONKEY(jsonkey_duration, "duration");
STATION_JSONKEY(jsonkey_Value, "value");
} // namespace json_ChargeDataPowerPlan

// The HMI current setting's range.
namespace json_currentHMILimitSetting {
STATION_JSONKEY(jsonkey_maxValue, "maxValue");
STATION_JSONKEY(jsonkey_minValue, "minValue");
STATION_JSONKEY(jsonkey_currentValue, "currentValue");
} // namespace json_currentHMILimitSetting

// The reason of the current limit on each phase, keyed by the phase's name: the OCPP daemons,
// the Modbus server and the statistics all read "json_powerLimitReason" under these keys.
namespace json_ChargeDataPowerLimitReason {
STATION_JSONKEY(jsonkey_limitReasonL1, "L1");
STATION_JSONKEY(jsonkey_limitReasonL2, "L2");
STATION_JSONKEY(jsonkey_limitReasonL3, "L3");
} // namespace json_ChargeDataPowerLimitReason

// The software update settings the SECC interface reads and writes as one object.
namespace json_UpdateParams {
STATION_JSONKEY(jsonkey_AutoUpdate, "AutoUpdate");
STATION_JSONKEY(jsonkey_AutoInstall, "AutoInstall");
} // namespace json_UpdateParams

// The power table of the energy manager and of the tariff sheriff: one slot per time span.
namespace json_PowerTable {
STATION_JSONKEY(jsonkey_slotID, "slotID");
STATION_JSONKEY(jsonkey_Max, "Max");
STATION_JSONKEY(jsonkey_Min, "Min");
STATION_JSONKEY(jsonkey_Value, "value");
STATION_JSONKEY(jsonkey_startTime, "startTime");
STATION_JSONKEY(jsonkey_duration, "duration");
} // namespace json_PowerTable

// The tariff table: entries in time, each with power tiers, each tier with its prices.
namespace json_TariffTableEntry {
STATION_JSONKEY(jsonkey_slotId, "slotId");
STATION_JSONKEY(jsonkey_startTime, "startTime");
STATION_JSONKEY(jsonkey_endTime, "endTime");
STATION_JSONKEY(jsonkey_tierType, "tierType");
STATION_JSONKEY(jsonkey_tiers, "tiers");
namespace json_tierEntry {
STATION_JSONKEY(jsonkey_boundary, "boundary");
STATION_JSONKEY(jsonkey_boundaryScale, "scale");
STATION_JSONKEY(jsonkey_boundaryType, "boundaryType");
STATION_JSONKEY(jsonkey_boundaryUnit, "boundaryUnit");
STATION_JSONKEY(jsonkey_values, "values");
namespace json_valueEntry {
STATION_JSONKEY(jsonkey_type, "type");
STATION_JSONKEY(jsonkey_value, "value");
STATION_JSONKEY(jsonkey_valueScale, "scale");
STATION_JSONKEY(jsonkey_currency, "currency");
} // namespace json_valueEntry
} // namespace json_tierEntry
} // namespace json_TariffTableEntry
// SECC texts the HEMS manager reads by key: the EV's charge parameters ("propChargeParamEV"),
// its power status ("propPowerStatusEVUpdated"), the PWM current range ("json_carMinMaxPwm"),
// the phase-switch information ("propPhaseSwitchInfo") and the power plan's start element.
namespace json_HemsReads {
STATION_JSONKEY(jsonkey_OwnCurrentReq, "EVOwnCurrentReq");
STATION_JSONKEY(jsonkey_Soc, "Soc");
STATION_JSONKEY(jsonkey_PwmMin, "min");
STATION_JSONKEY(jsonkey_PwmMax, "max");
STATION_JSONKEY(jsonkey_PwmVal, "val");
STATION_JSONKEY(jsonkey_SwitchPossible, "SwitchPossible");
STATION_JSONKEY(jsonkey_AutoPhaseSwitchEnabled, "AutoPhaseSwitchEnabled");
STATION_JSONKEY(jsonkey_PlanStart, "start");
} // namespace json_HemsReads
} // namespace jsonkeys_Brannock
