#pragma once
// Owns one TemperatureWorker with its thread "W_<sensor>", check timer and bus object, and
// switches the check on and off from the test's two stored parameters.

#include "temperature/TemperatureWorker.h"

#include <QObject>
#include <QThread>
#include <QTimer>

class QDBusConnection;
class temperatureAdaptorInterface;

class TempWorkerController : public QObject
{
    Q_OBJECT
public:
    TempWorkerController(const QString& sensorName, PersClient::iVaultClient* store, iBusLink* coprocessor,
                         QDBusConnection* connection, QObject* parent);
    ~TempWorkerController() override;

    bool isActive() const { return m_active; }
    TemperatureWorker& worker() { return m_worker; }

Q_SIGNALS:
    void updateTemperatureStates();

public Q_SLOTS:
    void onReportTemperatureStates(bool warningState, bool errorState);
    void onTriggerWatchdog();
    void onReloadParameters();

private:
    TemperatureWorker m_worker;
    // A child of the worker: the bus keeps its own bookkeeping on the adaptor's parent, so
    // the adaptor goes with the worker.
    temperatureAdaptorInterface* m_adaptor;
    QDBusConnection* m_connection;
    QThread m_thread;
    QTimer m_checkTimer;
    bool m_active = true;
    bool m_warningState = false;
    bool m_errorState = false;
    bool m_watchdogSeen = false;
    PersClient::iVaultClient* m_store;
    QObject* m_daemon;
    QList<QMetaObject::Connection> m_activeConnections;
};
