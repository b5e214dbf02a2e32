#pragma once
// The MQTT client service: JSON-RPC lines on TCP port 8899 through which the station's
// processes configure brokers, connect, publish and subscribe; messages of subscribed topics
// go to every open session as "topicUpdated". One broker client per broker URL, shared by
// all sessions. Everything runs in "Client Service Thread".

#include "CMqttClient.h"
#include "RequestDispatch.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace libcommon {
class CTcpSocketAdapter;
}

namespace saltmarsh::mqtt_client_service {

// What one client may hold: the service is for the station's own processes, so a few
// connections, a line finished within its time, bounded lines both ways.
struct ServiceLimits
{
    int maxConnections = 16;
    // A line begun must end within this, or the connection goes.
    int lineTimeoutMs = 10000;
    int maxLineBytes = 1024 * 1024;
    // A client that reads nothing while notifications come is dropped past this; a message
    // larger than this alone is dropped for every session.
    qint64 maxPendingOutputBytes = 4 * 1024 * 1024;
};

class CMqttClientServiceRequestHandler : public QObject, public IMqttClientServiceRequestHandler
{
    Q_OBJECT
public:
    explicit CMqttClientServiceRequestHandler(QObject* parent = nullptr);
    ~CMqttClientServiceRequestHandler() override;

    JsonRpcReply OnTlsConfigurationRequest(const requests::TlsConfigurationRequest& request) override;
    JsonRpcReply OnCredentialsRequest(const requests::CredentialsRequest& request) override;
    JsonRpcReply OnConnectToBrokerRequest(const requests::ConnectToBrokerRequest& request) override;
    JsonRpcReply OnDisconnectFromBrokerRequest(const requests::DisconnectFromBrokerRequest& request) override;
    JsonRpcReply OnPublishMessageRequest(const requests::PublishMessageRequest& request) override;
    JsonRpcReply OnSubscribeTopicRequest(const requests::SubscribeTopicRequest& request) override;

    // The broker client of a URL, null before its first connect.
    std::shared_ptr<CEM::CMqttClient> client(const QUrl& broker) const { return m_brokers.value(broker).client; }

Q_SIGNALS:
    // The notification's line, built once for all sessions.
    void SigTopicUpdatedNotification(const QByteArray& line);

private:
    enum State { kNoClient = 0, kConnected = 1, kNotConnected = 2 };
    struct BrokerEntry
    {
        std::optional<requests::TlsConfigurationRequest> tlsConfiguration;
        std::optional<requests::CredentialsRequest> credentials;
        std::shared_ptr<CEM::CMqttClient> client;
        int state = kNoClient;
    };
    // The entry of a broker that has a connected client, or the error to answer.
    std::optional<JsonRpcReply> connectedEntry(const QUrl& broker, BrokerEntry*& entry);

    QMap<QUrl, BrokerEntry> m_brokers;
};

class CMqttClientServiceSession : public QObject
{
    Q_OBJECT
public:
    // Null when the socket cannot be taken over.
    static CMqttClientServiceSession* Create(qintptr socketDescriptor, int sessionNumber,
                                             IMqttClientServiceRequestHandler* handler, QObject* parent,
                                             const ServiceLimits& limits = ServiceLimits());
    ~CMqttClientServiceSession() override;

    void ProcessRequest(const nlohmann::json& id, const QString& method, const nlohmann::json& params);

public Q_SLOTS:
    void OnTopicUpdatedNotification(const QByteArray& line);

private:
    CMqttClientServiceSession(libcommon::CTcpSocketAdapter* adapter, int sessionNumber,
                              IMqttClientServiceRequestHandler* handler, const ServiceLimits& limits, QObject* parent);
    void onLine(const QByteArray& line);
    void checkLine();
    void send(const QByteArray& line);
    QString prefix() const;

    libcommon::CTcpSocketAdapter* m_adapter;
    int m_number;
    IMqttClientServiceRequestHandler* m_handler;
    ServiceLimits m_limits;
    // Runs while a line is unfinished: since when, checked a few times per time-out.
    QTimer m_lineCheck;
    QElapsedTimer m_lineBegun;
    quint64 m_lines = 0;
    quint64 m_linesAtBegin = 0;
};

class CMqttClientService : public QTcpServer
{
    Q_OBJECT
public:
    explicit CMqttClientService(quint16 port, QObject* parent = nullptr, const ServiceLimits& limits = ServiceLimits());
    ~CMqttClientService() override;

    bool listenFailed() const { return m_listenFailed; }
    int sessions() const { return m_sessions; }
    CMqttClientServiceRequestHandler& handler() { return m_handler; }

public Q_SLOTS:
    // Loopback only: the service hands out the station's client key and credentials.
    void startListening();

Q_SIGNALS:
    void sigListenAttempted(bool failed);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    CMqttClientServiceRequestHandler m_handler;
    int m_sessionCounter = 0;
    int m_sessions = 0;
    bool m_atLimit = false;
    ServiceLimits m_limits;
    quint16 m_port;
    bool m_listenFailed = true;
};

} // namespace saltmarsh::mqtt_client_service
