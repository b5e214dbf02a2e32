#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include "libCommon/JsonQt.h"

namespace libcommon {
namespace jsonrpc {

namespace {
const char* const kVersion = "2.0";

QByteArray compact(const nlohmann::json& j)
{
    // Invalid UTF-8 in a text is replaced rather than failing the whole message.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

JsonRpcMessage invalid(JsonRpcError error, nlohmann::json id = nullptr)
{
    JsonRpcMessage message;
    message.error = std::move(error);
    message.id = std::move(id);
    return message;
}

bool isValidId(const nlohmann::json& id)
{
    return id.is_null() || id.is_string() || id.is_number();
}
} // namespace

// The envelope is written around the params' own text: members in ascending key order, as
// the JSON library writes objects, without copying the params into a new document.
// The text is built in one std::string, which the JSON library writes into directly, and
// becomes the line in a single copy.
namespace {
void dumpInto(std::string& out, const nlohmann::json& j)
{
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                        nlohmann::json::error_handler_t::replace);
    writer.dump(j, false, false, 0);
}

void appendText(std::string& out, const QString& text)
{
    dumpInto(out, nlohmann::json(text.toStdString()));
}

QByteArray withParams(std::string& out, const ParamsType& params)
{
    if (!params.value.is_null()) {
        out.append(",\"params\":");
        dumpInto(out, params.value);
    }
    out.push_back('}');
    return QByteArray(out.data(), int(out.size()));
}
} // namespace

QByteArray EncodeRequest(IdType id, const QString& method, const ParamsType& params)
{
    std::string out;
    out.reserve(256);
    out.append("{\"id\":").append(std::to_string(id)).append(",\"jsonrpc\":\"2.0\",\"method\":");
    appendText(out, method);
    return withParams(out, params);
}

QByteArray EncodeNotification(const QString& method, const ParamsType& params)
{
    std::string out;
    out.reserve(256);
    out.append("{\"jsonrpc\":\"2.0\",\"method\":");
    appendText(out, method);
    return withParams(out, params);
}

QByteArray EncodeResult(const nlohmann::json& id, const ResultType& result)
{
    std::string out;
    out.reserve(128);
    out.append("{\"id\":");
    dumpInto(out, id);
    out.append(",\"jsonrpc\":\"2.0\",\"result\":");
    dumpInto(out, result.value);
    out.push_back('}');
    return QByteArray(out.data(), int(out.size()));
}

QByteArray EncodeError(const nlohmann::json& id, const JsonRpcError& error)
{
    return compact(nlohmann::json{{"jsonrpc", kVersion}, {"id", id}, {"error", error}});
}

JsonRpcMessage Decode(const QByteArray& line)
{
    nlohmann::json j = nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
    if (j.is_discarded())
        return invalid(JsonRpcError::ParseError());
    if (!j.is_object())
        return invalid(JsonRpcError::InvalidRequest());

    const auto id = j.find("id");
    const bool hasId = id != j.end();
    if (hasId && !isValidId(*id))
        return invalid(JsonRpcError::InvalidRequest());

    const auto method = j.find("method");
    if (method != j.end()) {
        const auto version = j.find("jsonrpc");
        const auto params = j.find("params");
        if (!method->is_string() || version == j.end() || *version != kVersion
            || (params != j.end() && !params->is_object() && !params->is_array()))
            return invalid(JsonRpcError::InvalidRequest(), hasId ? *id : nlohmann::json());
        JsonRpcMessage message;
        message.kind = hasId ? JsonRpcMessage::Request : JsonRpcMessage::Notification;
        if (hasId)
            message.id = *id;
        message.method = QString::fromStdString(method->get<std::string>());
        if (params != j.end())
            message.params.value = std::move(*params);
        return message;
    }

    // A response: exactly one of result and error, and the id of the request.
    const auto result = j.find("result");
    const auto error = j.find("error");
    if (!hasId || (result != j.end()) == (error != j.end()))
        return invalid(JsonRpcError::InvalidRequest());
    JsonRpcMessage message;
    message.id = *id;
    if (result != j.end()) {
        message.kind = JsonRpcMessage::Response;
        message.result.value = std::move(*result);
        return message;
    }
    const auto code = error->is_object() ? error->find("code") : error->end();
    if (!error->is_object() || code == error->end() || !code->is_number_integer())
        return invalid(JsonRpcError::InvalidRequest(), *id);
    message.kind = JsonRpcMessage::ErrorResponse;
    message.error.code = code->get<int>();
    const auto text = error->find("message");
    if (text != error->end() && text->is_string())
        message.error.message = QString::fromStdString(text->get<std::string>());
    const auto data = error->find("data");
    if (data != error->end())
        message.error.data = *data;
    return message;
}

} // namespace jsonrpc
} // namespace libcommon
