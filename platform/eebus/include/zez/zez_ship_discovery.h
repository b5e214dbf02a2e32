#pragma once
// SHIP nodes on mDNS through the system's avahi-daemon: our own service with its TXT record,
// and the peers' services as they come and go. Listener calls come from the discovery
// thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zez_ship_discovery {

namespace detail {
class DiscoveryCore;
}

// One SHIP service as announced: instance, where it is, and its TXT keys.
struct ShipService
{
    std::string instanceName;
    std::string serviceType;
    std::string domain;
    std::string hostName;
    std::string address;
    uint16_t port = 0;
    int interfaceIndex = -1;
    bool own = false;
    // TXT
    std::string shipId;
    std::string path;
    std::string ski;
    bool registerFlag = false;
    std::string brand;
    std::string model;
    std::string type;
};

// Reads the TXT entries ("key=value") of a SHIP service into out: "txtvers=1", "id", "path"
// and a 40-digit "ski" are required, "register" is "true" or "false". False for anything else.
bool readTxtRecord(const std::vector<std::string>& entries, ShipService& out);
// The TXT entries of a service, in the order they are announced.
std::vector<std::string> writeTxtRecord(const ShipService& service);

class ShipDiscoveryListener
{
public:
    virtual ~ShipDiscoveryListener() = default;
    virtual void onServiceAdded(const ShipService& service) = 0;
    virtual void onServiceRemoved(const ShipService& service) = 0;
    virtual void onOwnServiceRegistered(const ShipService& service) = 0;
    virtual void onOwnServiceRemoved(const ShipService& service) = 0;
};

class ShipDiscovery
{
public:
    ShipDiscovery(std::string serviceType, std::string domain, std::shared_ptr<ShipDiscoveryListener> listener);
    ~ShipDiscovery();
    ShipDiscovery(const ShipDiscovery&) = delete;
    ShipDiscovery& operator=(const ShipDiscovery&) = delete;

    void setBrand(const std::string& brand);
    void setModel(const std::string& model);
    void setType(const std::string& type);
    void setRegister(bool registerFlag);
    void setServiceInstanceLabel(const std::string& label);

    // False when no avahi-daemon answers or the entries are refused.
    bool registerService(const std::string& shipId, const std::string& path, const std::string& ski,
                         const std::string& address, uint16_t port);
    void unregisterService();
    bool startServiceResolver();
    void stopServiceResolver();

    bool isServiceRegistered() const;
    bool isServiceResolverRunning() const;

private:
    std::unique_ptr<detail::DiscoveryCore> m_core;
};

} // namespace zez_ship_discovery
