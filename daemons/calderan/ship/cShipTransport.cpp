#include "cShipTransport.h"

#include "ShipConnectionHandler.h"
#include "ZezSecurityHandler.h"
#include "cShipControl.h"
#include "config/cConfigurationHandler.h"

#include <zez/zez_default_ship_transport.h>

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

QString text(const std::string& value) { return QString::fromStdString(value); }

bool trustedEnough(const zez_ship::TrustLevel& level)
{
    return level.user >= zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED;
}

} // namespace

cShipTransport::cShipTransport(cConfigurationHandler& configuration, cShipControl* control)
    : m_control(control), m_configuration(configuration)
{
}

cShipTransport::~cShipTransport()
{
    if (m_stack) {
        m_stack->shutdown();
        m_stack->serverJoin();
        m_stack.reset();
    }
    m_discovery.reset();
    m_connections.reset();
}

bool cShipTransport::initializeShip(const QString& /*name*/, std::shared_ptr<shipSecurityHandler> security,
                                    std::shared_ptr<zez_spine::SpineLink> link)
{
    qInfo() << "[ShipTransport] Initialize SHIP";
    if (!security || !link) {
        qCritical() << "[ShipTransport] Invalid security handler. Cannot initialize SHIP.";
        qWarning() << "[ShipTransport] Error initializing SHIP Stack in ShipControl";
        return false;
    }
    m_spineHandler = link->getConnectionHandler();
    m_connections = std::make_unique<ShipConnectionHandler>(m_spineHandler.get(), this);
    m_security = std::move(security);
    const auto configuration = m_configuration.toZezTransportConfig()->getShipConfiguration();
    m_stack = std::make_unique<zez_ship::ShipStack>(configuration, m_security, m_connections->getShipNodeFactory());
    const int result = m_stack->initialize();
    if (result == 0)
        return true;
    qWarning() << "[ShipTransport] Failed to initialize the SHIP Stack " << result;
    qWarning() << "[ShipTransport] Error initializing SHIP Stack in ShipControl";
    return false;
}

QString cShipTransport::getOwnSKI() const
{
    return m_stack ? QString::fromUtf8(m_stack->getSki().c_str()) : QString();
}

bool cShipTransport::startServer()
{
    if (!m_stack) {
        qWarning() << "[ShipTransport] Ship Driver not set";
        return false;
    }
    const std::vector<std::string> addresses{m_configuration.m_bindAddress.toStdString()};
    qInfo().nospace() << "[ShipTransport] Starting SHIP Server " << m_configuration.m_bindAddress << ":"
                      << m_configuration.m_shipPort;
    m_stack->initializeServer(addresses, uint16_t(m_configuration.m_shipPort), kPath);
    return m_stack->startServer();
}

void cShipTransport::stopServer()
{
    if (!m_stack) {
        qWarning() << "[ShipTransport] stopServer - Ship Driver not set";
        return;
    }
    qInfo() << "[ShipTransport] Stop Server";
    m_stack->stopServer();
    m_stack->serverJoin();
}

bool cShipTransport::registerOwnService()
{
    return m_discovery->registerService(m_configuration.m_shipId.toStdString(), kPath, m_stack->getSki(),
                                        m_configuration.m_bindAddress.toStdString(),
                                        uint16_t(m_configuration.m_shipPort));
}

bool cShipTransport::startDiscovery(bool registerFlag)
{
    if (!m_stack) {
        qWarning() << "[ShipTransport] Ship Driver not set";
        return false;
    }
    if (!m_discovery) {
        const std::string serviceType = std::string("_") + "ship" + "._tcp";
        const std::string domain = "local";
        qInfo().nospace() << "[ShipTransport] Create Discovery instance serviceType=" << text(serviceType)
                          << ", domain=" << text(domain);
        // The transport outlives its discovery: the listener is shared without ownership.
        m_discovery = std::make_unique<zez_ship_discovery::ShipDiscovery>(
            serviceType, domain, std::shared_ptr<zez_ship_discovery::ShipDiscoveryListener>(std::shared_ptr<void>(), this));
        m_discovery->setBrand(m_configuration.m_brand.toStdString());
        m_discovery->setModel(m_configuration.m_model.toStdString());
        m_discovery->setType(m_configuration.m_deviceType.toStdString());
        m_discovery->setRegister(registerFlag);
        m_discovery->setServiceInstanceLabel(m_configuration.m_shipIdCopy.toStdString());
        registerOwnService();
        m_discovery->startServiceResolver();
    } else {
        if (!m_discovery->isServiceRegistered())
            registerOwnService();
        if (!m_discovery->isServiceResolverRunning())
            m_discovery->startServiceResolver();
    }
    const bool registered = m_discovery->isServiceRegistered();
    const bool resolving = m_discovery->isServiceResolverRunning();
    if (registered && resolving)
        return true;
    qInfo().noquote() << "[ShipTransport] Could not start Service Discovery " << boolText(registered)
                      << boolText(resolving);
    return false;
}

