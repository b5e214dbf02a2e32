#pragma once
// The charging-side operations cOpenAPIHandler overrides (core/ChargingOperations.cpp and the
// files beside it), as (name, parameters) for its declaration block.

// clang-format off
#define PELLWORTH_CHARGING_OPERATIONS(X) \
    X(getChargingState, ()) \
    X(getChargingLimits, ()) \
    X(putChargingLimits, (OpenAPI::OAIChargingLimits)) \
    X(getChargingUserLimitCurrent, ()) \
    X(putChargingUserLimitCurrent, (OpenAPI::OAICurrent)) \
    X(getChargingUserLimitPower, ()) \
    X(putChargingUserLimitPower, (OpenAPI::OAIPower)) \
    X(getChargingMaxCurrentPerPhase, ()) \
    X(getChargingMaxCurrentPerPhaseRequired, ()) \
    X(getChargingMaxCurrentPerPhaseSelected, ()) \
    X(putChargingMaxCurrentPerPhaseSelected, (OpenAPI::OAIMaxPhaseCurrent)) \
    X(getChargingPhaseType, ()) \
    X(getChargingPhaseTypeRequired, ()) \
    X(getChargingPhaseTypeSelected, ()) \
    X(putChargingPhaseTypeSelected, (OpenAPI::OAIPhaseType)) \
    X(getChargingRestrictions, ()) \
    X(getRelaisSwitchEnabled, ()) \
    X(putRelaisSwitchEnabled, (OpenAPI::OAIEnabled)) \
    X(getRelaisSwitchState, ()) \
    X(putSystemRelaisSwitchState, (OpenAPI::OAIRelaisSwitchStateWrite)) \
    X(getPvOptimizationMode, ()) \
    X(putPvOptimizationMode, (OpenAPI::OAIPvOptimizationModeWrite)) \
    X(getChargingStatistic, ()) \
    X(getChargingLifetimeStats, ()) \
    X(getChargingLastStartedSession, ()) \
    X(getDashboardChargingCurve, ()) \
    X(getChargingDirectAuthorization, ()) \
    X(putChargingDirectAuthorization, (OpenAPI::OAIPut_charging_direct_authorization_request)) \
    X(getChargingFreeCharging, ()) \
    X(putChargingFreeCharging, (OpenAPI::OAIEnabled)) \
    X(getConnectionOcppRemoteStartChargingEnabled, ()) \
    X(putConnectionOcppRemoteStartChargingEnabled, (OpenAPI::OAIEnabled)) \
    X(getConnectionOcppVehicleConnectionTimeout, ()) \
    X(putConnectionOcppVehicleConnectionTimeout, (OpenAPI::OAIConnectionTimeout)) \
    X(getV2gEnabled, ()) \
    X(putV2gEnabled, (OpenAPI::OAIEnabled)) \
    X(getV2gGridConfiguration, ()) \
    X(putV2gGridConfiguration, (OpenAPI::OAIV2GSettings)) \
    X(getV2gCountryCodes, ()) \
    X(getV2gCountryInfo, ()) \
    X(getV2gGridRegulationsAvailable, ()) \
    X(getV2gGridRegulationsRequired, ()) \
    X(getV2gGridRegulationsSettings, ()) \
    X(putV2gGridRegulationsSettings, (OpenAPI::OAIV2GGridRegulations)) \
    X(getRfidCards, ()) \
    X(getRfidCardsCard, (QString)) \
    X(getRfidCardsLastRead, ()) \
    X(postRfidCards, (OpenAPI::OAIRfidCardNew)) \
    X(putRfidCardsCard, (QString, OpenAPI::OAIRfidCardWrite)) \
    X(deleteRfidCardsCard, (QString)) \
    X(putRfidCardsReadingEnable, ()) \
    X(getVehicleListVehicles, ()) \
    X(getVehicleListVehicle, (QString)) \
    X(getVehiclesPlugged, ()) \
    X(postVehicleListVehicle, (OpenAPI::OAIVehicleWrite)) \
    X(putVehicleListVehicle, (QString, OpenAPI::OAIVehicleWrite)) \
    X(deleteVehicleListVehicle, (QString))
// clang-format on

// Helpers of these operations, declared inside cOpenAPIHandler.
#define PELLWORTH_CHARGING_MEMBERS \
public: \
    /* then(request, whether the SECC took the switch) once it has answered. */ \
    void sendPhaseSwitchingRequest(OpenAPI::OAIServerCodeGenApiRequest* request, int phases, \
                                   std::function<void(OpenAPI::OAIServerCodeGenApiRequest*, bool)> then); \
    bool isVehicleNameInUse(const QString& name) const; \
\
private: \
    bool choiceRequired(bool hardwareSwitch) const;
