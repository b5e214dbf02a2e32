#pragma once
// The OCPP 1.6 daemon's process object: it owns the bus connection, the persistency and
// trouble-code clients, the error handler, the setup, the configuration keys, the data store,
// the gateway with its thread, the charge point and the served interface, and carries the
// daemon through its phases: registration with the persistency service, loading of the
// settings, the CSMS link, and shutdown.

#include "link/ErrorId.h"
#include "store/DatabaseId.h"

#include "CProcess.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

class CCertificateHelper;
class CChargePointImpl;
class CDatabase;
class CLogsHandler;
class COCPPDbusService;
class CSystemBasedSetup;
class FaultwardenDbusInterface;
class PersistencyDbusInterface;
class cBusLink;
class cErrorHandler;
template <typename T>
class tBusLink;

namespace PersClient {
class VaultClient;
}
namespace libCommon {
class ITimeProvider;
}
namespace ocpp {
class CChargePointConfiguration;
}
namespace ocpp16 {
class CWSGateway;
}

class COcppDaemon : public CProcess
{
    Q_OBJECT
public:
    COcppDaemon(int& argc, char** argv);
    ~COcppDaemon() override;

    bool isRegistered() const { return m_registered; }
    bool isStarted() const { return m_started; }

signals:
    void persistencyInitialized();
    void sigShutdown(int retCode, bool shutdownFromWebConfig);
    void sigNewErrorOccured(ocpp16::ErrorId id, bool isActive);
    void sigConnectionUri(QString uri);

public slots:
    void onSystemShutdown();
    void onGWSSLHandshakeFailed();
    void registerPersistency();
    void onFactoryReset();
    void onInitialized();
    void onPersistencyInitialized();
    void onNewBasicAuthDetails(QString username, QString password);
    void onShuttingDown(int retCode, bool onlyDisable);
    void onDatabaseDataUpdated(DatabaseId id);

private:
    void stopGateway();
    void registerServiceName();
    bool settingsForOtherVersion();
    bool storePassword(const QString& password);
    void migratePlainPassword();

    QString m_configPath;
    QDBusConnection m_bus;
    std::unique_ptr<PersistencyDbusInterface> m_persistencyProxy;
    std::unique_ptr<cBusLink> m_persistencyLink;
    std::unique_ptr<PersClient::VaultClient> m_vault;
    bool m_registered = false;
    QDBusServiceWatcher m_watcher;
    std::unique_ptr<tBusLink<FaultwardenDbusInterface>> m_troubleCodeLink;
    std::unique_ptr<cErrorHandler> m_errorHandler;
    std::unique_ptr<CSystemBasedSetup> m_setup;
    std::unique_ptr<ocpp::CChargePointConfiguration> m_configuration;
    std::unique_ptr<CDatabase> m_store;
    bool m_connectionDataReceived = false;
    bool m_started = false;
    bool m_readersStarted = false;
    bool m_settingsLoaded = false;
    bool m_nameRegistered = false;
    QThread m_gatewayThread;
    std::unique_ptr<ocpp16::CWSGateway> m_gateway;
    std::unique_ptr<libCommon::ITimeProvider> m_time;
    // Both outlive the charge point, which holds them unowned; the logs handler sends through
    // the charge point's proxy, so it is unplugged and goes first.
    std::unique_ptr<CCertificateHelper> m_certificates;
    std::unique_ptr<CLogsHandler> m_logs;
    QObject* m_chargePointParent = nullptr;
    CChargePointImpl* m_chargePoint = nullptr;
    std::unique_ptr<COCPPDbusService> m_service;
    QTimer m_registerRetry;
};
