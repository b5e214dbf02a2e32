#include "readers/cEnergyMeterStatusReader.h"

#include "core/PeerTexts.h"
#include "core/iDatabase.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kMeterService = QStringLiteral("de.velmorakro.emm");
const QString kMeterPath = QStringLiteral("/");
} // namespace

cEnergyMeterStatusReader::cEnergyMeterStatusReader(iDatabase& store)
    : m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_store(store)
{
}

cEnergyMeterStatusReader::~cEnergyMeterStatusReader() = default;

void cEnergyMeterStatusReader::Init()
{
    qInfo() << "[cEnergyMeterStatusReader] Starting EnergyMeter reader Processing";
    m_watcher = new QDBusServiceWatcher(kMeterService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &cEnergyMeterStatusReader::onDBUSSig_serviceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &cEnergyMeterStatusReader::onDBUSSig_serviceStopped,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (m_bus.isConnected() && quorra::nameHasOwner(m_bus, kMeterService).value_or(false)) {
        qInfo() << "[cEnergyMeterStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
    } else {
        qWarning() << "[cEnergyMeterStatusReader] dbus is not registered!!!";
    }
}

void cEnergyMeterStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_bus.isConnected()) {
        qCritical() << "[cEnergyMeterStatusReader] DBus not initialized";
        return;
    }
    if (m_meter)
        m_meter->deleteLater();
    m_meter = new CEnergyMeterBuslinkInterface(kMeterService, kMeterPath, m_bus, this);
    if (!m_meter->isValid()) {
        qCritical() << "[cEnergyMeterStatusReader] Got service started from emm but / interface is not valid";
        return;
    }
    connect(m_meter, &CEnergyMeterBuslinkInterface::temperatureChanged, this,
            &cEnergyMeterStatusReader::onNewEnergyMeterTemp, Qt::UniqueConnection);
    onNewEnergyMeterTemp(m_meter->temperature());
}

void cEnergyMeterStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cEnergyMeterStatusReader] Service was stopped during runtime";
    if (m_meter)
        m_meter->deleteLater();
    m_meter = nullptr;
}

void cEnergyMeterStatusReader::onNewEnergyMeterTemp(const QString& emmTempReading)
{
    m_store.setTempEnergyMeter(peertexts::energyMeterTemperature(emmTempReading));
}
