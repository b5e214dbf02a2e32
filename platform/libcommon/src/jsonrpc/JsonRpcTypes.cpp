#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include "libCommon/JsonQt.h"

namespace libcommon {
namespace jsonrpc {

void to_json(nlohmann::json& j, const ParamsType& params)
{
    j = params.value;
}

void from_json(const nlohmann::json& j, ParamsType& params)
{
    params.value = j;
}

void to_json(nlohmann::json& j, const ResultType& result)
{
    j = result.value;
}

void from_json(const nlohmann::json& j, ResultType& result)
{
    result.value = j;
}

JsonRpcError JsonRpcError::ParseError()
{
    return {-32700, QStringLiteral("Parse error"), std::nullopt};
}

JsonRpcError JsonRpcError::InvalidRequest()
{
    return {-32600, QStringLiteral("Invalid Request"), std::nullopt};
}

JsonRpcError JsonRpcError::MethodNotFound()
{
    return {-32601, QStringLiteral("Method not found"), std::nullopt};
}

JsonRpcError JsonRpcError::InvalidParams()
{
    return {-32602, QStringLiteral("Invalid params"), std::nullopt};
}

JsonRpcError JsonRpcError::InternalError()
{
    return {-32603, QStringLiteral("Internal error"), std::nullopt};
}

void to_json(nlohmann::json& j, const JsonRpcError& error)
{
    j = nlohmann::json{{"code", error.code}, {"message", error.message}};
    if (error.data)
        j["data"] = *error.data;
}

JsonRpcReply JsonRpcReply::Result(ResultType result)
{
    JsonRpcReply reply;
    reply.result = std::move(result);
    return reply;
}

JsonRpcReply JsonRpcReply::Error(JsonRpcError error)
{
    JsonRpcReply reply;
    reply.ok = false;
    reply.error = std::move(error);
    return reply;
}

void RegisterMetaTypes()
{
    qRegisterMetaType<JsonRpcNotificationMessage>("libcommon::jsonrpc::JsonRpcNotificationMessage");
    qRegisterMetaType<JsonRpcRequestMessage>("libcommon::jsonrpc::JsonRpcRequestMessage");
    qRegisterMetaType<JsonRpcError>("libcommon::jsonrpc::JsonRpcError");
}

} // namespace jsonrpc
} // namespace libcommon
