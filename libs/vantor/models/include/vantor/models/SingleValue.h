#pragma once
// Documents of one field: switches and states of a resource, and a few single texts and
// numbers. The field is required.

#include "vantor/models/ModelMacros.h"

#define OAIEnabled_FIELDS(F) F(Bool, enabled, Enabled, enabled, Required)
#define OAIAvailable_FIELDS(F) F(Bool, available, Available, available, Required)
#define OAIConfirmed_FIELDS(F) F(Bool, confirmed, Confirmed, confirmed, Required)
#define OAIConnected_FIELDS(F) F(Bool, connected, Connected, connected, Required)
#define OAIFinished_FIELDS(F) F(Bool, finished, Finished, finished, Required)
#define OAIRequired_FIELDS(F) F(Bool, required, Required, required, Required)
#define OAIProdModeEnabled_FIELDS(F) F(Bool, prodModeEnabled, ProdModeEnabled, prod_mode_enabled, Required)
#define OAIId_FIELDS(F) F(String, id, Id, id, Required)
#define OAIGet_api_spec_version_200_response_FIELDS(F) F(String, version, Version, version, Required)
#define OAICableDetectionStateRead_FIELDS(F) F(String, value, Value, value, Required)
#define OAIGeoLocation_FIELDS(F) F(String, value, Value, value, Required)
#define OAIConnectionTimeout_FIELDS(F) F(Int32, timeout, Timeout, timeout, Required)
#define OAILuminosity_FIELDS(F) F(Int32, value, Value, value, Required)

#define VANTOR_MODELS_SINGLE_VALUE(M)                                                                                  \
    M(OAIEnabled)                                                                                                      \
    M(OAIAvailable)                                                                                                    \
    M(OAIConfirmed)                                                                                                    \
    M(OAIConnected)                                                                                                    \
    M(OAIFinished)                                                                                                     \
    M(OAIRequired)                                                                                                     \
    M(OAIProdModeEnabled)                                                                                              \
    M(OAIId)                                                                                                           \
    M(OAIGet_api_spec_version_200_response)                                                                            \
    M(OAICableDetectionStateRead)                                                                                      \
    M(OAIGeoLocation)                                                                                                  \
    M(OAIConnectionTimeout)                                                                                            \
    M(OAILuminosity)

namespace OpenAPI {
VANTOR_MODELS_SINGLE_VALUE(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_SINGLE_VALUE(VANTOR_DECLARE_METATYPE)
