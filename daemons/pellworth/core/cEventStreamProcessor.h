#pragma once
// One open GET /api/v2/events stream: each store change delivered to it becomes one event
// record for its client, and a keep-alive line goes out every 30 s. The records are written by
// cRestServerHandler (the holder of the sockets' writers); this object only builds them.

#include "store/IDatabase.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class cDatabase;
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

// Records and keep-alives still unsent to one client are bounded: a client that stops reading
// is cut off instead of holding the daemon's memory.
constexpr qint64 kOutputBound = 256 * 1024;
constexpr int kKeepAliveIntervalMs = 30000;

// The TCP connection under a request's HTTP socket; null once it is gone.
QTcpSocket* connectionOf(OpenAPI::OAIServerCodeGenApiRequest* request);


} // namespace pellworth::events

class cEventStreamProcessor : public QObject
{
    Q_OBJECT

public:
    cEventStreamProcessor(OpenAPI::OAIServerCodeGenApiRequest* request, cDatabase& store,
                          int keepAliveIntervalMs = pellworth::events::kKeepAliveIntervalMs,
                          qint64 outputBound = pellworth::events::kOutputBound);
    ~cEventStreamProcessor() override;

Q_SIGNALS:
    void eventsResponseReady(OpenAPI::OAIServerCodeGenApiRequest* request, QString event, QString data);

public Q_SLOTS:
    void databaseUpdate(IDatabase::eDatabasePropertyId id);
    void onLifeBeatTimeOut();

private:
    // False (and the connection cut) once the client's unsent output is past the bound.
    bool roomToWrite();

    // The request belongs to its socket, which the server library deletes on disconnection.
    QPointer<OpenAPI::OAIServerCodeGenApiRequest> m_request;
    cDatabase& m_store;
    QTimer m_keepAlive;
    qint64 m_outputBound;
    const QString m_noData;
};
