#pragma once
// The SECC-discovery indication: the first request of an attempt opens the V2GTP listen socket
// (three tries); every request is answered with the transport it asks for, where offered.

#include <cstdint>

namespace V2G {

class IListenPorts
{
public:
    virtual ~IListenPorts() = default;
    // Chooses the port (fixed or drawn) and opens the listen socket.
    virtual bool openListen(bool fixedPort, std::uint16_t& port) = 0;
    virtual void setListenPort(std::uint16_t port) = 0;
    // 0 for TLS, 16 for plain TCP, as the stack answers the vehicle.
    virtual void setTransportSecurity(std::uint8_t security) = 0;
};

struct DiscoveryInputs
{
    std::uint8_t security;   // the vehicle's request: 0 asks for TLS
    bool pncTlsEnabled;      // the store's HLC-PnC-TLS flag
    bool hasCertificates;    // the SECC's own certificates are present
    int failedAttempts;      // connection attempts failed so far
    bool fixedPort;
};

// Returns false when the listen socket could not be opened in three tries. `prepared` is the
// attempt's flag; `tlsUsed` is decided anew by every request once the socket is open.
bool indSeccDiscovery(const DiscoveryInputs& in, IListenPorts& ports, bool& prepared, bool& tlsUsed);

} // namespace V2G
