#include "ShipMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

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

// A byte iterator that leaves where it stands in a cursor the reader's events can see: the
// data message's payload is cut from the bytes as it came instead of built and written anew.
class TrackedByte
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint8_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint8_t*;
    using reference = const uint8_t&;

    TrackedByte(const uint8_t* at, const uint8_t** cursor) : m_at(at), m_cursor(cursor) {}
    reference operator*() const { return *m_at; }
    TrackedByte& operator++()
    {
        *m_cursor = ++m_at;
        return *this;
    }
    bool operator==(const TrackedByte& other) const { return m_at == other.m_at; }
    bool operator!=(const TrackedByte& other) const { return m_at != other.m_at; }

private:
    const uint8_t* m_at;
    const uint8_t** m_cursor;
};

// The data message in its one usual form, read in one pass without building it:
// {"data":[{"header":[{"protocolId":"..."}]},{"payload":{...}}]}, each member once, the two in
// either order. Anything else (another member, a name twice, an error) stops it, and the full
// reader decides.
class DataReader
{
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit DataReader(const uint8_t** cursor) : m_cursor(cursor) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(number_integer_t) { return scalar(); }
    bool number_unsigned(number_unsigned_t) { return scalar(); }
    bool number_float(number_float_t, const string_t&) { return scalar(); }
    bool binary(binary_t&) { return false; }
    bool string(string_t& value)
    {
        if (inPayload())
            return true;
        if (m_depth != 5 || m_name != Name::ProtocolId)
            return false;
        protocolId = std::move(value);
        m_name = Name::None;
        return true;
    }
    bool start_object(std::size_t)
    {
        if (inPayload())
            return ++m_depth, true;
        switch (m_depth) {
        case 0:
            break;
        case 2:
            m_memberKeys = 0;
            break;
        case 4:
            m_headerKeys = 0;
            break;
        case 3:
            if (m_name != Name::Payload)
                return false;
            m_payloadBegin = *m_cursor - 1;
            m_name = Name::None;
            break;
        default:
            return false;
        }
        ++m_depth;
        return true;
    }
    bool end_object()
    {
        --m_depth;
        if (m_payloadBegin && !m_payloadEnd && m_depth == 3) {
            m_payloadEnd = *m_cursor;
            m_sawPayload = true;
        } else if (!inPayload() && ((m_depth == 2 && m_memberKeys != 1) || (m_depth == 4 && m_headerKeys != 1))) {
            return false;
        }
        return true;
    }
    bool start_array(std::size_t)
    {
        if (inPayload())
            return ++m_depth, true;
        if (m_depth == 1 && m_name == Name::Data)
            m_name = Name::None;
        else if (m_depth == 3 && m_name == Name::Header)
            m_name = Name::None;
        else
            return false;
        ++m_depth;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    bool key(string_t& name)
    {
        if (inPayload())
            return true;
        if (m_depth == 1) {
            if (m_sawData)
                return false;
            m_sawData = true;
            m_name = name == "data" ? Name::Data : Name::None;
            return m_name != Name::None;
        }
        if (m_depth == 3) {
            if (++m_memberKeys != 1)
                return false;
            if (name == "header" && !m_sawHeader) {
                m_sawHeader = true;
                m_name = Name::Header;
                return true;
            }
            if (name == "payload" && !m_payloadBegin) {
                m_name = Name::Payload;
                return true;
            }
            return false;
        }
        if (m_depth == 5 && ++m_headerKeys == 1 && name == "protocolId" && !m_sawProtocolId) {
            m_sawProtocolId = true;
            m_name = Name::ProtocolId;
            return true;
        }
        return false;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool complete() const { return m_depth == 0 && m_sawHeader && m_sawProtocolId && m_sawPayload; }
    std::string payload() const { return std::string(m_payloadBegin, m_payloadEnd); }

    std::string protocolId;

private:
    enum class Name { None, Data, Header, Payload, ProtocolId };
    bool inPayload() const { return m_payloadBegin && !m_payloadEnd; }
    bool scalar() const { return inPayload(); }

    const uint8_t** m_cursor;
    int m_depth = 0;
    int m_memberKeys = 0; // of the data member object being read
    int m_headerKeys = 0; // of the header member object being read
    Name m_name = Name::None;
    bool m_sawData = false;
    bool m_sawHeader = false;
    bool m_sawProtocolId = false;
    bool m_sawPayload = false;
    const uint8_t* m_payloadBegin = nullptr;
    const uint8_t* m_payloadEnd = nullptr;
};

// The data message read by DataReader; false when the full reader must decide.
bool readUsualData(const uint8_t* begin, const uint8_t* end, Message& message)
{
    const uint8_t* cursor = begin;
    DataReader reader(&cursor);
    if (!json::sax_parse(TrackedByte(begin, &cursor), TrackedByte(end, &cursor), &reader) || !reader.complete())
        return false;
    message.kind = Message::Kind::Data;
    message.protocolId = std::move(reader.protocolId);
    message.payload = reader.payload();
    return true;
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
    // Nearly every message in data exchange: read without building the payload.
    if (type == static_cast<uint8_t>(MessageType::Data) && readUsualData(data + 1, data + size, message))
        return message;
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
