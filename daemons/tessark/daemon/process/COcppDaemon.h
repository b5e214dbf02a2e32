#pragma once
// The process object of the OCPP 2.0.1 daemon: builds every component in a fixed order,
// then drives the start-up (setup, persistency), the start of the charge point once the hub
// has its initial data, and the stops (termination signal, sleep, factory reset).

#include "CProcess.h"
#include "core/DatabaseId.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include <memory>

class CCANBasedSetup;
class CChargePointImpl;
class CDatabase;
class CErrorHandler;
class COCPP2DbusServiceImpl;
class COcpp2Persistency;
class FaultwardenDbusInterface;
class PersistencyDbusInterface;
template <typename T>
class tBusLink;

namespace ocpp {
class CWSGateway;
}

class COcppDaemon : public CProcess
{
    Q_OBJECT
public:
    // Delays of the scheduled exits; tests shorten them through TESSARK_EXIT_DELAY_MS.
    static constexpr int kExitDelayMs = 8000;

    COcppDaemon(int& argc, char** argv);
    ~COcppDaemon() override;

signals:
    void sigTriggerShutdown(int retCode);

private slots:
    void initializeStart();
    void initializeCP();
    void onSystemShutdownRequested();
    void onFactoryReset();
    void onDisable();
    void onShutdown(int retCode);
    void onDatabaseDataUpdated(DatabaseId id);

private:
    void scheduleExit(int retCode);
    // The product-setup code (error id 0) passive for a valid setup, else active.
    void judgeSetup(bool valid);

    QString m_configurationPath;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    std::unique_ptr<tBusLink<FaultwardenDbusInterface>> m_troubleCodeLink;
    std::unique_ptr<CCANBasedSetup> m_setup;
    std::unique_ptr<CDatabase> m_hub;
    std::unique_ptr<COcpp2Persistency> m_persistency;
    std::unique_ptr<ocpp::CWSGateway> m_gateway;
    std::unique_ptr<CErrorHandler> m_errorHandler;
    std::unique_ptr<CChargePointImpl> m_chargePoint;
    std::unique_ptr<COCPP2DbusServiceImpl> m_service;
    std::unique_ptr<PersistencyDbusInterface> m_persistencyService;
    bool m_chargePointRequested = false;
    bool m_exitScheduled = false;
    bool m_stopping = false;
    int m_exitDelayMs = kExitDelayMs;
};
