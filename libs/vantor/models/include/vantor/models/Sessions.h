#pragma once
// Charging sessions, lifetime totals and the dashboard's charging curve. Nested documents
// come before the documents that hold them.

#include "vantor/models/Enums.h"
#include "vantor/models/ModelMacros.h"

#define OAIChargingCost_FIELDS(F)                                                                                      \
    F(String, unit, Unit, unit, Optional)                                                                              \
    F(Double, value, Value, value, Required)
#define OAISolarEnergyShare_FIELDS(F) F(Int32, inPercent, InPercent, in_percent, Optional)

#define OAIChargingSession_FIELDS(F)                                                                                   \
    F(Enum(OAIAuthorizationCause), authorizationCause, AuthorizationCause, authorization_cause, Required)              \
    F(String, authorizationToken, AuthorizationToken, authorization_token, Optional)                                   \
    F(String, brand, Brand, brand, Optional)                                                                           \
    F(Model(OAIChargingCost), chargingCost, ChargingCost, charging_cost, Optional)                                     \
    F(String, duration, Duration, duration, Required)                                                                  \
    F(Double, energyConsumption, EnergyConsumption, energy_consumption, Required)                                      \
    F(String, id, Id, id, Required)                                                                                    \
    F(Double, meterEnd, MeterEnd, meter_end, Optional)                                                                 \
    F(Double, meterStart, MeterStart, meter_start, Optional)                                                           \
    F(String, model, Model, model, Optional)                                                                           \
    F(String, name, Name, name, Optional)                                                                              \
    F(DateTime, startDateTime, StartDateTime, start_date_time, Required)

#define OAILastStartedSession_FIELDS(F)                                                                                \
    F(Enum(OAIAuthorizationCause), authorizationCause, AuthorizationCause, authorization_cause, Required)              \
    F(String, brand, Brand, brand, Optional)                                                                           \
    F(Model(OAIChargingCost), chargingCost, ChargingCost, charging_cost, Optional)                                     \
    F(Double, chargingRate, ChargingRate, charging_rate, Optional)                                                     \
    F(Double, energyConsumption, EnergyConsumption, energy_consumption, Optional)                                      \
    F(DateTime, estimatedFinishingTime, EstimatedFinishingTime, estimated_finishing_time, Optional)                    \
    F(Int32, latestSOC, LatestSoc, latest_soc, Optional)                                                               \
    F(String, model, Model, model, Optional)                                                                           \
    F(String, name, Name, name, Optional)                                                                              \
    F(Int32, range, Range, range, Optional)                                                                            \
    F(String, remainingTime, RemainingTime, remaining_time, Optional)                                                  \
    F(Model(OAISolarEnergyShare), solarEnergyShare, SolarEnergyShare, solar_energy_share, Optional)                    \
    F(DateTime, startDateTime, StartDateTime, start_date_time, Required)                                               \
    F(Int32, targetSOC, TargetSoc, target_soc, Optional)                                                               \
    F(String, vehicleUri, VehicleUri, vehicle_uri, Optional)

#define OAIGet_charging_lifetime_stats_200_response_FIELDS(F)                                                          \
    F(Int32, totalChargingTime, TotalChargingTime, total_charging_time, Required)                                      \
    F(Double, totalEnergy, TotalEnergy, total_energy, Required)

#define OAIChargingCurvePoint_FIELDS(F)                                                                                \
    F(Double, availableSelfGeneratedPower, AvailableSelfGeneratedPower, available_self_generated_power, Required)      \
    F(Double, currentEnergyCost, CurrentEnergyCost, current_energy_cost, Required)                                     \
    F(Double, powerL1, PowerL1, power_l1, Required)                                                                    \
    F(Double, powerL2, PowerL2, power_l2, Required)                                                                    \
    F(Double, powerL3, PowerL3, power_l3, Required)                                                                    \
    F(Double, powerLimitL1, PowerLimitL1, power_limit_l1, Required)                                                    \
    F(Double, powerLimitL2, PowerLimitL2, power_limit_l2, Required)                                                    \
    F(Double, powerLimitL3, PowerLimitL3, power_limit_l3, Required)                                                    \
    F(String, powerLimitReasonL1, PowerLimitReasonL1, power_limit_reason_l1, Required)                                 \
    F(String, powerLimitReasonL2, PowerLimitReasonL2, power_limit_reason_l2, Required)                                 \
    F(String, powerLimitReasonL3, PowerLimitReasonL3, power_limit_reason_l3, Required)                                 \
    F(Int32, sessionId, SessionId, session_id, Required)                                                               \
    F(DateTime, timestamp, Timestamp, timestamp, Required)

// The points are required yet written, and counted as set, only when there is one.
#define OAIChargingCurve_FIELDS(F)                                                                                     \
    F(ModelList(OAIChargingCurvePoint), curvePoints, CurvePoints, curve_points, Required)                              \
    F(Int32, sessionId, SessionId, session_id, Required)                                                               \
    F(DateTime, startTime, StartTime, start_time, Required)

#define VANTOR_MODELS_SESSIONS(M)                                                                                      \
    M(OAIChargingCost)                                                                                                 \
    M(OAISolarEnergyShare)                                                                                             \
    M(OAIChargingSession)                                                                                              \
    M(OAILastStartedSession)                                                                                           \
    M(OAIGet_charging_lifetime_stats_200_response)                                                                     \
    M(OAIChargingCurvePoint)                                                                                           \
    M(OAIChargingCurve)

namespace OpenAPI {
VANTOR_MODELS_SESSIONS(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_SESSIONS(VANTOR_DECLARE_METATYPE)
