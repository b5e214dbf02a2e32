#pragma once
// One open GET /api/v2/events stream: the records of the store's changes go out on its
// connection, and a keep-alive line every 30 s. The operation handler builds each change's record
// once and hands it to every open stream (recordOf below), so a change costs one queued event
// whatever the number of streams.

#include "store/IDatabase.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class cDatabase;
class QHostAddress;
class QTcpSocket;

namespace OpenAPI {
class OAIServerCodeGenApiRequest;
}

namespace pellworth::events {

// The record's event name; null for the ids the stream does not announce.
const char* eventName(IDatabase::eDatabasePropertyId id);
// LF "event: " name LF "data: " data CR LF CR LF, in UTF-8.
QByteArray record(const QString& name, const QString& data);
QByteArray keepAlive();
// The record of a store change, its value read from the store where it carries one; empty for
// the ids the stream does not announce. Logs the change's line once.
QByteArray recordOf(IDatabase::eDatabasePropertyId id, cDatabase& store);

// Records and keep-alives still unsent to one client are bounded: a client that stops reading
// is cut off instead of holding the daemon's memory.
constexpr qint64 kOutputBound = 256 * 1024;
constexpr int kKeepAliveIntervalMs = 30000;
// A client that takes none of the bytes waiting for it this long is cut off.
constexpr int kStallMs = 20000;

// The TCP connection under a request's HTTP socket; null once it is gone.
QTcpSocket* connectionOf(OpenAPI::OAIServerCodeGenApiRequest* request);

// The client a stream is counted for: the address the front end puts in X-Real-IP when the
// connection comes from this host (the front end), else the connection's peer address. Behind
// the front end every client has its peer address; the front end sets X-Real-IP itself, while
// X-Forwarded-For would carry whatever the client sent.
QString clientOf(const QHostAddress& peer, const QByteArray& realIp);
QString clientOf(OpenAPI::OAIServerCodeGenApiRequest* request);

} // namespace pellworth::events

class cEventStreamProcessor : public QObject
{
    Q_OBJECT

public:
    cEventStreamProcessor(OpenAPI::OAIServerCodeGenApiRequest* request,
                          int keepAliveIntervalMs = pellworth::events::kKeepAliveIntervalMs,
                          qint64 outputBound = pellworth::events::kOutputBound,
                          int stallMs = pellworth::events::kStallMs, QString client = {});
    ~cEventStreamProcessor() override;

    const QString& client() const { return m_client; }

    // One record on the stream's connection, unless its client stopped reading.
    void write(const QByteArray& record);
    // How long bytes have waited for the client without it taking any; -1 while it keeps up.
    qint64 stalledMs();
    // Closes the connection (its unsent bytes dropped); the processor goes on the next turn.
    void cut();

Q_SIGNALS:
    // The stream was cut: by its bound, its stall or cut().
    void closed();

public Q_SLOTS:
    void onLifeBeatTimeOut();

private:
    // False (and the connection cut) once the client's unsent output is past the bound.
    bool roomToWrite();
    // Cuts the stream once its client has taken nothing for the stall time.
    void checkProgress();

    // The request belongs to its socket, which the server library deletes on disconnection.
    QPointer<OpenAPI::OAIServerCodeGenApiRequest> m_request;
    QPointer<QTcpSocket> m_connection;
    QTimer m_keepAlive;
    QTimer m_progress;
    qint64 m_outputBound;
    int m_stallMs;
    QString m_client;
    // Bytes handed to the kernel, and of them those the client's side acknowledged.
    qint64 m_written = 0;
    qint64 m_taken = 0;
    QElapsedTimer m_stalled;
};
