#pragma once
// The configuration from which the stack's SHIP side is built: the program fills it, the
// SHIP stack takes its part of it through getShipConfiguration().

#include <cstdint>
#include <string>
#include <vector>

namespace zez_ship {

// What the SHIP stack needs to serve and announce one node.
struct ShipConfiguration
{
    std::vector<std::string> bindAddresses;
    uint32_t port = 0;
    std::string path = "/ship/";
    std::string certificateDirectory;
    std::string workingDirectory;
    std::string trustStoreFile;
    std::string shipId;
    std::string pin; // the second factor; never logged
    std::string networkInterface;
    int32_t maxConnections = 1;
    std::string brand;
    std::string deviceType;
    std::string model;
    std::string serviceInstanceLabel;
    std::vector<std::string> allowedInterfaces;
    std::string tlsCipherList;
    std::string tlsCurves;
    std::string tlsSignatureAlgorithms;
};

} // namespace zez_ship

namespace zez_default_ship_transport {

// The fields in the order the program fills them.
struct ShipTransportConfiguration
{
    std::string listenAddress;          // 1: the address the SHIP server binds ("0.0.0.0")
    uint32_t port = 0;                  // 2
    std::string certificateDirectory;   // 3
    std::string workingDirectory;       // 4
    std::string trustStoreFile;         // 5
    std::string shipId;                 // 6: brand-type-serial
    std::string pin;                    // 7: four digits, the node's second factor; never logged
    std::string networkInterface;       // 8: empty: every interface
    int32_t maxConnections = 1;         // 9
    std::string brand;                  // 10
    std::string deviceType;             // 11
    std::string model;                  // 12
    std::string serviceInstanceLabel;   // 13: the mDNS instance label
    std::vector<std::string> allowedInterfaces; // 14: empty: no restriction
    struct Tls
    {
        std::string cipherList;
        std::string curves;
        std::string signatureAlgorithms;
    } tls;                              // 15: empty texts: the stack's defaults

    // The SHIP stack's view of it: the listen address as the one bind address.
    zez_ship::ShipConfiguration getShipConfiguration() const;
};

} // namespace zez_default_ship_transport
