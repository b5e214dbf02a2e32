#include "libCommon/http/CRequestWorker.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <optional>

namespace libcommon {
namespace http {

CRequestWorker::CRequestWorker(QObject* parent) : QObject(parent) {}

CRequestWorker::~CRequestWorker() = default;

void CRequestWorker::addHandler(IHttpHandler* handler)
{
    if (!handler)
        return;
    m_handlers.append(handler);
    connect(handler, &IHttpHandler::signalHandlerFinished, this, &CRequestWorker::onHandlerFinished);
}

IHttpHandler* CRequestWorker::handlerFor(const QString& path) const
{
    IHttpHandler* best = nullptr;
    int bestLength = -1;
    for (const QPointer<IHttpHandler>& handler : m_handlers) {
        if (!handler)
            continue;
        QString base = handler->getBasePath();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const bool below = path == base || (path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'));
        if (below && base.size() > bestLength) {
            best = handler;
            bestLength = base.size();
        }
    }
    return best;
}

bool CRequestWorker::handOver(const std::function<void()>& call)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
    return true;
}

void CRequestWorker::onSocketData(uint id, const QByteArray& data)
{
    if (handOver([this, id, data] { onSocketData(id, data); }))
        return;
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        it = m_connections.emplace(id, Connection(m_limits)).first;
    Connection& connection = it->second;
    if (connection.ended || data.isEmpty())
        return;
    if (connection.streaming) {
        IHttpHandler* handler = handlerFor(connection.active->getPath());
        const quint64 serial = connection.serial;
        const bool answered = !handler || handler->handleHttpData(connection.active.get(), data);
        // The handler may have answered through its signal and the next request taken the
        // place, even at the same address: only the serial tells them apart.
        it = m_connections.find(id);
        if (answered && it != m_connections.end() && it->second.active && it->second.serial == serial) {
            finish(id, it->second);
            process(id);
        }
        return;
    }
    connection.parser.append(data);
    if (!connection.active)
        process(id);
}

void CRequestWorker::onConnectionClosed(uint id)
{
    if (handOver([this, id] { onConnectionClosed(id); }))
        return;
    auto it = m_connections.find(id);
    if (it != m_connections.end()) {
        CHttpRequest* active = it->second.active.get();
        // A request that waited for a body that no longer comes would be kept for good.
        IHttpHandler* handler = active ? handlerFor(active->getPath()) : nullptr;
        if (active && !(handler && handler->handleConnectionClosed(active)))
            m_orphans.push_back(std::move(it->second.active));
        m_connections.erase(it);
    }
    Q_EMIT signalConnectionReleased(id);
}

void CRequestWorker::onHandlerFinished(CHttpRequest* request)
{
    if (handOver([this, request] { onHandlerFinished(request); }))
        return;
    // Found first, answered after the walk: answering may end connections.
    std::optional<uint> owner;
    for (const auto& [id, connection] : m_connections) {
        if (connection.active.get() == request) {
            owner = id;
            break;
        }
    }
    if (owner) {
        finish(*owner, m_connections.find(*owner)->second);
        process(*owner);
        return;
    }
    auto orphan = std::find_if(m_orphans.begin(), m_orphans.end(), [request](const auto& o) { return o.get() == request; });
    if (orphan != m_orphans.end())
        m_orphans.erase(orphan);
}

void CRequestWorker::process(uint id)
{
    auto it = m_connections.find(id);
    while (it != m_connections.end() && !it->second.active && !it->second.ended) {
        Connection& connection = it->second;
        auto request = std::make_unique<CHttpRequest>();
        int status = 0;
        const CHttpParser::Result result = connection.parser.next(*request, status);
        if (result == CHttpParser::Result::NeedMore)
            return;
        if (result == CHttpParser::Result::Error) {
            qWarning() << "[RequestWorker] Request refused with" << status << "on connection" << id;
            CHttpRequest refusal;
            refusal.setResponseStatus(status);
            connection.ended = true;
            Q_EMIT signalFinished(id, refusal.serializeResponse(false), false);
            return;
        }
        request->m_connectionId = id;
        IHttpHandler* handler = handlerFor(request->getPath());
        CHttpRequest* current = request.get();
        connection.active = std::move(request);
        const quint64 serial = ++connection.serial;
        if (!handler) {
            current->setResponseStatus(404);
            finish(id, connection);
            it = m_connections.find(id);
            continue;
        }
        const bool answered = handler->handleRequest(current);
        // The handler may have answered through its signal already (and the next request
        // taken its place, even at its address), or the connection may have ended
        // meanwhile: look again before touching it.
        it = m_connections.find(id);
        if (it == m_connections.end() || !it->second.active || it->second.serial != serial)
            return;
        if (answered)
            finish(id, it->second);
        else if (current->isChunked())
            it->second.streaming = true;
        it = m_connections.find(id);
    }
}

void CRequestWorker::finish(uint id, Connection& connection)
{
    const bool keepAlive = m_keepAlive && connection.active->wantsKeepAlive();
    const QByteArray response = connection.active->serializeResponse(keepAlive);
    connection.active.reset();
    connection.streaming = false;
    if (!keepAlive)
        connection.ended = true;
    Q_EMIT signalFinished(id, response, keepAlive);
}

} // namespace http
} // namespace libcommon
