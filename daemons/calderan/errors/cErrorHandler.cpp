/*
 * Turns changes of the provider's support and heartbeat values into trouble codes that are set and
 * cleared over the bus. onDatabaseDataUpdated gets the id of a changed value, a loss starts a
 * one-shot timer, and the expiry slot looks at the state again before it calls setDTC and emits
 * sigNewError. A recovery clears the code at once, without a grace time. Codes reach the bus only
 * after Init has found or been told of the service; until then they are dropped, while sigNewError
 * is still emitted. Watcher and proxy live in the worker thread, the state flags belong to the
 * handler's own.
 */
#include "errors/cErrorHandler.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {

const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");

} // namespace

// Checked at compile time: a renumbering of these ids stops the build instead of shifting the ids
// silently.
static_assert(LoadControlHemsSupport == 87682 && SelfConsumptionHemsSupport == 87683 &&
              CoordinatedChargingHemsSupport == 87685 && HemsHeartbeatTimeout == 87686 && HeartbeatRunning == 87690,
              "update ids the energy manager's peers rely on");

cErrorHandler::cErrorHandler(IEEBusDataProvider& provider, QObject* parent) : QObject(parent), m_provider(provider)
{
    m_worker.setObjectName(QStringLiteral("ErrorHandler"));
}

cErrorHandler::~cErrorHandler()
{
    // quit and wait come before the deletes, because watcher and proxy belong to the worker thread
    // and may only be deleted from here once it has ended. If Init never ran, both calls return at
    // once and the pointers are null.
    m_worker.quit();
    m_worker.wait();
    // The thread is gone; nothing else runs these objects any more.
    delete m_watcher;
    delete m_proxy;
}

void cErrorHandler::Init(QDBusConnection& connection)
{
    // A repeated call with a proxy in place changes nothing. Without one, it keeps the watcher and
    // thread and only looks for the service again.
    if (m_proxy) {
        qInfo("[cErrorHandler] Error Handler ready");
        return;
    }
    if (!m_watcher) {
        // Created without a parent, since an object with a parent can't be moved to another
        // thread.
        m_watcher = new QDBusServiceWatcher(kFaultwarden, connection,
                                            QDBusServiceWatcher::WatchForRegistration |
                                                QDBusServiceWatcher::WatchForUnregistration);
        // Queued, so the slots run in the handler's thread and not in the worker, and m_proxy is
        // changed there.
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cErrorHandler::onFaultwardenServiceStarted,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &cErrorHandler::onFaultwardenServiceStopped,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        m_worker.start(QThread::InheritPriority);
        m_watcher->moveToThread(&m_worker);
    }
    if (connection.isConnected()) {
        // The watcher is already set up, so a service that registers around this lookup is still
        // reported. A failed lookup counts as absent.
        if (quorra::nameHasOwner(connection, kFaultwarden).value_or(false))
            onFaultwardenServiceStarted(kFaultwarden);
    } else {
        qWarning("[cErrorHandler] cErrorHandler service can not be registered. Dbus not connected");
    }
}

void cErrorHandler::onFaultwardenServiceStarted(const QString&)
{
    // The service may be seen both by the lookup in Init and by the watcher; the earlier proxy is
    // then replaced. deleteLater leaves the deletion to the worker's event loop.
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = new FaultwardenDbusInterface(kFaultwarden, QStringLiteral("/"), m_watcher->connection());
    m_proxy->moveToThread(&m_worker);
}

void cErrorHandler::onFaultwardenServiceStopped(const QString&)
{
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = nullptr;
}

void cErrorHandler::setDTC(int id)
{
    // Ids 0 to 4 are accepted and added to kFirstCode, so CoordinatedChargingFailed (3) becomes
    // 0x40102A.
    if (id < HeartbeatTimeout || id > InvalidValues || !m_proxy)
        return;
    // Not awaited: the reply changes nothing here.
    m_proxy->SetDTCActive(kFirstCode + id, QString());
}

void cErrorHandler::setDTCPassive(int id)
{
    if (id < HeartbeatTimeout || id > InvalidValues || !m_proxy)
        return;
    m_proxy->SetDTCPassive(kFirstCode + id);
}

void cErrorHandler::onHemsConnectedChanged(const QString& hems)
{
    // An empty name means disconnected. A connect sets only this flag; the use case flags follow
    // from the provider's updates.
    if (!hems.isEmpty()) {
        m_hemsConnected = true;
        return;
    }
    // A disconnect is no loss of service: no timers.
    m_hemsConnected = m_loadControlActive = m_selfConsumptionActive = m_coordinatedChargingActive = false;
}

