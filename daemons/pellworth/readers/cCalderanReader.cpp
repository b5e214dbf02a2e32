/*
 * Mirrors the ShipController object of a D-Bus service into the store. The started slot builds a
 * fresh proxy, connects its three change signals and then reads every followed property once, so
 * the store is filled without waiting for a change. The two list signals use the same handlers as
 * those first reads. The connected flag of a paired device has two sources: a new paired list
 * works it out for each entry, and a change of the connected device rewrites it in the list the
 * store already holds.
 */
#include "readers/cCalderanReader.h"

#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/hems/HemsShipDbusInterface.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kHemsManagerService = QStringLiteral("de.tolvik.HEMS_Mgr");
namespace deviceKeys = jsonkeys_HEMS_Mgr::json_connectedDeviceInfo;

} // namespace

cCalderanReader::cCalderanReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cCalderanReader::~cCalderanReader()
{
    // The proxy is created without a parent argument, so the reader releases it itself.
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cCalderanReader::Init()
{
    qInfo() << "[cCalderanReader] Starting Calderan processing";
    const bool registered = readers::WatchAndLook(this, m_watcher, m_connection, kHemsManagerService,
                                                  &cCalderanReader::onDBUSSig_serviceStarted,
                                                  &cCalderanReader::onDBUSSig_serviceStopped);
    qInfo().noquote() << QStringLiteral("Interface name is ") + kHemsManagerService;
    if (registered) {
        qInfo() << "[cCalderanReader] Dbus is available - start reading immediately";
        // A service that is already running causes no change of owner for a watcher to report, so
        // the slot is called directly.
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cCalderanReader] dbus is not registered!!!";
    return false;
}

void cCalderanReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cCalderanReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new HemsShipDbusInterface(kHemsManagerService, QStringLiteral("/ShipController"), m_connection);
    // Nothing is connected or read on an invalid proxy. It stays in place until the next start or
    // stop, and usable() keeps the read methods away from it.
    if (!m_proxy->isValid()) {
        qCritical() << "[cCalderanReader] Got service started from HEMS but ShipController interface is not valid";
        return;
    }
    // Connected before the first reads, so that a change arriving in between is not lost. At worst
    // the same value is stored twice.
    connect(m_proxy, &HemsShipDbusInterface::foundServicesListChanged, this, &cCalderanReader::onServicesListChanged);
    connect(m_proxy, &HemsShipDbusInterface::trustStoreDeviceListChanged, this,
            &cCalderanReader::onPairedDevicesListChanged);
    connect(m_proxy, &HemsShipDbusInterface::connectedDeviceChanged, this, &cCalderanReader::onConnectedDeviceChanged);
    m_serviceUp = true;
    readOwnDeviceName();
    readOwnSKI();
    onServicesListChanged(m_proxy->json_foundServicesList());
    // The paired list has to be stored before updateConnectedDevice() runs, because that method
    // takes the list back from the store and only adjusts its flags. In the other order it would
    // work on the list of an earlier start, or on none.
    onPairedDevicesListChanged(m_proxy->json_trustStoreDeviceList());
    updateConnectedDevice(m_proxy->json_connectedDevice());
}

void cCalderanReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cCalderanReader] Service was stopped during runtime";
    // Only the proxy goes: the lists, name and SKI in the store keep their last values until the
    // next start reads them anew.
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

// False before the first start and after a stop, as well as when the proxy exists but its
// interface is invalid.
bool cCalderanReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cCalderanReader::readOwnDeviceName()
{
    if (!usable()) {
        qInfo() << "[cCalderanReader] readOwnDeviceName read problem";
        return;
    }
    qInfo().noquote() << QStringLiteral("[cCalderanReader] readOwnDeviceName: ") + m_proxy->ownDeviceName();
    m_database->SetEEBusName(m_proxy->ownDeviceName());
}

void cCalderanReader::readOwnSKI()
{
    if (!usable()) {
        qInfo() << "[cCalderanReader] readOwnSKI read problem";
        return;
    }
    qInfo().noquote() << QStringLiteral("[cCalderanReader] readOwnSKI: ") + m_proxy->ownSKI();
    m_database->SetEEBusSKI(m_proxy->ownSKI());
}

