#include "clients/mqttclient/MqttClientServiceError.h"

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

libcommon::jsonrpc::JsonRpcError CMqttClientServiceErrorFactory::Create(const MqttClientServiceErrorId& id)
{
    switch (id) {
    case MqttClientServiceErrorId::NotConnectedToBroker:
        return {-32001, QStringLiteral("Not connected to broker"), std::nullopt};
    case MqttClientServiceErrorId::ParametersMismatch:
        return {-32002, QStringLiteral("Parameters Mismatch"), std::nullopt};
    case MqttClientServiceErrorId::InvalidBrokerAddressFormat:
        return {-32003, QStringLiteral("Invalid broker address format"), std::nullopt};
    case MqttClientServiceErrorId::Unspecified:
        break;
    }
    return {-32000, QString(), std::nullopt};
}

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
