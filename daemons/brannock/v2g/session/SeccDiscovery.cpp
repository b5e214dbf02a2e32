#include "v2g/session/SeccDiscovery.h"

#include <QDebug>

namespace V2G {

namespace {
constexpr int kListenTries = 3;
constexpr std::uint8_t kSecurityTls = 0;
constexpr std::uint8_t kSecurityNone = 16;

bool openListenSocket(bool fixedPort, IListenPorts& ports)
{
    for (int attempt = 0; attempt < kListenTries; ++attempt) {
        std::uint16_t port = 0;
        if (!ports.openListen(fixedPort, port))
            continue;
        ports.setListenPort(port);
        return true;
    }
    qCritical() << "[SCC] ERROR Setting V2G listen socket";
    return false;
}
} // namespace

bool indSeccDiscovery(const DiscoveryInputs& in, IListenPorts& ports, bool& prepared, bool& tlsUsed)
{
    qInfo() << "[SCC] IndSECCDiscovery, security:" << in.security;
    if (!prepared) {
        prepared = true;
        if (!openListenSocket(in.fixedPort, ports))
            return false;
    }
    // Every request gets the transport it asks for, where the station offers it: a vehicle
    // that asks again, or otherwise, connects as the last answer told it. After a failed TLS
    // attempt the retry goes without TLS.
    tlsUsed = in.security == kSecurityTls && in.pncTlsEnabled && in.hasCertificates && in.failedAttempts == 0;
    qInfo().noquote().nospace() << "[SCC] TLS mode is " << (tlsUsed ? "On" : "Off");
    ports.setTransportSecurity(tlsUsed ? kSecurityTls : kSecurityNone);
    return true;
}

} // namespace V2G
