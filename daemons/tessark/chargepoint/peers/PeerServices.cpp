// The peer services the charge point talks to: their proxies are made when a service appears
// on the bus and released when it leaves, so the next appearance makes them anew.

#include "CChargePointImpl.h"

#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "core/CDatabase.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "ocpp/LedInterfaces.h"
#include "clients/frame/BusCall.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace {

// These names serve both for watching the bus and for choosing the branch when a service comes or
// goes. They are compared as whole strings, so they have to match the names on the bus exactly.
const QString kRpMessage = QStringLiteral("de.Velmora.RPMessage");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");

// Releases a proxy this object made; one handed in from outside stays with its owner.
template <typename Proxy>
void release(QObject* owner, QPointer<Proxy>& proxy)
{
    // The QPointer is null if the object was already destroyed elsewhere. deleteLater leaves the
    // object alive until control returns to the event loop, so a slot or call still running on the
    // proxy can finish.
    if (proxy && proxy->parent() == owner)
        proxy->deleteLater();
    // Cleared at once, although the object may live a little longer. The registration slot makes a
    // proxy only where the pointer is null, so this line is what lets a returning service get a
    // new one.
    proxy = nullptr;
}

} // namespace

void CChargePointImpl::ConnectPeerReactions()
{
    // Has to come before the queued connection below: Qt copies the arguments of a queued signal
    // by their meta type and can't deliver a type it doesn't know.
    RegisterDatabaseIdMetaType();
    // Queued, so the reaction runs from this object's event loop and not inside the hub's setter.
    // A case that writes to the hub again, such as the customer limit, therefore doesn't nest its
    // own notice within the first one.
    connect(&m_hub, &CDatabase::sigUpdate, this, &CChargePointImpl::onDatabaseDataUpdated, Qt::QueuedConnection);
    connect(&m_hub, &CDatabase::sigFirmwareStatusChanged, this, &CChargePointImpl::OnFirmwareStatusChanged,
            Qt::QueuedConnection);
    // Direct, in contrast to the hub signals: the event is handed to the LED proxy within the
    // sender's call, in the order in which it was raised.
    connect(&leds::COCPPLedInterface::instance(), &leds::CAbstractLedInterface::sigSendLedEvent, this,
            &CChargePointImpl::onSendLedEvent, Qt::DirectConnection);
    connect(&leds::CRFIDLedInterface::instance(), &leds::CAbstractLedInterface::sigSendLedEvent, this,
            &CChargePointImpl::onSendLedEvent, Qt::DirectConnection);
    m_eeBusService.vendorId = QStringLiteral("de.ostra");
    m_eeBusService.messageId = QStringLiteral("EEBusService");
}

void CChargePointImpl::WatchPeers(QDBusServiceWatcher& watcher)
{
    // In the order the peers already on the bus are taken up: the system controller first.
    const QStringList peers{kSystemController, kRpMessage, kScc, kConnectionManager};
    // The names are watched first and the bus is asked afterwards. The other order would leave a
    // gap in which a service could appear unnoticed. A peer that registers in between may be
    // reported twice, which the registration slot tolerates because it checks for existing
    // proxies.
    for (const QString& name : peers)
        watcher.addWatchedService(name);
    connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this, &CChargePointImpl::onDBusServiceRegistered,
            Qt::QueuedConnection);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CChargePointImpl::onDBusServiceUnregistered,
            Qt::QueuedConnection);
    // A peer that came before the watcher is never announced by it.
    for (const QString& name : peers) {
        // A failed query counts as "not there". The peer is then taken up only when the watcher
        // announces its next registration.
        if (quorra::nameHasOwner(m_bus, name).value_or(false))
            onDBusServiceRegistered(name);
    }
}

