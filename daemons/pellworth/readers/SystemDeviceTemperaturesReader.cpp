/*
 * Copies the temperatures text of a D-Bus service into the store at a fixed interval. Init() sets
 * up the service watch and the timer, the started slot builds the proxy, and each timeout reads
 * through that proxy and hands the result to the database. The timer runs whether or not the
 * service is there, so the proxy is checked again at every tick.
 */
#include "readers/SystemDeviceTemperaturesReader.h"

#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QTimer>

namespace {

const QString kFrostlineService = QStringLiteral("de.Velmora.frostline");

} // namespace

SystemDeviceTemperaturesReader::SystemDeviceTemperaturesReader(IDatabase* database, QObject* parent,
                                                               int pollIntervalMs)
    : QObject(parent),
      m_database(database),
      m_connection(readers::ReaderConnection()),
      m_pollTimer(new QTimer(this)), // a child moves with the reader into its thread
      m_pollIntervalMs(pollIntervalMs)
{
}

SystemDeviceTemperaturesReader::~SystemDeviceTemperaturesReader()
{
    readers::DropProxy(m_pfrostLineDbusInterface);
    readers::DropProxy(m_watcher);
}

bool SystemDeviceTemperaturesReader::Init()
{
    qInfo() << "[SystemDeviceTemperaturesReader] Starting Temperature reader Processing";
    const bool registered = readers::WatchAndLook(this, m_watcher, m_connection, kFrostlineService,
                                                  &SystemDeviceTemperaturesReader::onDBUSSig_serviceStarted,
                                                  &SystemDeviceTemperaturesReader::onDBUSSig_serviceStopped);
    // A unique connection keeps a repeated Init() from adding a second read per tick.
    connect(m_pollTimer, &QTimer::timeout, this, &SystemDeviceTemperaturesReader::ReadDeviceTempertures,
            Qt::UniqueConnection);
    if (registered) {
        qInfo() << "[SystemDeviceTemperaturesReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
    } else {
        qWarning() << "[SystemDeviceTemperaturesReader] dbus is not registered!!!";
    }
    // Started even when the service is absent: once it appears, the started slot supplies the
    // proxy and the next tick uses it. The started slot reads nothing itself, so the first read
    // comes one interval after this line.
    m_pollTimer->start(m_pollIntervalMs);
    return registered;
}

void SystemDeviceTemperaturesReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[SystemDeviceTemperaturesReader] DBus not initialized";
        return;
    }
    // The proxy a new start replaces is of no further use.
    readers::DropProxy(m_pfrostLineDbusInterface);
    m_pfrostLineDbusInterface = new frostLineDbusInterface(kFrostlineService, QStringLiteral("/"), m_connection);
    // An invalid proxy is logged but kept, because ReadDeviceTempertures() tests validity before
    // each use.
    if (!m_pfrostLineDbusInterface->isValid())
        qCritical() << "m_pfrostLineDbusInterface interface is not valid";
    m_serviceUp = true;
}

void SystemDeviceTemperaturesReader::onDBUSSig_serviceStopped()
{
    // The proxy stays: it reports itself invalid until the service is back.
    m_serviceUp = false;
}

void SystemDeviceTemperaturesReader::ReadDeviceTempertures()
{
    // Null means no start has been seen yet, invalid that the service cannot be reached. Either
    // way the store is not touched and keeps its last text.
    if (!m_pfrostLineDbusInterface || !m_pfrostLineDbusInterface->isValid()) {
        qWarning() << "[SystemDeviceTemperaturesReader] Could not read ReadDevice Temperature";
        return;
    }
    m_database->SetDeviceTemperatures(m_pfrostLineDbusInterface->getTemperatures());
}
