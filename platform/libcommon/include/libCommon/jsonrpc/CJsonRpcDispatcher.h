#pragma once
// Answers the requests of one connection: one handler per method name; a name without
// handler goes to the fallback, or is answered "Method not found" (-32601). A handler that
// throws a JSON exception is answered "Invalid params" (-32602), any other exception
// "Internal error" (-32603).

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QHash>
#include <QObject>

#include <functional>

namespace libcommon {
namespace jsonrpc {

class CJsonRpcDispatcher : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<JsonRpcReply(const JsonRpcRequestMessage&)>;

    explicit CJsonRpcDispatcher(QObject* parent = nullptr);

    void Register(const QString& method, Handler handler);
    void SetFallback(Handler handler);
    JsonRpcReply Dispatch(const JsonRpcRequestMessage& request) const;

private:
    QHash<QString, Handler> m_handlers;
    Handler m_fallback;
};

} // namespace jsonrpc
} // namespace libcommon
