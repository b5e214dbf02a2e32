#pragma once
// Plain HTTP server on one address: accepts TCP connections and lets its request worker
// answer them.

#include "libCommon/http/CRequestWorker.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace libcommon {
namespace http {

class CRestServer : public QObject
{
    Q_OBJECT
public:
    explicit CRestServer(const QHostAddress& address, QObject* parent = nullptr);
    ~CRestServer() override;

    bool openPort(int port);
    // Stops listening and ends every connection.
    void closePort();
    bool isListening() const;
    quint16 port() const;
    CRequestWorker& worker() { return m_worker; }
    void addHandler(IHttpHandler* handler) { m_worker.addHandler(handler); }
    void setKeepAlive(bool keepAlive) { m_worker.setKeepAlive(keepAlive); }

private:
    void onNewConnection();
    void onFinished(uint id, const QByteArray& response, bool keepAlive);

    QHostAddress m_address;
    QTcpServer* m_server;
    CRequestWorker m_worker;
    QHash<uint, QTcpSocket*> m_sockets;
};

} // namespace http
} // namespace libcommon
