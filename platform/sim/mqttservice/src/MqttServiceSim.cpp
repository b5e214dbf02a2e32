#include "MqttServiceSim.h"

#include "clients/mqttclient/MqttClientServiceError.h"
#include "clients/mqttclient/MqttClientServiceMessages.h"
#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace mqttsim {

using namespace lib_quorra::saltmarsh::mqtt_client_service;
using libcommon::jsonrpc::JsonRpcError;
using libcommon::jsonrpc::JsonRpcReply;
using libcommon::jsonrpc::ResultType;

namespace {

// Bounds of the calls that wait for the broker.
constexpr int kConnectTimeoutMs = 4000;
constexpr int kBrokerTimeoutMs = 2000;

JsonRpcReply ok() { return JsonRpcReply::Result(ResultType{nlohmann::json::object()}); }
JsonRpcReply fail(MqttClientServiceErrorId id) { return JsonRpcReply::Error(CMqttClientServiceErrorFactory::Create(id)); }

bool validBroker(const QUrl& url) { return url.isValid() && !url.host().isEmpty() && url.port() > 0; }

// An optional path or text member as the standard string it holds.
template <class Value> std::optional<std::string> text(const std::optional<Value>& member)
{
    if (!member)
        return std::nullopt;
    if constexpr (std::is_same_v<decltype(member->value), QString>)
        return member->value.toStdString();
    else
        return member->value.string();
}

} // namespace

CMqttServiceSim::CMqttServiceSim(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &CMqttServiceSim::onNewConnection);
}

CMqttServiceSim::~CMqttServiceSim() = default;

bool CMqttServiceSim::listen(const QHostAddress& address, quint16 port)
{
    if (!address.isLoopback()) {
        qWarning().noquote() << "[MqttServiceSim] Refusing to listen on" << address.toString() << "(loopback only)";
        return false;
    }
    return m_server->listen(address, port);
}

quint16 CMqttServiceSim::port() const { return m_server->serverPort(); }

void CMqttServiceSim::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        raw->adapter = new libcommon::CTcpSocketAdapter(socket, this);
        connect(raw->adapter, &libcommon::CTcpSocketAdapter::SigLineReceived, this,
                [this, raw](const QByteArray& line) { onLine(raw, line); });
        connect(raw->adapter, &libcommon::CTcpSocketAdapter::SigDisconnected, this, [this, raw] {
            for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
                if (it->get() == raw) {
                    // Late answers still on their timers find nobody to go to.
                    for (auto& pending : raw->answers)
                        pending->dropped = true;
                    raw->adapter->deleteLater();
                    m_connections.erase(it);
                    return;
                }
            }
        });
        m_connections.push_back(std::move(connection));
    }
}

void CMqttServiceSim::onLine(Connection* connection, const QByteArray& line)
{
    using libcommon::jsonrpc::JsonRpcMessage;
    const JsonRpcMessage message = libcommon::jsonrpc::Decode(line);
    if (message.kind == JsonRpcMessage::Invalid) {
        connection->adapter->SendLine(libcommon::jsonrpc::EncodeError(message.id, message.error));
        return;
    }
    if (message.kind != JsonRpcMessage::Request)
        return;
    qInfo().noquote() << "[MqttServiceSim] Request" << message.method;
    const MethodScript script = m_scripts.value(message.method);
    const JsonRpcReply reply = script.refuse ? fail(MqttClientServiceErrorId::Unspecified)
                                             : handle(message.method, message.params.value);
    if (script.silent)
        return;
    auto pending = std::make_shared<Pending>();
    pending->line = reply.ok ? libcommon::jsonrpc::EncodeResult(message.id, reply.result)
                             : libcommon::jsonrpc::EncodeError(message.id, reply.error);
    connection->answers.push_back(pending);
    if (script.delayMs <= 0) {
        pending->ready = true;
        flush(connection);
        return;
    }
    QTimer::singleShot(script.delayMs, this, [this, connection, pending] {
        if (pending->dropped)
            return;
        pending->ready = true;
        flush(connection);
    });
}

// Answers leave in the order of their requests: a late one holds back those behind it.
void CMqttServiceSim::flush(Connection* connection)
{
    while (!connection->answers.empty() && connection->answers.front()->ready) {
        connection->adapter->SendLine(connection->answers.front()->line);
        connection->answers.pop_front();
    }
}

