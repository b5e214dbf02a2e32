// The charge point's wiring: its parts and the gateway at construction, the peer services it
// follows (their proxies made on registration; some released when the service leaves), the
// connection manager's routes, the cloud LED and the data store's notices.

#include "CChargePointImpl.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "logwell/DLT_Logs.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "ocpp/LedInterfaces.h"
#include "station/runtime.h"
#include "store/IDatabase.h"
#include "clients/frame/BusCall.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFileInfo>

using namespace cp16;

namespace {

// Bus names are compared letter by letter, so the differing upper and lower case here must be
// kept.
const QString kNfc = QStringLiteral("de.velmorakro.nfc");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kRpMessage = QStringLiteral("de.Velmora.RPMessage");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");

// Every call of the main thread waits at most this long for its reply.
constexpr int kBusTimeoutMs = 2000;

// The proxy gets no parent, so it lives until release() or ReleasePeers() deletes it. It is
// returned even when the remote interface is not valid, which callers find out with isValid(). The
// timeout is set before the caller can make a first call.
template <typename Proxy>
Proxy* make(const QString& service, const QString& path, QDBusConnection& bus)
{
    auto* proxy = new Proxy(service, path, bus, nullptr);
    proxy->setTimeout(kBusTimeoutMs);
    return proxy;
}

// Deletion waits for the event loop, so a proxy whose signal is just being handled is not
// destroyed under its own code. The pointer is cleared at once, because the next registration
// makes a new proxy only where it finds null.
template <typename Proxy>
void release(QPointer<Proxy>& proxy)
{
    if (proxy)
        proxy->deleteLater();
    proxy = nullptr;
}

} // namespace

// Queued connections make the receiver run later from the event loop and not inside the sender's
// call. The direct ones run within the emit, before the sender goes on. The connections made here
// are not unique, so a second call would run their slots twice for each signal.
void CChargePointImpl::ConnectParts()
{
    const auto queued = Qt::QueuedConnection;
    IConnector* connector = m_parts.connector.get();
    ITransactionMachine* transaction = &connector->Transaction();
    ocpp16::CCentralSystemProxy* proxy = m_proxy.get();
    ConnectCertificates();

    // A message from the CSMS takes two hops: the gateway passes the received data to the proxy,
    // and the proxy's request, response and timeout signals then reach the charge point.
    connect(&m_gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, proxy,
            &ocpp16::CCentralSystemProxy::onWebsocketGatewayDataReceived, queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigReceivedCSMSRequest, this, &CChargePointImpl::onReceivedCSMSRequest,
            queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigReceivedResponse, this, &CChargePointImpl::onReceivedResponse, queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigRequestTimedOut, this, &CChargePointImpl::onRequestTimedOut, queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigResponseTimedOut, this, &CChargePointImpl::onResponseTimedOut, queued);
    connect(connector, &IConnector::sigChangedAvailabilityStatus, this, &CChargePointImpl::onConnectorStateChanged,
            queued);
    connect(connector, &IConnector::sigChangedReadyToCharge, this, &CChargePointImpl::onConnectorReadyToChargeChanged,
            queued);
    connect(&m_gateway, &ocpp16::CWSGateway::sigWebsocketGatewayConnectionStatus, this,
            &CChargePointImpl::onGatewayConnectionStatusChanged, queued);
    connect(&m_timer, &QTimer::timeout, this, &CChargePointImpl::onTimer, queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigNewErrorOccured, this, &CChargePointImpl::onNewErrorOccured, queued);
    // Direct, so that the connector has already reacted to the new state when the machine
    // continues after its emit. Queued, the connector could still show its old status at that
    // point.
    connect(transaction, &ITransactionMachine::sigStateChanged, connector, &IConnector::onTransactionStateChanged,
            Qt::DirectConnection);
    // Passes the machine's error on as the charge point's own signal, turning the plain int into
    // an ErrorId. Naming this as context ends the connection together with the charge point.
    connect(transaction, &ITransactionMachine::sigNewError, this,
            [this](int id, bool isActive) { emit sigNewErrorOccured(ocpp16::ErrorId(id), isActive); });
    connect(&m_gateway, &ocpp16::CWSGateway::sigResetTransactionIds, this, &CChargePointImpl::onTransactionIdsReset,
            queued);
    connect(transaction, &ITransactionMachine::sigTransactionFinishedAfterPowerLoss, this,
            &CChargePointImpl::onTransactionFinishedAfterPowerLoss, Qt::DirectConnection);
    connect(&m_certificateTimer, &QTimer::timeout, this, &CChargePointImpl::onCertificateCheckUpdateHourTimeout, queued);
    // Both LED senders are single instances reached through instance(), not parts of a proxy.
    // These connections therefore stay in place while the LED proxy comes and goes, and
    // onSendLedEvent looks at the current proxy for each event.
    connect(&leds::COCPPLedInterface::instance(), &leds::CAbstractLedInterface::sigSendLedEvent, this,
            &CChargePointImpl::onSendLedEvent, Qt::DirectConnection);
    connect(&leds::CRFIDLedInterface::instance(), &leds::CAbstractLedInterface::sigSendLedEvent, this,
            &CChargePointImpl::onSendLedEvent, Qt::DirectConnection);
    // The routes reported by the connection manager end here: onNoRouteFound, onNewRouteFound and
    // onGracfullDisconnection emit these three signals, and the gateway acts on them from the
    // event loop.
    connect(this, &CChargePointImpl::sigNoRouteToConnect, &m_gateway, &ocpp16::CWSGateway::onNoRouteFound, queued);
    connect(this, &CChargePointImpl::sigStartBackendConnection, &m_gateway,
            &ocpp16::CWSGateway::onStartBackendConnection, queued);
    connect(this, &CChargePointImpl::sigGracefulDisconnectFromBackend, &m_gateway,
            &ocpp16::CWSGateway::onGracefulDisconnection, queued);
    connect(this, &CChargePointImpl::sigPersistencyInitialized, proxy,
            &ocpp16::CCentralSystemProxy::onPersistencyInitialized, queued);
    connect(proxy, &ocpp16::CCentralSystemProxy::sigPersistenceOverflow, this, &CChargePointImpl::onPersistenceOverflow,
            queued);
    ConnectSessions();
}

