#pragma once
// The TCP trace server: SHIP message traces as records to one trace client on the loopback
// address. Writers append to a fill buffer under a short lock; the server thread sends the
// other buffer and swaps. Nothing ever blocks a writer on the network.

#include "GcfSocket.h"

#include <QByteArray>
#include <QSemaphore>
#include <QThread>

#include <mutex>
#include <string>

class QTime;

class CNetLogServer : public QThread
{
    Q_OBJECT
public:
    static constexpr int kBufferSize = 1048576;
    static constexpr int kStopWaitMs = 10000;
    // A client that takes no byte for this long is dropped, so that the next one is served.
    static constexpr int kStalledClientMs = 5000;

    explicit CNetLogServer(QObject* parent = nullptr);
    ~CNetLogServer() override;

    void startServer(unsigned short port);
    void stopServer();
    // Any thread: one record into the fill buffer, or dropped when it does not fit.
    void writeTraceMsg(const QTime& time, bool sent, const std::string& peer, const std::string& message);
    // The bytes waiting in the fill buffer: 0 right after a swap (a record written then fits).
    int fillSize();

protected:
    void run() override;

private:
    void ProcessSendingBuffers();
    void closeClient();

    quint32 m_recordCounter = 0;
    std::mutex m_bufferMutex;
    QSemaphore m_wakeUp;
    QByteArray m_bufferA;
    QByteArray m_bufferB;
    QByteArray* m_sendBuffer = &m_bufferB;
    gcf::CServerSocket m_serverSocket{false};
    gcf::CClientSocket m_clientSocket{true};
    // Guards the client descriptor against stopServer's shutdown from another thread.
    std::mutex m_clientMutex;
    unsigned short m_port = 0;
};
