#pragma once
// The connecting end of a plaintext loopback mirror: writes the bytes the daemon received
// from its TLS peer.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

class TLSProxyClient : public QTcpSocket
{
    Q_OBJECT
public:
    explicit TLSProxyClient(QObject* parent);

    // Blocks for at most 1000 ms.
    void connectToProxy(const QHostAddress& address, quint16 port);
    void disconnectFromProxy();
    void closeConnection();

public Q_SLOTS:
    void sendMessage(const QByteArray& messagearray);

Q_SIGNALS:
    void newMessage(const QString& from, const QString& message);
    void TLSProxyClientConnected(const QString& from, quint16 port);
    void TLSProxyClientDisconnected();
    void connectionFailed();

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void messageReady();
    void onStateChanged(QAbstractSocket::SocketState state);

private:
    QTcpSocket* m_socket;
    QByteArray m_lastRead;
};