// The watcher is connected and given its names before the bus is asked for services already
// running, so none can slip through between the two steps. A service that appears just then may be
// handled twice, which makes no second proxy because onDBusServiceRegistered creates one only
// where the pointer is null.
void CChargePointImpl::WatchPeers(QDBusServiceWatcher& watcher)
{
    // Unique, so calling this again with the same watcher adds no second connection.
    connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this, &CChargePointImpl::onDBusServiceRegistered,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CChargePointImpl::onDBusServiceUnregistered,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    for (const QString& name : {kNfc, kPermira, kSystemController, kScc, kRpMessage, kConnectionManager})
        watcher.addWatchedService(name);
    // A service that came before the watcher is never announced by it.
    for (const QString& name : {kNfc, kPermira, kSystemController, kRpMessage, kScc, kConnectionManager}) {
        // A failed query counts as "no owner". The name stays watched, so a later registration is
        // still noticed.
        if (!quorra::nameHasOwner(m_bus, name).value_or(false))
            continue;
        if (name == kPermira)
            qInfo("[CChargePointImpl] permira interface registered");
        else if (name == kSystemController)
            qInfo("[CChargePointImpl] SysControl interface registered");
        // Called directly and not through the queue, so the proxies of services already running
        // exist when WatchPeers returns.
        onDBusServiceRegistered(name);
    }
}

void CChargePointImpl::ServiceLogWarning(const char* text)
{
    // The text is passed as an argument of "%s", so a percent sign in it is printed and not read
    // as a format.
    if (svc().isWarningEnabled())
        qCWarning(svc, "%s", text);
}