void cShipTransport::stopDiscovery()
{
    if (!m_discovery) {
        qWarning() << "[ShipTransport] stopDiscovery - Ship Discovery not set";
        return;
    }
    qInfo() << "[ShipTransport] Stopping Discovery";
    m_discovery->unregisterService();
    m_discovery->stopServiceResolver();
}

bool cShipTransport::isRegister() const { return m_discovery && m_discovery->isServiceRegistered(); }

bool cShipTransport::connectToHost(const zez_ship::Uri& uri, const std::string& hostName, const std::string& ski)
{
    if (!m_stack)
        return false;
    if (m_stack->isConnected(ski)) {
        qInfo() << "[ShipTransport] ConnectTo to already connected service requested " << text(ski);
        return false;
    }
    qInfo() << "[ShipTransport] Connect to " << text(hostName);
    if (m_stack->connectTo(uri, hostName))
        return true;
    qInfo() << "[ShipTransport] Hostname failed - try IP again";
    return m_stack->connectTo(uri, std::string());
}

bool cShipTransport::closeConnection(const std::string& id)
{
    if (!m_connections)
        return false;
    m_connections->closeConnection(id);
    return true;
}

bool cShipTransport::isConnected(const zez_ship_discovery::ShipService& service) const
{
    const bool connected = m_stack && m_stack->isConnected(service.ski);
    qInfo() << "[ShipTransport] " << text(service.ski) << " is " << (connected ? "connected" : "not connected");
    return connected;
}

bool cShipTransport::hasValidCertificate(const zez_ship_discovery::ShipService& service) const
{
    return m_security && m_security->getCertificate(service.shipId, service.ski).isValid();
}

zez_ship::TrustLevel cShipTransport::getUserTrust(const zez_ship_discovery::ShipService& service) const
{
    if (!m_security) {
        qWarning() << "[ShipTransport] Could not access security handler";
        zez_ship::TrustLevel none;
        none.user = 0;
        return none;
    }
    return m_security->getTrustLevel(service.shipId, service.ski);
}

QString cShipTransport::getJsonDiscoveredServiceList(cActiveEMSClient* activeEms)
{
    if (!m_discoveryListener)
        return QString();
    return QString::fromUtf8(
        QJsonDocument(m_discoveryListener->getDetectedDeviceList(activeEms)).toJson(QJsonDocument::Compact));
}

void cShipTransport::getDetectedEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services)
{
    if (m_discoveryListener)
        m_discoveryListener->getDetectedEEBusServices(services);
}

void cShipTransport::tryReconnect()
{
    qInfo() << "[ShipTransport] tryReconnect";
    if (!m_reconnectMutex.tryLock()) {
        qWarning() << "[ShipTransport] Multiple Reconnects detected";
        return;
    }
    if (m_discoveryListener) {
        const auto services = m_discoveryListener->getDetectedDeviceMap();
        for (auto it = services.cbegin(); it != services.cend(); ++it) {
            if (!it.value())
                continue;
            const zez_ship_discovery::ShipService copy = *it.value();
            connectIfKnown(copy);
        }
    } else {
        qWarning() << "[ShipTransport] Discovery Listener not set";
    }
    m_reconnectMutex.unlock();
}

void cShipTransport::connectIfKnown(const zez_ship_discovery::ShipService& service)
{
    if (!m_stack || service.ski == m_stack->getSki())
        return;
    if (!isConnected(service) && hasValidCertificate(service) && trustedEnough(getUserTrust(service)))
        connectToService(service);
}

// Discovery and the reconnect pass connect the same way, and both report a success.
bool cShipTransport::connectToService(const zez_ship_discovery::ShipService& service)
{
    const QString url = m_discoveryListener->getIPFromSKI(text(service.ski));
    if (!connectToHost(zez_ship::Uri(url.toStdString()), service.hostName, service.ski))
        return false;
    qWarning() << "[ShipTransport] Try Reconnect successful - Connected to trusted service "
               << text(service.instanceName);
    return true;
}

