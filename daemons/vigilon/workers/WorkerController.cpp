#include "workers/WorkerController.h"

#include "workers/EmmcWorker.h"
#include "workers/Worker.h"
#include "workers/WorkerSupport.h"

#include "benchmarks/EMMCBenchmark.h"
#include "benchmarks/RamBenchmark.h"
#include "ram/RamWorker.h"

#include "EMMCBenchmarkAdaptor.h"
#include "RamBenchmarkAdaptor.h"
#include "emmcAdaptorInterface.h"
#include "ramAdaptorInterface.h"
#include "vaultclient/iVaultClient.h"

#include <QDBusConnection>
#include <QDebug>

WorkerController::WorkerController(EmmcWorker* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                                   QObject* parent)
    : WorkerController(worker, new emmcAdaptorInterface(worker), store, connection, parent)
{
}

WorkerController::WorkerController(RamWorker* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                                   QObject* parent)
    : WorkerController(worker, new ramAdaptorInterface(worker), store, connection, parent)
{
}

WorkerController::WorkerController(EMMCBenchmark* worker, PersClient::iVaultClient* store,
                                   QDBusConnection* connection, QObject* parent)
    : WorkerController(worker, new EMMCBenchmarkAdaptor(worker), store, connection, parent)
{
}

WorkerController::WorkerController(RamBenchmark* worker, PersClient::iVaultClient* store, QDBusConnection* connection,
                                   QObject* parent)
    : WorkerController(worker, new RamBenchmarkAdaptor(worker), store, connection, parent)
{
}

WorkerController::WorkerController(Worker* worker, QDBusAbstractAdaptor* adaptor, PersClient::iVaultClient* store,
                                   QDBusConnection* connection, QObject* parent)
    : QObject(parent)
    , m_worker(worker)
    , m_adaptor(adaptor)
    , m_connection(connection)
    , m_thread(this)
    , m_timer(this)
    , m_daemon(parent)
    , m_store(store)
{
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, m_worker, &Worker::onInitialize);
    m_thread.setObjectName(QStringLiteral("W_") + m_worker->identifier());
    connect(m_worker, &Worker::moveObjectToWorkerThread, this, &WorkerController::onMoveObjectToWorkerThread,
            Qt::QueuedConnection);
    connect(&m_timer, &QTimer::timeout, m_worker, &Worker::runTest);
    if (m_daemon) {
        connect(m_daemon, SIGNAL(reloadParameters()), this, SLOT(onReloadParameters()), Qt::UniqueConnection);
        connect(m_daemon, SIGNAL(reloadParameters()), m_worker, SLOT(onReloadParameters()), Qt::UniqueConnection);
    }
    onReloadParameters();
}

WorkerController::~WorkerController()
{
    m_timer.stop();
    m_connection->unregisterObject(QStringLiteral("/") + identifier(), QDBusConnection::UnregisterTree);
    vigilon::bringHome(*m_worker, m_thread);
    delete m_worker; // takes its adaptor along
}

QString WorkerController::identifier() const
{
    return m_worker ? m_worker->identifier() : QStringLiteral("unknown");
}

void WorkerController::onReloadParameters()
{
    const QString id = identifier();
    const vigilon::TestParameters parameters = vigilon::readTestParameters(*m_store, id);
    m_active = parameters.active;
    m_timer.setInterval(parameters.timerMs);
    const QString path = QStringLiteral("/") + id;
    if (m_active) {
        m_thread.start(QThread::InheritPriority);
        if (!m_connection->isConnected()
            || !m_connection->registerObject(path, m_worker, QDBusConnection::ExportAdaptors))
            qCritical() << "Could not register worker for" << id << "!";
        m_timer.start();
    } else {
        m_timer.stop();
        m_connection->unregisterObject(path, QDBusConnection::UnregisterTree);
        // Ended here, not only told to: a start() while it winds down would do nothing and
        // leave the check without a thread.
        m_thread.quit();
        m_thread.wait();
    }
}

void WorkerController::takeBack(QObject& object)
{
    vigilon::moveHome(object, m_thread);
}

void WorkerController::onMoveObjectToWorkerThread(QObject* objectToMove)
{
    if (objectToMove)
        objectToMove->moveToThread(&m_thread);
}
