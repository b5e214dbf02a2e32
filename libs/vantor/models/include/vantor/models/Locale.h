#pragma once
// Regional settings: country, language, date and time formats, time source, units, and the
// station's date and time.

#include "vantor/models/ModelMacros.h"

#define OAICountry_FIELDS(F) F(String, countryCode, CountryCode, country_code, Required)
#define OAISelectedLanguage_FIELDS(F) F(String, languageCode, LanguageCode, language_code, Required)
#define OAIDateFormat_FIELDS(F) F(String, value, Value, value, Required)
#define OAITimeFormat_FIELDS(F) F(String, value, Value, value, Required)
#define OAITimeSource_FIELDS(F) F(String, value, Value, value, Required)
#define OAIDistanceUnit_FIELDS(F) F(String, value, Value, value, Required)
#define OAITemperatureUnit_FIELDS(F) F(String, value, Value, value, Required)
#define OAITargetSoCTimeUnit_FIELDS(F) F(String, value, Value, value, Required)
#define OAIDateTimeInfo_FIELDS(F)                                                                                      \
    F(DateTime, dateTime, DateTime, date_time, Required)                                                               \
    F(String, timeOffsetFromUtc, TimeOffsetFromUtc, time_offset_from_utc, Required)

#define VANTOR_MODELS_LOCALE(M)                                                                                        \
    M(OAICountry)                                                                                                      \
    M(OAISelectedLanguage)                                                                                             \
    M(OAIDateFormat)                                                                                                   \
    M(OAITimeFormat)                                                                                                   \
    M(OAITimeSource)                                                                                                   \
    M(OAIDistanceUnit)                                                                                                 \
    M(OAITemperatureUnit)                                                                                              \
    M(OAITargetSoCTimeUnit)                                                                                            \
    M(OAIDateTimeInfo)

namespace OpenAPI {
VANTOR_MODELS_LOCALE(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_LOCALE(VANTOR_DECLARE_METATYPE)
