/*
 * Carries three energy meter texts from a D-Bus service to the store: identifications, imported
 * energy and meter states. A service start builds the proxy, connects one signal for each text and
 * reads all three once. Afterwards the signals drive the updates, and a change of identifications
 * or of imported energy also reads the other of the two again, while meter states travel alone.
 * The texts are passed on as they come, without being parsed here.
 */
#include "readers/cEnergyMeterStatusReader.h"

#include "store/IDatabase.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kEmmService = QStringLiteral("de.velmorakro.emm");

} // namespace

cEnergyMeterStatusReader::cEnergyMeterStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cEnergyMeterStatusReader::~cEnergyMeterStatusReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cEnergyMeterStatusReader::Init()
{
    qInfo() << "[cEnergyMeterStatusReader] Starting EnergyMeter reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kEmmService,
                              &cEnergyMeterStatusReader::onDBUSSig_serviceStarted,
                              &cEnergyMeterStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cEnergyMeterStatusReader] Dbus is available - start reading immediately";
        // The service is already up, so no start will be reported for it; the slot is run by hand
        // to build the proxy and do the first read.
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cEnergyMeterStatusReader] dbus is not registered!!!";
    return false;
}

void cEnergyMeterStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cEnergyMeterStatusReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CEnergyMeterBuslinkInterface(kEmmService, QStringLiteral("/"), m_connection);
    // Not a reason to stop: the signals are connected anyway, while readEnergyMeterInfo() checks
    // validity again and skips its reads.
    if (!m_proxy->isValid())
        qCritical() << "[cEnergyMeterStatusReader] Got service started from emm but / interface is not valid";
    connect(m_proxy, &CEnergyMeterBuslinkInterface::identificationsChanged, this,
            &cEnergyMeterStatusReader::onNewEnergyMeterInfo);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::meterStatesChanged, this,
            &cEnergyMeterStatusReader::onNewEnergyMeterState);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyImportedChanged, this,
            &cEnergyMeterStatusReader::onEnergyImportedChanged);
    // Comes after the connections, so that a change during the three reads is still delivered as a
    // signal.
    readEnergyMeterInfo();
    m_serviceUp = true;
}

void cEnergyMeterStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cEnergyMeterStatusReader] Service was stopped during runtime";
    // The store is not cleared, so the last meter texts stay available while the service is away.
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

void cEnergyMeterStatusReader::readEnergyMeterInfo()
{
    if (!m_proxy || !m_proxy->isValid()) {
        qWarning() << "[cEnergyMeterStatusReader] Could not read EnergyMeterInfo";
        return;
    }
    m_database->SetSystemEnergyMeterInfo(m_proxy->identifications());
    m_database->SetSystemEnergyImported(m_proxy->energyImported());
    m_database->SetSystemEnergyMeterState(m_proxy->meterStates());
}

void cEnergyMeterStatusReader::onNewEnergyMeterInfo(const QString& EnergyMeterIdentification)
{
    m_database->SetSystemEnergyMeterInfo(EnergyMeterIdentification);
    // A signal of a proxy already dropped by a stop may still come in: nothing to read then.
    if (m_proxy)
        m_database->SetSystemEnergyImported(m_proxy->energyImported());
}

// Uses the signal's text alone, so it works the same with or without a proxy.
void cEnergyMeterStatusReader::onNewEnergyMeterState(const QString& EnergyMeterState)
{
    m_database->SetSystemEnergyMeterState(EnergyMeterState);
}

// The mirror image of onNewEnergyMeterInfo(): the imported energy comes from the signal and the
// identifications are read from the proxy. Without a proxy only the signal's own text is stored.
void cEnergyMeterStatusReader::onEnergyImportedChanged(const QString& EnergyImported)
{
    if (m_proxy)
        m_database->SetSystemEnergyMeterInfo(m_proxy->identifications());
    m_database->SetSystemEnergyImported(EnergyImported);
}
