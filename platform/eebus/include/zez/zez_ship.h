#pragma once
// The SHIP side of the stack: mutually authenticated TLS websockets carrying SHIP, the node
// callbacks through which the owner decides trust and takes the data, and the security
// handler that holds the own credentials and the peers' trust. Every callback of a node
// comes from its connection's thread; none follows onClose.

#include "zez/zez_default_ship_transport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zez_ship {

namespace detail {
class StackCore;
class Connection;
} // namespace detail

using Bytes = std::vector<uint8_t>;

// An X.509 certificate in DER.
class X509Certificate
{
public:
    X509Certificate() = default;
    explicit X509Certificate(Bytes der) { setData(std::move(der)); }
    const Bytes& getData() const { return m_data; }
    void setData(Bytes der);
    // 40 lower-case hex digits: SHA-1 of the subject public key; empty when not valid.
    const std::string& getSki() const { return m_ski; }
    // Parses, and a subject key identifier extension, when present, names the same key.
    bool isValid() const { return !m_ski.empty(); }

private:
    Bytes m_data;
    std::string m_ski;
};

// The SKI of a DER certificate (see X509Certificate::getSki).
std::string skiOfCertificate(const Bytes& der);

struct TrustLevel
{
    static constexpr uint16_t TRUST_VALUE_USER_UNTRUSTED = 0;
    static constexpr uint16_t TRUST_VALUE_USER_USER_VERIFIED = 32;
    static constexpr uint16_t TRUST_VALUE_PKI_SELF_SIGNED = 8;
    static constexpr uint16_t TRUST_VALUE_2NDFACTOR_NONE = 0;

    uint16_t user = TRUST_VALUE_USER_UNTRUSTED;
    uint16_t pki = TRUST_VALUE_PKI_SELF_SIGNED;
    uint16_t secondFactor = TRUST_VALUE_2NDFACTOR_NONE;

    bool isUserTrusted() const { return user != TRUST_VALUE_USER_UNTRUSTED; }
    bool operator==(const TrustLevel& other) const
    {
        return user == other.user && pki == other.pki && secondFactor == other.secondFactor;
    }
};

// "wss://host:port/path"; host may be an IPv6 address in brackets.
class Uri
{
public:
    Uri() = default;
    explicit Uri(const std::string& text);
    bool isValid() const { return m_valid; }
    const std::string& getScheme() const { return m_scheme; }
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    const std::string& getPath() const { return m_path; }
    std::string log() const;

private:
    bool m_valid = false;
    std::string m_scheme;
    std::string m_host;
    uint16_t m_port = 0;
    std::string m_path;
};

enum class PinRequirement : int { None = 0, Required = 1, Optional = 2 };

// One SHIP connection's owner side. Callbacks come from the connection's thread.
class ShipNode
{
public:
    virtual ~ShipNode();

    virtual void onConnect() {}
    // The peer's certificate before any SHIP message; a value with user trust lets it go on.
    virtual TrustLevel onTrustCertificate(const std::string& ski, const X509Certificate& certificate) = 0;
    virtual uint16_t onValidatePin(const std::string& /*pin*/) { return TrustLevel::TRUST_VALUE_2NDFACTOR_NONE; }
    virtual void onPinRequest() {}
    virtual void onPinRecallTimeout() {}
    virtual void onPinWrong() {}
    virtual void onDataExchangeEnabled() {}
    virtual void onMessage(const Bytes& payload) = 0;
    virtual void onClose(int code, const std::string& reason) = 0;

    // True when the message is queued for a connection in data exchange.
    bool sendMessage(const Bytes& payload);
    // The same for the text of a JSON writer that makes one object of any value (the datagram
    // writer): queued without reading it through again.
    bool sendWrittenMessage(const Bytes& payload);
    // Announces the end to the peer and closes; onClose follows.
    void close();
    const std::string& getId() const { return m_id; }
    std::string getSki() const;
    bool isClient() const { return m_client; }
    TrustLevel getTrustLevel() const;
    PinRequirement getPinRequirement() const;
    void setPin(const std::string& pin);
    void setPinPenaltyTime(uint32_t milliseconds);

private:
    friend class detail::StackCore;
    friend class detail::Connection;
    std::string m_id;
    bool m_client = false;
    std::weak_ptr<detail::Connection> m_connection;
};

class ShipNodeFactory
{
public:
    virtual ~ShipNodeFactory() = default;
    virtual std::shared_ptr<ShipNode> createShipNode() = 0;
};

class ShipSecurityHandler
{
public:
    virtual ~ShipSecurityHandler() = default;
    virtual Bytes getOwnCertificate() = 0;
    virtual Bytes getOwnPrivateKey() = 0;
    virtual std::string getOwnSKI() = 0;
    virtual X509Certificate getCertificate(const std::string& ski) = 0;
    virtual TrustLevel getTrustLevel(const std::string& shipId, const std::string& ski) = 0;
    virtual std::string getId(const X509Certificate& certificate) = 0;
    virtual void setTrustlevel(const std::string& shipId, const std::string& ski, const TrustLevel& level) = 0;
    // What the stack calls once the peer named itself: with the certificate it showed, so an
    // owner can keep it. By default the call without it.
    virtual bool setTrustlevel(const std::string& shipId, const std::string& ski, const X509Certificate& certificate,
                               const TrustLevel& level)
    {
        (void)certificate;
        setTrustlevel(shipId, ski, level);
        return true;
    }
    virtual void revokeTrust(const std::string& ski) = 0;
};

class ShipStack
{
public:
    ShipStack(ShipConfiguration configuration, std::shared_ptr<ShipSecurityHandler> security,
              std::shared_ptr<ShipNodeFactory> factory);
    ~ShipStack();
    ShipStack(const ShipStack&) = delete;
    ShipStack& operator=(const ShipStack&) = delete;

    // 0 on success: the own certificate and key from the security handler make a TLS context.
    int initialize();
    // Port 0: a free port, read back with getServerPort.
    bool initializeServer(const std::vector<std::string>& bindAddresses, uint16_t port, const std::string& path);
    bool startServer();
    void stopServer();
    // Waits until the server thread ended (after stopServer or shutdown).
    void serverJoin();
    // Closes every connection and joins every thread.
    void shutdown();
    uint16_t getServerPort() const;
    std::string getSki() const;
    bool isConnected(const std::string& ski) const;
    // hostName empty: the URI's host.
    bool connectTo(const Uri& uri, const std::string& hostName);

private:
    std::unique_ptr<detail::StackCore> m_core;
};

} // namespace zez_ship