void cErrorHandler::onDatabaseDataUpdated(int id)
{
    // The id says only which value changed; the value itself is read from the provider.
    switch (id) {
    case LoadControlHemsSupport:
        useCaseStep(m_loadControlActive, m_provider.GetLoadControlHemsSupport(),
                    "[cErrorHandler] Run Single Shot Load Control", &cErrorHandler::onUseCaseLoadControlErrorTimerExpired,
                    BlackoutProtectionFailed);
        break;
    case SelfConsumptionHemsSupport:
        useCaseStep(m_selfConsumptionActive, m_provider.GetSelfConsumptionHemsSupport(),
                    "[cErrorHandler] Run Single Shot Self consumption",
                    &cErrorHandler::onUseCaseSelfConsumptionErrorTimerExpired, SelfConsumptionFailed);
        break;
    case CoordinatedChargingHemsSupport:
        useCaseStep(m_coordinatedChargingActive, m_provider.GetCoordinatedChargingHemsSupport(),
                    "[cErrorHandler] Run Single Shot Coordinated Charging",
                    &cErrorHandler::onUseCaseCoordinatedChargingErrorTimerExpired, CoordinatedChargingFailed);
        break;
    case HemsHeartbeatTimeout:
        if (m_provider.GetHemsHeartbeatTimeout()) {
            qWarning("[cErrorHandler] Run Single Shot Heartbeat Timer");
            startGraceTimer(&cErrorHandler::onHeartbeatTimeoutTimerExpired);
        }
        break;
    case HeartbeatRunning:
        if (m_provider.GetHeartbeatRunning())
            setDTCPassive(HeartbeatTimeout);
        break;
    default:
        break;
    }
}

// Detects the step from supported to unsupported, so the old flag must be compared before it is
// overwritten. True to false while connected starts a timer; false to false starts none. The flag
// is a reference to the member that the expiry slot reads later.
void cErrorHandler::useCaseStep(bool& active, bool support, const char* text, void (cErrorHandler::*expired)(), int id)
{
    if (m_hemsConnected && active && !support) {
        qWarning("%s", text);
        startGraceTimer(expired);
    }
    active = support;
    if (active)
        setDTCPassive(id);
}

void cErrorHandler::startGraceTimer(void (cErrorHandler::*expired)())
{
    // Never stopped: each expiry decides on the state at its own end.
    QTimer::singleShot(m_graceMs, this, expired);
}

void cErrorHandler::onHeartbeatTimeoutTimerExpired()
{
    // No flag is kept for the heartbeat, so the provider is asked again.
    const bool timedOut = m_provider.GetHemsHeartbeatTimeout();
    qWarning("[cErrorHandler] onHeartbeatTimeoutTimerExpired %s", timedOut ? "true" : "false");
    if (!timedOut)
        return;
    setDTC(HeartbeatTimeout);
    emit sigNewError(HeartbeatTimeout);
}

// The caller passes the flag as it stands at expiry: support that was lost and is back by then
// raises nothing.
void cErrorHandler::useCaseExpired(bool active, const char* expiredText, const char* inactiveText, int id)
{
    qWarning("%s", expiredText);
    if (active)
        return;
    qWarning("%s", inactiveText);
    setDTC(id);
    emit sigNewError(id);
}

void cErrorHandler::onUseCaseLoadControlErrorTimerExpired()
{
    useCaseExpired(m_loadControlActive, "[cErrorHandler] onUseCaseLoadControlErrorTimerExpired",
                   "[cErrorHandler] Load Control got inactive", BlackoutProtectionFailed);
}

void cErrorHandler::onUseCaseSelfConsumptionErrorTimerExpired()
{
    useCaseExpired(m_selfConsumptionActive, "[cErrorHandler] onUseCaseSelfConsumptionErrorTimerExpired",
                   "[cErrorHandler] SelfConsumption got inactive", SelfConsumptionFailed);
}

void cErrorHandler::onUseCaseCoordinatedChargingErrorTimerExpired()
{
    useCaseExpired(m_coordinatedChargingActive, "[cErrorHandler] onUseCaseCoordinatedChargingErrorTimerExpired",
                   "[cErrorHandler] CoordinatedCharging got inactive", CoordinatedChargingFailed);
}
