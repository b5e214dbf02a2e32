#include "csms/Framing.h"

#include <QUuid>

#include <nlohmann/json.hpp>

namespace ocpp2 {
namespace framing {

namespace {

// A JSON string of a text from outside (a CSMS message id may hold anything).
void appendString(std::string& out, const QString& text)
{
    out += nlohmann::json(text.toStdString()).dump();
}

QByteArray take(std::string&& text)
{
    return QByteArray(text.data(), int(text.size()));
}

} // namespace

const char* KindText(bool isRequest)
{
    return isRequest ? "request" : "response";
}

QString NewMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QByteArray Call(const QString& msgId, const char* action, const nlohmann::json& payload)
{
    // Written piecewise so that the payload is dumped in place rather than copied into an array.
    std::string out = "[2,";
    appendString(out, msgId);
    out += ',';
    out += nlohmann::json(action).dump();
    out += ',';
    out += payload.dump();
    out += ']';
    return take(std::move(out));
}

QByteArray CallResult(const QString& msgId, const nlohmann::json& payload)
{
    std::string out = "[3,";
    appendString(out, msgId);
    out += ',';
    out += payload.dump();
    out += ']';
    return take(std::move(out));
}

QByteArray CallError(const QString& msgId, const char* code, const QString& description)
{
    std::string out = "[4,";
    appendString(out, msgId);
    out += ',';
    out += nlohmann::json(code).dump();
    out += ',';
    appendString(out, description);
    out += ",{}]";
    return take(std::move(out));
}

} // namespace framing
} // namespace ocpp2
