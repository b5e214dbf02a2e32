/*
 * Passes cards, MAC addresses and vehicle certificates to an OCPP daemon and turns its verdict
 * into this module's state. A bus watcher and the initial check both lead to onOCPPStarted(),
 * which binds a proxy for OCPP 1.6 or else 2.0.1. Identifiers wait in two slots, m_card and
 * m_vehicle, until the daemon is ready, and stay there after forwarding until a verdict, a timeout
 * or an unplug drops them. If the daemon leaves before its verdict, they are sent to the next one.
 */
#include "COCPPChargeModule.h"

#include "clients/ocpp/COCPP2BusLinkInterface.h"
#include "clients/ocpp/COCPPDBusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMutexLocker>

namespace chargeAuth {
namespace authModule {

namespace {
const QString kOcpp16 = QStringLiteral("de.velmora.OCPP");
const QString kOcpp201 = QStringLiteral("de.velmora.OCPP2");
const QString kRoot = QStringLiteral("/");
const auto kQueuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
// A connection time-out beyond a day is no time a user is given.
constexpr uint kLongestAuthorizeSeconds = 86400;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}
} // namespace

COCPPChargeModule::COCPPChargeModule(QObject* parent)
    : CChargeAuthModule(OCPPChargeModule, parent)
{
    // Queued, so a start signalled from initialize() is handled after that method has returned.
    connect(this, &COCPPChargeModule::sigOCPPStarted, this, &COCPPChargeModule::onOCPPStarted, kQueuedUnique);
    connect(this, &COCPPChargeModule::sigOCPPStopped, this, &COCPPChargeModule::onOCPPStopped, kQueuedUnique);
    // Both slots share one handler; the captured pointers refer to members and stay valid as long
    // as this object.
    for (Kept* kept : {&m_card, &m_vehicle}) {
        kept->timeout.setSingleShot(true);
        // A coarse timer may end the user's time up to 5 % early.
        kept->timeout.setTimerType(Qt::PreciseTimer);
        connect(&kept->timeout, &QTimer::timeout, this, [this, kept] { onKeptTimeout(*kept); });
    }
}

COCPPChargeModule::~COCPPChargeModule()
{
    // The proxies and the watcher are created without a parent, so they are deleted here; deleting
    // a null pointer does nothing.
    delete m_ocpp16;
    delete m_ocpp201;
    delete m_watcher;
}

bool COCPPChargeModule::registered(const QString& service) const
{
    // A missing connection or a failed bus query counts as not registered.
    return m_connection && quorra::nameHasOwner(*m_connection, service).value_or(false);
}

void COCPPChargeModule::initialize(QDBusConnection* connection)
{
    qInfo() << "[COCPPChargeModule] Initializing OCPP charge module...";
    m_connection = connection;
    if (m_watcher) {
        qWarning() << "[COCPPChargeModule] OCPP DBus service watcher already initialized!";
    } else {
        m_watcher = new QDBusServiceWatcher();
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &COCPPChargeModule::onOCPPStarted, kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &COCPPChargeModule::onOCPPStopped,
                kQueuedUnique);
        // Queued after onOCPPStopped(), which has cleared m_boundService by then; the handler
        // therefore compares the service name stored with each kept item.
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &COCPPChargeModule::onOCPPServiceLeft,
                kQueuedUnique);
    }
    if (m_connection) {
        // Watching starts before the checks below, so a daemon that registers in between is not
        // missed. It may be reported twice, which the unique connections in bind() tolerate.
        m_watcher->setConnection(*m_connection);
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        m_watcher->setWatchedServices({kOcpp16, kOcpp201});
    }
    qInfo() << "[COCPPChargeModule] Running OCPP Auth Module";
    if (registered(kOcpp16)) {
        qInfo() << "[COCPPChargeModule] Dbus for OCPP 1.6 is available - start reading immediately";
        Q_EMIT sigOCPPStarted();
    } else {
        qWarning().noquote() << "[COCPPChargeModule] OCPP 1.6 DBus service not registered! InterfaceName:" << kOcpp16;
    }
    if (registered(kOcpp201)) {
        qInfo() << "[COCPPChargeModule] Dbus for OCPP 2.0.1  is available - start reading immediately";
        Q_EMIT sigOCPPStarted();
    } else {
        qWarning().noquote() << "[COCPPChargeModule] OCPP 2.0.1 DBus service not registered! InterfaceName:" << kOcpp201;
    }
    m_initialized = true;
}

