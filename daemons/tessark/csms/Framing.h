#pragma once
// OCPP-J frames as this side writes them: compact arrays, UTF-8, the type as an integer.

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ocpp2 {
namespace framing {

// "request" or "response", as the log lines name a message.
const char* KindText(bool isRequest);

// A random UUID in lower case without braces.
QString NewMessageId();

// [2, id, action, payload]; throws the JSON library's error for invalid UTF-8.
QByteArray Call(const QString& msgId, const char* action, const nlohmann::json& payload);
// [3, id, payload].
QByteArray CallResult(const QString& msgId, const nlohmann::json& payload);
// [4, id, code, description, {}].
QByteArray CallError(const QString& msgId, const char* code, const QString& description);

} // namespace framing
} // namespace ocpp2
