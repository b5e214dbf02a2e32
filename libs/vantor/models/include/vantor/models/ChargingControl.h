#pragma once
// Charging control: state, limits, restrictions, phase choices, PV mode and direct
// authorization. Every field is required.

#include "vantor/models/ModelMacros.h"

#define OAIChargingState_FIELDS(F) F(String, value, Value, value, Required)
#define OAICurrent_FIELDS(F) F(Int32, value, Value, value, Required)
#define OAIPower_FIELDS(F) F(Int32, value, Value, value, Required)
#define OAIMaxPhaseCurrent_FIELDS(F) F(String, value, Value, value, Required)
#define OAIPhaseType_FIELDS(F) F(String, value, Value, value, Required)
#define OAIPvOptimizationModeRead_FIELDS(F) F(String, value, Value, value, Required)
#define OAIPvOptimizationModeWrite_FIELDS(F) F(String, value, Value, value, Required)
#define OAIGet_charging_direct_authorization_200_response_FIELDS(F) F(String, value, Value, value, Required)
#define OAIPut_charging_direct_authorization_request_FIELDS(F) F(String, value, Value, value, Required)
#define OAIChargingLimits_FIELDS(F)                                                                                    \
    F(Int32, maxCurrent, MaxCurrent, max_current, Required)                                                            \
    F(Double, maxPower, MaxPower, max_power, Required)
#define OAIChargingRestriction_FIELDS(F)                                                                               \
    F(Int32, maxCurrent, MaxCurrent, max_current, Required)                                                            \
    F(String, restriction, Restriction, restriction, Required)

#define VANTOR_MODELS_CHARGING_CONTROL(M)                                                                              \
    M(OAIChargingState)                                                                                                \
    M(OAICurrent)                                                                                                      \
    M(OAIPower)                                                                                                        \
    M(OAIMaxPhaseCurrent)                                                                                              \
    M(OAIPhaseType)                                                                                                    \
    M(OAIPvOptimizationModeRead)                                                                                       \
    M(OAIPvOptimizationModeWrite)                                                                                      \
    M(OAIGet_charging_direct_authorization_200_response)                                                               \
    M(OAIPut_charging_direct_authorization_request)                                                                    \
    M(OAIChargingLimits)                                                                                               \
    M(OAIChargingRestriction)

namespace OpenAPI {
VANTOR_MODELS_CHARGING_CONTROL(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_CHARGING_CONTROL(VANTOR_DECLARE_METATYPE)
