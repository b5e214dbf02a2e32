/*
 * Keeps the store's meter values in step with a D-Bus service that may start late or restart.
 * connectEnergyMeter sets up a watcher on the service name and a first proxy; each later
 * registration of the service builds a new proxy and reads everything again. Between those reads
 * the proxy's change signals carry new texts to the slots, which parse them through MeterTexts and
 * write the result to the store.
 */
#include "limits/readers/cMeteringReader.h"

#include "limits/readers/MeterTexts.h"

#include "core/readers/PeerServices.h"
#include "core/store/iDatabase.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace V2G {

namespace {

QString meterService()
{
    return QString::fromLatin1(CEnergyMeterBuslinkInterface::staticInterfaceName());
}

} // namespace

cMeteringReader::cMeteringReader(iDatabase& database) : m_database(database) {}

cMeteringReader::~cMeteringReader() = default;

void cMeteringReader::connectEnergyMeter(QDBusConnection connection)
{
    // Stored first, because both the watcher and each later connectProxy use this connection.
    m_connection = connection;
    // A second call replaces the watcher, so one registration never triggers two reads. On the
    // first call the pointer is null and delete does nothing.
    delete m_watcher;
    m_watcher = new QDBusServiceWatcher(meterService(), m_connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    // Queued, so the proxy is rebuilt from the event loop and not inside the watcher's signal.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cMeteringReader::onServiceRegistered,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connectProxy();
}

void cMeteringReader::onServiceRegistered()
{
    qInfo("[metering] Metering service started");
    // A fresh read: the meter's true values, or -1 while it gives none (never a 0 that would
    // show the session as 0 minus its start reading).
    connectProxy();
}

void cMeteringReader::connectProxy()
{
    // Deleting the old proxy also drops its signal connections; otherwise a change could reach the
    // slots twice after a service restart.
    delete m_proxy;
    m_proxy = new CEnergyMeterBuslinkInterface(meterService(), brannock::peers::energyMeterPath, m_connection, this);
    // Listen before reading: a change between the read and the subscription would be lost.
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyImportedChanged, this, &cMeteringReader::onEnergyImported);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::meterStatesChanged, this, &cMeteringReader::onMeterStates);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyExportedChanged, this, &cMeteringReader::onEnergyExported);
    if (m_proxy->isValid()) {
        m_database.setMeterEnergyImported(energyFromMeterJson(m_proxy->energyImported()));
        m_database.setMeterEnergyExported(energyFromMeterJson(m_proxy->energyExported()));
        // Goes through the slot, so a text without a state leaves the stored state as it is. The
        // energies differ: a text without a total overwrites them with -1.
        onMeterStates(m_proxy->meterStates());
    } else {
        qWarning("[metering] emmBuslink is not valid");
        // Without a valid proxy the energies become unknown, while the last meter state stays in
        // the store.
        m_database.setMeterEnergyImported(-1.0);
        m_database.setMeterEnergyExported(-1.0);
    }
}

void cMeteringReader::onEnergyImported(const QString& json)
{
    m_database.setMeterEnergyImported(energyFromMeterJson(json));
}

void cMeteringReader::onEnergyExported(const QString& json)
{
    m_database.setMeterEnergyExported(energyFromMeterJson(json));
}

void cMeteringReader::onMeterStates(const QString& json)
{
    if (const auto state = meterStateFromJson(json))
        m_database.setMeterState(*state);
}

} // namespace V2G
