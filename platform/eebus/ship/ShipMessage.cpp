/*
 * Translates between websocket messages and Message. Apart from the two-byte initialisation, a
 * message is a type byte followed by JSON whose members sit in an array of one-member objects. An
 * incoming data message is first tried with a scanner that checks the JSON in place and copies the
 * payload bytes. What the scanner declines, and every control message, passes a depth check, then
 * the JSON library, then a reader chosen by name. These readers fill the message as they go, so
 * parse throws a half-filled one away on failure. Writing goes through the JSON library except for
 * data, whose payload text is spliced in.
 */
#include "ShipMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <map>

namespace zez_ship::wire {

namespace {

using json = nlohmann::json;
using Members = std::map<std::string, const json*>;

// The array-of-members form: each element an object of exactly one member, no name twice.
bool readMembers(const json& value, Members& out)
{
    // The map points into value and copies nothing, so the document must outlive it.
    // [{"phase":"ready"},{"waiting":5}] gives two entries; an empty array gives none and still
    // reads.
    if (!value.is_array())
        return false;
    for (const json& element : value) {
        if (!element.is_object() || element.size() != 1)
            return false;
        // emplace does not overwrite: a name seen before makes it report false, and the whole list
        // is refused.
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
    // Works on the raw bytes, before the library builds a value. Whether brackets match is left to
    // the library; this bounds the depth alone.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const uint8_t* p = begin; p != end; ++p) {
        const uint8_t c = *p;
        // Brackets in a string are text: {"a":"[[["} has depth 1. An escaped quote must not end
        // the string, so the byte after a backslash is passed over whatever it is.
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
            // Siblings do not add up, as closing brackets count down again: [[],[]] peaks at 2.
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

// An absent member leaves out as it was and is a failure only when required. A member of another
// type fails either way.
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

// An absent member is no failure and leaves out untouched. A caller that needs the number
// therefore starts it below zero and tests it afterwards, as readHandshake does. Negative numbers
// and fractions such as 1.0 are refused, as the library does not hold them as unsigned.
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
    // A value of -1 that survives the reading means the member was absent.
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
    // A single format may come as a bare string or as a list; both end up in message.formats. An
    // empty list is refused, so a handshake that reads has at least one format.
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
    // Printed anew by the library, so spacing and the order of names can differ from what came in;
    // readUsualData keeps the bytes instead. The replace handler keeps dump from throwing on bad
    // UTF-8.
    message.payload = payload->dump(-1, ' ', false, json::error_handler_t::replace);
    return true;
}

// The kind is set before the members are checked, so on false the message is partly filled and
// must be dropped by the caller. Members not asked for here are ignored.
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
        // The engine counts on this list: it takes whatever is not one of the other three for
        // "required".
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

// JSON checked byte by byte as the JSON library reads it (whitespace, literals, numbers,
// escapes with their surrogate pairs, well-formed UTF-8), without building anything. A
// false answer is left to the library: the messages of every day need no second reading.
class Scanner
{
public:
    Scanner(const uint8_t* begin, const uint8_t* end) : p(begin), m_end(end) {}

    void space()
    {
        while (p != m_end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    // Skips whitespace first, and does so even when the answer is false. The byte that did not fit
    // stays unread, so a caller can try something else on it.
    bool take(uint8_t c)
    {
        space();
        if (p == m_end || *p != c)
            return false;
        ++p;
        return true;
    }
    bool atEnd()
    {
        space();
        return p == m_end;
    }
    // A string; plain when it has no escape, so that its bytes are its text.
    bool string(const uint8_t*& textBegin, const uint8_t*& textEnd, bool& plain)
    {
        if (!take('"'))
            return false;
        // The text lies between the quotes, and the cursor ends behind the closing one. An empty
        // string gives two equal pointers that are not null, which readUsualData needs to tell a
        // seen header from a missing one.
        textBegin = p;
        plain = true;
        while (p != m_end) {
            const uint8_t c = *p;
            if (c == '"') {
                textEnd = p++;
                return true;
            }
            // JSON wants control characters escaped inside a string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                plain = false;
                if (!escape())
                    return false;
            } else if (c < 0x80) {
                ++p;
            } else if (!utf8()) {
                return false;
            }
        }
        return false;
    }
    // The name of a member without escapes, and its colon.
    bool name(std::string_view& out)
    {
        const uint8_t* b = nullptr;
        const uint8_t* e = nullptr;
        bool plain = false;
        // The view points into the scanned bytes. A name with an escape would not compare equal to
        // its plain spelling, so it is refused here and left to the full reader.
        if (!string(b, e, plain) || !plain || !take(':'))
            return false;
        out = std::string_view(reinterpret_cast<const char*>(b), size_t(e - b));
        return true;
    }
    bool value()
    {
        space();
        if (p == m_end)
            return false;
        switch (*p) {
        case '{':
            return object();
        case '[':
            return array();
        case '"': {
            const uint8_t* b = nullptr;
            const uint8_t* e = nullptr;
            bool plain = false;
            return string(b, e, plain);
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        // Anything that starts no other value lands here, and number refuses it unless it begins
        // with a digit or a minus.
        default:
            return number();
        }
    }
    bool object()
    {
        // Unlike name, this lets escapes through in member names, as nobody compares them.
        return sequence('{', '}', [this] {
            const uint8_t* b = nullptr;
            const uint8_t* e = nullptr;
            bool plain = false;
            return string(b, e, plain) && take(':') && value();
        });
    }
    bool array()
    {
        return sequence('[', ']', [this] { return value(); });
    }

    // Public so that readUsualData can note where the payload begins and ends.
    const uint8_t* p;

private:
    // Items between the brackets, separated by commas.
    template <typename Item>
    bool sequence(uint8_t open, uint8_t close, Item item)
    {
        // The 65th open bracket is refused, which also bounds the recursion through value. On
        // false the depth is not counted back, as the scan ends there.
        if (!take(open) || ++m_depth > kMaxNesting)
            return false;
        // The empty form is settled first. After a comma an item must follow, so [1,] fails at the
        // closing bracket.
        if (!take(close)) {
            do {
                if (!item())
                    return false;
            } while (take(','));
            if (!take(close))
                return false;
        }
        --m_depth;
        return true;
    }
    int digits()
    {
        const uint8_t* first = p;
        while (p != m_end && *p >= '0' && *p <= '9')
            ++p;
        return int(p - first);
    }
    // The library refuses a number beyond the range of a double: one that could be is left to
    // it (more than 19 digits before the point, or an exponent of more than two digits).
    bool number()
    {
        if (p != m_end && *p == '-')
            ++p;
        if (p == m_end)
            return false;
        // A leading zero stands alone: of 01 just the 0 is taken, and the 1 then fails where the
        // caller looks for a comma or bracket.
        if (*p == '0')
            ++p;
        else if (!(*p >= '1' && *p <= '9') || digits() > 19)
            return false;
        // The digits after the point are not limited, as they cannot make the number larger.
        if (p != m_end && *p == '.') {
            ++p;
            if (digits() == 0)
                return false;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            // 1e99 passes and 1e100 is left to the library. With 19 digits before the point, the
            // largest that passes stays below 1e118, well within a double.
            const int exponent = digits();
            if (exponent == 0 || exponent > 2)
                return false;
        }
        return true;
    }
    bool literal(const char* word)
    {
        const size_t length = std::strlen(word);
        // The length is compared first, so memcmp does not read past the end. What follows the
        // word is the caller's business: truex fails at its x.
        if (size_t(m_end - p) < length || std::memcmp(p, word, length) != 0)
            return false;
        p += length;
        return true;
    }
    // Gives -1 when fewer than four bytes are left or one is no hex digit. For 00e9 the code goes
    // 0, 0, 14, 14 * 16 + 9 = 233.
    int hex4()
    {
        if (m_end - p < 4)
            return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t c = *p++;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            code = code * 16 + digit;
        }
        return code;
    }
    bool escape()
    {
        ++p; // the backslash
        if (p == m_end)
            return false;
        const uint8_t c = *p++;
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't')
            return true;
        if (c != 'u')
            return false;
        const int code = hex4();
        // A low surrogate with no high one before it names no character.
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF))
            return false;
        if (code < 0xD800 || code > 0xDBFF)
            return true;
        // A high surrogate stands only before a low one.
        if (m_end - p < 2 || p[0] != '\\' || p[1] != 'u')
            return false;
        p += 2;
        const int low = hex4();
        return low >= 0xDC00 && low <= 0xDFFF;
    }
    // One character of two to four bytes as RFC 3629 has them: by its first byte, how many
    // follow and the range of the second.
    bool utf8()
    {
        struct Lead
        {
            uint8_t first, last;
            int more;
            uint8_t low, high;
        };
        static constexpr Lead kLeads[] = {{0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF},
                                          {0xE1, 0xEC, 2, 0x80, 0xBF}, {0xED, 0xED, 2, 0x80, 0x9F},
                                          {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
                                          {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F}};
        // The bytes E2 82 AC find the row E1 to EC: two more bytes, 82 within 80 to BF, then AC
        // within the general range, and the cursor moves on by three. A first byte in no row, such
        // as C0 or a lone 80, is refused.
        const uint8_t c = *p;
        const Lead* lead = std::find_if(std::begin(kLeads), std::end(kLeads),
                                        [c](const Lead& l) { return c >= l.first && c <= l.last; });
        if (lead == std::end(kLeads))
            return false;
        const int more = lead->more;
        const uint8_t low = lead->low;
        const uint8_t high = lead->high;
        // The whole character needs more + 1 bytes: with two bytes left of a three-byte one, 2 <=
        // 2 refuses it before p[2] is read.
        if (m_end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const uint8_t next = p[i];
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
                return false;
        }
        p += more + 1;
        return true;
    }

    const uint8_t* m_end;
    int m_depth = 0; // the checks recurse: as deep as the reader allows, and no deeper
};

// The data message in its one usual form, read in one pass:
// {"data":[{"header":[{"protocolId":"..."}]},{"payload":{...}}]}, the two members in either
// order, names and the protocol id without escapes. Its payload is the bytes as they came.
// False for anything else: the full reader decides.
bool readUsualData(const uint8_t* begin, const uint8_t* end, Message& message)
{
    // Message is written to at the very end, once everything has been checked. A false answer thus
    // leaves it as it was for the full reader.
    Scanner in(begin, end);
    std::string_view name;
    if (!in.take('{') || !in.name(name) || name != "data" || !in.take('['))
        return false;
    const uint8_t* idBegin = nullptr;
    const uint8_t* idEnd = nullptr;
    const uint8_t* payloadBegin = nullptr;
    const uint8_t* payloadEnd = nullptr;
    do {
        if (!in.take('{') || !in.name(name))
            return false;
        // The pointers double as marks of what was seen: a second header or payload falls to the
        // last branch and is declined.
        if (name == "header" && !idBegin) {
            bool plain = false;
            if (!in.take('[') || !in.take('{') || !in.name(name) || name != "protocolId"
                || !in.string(idBegin, idEnd, plain) || !plain || !in.take('}') || !in.take(']'))
                return false;
        } else if (name == "payload" && !payloadBegin) {
            // Moves past whitespace first, so that the payload starts exactly at its opening
            // brace.
            in.space();
            payloadBegin = in.p;
            if (!in.object())
                return false;
            payloadEnd = in.p;
        } else {
            return false;
        }
        if (!in.take('}'))
            return false;
    } while (in.take(','));
    // The loop also ends after just one of the two members, hence the test for both. Bytes after
    // the last brace are declined too.
    if (!idBegin || !payloadBegin || !in.take(']') || !in.take('}') || !in.atEnd())
        return false;
    message.kind = Message::Kind::Data;
    message.protocolId.assign(reinterpret_cast<const char*>(idBegin), size_t(idEnd - idBegin));
    message.payload.assign(reinterpret_cast<const char*>(payloadBegin), size_t(payloadEnd - payloadBegin));
    return true;
}

// Builds the form readMembers reads: a and b with values 1 and 2 become [{"a":1},{"b":2}], in the
// order given.
json array(std::initializer_list<std::pair<const char*, json>> members)
{
    json out = json::array();
    for (const auto& [name, value] : members)
        out.push_back(json{{name, value}});
    return out;
}

} // namespace

// Failure shows as the kind of a fresh Message together with a text in error; the engine tests the
// kind for Invalid. On success error is left untouched.
Message parse(const uint8_t* data, size_t size, std::string& error)
{
    Message message;
    // The type byte and at least one byte after it, so data[0] and data[1] can be read below.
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
    // Nearly every message in data exchange: read without building the payload, its nesting
    // bounded by the scanner itself.
    if (type == static_cast<uint8_t>(MessageType::Data) && readUsualData(data + 1, data + size, message))
        return message;
    // Must come before json::parse, because the library's values are what the limit protects
    // against.
    if (!nestingWithin(data + 1, data + size, kMaxNesting)) {
        error = "nested too deep";
        return message;
    }
    // Exceptions are off, so bad text gives a discarded value. It stays alive to the end of the
    // function, as members points into it.
    const json document = json::parse(data + 1, data + size, nullptr, false);
    if (document.is_discarded() || !document.is_object() || document.size() != 1) {
        error = "not a SHIP JSON object";
        return message;
    }
    // Taken after the size check, since begin() of an empty object has no key.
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
        // Both directions are refused: a close sent as control, and a hello sent with the end
        // type.
        ok = ok && isClose == (type == static_cast<uint8_t>(MessageType::End));
    }
    if (!ok) {
        error = "bad '" + name + "' message";
        // Clears the kind and members the readers had set, or the caller would take the message
        // for a good one.
        message = Message();
    }
    return message;
}