// A template because both proxy classes offer the same signal and property names. Signals are
// connected before the properties are read, so a change in between is not lost.
template <typename Proxy>
void COCPPChargeModule::bind(Proxy* proxy, const QString& service)
{
    connect(proxy, &Proxy::sigIsChargingAllowedChanged, this, &COCPPChargeModule::onChargingAllowedFromOCPP,
            Qt::UniqueConnection);
    connect(proxy, &Proxy::sigIsOCPPInitialized, this, &COCPPChargeModule::onOCPPServiceInitialized, Qt::UniqueConnection);
    connect(proxy, &Proxy::sigVehicleConnectionTimeoutChanged, this,
            &COCPPChargeModule::onVehicleConnectionTimeoutChanged, Qt::UniqueConnection);
    // Set before anything can be forwarded, since forwarded() records this name as the receiver.
    m_boundService = service;
    // Only a true value is taken over. Passing on false would count as a refusal and drop items
    // that were forwarded and still await their verdict.
    if (proxy->propIsChargingAllowed())
        onChargingAllowedFromOCPP(true);
    onVehicleConnectionTimeoutChanged(proxy->propVehicleConnectionTimeout());
    // Read after the verdict: if the daemon allows charging already, a kept MAC address is dropped
    // as no longer needed instead of being sent.
    m_ocppInitialized = proxy->propIsOCPPInitialized();
    // A daemon announces its initialization as it takes its name, before it can be heard: what
    // waits goes to it now.
    if (m_ocppInitialized && (hasKeptCard() || hasDeferredAuthorization())) {
        qInfo() << "[COCPPChargeModule] Processing kept authorization: the OCPP service is initialized already.";
        forwardKept();
    }
}

// Tries 1.6 first and returns once it is bound; 2.0.1 gets its turn when 1.6 is not registered or
// its proxy is invalid. Existing proxies are reused, so a repeated start does not create a second
// one.
void COCPPChargeModule::onOCPPStarted()
{
    if (!m_connection) {
        qWarning() << "[COCPPChargeModule] No valid DBus connection";
    } else {
        if (registered(kOcpp16)) {
            if (!m_ocpp16)
                m_ocpp16 = new COCPPDBusInterface(kOcpp16, kRoot, *m_connection);
            if (m_ocpp16->isValid()) {
                qInfo().noquote() << "[COCPPChargeModule] OCPP started for service:" << kOcpp16;
                bind(m_ocpp16, kOcpp16);
                return;
            }
            qCritical().noquote() << "[COCPPChargeModule] Failed to initialize OCPP interface for service:" << kOcpp16;
        }
        if (registered(kOcpp201)) {
            if (!m_ocpp201)
                m_ocpp201 = new COCPP2BusLinkInterface(kOcpp201, kRoot, *m_connection);
            if (m_ocpp201->isValid()) {
                qInfo().noquote() << "[COCPPChargeModule] OCPP started for service:" << kOcpp201;
                bind(m_ocpp201, kOcpp201);
                return;
            }
            qCritical().noquote() << "[COCPPChargeModule] Failed to initialize OCPP interface for service:" << kOcpp201;
        }
        qWarning() << "[COCPPChargeModule] No OCPP service registered";
    }
    qWarning() << "[COCPPChargeModule] Failed to initialize any OCPP interface.";
}

void COCPPChargeModule::onOCPPStopped()
{
    for (QObject* proxy : std::initializer_list<QObject*>{m_ocpp16, m_ocpp201}) {
        if (proxy) {
            qWarning() << "[COCPPChargeModule] OCPP Service was stopped during runtime";
            // deleteLater() lets a signal delivery in progress finish, while the pointers are
            // nulled below so nothing here uses them again. The authorization state is left as it
            // is.
            proxy->deleteLater();
        }
    }
    m_ocpp16 = nullptr;
    m_ocpp201 = nullptr;
    m_ocppInitialized = false;
    m_boundService.clear();
}

