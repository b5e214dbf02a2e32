#pragma once
// The HEMS manager's layer over the stack's SHIP side: the server, the station's mDNS
// announcement and browsing, the SHIP connections, and connecting to trusted energy managers.
// Connection callbacks come from the stack's connection threads, discovery callbacks from its
// discovery thread.

#include "ShipConnection.h"
#include "cShipDiscover.h"

#include "types/eebus/EEBusServiceDetails.h"

#include <zez/zez_ship.h>
#include <zez/zez_ship_discovery.h>
#include <zez/zez_spine.h>

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class cConfigurationHandler;
class cShipControl;
class shipSecurityHandler;
class ShipConnectionHandler;

class cShipTransport : public iShipControl, public zez_ship_discovery::ShipDiscoveryListener
{
public:
    static constexpr const char* kPath = "/ship/";

    cShipTransport(cConfigurationHandler& configuration, cShipControl* control);
    ~cShipTransport() override;
    cShipTransport(const cShipTransport&) = delete;
    cShipTransport& operator=(const cShipTransport&) = delete;

    bool initializeShip(const QString& name, std::shared_ptr<shipSecurityHandler> security,
                        std::shared_ptr<zez_spine::SpineLink> link);
    QString getOwnSKI() const;
    bool startServer();
    void stopServer();
    bool startDiscovery(bool registerFlag);
    void stopDiscovery();
    bool isRegister() const;
    bool connectToHost(const zez_ship::Uri& uri, const std::string& hostName, const std::string& ski);
    bool closeConnection(const std::string& id);
    bool isConnected(const zez_ship_discovery::ShipService& service) const;
    bool hasValidCertificate(const zez_ship_discovery::ShipService& service) const;
    zez_ship::TrustLevel getUserTrust(const zez_ship_discovery::ShipService& service) const;
    int getMaximumConnections() const { return m_maxConnections; }
    void setMaximumConnections(int value) { m_maxConnections = value; }
    int activeConnections() const { return m_activeConnections; }
    QString getJsonDiscoveredServiceList(cActiveEMSClient* activeEms);
    void getDetectedEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services);
    void setDiscoveryListener(iShipDiscovery* listener) { m_discoveryListener = listener; }
    void tryReconnect();
    static void printServiceInfo(const zez_ship_discovery::ShipService& service);

    // iShipControl
    void onConnect(ShipConnection* connection) override;
    void onClose(ShipConnection* connection, int code, const std::string& reason, bool dataExchangeWasEnabled) override;
    void onDataExchangeEnabled(ShipConnection* connection) override;
    zez_ship::TrustLevel onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                            const zez_ship::X509Certificate& certificate) override;
    uint16_t onValidatePin(ShipConnection* connection, const std::string& pin) override;
    void onPinRequest(ShipConnection*) override {}
    void onPinRecallTimeout(ShipConnection*) override {}
    void onPinWrong(ShipConnection*) override {}

    // zez_ship_discovery::ShipDiscoveryListener
    void onServiceAdded(const zez_ship_discovery::ShipService& service) override;
    void onServiceRemoved(const zez_ship_discovery::ShipService& service) override;
    void onOwnServiceRegistered(const zez_ship_discovery::ShipService& service) override;
    void onOwnServiceRemoved(const zez_ship_discovery::ShipService& service) override;

private:
    bool registerOwnService();
    // Algorithms of reconnection: the checks, then the connection by the IP URL.
    void connectIfKnown(const zez_ship_discovery::ShipService& service);
    bool connectToService(const zez_ship_discovery::ShipService& service);

    cShipControl* m_control; // not owned
    std::atomic<int> m_activeConnections{0};
    int m_maxConnections = 0;
    iShipDiscovery* m_discoveryListener = nullptr; // not owned
    std::shared_ptr<shipSecurityHandler> m_security;
    std::unique_ptr<zez_ship::ShipStack> m_stack;
    std::unique_ptr<zez_ship_discovery::ShipDiscovery> m_discovery;
    cConfigurationHandler& m_configuration;
    std::shared_ptr<zez_spine::TransportConnectionHandler> m_spineHandler; // kept for the connections
    std::unique_ptr<ShipConnectionHandler> m_connections;
    QMutex m_reconnectMutex;
};
