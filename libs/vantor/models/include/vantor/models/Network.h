#pragma once
// The wired interface, the WLAN client link, the visible access points and the hotspot. All
// addresses are texts; only the signal strength is a number and DHCP a switch.

#include "vantor/models/ModelMacros.h"

// The IP settings that open the Ethernet and access-point documents.
#define VANTOR_IP_SETTINGS(F, req)                                                                                     \
    F(Bool, dhcpActive, DhcpActive, dhcp_active, req)                                                                  \
    F(String, dnsServerAddress, DnsServerAddress, dns_server_address, req)

#define VANTOR_IP_ADDRESSES(F, req)                                                                                    \
    F(String, ipV4, IpV4, ip_v4, req)                                                                                  \
    F(String, ipV4GatewayAddress, IpV4GatewayAddress, ip_v4_gateway_address, req)                                      \
    F(String, ipV4Subnetmask, IpV4Subnetmask, ip_v4_subnetmask, req)                                                   \
    F(String, ipV6, IpV6, ip_v6, req)                                                                                  \
    F(String, ipV6GatewayAddress, IpV6GatewayAddress, ip_v6_gateway_address, req)                                      \
    F(String, ipV6PrefixLength, IpV6PrefixLength, ip_v6_prefix_length, req)

#define OAIEthernetRead_FIELDS(F)                                                                                      \
    VANTOR_IP_SETTINGS(F, Required)                                                                                    \
    F(String, hostname, Hostname, hostname, Required)                                                                  \
    VANTOR_IP_ADDRESSES(F, Required)                                                                                   \
    F(String, macAddress, MacAddress, mac_address, Required)

// The read document without the MAC address, and nothing required.
#define OAIEthernetWrite_FIELDS(F)                                                                                     \
    VANTOR_IP_SETTINGS(F, Optional)                                                                                    \
    F(String, hostname, Hostname, hostname, Optional)                                                                  \
    VANTOR_IP_ADDRESSES(F, Optional)

#define OAIAccessPoint_FIELDS(F)                                                                                       \
    VANTOR_IP_SETTINGS(F, Optional)                                                                                    \
    VANTOR_IP_ADDRESSES(F, Optional)                                                                                   \
    F(String, macAddress, MacAddress, mac_address, Required)                                                           \
    F(Int32, signalStrength, SignalStrength, signal_strength, Optional)                                                \
    F(String, ssid, Ssid, ssid, Optional)                                                                              \
    F(String, status, Status, status, Optional)

#define OAIAccessPointConnect_FIELDS(F)                                                                                \
    VANTOR_IP_SETTINGS(F, Optional)                                                                                    \
    VANTOR_IP_ADDRESSES(F, Optional)                                                                                   \
    F(String, password, Password, password, Optional)                                                                  \
    F(String, ssid, Ssid, ssid, Required)

#define OAIAccessPointShort_FIELDS(F)                                                                                  \
    F(Int32, signalStrength, SignalStrength, signal_strength, Optional)                                                \
    F(String, ssid, Ssid, ssid, Optional)

#define OAIAccessPointShortConnect_FIELDS(F)                                                                           \
    F(String, password, Password, password, Required)                                                                  \
    F(String, ssid, Ssid, ssid, Required)

#define OAIHotspot_FIELDS(F)                                                                                           \
    F(String, encryption, Encryption, encryption, Required)                                                            \
    F(String, password, Password, password, Required)                                                                  \
    F(String, ssid, Ssid, ssid, Required)

#define OAIConnectedDevice_FIELDS(F)                                                                                   \
    F(String, macAddress, MacAddress, mac_address, Optional)                                                           \
    F(String, name, Name, name, Optional)

#define VANTOR_MODELS_NETWORK(M)                                                                                       \
    M(OAIEthernetRead)                                                                                                 \
    M(OAIEthernetWrite)                                                                                                \
    M(OAIAccessPoint)                                                                                                  \
    M(OAIAccessPointConnect)                                                                                           \
    M(OAIAccessPointShort)                                                                                             \
    M(OAIAccessPointShortConnect)                                                                                      \
    M(OAIHotspot)                                                                                                      \
    M(OAIConnectedDevice)

namespace OpenAPI {
VANTOR_MODELS_NETWORK(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_NETWORK(VANTOR_DECLARE_METATYPE)