// Can be called more than once for the same service: proxies are made only where the pointer is
// empty, and the profiles are simply read again. The slot doesn't wait for other peers, so each
// branch must work without them.
void CChargePointImpl::onDBusServiceRegistered(const QString& serviceName)
{
    const auto queued = Qt::QueuedConnection;
    if (serviceName == kRpMessage) {
        // This object becomes the parent of the proxy, and by that release() later recognizes it
        // as its own. A proxy that was handed in beforehand is kept and not replaced.
        if (!m_iCan)
            m_iCan = new iCanDbusInterface(kRpMessage, QStringLiteral("/iCanController"), m_bus, this);
        return;
    }
    if (serviceName == kScc) {
        // Kept for the charge point's life, its profile signals connected once; the profiles
        // are read whenever the service comes.
        SccDbusInterface* scc = Secc();
        if (!scc->isValid()) {
            qWarning("V2G dbus interface is not valid");
            return;
        }
        // The profiles are pushed into the handler by hand, because change signals don't tell what
        // the service held before it was connected.
        m_profileHandler.onLocalProfilesUpdated(scc->propLocalProfiles());
        m_profileHandler.onEMSProfilesUpdated(scc->propEMSProfiles());
        m_profileHandler.onCSOProfilesUpdated(scc->propCSOProfiles());
        return;
    }
    if (serviceName == kSystemController) {
        if (!m_led) {
            m_led = new CLEDControllerDBusInterface(kSystemController, QStringLiteral("/LEDController"), m_bus, this);
            // A new proxy has not sent anything yet, so the connection state is shown at once
            // instead of at its next change. An invalid proxy stays in the pointer, which is why
            // onSendLedEvent checks isValid as well.
            if (m_led->isValid())
                UpdateConnectionLed();
            else
                qWarning("[ChargePointImpl] SystemController service started but LEDController interface is not valid");
        }
        if (!m_power) {
            m_power = new CPowerControllerDBusInterface(kSystemController, QStringLiteral("/PowerController"), m_bus, this);
            if (m_power->isValid()) {
                // Connected before the client registers, so a sleep indication that follows the
                // registration finds its receiver.
                connect(m_power, &CPowerControllerDBusInterface::indSleep, this, &CChargePointImpl::sigShutdownRequested,
                        queued);
                m_power->registerTarrowClient(QCoreApplication::applicationName());
            } else {
                qWarning("[ChargePointImpl] SystemController service started but PowerController interface is not valid");
            }
        }
        if (!m_update) {
            m_update = new CUpdateControllerDBusInterface(kSystemController, QStringLiteral("/UpdateController"), m_bus,
                                                          this);
            if (!m_update->isValid())
                qWarning("[ChargePointImpl] SystemController service started but UpdateController interface is not valid");
        }
        if (!m_timeSync) {
            m_timeSync = new CTimeSyncDBusInterface(kSystemController, QStringLiteral("/TimeSync"), m_bus, this);
            if (!m_timeSync->isValid())
                qWarning("[ChargePointImpl] SystemController service started but TimeSync interface is not valid");
        }
        // The system-log client outlives its service, so HasProxy decides here, not a null
        // pointer. If it has its proxy already, a return of the system controller doesn't
        // initialize it again.
        if (m_sysLogManager && !m_sysLogManager->HasProxy()) {
            m_sysLogManager->Initialize();
            if (!m_sysLogManager->IsValid())
                qWarning("[ChargePointImpl] SystemController service started but SysLogManager interface is not valid");
        }
        return;
    }
    if (serviceName == kConnectionManager && !m_networkController) {
        m_networkController = new NetworkControllerDbusInterface(kConnectionManager, QStringLiteral("/NetworkController"),
                                                                 m_bus, this);
        if (!m_networkController->isValid()) {
            qWarning("[ChargePointImpl] ConnectionManager service started but NetworkController interface is not valid");
            return;
        }
        // Connected in the same step that makes the proxy. When the service leaves, the
        // connections go with the deleted object, so a return doesn't deliver each signal twice.
        connect(m_networkController, &NetworkControllerDbusInterface::sigNoRoute, this,
                &CChargePointImpl::onNoRouteFound, queued);
        connect(m_networkController, &NetworkControllerDbusInterface::sigNewRouteAdded, this,
                &CChargePointImpl::onNewRouteFound, queued);
        connect(m_networkController, &NetworkControllerDbusInterface::sigGracefulDisconnect, this,
                &CChargePointImpl::onGracfullDisconnection, queued);
        // The signals report changes only. A route that existed before this proxy would stay
        // unknown, so it is asked for once and treated like a new one.
        if (m_networkController->is_backend_reachable())
            onNewRouteFound();
    }
}

void CChargePointImpl::onDBusServiceUnregistered(const QString& serviceName)
{
    // The SECC proxy and the system-log client stay when their service goes.
    if (serviceName == kSystemController) {
        release(this, m_led);
        release(this, m_power);
        release(this, m_update);
        release(this, m_timeSync);
    } else if (serviceName == kRpMessage) {
        release(this, m_iCan);
    } else if (serviceName == kConnectionManager) {
        release(this, m_networkController);
    }
}

void CChargePointImpl::onSendLedEvent(int ledEvent, const QString& ledEventName)
{
    // Without a usable controller the event is dropped, not stored. After a restart of the service
    // the registration slot shows the connection state again, but not the lost event.
    if (!m_led || !m_led->isValid()) {
        qInfo("[CChargePointImpl] Can't access led DBUS");
        return;
    }
    m_led->newLEDEvent(uint(ledEvent), QString());
    qInfo("[CChargePointImpl] Sending LedEvent : %s", qPrintable(ledEventName));
}
