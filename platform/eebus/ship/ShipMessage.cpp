#include "ShipMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <map>

namespace zez_ship::wire {

namespace {

using json = nlohmann::json;
using Members = std::map<std::string, const json*>;

// The array-of-members form: each element an object of exactly one member, no name twice.
bool readMembers(const json& value, Members& out)
{
    if (!value.is_array())
        return false;
    for (const json& element : value) {
        if (!element.is_object() || element.size() != 1)
            return false;
        if (!out.emplace(element.begin().key(), &element.begin().value()).second)
            return false;
    }
    return true;
}

// Far deeper than any SHIP message with its SPINE datagram nests. The JSON library copies,
// compares and prints a value by recursion, one stack frame per level: a message of some
// hundred thousand brackets would end the process wherever it was first copied.
constexpr int kMaxNesting = 64;

// Counts the brackets outside strings; false once they nest deeper than the limit.
bool nestingWithin(const uint8_t* begin, const uint8_t* end, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const uint8_t* p = begin; p != end; ++p) {
        const uint8_t c = *p;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

const json* member(const Members& members, const char* name)
{
    const auto found = members.find(name);
    return found == members.end() ? nullptr : found->second;
}

bool readString(const Members& members, const char* name, std::string& out, bool required)
{
    const json* value = member(members, name);
    if (!value)
        return !required;
    if (!value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

bool readUnsigned(const Members& members, const char* name, int64_t& out, uint64_t max)
{
    const json* value = member(members, name);
    if (!value)
        return true;
    if (!value->is_number_unsigned() || value->get<uint64_t>() > max)
        return false;
    out = static_cast<int64_t>(value->get<uint64_t>());
    return true;
}

bool readHandshake(const Members& members, Message& message)
{
    if (!readString(members, "handshakeType", message.handshakeType, true))
        return false;
    if (message.handshakeType != "announceMax" && message.handshakeType != "select")
        return false;
    const json* version = member(members, "version");
    Members versionMembers;
    if (!version || !readMembers(*version, versionMembers))
        return false;
    int64_t major = -1;
    int64_t minor = -1;
    if (!readUnsigned(versionMembers, "major", major, 255) || !readUnsigned(versionMembers, "minor", minor, 255)
        || major < 0 || minor < 0)
        return false;
    message.major = static_cast<uint32_t>(major);
    message.minor = static_cast<uint32_t>(minor);
    const json* formats = member(members, "formats");
    Members formatMembers;
    if (!formats || !readMembers(*formats, formatMembers))
        return false;
    const json* format = member(formatMembers, "format");
    if (!format)
        return false;
    if (format->is_string()) {
        message.formats.push_back(format->get<std::string>());
        return true;
    }
    if (!format->is_array() || format->empty())
        return false;
    for (const json& entry : *format) {
        if (!entry.is_string())
            return false;
        message.formats.push_back(entry.get<std::string>());
    }
    return true;
}

bool readData(const Members& members, Message& message)
{
    const json* header = member(members, "header");
    Members headerMembers;
    if (!header || !readMembers(*header, headerMembers)
        || !readString(headerMembers, "protocolId", message.protocolId, true))
        return false;
    const json* payload = member(members, "payload");
    if (!payload || !payload->is_object())
        return false;
    message.payload = payload->dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

bool readControl(const std::string& name, const Members& members, Message& message)
{
    using Kind = Message::Kind;
    if (name == "connectionHello") {
        message.kind = Kind::Hello;
        if (!readString(members, "phase", message.phase, true)
            || (message.phase != "pending" && message.phase != "ready" && message.phase != "aborted"))
            return false;
        if (!readUnsigned(members, "waiting", message.waiting, UINT32_MAX))
            return false;
        if (const json* prolongation = member(members, "prolongationRequest")) {
            if (!prolongation->is_boolean())
                return false;
            message.prolongationRequest = prolongation->get<bool>();
        }
        return true;
    }
    if (name == "messageProtocolHandshake") {
        message.kind = Kind::ProtocolHandshake;
        return readHandshake(members, message);
    }
    if (name == "messageProtocolHandshakeError") {
        message.kind = Kind::ProtocolHandshakeError;
        return readUnsigned(members, "error", message.error, 255) && message.error >= 0;
    }
    if (name == "connectionPinState") {
        message.kind = Kind::PinState;
        if (!readString(members, "pinState", message.pinState, true)
            || !readString(members, "inputPermission", message.inputPermission, false))
            return false;
        return message.pinState == "required" || message.pinState == "optional" || message.pinState == "pinOk"
               || message.pinState == "none";
    }
    if (name == "connectionPinInput") {
        message.kind = Kind::PinInput;
        return readString(members, "pin", message.pin, true);
    }
    if (name == "connectionPinError") {
        message.kind = Kind::PinError;
        return readUnsigned(members, "error", message.error, 255) && message.error >= 0;
    }
    if (name == "accessMethodsRequest") {
        message.kind = Kind::AccessMethodsRequest;
        return true;
    }
    if (name == "accessMethods") {
        message.kind = Kind::AccessMethods;
        return readString(members, "id", message.id, true);
    }
    if (name == "connectionClose") {
        message.kind = Kind::Close;
        if (!readString(members, "phase", message.phase, true)
            || (message.phase != "announce" && message.phase != "confirm"))
            return false;
        return readUnsigned(members, "maxTime", message.maxTime, UINT32_MAX)
               && readString(members, "reason", message.reason, false);
    }
    return false;
}

json array(std::initializer_list<std::pair<const char*, json>> members)
{
    json out = json::array();
    for (const auto& [name, value] : members)
        out.push_back(json{{name, value}});
    return out;
}

} // namespace

Message parse(const uint8_t* data, size_t size, std::string& error)
{
    Message message;
    if (size < 2) {
        error = "message too short";
        return message;
    }
    const uint8_t type = data[0];
    if (type == static_cast<uint8_t>(MessageType::Init)) {
        if (size != 2 || data[1] != 0) {
            error = "bad connection mode initialisation";
            return message;
        }
        message.kind = Message::Kind::Init;
        return message;
    }
    if (type > static_cast<uint8_t>(MessageType::End)) {
        error = "unknown message type " + std::to_string(type);
        return message;
    }
    if (!nestingWithin(data + 1, data + size, kMaxNesting)) {
        error = "nested too deep";
        return message;
    }
    const json document = json::parse(data + 1, data + size, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.size() != 1) {
        error = "not a SHIP JSON object";
        return message;
    }
    const std::string name = document.begin().key();
    Members members;
    if (!readMembers(document.begin().value(), members)) {
        error = "'" + name + "' is not in the array form";
        return message;
    }
    bool ok = false;
    if (type == static_cast<uint8_t>(MessageType::Data)) {
        message.kind = Message::Kind::Data;
        ok = name == "data" && readData(members, message);
    } else {
        ok = readControl(name, members, message);
        // The close travels as the end type, everything else as control.
        const bool isClose = message.kind == Message::Kind::Close;
        ok = ok && isClose == (type == static_cast<uint8_t>(MessageType::End));
    }
    if (!ok) {
        error = "bad '" + name + "' message";
        message = Message();
    }
    return message;
}

bool isJsonObject(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* first = std::find_if(data, end, [](uint8_t c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    return first != end && *first == '{' && json::accept(data, end);
}

Bytes write(const Message& message)
{
    using Kind = Message::Kind;
    MessageType type = MessageType::Control;
    json body;
    switch (message.kind) {
    case Kind::Invalid:
        return {};
    case Kind::Init:
        return {0, 0};
    case Kind::Hello: {
        json members = array({{"phase", message.phase}});
        if (message.waiting >= 0)
            members.push_back(json{{"waiting", message.waiting}});
        if (message.prolongationRequest)
            members.push_back(json{{"prolongationRequest", true}});
        body = {{"connectionHello", members}};
        break;
    }
    case Kind::ProtocolHandshake:
        body = {{"messageProtocolHandshake",
                 array({{"handshakeType", message.handshakeType},
                        {"version", array({{"major", message.major}, {"minor", message.minor}})},
                        {"formats", array({{"format", message.formats}})}})}};
        break;
    case Kind::ProtocolHandshakeError:
        body = {{"messageProtocolHandshakeError", array({{"error", message.error}})}};
        break;
    case Kind::PinState: {
        json members = array({{"pinState", message.pinState}});
        if (!message.inputPermission.empty())
            members.push_back(json{{"inputPermission", message.inputPermission}});
        body = {{"connectionPinState", members}};
        break;
    }
    case Kind::PinInput:
        body = {{"connectionPinInput", array({{"pin", message.pin}})}};
        break;
    case Kind::PinError:
        body = {{"connectionPinError", array({{"error", message.error}})}};
        break;
    case Kind::AccessMethodsRequest:
        body = {{"accessMethodsRequest", json::array()}};
        break;
    case Kind::AccessMethods:
        body = {{"accessMethods", array({{"id", message.id}})}};
        break;
    case Kind::Data: {
        // The payload is JSON text already: checked and spliced in, not parsed and written anew.
        const auto* payload = reinterpret_cast<const uint8_t*>(message.payload.data());
        if (!message.payloadChecked && !isJsonObject(payload, message.payload.size()))
            return {};
        const std::string head = R"({"data":[{"header":[{"protocolId":)" +
                                 json(message.protocolId).dump(-1, ' ', false, json::error_handler_t::replace) +
                                 R"(}]},{"payload":)";
        const char tail[] = "}]}";
        Bytes out;
        out.reserve(1 + head.size() + message.payload.size() + sizeof tail - 1);
        out.push_back(static_cast<uint8_t>(MessageType::Data));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), payload, payload + message.payload.size());
        out.insert(out.end(), tail, tail + sizeof tail - 1);
        return out;
    }
    case Kind::Close: {
        type = MessageType::End;
        json members = array({{"phase", message.phase}});
        if (message.maxTime >= 0)
            members.push_back(json{{"maxTime", message.maxTime}});
        if (!message.reason.empty())
            members.push_back(json{{"reason", message.reason}});
        body = {{"connectionClose", members}};
        break;
    }
    }
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    Bytes out;
    out.reserve(text.size() + 1);
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

} // namespace zez_ship::wire
