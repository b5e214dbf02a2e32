#include "readers/cLTEStatusReader.h"

#include "core/iDatabase.h"

#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kModemStatusPath = QStringLiteral("/NetworkStatus");
} // namespace

cLTEStatusReader::cLTEStatusReader(iDatabase& store)
    : m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_store(store)
{
}

cLTEStatusReader::~cLTEStatusReader() = default;

void cLTEStatusReader::Init()
{
    qInfo() << "[cLTEStatusReader] Starting LTE reader Processing";
    m_watcher = new QDBusServiceWatcher(kConnectionManager, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cLTEStatusReader::onDBUSSig_serviceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cLTEStatusReader::onDBUSSig_serviceStopped,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (m_bus.isConnected() && quorra::nameHasOwner(m_bus, kConnectionManager).value_or(false)) {
        qInfo() << "[cLTEStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
    } else {
        qWarning() << "[cLTEStatusReader] dbus is not registered!!!";
    }
}

void cLTEStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_bus.isConnected()) {
        qCritical() << "[cLTEStatusReader] DBus not initialized";
        return;
    }
    if (m_modem)
        m_modem->deleteLater();
    m_modem = new ModemNetworkStatusDbusInterface(kConnectionManager, kModemStatusPath, m_bus, this);
    if (!m_modem->isValid()) {
        qCritical() << "[cLTEStatusReader] Got service started from emm but / interface is not valid";
        return;
    }
    connect(m_modem, &ModemNetworkStatusDbusInterface::sigTemperatureChanged, this, &cLTEStatusReader::onNewLTETemp,
            Qt::UniqueConnection);
    // A value that does not convert reads as 0.
    onNewLTETemp(m_modem->readTemperatureValue());
}

void cLTEStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cLTEStatusReader] Service was stopped during runtime";
    if (m_modem)
        m_modem->deleteLater();
    m_modem = nullptr;
}

void cLTEStatusReader::onNewLTETemp(int LTETempReading)
{
    m_store.setTempLTE(double(LTETempReading));
}