bool isJsonObject(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    Scanner in(data, end);
    in.space();
    // The library would also accept a list or a bare number, so the opening brace is demanded up
    // front.
    if (in.p == end || *in.p != '{')
        return false;
    // The scanner settles the usual case. Its false may just mean that it declined, for instance
    // at a number of 20 digits, so the library has the last word.
    return (in.object() && in.atEnd()) || json::accept(data, end);
}

// An empty result means nothing can be sent: the kind is Invalid, or a data payload is no JSON
// object.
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
        // A negative value means the member is left out, while zero is written, as the engine does
        // when no time remains.
        if (message.waiting >= 0)
            members.push_back(json{{"waiting", message.waiting}});
        if (message.prolongationRequest)
            members.push_back(json{{"prolongationRequest", true}});
        body = {{"connectionHello", members}};
        break;
    }
    case Kind::ProtocolHandshake:
        // The formats go out as a list even when there is one: [{"format":["JSON-UTF8"]}].
        // readHandshake takes that form back.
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
        // An empty list, not null or an object, because readMembers insists on an array.
        body = {{"accessMethodsRequest", json::array()}};
        break;
    case Kind::AccessMethods:
        body = {{"accessMethods", array({{"id", message.id}})}};
        break;
    case Kind::Data: {
        // The payload is JSON text already: checked and spliced in, not parsed and written anew.
        const auto* payload = reinterpret_cast<const uint8_t*>(message.payload.data());
        // payloadChecked is the caller's word that the text is an object. If that were wrong, the
        // spliced message would be broken JSON, as nothing after this looks at it.
        if (!message.payloadChecked && !isJsonObject(payload, message.payload.size()))
            return {};
        // dump supplies the quotes and escapes of the id, which is why the text around it has
        // none. Header first and no spaces: this is the form readUsualData takes in one pass.
        const std::string head = R"({"data":[{"header":[{"protocolId":)" +
                                 json(message.protocolId).dump(-1, ' ', false, json::error_handler_t::replace) +
                                 R"(}]},{"payload":)";
        const char tail[] = "}]}";
        Bytes out;
        // sizeof tail counts the closing zero, so 4 - 1 = 3 bytes are reserved here and copied
        // below.
        out.reserve(1 + head.size() + message.payload.size() + sizeof tail - 1);
        out.push_back(static_cast<uint8_t>(MessageType::Data));
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), payload, payload + message.payload.size());
        out.insert(out.end(), tail, tail + sizeof tail - 1);
        return out;
    }
    case Kind::Close: {
        // The one kind that leaves the control type; parse refuses a close under any other.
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
    // Reasons and identifiers may hold bytes that are no UTF-8, on which dump would throw by
    // default. With replace they go out as replacement characters.
    const std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    Bytes out;
    out.reserve(text.size() + 1);
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

} // namespace zez_ship::wire