void cCalderanReader::onServicesListChanged(const QString& servicesList)
{
    // The list is built from nothing each time, so a device missing from the new text also leaves
    // the store. An entry that is not an object, or that lacks a key, gives empty strings rather
    // than an error.
    QList<sEEBusDevice> devices;
    for (const QJsonValue& entry : m_conversion.toJsonArray(servicesList)) {
        const QJsonObject device = entry.toObject();
        devices.append({device.value(deviceKeys::jsonkey_SKI).toString(), device.value(deviceKeys::jsonkey_ID).toString()});
    }
    m_database->SetAvailableEEBusDevicesList(devices);
}

void cCalderanReader::onPairedDevicesListChanged(const QString& pairedDevicesList)
{
    QList<sEEBusPairedDevice> devices;
    for (const QJsonValue& entry : m_conversion.toJsonArray(pairedDevicesList)) {
        const QJsonObject device = entry.toObject();
        sEEBusPairedDevice paired{device.value(deviceKeys::jsonkey_SKI).toString(), device.value(deviceKeys::jsonkey_ID).toString()};
        // Asked anew for every entry; a failed read leaves the entry not connected.
        if (usable()) {
            const auto connected = readers::JsonObjectOf(m_proxy->json_connectedDevice());
            // Compared as JSON values, not as strings: a connected device without an SKI key
            // yields an undefined value, which does not equal even an empty SKI string.
            paired.connected = connected && connected->value(deviceKeys::jsonkey_SKI) == QJsonValue(paired.ski);
        }
        devices.append(paired);
    }
    m_database->SetPairedEEBusDevicesList(devices);
}

void cCalderanReader::onConnectedDeviceChanged(const QString& connectedDevice)
{
    qInfo().noquote() << QStringLiteral("[cCalderanReader] got new connected device: ") + connectedDevice;
    updateConnectedDevice(connectedDevice);
}

void cCalderanReader::updateConnectedDevice(const QString& connectedDevice)
{
    // Yields nothing unless the text holds a JSON object. Such a text changes no flag, except in
    // the confirmed empty case below.
    const auto device = readers::JsonObjectOf(connectedDevice);
    if (!device) {
        qWarning() << "[cCalderanReader] received connectedDevice is either empty or not an object";
        // An empty text may be a signal racing a new connection: only the property decides.
        if (connectedDevice.isEmpty() && usable() && m_proxy->json_connectedDevice().isEmpty())
            markAllPairedDevicesDisconnected();
        return;
    }
    const QString ski = device->value(deviceKeys::jsonkey_SKI).toString();
    // Works on a copy and writes it back only if a flag flipped. With A connected and B not, a
    // text naming B clears A and sets B in one write; a second text naming B changes nothing and
    // is not stored.
    QList<sEEBusPairedDevice> devices = m_database->GetPairedEEBusDevicesList();
    bool changed = false;
    for (sEEBusPairedDevice& entry : devices) {
        if (entry.ski == ski) {
            qInfo() << "[cCalderanReader] Connected device already in list! Check if update value is needed...";
            if (entry.connected) {
                qInfo() << "[cCalderanReader] No update of value is needed, bool IsConnected is already true!";
            } else {
                entry.connected = true;
                changed = true;
            }
        } else if (entry.connected) {
            entry.connected = false;
            changed = true;
        }
    }
    // A device that is not paired never joins the paired list; the others' flags still follow.
    if (changed)
        m_database->SetPairedEEBusDevicesList(devices);
    else
        qInfo() << "[cCalderanReader] no new connected device detected";
}

// Clears the flags but keeps the entries: the devices remain paired.
void cCalderanReader::markAllPairedDevicesDisconnected()
{
    QList<sEEBusPairedDevice> devices = m_database->GetPairedEEBusDevicesList();
    for (sEEBusPairedDevice& entry : devices)
        entry.connected = false;
    m_database->SetPairedEEBusDevicesList(devices);
}
