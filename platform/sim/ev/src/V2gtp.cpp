#include "V2gtp.h"

#include <cstdio>

namespace evsim {

namespace {

constexpr uint8_t kVersion = 0x01;
constexpr uint8_t kInverseVersion = 0xFE;
constexpr size_t kSdpResponsePayload = 20;

uint32_t readLength(const uint8_t* h)
{
    return uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
}

std::string hex16(uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", value);
    return text;
}

// Checks version and inverse version; the payload type and length are the caller's.
bool headerValid(const uint8_t* h, std::string* why)
{
    if (h[0] != kVersion || h[1] != kInverseVersion) {
        char text[64];
        std::snprintf(text, sizeof(text), "V2GTP version %02X/%02X", h[0], h[1]);
        *why = text;
        return false;
    }
    return true;
}

} // namespace

Bytes frame(uint16_t payloadType, const Bytes& payload)
{
    Bytes out{kVersion,
              kInverseVersion,
              uint8_t(payloadType >> 8),
              uint8_t(payloadType),
              uint8_t(payload.size() >> 24),
              uint8_t(payload.size() >> 16),
              uint8_t(payload.size() >> 8),
              uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes sdpRequest(bool tls)
{
    return frame(kPayloadSdpRequest, {tls ? kSecurityTls : kSecurityNone, kTransportTcp});
}

bool parseSdpResponse(const uint8_t* data, size_t length, SdpAnswer* out, std::string* why)
{
    if (length < kV2gtpHeaderSize) {
        *why = "datagram of " + std::to_string(length) + " bytes";
        return false;
    }
    if (!headerValid(data, why))
        return false;
    const uint16_t type = uint16_t(data[2] << 8 | data[3]);
    if (type != kPayloadSdpResponse) {
        *why = "payload type " + hex16(type);
        return false;
    }
    const uint32_t payload = readLength(data);
    if (payload != kSdpResponsePayload || length != kV2gtpHeaderSize + kSdpResponsePayload) {
        *why = "payload length " + std::to_string(payload) + " in a datagram of " + std::to_string(length) + " bytes";
        return false;
    }
    const uint8_t* p = data + kV2gtpHeaderSize;
    const uint8_t security = p[18];
    const uint8_t transport = p[19];
    if (security != kSecurityTls && security != kSecurityNone) {
        *why = "security " + std::to_string(security);
        return false;
    }
    if (transport != kTransportTcp) {
        *why = "transport protocol " + std::to_string(transport);
        return false;
    }
    const uint16_t port = uint16_t(p[16] << 8 | p[17]);
    if (port == 0) {
        *why = "port 0";
        return false;
    }
    std::copy(p, p + 16, out->address.begin());
    out->port = port;
    out->security = security;
    return true;
}

bool CV2gtpReader::feed(const uint8_t* data, size_t length, std::vector<V2gtpMessage>* out, std::string* why)
{
    if (!m_broken.empty()) {
        *why = m_broken;
        return false;
    }
    m_buffer.insert(m_buffer.end(), data, data + length);
    size_t at = 0;
    while (m_buffer.size() - at >= kV2gtpHeaderSize) {
        const uint8_t* h = m_buffer.data() + at;
        const uint32_t payload = readLength(h);
        if (headerValid(h, &m_broken) && payload > kMaxPayload)
            m_broken = "V2GTP payload of " + std::to_string(payload) + " bytes";
        if (!m_broken.empty()) {
            m_buffer.clear();
            *why = m_broken;
            return false;
        }
        if (m_buffer.size() - at < kV2gtpHeaderSize + payload)
            break;
        V2gtpMessage message;
        message.payloadType = uint16_t(h[2] << 8 | h[3]);
        message.payload.assign(h + kV2gtpHeaderSize, h + kV2gtpHeaderSize + payload);
        out->push_back(std::move(message));
        at += kV2gtpHeaderSize + payload;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(at));
    return true;
}

} // namespace evsim
