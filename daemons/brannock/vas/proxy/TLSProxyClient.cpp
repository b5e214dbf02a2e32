#include "vas/proxy/TLSProxyClient.h"

#include "vas/proxy/MirrorText.h"

#include <QDebug>

namespace {
constexpr int kConnectWaitMs = 1000;
} // namespace

TLSProxyClient::TLSProxyClient(QObject* parent) : QTcpSocket(parent), m_socket(new QTcpSocket(this)) {}

void TLSProxyClient::connectToProxy(const QHostAddress& address, quint16 port)
{
    m_socket->connectToHost(address, port, QIODevice::ReadWrite);
    connect(m_socket, &QTcpSocket::connected, this, &TLSProxyClient::onConnected, Qt::UniqueConnection);
    connect(m_socket, &QTcpSocket::stateChanged, this, &TLSProxyClient::onStateChanged, Qt::UniqueConnection);
    if (m_socket->waitForConnected(kConnectWaitMs))
        qInfo() << "[TLSProxyClient] Port used:" << m_socket->localPort();
    else
        qInfo() << "[TLSProxyClient] Error:" << m_socket->errorString();
}

void TLSProxyClient::sendMessage(const QByteArray& messagearray)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState || messagearray.isEmpty())
        return;
    qInfo("[TLSProxyClient] sent message size: %d", int(messagearray.size()));
    m_socket->write(messagearray);
    m_socket->flush();
    m_socket->waitForBytesWritten(vas::kMirrorWriteWaitMs);
}

void TLSProxyClient::disconnectFromProxy()
{
    m_socket->disconnectFromHost();
}

void TLSProxyClient::closeConnection()
{
    m_socket->close();
}

void TLSProxyClient::onConnected()
{
    disconnect(m_socket, &QTcpSocket::stateChanged, this, &TLSProxyClient::onStateChanged);
    connect(m_socket, &QTcpSocket::disconnected, this, &TLSProxyClient::onDisconnected, Qt::UniqueConnection);
    connect(m_socket, &QTcpSocket::readyRead, this, &TLSProxyClient::messageReady, Qt::UniqueConnection);
    Q_EMIT TLSProxyClientConnected(m_socket->peerAddress().toString(), m_socket->peerPort());
}

void TLSProxyClient::onDisconnected()
{
    disconnect(m_socket, &QTcpSocket::disconnected, nullptr, nullptr);
    disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    m_socket->close();
    Q_EMIT TLSProxyClientDisconnected();
}

void TLSProxyClient::onStateChanged(QAbstractSocket::SocketState state)
{
    // Only the first change after connecting started is of interest.
    disconnect(m_socket, &QTcpSocket::stateChanged, this, &TLSProxyClient::onStateChanged);
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        Q_EMIT connectionFailed();
        qInfo() << "[TLSProxyClient] connecting timeout";
        break;
    case QAbstractSocket::HostLookupState: qInfo() << "[TLSProxyClient] HostLookupState"; break;
    case QAbstractSocket::ConnectingState: qInfo() << "[TLSProxyClient] ConnectingState"; break;
    case QAbstractSocket::ConnectedState: qInfo() << "[TLSProxyClient] ConnectedState"; break;
    case QAbstractSocket::BoundState: qInfo() << "[TLSProxyClient] BoundState"; break;
    case QAbstractSocket::ListeningState: qInfo() << "[TLSProxyClient] ListeningState"; break;
    case QAbstractSocket::ClosingState: qInfo() << "[TLSProxyClient] ClosingState"; break;
    default: qCritical() << "[TLSProxyClient]" << "onStateChanged" << ": unhandled enum value in QAbstractSocket"; break;
    }
}

void TLSProxyClient::messageReady()
{
    if (m_socket->bytesAvailable() == 0)
        return;
    m_lastRead = m_socket->readAll();
    if (m_lastRead.isEmpty()) {
        qWarning() << "[TLSProxyClient] EVSE Message is empty";
        return;
    }
    Q_EMIT newMessage(m_socket->peerAddress().toString(), vas::mirrorText(m_lastRead));
}
