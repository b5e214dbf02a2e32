#include "libCommon/jsonrpc/CJsonRpcTcpServer.h"

#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/CJsonRpcConnection.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace libcommon {
namespace jsonrpc {

CJsonRpcTcpServer::CJsonRpcTcpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &CJsonRpcTcpServer::onNewConnection);
}

CJsonRpcTcpServer::~CJsonRpcTcpServer() = default;

bool CJsonRpcTcpServer::Listen(const QHostAddress& address, quint16 port)
{
    if (m_server->listen(address, port))
        return true;
    qWarning() << "[JsonRpcTcpServer] Cannot listen on" << address.toString() << port << ":" << m_server->errorString();
    return false;
}

quint16 CJsonRpcTcpServer::Port() const
{
    return m_server->serverPort();
}

QList<CJsonRpcConnection*> CJsonRpcTcpServer::Connections() const
{
    return findChildren<CJsonRpcConnection*>(QString(), Qt::FindDirectChildrenOnly);
}

void CJsonRpcTcpServer::Broadcast(const IJsonRpcUserNotification& notification)
{
    const QString method = notification.Method();
    const ParamsType params = notification.Params();
    for (CJsonRpcConnection* connection : Connections())
        connection->SendNotification(method, params);
}

void CJsonRpcTcpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* connection = new CJsonRpcConnection(new CTcpSocketAdapter(socket), this);
        // The objects of a connection go with its socket.
        connect(connection, &CJsonRpcConnection::SigDisconnected, connection, &QObject::deleteLater);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            connection->deleteLater();
            continue;
        }
        Q_EMIT SigNewConnection(connection);
    }
}

} // namespace jsonrpc
} // namespace libcommon

// The meta-object code of this socket class compiles here rather than in the shared moc unit:
// a program that uses no socket class then pulls in none, nor Qt Network.
#include "libCommon/jsonrpc/moc_CJsonRpcTcpServer.cpp"
