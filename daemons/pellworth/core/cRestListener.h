#pragma once
// The listening side of the REST server: the HTTP server library's server, with each
// connection bounded before the library sees it. A client holds a connection only while it
// sends its request within the request time-out and its head within the head bound; the number
// of connections is bounded, and memory that many connections left freed goes back to the system.

#include <QHttpEngine/QHttpServer>
#include <QString>
#include <QTimer>

class QHttpSocket;
class QTcpSocket;

namespace pellworth {

// The bounds of the listener and of the event stream, from the daemon's listener settings file
// ("/etc/config/pellworth/listener.json"); a missing file or key keeps the default.
struct ListenerLimits
{
    // Open connections of port 5003, event streams and exports included.
    int maxConnections = 128;
    // Open event streams, each also one of the connections.
    int maxEventStreams = 32;
    // From the accept to the whole request (head and body).
    int requestTimeoutMs = 10000;
    // The request line and header fields.
    qint64 maxHeadBytes = 32 * 1024;

    static QString settingsPath();
    static ListenerLimits fromSettings();
};

// One connection's watch until its request is whole: the time-out, and the bytes of the head
// the server library has taken so far (counted once the library has read them and still waits
// for the head's end, so that a body arriving with the head's last bytes is not counted).
class cRequestGuard : public QObject
{
    Q_OBJECT

public:
    cRequestGuard(QTcpSocket* connection, const ListenerLimits& limits);
    // Called once the library has its socket for the connection.
    void watchHead();

private:
    void drop();

    QTcpSocket* m_connection;
    QTimer m_deadline;
    qint64 m_maxHeadBytes;
    qint64 m_headBytes = 0;
    qint64 m_arrived = 0;
    QMetaObject::Connection m_before;
    QMetaObject::Connection m_after;
};

} // namespace pellworth

class cRestListener : public QHttpServer
{
    Q_OBJECT

public:
    explicit cRestListener(QHttpHandler* handler, const pellworth::ListenerLimits& limits = {},
                           QObject* parent = nullptr);

    void setLimits(const pellworth::ListenerLimits& limits) { m_limits = limits; }
    const pellworth::ListenerLimits& limits() const { return m_limits; }
    int openConnections() const { return m_open; }

    // The request is whole: its connection is no longer timed (an event stream or an export
    // stays open past the time-out).
    static void requestComplete(QHttpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onConnectionGone();
    void onNewConnection();

    pellworth::ListenerLimits m_limits;
    // The connection accepted last, until the library has taken it.
    QTcpSocket* m_handed = nullptr;
    bool m_handedRefused = false;
    int m_open = 0;
    int m_peak = 0;
    int m_refused = 0;
    QTimer m_trim;
};
