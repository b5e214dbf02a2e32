#pragma once
// Trouble codes, validation errors and the events of the event stream.

#include "vantor/models/Enums.h"
#include "vantor/models/ModelMacros.h"

#define OAIError_FIELDS(F)                                                                                             \
    F(String, category, Category, category, Required)                                                                  \
    F(String, dtc, Dtc, dtc, Required)                                                                                 \
    F(Enum(OAIErrorStatus), status, Status, status, Required)                                                          \
    F(DateTime, timestamp, Timestamp, timestamp, Required)

#define OAIValidationError_FIELDS(F)                                                                                   \
    F(String, error, Error, error, Required)                                                                            \
    F(StringList, parameters, Parameters, parameters, Optional)                                                        \
    F(String, property, Property, property, Required)

// The data is any JSON object, kept whole.
#define OAIEvents_200_response_FIELDS(F)                                                                               \
    F(AnyObject, data, Data, data, Optional)                                                                           \
    F(String, event, Event, event, Optional)

#define VANTOR_MODELS_EVENTS(M) M(OAIError) M(OAIValidationError) M(OAIEvents_200_response)

namespace OpenAPI {
VANTOR_MODELS_EVENTS(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_EVENTS(VANTOR_DECLARE_METATYPE)
