/*
 * Checks a vehicle's discovery request, tells the application about it and builds the 28-byte
 * answer. The application is told first because DoRespond reads port and security from the entity
 * only when it sends. A request or address that cannot be used gets a log line and no answer.
 */
#include "VChargePointDiscoveryHandler.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

VChargePointDiscoveryHandlerEVSE* VChargePointDiscoveryHandler::Create(VV2GTPEntity* entity,
                                                                       const VV2GTPConfig& config)
{
    return new VChargePointDiscoveryHandlerEVSE(entity, config);
}

bool VChargePointDiscoveryHandlerEVSE::OnSDPRequest(uint8_t* payload, uint32_t length)
{
    // The length is tested first, so payload[1] is not read from a shorter request.
    if (length != 2 || payload[1] != 0x00) {
        m_entity->App()->LogMessage(1, "Invalid SECC Discovery Request received. No response message will be sent", 0);
        return false;
    }
    m_entity->App()->IndSECCDiscovery(payload[0], payload[1]);
    return DoRespond();
}

bool VChargePointDiscoveryHandlerEVSE::DoRespond()
{
    VV2GRawMessage message;
    // Clears the upper length bytes and, for IPv4, the unused front of the address field.
    std::memset(message.data, 0, 28);
    message.count = 28;
    message.data[0] = 0x01;
    message.data[1] = 0xFE;
    message.data[2] = 0x90;
    message.data[3] = 0x01;
    message.data[7] = 20;
    // The handler's own family: one the system cannot convert is told as such, not read as IPv4.
    const bool v6 = m_config.addressFamily == AF_INET6;
    // IPv6 fills bytes 8 to 23, IPv4 the last four of them.
    const int converted = inet_pton(m_config.addressFamily, m_entity->IpAddress().c_str(), message.data + (v6 ? 8 : 20));
    if (converted <= 0) {
        // An all-zero address would send the vehicle nowhere: answer nothing.
        m_entity->App()->LogMessage(1, converted == 0 ? "Given IP address not in presentation format"
                                                      : "Error calling inet_pton", 0);
        return false;
    }
    const uint16_t port = m_entity->ListenPort();
    // High byte first: 15118 goes out as 0x3B, 0x0E.
    message.data[24] = uint8_t(port >> 8);
    message.data[25] = uint8_t(port);
    message.data[26] = m_entity->Security();
    message.data[27] = 0x00;
    m_entity->App()->SendV2GMessage(&message, false);
    return true;
}
