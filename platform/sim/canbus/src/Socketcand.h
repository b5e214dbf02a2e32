#pragma once
// The socketcand text protocol (raw mode): bytes from a TCP client in, commands out.
// No sockets inside.

#include <cstdint>
#include <string>
#include <vector>

namespace canbus {

struct SocketcandCommand
{
    enum Kind { Open, RawMode, Send, Unknown } kind = Unknown;
    std::string argument;       // interface of Open, name of an Unknown command
    uint32_t id = 0;            // with CAN_EFF_FLAG for extended identifiers
    std::vector<uint8_t> data;  // of Send
};

class CSocketcandParser
{
public:
    // Appends the complete commands in the bytes to out. False once the stream is garbage
    // (text outside "< ... >", an overlong or malformed message); the client is then dropped.
    bool feed(const char* bytes, size_t size, std::vector<SocketcandCommand>& out);

    static constexpr size_t kMaxMessage = 256;

private:
    bool parse(const std::string& body, SocketcandCommand& command) const;

    std::string m_pending;
    bool m_inside = false;
    bool m_broken = false;
};

// "< frame ID SECS.USECS HEX > " for one frame.
std::string socketcandFrame(uint32_t id, const uint8_t* data, size_t size, int64_t secs, int64_t usecs);

} // namespace canbus
