#include "csms/Framing.h"

#include "messages/JsonText.h"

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

namespace {

QByteArray written(int type, const QString& msgId, const char* action, const PayloadWriter& payload)
{
    QByteArray frame;
    text::CJsonWriter out(frame);
    out.beginArray();
    out.number(type);
    out.string(msgId);
    if (action)
        out.string(action);
    const bool ok = payload(out);
    out.endArray();
    if (!ok || !out.ok())
        return QByteArray();
    // The frame may wait long for its answer: it keeps no growth reserve meanwhile.
    frame.squeeze();
    return frame;
}

} // namespace

QByteArray Call(const QString& msgId, const char* action, const PayloadWriter& payload)
{
    return written(2, msgId, action, payload);
}

QByteArray CallResult(const QString& msgId, const PayloadWriter& payload)
{
    return written(3, msgId, nullptr, payload);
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
