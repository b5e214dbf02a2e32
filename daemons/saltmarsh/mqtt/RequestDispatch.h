#pragma once
// A request line's method and params to the handler's operation: the decoding of the
// service's requests, free of sockets so that it can be fuzzed alone.

#include "clients/mqttclient/MqttClientServiceMessages.h"
#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QString>

namespace saltmarsh::mqtt_client_service {

namespace requests = lib_quorra::saltmarsh::mqtt_client_service;
using libcommon::jsonrpc::JsonRpcReply;

class IMqttClientServiceRequestHandler
{
public:
    virtual JsonRpcReply OnTlsConfigurationRequest(const requests::TlsConfigurationRequest& request) = 0;
    virtual JsonRpcReply OnCredentialsRequest(const requests::CredentialsRequest& request) = 0;
    virtual JsonRpcReply OnConnectToBrokerRequest(const requests::ConnectToBrokerRequest& request) = 0;
    virtual JsonRpcReply OnDisconnectFromBrokerRequest(const requests::DisconnectFromBrokerRequest& request) = 0;
    virtual JsonRpcReply OnPublishMessageRequest(const requests::PublishMessageRequest& request) = 0;
    virtual JsonRpcReply OnSubscribeTopicRequest(const requests::SubscribeTopicRequest& request) = 0;

protected:
    ~IMqttClientServiceRequestHandler() = default;
};

// Decodes the params by the method (in the service's order of methods) and calls the
// handler: an unknown method answers -32601, params that do not decode -32602.
JsonRpcReply dispatchRequest(IMqttClientServiceRequestHandler& handler, const QString& method, const nlohmann::json& params);

} // namespace saltmarsh::mqtt_client_service