JsonRpcReply CMqttServiceSim::handle(const QString& method, const nlohmann::json& params)
{
    try {
        if (method == TlsConfigurationRequest::kMethod) {
            TlsConfigurationRequest request;
            from_json(params, request);
            if (!validBroker(request.broker.value))
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            if (!request.caFilePath && !request.caFolderPath)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            const TlsSettings tls{text(request.caFilePath), text(request.caFolderPath),
                                  request.certificateFilePath.value.string(), request.privateKey.value.string()};
            Broker& broker = m_brokers[request.broker.value.toString()];
            if (broker.tls && !(*broker.tls == tls))
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            broker.tls = tls;
            return ok();
        }
        if (method == CredentialsRequest::kMethod) {
            CredentialsRequest request;
            from_json(params, request);
            if (!validBroker(request.broker.value))
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            const Credentials credentials{request.clientId.value.toStdString(), text(request.username),
                                          text(request.password)};
            Broker& broker = m_brokers[request.broker.value.toString()];
            if (broker.credentials && !(*broker.credentials == credentials))
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            broker.credentials = credentials;
            return ok();
        }
        if (method == ConnectToBrokerRequest::kMethod) {
            ConnectToBrokerRequest request;
            from_json(params, request);
            const QUrl& url = request.broker.value;
            if (!validBroker(url))
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            if (request.pingIntervalInSeconds.value <= 0)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            auto found = m_brokers.find(url.toString());
            if (found == m_brokers.end() || !found->second.credentials)
                return fail(MqttClientServiceErrorId::Unspecified);
            Broker& broker = found->second;
            if (broker.link && broker.link->connected())
                return ok();
            if (!broker.link) {
                const QString name = url.toString();
                broker.link = std::make_unique<CBrokerLink>(
                    url.host().toStdString(), url.port(), broker.tls, *broker.credentials,
                    [this, name](const std::string& topic, const std::string& data) {
                        const QString t = QString::fromStdString(topic);
                        const QString d = QString::fromUtf8(data.data(), int(data.size()));
                        QMetaObject::invokeMethod(this, [this, name, t, d] { onBrokerMessage(name, t, d); },
                                                  Qt::QueuedConnection);
                    });
            }
            if (broker.link->connect(request.pingIntervalInSeconds.value, kConnectTimeoutMs))
                return ok();
            qWarning().noquote() << "[MqttServiceSim] Connection to" << url.toString() << "failed";
            broker.link.reset();
            return fail(MqttClientServiceErrorId::Unspecified);
        }
        if (method == DisconnectFromBrokerRequest::kMethod) {
            DisconnectFromBrokerRequest request;
            from_json(params, request);
            if (!validBroker(request.broker.value))
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            auto found = m_brokers.find(request.broker.value.toString());
            if (found == m_brokers.end() || !found->second.link || !found->second.link->disconnect(kBrokerTimeoutMs))
                return fail(MqttClientServiceErrorId::Unspecified);
            return ok();
        }
        const bool publish = method == PublishMessageRequest::kMethod;
        if (publish || method == SubscribeTopicRequest::kMethod) {
            PublishMessageRequest message;
            SubscribeTopicRequest subscription;
            if (publish)
                from_json(params, message);
            else
                from_json(params, subscription);
            const QUrl& url = publish ? message.broker.value : subscription.broker.value;
            const int qos = publish ? message.qos.value : subscription.qos.value;
            if (!validBroker(url))
                return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
            auto found = m_brokers.find(url.toString());
            if (found == m_brokers.end() || !found->second.link || !found->second.link->connected())
                return fail(MqttClientServiceErrorId::Unspecified);
            // Below 0 the MQTT client itself refuses it.
            if (qos > 2)
                return fail(MqttClientServiceErrorId::ParametersMismatch);
            CBrokerLink& link = *found->second.link;
            const bool done = publish ? link.publish(message.topic.value.toStdString(), message.data.value.toStdString(),
                                                     qos, message.retained.value)
                                      : link.subscribe(subscription.topic.value.toStdString(), qos, kBrokerTimeoutMs);
            return done ? ok() : fail(MqttClientServiceErrorId::Unspecified);
        }
    } catch (const nlohmann::json::exception& e) {
        qWarning().noquote() << "[CMqttClientServiceSession] Error: " << e.what();
        return JsonRpcReply::Error(JsonRpcError::InvalidParams());
    }
    qWarning().noquote() << "[CMqttClientServiceSession] UnKnown Method =" << method;
    return JsonRpcReply::Error(JsonRpcError::MethodNotFound());
}

void CMqttServiceSim::onBrokerMessage(const QString& broker, const QString& topic, const QString& data)
{
    TopicUpdatedNotification notification;
    notification.broker.value = QUrl(broker);
    notification.topic.value = topic;
    notification.data.value = data;
    const QByteArray line = libcommon::jsonrpc::EncodeNotification(notification.Method(), notification.Params());
    for (const auto& connection : m_connections)
        connection->adapter->SendLine(line);
}

} // namespace mqttsim
