#pragma once
// The LTE modem: state, identifiers, access point, PIN, network type and networks. Every
// field is a text.

#include "vantor/models/ModelMacros.h"

#define OAILteStatus_FIELDS(F) F(String, status, Status, status, Required)
#define OAIAccessDataDetail_FIELDS(F)                                                                                  \
    F(String, iccid, Iccid, iccid, Optional)                                                                           \
    F(String, imei, Imei, imei, Optional)                                                                              \
    F(String, imsi, Imsi, imsi, Optional)
#define OAILteConnect_FIELDS(F)                                                                                        \
    F(String, apnName, ApnName, apn_name, Required)                                                                    \
    F(String, apnUsername, ApnUsername, apn_username, Optional)                                                        \
    F(String, password, Password, password, Optional)
#define OAIPost_connection_lte_pin_request_FIELDS(F) F(String, pin, Pin, pin, Required)
#define OAILteNetworkType_FIELDS(F) F(String, networkType, NetworkType, network_type, Required)
#define OAINetworkProvider_FIELDS(F)                                                                                   \
    F(String, name, Name, name, Required)                                                                              \
    F(String, type, Type, type, Required)
#define OAIConnectedNetworkProvider_FIELDS(F)                                                                          \
    F(String, name, Name, name, Required)                                                                              \
    F(String, signalStrength, SignalStrength, signal_strength, Required)

#define VANTOR_MODELS_LTE(M)                                                                                           \
    M(OAILteStatus)                                                                                                    \
    M(OAIAccessDataDetail)                                                                                             \
    M(OAILteConnect)                                                                                                   \
    M(OAIPost_connection_lte_pin_request)                                                                              \
    M(OAILteNetworkType)                                                                                               \
    M(OAINetworkProvider)                                                                                              \
    M(OAIConnectedNetworkProvider)

namespace OpenAPI {
VANTOR_MODELS_LTE(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_LTE(VANTOR_DECLARE_METATYPE)
