/*
 * Mirrors the state of the charge authorization daemon into the database. Init() looks for the
 * D-Bus service and hands over the start and stop slots; the start slot builds two proxies on the
 * same service, connects their change signals and copies the current values. Later changes arrive
 * in the slots at the end, which store the signal's value or, for the authorization state, read
 * the property again. The main values are still followed when the Plug-and-Charge object cannot be
 * used, but not the other way round.
 */
#include "readers/cPermiraReader.h"

#include "store/IDatabase.h"
#include "store/OcppRecords.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/auth/CPnCAuthorizationBusLink.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kPermiraService = QStringLiteral("de.Velmora.permira");

} // namespace

cPermiraReader::cPermiraReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

// The database is borrowed and not released here; it has to outlive this reader, whose slots write
// to it without a null check.
cPermiraReader::~cPermiraReader()
{
    readers::DropProxy(m_pPermira);
    readers::DropProxy(m_pPnC);
    readers::DropProxy(m_watcher);
}

// True means the service was found and one start was run, even if that start returned early on an
// invalid proxy; the details are left to the log.
bool cPermiraReader::Init()
{
    qInfo() << "[cPermiraReader] Starting charge authorization processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kPermiraService, &cPermiraReader::onDBUSSig_serviceStarted,
                              &cPermiraReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cPermiraReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cPermiraReader] dbus is not registered!!!";
    return false;
}

// Runs from Init() or when the service appears later. Each signal is connected before its value is
// read, so a change that falls between the two steps still reaches its slot instead of leaving the
// older value stored.
void cPermiraReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cPermiraReader] DBus not initialized";
        return;
    }
    // Proxies of an earlier start go with their connections: each signal is followed once.
    readers::DropProxy(m_pPermira);
    readers::DropProxy(m_pPnC);
    m_pPermira = new CPermiraBusLink(kPermiraService, QStringLiteral("/"), m_connection);
    m_pPnC = new CPnCAuthorizationBusLink(kPermiraService, QStringLiteral("/PnCAuthorizationInterface"), m_connection);
    // Logged without a return: pncUsable() makes the two white list reads below skip themselves,
    // while the main proxy's values are still read.
    if (!m_pPnC->isValid())
        qCritical() << "[cPermiraReader] Got service started from charge authorization interface but PnC interface is not valid";
    // Without the main proxy the start ends here, so no signal is connected and no white list is
    // read, even with a valid PnC proxy.
    if (!m_pPermira->isValid()) {
        qCritical() << "[cPermiraReader] Got service started from charge authorization interface but interface is not valid";
        return;
    }
    connect(m_pPermira, &CPermiraBusLink::isFreeChargingEnabledChanged, this, &cPermiraReader::onFreeChargingChanged);
    const bool freeCharging = m_pPermira->isFreeChargingEnabled();
    qWarning().noquote() << QStringLiteral("[cPermiraReader] read dbus value of isFreeChargingEnabled and got ")
                                 + (freeCharging ? QStringLiteral("true") : QStringLiteral("false"));
    readFreeCharging(freeCharging);
    connect(m_pPermira, &CPermiraBusLink::isAuthorizedChanged, this, &cPermiraReader::onAuthorizationChanged);
    connect(m_pPermira, &CPermiraBusLink::sigCalibrationLawConfigChanged, this,
            &cPermiraReader::onCalibrationLawConfigChanged);
    readAuthorizationState();
    readCalibrationLawConfig();
    connect(m_pPnC, &CPnCAuthorizationBusLink::sigPnCIndividualWhiteListChanged, this,
            &cPermiraReader::onVehicleListVehiclesChanged);
    readVehicleListVehicles();
    connect(m_pPnC, &CPnCAuthorizationBusLink::sigConnectedCarDetailsChanged, this,
            &cPermiraReader::onConnectedCarWhitelistItemChanged);
    readConnectedCarWhitelistItem();
    m_serviceUp = true;
}

