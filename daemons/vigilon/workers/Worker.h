#pragma once
// Base of the periodic tests run by a WorkerController: the station's idle state from four
// watched services, trouble codes at the trouble-code daemon, the result signal and the
// benchmarks' minute windows.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>

class CUpdateControllerDBusInterface;
class FaultwardenDbusInterface;
class QDBusAbstractInterface;
class QDBusServiceWatcher;
class SccDbusInterface;

namespace PersClient {
class iVaultClient;
}

class Worker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool warning READ warning)
    Q_PROPERTY(bool error READ error)
    Q_PROPERTY(QString identifier READ identifier)
public:
    static const QString kUpdateControllerService;
    static const QString kSccService;
    static const QString kThermalService;
    static const QString kTroubleCodeService;

    Worker(const QString& identifier, PersClient::iVaultClient* store);
    ~Worker() override;

    bool warning() const { return m_warning; }
    bool error() const { return m_error; }
    QString identifier() const { return m_identifier; }
    bool isIdle() const;

    // Asks the trouble-code daemon to set or clear the code while the watch has seen its name
    // on the bus; the reply is not awaited.
    void setDtc(bool active, int code, const QString& freezeFrameText);

    // Whether the current local minute lies in a window of the slot (0: minutes 1-3 of every
    // ten, 1: minutes 6-8).
    static bool isInTestWindow(int slot);
    static bool isInTestWindow(int slot, const QDateTime& now);

    static bool isDBusInterfaceInitialized(QDBusAbstractInterface* interface);

Q_SIGNALS:
    void reportTestResult(const QString& identifier, bool warning, bool error);
    void moveObjectToWorkerThread(QObject* objectToMove);
    void idleChanged(bool idle);

public Q_SLOTS:
    virtual void runTest() = 0;
    virtual void onReloadParameters() = 0;
    virtual void onInitialize();

protected Q_SLOTS:
    void onServiceStarted(const QString& serviceName);
    void onServiceStopped(const QString& serviceName);
    void handleIfDbusInterfaceIsValid(const QString& name);

protected:
    PersClient::iVaultClient* store() const { return m_store; }
    void setResult(bool warning, bool error);

private:
    void emitIdle();

    bool m_warning = false;
    bool m_error = false;
    bool m_troubleCodeQuiet = true;
    const QString m_identifier;
    QDBusConnection m_connection;
    PersClient::iVaultClient* const m_store;
    QDBusServiceWatcher* m_watcher = nullptr;
    CUpdateControllerDBusInterface* m_update = nullptr;
    SccDbusInterface* m_scc = nullptr;
    FaultwardenDbusInterface* m_troubleCodes = nullptr;
    // Written by the proxies' handlers and the service watch, which may run in two threads.
    std::atomic<bool> m_notCharging{false};
    std::atomic<bool> m_noUpdateRunning{false};
    std::atomic<bool> m_thermalPresent{false};
};
