#include "clients/mqttclient/CMqttClientServiceInterface.h"

#include "libCommon/jsonrpc/CJsonRpcConnection.h"
#include "libCommon/jsonrpc/TJsonRpcRequestJob.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

using libcommon::jsonrpc::CJsonRpcConnection;

CMqttClientServiceInterface* CMqttClientServiceInterface::Create(const QUrl& url, QObject* parent)
{
    CJsonRpcConnection* connection = CJsonRpcConnection::Create(url, parent);
    if (!connection) {
        qInfo() << "[CMqttClientServiceInterface] Couldn't Create CJsonRpcConnection";
        return nullptr;
    }
    auto* client = new CMqttClientServiceInterface(connection, parent);
    connect(connection, &CJsonRpcConnection::SigNotification, client, &CMqttClientServiceInterface::OnNotification);
    connect(connection, &CJsonRpcConnection::SigConnected, client, &IMqttClientServiceInterface::SigConnected);
    connect(connection, &CJsonRpcConnection::SigDisconnected, client, &IMqttClientServiceInterface::SigDisconnected);
    return client;
}

CMqttClientServiceInterface::CMqttClientServiceInterface(CJsonRpcConnection* connection, QObject* parent)
    : IMqttClientServiceInterface(parent)
    , m_connection(connection)
{
    qInfo() << "[CMqttClientServiceInterface] Created";
    libcommon::jsonrpc::RegisterMetaTypes();
    qRegisterMetaType<TlsConfigurationResponse>("TlsConfigurationResponse");
    qRegisterMetaType<CredentialsResponse>("CredentialsResponse");
    qRegisterMetaType<ConnectToBrokerResponse>("ConnectToBrokerResponse");
    qRegisterMetaType<DisconnectFromBrokerResponse>("DisconnectFromBrokerResponse");
    qRegisterMetaType<PublishMessageResponse>("PublishMessageResponse");
    qRegisterMetaType<SubscribeTopicResponse>("SubscribeTopicResponse");
}

CMqttClientServiceInterface::~CMqttClientServiceInterface()
{
    qInfo() << "[CMqttClientServiceInterface] Destroyed";
}

bool CMqttClientServiceInterface::IsValid()
{
    return m_connection && m_connection->IsValid();
}

template <typename R>
JobResponse<R>* CMqttClientServiceInterface::send(const libcommon::jsonrpc::IJsonRpcUserRequest& request, int timeout)
{
    if (!m_connection) {
        qWarning() << "[CMqttClientServiceInterface] No connection, request" << request.Method() << "not sent";
        return nullptr;
    }
    const libcommon::jsonrpc::IdType id = m_connection->NextId();
    auto* job = new libcommon::jsonrpc::TJsonRpcRequestJob<R>(id, timeout, m_connection);
    const QPointer<CJsonRpcConnection> connection(m_connection);
    job->RegisterCallback([connection](const libcommon::jsonrpc::IdType& finished) {
        if (connection)
            connection->RemoveJob(finished);
    });
    m_connection->AddJob(request, job);
    return job;
}

JobResponse<TlsConfigurationResponse>* CMqttClientServiceInterface::Request(const TlsConfigurationRequest& request,
                                                                            int timeout)
{
    return send<TlsConfigurationResponse>(request, timeout);
}

JobResponse<CredentialsResponse>* CMqttClientServiceInterface::Request(const CredentialsRequest& request, int timeout)
{
    return send<CredentialsResponse>(request, timeout);
}

JobResponse<ConnectToBrokerResponse>* CMqttClientServiceInterface::Request(const ConnectToBrokerRequest& request,
                                                                           int timeout)
{
    return send<ConnectToBrokerResponse>(request, timeout);
}

JobResponse<DisconnectFromBrokerResponse>* CMqttClientServiceInterface::Request(
    const DisconnectFromBrokerRequest& request, int timeout)
{
    return send<DisconnectFromBrokerResponse>(request, timeout);
}

JobResponse<PublishMessageResponse>* CMqttClientServiceInterface::Request(const PublishMessageRequest& request,
                                                                          int timeout)
{
    return send<PublishMessageResponse>(request, timeout);
}

JobResponse<SubscribeTopicResponse>* CMqttClientServiceInterface::Request(const SubscribeTopicRequest& request,
                                                                          int timeout)
{
    return send<SubscribeTopicResponse>(request, timeout);
}

void CMqttClientServiceInterface::OnNotification(const libcommon::jsonrpc::JsonRpcNotificationMessage& notification)
{
    qInfo() << "[CMqttClientServiceInterface] received notification";
    if (notification.method != TopicUpdatedNotification::kMethod) {
        qInfo() << "[CMqttClientServiceInterface] Unknown Notification Method Recieved";
        return;
    }
    TopicUpdatedNotification message;
    try {
        const nlohmann::json params = notification.params;
        from_json(params, message);
    } catch (const std::exception& e) {
        qInfo() << "[CMqttClientServiceInterface] Error" << e.what();
        return;
    }
    Q_EMIT SigTopicUpdatedNotification(message);
}

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
