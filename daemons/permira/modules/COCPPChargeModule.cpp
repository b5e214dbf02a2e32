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

const char* boolText(bool value)
{
    return value ? "true" : "false";
}
} // namespace

COCPPChargeModule::COCPPChargeModule(QObject* parent)
    : CChargeAuthModule(OCPPChargeModule, parent)
{
    connect(this, &COCPPChargeModule::sigOCPPStarted, this, &COCPPChargeModule::onOCPPStarted, kQueuedUnique);
    connect(this, &COCPPChargeModule::sigOCPPStopped, this, &COCPPChargeModule::onOCPPStopped, kQueuedUnique);
}

COCPPChargeModule::~COCPPChargeModule()
{
    delete m_ocpp16;
    delete m_ocpp201;
    delete m_watcher;
}

bool COCPPChargeModule::registered(const QString& service) const
{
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
    }
    if (m_connection) {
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

template <typename Proxy>
void COCPPChargeModule::bind(Proxy* proxy)
{
    connect(proxy, &Proxy::sigIsChargingAllowedChanged, this, &COCPPChargeModule::onChargingAllowedFromOCPP,
            Qt::UniqueConnection);
    connect(proxy, &Proxy::sigIsOCPPInitialized, this, &COCPPChargeModule::onOCPPServiceInitialized, Qt::UniqueConnection);
    if (proxy->propIsChargingAllowed())
        onChargingAllowedFromOCPP(true);
    m_ocppInitialized = proxy->propIsOCPPInitialized();
}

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
                bind(m_ocpp16);
                return;
            }
            qCritical().noquote() << "[COCPPChargeModule] Failed to initialize OCPP interface for service:" << kOcpp16;
        }
        if (registered(kOcpp201)) {
            if (!m_ocpp201)
                m_ocpp201 = new COCPP2BusLinkInterface(kOcpp201, kRoot, *m_connection);
            if (m_ocpp201->isValid()) {
                qInfo().noquote() << "[COCPPChargeModule] OCPP started for service:" << kOcpp201;
                bind(m_ocpp201);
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
            proxy->deleteLater();
        }
    }
    m_ocpp16 = nullptr;
    m_ocpp201 = nullptr;
    m_ocppInitialized = false;
}

void COCPPChargeModule::onChargingAllowedFromOCPP(bool allowed)
{
    qInfo() << "[COCPPChargeModule] Allowed from OCPP changed to" << boolText(allowed);
    if (allowed) {
        m_authState = Authorized;
        if (m_cause == CauseNone)
            m_cause = CauseBackend;
    } else {
        m_authState = NotAuthorized;
    }
    Q_EMIT sigAuthStateChanged(OCPPChargeModule, m_authState);
}

void COCPPChargeModule::onOCPPServiceInitialized(bool initialized)
{
    qInfo() << "[COCPPChargeModule] OCPP Initialized changed to" << boolText(initialized);
    m_ocppInitialized = initialized;
    if (initialized && m_deferred) {
        qInfo() << "[COCPPChargeModule] Processing deferred authorization after the OCPP service has been initialized.";
        const std::function<void()> deferred = std::move(m_deferred);
        m_deferred = nullptr;
        deferred();
    }
}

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
    m_token = tagInfo;
    m_cause = CauseRfidCard;
    if (hasProxy()) {
        qInfo() << "[COCPPChargeModule] Forwarding rfid tag info to OCPP...";
        forwardTag(tagInfo);
        m_cardShown = true;
        return;
    }
    qWarning() << "[COCPPChargeModule] No OCPP interface valid or registered!";
    m_token.clear();
    m_cause = CauseNone;
}

void COCPPChargeModule::onNewCarMacAddress(const QString& mac)
{
    qInfo() << "[COCPPChargeModule] Authorizing via Mac address...";
    if (!m_ocppInitialized || !hasProxy()) {
        qWarning() << "[COCPPChargeModule] OCPP service is not yet ready to receive requests, caching car MAC address for "
                      "later processing.";
        m_deferred = [this, mac] { onNewCarMacAddress(mac); };
        return;
    }
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module is not active - authorization not possible";
        return;
    }
    m_deferred = nullptr;
    // The verdict is one boolean for whichever identifier the OCPP daemon took: a card shown
    // for this car, or an authorization already given, stays the record's identity.
    if (!m_cardShown && m_authState != Authorized) {
        m_token = mac;
        m_cause = CauseAutoCharge;
    }
    if (m_authState == Authorized) {
        qInfo() << "[COCPPChargeModule] New MAC address but already authorized";
    } else if (m_chargingStarted) {
        qWarning().noquote() << "[COCPPChargeModule] Charge authorization has already been provided by"
                             << m_authorizingModule << "- authorization not possible";
    } else {
        qInfo() << "[COCPPChargeModule] Forwarding MAC to OCPP...";
        forwardTag(mac);
    }
}

void COCPPChargeModule::onNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails)
{
    QMutexLocker locker(&m_mutex);
    qInfo() << "[COCPPChargeModule] Authorizing via PnC...";
    if (m_pncForwarded) {
        qWarning() << "[COCPPChargeModule] Car certificate details has already been forwarded to OCPP, ignoring new details";
        return;
    }
    if (!m_ocppInitialized || !hasProxy()) {
        qWarning() << "[COCPPChargeModule] OCPP service is not yet ready to receive requests, caching PnC details for "
                      "later processing.";
        // The deferred run takes the mutex itself, after this handler released it.
        m_deferred = [this, carDetails] { onNewPnCDetails(carDetails); };
        return;
    }
    if (!m_active) {
        qWarning() << "[COCPPChargeModule] OCPP module not active - authorization not possible.";
        return;
    }
    m_deferred = nullptr;
    m_token = carDetails.subcommonname;
    m_cause = CauseVehicleCertificate;
    if (carDetails.subcommonname.isEmpty()) {
        qWarning() << "[COCPPChargeModule] PCID obtained from car is empty - skipping OCPP forwarding.";
    } else if (m_authState == Authorized) {
        qInfo() << "[COCPPChargeModule] New Car details but already authorized.";
    } else if (m_chargingStarted) {
        qWarning().noquote() << "[COCPPChargeModule] Charge authorization already provided by" << m_authorizingModule
                             << "- authorization not possible";
    } else {
        qInfo() << "[COCPPChargeModule] Forwarding car certificate details to OCPP...";
        forwardPnc(carDetails.certificate, carDetails.subcommonname);
        m_pncForwarded = true;
    }
}

void COCPPChargeModule::onIsCarUnplugged(bool isCarUnplugged)
{
    // A card shown before the plug-in belongs to the car that comes; one shown for the car
    // that leaves does not.
    if (isCarUnplugged && m_carUnplugged == false)
        m_cardShown = false;
    m_carUnplugged = isCarUnplugged;
    if (isCarUnplugged)
        m_pncForwarded = false;
}

void COCPPChargeModule::onChargingStopped()
{
    CChargeAuthModule::onChargingStopped();
    m_cardShown = false;
}

} // namespace authModule
} // namespace chargeAuth
