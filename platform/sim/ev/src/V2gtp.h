// V2GTP framing and the SECC discovery datagrams, as the vehicle sends and reads them.
// Bytes in, values out; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace evsim {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPayloadExi = 0x8001;
constexpr uint16_t kPayloadSdpRequest = 0x9000;
constexpr uint16_t kPayloadSdpResponse = 0x9001;
constexpr size_t kV2gtpHeaderSize = 8;
// The EXI codec reads streams of at most 65535 bytes.
constexpr uint32_t kMaxPayload = 0xFFFF;

constexpr uint8_t kSecurityTls = 0x00;
constexpr uint8_t kSecurityNone = 0x10;
constexpr uint8_t kTransportTcp = 0x00;

Bytes frame(uint16_t payloadType, const Bytes& payload);

// The discovery request: the security asked for, over TCP.
Bytes sdpRequest(bool tls);

struct SdpAnswer
{
    std::array<uint8_t, 16> address{};
    uint16_t port = 0;
    uint8_t security = kSecurityNone;
};

// A discovery response; false with the reason when it is not one.
bool parseSdpResponse(const uint8_t* data, size_t length, SdpAnswer* out, std::string* why);

struct V2gtpMessage
{
    uint16_t payloadType = 0;
    Bytes payload;
};

// Reassembles V2GTP messages from a byte stream, whatever its chunks.
class CV2gtpReader
{
public:
    // Complete messages are appended to out. False with the reason once the stream is broken
    // (a wrong header or a payload beyond kMaxPayload); the reader then stays broken.
    bool feed(const uint8_t* data, size_t length, std::vector<V2gtpMessage>* out, std::string* why);
    // Bytes of an incomplete message held.
    size_t buffered() const { return m_buffer.size(); }

private:
    Bytes m_buffer;
    std::string m_broken;
};

} // namespace evsim
