#pragma once
// The client of the MQTT client service over the framework's JSON-RPC connection. It does
// not own the connection (Create gives both one parent) and does not reconnect.

#include "clients/mqttclient/IMqttClientServiceInterface.h"

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QUrl>

namespace libcommon {
namespace jsonrpc {
class CJsonRpcConnection;
}
} // namespace libcommon

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

class CMqttClientServiceInterface : public IMqttClientServiceInterface
{
    Q_OBJECT
public:
    // Null when the framework cannot make a connection to url (e.g. "tcp://127.0.0.1:8899").
    static CMqttClientServiceInterface* Create(const QUrl& url, QObject* parent);

    CMqttClientServiceInterface(libcommon::jsonrpc::CJsonRpcConnection* connection, QObject* parent);
    ~CMqttClientServiceInterface() override;

    bool IsValid() override;
    JobResponse<TlsConfigurationResponse>* Request(const TlsConfigurationRequest& request, int timeout) override;
    JobResponse<CredentialsResponse>* Request(const CredentialsRequest& request, int timeout) override;
    JobResponse<ConnectToBrokerResponse>* Request(const ConnectToBrokerRequest& request, int timeout) override;
    JobResponse<DisconnectFromBrokerResponse>* Request(const DisconnectFromBrokerRequest& request,
                                                       int timeout) override;
    JobResponse<PublishMessageResponse>* Request(const PublishMessageRequest& request, int timeout) override;
    JobResponse<SubscribeTopicResponse>* Request(const SubscribeTopicRequest& request, int timeout) override;

public Q_SLOTS:
    void OnNotification(const libcommon::jsonrpc::JsonRpcNotificationMessage& notification);

private:
    template <typename R>
    JobResponse<R>* send(const libcommon::jsonrpc::IJsonRpcUserRequest& request, int timeout);

    libcommon::jsonrpc::CJsonRpcConnection* m_connection;
};

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
