#pragma once
// The listening side of the REST server. Until a connection's request is whole (head and body)
// the listener reads it itself and checks its head; only then does the HTTP server library get
// the connection, with the request's bytes. A malformed request gets its 4xx answer with a JSON
// body here. The number of connections is bounded: at the bound, the connection that has waited
// longest for its request to be whole gives way to the new one, so clients that hold connections
// without finishing a request cannot shut others out.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHttpEngine/QHttpServer>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <vantor/dispatch/RequestHead.h>

class QHttpSocket;
class cRestListener;

namespace OpenAPI {
class OAIApiRequestHandler;
}

namespace pellworth {

// The bounds of the listener and of the event stream, from the daemon's listener settings file
// ("/etc/config/pellworth/listener.json"); a missing file or key keeps the default, a number out
// of its range is taken at the nearer end and anything else keeps the default, with a log line.
struct ListenerLimits
{
    // Open connections of port 5003, event streams and exports included.
    int maxConnections = 128;
    // Open event streams, each also one of the connections.
    int maxEventStreams = 32;
    // From the accept to the whole request (head and body).
    int requestTimeoutMs = 10000;
    // From the accept to the head's end; the shorter of the two holds.
    int headTimeoutMs = 3000;
    // The request line and header fields.
    qint64 maxHeadBytes = 32 * 1024;
    // The request target (path and query).
    int maxTargetBytes = 8 * 1024;
    // An event stream whose client takes none of the bytes waiting for it this long is closed.
    int streamStallMs = 20000;

    static QString settingsPath();
    static ListenerLimits fromSettings();
};

// One connection until its request is whole: its bytes, its head's check and its time-outs. A
// refused request is answered and the connection drained a moment, so that the answer is not
// lost to a reset while the client still sends.
class cRequestGuard : public QObject
{
    Q_OBJECT

public:
    cRequestGuard(cRestListener& listener, int descriptor, const ListenerLimits& limits, qint64 bodyLimit);
    ~cRequestGuard() override;

    // Closes the connection at once, without an answer.
    void close();

private:
    void onReadable();
    void onDeadline();
    // Handles what has arrived; false once the guard is done with the connection.
    bool advance();
    void onHead();
    void refuse(int status);
    void drain();
    // Closes the descriptor and leaves the listener's count.
    void shut();

    cRestListener& m_listener;
    int m_descriptor;
    QSocketNotifier m_readable;
    QTimer m_deadline;
    QElapsedTimer m_age;
    int m_requestTimeoutMs;
    qint64 m_bodyLimit;
    vantor::http::RequestHeadReader m_head;
    QByteArray m_bytes;
    // Head and body together, once the head is read.
    qint64 m_needed = -1;
    bool m_refused = false;
};

// The connection handed to the server library with the request already read: the library's
// first read takes those bytes, then what the connection brings.
class cHandedConnection : public QTcpSocket
{
    Q_OBJECT

public:
    cHandedConnection(QByteArray request, QObject* parent);
    qint64 bytesAvailable() const override;
    // The library holds the connection: its read is announced.
    void release();

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QByteArray m_request;
    int m_offset = 0;
    bool m_released = false;
};

} // namespace pellworth

class cRestListener : public QHttpServer
{
    Q_OBJECT

public:
    explicit cRestListener(OpenAPI::OAIApiRequestHandler* handler, const pellworth::ListenerLimits& limits = {},
                           QObject* parent = nullptr);
    ~cRestListener() override;

    void setLimits(const pellworth::ListenerLimits& limits) { m_limits = limits; }
    const pellworth::ListenerLimits& limits() const { return m_limits; }
    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class pellworth::cRequestGuard;
    // The guard's request is whole: the library takes the connection.
    void hand(pellworth::cRequestGuard* guard, int descriptor, QByteArray request);
    // The guard is done, its connection handed or closed.
    void release(pellworth::cRequestGuard* guard, bool handed);
    void onConnectionGone();

    OpenAPI::OAIApiRequestHandler* m_handler;
    pellworth::ListenerLimits m_limits;
    // The connections whose request is not whole yet, oldest first.
    QList<pellworth::cRequestGuard*> m_waiting;
    int m_open = 0;
    int m_peak = 0;
    int m_refused = 0;
    int m_evicted = 0;
    QTimer m_trim;
};
