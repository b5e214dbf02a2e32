#include "core/store/StoreJson.h"

#include "jsonkeys/jsonkeys_Brannock.h"

QJsonObject buildACEnergySingleDemand(int departureTime, int maxScheduleTuples, double amount, double minCurrent,
                                      double maxCurrent, double maxVoltage, double maxPower, const QString& unit,
                                      const cILFEVChargeParam* chargeParam, bool useChargeParam,
                                      bool forceAsymmetric)
{
    namespace k = jsonkeys_Brannock::json_ACEnergySingleDemand;
    QJsonObject o;
    o[k::jsonkey_DepatureTime] = departureTime;
    o[k::jsonkey_Amount] = amount;
    o[k::jsonkey_MinCurrent] = minCurrent;
    o[k::jsonkey_MaxCurrent] = maxCurrent;
    o[k::jsonkey_MaxVoltage] = maxVoltage;
    o[k::jsonkey_Unit] = unit;
    o[k::jsonkey_MaxEntriesSAScheduleTuple] = maxScheduleTuples < 0 ? 12 : maxScheduleTuples;
    if (maxPower > 0)
        o[k::jsonkey_MaxPower] = maxPower;
    if (chargeParam && useChargeParam && chargeParam->isValid()) {
        o[k::jsonkey_MinPower] = chargeParam->getEVMinPower();
        o[k::jsonkey_TargetEnergyReq] = chargeParam->getEVTargetEnergyReq();
        o[k::jsonkey_MinEnergyReq] = chargeParam->getEVMinEnergyReq();
        o[k::jsonkey_MaxEnergyReq] = chargeParam->getEVMaxEnergyReq();
        o[k::jsonkey_OwnCurrentReq] = chargeParam->getEVOwnCurrentReq();
        o[k::jsonkey_SymmCurrentsOnly] = chargeParam->getEVSymmCurrentsOnly();
        o[k::jsonkey_NumCurrentPhases] = chargeParam->getEVNumCurrentPhases();
    }
    if (forceAsymmetric)
        o[k::jsonkey_SymmCurrentsOnly] = false;
    return o;
}

QJsonObject buildPowerPlanSlot(int slotId, double startTime, double duration, double value)
{
    namespace k = jsonkeys_Brannock::json_ChargeDataPowerPlan;
    QJsonObject o;
    o[k::jsonkey_duration] = duration;
    o[k::jsonkey_Value] = value;
    o[k::jsonkey_startTime] = startTime;
    o[k::jsonkey_slotID] = slotId;
    return o;
}
