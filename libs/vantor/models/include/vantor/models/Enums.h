#pragma once
// The enumerated texts of the documents, read without regard to case and written as listed.

#include "vantor/models/ModelMacros.h"

#define OAIErrorStatus_VALUES(V) V(ACTIVE, "active") V(PASSIVE, "passive")
#define OAISocketOutletLockActivation_VALUES(V)                                                                        \
    V(WHEN_CABLE_DETECTED, "whenCableDetected") V(DURING_CHARGING, "duringCharging")
#define OAIAuthorizationCause_VALUES(V)                                                                                \
    V(RFID, "RFID")                                                                                                    \
    V(BACKEND, "Backend")                                                                                              \
    V(VEHICLE_CERTIFICATE, "VehicleCertificate")                                                                       \
    V(AUTOMATIC_CHARGING, "AutomaticCharging")                                                                         \
    V(MANUAL, "Manual")                                                                                                \
    V(LOCAL, "Local")                                                                                                  \
    V(FREE_CHARGING, "FreeCharging")

#define VANTOR_ENUMS(M) M(OAIErrorStatus) M(OAISocketOutletLockActivation) M(OAIAuthorizationCause)

namespace OpenAPI {
VANTOR_ENUMS(VANTOR_ENUM)
} // namespace OpenAPI

VANTOR_ENUMS(VANTOR_DECLARE_METATYPE)