void COCPPChargeModule::onOCPPServiceLeft(const QString& service)
{
    // A daemon that goes before its verdict takes what it was given along: the next one gets it.
    for (Kept* kept : {&m_card, &m_vehicle}) {
        if (!kept->forwarded || kept->service != service)
            continue;
        qWarning().noquote() << "[COCPPChargeModule] OCPP service left before its verdict on the" << kept->what
                             << "- keeping it for the next one";
        // The slot's timer is not restarted, so the next daemon has to be ready within the time
        // that remains.
        kept->forwarded = false;
        kept->service.clear();
    }
}

void COCPPChargeModule::onVehicleConnectionTimeoutChanged(uint seconds)
{
    // Zero and values above a day are ignored and the last good one stays. The cap also keeps the
    // milliseconds within int: 86400 s are 86,400,000 ms. Timers already running keep their old
    // time.
    if (seconds > 0 && seconds <= kLongestAuthorizeSeconds)
        m_authorizeSeconds = int(seconds);
}

void COCPPChargeModule::onChargingAllowedFromOCPP(bool allowed)
{
    qInfo() << "[COCPPChargeModule] Allowed from OCPP changed to" << boolText(allowed);
    if (allowed) {
        m_authState = Authorized;
        // A cause set by a card, MAC address or certificate stays; the backend is named only when
        // no identifier was given.
        if (m_cause == CauseNone)
            m_cause = CauseBackend;
    } else {
        m_authState = NotAuthorized;
    }
    // The verdict answers what the daemon was given: nothing of it goes to a daemon again.
    for (Kept* kept : {&m_card, &m_vehicle}) {
        // Items not forwarded yet stay, because this verdict cannot be about them.
        if (kept->forwarded)
            drop(*kept);
    }
    // Sent for every verdict, also one that leaves the state unchanged.
    Q_EMIT sigAuthStateChanged(OCPPChargeModule, m_authState);
}

void COCPPChargeModule::onOCPPServiceInitialized(bool initialized)
{
    qInfo() << "[COCPPChargeModule] OCPP Initialized changed to" << boolText(initialized);
    m_ocppInitialized = initialized;
    // Covers a daemon that becomes initialized after binding; bind() handles one that already was.
    if (initialized && (hasKeptCard() || hasDeferredAuthorization())) {
        qInfo() << "[COCPPChargeModule] Processing deferred authorization after the OCPP service has been initialized.";
        forwardKept();
    }
}

// Stores an identifier and returns true if the caller may forward it now. It is stored even then,
// so that it can be sent again should the daemon leave before its verdict. A new item replaces the
// one in the slot and restarts its time.
bool COCPPChargeModule::keep(Kept& kept, const char* what, std::function<void()> forward, qint64 forMs)
{
    kept.what = what;
    kept.forward = std::move(forward);
    kept.forwarded = false;
    kept.service.clear();
    kept.timeout.start(int(forMs));
    if (ready())
        return true;
    qWarning().noquote() << "[COCPPChargeModule] OCPP service is not yet ready to receive requests, caching" << what
                         << "for later processing.";
    return false;
}

void COCPPChargeModule::forwarded(Kept& kept)
{
    // From here on a verdict drops the item, and the loss of this service makes it due again.
    kept.forwarded = true;
    kept.service = m_boundService;
}

void COCPPChargeModule::drop(Kept& kept, const QString& why)
{
    // An empty function marks an empty slot, so dropping twice is harmless and logs nothing.
    if (!kept.forward)
        return;
    if (!why.isEmpty())
        qWarning().noquote() << "[COCPPChargeModule]" << why << "- dropping the kept" << kept.what;
    // A card no daemon ever got is no identity of this module's.
    if (&kept == &m_card && !kept.forwarded && m_authState != Authorized && m_cause == CauseRfidCard) {
        m_token.clear();
        m_cause = CauseNone;
        m_cardShown = false;
    }
    // Cleared after the check above, which still needs the forwarded flag.
    kept.forward = nullptr;
    kept.forwarded = false;
    kept.service.clear();
    kept.timeout.stop();
}

