#pragma once
// Accepts TCP connections and serves each as a CJsonRpcConnection of its own, deleted when
// its socket closes. Users attach a dispatcher in SigNewConnection (direct connection).

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpServer;

namespace libcommon {
namespace jsonrpc {

class CJsonRpcConnection;

class CJsonRpcTcpServer : public QObject
{
    Q_OBJECT
public:
    explicit CJsonRpcTcpServer(QObject* parent = nullptr);
    ~CJsonRpcTcpServer() override;

    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    QList<CJsonRpcConnection*> Connections() const;
    // Sends the notification on every open connection.
    void Broadcast(const IJsonRpcUserNotification& notification);

Q_SIGNALS:
    void SigNewConnection(libcommon::jsonrpc::CJsonRpcConnection* connection);

private:
    void onNewConnection();

    QTcpServer* m_server;
};

} // namespace jsonrpc
} // namespace libcommon
