/*
 * Joins SHIP connections to a SPINE link. The factory makes a node for a connection; once data
 * exchange is enabled, the node registers a transport with the link under its connection id.
 * Incoming bytes are parsed into datagrams for the link, and outgoing datagrams are written as
 * JSON bytes through the transport back to the node. Nodes refer to the factory's trust list and
 * report callback, so the factory must outlive them.
 */
#include "SpineOverShip.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace eebustools {

using zez_ship::Bytes;

namespace {

class Node;

// The link's view of one SHIP connection in data exchange.
class Transport : public zez_spine::TransportConnection
{
public:
    // Holding the node weakly lets the link keep a transport without keeping the connection alive.
    Transport(std::string id, std::weak_ptr<Node> node) : m_id(std::move(id)), m_node(std::move(node)) {}
    std::string getId() const override { return m_id; }
    void sendDatagram(const zez_datagram::Datagram& datagram) override;
    void closeConnection() override;

private:
    std::string m_id;
    std::weak_ptr<Node> m_node;
};

// Must be owned by a shared_ptr, as createShipNode does, since weak_from_this yields an empty
// pointer otherwise and the transport could not send.
class Node : public zez_ship::ShipNode, public std::enable_shared_from_this<Node>
{
public:
    Node(const std::set<std::string>& trusted, std::shared_ptr<zez_spine::TransportConnectionHandler> link,
         const SpineShipFactory::Report& report)
        : m_trusted(trusted), m_link(std::move(link)), m_report(report)
    {
    }

    zez_ship::TrustLevel onTrustCertificate(const std::string& ski, const zez_ship::X509Certificate& certificate) override
    {
        zez_ship::TrustLevel level;
        // The SKI must match an entry exactly, including letter case, and the certificate must be
        // valid; otherwise the level stays at its default.
        if (certificate.isValid() && m_trusted.count(ski) != 0)
            level.user = zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
        return level;
    }
    void onDataExchangeEnabled() override
    {
        m_open = true;
        // Reported before the link hears of the connection, so "connected" precedes whatever the
        // link does with it.
        if (m_report)
            m_report("connected", getSki(), getId());
        m_link->onTransportConnectionAdded(std::make_shared<Transport>(getId(), weak_from_this()));
    }
    void onMessage(const Bytes& payload) override
    {
        m_link->onDatagramReceived(zez_datagram::Datagram::fromJson(std::string(payload.begin(), payload.end())),
                                   getId());
    }
    void onClose(int code, const std::string& reason) override
    {
        if (m_report)
            m_report("closed", getSki(), std::to_string(code) + " " + reason);
        // A connection that ended before data exchange was never added to the link, so it is
        // reported but not passed on.
        if (m_open)
            m_link->onTransportConnectionClosed(getId());
    }

private:
    const std::set<std::string>& m_trusted;
    std::shared_ptr<zez_spine::TransportConnectionHandler> m_link;
    const SpineShipFactory::Report& m_report;
    bool m_open = false;
};

void Transport::sendDatagram(const zez_datagram::Datagram& datagram)
{
    // Once the node is gone the datagram is dropped silently.
    if (auto node = m_node.lock()) {
        const std::string text = datagram.toJson();
        node->sendWrittenMessage(Bytes(text.begin(), text.end()));
    }
}

void Transport::closeConnection()
{
    if (auto node = m_node.lock())
        node->close();
}

// read turns the open file into an OpenSSL object and write encodes it. The object stays with the
// caller, which knows the matching free function.
template <typename Read, typename Write>
Bytes pemFileToDer(const std::string& path, Read read, Write write)
{
    Bytes out;
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return out;
    auto* object = read(file);
    std::fclose(file);
    // A null pointer makes the i2d functions allocate the buffer themselves, so it has to be
    // released with OPENSSL_free after copying.
    unsigned char* der = nullptr;
    const int length = object ? write(object, &der) : -1;
    if (length > 0)
        out.assign(der, der + length);
    OPENSSL_free(der);
    return out;
}

} // namespace

SpineShipFactory::SpineShipFactory(std::set<std::string> trustedSkis,
                                   std::shared_ptr<zez_spine::TransportConnectionHandler> link, Report report)
    : m_trusted(std::move(trustedSkis)), m_link(std::move(link)), m_report(std::move(report))
{
}

std::shared_ptr<zez_ship::ShipNode> SpineShipFactory::createShipNode()
{
    return std::make_shared<Node>(m_trusted, m_link, m_report);
}

Bytes certificateFileDer(const std::string& path)
{
    // Keeps the object read inside the lambda so that it can be freed here; it stays null when
    // reading failed, which X509_free accepts.
    X509* kept = nullptr;
    Bytes out = pemFileToDer(
        path, [&](FILE* file) { return kept = PEM_read_X509(file, nullptr, nullptr, nullptr); },
        [](X509* certificate, unsigned char** der) { return i2d_X509(certificate, der); });
    X509_free(kept);
    return out;
}

Bytes privateKeyFileDer(const std::string& path)
{
    EVP_PKEY* kept = nullptr;
    Bytes out = pemFileToDer(
        path, [&](FILE* file) { return kept = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr); },
        [](EVP_PKEY* key, unsigned char** der) { return i2d_PrivateKey(key, der); });
    EVP_PKEY_free(kept);
    return out;
}

} // namespace eebustools