// Also ends the wait for a daemon that received the item and gave no verdict. A forwarded card
// keeps its token and cause then, as drop() resets them just for one that was not sent.
void COCPPChargeModule::onKeptTimeout(Kept& kept)
{
    drop(kept, QStringLiteral("Time to authorize ran out after %1 seconds").arg(m_authorizeSeconds));
}

// The card goes before the vehicle identifier, and items already with the daemon are skipped.
void COCPPChargeModule::forwardKept()
{
    // Each is run from a copy: running it may keep something new in its place.
    for (Kept* kept : {&m_card, &m_vehicle}) {
        if (!ready() || !kept->forward || kept->forwarded)
            continue;
        // drop() also empties the stored function, which would destroy the lambda and its captured
        // data while it still runs.
        const std::function<void()> forward = kept->forward;
        forward();
    }
}

// Used for card tags and MAC addresses alike; the daemon gets both through the same call.
bool COCPPChargeModule::forwardTag(const QString& tag)
{
    if (m_ocpp16)
        m_ocpp16->methNewRFIDTagInfo(tag);
    else if (m_ocpp201)
        m_ocpp201->methNewRFIDTagInfo(tag);
    return hasProxy();
}

bool COCPPChargeModule::forwardPnc(const QString& certificate, const QString& idtoken)
{
    if (m_ocpp16)
        m_ocpp16->methNewIso15118PncInfo(certificate, idtoken);
    else if (m_ocpp201)
        m_ocpp201->methNewIso15118PncInfo(certificate, idtoken);
    return hasProxy();
}

void COCPPChargeModule::onNewNFCTagInfo(const QString& tagInfo)
{
    qInfo() << "[COCPPChargeModule] Authorizing via NFC tag...";
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module is not active - authorization not possible";
        return;
    }
    // A fresh card gets the full time to authorize; a held one comes through takeHeldCard() with
    // just the time it has left.
    showCard(tagInfo, qint64(m_authorizeSeconds) * 1000);
}

void COCPPChargeModule::takeHeldCard(const QString& tag, qint64 leftMs)
{
    qInfo() << "[COCPPChargeModule] Authorizing via NFC tag...";
    showCard(tag, leftMs);
}

void COCPPChargeModule::showCard(const QString& tag, qint64 forMs)
{
    // Token and cause are set before the daemon is asked, so the record names the card while it
    // waits; drop() undoes this if the card was not sent and nothing is authorized.
    m_token = tag;
    m_cause = CauseRfidCard;
    m_cardShown = true;
    if (keep(m_card, "rfid tag info", [this, tag] { forwardCard(tag); }, forMs))
        forwardCard(tag);
}

void COCPPChargeModule::forwardCard(const QString& tag)
{
    // Checked again because the module may have been deactivated while the card was waiting.
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module is not active - authorization not possible";
        drop(m_card);
        return;
    }
    qInfo() << "[COCPPChargeModule] Forwarding rfid tag info to OCPP...";
    forwardTag(tag);
    forwarded(m_card);
}

void COCPPChargeModule::onNewCarMacAddress(const QString& mac)
{
    qInfo() << "[COCPPChargeModule] Authorizing via Mac address...";
    // A kept address goes through the handler again once the daemon is ready, with its line.
    const auto again = [this, mac] {
        qInfo() << "[COCPPChargeModule] Authorizing via Mac address...";
        forwardMac(mac);
    };
    // MAC address and certificate share the vehicle slot, so whichever comes later replaces the
    // other.
    if (keep(m_vehicle, "car MAC address", again, qint64(m_authorizeSeconds) * 1000))
        forwardMac(mac);
}

