// The two operations that keep their connection open past the call: the event stream and the
// charging-history export.

#include "core/Answers.h"
#include "core/ChargingHistoryExporter.h"
#include "core/cEventStreamProcessor.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <logwell/DLT_Logs.h>
#include <vantor/dispatch/HttpAdapter.h>

#include <QDebug>
#include <QHash>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

#include <algorithm>

void cOpenAPIHandler::setStreamLimits(int keepAliveIntervalMs, qint64 outputBound)
{
    m_keepAliveIntervalMs = keepAliveIntervalMs;
    m_outputBound = outputBound;
}

namespace {
// A stream counts as stalled at the limit only once its bytes have waited this long: a client that
// keeps up acknowledges within it.
constexpr qint64 kStalledAtLimitMs = 1000;
} // namespace

cEventStreamProcessor* cOpenAPIHandler::streamGivingWay(const QString& client)
{
    // The client that would hold the most streams with the new one gives one up, the opener on a
    // tie: a client that keeps opening streams replaces its own, never another client's.
    QHash<QString, int> held;
    for (cEventStreamProcessor* stream : m_streams)
        ++held[stream->client()];
    QString most = client;
    int top = held.value(client) + 1;
    for (cEventStreamProcessor* stream : m_streams) {
        if (held.value(stream->client()) > top) {
            top = held.value(stream->client());
            most = stream->client();
        }
    }
    // With one stream for each client, only one whose client stopped taking bytes gives way.
    const bool onePerClient = top == 1;
    cEventStreamProcessor* giving = nullptr;
    qint64 longest = kStalledAtLimitMs - 1;
    for (cEventStreamProcessor* stream : m_streams) {
        if (!onePerClient && stream->client() != most)
            continue;
        if (!giving && !onePerClient)
            giving = stream;
        const qint64 stalled = stream->stalledMs();
        if (stalled > longest) {
            longest = stalled;
            giving = stream;
        }
    }
    return giving;
}

void cOpenAPIHandler::events()
{
    OpenAPI::OAIServerCodeGenApiRequest* request = caller();
    if (!request)
        return;
    const QString client = pellworth::events::clientOf(request);
    cEventStreamProcessor* giving = nullptr;
    if (int(m_streams.size()) >= m_maxEventStreams && !m_streams.empty()) {
        giving = streamGivingWay(client);
        if (!giving) {
            if (m_refusedEventStreams++ == 0 && svc().isWarningEnabled())
                qCWarning(svc).nospace() << "[cOpenAPIHandler] event stream limit of " << m_maxEventStreams
                                         << " reached with one stream for each client: new streams are refused";
            vantor::http::writeError(request->getRawSocket(), 503);
            return;
        }
        if (m_replacedEventStreams++ == 0 && svc().isWarningEnabled())
            qCWarning(svc).nospace() << "[cOpenAPIHandler] event stream limit of " << m_maxEventStreams
                                     << " reached: a stream of the client holding the most gives way to a new one";
    }
    qInfo() << "virtual void cOpenAPIHandler::events()" << " event - create new event stream processor";
    auto* processor =
        new cEventStreamProcessor(request, m_keepAliveIntervalMs, m_outputBound, m_streamStallMs, client);
    m_streams.push_back(processor);
    const auto leave = [this, processor] {
        const auto at = std::find(m_streams.begin(), m_streams.end(), processor);
        if (at == m_streams.end())
            return;
        m_streams.erase(at);
        if (int(m_streams.size()) < m_maxEventStreams && (m_replacedEventStreams > 0 || m_refusedEventStreams > 0)) {
            if (svc().isInfoEnabled())
                qCInfo(svc).nospace() << "[cOpenAPIHandler] below the event stream limit again; "
                                      << m_replacedEventStreams << " streams gave way at the limit, "
                                      << m_refusedEventStreams << " were refused";
            m_replacedEventStreams = 0;
            m_refusedEventStreams = 0;
        }
    };
    connect(processor, &cEventStreamProcessor::closed, this, leave);
    connect(processor, &QObject::destroyed, this, leave);
    // Cut once the new stream is counted, so that the count never drops below the limit between.
    if (giving)
        giving->cut();
    // The server library deletes the socket (and the request) on disconnection; the processor
    // follows on the next loop turn.
    if (QTcpSocket* connection = pellworth::events::connectionOf(request))
        connect(connection, &QTcpSocket::disconnected, processor, &QObject::deleteLater);
    else
        processor->deleteLater();
    // The store connection is queued: the records of the queued ids follow the head below.
    m_store.ProcessQueuedEvents();
    emit acceptedConnectionResponse(request);
}

void cOpenAPIHandler::onStoreChanged(IDatabase::eDatabasePropertyId id)
{
    if (m_streams.empty())
        return;
    const QByteArray record = pellworth::events::recordOf(id, m_store);
    if (record.isEmpty())
        return;
    // A stream cut for not reading goes by deferred deletion: the list holds still meanwhile.
    for (cEventStreamProcessor* stream : m_streams)
        stream->write(record);
}

void cOpenAPIHandler::getChargingStatisticExport(QString)
{
    OpenAPI::OAIServerCodeGenApiRequest* request = caller();
    if (!request)
        return;
    QHttpSocket* socket = request->getRawSocket();
    // The lines are framed by the connection's end: the request's own framing fields would lie.
    QHttpHeaderMap headers;
    const QMap<QString, QString> requestHeaders = request->getRequestHeaders();
    for (auto it = requestHeaders.cbegin(); it != requestHeaders.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
            || name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        headers.insert(name, it.value().toUtf8());
    }
    socket->setHeaders(headers);
    if (!socket->isOpen())
        return;
    const QString path = m_store.GetChargingHistoryFilePath();
    if (ChargingHistoryExporter::running()) {
        if (svc().isWarningEnabled())
            qCWarning(svc) << "getChargingStatisticExport" << "current export running";
        socket->close();
        return;
    }
    auto* exporter = new ChargingHistoryExporter(request, path, this, m_outputBound);
    exporter->exportHistory();
}
