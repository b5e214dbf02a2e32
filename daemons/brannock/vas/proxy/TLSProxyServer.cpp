#include "vas/proxy/TLSProxyServer.h"

#include "vas/proxy/MirrorText.h"

#include <QDebug>
#include <QTcpSocket>

TLSProxyServer::TLSProxyServer(QObject* parent)
    : QTcpServer(parent), m_server(new QTcpServer(this)), m_socket(new QTcpSocket(this))
{
}

bool TLSProxyServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port))
        return false;
    connect(m_server, &QTcpServer::newConnection, this, &TLSProxyServer::onConnected, Qt::UniqueConnection);
    return true;
}

quint16 TLSProxyServer::listeningPort() const
{
    return m_server->serverPort();
}

void TLSProxyServer::sendMessage(const QByteArray& messagearray)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(messagearray);
    m_socket->flush();
    m_socket->waitForBytesWritten(vas::kMirrorWriteWaitMs);
}

void TLSProxyServer::disconnectClient()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

void TLSProxyServer::stop()
{
    if (!m_server->isListening())
        return;
    disconnect(m_server, &QTcpServer::newConnection, this, &TLSProxyServer::onConnected);
    m_server->close();
}

void TLSProxyServer::onConnected()
{
    // One connection at a time: further ones wait until this one has ended.
    disconnect(m_server, &QTcpServer::newConnection, this, &TLSProxyServer::onConnected);
    QTcpSocket* next = m_server->nextPendingConnection();
    if (!next)
        return;
    m_socket = next;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_peerAddress = m_socket->peerAddress();
    m_peerPort = m_socket->peerPort();
    connect(m_socket, &QTcpSocket::disconnected, this, &TLSProxyServer::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TLSProxyServer::messageReady);
    Q_EMIT TLSProxyServerConnected(m_peerAddress.toString(), m_peerPort);
}

void TLSProxyServer::onDisconnected()
{
    QTcpSocket* ended = m_socket;
    disconnect(ended, &QTcpSocket::disconnected, nullptr, nullptr);
    disconnect(ended, &QTcpSocket::readyRead, nullptr, nullptr);
    Q_EMIT TLSProxyServerDisconnected();
    ended->close();
    ended->deleteLater();
    m_socket = nullptr;
    connect(m_server, &QTcpServer::newConnection, this, &TLSProxyServer::onConnected, Qt::UniqueConnection);
}

void TLSProxyServer::messageReady()
{
    if (!m_socket || m_socket->bytesAvailable() == 0)
        return;
    m_lastRead = m_socket->readAll();
    if (m_lastRead.isEmpty()) {
        qWarning() << "[TLSProxyServer] EV Message is empty";
        return;
    }
    Q_EMIT newMessage(m_peerAddress.toString(), vas::mirrorText(m_lastRead));
}
