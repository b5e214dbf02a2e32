#pragma once
// Drives one worker: its thread "W_<identifier>", the timer of its test, and its object on the
// bus, switched on and off by the test's two stored parameters.

#include <QObject>
#include <QThread>
#include <QTimer>

class EMMCBenchmark;
class EmmcWorker;
class RamBenchmark;
class RamWorker;
class QDBusAbstractAdaptor;
class QDBusConnection;
class Worker;

namespace PersClient {
class iVaultClient;
}

class WorkerController : public QObject
{
    Q_OBJECT
public:
    WorkerController(EmmcWorker* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                     QObject* parent);
    WorkerController(RamWorker* worker, PersClient::iVaultClient* store, QDBusConnection* connection, QObject* parent);
    WorkerController(EMMCBenchmark* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                     QObject* parent);
    WorkerController(RamBenchmark* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                     QObject* parent);
    ~WorkerController() override;

    QString identifier() const;
    bool isActive() const { return m_active; }
    Worker* worker() const { return m_worker; }
    // Moves an object the worker handed to its thread back to the caller's thread.
    void takeBack(QObject& object);

public Q_SLOTS:
    void onReloadParameters();
    void onMoveObjectToWorkerThread(QObject* objectToMove);

private:
    WorkerController(Worker* worker, QDBusAbstractAdaptor* adaptor, PersClient::iVaultClient* store,
                     QDBusConnection* connection, QObject* parent);

    bool m_active = true;
    Worker* m_worker;
    QDBusAbstractAdaptor* m_adaptor;
    QDBusConnection* m_connection;
    QThread m_thread;
    QTimer m_timer;
    QObject* m_daemon;
    PersClient::iVaultClient* m_store;
};
