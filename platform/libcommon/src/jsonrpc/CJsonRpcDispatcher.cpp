#include "libCommon/jsonrpc/CJsonRpcDispatcher.h"

#include <QDebug>

namespace libcommon {
namespace jsonrpc {

CJsonRpcDispatcher::CJsonRpcDispatcher(QObject* parent)
    : QObject(parent)
{
}

void CJsonRpcDispatcher::Register(const QString& method, Handler handler)
{
    m_handlers.insert(method, std::move(handler));
}

void CJsonRpcDispatcher::SetFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

JsonRpcReply CJsonRpcDispatcher::Dispatch(const JsonRpcRequestMessage& request) const
{
    const auto found = m_handlers.constFind(request.method);
    const Handler& handler = found != m_handlers.constEnd() ? found.value() : m_fallback;
    if (!handler)
        return JsonRpcReply::Error(JsonRpcError::MethodNotFound());
    try {
        return handler(request);
    } catch (const nlohmann::json::exception& e) {
        qInfo() << "[JsonRpcDispatcher] Invalid params of" << request.method << ":" << e.what();
        return JsonRpcReply::Error(JsonRpcError::InvalidParams());
    } catch (const std::exception& e) {
        qWarning() << "[JsonRpcDispatcher] Handler of" << request.method << "failed:" << e.what();
        return JsonRpcReply::Error(JsonRpcError::InternalError());
    } catch (...) {
        qWarning() << "[JsonRpcDispatcher] Handler of" << request.method << "failed";
        return JsonRpcReply::Error(JsonRpcError::InternalError());
    }
}

} // namespace jsonrpc
} // namespace libcommon
