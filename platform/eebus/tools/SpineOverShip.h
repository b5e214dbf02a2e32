#pragma once
// SHIP nodes that carry a SPINE link: a connection in data exchange becomes one of the link's
// transport connections, its messages the link's datagrams, its end the connection's end.
// Trust goes by a fixed list of SKIs. For the tools and benchmarks; the HEMS manager has its own.

#include "zez/zez_ship.h"
#include "zez/zez_spine.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace eebustools {

class SpineShipFactory : public zez_ship::ShipNodeFactory
{
public:
    // Called from the connection's thread: "connected" (detail: the connection id) and
    // "closed" (detail: the code and the reason).
    using Report = std::function<void(const std::string& event, const std::string& ski, const std::string& detail)>;

    SpineShipFactory(std::set<std::string> trustedSkis, std::shared_ptr<zez_spine::TransportConnectionHandler> link,
                     Report report = {});
    std::shared_ptr<zez_ship::ShipNode> createShipNode() override;

private:
    const std::set<std::string> m_trusted;
    std::shared_ptr<zez_spine::TransportConnectionHandler> m_link;
    Report m_report;
};

// Own credentials in DER; no peer is remembered (trust is the factory's list, which the trust
// level of an SKI tells the stack too).
class FixedSecurity : public zez_ship::ShipSecurityHandler
{
public:
    FixedSecurity(zez_ship::Bytes certificate, zez_ship::Bytes key, std::set<std::string> trustedSkis = {})
        : m_certificate(std::move(certificate)), m_key(std::move(key)), m_trusted(std::move(trustedSkis))
    {
    }
    zez_ship::Bytes getOwnCertificate() override { return m_certificate; }
    zez_ship::Bytes getOwnPrivateKey() override { return m_key; }
    std::string getOwnSKI() override { return zez_ship::skiOfCertificate(m_certificate); }
    zez_ship::X509Certificate getCertificate(const std::string&) override { return {}; }
    zez_ship::TrustLevel getTrustLevel(const std::string&, const std::string& ski) override
    {
        zez_ship::TrustLevel level;
        if (m_trusted.count(ski))
            level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
        return level;
    }
    std::string getId(const zez_ship::X509Certificate& certificate) override { return certificate.getSki(); }
    void setTrustlevel(const std::string&, const std::string&, const zez_ship::TrustLevel&) override {}
    void revokeTrust(const std::string&) override {}

private:
    zez_ship::Bytes m_certificate;
    zez_ship::Bytes m_key;
    const std::set<std::string> m_trusted;
};

// A PEM certificate or private key file in DER; empty when unreadable.
zez_ship::Bytes certificateFileDer(const std::string& path);
zez_ship::Bytes privateKeyFileDer(const std::string& path);

} // namespace eebustools
