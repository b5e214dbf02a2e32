#pragma once
// The phase-switching relay and the socket outlet's lock, each read and written in its own
// shape.

#include "vantor/models/Enums.h"
#include "vantor/models/ModelMacros.h"

#define OAIRelaisSwitchStateRead_FIELDS(F)                                                                             \
    F(String, currentState, CurrentState, current_state, Optional)                                                     \
    F(String, limitationReason, LimitationReason, limitation_reason, Optional)                                         \
    F(String, mode, Mode, mode, Optional)                                                                              \
    F(String, value, Value, value, Required)
#define OAIRelaisSwitchStateWrite_FIELDS(F) F(String, value, Value, value, Required)

#define VANTOR_LOCK_ACTIVATION(F)                                                                                      \
    F(Enum(OAISocketOutletLockActivation), lockActivation, LockActivation, lock_activation, Required)
#define OAISocketOutletRead_FIELDS(F) VANTOR_LOCK_ACTIVATION(F) F(String, lockStatus, LockStatus, lock_status, Required)
#define OAISocketOutletWrite_FIELDS(F) VANTOR_LOCK_ACTIVATION(F)

#define VANTOR_MODELS_HARDWARE(M)                                                                                      \
    M(OAIRelaisSwitchStateRead) M(OAIRelaisSwitchStateWrite) M(OAISocketOutletRead) M(OAISocketOutletWrite)

namespace OpenAPI {
VANTOR_MODELS_HARDWARE(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_HARDWARE(VANTOR_DECLARE_METATYPE)
