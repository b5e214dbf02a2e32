#include "libCommon/jsonrpc/CJsonRpcConnection.h"

#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/CAbstractJsonRpcRequestJob.h"
#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"
#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include <QDebug>

namespace libcommon {
namespace jsonrpc {

CJsonRpcConnection* CJsonRpcConnection::Create(const QUrl& url, QObject* parent)
{
    if (!url.isValid() || url.scheme() != QLatin1String("tcp") || url.host().isEmpty() || url.port() <= 0) {
        qInfo() << "[JsonRpcConnection] Unsupported address" << url.toString();
        return nullptr;
    }
    auto* adapter = new CTcpSocketAdapter(url.host(), quint16(url.port()));
    auto* connection = new CJsonRpcConnection(adapter, parent);
    // The service may start after us or restart: keep trying, at a pace.
    connection->m_reconnect = new QTimer(connection);
    connection->m_reconnect->setSingleShot(true);
    connection->m_reconnect->setInterval(kReconnectMs);
    connect(connection->m_reconnect, &QTimer::timeout, adapter, &CTcpSocketAdapter::Reconnect);
    return connection;
}

void CJsonRpcConnection::SetReconnectInterval(int ms)
{
    if (m_reconnect)
        m_reconnect->setInterval(ms);
}

void CJsonRpcConnection::onDown()
{
    if (m_reconnect)
        m_reconnect->start();
    Q_EMIT SigDisconnected();
}

CJsonRpcConnection::CJsonRpcConnection(CTcpSocketAdapter* adapter, QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
{
    m_adapter->setParent(this);
    connect(m_adapter, &CTcpSocketAdapter::SigConnected, this, &CJsonRpcConnection::SigConnected);
    connect(m_adapter, &CTcpSocketAdapter::SigDisconnected, this, &CJsonRpcConnection::onDown);
    connect(m_adapter, &CTcpSocketAdapter::SigLineReceived, this, &CJsonRpcConnection::onLine);
}

CJsonRpcConnection::~CJsonRpcConnection()
{
    m_adapter->disconnect(this);
    auto jobs = std::move(m_jobs);
    m_jobs.clear();
    for (auto& entry : jobs) {
        entry.second->Finish(JobUndefined, JsonRpcError{});
        entry.second->Drop();
    }
}

bool CJsonRpcConnection::IsValid() const
{
    return m_adapter->IsConnected();
}

void CJsonRpcConnection::AddJob(const IJsonRpcUserRequest& request, CAbstractJsonRpcRequestJob* job)
{
    if (!job)
        return;
    const IdType id = job->Id();
    if (!m_jobs.emplace(id, job).second) {
        qWarning() << "[JsonRpcConnection] Request id" << id << "is in use; request" << request.Method() << "not sent";
        job->Start();
        return;
    }
    job->Start();
    if (!m_adapter->SendLine(EncodeRequest(id, request.Method(), request.Params())))
        qInfo() << "[JsonRpcConnection] Not connected; request" << request.Method() << "ends at its time-out";
}

void CJsonRpcConnection::RemoveJob(const IdType& id)
{
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    CAbstractJsonRpcRequestJob* job = found->second;
    m_jobs.erase(found);
    job->Drop();
}

bool CJsonRpcConnection::SendNotification(const IJsonRpcUserNotification& notification)
{
    return SendNotification(notification.Method(), notification.Params());
}

bool CJsonRpcConnection::SendNotification(const QString& method, const ParamsType& params)
{
    return m_adapter->SendLine(EncodeNotification(method, params));
}

void CJsonRpcConnection::SetDispatcher(CJsonRpcDispatcher* dispatcher)
{
    m_dispatcher = dispatcher;
}

void CJsonRpcConnection::onLine(const QByteArray& line)
{
    JsonRpcMessage message = Decode(line);
    switch (message.kind) {
    case JsonRpcMessage::Response:
    case JsonRpcMessage::ErrorResponse: {
        const auto found = message.id.is_number_integer() ? m_jobs.find(message.id.get<IdType>()) : m_jobs.end();
        if (found == m_jobs.end()) {
            qInfo() << "[JsonRpcConnection] Dropping a response to no pending request:" << message.id.dump().c_str();
            return;
        }
        const JsonRpcReply reply = message.kind == JsonRpcMessage::Response
            ? JsonRpcReply::Result(std::move(message.result))
            : JsonRpcReply::Error(std::move(message.error));
        found->second->ProcessResponse(reply);
        return;
    }
    case JsonRpcMessage::Notification:
        Q_EMIT SigNotification(JsonRpcNotificationMessage{message.method, std::move(message.params)});
        return;
    case JsonRpcMessage::Request: {
        const JsonRpcRequestMessage request{message.id, message.method, std::move(message.params)};
        const JsonRpcReply reply =
            m_dispatcher ? m_dispatcher->Dispatch(request) : JsonRpcReply::Error(JsonRpcError::MethodNotFound());
        m_adapter->SendLine(reply.ok ? EncodeResult(request.id, reply.result) : EncodeError(request.id, reply.error));
        return;
    }
    case JsonRpcMessage::Invalid:
        qInfo() << "[JsonRpcConnection] Dropping a malformed message:" << message.error.message;
        // Only a serving end tells the peer; a client just drops it.
        if (m_dispatcher)
            m_adapter->SendLine(EncodeError(message.id, message.error));
        return;
    }
}

} // namespace jsonrpc
} // namespace libcommon

// The meta-object code of this socket class compiles here rather than in the shared moc unit:
// a program that uses no socket class then pulls in none, nor Qt Network.
#include "libCommon/jsonrpc/moc_CJsonRpcConnection.cpp"
