/*
 * Keeps at most one energy manager active. A peer passes onTrustCertificate, becomes the active
 * record in onDataExchangeEnabled and leaves it in onClose; connectTo prepares that path by
 * storing a pending trust entry before it dials. Stack threads and the object's own thread share
 * m_activeEms and m_dataExchange under m_activeMutex, and copy what they need so that the
 * transport and the provider are called without it. The callbacks reach the timers through signals
 * only. initialize() comes before start(), and stop() disposes of the timers that start() creates.
 */
#include "cShipControl.h"

#include "ZezSecurityHandler.h"
#include "config/cConfigurationHandler.h"
#include "provider/IEEBusDataProvider.h"

#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <zez/zez_datagram.h>

#include <QDebug>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QTimer>

#include <chrono>

namespace keys = jsonkeys_HEMS_Mgr::json_connectedDeviceInfo;

namespace {

// Sets just the user part of the trust level; its other fields keep the defaults of the type.
zez_ship::TrustLevel level(uint16_t user)
{
    zez_ship::TrustLevel trust;
    trust.user = user;
    return trust;
}

uint32_t seed()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The low 32 bits of the nanosecond count wrap about every 4.3 seconds, so the seed depends on
    // the exact moment of construction and spreads the reconnect interval drawn in start().
    return uint32_t(uint64_t(ns.count()) & 0xffffffffu);
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

cShipControl::cShipControl(cConfigurationHandler& configuration, PersClient::iVaultClient& vault,
                           std::shared_ptr<zez_spine::SpineLink> link, IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), m_configuration(configuration), m_provider(provider), m_link(std::move(link)),
      m_trustStore(vault), m_transport(configuration, this), m_random(seed()),
      m_bus(station::connectPrivateBus(QStringLiteral("/")))
{
    m_led = std::make_unique<CLEDControllerDBusInterface>(QStringLiteral("de.Velmora.sysCtrl.LEDController"),
                                                          QStringLiteral("/"), m_bus);
    // Announced services land in m_discover, where connectTo and addPendingTSEntry look up the
    // address, host name and SHIP id of an SKI.
    m_transport.setDiscoveryListener(&m_discover);
    // The device list goes out once stored, in the storing thread and in storing order: a
    // client that saw a device come or go finds it so after a crash too.
    connect(&m_trustStore, &TrustStore::trustStoreStored, this, &cShipControl::trustStoreHasChanged,
            Qt::DirectConnection);
    // Not forced to be direct like the connection above: when another thread stores, this one is
    // queued to the object's own thread. The pairing and trust states in the service list depend
    // on the store, so they are worked out again after each write.
    connect(&m_trustStore, &TrustStore::trustStoreStored, this, &cShipControl::refreshEEBusServices);
}

// The transport member goes first: its destructor shuts the stack down and waits for it,
// so no stack thread calls back into a half-destroyed object.
cShipControl::~cShipControl() = default;

// Builds the chain from the trust store to the security handler that the transport is given. The
// own SKI is asked for only after initializeShip and then published in the provider.
void cShipControl::initialize()
{
    m_zezSecurity = std::make_shared<ZezSecurityHandler>(m_trustStore);
    m_shipSecurity = std::make_shared<shipSecurityHandler>(*m_zezSecurity);
    m_transport.initializeShip(QString(), m_shipSecurity, m_link);
    m_provider.SetOwnSKI(m_transport.getOwnSKI());
}

void cShipControl::stop()
{
    stopReconnectTimer();
    m_transport.stopDiscovery();
    m_transport.stopServer();
    for (QTimer* timer : {m_reconnectTimer, m_initialTimer}) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    // Cleared because a timer signal queued by a callback may still arrive: the start and stop
    // slots test these pointers and then do nothing, or only log, instead of using a deleted
    // timer.
    m_reconnectTimer = nullptr;
    m_initialTimer = nullptr;
}

void cShipControl::start()
{
    // Gives 61000 to 70000 ms, drawn once per start. A random value of 12345, for example, leaves
    // 3344 after the modulo and so an interval of 64344 ms.
    const int interval = int(61000 + m_random() % 9001);
    qInfo() << "[cShipControl] Start Ship Control - random timer" << interval;
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(false);
    m_reconnectTimer->setTimerType(Qt::VeryCoarseTimer);
    m_reconnectTimer->setInterval(interval);
    m_initialTimer = new QTimer(this);
    connect(m_initialTimer, &QTimer::timeout, this, &cShipControl::initialTimeoutForHEMSConnection);
    connect(m_reconnectTimer, &QTimer::timeout, this, &cShipControl::timeoutForReconnect);
    // The callbacks emit these signals in stack threads, and a QTimer may be started or stopped
    // only in its own thread, so the automatic connection queues the call. UniqueConnection keeps
    // a start() after a stop() from connecting the same slot twice.
    connect(this, &cShipControl::sigStartReconnectTimer, this, &cShipControl::startReconnectTimer, Qt::UniqueConnection);
    connect(this, &cShipControl::sigStopReconnectTimer, this, &cShipControl::stopReconnectTimer, Qt::UniqueConnection);
    connect(this, &cShipControl::sigStartInitialTimeOutCheck, this, &cShipControl::startInitialTimeOutCheck,
            Qt::UniqueConnection);
    connect(this, &cShipControl::sigStopInitialTimeOutCheck, this, &cShipControl::stopInitialTimeOutCheck,
            Qt::UniqueConnection);

    m_transport.startServer();
    m_transport.setMaximumConnections(m_configuration.m_transportFlag);
    startDiscovery();
    // Without a stored device there is nobody to wait for or to reconnect to, so neither timer
    // runs. The reconnect timer then starts at the first loss of an active connection, in onClose.
    if (m_trustStore.getNumberOfEntries() > 0) {
        qInfo() << "[cShipControl] We have known devices wait for timeout";
        startInitialTimeOutCheck();
        startReconnectTimer();
    }
    qInfo() << "[ShipControl] Started SHIP Server -> Register: " << (m_transport.isRegister() ? "true" : "false")
            << " -> maxConnections: " << m_transport.getMaximumConnections();
}

void cShipControl::startDiscovery()
{
    if (m_transport.startDiscovery(false)) {
        qInfo() << "[cShipControl] Started discovery";
        return;
    }
    qCWarning(svc) << "[cShipControl] Could not start discovery - retrying";
    // Tries again every 10 seconds until discovery starts. With this object as the receiver, a
    // waiting retry is dropped when the object is destroyed.
    QTimer::singleShot(kDiscoveryRetryMs, Qt::CoarseTimer, this, &cShipControl::startDiscovery);
}

void cShipControl::startInitialTimeOutCheck()
{
    if (m_initialTimer)
        m_initialTimer->start(kInitialTimeoutMs);
}

void cShipControl::stopInitialTimeOutCheck()
{
    if (m_initialTimer)
        m_initialTimer->stop();
}

void cShipControl::initialTimeoutForHEMSConnection()
{
    qCInfo(svc) << "[cShipControl] Did not find a HEMS Connection on startup";
    // The timer is not single-shot, so without this stop it would report the timeout again every
    // 30 seconds.
    stopInitialTimeOutCheck();
    m_provider.SetInitialTimeoutSucceeded(true);
}

void cShipControl::startReconnectTimer()
{
    if (!m_reconnectTimer) {
        qWarning() << "[cShipControl] Could not start Reconnect Timer";
        return;
    }
    qInfo() << "[cShipControl] Start Reconnect Timer";
    // On a timer that already runs, this begins the full interval anew.
    m_reconnectTimer->start();
}

void cShipControl::stopReconnectTimer()
{
    if (!m_reconnectTimer) {
        qWarning() << "[cShipControl] Could not stop Reconnect Timer";
        return;
    }
    qInfo() << "[cShipControl] Stop Reconnect Timer";
    m_reconnectTimer->stop();
}

void cShipControl::timeoutForReconnect() { m_transport.tryReconnect(); }

// Takes a copy under the lock so that callers can compare and close without holding it. The copy
// may be outdated by the time it is used, which is why closing goes by identifier. Must not be
// called with m_activeMutex held, as the mutex is not recursive.
cShipControl::Active cShipControl::active()
{
    std::unique_lock<std::mutex> lock(m_activeMutex);
    Active out;
    if (m_activeEms) {
        out.exists = true;
        out.id = m_activeEms->getId();
        out.ski = m_activeEms->getSki();
        out.details = m_activeEms->serialize();
    }
    return out;
}

// Accepts a peer on one of two grounds: its certificate belongs to a stored device, or the user
// has just asked for its SKI through connectTo. Every other path ends in untrusted, including a
// null connection and a certificate that cannot be parsed.
zez_ship::TrustLevel cShipControl::onTrustCertificate(ShipConnection* connection, const std::string& ski,
                                                      const zez_ship::X509Certificate& certificate)
{
    if (!connection) {
        qWarning() << "[ShipControl] onTrustCertificate Empty connection!!!!";
        return level(zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
    }
    // Comes before any look at the trust store: while one device is active, even a known one is
    // turned away.
    if (active().exists) {
        qCInfo(svc) << "[ShipControl] A client is already connected - rejecting";
        return level(zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
    }
    // Pending entries are stored in lower case, so an SKI reported as "AB12" has to be looked up
    // as "ab12".
    const QString lowerSki = QString::fromStdString(ski).toLower();
    qWarning() << "[ShipControl] onTrustCertificate - check if " << QString::fromStdString(connection->getId()) << lowerSki
               << " is trusted ";
    const auto& der = certificate.getData();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(
        QByteArray(reinterpret_cast<const char*>(der.data()), int(der.size())), QSsl::Der);
    if (certificates.isEmpty())
        return level(zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
    if (!m_trustStore.getIdFromCertificate(certificates.first()).isEmpty())
        return level(zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED);
    if (m_trustStore.hasPendingEntry(lowerSki))
        return level(zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED);
    qWarning() << "[ShipControl] Unknown connection request - rejecting";
    return level(zez_ship::TrustLevel::TRUST_VALUE_USER_UNTRUSTED);
}

// Only logs. A connection counts as active from onDataExchangeEnabled on, not from here.
void cShipControl::onConnect(ShipConnection* connection)
{
    if (connection)
        qCInfo(svc) << "[ShipControl] onConnect - New connection from " << QString::fromStdString(connection->getId());
}

void cShipControl::onDataExchangeEnabled(ShipConnection* connection)
{
    if (!connection)
        return;
    const QString id = QString::fromStdString(connection->getId());
    const QString ski = QString::fromStdString(connection->getSki());
    QString connected;
    {
        // The test for an active record and the creation of the new one share one lock, so of two
        // connections that get here at the same time only one can win.
        std::unique_lock<std::mutex> lock(m_activeMutex);
        if (m_activeEms) {
            const QString activeId = m_activeEms->getId();
            // Released before the close, because onClose takes the same mutex and would block for
            // good if the close reported back in this thread. The identifier for the log is copied
            // before that.
            lock.unlock();
            qWarning() << "[ShipControl] onDataExchangeEnabled a device is already connected: " << activeId
                       << " disconnect " << id;
            connection->closeConnection();
            return;
        }
        qInfo() << "[ShipControl] onDataExchangeEnabled :" << id;
        m_configuration.setConnectedHEMS(ski, QString());
        // The record gets a way to close by identifier through the transport, so the function
        // stored with it does not keep the connection pointer.
        m_activeEms = std::make_unique<cActiveEMSClient>(
            connection, [transport = &m_transport](const std::string& closing) { transport->closeConnection(closing); });
        // Must be set before connectedDeviceLocked, which yields "{}" as long as the flag is
        // false.
        m_dataExchange = true;
        connected = connectedDeviceLocked();
    }
    m_provider.SetCurrentConnectedHEMS(connected);
    // Needs the lock released above, since foundServices takes m_activeMutex itself.
    m_provider.SetFoundServicesList(foundServices());
    emit sigStopInitialTimeOutCheck();
    // Takes back a timeout reported earlier, for instance when the device turns up 40 seconds
    // after start-up and the 30 second wait is already over.
    m_provider.SetInitialTimeoutSucceeded(false);
    // The pairing is complete, so the pending entry goes, under the same lower-case SKI with which
    // addPendingTSEntry stored it, and the store is written.
    m_trustStore.removePendingEntry(ski.toLower(), id);
    m_trustStore.write();
    emit sigStopReconnectTimer();
    sendLedEvent(kLedConnected);
    refreshEEBusServices();
}

void cShipControl::onClose(ShipConnection* connection, int code, const std::string& reason)
{
    if (!connection) {
        qWarning() << "[ShipControl] onClose - Empty connection!!!!";
        return;
    }
    const QString id = QString::fromStdString(connection->getId());
    const QString ski = QString::fromStdString(connection->getSki());
    // Only the active record's own connection ends it: a refused second connection of the
    // same energy manager, or a stale one, must not tear down the live link.
    std::unique_ptr<cActiveEMSClient> gone;
    {
        std::unique_lock<std::mutex> lock(m_activeMutex);
        if (m_activeEms && m_activeEms->getId() == id) {
            // Moved out rather than destroyed here: other threads see no active record from now
            // on, while the object itself is released later, outside the lock.
            gone = std::move(m_activeEms);
            m_dataExchange = false;
            m_configuration.setConnectedHEMS(QString(), QString());
        }
    }
    if (gone) {
        qWarning() << "[ShipControl] Currently connected client is disconnected!";
        // From here the provider is brought back to the state without an energy manager: device,
        // charging summary, device information and use case support are reset, and the reconnect
        // timer starts to look for a trusted device again.
        m_provider.SetCurrentConnectedHEMS(QString());
        m_provider.SetChargingSummaryData(zez_datagram::BillData());
        emit hemsDisconnect(id, ski.toLower());
        m_provider.SetEMSDeviceInfo(QString());
        gone.reset();
        m_provider.SetFoundServicesList(foundServices());
        emit sigStartReconnectTimer();
        m_provider.ResetRemoteUseCaseSupport();
        sendLedEvent(kLedDisconnected);
    } else {
        qWarning() << "[ShipControl] Not yet established connection closed";
        // Reached also by a connection that was refused because another one is active. It counts
        // as a failed attempt but leaves the active record, the timers and the LED alone.
        m_provider.IncrementConnectionAttemptFailed();
    }
    refreshEEBusServices();
    const QString why = QString::fromStdString(reason);
    qWarning() << "[ShipControl] Close Connection for " << id << ski << why << code;
    qCInfo(svc) << "[ShipControl] Closed EEBus connection " << why << code;
}

// Returns true if the device is already active or the transport accepted the attempt. The device
// becomes active only later, in onDataExchangeEnabled.
bool cShipControl::connectTo(const QString& ski, const QString& settingsJson)
{
    const QString uriText = m_discover.getURIFromSKI(ski);
    const QString ipUrl = m_discover.getIPFromSKI(ski);
    const QString hostName = m_discover.getHostnameFromSKI(ski);
    qCInfo(svc) << "[ShipControl] User request to connect to " << ski << " with " << ipUrl << uriText;
    const Active current = active();
    if (current.exists && current.ski == ski) {
        qInfo() << "[ShipControl] Client with ski: " << ski << "already connected";
        return true;
    }
    // Stored before the discovery check, so the settings are kept even if the device has not been
    // discovered and the request fails. A device that is already active returns above and leaves
    // them unchanged.
    m_configuration.storeUserSettings(ski, settingsJson);
    // An empty text means that discovery does not know the SKI. The address form serves this check
    // and the log; the connection itself uses the URI with the host name.
    if (ipUrl.isEmpty()) {
        qCWarning(svc) << "Connection request for invalid SKI received!";
        return false;
    }
    // onTrustCertificate rejects everything while an active record exists, so the previous device
    // has to make room for the new one.
    closeConnectionIfActive();
    const zez_ship::Uri uri(uriText.toStdString());
    qInfo() << "[ShipControl] Try to connect to: " << QString::fromStdString(uri.log());
    // The pending entry comes first: the stack connects in its own thread and asks for trust
    // before connectToHost could be followed by anything here.
    addPendingTSEntry(ski);
    const bool connected = m_transport.connectToHost(uri, hostName.toStdString(), ski.toStdString());
    if (connected)
        qCInfo(svc) << "[ShipControl] Successfully connected to: " << ski << " using " << uriText;
    else
        handleFailedConnectionAttempt(uriText);
    refreshEEBusServices();
    return connected;
}

// Clears the connected device in the provider and raises the failure count, which the D-Bus side
// reports as a failed attempt.
void cShipControl::handleFailedConnectionAttempt(const QString& uri)
{
    qCWarning(svc) << "[ShipControl] Could not connect to remote SHIP Node " << uri;
    m_provider.SetCurrentConnectedHEMS(QString());
    m_provider.IncrementConnectionAttemptFailed();
}

void cShipControl::addPendingTSEntry(const QString& ski)
{
    const QString shipId = m_discover.getIdFromSKI(ski);
    // Without a SHIP id no entry is made, and onTrustCertificate will then accept the device only
    // if its certificate is already known.
    if (shipId.isEmpty()) {
        qWarning() << "[ShipControl] Could not find a mDNS Entry for " << ski;
        return;
    }
    // Lower case, as the trust decision and the data exchange look it up.
    m_trustStore.addPendingEntry(ski.toLower(), shipId);
    m_trustStore.write();
}

// Only asks the transport to close; the active record stays until onClose arrives with its
// identifier.
void cShipControl::closeConnectionIfActive()
{
    const Active current = active();
    if (current.exists)
        m_transport.closeConnection(current.id.toStdString());
}

bool cShipControl::removeDeviceFromTrustStore(const QString& deviceName)
{
    // Split at the last dot, since the name may contain dots itself: "Box.v2.ab12" gives the name
    // "Box.v2" and the SKI "ab12".
    const int dot = deviceName.lastIndexOf(QLatin1Char('.'));
    bool removed = false;
    // Both parts must be non-empty: ".ab12" and "Box." are refused, as is a text without a dot,
    // for which lastIndexOf returns -1.
    if (dot > 0 && dot < deviceName.size() - 1) {
        const QString name = deviceName.left(dot);
        const QString ski = deviceName.mid(dot + 1);
        const QString entryId = name + QLatin1Char('.') + ski;
        qInfo() << "[ShipControl] Request to remove device " << name << " ski=" << ski << " with uid: " << entryId
                << " from trust store";
        removed = m_trustStore.removeFromTrustStore(entryId);
        if (removed) {
            m_trustStore.write();
            const Active current = active();
            if (current.exists) {
                qInfo() << "[ShipControl] ski of currently connected device=" << current.ski << ", remove request for ski "
                        << ski;
                // Losing its trust entry does not end a running link, so the connection is closed
                // here if it belongs to the removed device. Any other active device stays
                // connected.
                if (current.ski == ski) {
                    qCWarning(svc) << "[ShipControl] Removed currently connected device - connection will be closed";
                    m_transport.closeConnection(current.id.toStdString());
                }
            }
        } else {
            qWarning() << "[ShipControl] Could not find " << entryId << " in the Truststore";
        }
    }
    refreshEEBusServices();
    return removed;
}

// No device stays trusted after this, so the active connection is asked to close as well,
// whichever device it belongs to.
void cShipControl::clearTrustStore()
{
    m_trustStore.clearTrustStore();
    closeCurrentConnection();
}

void cShipControl::closeCurrentConnection()
{
    const Active current = active();
    if (current.exists)
        m_transport.closeConnection(current.id.toStdString());
}

void cShipControl::closeConnection(const QString& transportId) { m_transport.closeConnection(transportId.toStdString()); }

void cShipControl::newEMSDeviceInformation(const QJsonObject& details)
{
    QString connected;
    {
        std::unique_lock<std::mutex> lock(m_activeMutex);
        // Details that arrive after the device has gone are dropped, so they cannot bring back the
        // device information that onClose has cleared.
        if (!m_activeEms)
            return;
        QJsonObject copy = details;
        m_activeEms->setDetails(copy);
        connected = connectedDeviceLocked();
    }
    m_provider.SetCurrentConnectedHEMS(connected);
    m_provider.SetEMSDeviceInfo(compact(details));
    refreshEEBusServices();
}

void cShipControl::trustStoreHasChanged(const QString& deviceList) { m_provider.SetTrustStoreDeviceList(deviceList); }

void cShipControl::deviceListChanged()
{
    m_provider.SetFoundServicesList(foundServices());
    refreshEEBusServices();
}

// The caller must hold m_activeMutex. Identifier and SKI are inserted after the serialized details
// and therefore replace values that the details hold under the same keys.
QString cShipControl::connectedDeviceLocked() const
{
    QJsonObject object;
    if (m_activeEms && m_dataExchange) {
        object = m_activeEms->serialize();
        object.insert(keys::jsonkey_ID, m_activeEms->getId());
        object.insert(keys::jsonkey_SKI, m_activeEms->getSki());
    }
    return compact(object);
}

QString cShipControl::json_connectedDevice()
{
    std::unique_lock<std::mutex> lock(m_activeMutex);
    return connectedDeviceLocked();
}

// Works on a copy of the active record: the transport call runs without m_activeMutex, and the
// pointer handed over stays valid even if onClose ends the original meanwhile.
QString cShipControl::foundServices()
{
    std::unique_ptr<cActiveEMSClient> copy;
    {
        std::unique_lock<std::mutex> lock(m_activeMutex);
        if (m_activeEms)
            copy = std::make_unique<cActiveEMSClient>(*m_activeEms);
    }
    return m_transport.getJsonDiscoveredServiceList(copy.get());
}

// Rebuilds the whole service list from discovery, trust store and active record and hands it to
// the provider. Call it after a change to any of these, and without m_activeMutex, which active()
// takes.
void cShipControl::refreshEEBusServices()
{
    QList<EEBus::Data::EEBusServiceDetails> services;
    m_transport.getDetectedEEBusServices(services);
    const Active current = active();
    using State = EEBus::Data::EEBusState;
    // One of the two supported use cases is enough for Compatible; with neither, the active device
    // is shown as Connected.
    const State activeState =
        m_provider.GetLPCSupport() || m_provider.GetOPEVSupport() ? State::Compatible : State::Connected;
    auto fill = [&](EEBus::Data::EEBusServiceDetails& entry) {
        entry.ski = current.ski;
        // The identifier is only the fallback name: a device name among the details replaces it
        // below. Fields missing from the details keep what discovery supplied.
        entry.name = current.id;
        const QJsonObject& info = current.details;
        if (info.contains(keys::jsonkey_Brand))
            entry.brand = info.value(keys::jsonkey_Brand).toString();
        if (info.contains(keys::jsonkey_DeviceName))
            entry.name = info.value(keys::jsonkey_DeviceName).toString();
        if (info.contains(keys::jsonkey_HWRev))
            entry.hwrev = info.value(keys::jsonkey_HWRev).toString();
        if (info.contains(keys::jsonkey_SWRev))
            entry.swrev = info.value(keys::jsonkey_SWRev).toString();
        if (info.contains(keys::jsonkey_SerialNumber)) {
            entry.serialnumber = info.value(keys::jsonkey_SerialNumber).toString();
            qInfo() << "Add Serial Number " << entry.serialnumber;
        }
        entry.state = activeState;
    };
    bool holdsActive = false;
    for (auto& entry : services) {
        // Later tests override earlier ones: a device that is both pending and stored ends as
        // Connecting, and the active one ends as Connected or Compatible whatever the store says.
        // The store is asked before fill() runs, as fill() may replace the SHIP id in the name.
        entry.state = State::Unknown;
        if (m_trustStore.hasPendingEntry(entry.ski))
            entry.state = State::Pairing;
        if (m_trustStore.hasEntry(entry.ski, entry.name))
            entry.state = State::Connecting;
        if (current.exists && current.ski == entry.ski) {
            fill(entry);
            holdsActive = true;
        }
    }
    // The active device may be absent from discovery, for example after its announcement was
    // withdrawn; it is then added from the active record alone.
    if (current.exists && !holdsActive) {
        EEBus::Data::EEBusServiceDetails entry;
        fill(entry);
        services.append(entry);
    }
    m_provider.SetEEBusServices(services);
}

// May be called from any thread. The event is captured by value because the call runs after this
// method has returned, and Qt discards it if the object is destroyed first.
void cShipControl::sendLedEvent(uint32_t event)
{
    // Sent from "ShipControlThread", where the proxy lives, and not awaited: a missing LED
    // service must not hold up the connection logic.
    QMetaObject::invokeMethod(
        this, [this, event] { m_led->newLEDEvent(event, QString()); }, Qt::QueuedConnection);
}
