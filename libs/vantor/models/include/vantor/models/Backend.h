#pragma once
// The OCPP backend link and the EEBus devices. The write document of the backend link carries
// the password; the read document has no member for it, so it can be set but never read back.

#include "vantor/models/ModelMacros.h"

#define VANTOR_OCPP_HEAD(F) F(String, backendOcppVersion, BackendOcppVersion, backend_ocpp_version, Required)
#define VANTOR_OCPP_TAIL(F)                                                                                            \
    F(Int32, backendPort, BackendPort, backend_port, Required)                                                         \
    F(Bool, backendTlsEnabled, BackendTlsEnabled, backend_tls_enabled, Required)                                       \
    F(String, backendUrl, BackendUrl, backend_url, Required)                                                           \
    F(String, backendUsername, BackendUsername, backend_username, Optional)                                             \
    F(String, chargePointId, ChargePointId, charge_point_id, Required)                                                 \
    F(String, evseId, EvseId, evse_id, Required)

#define OAIOcppConnectionRead_FIELDS(F) VANTOR_OCPP_HEAD(F) VANTOR_OCPP_TAIL(F)
#define OAIOcppConnectionWrite_FIELDS(F)                                                                               \
    VANTOR_OCPP_HEAD(F)                                                                                                \
    F(String, backendPassword, BackendPassword, backend_password, Optional)                                            \
    VANTOR_OCPP_TAIL(F)

#define OAIEEBUSDevice_FIELDS(F)                                                                                       \
    F(String, brand, Brand, brand, Optional)                                                                           \
    F(String, deviceId, DeviceId, device_id, Optional)                                                                 \
    F(String, model, Model, model, Optional)                                                                           \
    F(String, name, Name, name, Required)                                                                              \
    F(String, ski, Ski, ski, Required)                                                                                 \
    F(String, type, Type, type, Optional)

#define OAIPairedEEBUSDevice_FIELDS(F)                                                                                 \
    F(String, brand, Brand, brand, Optional)                                                                           \
    F(Bool, connected, Connected, connected, Required)                                                                 \
    F(String, deviceId, DeviceId, device_id, Optional)                                                                 \
    F(Bool, error, Error, error, Optional)                                                                             \
    F(String, model, Model, model, Optional)                                                                           \
    F(String, name, Name, name, Required)                                                                              \
    F(String, ski, Ski, ski, Required)                                                                                 \
    F(String, type, Type, type, Optional)

#define VANTOR_MODELS_BACKEND(M)                                                                                       \
    M(OAIOcppConnectionRead)                                                                                           \
    M(OAIOcppConnectionWrite)                                                                                          \
    M(OAIEEBUSDevice)                                                                                                  \
    M(OAIPairedEEBUSDevice)

namespace OpenAPI {
VANTOR_MODELS_BACKEND(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_BACKEND(VANTOR_DECLARE_METATYPE)