void COCPPChargeModule::forwardMac(const QString& mac)
{
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module is not active - authorization not possible";
        drop(m_vehicle);
        return;
    }
    // The verdict is one boolean for whichever identifier the OCPP daemon took: a card shown
    // for this car, or an authorization already given, stays the record's identity.
    if (!m_cardShown && m_authState != Authorized) {
        m_token = mac;
        m_cause = CauseAutoCharge;
    }
    // Only a car still undecided is sent on. With a card shown first and no verdict yet, the MAC
    // address is forwarded too, but the card stays as token and cause.
    if (m_authState == Authorized) {
        qInfo() << "[COCPPChargeModule] New MAC address but already authorized";
        drop(m_vehicle);
    } else if (m_chargingStarted) {
        qWarning().noquote() << "[COCPPChargeModule] Charge authorization has already been provided by"
                             << m_authorizingModule << "- authorization not possible";
        drop(m_vehicle);
    } else {
        qInfo() << "[COCPPChargeModule] Forwarding MAC to OCPP...";
        forwardTag(mac);
        forwarded(m_vehicle);
    }
}

void COCPPChargeModule::onNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails)
{
    {
        QMutexLocker locker(&m_mutex);
        qInfo() << "[COCPPChargeModule] Authorizing via PnC...";
        // The first forwarded certificate counts until the car is unplugged; repeated details from
        // the same car stop here.
        if (m_pncForwarded) {
            qWarning()
                << "[COCPPChargeModule] Car certificate details has already been forwarded to OCPP, ignoring new details";
            return;
        }
        const auto again = [this, carDetails] {
            qInfo() << "[COCPPChargeModule] Authorizing via PnC...";
            forwardPncDetails(carDetails);
        };
        // When the daemon is not ready, forwardKept() runs the stored function later.
        if (!keep(m_vehicle, "PnC details", again, qint64(m_authorizeSeconds) * 1000))
            return;
    }
    // Called outside the block above because forwardPncDetails() locks m_mutex itself; with a
    // non-recursive mutex, calling it under the lock would deadlock.
    forwardPncDetails(carDetails);
}

void COCPPChargeModule::forwardPncDetails(const scc::data::CConnectedCarDetails& carDetails)
{
    QMutexLocker locker(&m_mutex);
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module not active - authorization not possible.";
        drop(m_vehicle);
        return;
    }
    m_token = carDetails.subcommonname;
    m_cause = CauseVehicleCertificate;
    // Without an identifier nothing is sent, and m_pncForwarded stays false so that later details
    // from the car are still accepted.
    if (carDetails.subcommonname.isEmpty()) {
        qWarning() << "[COCPPChargeModule] PCID obtained from car is empty - skipping OCPP forwarding.";
        drop(m_vehicle);
    } else if (m_authState == Authorized) {
        qInfo() << "[COCPPChargeModule] New Car details but already authorized.";
        drop(m_vehicle);
    } else if (m_chargingStarted) {
        qWarning().noquote() << "[COCPPChargeModule] Charge authorization already provided by" << m_authorizingModule
                             << "- authorization not possible";
        drop(m_vehicle);
    } else {
        qInfo() << "[COCPPChargeModule] Forwarding car certificate details to OCPP...";
        forwardPnc(carDetails.certificate, carDetails.subcommonname);
        // Blocks new details in onNewPnCDetails() but not a resend: forwardKept() comes straight
        // to this method when a daemon left before its verdict.
        m_pncForwarded = true;
        forwarded(m_vehicle);
    }
}

void COCPPChargeModule::onIsCarUnplugged(bool isCarUnplugged)
{
    // A card shown before the plug-in belongs to the car that comes; what was given for the car
    // that leaves does not.
    if (isCarUnplugged && m_carUnplugged == false) {
        drop(m_card, QStringLiteral("Car unplugged"));
        drop(m_vehicle, QStringLiteral("Car unplugged"));
        m_cardShown = false;
    }
    m_carUnplugged = isCarUnplugged;
    // Lets the next car's certificate through.
    if (isCarUnplugged)
        m_pncForwarded = false;
}

void COCPPChargeModule::onChargingStopped()
{
    CChargeAuthModule::onChargingStopped();
    // With the session over, the card no longer stands for the car, so a later MAC address may
    // become token and cause.
    m_cardShown = false;
}

} // namespace authModule
} // namespace chargeAuth
