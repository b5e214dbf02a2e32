#pragma once
// The MQTT client service as the station's processes see it: JSON-RPC 2.0 lines on a TCP
// port of loopback, one broker entry per broker URL shared by every connection, messages of
// subscribed topics sent as "topicUpdated" on every open connection. Answers can be scripted
// per method: refused, late or never sent.

#include "BrokerLink.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;

namespace libcommon {
class CTcpSocketAdapter;
namespace jsonrpc {
struct JsonRpcReply;
}
} // namespace libcommon

namespace mqttsim {

struct MethodScript
{
    bool refuse = false;  // answered -32000
    bool silent = false;  // never answered
    int delayMs = 0;      // answered this much later
};

class CMqttServiceSim : public QObject
{
    Q_OBJECT
public:
    explicit CMqttServiceSim(QObject* parent = nullptr);
    ~CMqttServiceSim() override;

    // Loopback addresses only: the service is local to the station.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    void script(const QString& method, const MethodScript& script) { m_scripts.insert(method, script); }

private:
    struct Broker
    {
        std::optional<TlsSettings> tls;
        std::optional<Credentials> credentials;
        std::unique_ptr<CBrokerLink> link;
    };
    struct Pending
    {
        QByteArray line;
        bool ready = false;
        bool dropped = false;
    };
    struct Connection
    {
        libcommon::CTcpSocketAdapter* adapter = nullptr;
        std::deque<std::shared_ptr<Pending>> answers;
    };

    void onNewConnection();
    void onLine(Connection* connection, const QByteArray& line);
    void flush(Connection* connection);
    libcommon::jsonrpc::JsonRpcReply handle(const QString& method, const nlohmann::json& params);
    void onBrokerMessage(const QString& broker, const QString& topic, const QString& data);

    QTcpServer* m_server;
    QHash<QString, MethodScript> m_scripts;
    std::map<QString, Broker> m_brokers;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace mqttsim
