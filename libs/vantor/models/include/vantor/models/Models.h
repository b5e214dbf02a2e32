#pragma once
// Every document class of the REST API, and the lists of them.

#include "vantor/models/Access.h"
#include "vantor/models/Backend.h"
#include "vantor/models/ChargingControl.h"
#include "vantor/models/Device.h"
#include "vantor/models/Enums.h"
#include "vantor/models/Events.h"
#include "vantor/models/GridCodes.h"
#include "vantor/models/Hardware.h"
#include "vantor/models/Locale.h"
#include "vantor/models/Lte.h"
#include "vantor/models/Network.h"
#include "vantor/models/OAIHttpFileElement.h"
#include "vantor/models/OffPeak.h"
#include "vantor/models/Sessions.h"
#include "vantor/models/SingleValue.h"
#include "vantor/models/Update.h"
#include "vantor/models/Vehicles.h"

#define VANTOR_ALL_MODELS(M)                                                                                           \
    VANTOR_MODELS_SINGLE_VALUE(M)                                                                                      \
    VANTOR_MODELS_LOCALE(M)                                                                                            \
    VANTOR_MODELS_NETWORK(M)                                                                                           \
    VANTOR_MODELS_LTE(M)                                                                                               \
    VANTOR_MODELS_BACKEND(M)                                                                                           \
    VANTOR_MODELS_DEVICE(M)                                                                                            \
    VANTOR_MODELS_EVENTS(M)                                                                                            \
    VANTOR_MODELS_HARDWARE(M)                                                                                          \
    VANTOR_MODELS_UPDATE(M)                                                                                            \
    VANTOR_MODELS_ACCESS(M)                                                                                            \
    VANTOR_MODELS_CHARGING_CONTROL(M)                                                                                  \
    VANTOR_MODELS_SESSIONS(M)                                                                                          \
    VANTOR_MODELS_OFF_PEAK(M)                                                                                          \
    VANTOR_MODELS_VEHICLES(M)                                                                                          \
    VANTOR_MODELS_GRID_CODES(M)