// Handles both the watcher's notices and the direct calls from WatchPeers. Every proxy is made
// only if its pointer is null, so a repeated notice leaves existing proxies and their connections
// alone.
void CChargePointImpl::onDBusServiceRegistered(const QString& serviceName)
{
    const auto queued = Qt::QueuedConnection;
    if (serviceName == kRpMessage) {
        qInfo("[ChargePointImpl] RPMessage service available");
        if (!m_pICanIf)
            m_pICanIf = make<iCanDbusInterface>(kRpMessage, QStringLiteral("/iCanController"), m_bus);
    } else if (serviceName == kPermira) {
        // This proxy is not released when the service leaves, so a restart of the service finds it
        // still here and authInfoChanged is not connected a second time.
        if (!m_pPermiraIf) {
            m_pPermiraIf = make<CPermiraBusLink>(kPermira, QStringLiteral("/"), m_bus);
            if (m_pPermiraIf->isValid()) {
                qWarning("[ChargePointImpl] Permira service started and interface is valid");
                connect(m_pPermiraIf, &CPermiraBusLink::authInfoChanged, this,
                        &CChargePointImpl::onNewAuthCauseDetected, queued);
            } else {
                qWarning("[ChargePointImpl] Permira service started but chargeAuth interface is not valid");
            }
        }
    } else if (serviceName == kScc && !m_pSccIf) {
        // Released when the service leaves and made anew on its return, unlike the car details
        // proxy for the same service further down.
        m_pSccIf = make<SccDbusInterface>(kScc, QStringLiteral("/"), m_bus);
        if (!m_pSccIf->isValid())
            qWarning("V2G dbus interface is not valid");
    } else if (serviceName == kSystemController) {
        if (!m_pLedCtrlIf) {
            m_pLedCtrlIf = make<CLEDControllerDBusInterface>(kSystemController, QStringLiteral("/LEDController"), m_bus);
            if (m_pLedCtrlIf->isValid()) {
                // onSendLedEvent drops events while there is no usable LED proxy, so the RFID and
                // cloud states are sent afresh as soon as one exists. The pointer must already be
                // set here, because UpdateCloudLed returns early on null.
                leds::CRFIDLedInterface::sendLedEvent(leds::RFIDNotNeeded);
                UpdateCloudLed();
            } else {
                qWarning("[ChargePointImpl] SystemController service started but LEDController interface is not valid");
            }
        }
        if (!m_pPowerCtrlIf) {
            m_pPowerCtrlIf =
                make<CPowerControllerDBusInterface>(kSystemController, QStringLiteral("/PowerController"), m_bus);
            if (m_pPowerCtrlIf->isValid()) {
                // The sleep indication is passed on signal to signal as a request to shut down. It
                // is connected before the client registers, so an indication that follows the
                // registration finds its receiver.
                connect(m_pPowerCtrlIf, &CPowerControllerDBusInterface::indSleep, this,
                        &CChargePointImpl::sigShutdownRequested, queued);
                m_pPowerCtrlIf->registerTarrowClient(QCoreApplication::applicationName());
            } else {
                qWarning("[ChargePointImpl] SystemController service started but PowerController interface is not valid");
            }
        }
        if (!m_pUpdateCtrlIf) {
            m_pUpdateCtrlIf =
                make<CUpdateControllerDBusInterface>(kSystemController, QStringLiteral("/UpdateController"), m_bus);
            if (!m_pUpdateCtrlIf->isValid())
                qWarning("[ChargePointImpl] SystemController service started but UpdateController interface is not valid");
        }
        // Kept when the system controller leaves, whereas the LED, power and update proxies are
        // released and made again on its return.
        if (!m_pTimeSyncIf) {
            m_pTimeSyncIf = make<CTimeSyncDBusInterface>(kSystemController, QStringLiteral("/TimeSync"), m_bus);
            if (!m_pTimeSyncIf->isValid())
                qWarning("[ChargePointImpl] SystemController service started but TimeSync interface is not valid");
        }
        // Runs at each registration of the system controller, not just the first, since no null
        // check guards it as with the proxies.
        if (m_sysLogManager) {
            m_sysLogManager->Initialize();
            if (!m_sysLogManager->HasProxy() || !m_sysLogManager->IsValid())
                qWarning("[ChargePointImpl] SystemController service started but SysLogManager interface is not valid");
            // The logs handler takes sigCompressionFinished when it plugs in.
        }
    }
    // A separate condition, because the chain above may already have used its branch for this
    // service to make m_pSccIf. This second proxy brings the car details and survives the
    // service's departure, so its signal is connected once.
    if (serviceName == kScc && !m_pSccCarDetailsIf) {
        m_pSccCarDetailsIf = make<SccDbusInterface>(kScc, QString(), m_bus);
        if (!m_pSccCarDetailsIf->isValid())
            qWarning("[ChargePointImpl] SccDbusInterface interface is not valid");
        connect(m_pSccCarDetailsIf, &SccDbusInterface::json_ConnectedCarDetailsChanged, this,
                &CChargePointImpl::onEVCCIDUpdate, queued);
    }
    // Being ready for the CSMS is announced only from this block, once for each new and valid
    // proxy of the connection manager.
    if (serviceName == kConnectionManager && !m_pNetworkControllerIf) {
        m_pNetworkControllerIf =
            make<NetworkControllerDbusInterface>(kConnectionManager, QStringLiteral("/NetworkController"), m_bus);
        if (!m_pNetworkControllerIf->isValid()) {
            const char* text = "[ChargePointImpl] ConnectionManager service started but NetworkController interface is "
                               "not valid";
            qWarning("%s", text);
            ServiceLogWarning(text);
            // Leaves before the connections and the announcement. The pointer stays set, so the
            // next attempt comes after the service has left, which releases the proxy, and has
            // registered again.
            return;
        }
        // The three route signals are connected before readiness is announced, so a route reported
        // in response is not missed.
        connect(m_pNetworkControllerIf, &NetworkControllerDbusInterface::sigNoRoute, this,
                &CChargePointImpl::onNoRouteFound, queued);
        connect(m_pNetworkControllerIf, &NetworkControllerDbusInterface::sigNewRouteAdded, this,
                &CChargePointImpl::onNewRouteFound, queued);
        connect(m_pNetworkControllerIf, &NetworkControllerDbusInterface::sigGracefulDisconnect, this,
                &CChargePointImpl::onGracfullDisconnection, queued);
        const char* ready = "[ChargePointImpl] OCPP is ready and able to connect to the CSMS, Notifying the "
                            "ConnectionManager";
        qInfo("%s", ready);
        ServiceLogWarning(ready);
        emit sigReadyToConnectToCSMS();
        // A route may have been found before the connections above existed, so the present state
        // is read once as well. A failed read gives a variant that is invalid or not convertible
        // to bool and counts as not reachable; the start then waits for sigNewRouteAdded.
        const QVariant reachable = quorra::proxyRead(*m_pNetworkControllerIf, "is_backend_reachable");
        if (reachable.isValid() && reachable.canConvert<bool>() && reachable.toBool())
            onNewRouteFound();
    }
}

