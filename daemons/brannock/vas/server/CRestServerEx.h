#pragma once
// The TLS-terminating HTTP server of the value-added services: accepts on the process-wide
// thread pool, shakes hands and reads each connection on a pool task, hands the bytes to the
// framework's request worker from the first header end on, and writes the worker's responses
// back. What a client can hold is bounded: a few connections at once, a header that must end
// within its time, an idle connection that goes.

#include "libCommon/http/CRequestWorker.h"

#include "keysmith/CTLSSocket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace restex {

class CRestServerEx : public QObject
{
    Q_OBJECT
public:
    CRestServerEx(QObject* parent, int maxConnections, bool keepAlive);
    ~CRestServerEx() override;

    // Handlers are registered with the worker, which stays in the creating thread.
    libcommon::http::CRequestWorker& getWorker() { return worker; }
    void setConfigProvider(ISSLCtxConfigProvider* provider) { configProvider = provider; }
    // Connections that arrive at another local address are closed before any data is read
    // (unset: any address).
    void setAllowedLocalAddress(const QHostAddress& address);

    // How long the accept loop and the read tasks wait before looking at their flags again
    // (1000 ms; tests shorten it).
    void setPollInterval(int milliseconds) { pollMs = milliseconds; }
    // Connections served at once (handshakes included); one more is closed at once.
    void setConnectionLimit(int connections) { connectionLimit = connections; }
    // From a request's first byte its header must end within this (10 s unless set).
    void setHeaderTimeout(int milliseconds) { headerTimeoutMs = milliseconds; }
    // A connection with no byte either way for this long goes (60 s unless set).
    void setIdleTimeout(int milliseconds) { idleTimeoutMs = milliseconds; }
    // Connections whose read task still runs.
    int openConnections();

    bool openPort(int port);
    // Ends the accept loop; open connections stay.
    void stopServer();
    // The listening port (the one the system chose for port 0); -1 when not listening.
    int boundPort() const { return socket.BoundPort(); }

Q_SIGNALS:
    void sigNewData(uint hash, const QByteArray& data);
    // The connection with descriptor hash has ended. Its descriptor stays open until the
    // worker has given out every response of it, so that none reaches a later connection
    // that gets the same descriptor.
    void sigConnectionClosed(uint hash);

private Q_SLOTS:
    void onRequestFinished(uint hash, const QByteArray& data, bool keepalive);
    void onConnectionReleased(uint hash);

private:
    struct ConnectionRecord
    {
        std::atomic<bool> closed{false};
        // The read task has ended; the connection waits for the worker to release its
        // descriptor.
        bool ended = false;
        // Set once the handshake succeeded, in the read task.
        CTLSConnection* connection = nullptr;
        std::shared_future<void> readTask;
        // OpenSSL forbids a read and a write at once on one connection. Guards the time
        // stamps below too.
        std::mutex io;
        qint64 lastActivityMs = 0;
        // Since the first byte of a request whose header has not ended (-1: none open).
        qint64 headerBegunMs = -1;
        // The last bytes read, for a header end cut between two reads.
        QByteArray tail;
    };

    void ExecuteServerTask();
    void ServeConnection(std::shared_ptr<ConnectionRecord> record, int descriptor);
    // Notes what was read: whether a header is open, and since when.
    static void noteReceived(ConnectionRecord& record, const char* data, unsigned size, qint64 nowMs);
    bool timedOut(ConnectionRecord& record, qint64 nowMs) const;
    bool acceptsLocalAddress(int descriptor) const;
    static std::shared_future<void> startTask(std::function<void()> task);

    libcommon::http::CRequestWorker worker;
    ISSLCtxConfigProvider* configProvider = nullptr;
    QMutex mutex;
    std::map<ConnectionRecord*, std::shared_ptr<ConnectionRecord>> connections;
    std::atomic<bool> stopRequested{false};
    CTLSSocket socket;
    std::shared_future<void> serverTask;
    int maxConnections;
    QHostAddress allowedLocalAddress;
    std::atomic<int> pollMs{1000};
    std::atomic<int> connectionLimit{4};
    std::atomic<int> headerTimeoutMs{10000};
    std::atomic<int> idleTimeoutMs{60000};
    // The limit was reached and logged; cleared when a connection ends.
    bool atLimit = false;
};

} // namespace restex
