#pragma once
// The process object: bus connection, value store with its readers, the statistics' bus
// object, persistency registration, the wait for the co-processor's iCAN application, the
// statistics and finally the service name. A factory reset rebuilds the statistics.

#include "store/cDatabase.h"
#include "statistics/CDBusApplication.h"

#include "CProcess.h"
#include "buslink/cBusLink.h"
#include "buslink/tBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QPointer>
#include <QThread>
#include <QTimer>

class CSaltmarshDBus;
class ChargeStatisticHistory;
class ChargeStatisticPowerCurve;
class iCanDbusInterface;

namespace saltmarsh::mqtt_client_service {
class CMqttClientService;
}

class CDaemon : public CProcess
{
    Q_OBJECT
public:
    CDaemon(int& argc, char** argv);
    ~CDaemon() override;

    void registerPersistency();
    // Seams of the statistics objects (history, power curve).
    void createStatistics();
    void deleteStatistics();

    cDatabase& store() { return m_store; }
    CDBusApplication& application() { return m_application; }
    bool statisticsExist() const { return m_statisticsCreated; }

    // The retry and late-initialisation delays (tests shorten nothing: they are the daemon's).
    static constexpr int kRetryMs = 1000;
    static constexpr int kLateInitMs = 800;
    static constexpr quint16 kClientServicePort = 8899;

Q_SIGNALS:
    void sigLateInit();
    void initDefaultValues();

public Q_SLOTS:
    void factoryReset(int ErrorCode);
    void _checkiCanAvailability();
    void onLateInit();

private:
    void retryReregistration();

    QDBusConnection m_connection;
    QDBusConnection m_storeConnection;
    QThread m_persistencyThread;
    QThread m_applicationThread;
    PersistencyDbusInterface m_persistencyProxy;
    cBusLink m_persistencyLink;
    PersClient::VaultClient m_persistency;
    cDatabase m_store;
    CDBusApplication m_application;
    CSaltmarshDBus* m_adaptor; // child of the application object
    QPointer<ChargeStatisticHistory> m_history;
    QPointer<ChargeStatisticPowerCurve> m_powerCurve;
    iCanDbusInterface* m_icanProxy;
    CTimeSyncDBusInterface* m_timeSyncProxy;
    tBusLink<CTimeSyncDBusInterface> m_timeSyncLink;
    saltmarsh::mqtt_client_service::CMqttClientService* m_clientService = nullptr;
    QThread* m_clientServiceThread = nullptr;
    // One wait for the co-processor at a time: a factory reset during the wait restarts it
    // instead of starting a second one that would build a second set of statistics.
    QTimer m_icanRetry;
    bool m_persistencyRegistered = false;
    bool m_statisticsCreated = false;
};