// Releases only the proxies that are to be made anew on the next registration. Those for Permira,
// the car details and the time sync stay until ReleasePeers().
void CChargePointImpl::onDBusServiceUnregistered(const QString& serviceName)
{
    if (serviceName == kRpMessage) {
        release(m_pICanIf);
    } else if (serviceName == kSystemController) {
        release(m_pLedCtrlIf);
        release(m_pPowerCtrlIf);
        release(m_pUpdateCtrlIf);
    } else if (serviceName == kConnectionManager) {
        // Dropping this proxy ends its route signals too. When the service returns, the
        // connections, the announcement and the reachability read all run again.
        release(m_pNetworkControllerIf);
    } else if (serviceName == kScc) {
        release(m_pSccIf);
    }
}

// Deletes at once, without the event loop that release() relies on, and includes the proxies that
// stay when their service leaves. Deleting a null pointer does nothing, so it does not matter
// which services ever appeared.
void CChargePointImpl::ReleasePeers()
{
    delete m_pICanIf;
    delete m_pPermiraIf;
    delete m_pSccIf;
    delete m_pSccCarDetailsIf;
    delete m_pLedCtrlIf;
    delete m_pPowerCtrlIf;
    delete m_pUpdateCtrlIf;
    delete m_pTimeSyncIf;
    delete m_pNetworkControllerIf;
}

// Reached by sigNewRouteAdded and also directly when the backend is already reachable at
// registration. The gateway receives the signal through the queue, so the connection does not
// start inside this call.
void CChargePointImpl::onNewRouteFound()
{
    ServiceLogWarning("[ChargePointImpl] ConnectionManager found a new route that able to connect to the backend");
    emit sigStartBackendConnection();
}

void CChargePointImpl::onNoRouteFound()
{
    ServiceLogWarning("[ChargePointImpl] ConnectionManager did not found any route that able to connect to the backend");
    emit sigNoRouteToConnect();
    // RequestAuthorization parks requests in this hold during startup. Without a route there is no
    // CSMS to wait for, so the hold is ended here.
    m_startupHold.End("No route to the CSMS");
}

void CChargePointImpl::onGracfullDisconnection()
{
    ServiceLogWarning("[ChargePointImpl] ConnectionManager asks for gracefull disconnection to the backend");
    emit sigGracefulDisconnectFromBackend();
}

