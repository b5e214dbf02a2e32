#pragma once
// OCPP-J frames as this side writes them: compact arrays, UTF-8, the type as an integer.

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace ocpp2 {
namespace text {
class CJsonWriter;
}
namespace framing {

// Writes a payload's JSON text in place; false when it cannot be written.
using PayloadWriter = std::function<bool(text::CJsonWriter& out)>;

// "request" or "response", as the log lines name a message.
const char* KindText(bool isRequest);

// A random UUID in lower case without braces.
QString NewMessageId();

// [2, id, action, payload]; throws the JSON library's error for invalid UTF-8.
QByteArray Call(const QString& msgId, const char* action, const nlohmann::json& payload);
// [3, id, payload].
QByteArray CallResult(const QString& msgId, const nlohmann::json& payload);
// The same frames with the payload written straight into them, without a JSON tree; empty
// when the writer fails.
QByteArray Call(const QString& msgId, const char* action, const PayloadWriter& payload);
QByteArray CallResult(const QString& msgId, const PayloadWriter& payload);
// [4, id, code, description, {}].
QByteArray CallError(const QString& msgId, const char* code, const QString& description);

} // namespace framing
} // namespace ocpp2
