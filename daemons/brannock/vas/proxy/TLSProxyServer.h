#pragma once
// The listening end of a plaintext loopback mirror: serves one connection at a time and
// writes the bytes the daemon sends to its TLS peer, so a capture on loopback shows them.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class TLSProxyServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit TLSProxyServer(QObject* parent);

    bool listen(const QHostAddress& address, quint16 port);
    void disconnectClient();
    void stop();
    // The port the inner server listens on (the chosen one for port 0).
    quint16 listeningPort() const;

public Q_SLOTS:
    void sendMessage(const QByteArray& messagearray);

Q_SIGNALS:
    void newMessage(const QString& from, const QString& message);
    void TLSProxyServerConnected(const QString& from, quint16 port);
    void TLSProxyServerDisconnected();

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void messageReady();

private:
    QTcpServer* m_server;
    QTcpSocket* m_socket;
    QByteArray m_lastRead;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};
