#pragma once
// Grid-code settings: the write form with plain values, the read form where each number but
// the control mode comes wrapped with its range, step and unit; grid regulations; the
// countries' defaults.

#include "vantor/models/ModelMacros.h"

#define VANTOR_GRID_SETTING(F, NUMBER)                                                                                 \
    F(NUMBER, max, Max, max, Required)                                                                                 \
    F(NUMBER, min, Min, min, Required)                                                                                 \
    F(NUMBER, resolution, Resolution, resolution, Optional)                                                            \
    F(String, unit, Unit, unit, Optional)                                                                              \
    F(NUMBER, value, Value, value, Required)
#define OAIGridSettingIntegerValue_FIELDS(F) VANTOR_GRID_SETTING(F, Int32)
#define OAIGridSettingNumericValue_FIELDS(F) VANTOR_GRID_SETTING(F, Double)

// INT and NUM: the kinds of the whole and the fractional settings in each form.
#define VANTOR_V2G_SETTINGS(F, INT, NUM)                                                                               \
    F(Int32, controlMode, ControlMode, control_mode, Required)                                                         \
    F(INT, droopOverFrequency, DroopOverFrequency, droop_over_frequency, Required)                                     \
    F(INT, droopUnderFrequency, DroopUnderFrequency, droop_under_frequency, Required)                                  \
    F(Bool, enableBrandSpecificStartupMode, EnableBrandSpecificStartupMode, enable_brand_specific_startup_mode,        \
      Required)                                                                                                        \
    F(Bool, enableLfsmO, EnableLfsmO, enable_lfsm_o, Required)                                                         \
    F(Bool, enableLfsmU, EnableLfsmU, enable_lfsm_u, Required)                                                         \
    F(Bool, enableStartupFunctionForAllServices, EnableStartupFunctionForAllServices,                                  \
      enable_startup_function_for_all_services, Required)                                                              \
    F(String, evseCountryInfo, EvseCountryInfo, evse_country_info, Required)                                           \
    F(Bool, evseServiceUnavailable, EvseServiceUnavailable, evse_service_unavailable, Required)                        \
    F(NUM, lowerFrequencyStartupCheck, LowerFrequencyStartupCheck, lower_frequency_startup_check, Required)            \
    F(INT, lowerVoltageStartupCheck, LowerVoltageStartupCheck, lower_voltage_startup_check, Required)                  \
    F(INT, maxAsymmetryLimit, MaxAsymmetryLimit, max_asymmetry_limit, Required)                                        \
    F(INT, observationTimeStartupCheck, ObservationTimeStartupCheck, observation_time_startup_check, Required)         \
    F(NUM, pfSet, PfSet, pf_set, Required)                                                                             \
    F(NUM, qSet, QSet, q_set, Required)                                                                                \
    F(NUM, thresholdOverFrequency, ThresholdOverFrequency, threshold_over_frequency, Required)                         \
    F(NUM, thresholdOverVoltage1Fault, ThresholdOverVoltage1Fault, threshold_over_voltage1_fault, Required)            \
    F(NUM, thresholdUnderFrequency, ThresholdUnderFrequency, threshold_under_frequency, Required)                      \
    F(NUM, thresholdUnderVoltage1Fault, ThresholdUnderVoltage1Fault, threshold_under_voltage1_fault, Required)         \
    F(NUM, timeOverVoltage1Fault, TimeOverVoltage1Fault, time_over_voltage1_fault, Required)                           \
    F(NUM, timeUnderVoltage1Fault, TimeUnderVoltage1Fault, time_under_voltage1_fault, Required)                        \
    F(NUM, upperFrequencyStartupCheck, UpperFrequencyStartupCheck, upper_frequency_startup_check, Required)            \
    F(INT, upperVoltageStartupCheck, UpperVoltageStartupCheck, upper_voltage_startup_check, Required)
#define OAIV2GSettings_FIELDS(F) VANTOR_V2G_SETTINGS(F, Int32, Double)
#define OAIV2GSettingsRead_FIELDS(F)                                                                                   \
    VANTOR_V2G_SETTINGS(F, Model(OAIGridSettingIntegerValue), Model(OAIGridSettingNumericValue))

#define VANTOR_GRID_REGULATIONS(F, NUM)                                                                                \
    F(NUM, powerDelayTime, PowerDelayTime, power_delay_time, Required)                                                 \
    F(NUM, underVoltageMeasurementTime, UnderVoltageMeasurementTime, under_voltage_measurement_time, Required)         \
    F(NUM, underVoltageThreshold, UnderVoltageThreshold, under_voltage_threshold, Required)
#define OAIV2GGridRegulations_FIELDS(F) VANTOR_GRID_REGULATIONS(F, Double)
#define OAIV2GGridRegulationsRead_FIELDS(F) VANTOR_GRID_REGULATIONS(F, Model(OAIGridSettingNumericValue))

#define OAICountryCodeGridSettings_FIELDS(F)                                                                           \
    F(String, code, Code, code, Required)                                                                              \
    F(Model(OAIV2GSettings), defaults, Defaults, defaults, Required)
#define OAIGet_v2g_country_info_200_response_FIELDS(F) F(String, country, Country, country, Optional)

#define VANTOR_MODELS_GRID_CODES(M)                                                                                    \
    M(OAIGridSettingIntegerValue)                                                                                      \
    M(OAIGridSettingNumericValue)                                                                                      \
    M(OAIV2GSettings)                                                                                                  \
    M(OAIV2GSettingsRead)                                                                                              \
    M(OAIV2GGridRegulations)                                                                                           \
    M(OAIV2GGridRegulationsRead)                                                                                       \
    M(OAICountryCodeGridSettings)                                                                                      \
    M(OAIGet_v2g_country_info_200_response)

namespace OpenAPI {
VANTOR_MODELS_GRID_CODES(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_GRID_CODES(VANTOR_DECLARE_METATYPE)
