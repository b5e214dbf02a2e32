/*
 * Connects the authorization core to D-Bus: it follows the SECC daemon, exports the core's
 * interface and sends LED events. A start of the SECC daemon, whether found at once or reported
 * later by the watcher, ends in onSCCStarted(), which creates the proxy, connects its changes to
 * the core and passes on the current charge state. A stop discards the proxy, and the next start
 * builds a new one. Publishing is separate and hinges on m_adaptor, which is set only while the
 * interface is exported.
 */
#include "CAuthCoreBus.h"

#include "CChargeAuthCore.h"
#include "CPermiraDBusService.h"

#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace chargeAuth {
namespace core {

namespace {
const QString kSccService = QStringLiteral("de.tolvik.SCC");
const QString kServiceName = QStringLiteral("de.Velmora.permira");
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kLedPath = QStringLiteral("/LEDController");
// Used for two objects: the SECC daemon's and the core's own export.
const QString kRoot = QStringLiteral("/");
} // namespace

CAuthCoreBus::CAuthCoreBus(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    // Queued, so a daemon already running when watchScc() is called is handled from the event
    // loop, after watchScc() has returned, just like one the watcher reports.
    connect(this, &CAuthCoreBus::sigSCCStarted, this, &CAuthCoreBus::onSCCStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

CAuthCoreBus::~CAuthCoreBus()
{
    delete m_scc;
    delete m_sccWatcher;
}

void CAuthCoreBus::watchScc()
{
    if (m_sccWatcher) {
        qWarning() << "[CChargeAuthCore] SCC DBus service watcher already initialized!";
    } else {
        m_sccWatcher = new QDBusServiceWatcher();
        m_sccWatcher->setConnection(m_connection);
        m_sccWatcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(m_sccWatcher, &QDBusServiceWatcher::serviceRegistered, this, &CAuthCoreBus::onSCCStarted, unique);
        connect(m_sccWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &CAuthCoreBus::onSCCStopped, unique);
        m_sccWatcher->addWatchedService(kSccService);
    }
    // Asked after the watcher is set up, so a daemon that starts in between is not missed. It may
    // then be reported twice, which onSCCStarted() copes with. A failed query counts as not
    // registered.
    if (quorra::nameHasOwner(m_connection, kSccService).value_or(false)) {
        qInfo() << "[CChargeAuthCore] SCC DBus service available - start reading immediately";
        Q_EMIT sigSCCStarted();
    } else {
        qWarning().noquote() << "[CChargeAuthCore] SCC DBus service not registered! InterfaceName:" << kSccService;
    }
}

void CAuthCoreBus::onSCCStarted()
{
    // A repeated start keeps a valid proxy and replaces only an invalid one; either way the core
    // is given the state again below.
    if (m_scc) {
        qWarning() << "[CChargeAuthCore] SCC DBus client interface already initialized!";
        if (!m_scc->isValid()) {
            qWarning() << "[CChargeAuthCore] SCC DBus client interface is not valid - trying to reinitialize...";
            m_scc->deleteLater();
            m_scc = new SccDbusInterface(kSccService, kRoot, m_connection);
            if (!m_scc->isValid())
                qCritical() << "[CChargeAuthCore] SCC DBus client interface reinitialized but it is still not valid!";
        }
    } else {
        m_scc = new SccDbusInterface(kSccService, kRoot, m_connection);
        if (!m_scc->isValid())
            qCritical() << "[CChargeAuthCore] Got service started from SCC module but SCC DBus client interface is not valid!";
    }
    if (!m_core)
        return;
    // Connected before the state is read, so a change arriving in between is not lost. The unique
    // flag matters on a repeated start with the same proxy: without it each change would reach the
    // core twice.
    connect(m_scc, &SccDbusInterface::chargingStateChanged, m_core, &CChargeAuthCore::onChargingStateChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_core->onSccStarted(m_scc->ChargeState());
}

void CAuthCoreBus::onSCCStopped()
{
    qWarning() << "[CChargeAuthCore] SCC Service was stopped during runtime";
    // The connection to the core goes with the proxy. Clearing the pointer makes the next start
    // take the branch that creates a fresh one.
    if (m_scc) {
        m_scc->deleteLater();
        m_scc = nullptr;
    }
}

void CAuthCoreBus::publish(QObject* core)
{
    if (m_adaptor) {
        qWarning() << "[CChargeAuthCore] Charge Authorization DBus service already initialized!";
        return;
    }
    // ExportAdaptors exports the adaptors attached to the object, so the adaptor has to exist
    // before registerObject(). The bus name comes last: a client that sees it appear already finds
    // the interface.
    m_adaptor = new CPermiraDBusService(core);
    if (!m_connection.registerObject(kRoot, core, QDBusConnection::ExportAdaptors)) {
        qCritical() << "[CChargeAuthCore] Could not register Charge Authorization DBus service on DBus!";
        m_adaptor->deleteLater();
        // Reset so that a later publish() can try again instead of stopping at the check above.
        m_adaptor = nullptr;
        return;
    }
    if (quorra::nameHasOwner(m_connection, kServiceName).value_or(false)) {
        qInfo().noquote() << "[CChargeAuthCore] Interface" << kServiceName << "already registered!";
    } else if (m_connection.registerService(kServiceName)) {
        qInfo().noquote() << "[CChargeAuthCore] Succesfully registered DBus Service" << kServiceName;
    } else {
        qInfo().noquote() << "[CChargeAuthCore] Could not register service" << kServiceName;
    }
}

// Does nothing when no interface is exported, so calling it twice is harmless.
void CAuthCoreBus::withdraw()
{
    if (!m_adaptor)
        return;
    m_adaptor->deleteLater();
    m_adaptor = nullptr;
    qInfo() << "[CChargeAuthCore] Permira DBus service destroyed";
}

void CAuthCoreBus::sendLedEvent(uint event)
{
    // Built anew for each event, so a system controller that restarted since the last one needs no
    // watching. An event that finds it unavailable is dropped with a warning, not kept for later.
    CLEDControllerDBusInterface led(kSystemController, kLedPath, m_connection);
    if (led.isValid() && led.connection().isConnected()) {
        qInfo() << "[CChargeAuthCore] Set new rfid led status:" << event;
        led.newLEDEvent(event, QString());
    } else {
        qWarning() << "[CChargeAuthCore] Could not trigger rfid led";
    }
}

} // namespace core
} // namespace chargeAuth
