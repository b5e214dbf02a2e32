#pragma once
// Values of the JSON-RPC 2.0 layer: ids, params and result holders, errors, the message
// kinds, and the interfaces through which typed requests, responses and notifications
// plug into it.

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>
// QString members convert through this serializer wherever the types are used.
#include "libCommon/JsonQt.h"

#include <optional>

namespace libcommon {
namespace jsonrpc {

// Ids this side hands out; a peer's ids of any JSON form are kept as JSON where they must be
// echoed back.
using IdType = qint64;

// A JSON value carried as the params of a request or notification.
struct ParamsType
{
    nlohmann::json value;
};

// A JSON value carried as the result of a successful response.
struct ResultType
{
    nlohmann::json value;
};

void to_json(nlohmann::json& j, const ParamsType& params);
void from_json(const nlohmann::json& j, ParamsType& params);
void to_json(nlohmann::json& j, const ResultType& result);
void from_json(const nlohmann::json& j, ResultType& result);

// The error member of a failed response.
struct JsonRpcError
{
    int code = 0;
    QString message;
    std::optional<nlohmann::json> data;

    // The errors JSON-RPC 2.0 defines for the protocol itself.
    static JsonRpcError ParseError();
    static JsonRpcError InvalidRequest();
    static JsonRpcError MethodNotFound();
    static JsonRpcError InvalidParams();
    static JsonRpcError InternalError();
};

void to_json(nlohmann::json& j, const JsonRpcError& error);

struct JsonRpcNotificationMessage
{
    QString method;
    ParamsType params;
};

// A request as it arrived; the id is kept in the peer's own JSON form.
struct JsonRpcRequestMessage
{
    nlohmann::json id;
    QString method;
    ParamsType params;
};

// What a dispatcher answers to one request: a result or an error.
struct JsonRpcReply
{
    bool ok = true;
    ResultType result;
    JsonRpcError error;

    static JsonRpcReply Result(ResultType result);
    static JsonRpcReply Error(JsonRpcError error);
};

// Registers the message types above with Qt's meta-type system (queued signals).
void RegisterMetaTypes();

// Typed messages of a service implement these. No virtual destructor: they are never
// deleted through the interface.
class IJsonRpcUserRequest
{
public:
    virtual QString Method() const = 0;
    virtual ParamsType Params() const = 0;

protected:
    ~IJsonRpcUserRequest() = default;
};

class IJsonRpcUserResponse
{
public:
    virtual ResultType Result() const = 0;

protected:
    ~IJsonRpcUserResponse() = default;
};

class IJsonRpcUserNotification
{
public:
    virtual QString Method() const = 0;
    virtual ParamsType Params() const = 0;

protected:
    ~IJsonRpcUserNotification() = default;
};

} // namespace jsonrpc
} // namespace libcommon

Q_DECLARE_METATYPE(libcommon::jsonrpc::JsonRpcNotificationMessage)
Q_DECLARE_METATYPE(libcommon::jsonrpc::JsonRpcRequestMessage)
Q_DECLARE_METATYPE(libcommon::jsonrpc::JsonRpcError)
