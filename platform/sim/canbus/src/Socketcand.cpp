/*
 * Turns a TCP byte stream of "< ... >" messages into commands, and CAN frames into the text sent
 * back. The feed method finds the message borders and keeps a partial message between calls, so it
 * does not matter how the stream was cut; parse then judges one complete body. The first violation
 * breaks the parser for good, since the borders can no longer be relied on.
 */
#include "Socketcand.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include <linux/can.h>

namespace canbus {
namespace {

// Accepts 1 to maxDigits hex digits without sign or prefix. Callers pass at most 8, so the value
// cannot overflow 32 bits.
bool hexValue(const std::string& token, size_t maxDigits, uint32_t& value)
{
    if (token.empty() || token.size() > maxDigits)
        return false;
    value = 0;
    for (const char c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return true;
}

} // namespace

bool CSocketcandParser::parse(const std::string& body, SocketcandCommand& command) const
{
    std::istringstream in(body);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    if (tokens.empty())
        return false;
    const std::string& verb = tokens[0];
    if (verb == "open") {
        // 15 characters is the longest Linux interface name, IFNAMSIZ less its terminating zero.
        if (tokens.size() != 2 || tokens[1].size() > 15)
            return false;
        command.kind = SocketcandCommand::Open;
        command.argument = tokens[1];
        return true;
    }
    if (verb == "rawmode") {
        command.kind = SocketcandCommand::RawMode;
        return tokens.size() == 1;
    }
    if (verb == "send") {
        // The length digit must match the number of byte tokens: "send 123 2 11 22" has 3 + 2
        // tokens. The order of the tests matters, as the token count guards the indexing.
        uint32_t id = 0, length = 0;
        if (tokens.size() < 3 || !hexValue(tokens[1], 8, id) || !hexValue(tokens[2], 1, length) || length > 8
            || tokens.size() != 3 + length)
            return false;
        // The number of digits counts as well as the value: 123 is a standard identifier, 00000123
        // an extended one, and 800 is extended because it exceeds 7FF.
        if (tokens[1].size() == 8 || id > CAN_SFF_MASK) {
            if (id > CAN_EFF_MASK)
                return false;
            id |= CAN_EFF_FLAG;
        }
        command.kind = SocketcandCommand::Send;
        command.id = id;
        for (size_t i = 0; i < length; ++i) {
            uint32_t byte = 0;
            if (!hexValue(tokens[3 + i], 2, byte))
                return false;
            command.data.push_back(uint8_t(byte));
        }
        return true;
    }
    // An unknown but well-formed verb is no error; it is reported by name and its arguments are
    // dropped, so the client stays connected.
    for (const char c : verb)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    command.kind = SocketcandCommand::Unknown;
    command.argument = verb;
    return true;
}

bool CSocketcandParser::feed(const char* bytes, size_t size, std::vector<SocketcandCommand>& out)
{
    // Once broken, no later input is accepted, not even a well-formed message.
    if (m_broken)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (!m_inside) {
            // Whitespace between messages is skipped; any other text there breaks the stream.
            if (c == '<') {
                m_inside = true;
                m_pending.clear();
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                m_broken = true;
                return false;
            }
            continue;
        }
        if (c == '>') {
            m_inside = false;
            SocketcandCommand command;
            // An empty body fails here too. Commands completed earlier in the same call stay in
            // out although the result is false.
            if (!parse(m_pending, command)) {
                m_broken = true;
                return false;
            }
            out.push_back(std::move(command));
            continue;
        }
        // Spaces are printable and pass, but a tab or line break inside a message does not. A body
        // may hold exactly kMaxMessage characters.
        if (c == '<' || !std::isprint(static_cast<unsigned char>(c)) || m_pending.size() >= kMaxMessage) {
            m_broken = true;
            return false;
        }
        m_pending.push_back(c);
    }
    return true;
}

std::string socketcandFrame(uint32_t id, const uint8_t* data, size_t size, int64_t secs, int64_t usecs)
{
    char head[64];
    // The flag picks the width, 8 or 3 digits, which keeps the two identifier kinds apart for the
    // reader; the masks strip the flag bits. Identifier 0x123 with bytes 11 22 at 5 s and 42 us
    // gives "< frame 123 5.000042 1122 > ".
    const bool extended = id & CAN_EFF_FLAG;
    std::snprintf(head, sizeof(head), extended ? "< frame %08X %lld.%06lld " : "< frame %03X %lld.%06lld ",
                  extended ? id & CAN_EFF_MASK : id & CAN_SFF_MASK, static_cast<long long>(secs),
                  static_cast<long long>(usecs));
    std::string text(head);
    for (size_t i = 0; i < size; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", data[i]);
        text += hex;
    }
    text += " > ";
    return text;
}

} // namespace canbus
