#include "libCommon/http/CRestServer.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace libcommon {
namespace http {

CRestServer::CRestServer(const QHostAddress& address, QObject* parent)
    : QObject(parent), m_address(address), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &CRestServer::onNewConnection);
    connect(&m_worker, &CRequestWorker::signalFinished, this, &CRestServer::onFinished);
}

CRestServer::~CRestServer()
{
    closePort();
}

bool CRestServer::openPort(int port)
{
    if (port < 0 || port > 65535)
        return false;
    if (m_server->isListening())
        m_server->close();
    if (!m_server->listen(m_address, quint16(port))) {
        qWarning() << "[RestServer] Cannot listen on" << m_address.toString() << port << ":" << m_server->errorString();
        return false;
    }
    return true;
}

void CRestServer::closePort()
{
    m_server->close();
    const auto sockets = m_sockets;
    m_sockets.clear();
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it) {
        QTcpSocket* socket = it.value();
        socket->disconnect(this);
        m_worker.onConnectionClosed(it.key());
        socket->abort();
        socket->deleteLater();
    }
}

bool CRestServer::isListening() const
{
    return m_server->isListening();
}

quint16 CRestServer::port() const
{
    return m_server->serverPort();
}

void CRestServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const uint id = uint(socket->socketDescriptor());
        m_sockets.insert(id, socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, id] { m_worker.onSocketData(id, socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, id] {
            if (m_sockets.value(id) == socket)
                m_sockets.remove(id);
            m_worker.onConnectionClosed(id);
            socket->deleteLater();
        });
    }
}

void CRestServer::onFinished(uint id, const QByteArray& response, bool keepAlive)
{
    QTcpSocket* socket = m_sockets.value(id);
    if (!socket)
        return;
    if (!response.isEmpty())
        socket->write(response);
    if (!keepAlive)
        socket->disconnectFromHost();
}

} // namespace http
} // namespace libcommon

// The meta-object code of this socket class compiles here rather than in the shared moc unit:
// a program that uses no socket class then pulls in none, nor Qt Network.
#include "libCommon/http/moc_CRestServer.cpp"
