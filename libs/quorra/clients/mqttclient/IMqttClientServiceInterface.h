#pragma once
// A process's link to the MQTT client service: one typed request per service method, each
// answered through the returned job (status 1 result, 2 error, 0 no answer in time).

#include "clients/mqttclient/MqttClientServiceMessages.h"

#include "libCommon/jsonrpc/CAbstractJsonRpcRequestJob.h"

#include <QObject>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

template <typename R>
using JobResponse = libcommon::jsonrpc::IJsonRpcJobResponse<R>;

class IMqttClientServiceInterface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool IsValid() = 0;
    virtual JobResponse<TlsConfigurationResponse>* Request(const TlsConfigurationRequest& request, int timeout) = 0;
    virtual JobResponse<CredentialsResponse>* Request(const CredentialsRequest& request, int timeout) = 0;
    virtual JobResponse<ConnectToBrokerResponse>* Request(const ConnectToBrokerRequest& request, int timeout) = 0;
    virtual JobResponse<DisconnectFromBrokerResponse>* Request(const DisconnectFromBrokerRequest& request,
                                                               int timeout) = 0;
    virtual JobResponse<PublishMessageResponse>* Request(const PublishMessageRequest& request, int timeout) = 0;
    virtual JobResponse<SubscribeTopicResponse>* Request(const SubscribeTopicRequest& request, int timeout) = 0;

Q_SIGNALS:
    void SigConnected();
    void SigDisconnected();
    void SigTopicUpdatedNotification(const lib_quorra::saltmarsh::mqtt_client_service::TopicUpdatedNotification& msg);
};

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
