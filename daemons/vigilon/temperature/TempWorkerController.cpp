/*
 * Runs one temperature check in its own thread. The timer lives in the controller's thread and its
 * timeouts are queued to the worker, whose reports come back the same way, so neither side needs a
 * lock for them. onReloadParameters() is the single switch: it reads the stored parameters and
 * brings thread, bus object, connections and timer to the active or inactive state. It runs once
 * at construction and again on each reload.
 */
#include "temperature/TempWorkerController.h"

#include "temperatureAdaptorInterface.h"
#include "vaultclient/iVaultClient.h"
#include "workers/WorkerSupport.h"

#include <QDBusConnection>
#include <QDebug>

TempWorkerController::TempWorkerController(const QString& sensorName, PersClient::iVaultClient* store,
                                           iBusLink* coprocessor, QDBusConnection* connection, QObject* parent)
    : QObject(parent)
    , m_worker(sensorName, store, coprocessor)
    , m_adaptor(new temperatureAdaptorInterface(&m_worker))
    , m_connection(connection)
    , m_thread(this)
    , m_checkTimer(this)
    , m_store(store)
    , m_daemon(parent)
{
    // Possible because the worker has no parent. Its own timers are its children and move along,
    // and they fire only while m_thread runs.
    m_worker.moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("W_") + sensorName);
    connect(&m_checkTimer, &QTimer::timeout, &m_worker, &TemperatureWorker::checkTemperature);
    if (m_daemon) {
        // Connected by text because the daemon is known here only as a QObject.
        connect(m_daemon, SIGNAL(reloadParameters()), this, SLOT(onReloadParameters()), Qt::UniqueConnection);
        connect(m_daemon, SIGNAL(reloadParameters()), &m_worker, SLOT(onReloadParameters()), Qt::UniqueConnection);
    }
    onReloadParameters();
}

TempWorkerController::~TempWorkerController()
{
    m_checkTimer.stop();
    m_connection->unregisterObject(QStringLiteral("/") + m_worker.name(), QDBusConnection::UnregisterTree);
    // m_thread is destroyed before m_worker, the reverse of their declaration, and must no longer
    // run by then.
    vigilon::bringHome(m_worker, m_thread);
}

void TempWorkerController::onReloadParameters()
{
    const QString name = m_worker.name();
    const vigilon::TestParameters parameters = vigilon::readTestParameters(*m_store, name);
    m_active = parameters.active;
    m_checkTimer.setInterval(parameters.timerMs);
    const QString path = QStringLiteral("/") + name;
    if (m_active) {
        // Does nothing if the thread already runs, as on a reload that leaves the test active.
        m_thread.start(QThread::InheritPriority);
        if (!m_connection->isConnected()
            || !m_connection->registerObject(path, &m_worker, QDBusConnection::ExportAdaptors))
            qCritical() << "Could not register TemperatureWorker for" << name << "!";
        // An empty list means "not connected". Without this test a further reload would append
        // invalid handles, which is what UniqueConnection returns for duplicates.
        if (m_activeConnections.isEmpty()) {
            m_activeConnections << connect(&m_worker, &TemperatureWorker::reportTemperatureStates, this,
                                           &TempWorkerController::onReportTemperatureStates, Qt::UniqueConnection);
            if (m_daemon)
                m_activeConnections << connect(this, SIGNAL(updateTemperatureStates()), m_daemon,
                                               SLOT(onUpdateTemperatureStates()), Qt::UniqueConnection);
            m_activeConnections << connect(&m_worker, &TemperatureWorker::triggerWatchdog, this,
                                           &TempWorkerController::onTriggerWatchdog, Qt::UniqueConnection);
        }
        // Restarts a running timer too, so after a reload the next check is a full interval away.
        m_checkTimer.start();
    } else {
        m_checkTimer.stop();
        // Only these connections are dropped; those of the check timer and of reloadParameters()
        // stay for the next activation.
        for (const QMetaObject::Connection& connection : qAsConst(m_activeConnections))
            disconnect(connection);
        m_activeConnections.clear();
        m_connection->unregisterObject(path, QDBusConnection::UnregisterTree);
        // Ended here, not only told to: a start() while it winds down would do nothing.
        m_thread.quit();
        m_thread.wait();
    }
}

void TempWorkerController::onReportTemperatureStates(bool warningState, bool errorState)
{
    // Runs in the controller's thread, though the worker emits in its own.
    m_warningState = warningState;
    m_errorState = errorState;
    Q_EMIT updateTemperatureStates();
}

void TempWorkerController::onTriggerWatchdog()
{
    m_watchdogSeen = true;
}
