#pragma once
// Which energy manager the station talks to over SHIP: the trust decision of every
// connection, at most one energy manager with data exchange, the wait for a known one after
// start-up, reconnection to trusted ones, the user's requests, and the SHIP state in the data
// provider. Lives in "ShipControlThread"; the stack's threads call the transport callbacks.

#include "TrustStore.h"
#include "cShipDiscover.h"
#include "cShipTransport.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <mutex>
#include <QObject>
#include <QString>

#include <memory>
#include <random>
#include <string>

class cConfigurationHandler;
class CLEDControllerDBusInterface;
class IEEBusDataProvider;
class ZezSecurityHandler;
class shipSecurityHandler;
namespace PersClient {
class iVaultClient;
}
class QTimer;

class cShipControl : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInitialTimeoutMs = 30000;
    static constexpr int kDiscoveryRetryMs = 10000;
    static constexpr uint32_t kLedConnected = 14;
    static constexpr uint32_t kLedDisconnected = 15;

    cShipControl(cConfigurationHandler& configuration, PersClient::iVaultClient& vault,
                 std::shared_ptr<zez_spine::SpineLink> link, IEEBusDataProvider& provider, QObject* parent = nullptr);
    ~cShipControl() override;

    void initialize();
    void stop();

    // Called by the transport in the stack's threads.
    void onConnect(ShipConnection* connection);
    void onClose(ShipConnection* connection, int code, const std::string& reason);
    void onDataExchangeEnabled(ShipConnection* connection);
    zez_ship::TrustLevel onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                            const zez_ship::X509Certificate& certificate);
    void deviceListChanged();
    // Compact JSON, "{}" while no energy manager is active.
    QString json_connectedDevice();

    TrustStore& trustStore() { return m_trustStore; }
    cShipDiscover& discovered() { return m_discover; }
    cShipTransport& transport() { return m_transport; }

public Q_SLOTS:
    void start();
    bool connectTo(const QString& ski, const QString& settingsJson);
    bool removeDeviceFromTrustStore(const QString& deviceName);
    void clearTrustStore();
    void closeCurrentConnection();
    void closeConnection(const QString& transportId);
    void newEMSDeviceInformation(const QJsonObject& details);
    void trustStoreHasChanged(const QString& deviceList);
    void initialTimeoutForHEMSConnection();
    void timeoutForReconnect();
    void startReconnectTimer();
    void stopReconnectTimer();
    void startInitialTimeOutCheck();
    void stopInitialTimeOutCheck();
    void startDiscovery();
    void handleFailedConnectionAttempt(const QString& uri);
    void addPendingTSEntry(const QString& ski);
    void closeConnectionIfActive();

Q_SIGNALS:
    void hemsDisconnect(const QString& id, const QString& ski);
    void sigStartReconnectTimer();
    void sigStopReconnectTimer();
    void sigStartInitialTimeOutCheck();
    void sigStopInitialTimeOutCheck();

private:
    // The active record's identity, read under the lock; both empty while none is active.
    struct Active
    {
        QString id;
        QString ski;
        QJsonObject details;
        bool exists = false;
    };
    Active active();
    QString connectedDeviceLocked() const;
    void refreshEEBusServices();
    QString foundServices();
    void sendLedEvent(uint32_t event);

    cConfigurationHandler& m_configuration;
    IEEBusDataProvider& m_provider;
    std::shared_ptr<zez_spine::SpineLink> m_link;
    std::shared_ptr<shipSecurityHandler> m_shipSecurity;
    TrustStore m_trustStore;
    std::shared_ptr<ZezSecurityHandler> m_zezSecurity;
    // Guards the data-exchange flag and the active record, which holds the connection by its
    // identifier only: closing goes through the connection list, never to a freed node. The SHIP
    // stack's connection threads take it at once: a standard mutex, whose hand-over the thread
    // sanitizer sees.
    mutable std::mutex m_activeMutex;
    bool m_dataExchange = false;
    std::unique_ptr<cActiveEMSClient> m_activeEms;
    cShipDiscover m_discover;
    cShipTransport m_transport;
    QTimer* m_initialTimer = nullptr;
    QTimer* m_reconnectTimer = nullptr;
    std::mt19937 m_random;
    QDBusConnection m_bus;
    std::unique_ptr<CLEDControllerDBusInterface> m_led;
};
