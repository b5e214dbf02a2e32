// The two operations that keep their connection open past the call: the event stream and the
// charging-history export.

#include "core/Answers.h"
#include "core/ChargingHistoryExporter.h"
#include "core/cEventStreamProcessor.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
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

void cOpenAPIHandler::events()
{
    OpenAPI::OAIServerCodeGenApiRequest* request = caller();
    if (!request)
        return;
    cEventStreamProcessor* giving = nullptr;
    if (int(m_streams.size()) >= m_maxEventStreams && !m_streams.empty()) {
        // An idle stream shows nothing of whether its client reads: unless one has left bytes
        // waiting, the oldest gives way (a client that reads reconnects and gets a stream again).
        giving = m_streams.front();
        qint64 longest = kStalledAtLimitMs - 1;
        for (cEventStreamProcessor* stream : m_streams) {
            const qint64 stalled = stream->stalledMs();
            if (stalled > longest) {
                longest = stalled;
                giving = stream;
            }
        }
        if (m_replacedEventStreams++ == 0 && svc().isWarningEnabled())
            qCWarning(svc).nospace() << "[cOpenAPIHandler] event stream limit of " << m_maxEventStreams
                                     << " reached: the stalled or oldest stream gives way to a new one";
    }
    qInfo() << "virtual void cOpenAPIHandler::events()" << " event - create new event stream processor";
    auto* processor = new cEventStreamProcessor(request, m_keepAliveIntervalMs, m_outputBound, m_streamStallMs);
    m_streams.push_back(processor);
    const auto leave = [this, processor] {
        const auto at = std::find(m_streams.begin(), m_streams.end(), processor);
        if (at == m_streams.end())
            return;
        m_streams.erase(at);
        if (int(m_streams.size()) < m_maxEventStreams && m_replacedEventStreams > 0) {
            if (svc().isInfoEnabled())
                qCInfo(svc).nospace() << "[cOpenAPIHandler] below the event stream limit again; "
                                      << m_replacedEventStreams << " streams gave way at the limit";
            m_replacedEventStreams = 0;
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
