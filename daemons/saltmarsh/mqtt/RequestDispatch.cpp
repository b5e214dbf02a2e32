#include "RequestDispatch.h"

#include <QDebug>

namespace saltmarsh::mqtt_client_service {

using libcommon::jsonrpc::JsonRpcError;

JsonRpcReply dispatchRequest(IMqttClientServiceRequestHandler& handler, const QString& method, const nlohmann::json& params)
{
    JsonRpcReply reply;
    try {
        if (method == requests::TlsConfigurationRequest::kMethod) {
            reply = handler.OnTlsConfigurationRequest(params.get<requests::TlsConfigurationRequest>());
        } else if (method == requests::CredentialsRequest::kMethod) {
            reply = handler.OnCredentialsRequest(params.get<requests::CredentialsRequest>());
        } else if (method == requests::ConnectToBrokerRequest::kMethod) {
            reply = handler.OnConnectToBrokerRequest(params.get<requests::ConnectToBrokerRequest>());
        } else if (method == requests::DisconnectFromBrokerRequest::kMethod) {
            reply = handler.OnDisconnectFromBrokerRequest(params.get<requests::DisconnectFromBrokerRequest>());
        } else if (method == requests::PublishMessageRequest::kMethod) {
            reply = handler.OnPublishMessageRequest(params.get<requests::PublishMessageRequest>());
        } else if (method == requests::SubscribeTopicRequest::kMethod) {
            reply = handler.OnSubscribeTopicRequest(params.get<requests::SubscribeTopicRequest>());
        } else {
            qInfo().noquote() << "[CMqttClientServiceSession] UnKnown Method =" << method;
            reply = JsonRpcReply::Error(JsonRpcError::MethodNotFound());
        }
    } catch (const std::exception& e) {
        qInfo().noquote() << "[CMqttClientServiceSession] Error: " + QString::fromUtf8(e.what());
        reply = JsonRpcReply::Error(JsonRpcError::InvalidParams());
    }
    return reply;
}

} // namespace saltmarsh::mqtt_client_service
