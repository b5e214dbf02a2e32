#pragma once
// JSON objects the store keeps for the vehicle's demand and power plan.

#include "vas/records/cILFEVChargeParam.h"

#include <QJsonObject>
#include <QString>

QJsonObject buildACEnergySingleDemand(int departureTime, int maxScheduleTuples, double amount, double minCurrent,
                                      double maxCurrent, double maxVoltage, double maxPower, const QString& unit,
                                      const cILFEVChargeParam* chargeParam, bool useChargeParam,
                                      bool forceAsymmetric);

QJsonObject buildPowerPlanSlot(int slotId, double startTime, double duration, double value);