void cShipTransport::printServiceInfo(const zez_ship_discovery::ShipService& service)
{
    const QString uri = QStringLiteral("wss://%1:%2%3").arg(text(service.hostName)).arg(service.port).arg(text(service.path));
    qInfo().nospace() << "[ShipTransport]    B/M/T      : " << text(service.brand) << " / "
                      << text(service.model) << " / " << text(service.type);
    qInfo().nospace() << "[ShipTransport]    ID / SKI   : " << text(service.shipId) << " / " << text(service.ski);
    qInfo().nospace() << "[ShipTransport]    Hostname   : " << text(service.hostName);
    qInfo().nospace() << "[ShipTransport]    P / P / R  : " << service.port << " / " << text(service.path)
                                << " / " << boolText(service.registerFlag);
    qInfo().nospace() << "[ShipTransport]    URI        : " << uri;
    qInfo().nospace() << "[ShipTransport]    IP / IF    : " << text(service.address) << " / "
                                << service.interfaceIndex;
}

void cShipTransport::onConnect(ShipConnection* connection)
{
    const int count = ++m_activeConnections;
    qInfo() << "[ShipTransport] onConnect - Active clients: " << count;
    m_control->onConnect(connection);
}

void cShipTransport::onClose(ShipConnection* connection, int code, const std::string& reason, bool dataExchangeWasEnabled)
{
    int count = m_activeConnections.load();
    while (true) {
        if (count <= 0) {
            qWarning() << "[ShipTransport] Too many onClose calls!";
            m_activeConnections = 0;
            break;
        }
        if (m_activeConnections.compare_exchange_weak(count, count - 1))
            break;
    }
    m_control->onClose(connection, code, reason);
    if (connection && m_connections)
        m_connections->removeConnection(connection, dataExchangeWasEnabled);
}

void cShipTransport::onDataExchangeEnabled(ShipConnection* connection)
{
    if (m_connections)
        m_connections->onDataExchangeEnabled(connection);
    m_control->onDataExchangeEnabled(connection);
}

zez_ship::TrustLevel cShipTransport::onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                                        const zez_ship::X509Certificate& certificate)
{
    return m_control->onTrustCertificate(connection, ski, certificate);
}

uint16_t cShipTransport::onValidatePin(ShipConnection*, const std::string&) { return 0; }

void cShipTransport::onServiceAdded(const zez_ship_discovery::ShipService& service)
{
    qInfo() << "[ShipTransport] Service Added:";
    printServiceInfo(service);
    if (!m_discoveryListener) {
        qWarning() << "[ShipTransport] Discovery Listener not set";
        return;
    }
    m_discoveryListener->serviceAdded(service);
    if (!m_stack || service.ski != m_stack->getSki()) {
        const QString connected = m_control->json_connectedDevice();
        if (connected.isEmpty() || QJsonDocument::fromJson(connected.toUtf8()).object().isEmpty()) {
            if (!isConnected(service) && (service.registerFlag || hasValidCertificate(service))
                && trustedEnough(getUserTrust(service))) {
                qWarning() << "[ShipTransport] Connect to trusted service " << text(service.instanceName);
                connectToService(service);
            }
        } else {
            qWarning() << "[ShipTransport] Already a client connected";
        }
    }
    m_control->deviceListChanged();
}

void cShipTransport::onServiceRemoved(const zez_ship_discovery::ShipService& service)
{
    qInfo() << "[ShipTransport] Service Removed:";
    printServiceInfo(service);
    if (!m_discoveryListener) {
        qWarning() << "Discovery Listener not set";
        return;
    }
    m_discoveryListener->serviceRemoved(service);
    m_control->deviceListChanged();
}

void cShipTransport::onOwnServiceRegistered(const zez_ship_discovery::ShipService& service)
{
    if (!m_discoveryListener) {
        qWarning() << "[ShipTransport] onOwnServiceRegistered - Discovery Listener not set";
        return;
    }
    m_discoveryListener->ownServiceRegistered(service);
}

void cShipTransport::onOwnServiceRemoved(const zez_ship_discovery::ShipService& service)
{
    if (!m_discoveryListener) {
        qWarning() << "[ShipTransport] onOwnServiceRemoved - Discovery Listener not set";
        return;
    }
    m_discoveryListener->ownServiceRemoved(service);
}
