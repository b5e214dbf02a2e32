#pragma once
// The service's own error codes (the range JSON-RPC 2.0 leaves to servers).

#include "libCommon/jsonrpc/JsonRpcTypes.h"

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

enum class MqttClientServiceErrorId {
    Unspecified = 0,                // -32000, empty message
    NotConnectedToBroker = 1,       // -32001
    ParametersMismatch = 2,         // -32002
    InvalidBrokerAddressFormat = 3, // -32003
};

class CMqttClientServiceErrorFactory
{
public:
    static libcommon::jsonrpc::JsonRpcError Create(const MqttClientServiceErrorId& id);
};

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
