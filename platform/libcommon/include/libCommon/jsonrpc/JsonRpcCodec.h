#pragma once
// JSON-RPC 2.0 envelopes as single lines of compact JSON, free of any I/O: one text per
// message, no trailing newline (the transport adds it).

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <QByteArray>

namespace libcommon {
namespace jsonrpc {

QByteArray EncodeRequest(IdType id, const QString& method, const ParamsType& params);
QByteArray EncodeNotification(const QString& method, const ParamsType& params);
QByteArray EncodeResult(const nlohmann::json& id, const ResultType& result);
QByteArray EncodeError(const nlohmann::json& id, const JsonRpcError& error);

// One decoded line.
struct JsonRpcMessage
{
    enum Kind {
        Invalid,      // not a JSON-RPC message; `error` says why, `id` is the request's if known
        Request,      // id, method, params
        Notification, // method, params
        Response,     // id, result
        ErrorResponse // id, error
    };
    Kind kind = Invalid;
    nlohmann::json id;
    QString method;
    ParamsType params;
    ResultType result;
    JsonRpcError error;
};

JsonRpcMessage Decode(const QByteArray& line);

} // namespace jsonrpc
} // namespace libcommon