// Nothing in the database is reset here, so it keeps the last values until the next start stores
// new ones.
void cPermiraReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cPermiraReader] Service was stopped during runtime";
    readers::DropProxy(m_pPermira);
    readers::DropProxy(m_pPnC);
    m_serviceUp = false;
}

bool cPermiraReader::mainUsable() const
{
    return m_pPermira && m_pPermira->isValid();
}

bool cPermiraReader::pncUsable() const
{
    return m_pPnC && m_pPnC->isValid();
}

// The value comes from the caller, yet the proxy is still checked, so a change delivered without a
// usable proxy is logged and not stored.
void cPermiraReader::readFreeCharging(bool enabled)
{
    if (!mainUsable()) {
        qWarning() << "[cPermiraReader] readFreeCharging read problem";
        return;
    }
    pellworth::freeCharging::data::cChargingFreeCharging record;
    record.enabled = enabled;
    m_database->SetFreeCharging(record);
}

void cPermiraReader::readAuthorizationState()
{
    if (!mainUsable()) {
        qWarning() << "[cPermiraReader] readAuthorizationState read problem!";
        return;
    }
    qInfo().noquote() << QStringLiteral("[cPermiraReader] AuthorizationState= ") + QString::number(int(m_pPermira->isAuthorized()));
    m_database->SetChargingDirectAuthorizationState(m_pPermira->isAuthorized());
}

void cPermiraReader::readCalibrationLawConfig()
{
    if (!mainUsable()) {
        qWarning() << "[cPermiraReader] readCalibrationLawConfig read problem!";
        return;
    }
    m_database->SetSystemEnableCalibrationLawEnable(m_pPermira->isCalibrationLawConfigEnabled());
}

void cPermiraReader::readVehicleListVehicles()
{
    if (!pncUsable()) {
        qWarning() << "[cPermiraReader] readVehicleListVehicles read problem!";
        return;
    }
    qInfo().noquote() << QStringLiteral("[cPermiraReader] readVehicleListVehicles: ") + m_pPnC->json_IndividualWhitelistEV();
    m_database->SetVehicleList(m_pPnC->json_IndividualWhitelistEV());
}

void cPermiraReader::readConnectedCarWhitelistItem()
{
    if (!pncUsable()) {
        qWarning() << "[cPermiraReader] SetConnectedCarWhitelistItem read problem!";
        return;
    }
    qInfo().noquote() << QStringLiteral("[cPermiraReader] SetConnectedCarWhitelistItem: ") + m_pPnC->json_ConnectedCarWhitelistItem();
    m_database->SetConnectedCarWhitelistItem(m_pPnC->json_ConnectedCarWhitelistItem());
}

void cPermiraReader::onFreeChargingChanged(bool enabled)
{
    readFreeCharging(enabled);
}

// The signal's argument is ignored and the property read again, so the start and the change store
// the state by the same path.
void cPermiraReader::onAuthorizationChanged(bool)
{
    qInfo() << "[cPermiraReader] AuthorizationState ";
    readAuthorizationState();
}

void cPermiraReader::onCalibrationLawConfigChanged(bool enabled)
{
    m_database->SetSystemEnableCalibrationLawEnable(enabled);
}

// The text is passed on as received; it is not parsed or checked in this class.
void cPermiraReader::onVehicleListVehiclesChanged(const QString& vehicleListVehicles)
{
    qInfo().noquote() << QStringLiteral("[cPermiraReader] Vehicle List Changed - vehicleListVehicles: ") + vehicleListVehicles;
    m_database->SetVehicleList(vehicleListVehicles);
}

void cPermiraReader::onConnectedCarWhitelistItemChanged(const QString& item)
{
    qInfo().noquote() << QStringLiteral("[cPermiraReader] ConnectedCarWhitelistItem changed to : ") + item;
    m_database->SetConnectedCarWhitelistItem(item);
}