// Being connected is not enough for CloudConnected: the boot must have been accepted too. With the
// socket connected and the boot still open, the LED shows OcppConfiguredButDisconnected if the
// configuration file exists, otherwise CloudDisconnected.
void CChargePointImpl::UpdateCloudLed()
{
    // Tests only for a missing proxy. Whether the proxy is valid is tested in onSendLedEvent.
    if (!m_pLedCtrlIf) {
        qInfo("[ChargePointImpl] LED dbus interface is not valid");
        return;
    }
    if (m_gateway.connectionStatus() == ocpp::WebsocketGatewayConnectionStatus::Connected
        && m_gateway.gatewayStatus() == ocpp16::WebsocketGatewayStatus::BootAccepted) {
        leds::COCPPLedInterface::sendLedEvent(leds::CloudConnected);
    } else if (QFileInfo::exists(station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config")))) {
        // The mere presence of the file decides; its content is not read here.
        leds::COCPPLedInterface::sendLedEvent(leds::OcppConfiguredButDisconnected);
    } else {
        leds::COCPPLedInterface::sendLedEvent(leds::CloudDisconnected);
    }
}

// The events of both LED senders meet here. With no valid proxy an event is dropped and not
// stored, which is why the states are sent again when the LED controller registers.
void CChargePointImpl::onSendLedEvent(int ledEvent, QString ledEventName)
{
    if (!m_pLedCtrlIf || !m_pLedCtrlIf->isValid()) {
        qInfo("[CChargePointImpl] Can't access led DBUS");
        return;
    }
    // The bus call carries the event's number; ledEventName serves only the log line below.
    m_pLedCtrlIf->newLEDEvent(uint(ledEvent), QString());
    qInfo("[CChargePointImpl] Sending LedEvent : %s", qPrintable(ledEventName));
}

void CChargePointImpl::onUpdateStateChanged(int state)
{
    // State changes that arrive while no firmware watch is set are not reported.
    if (m_firmwareWatch)
        sendFirmwareStatusNotification(unsigned(state));
}

// The notice says only which entry changed. The branches that need the value read it from the
// store when they run, so after two quick changes both runs may see the later value.
void CChargePointImpl::onDatabaseDataUpdated(DatabaseId databaseUpdateId)
{
    switch (databaseUpdateId) {
    case eChargingStatus:
        ProcessV2GState();
        break;
    case eConnectedCarDetails:
        sendConnectedCarDetailsDataTransfer();
        break;
    // Either entry can alter the outcome of the same check, so both lead to it.
    case eAccessMode:
    case eFvkValue:
        checkEichrechtActivation();
        break;
    case eDischargeMode:
        sendDisChargeModeValue(m_store.GetDischargeMode());
        break;
    case eEichrechtEnabled:
        m_meter->SetDisplayStatusForEichrechtEnabled(m_store.IsEichrechtEnabled());
        break;
    case eSocketLockConfig:
        // The transaction has not moved; the connector's usual reaction is run again so that it
        // works with the changed lock setting.
        m_parts.connector->onTransactionStateChanged();
        break;
    case eSocketOutletLockState:
        // Only a lock change that follows an unlock request is answered. The flag is cleared
        // first, so further lock changes do not send a second answer for the same request.
        if (m_unlockPending) {
            m_unlockPending = false;
            sendSocketOutletState();
        }
        break;
    default:
        break;
    }
}

// The answer is not sent here but when the store reports the outlet's lock state. The message id
// is kept until then because the answer has to carry the id of its request.
void CChargePointImpl::setUnlockPending(const QString& messageId)
{
    m_unlockPending = true;
    m_unlockMessageId = messageId;
}

// Reads the lock state at the moment of answering, so the CSMS is told the result and not the
// state at the time of the request.
void CChargePointImpl::sendSocketOutletState()
{
    m_proxy->UnlockConnector(m_unlockMessageId, UnlockStatusFor(m_store.GetSocketOutletLockState()));
}

void CChargePointImpl::onConnectorReadyToChargeChanged(int, bool bReadyToCharge)
{
    // While shutting down, charging is stored as not allowed whatever the connector reports: ready
    // gives false in ShuttingDown and true in any other state.
    m_store.SetChargingAllowed(m_state == ShuttingDown ? false : bReadyToCharge);
}

void CChargePointImpl::onNewAuthCauseDetected(QString authInfo)
{
    m_store.SetAuthCause(authInfo);
}

void CChargePointImpl::onTriggerNginxRestart()
{
    m_store.RequestNginxRestart();
}
