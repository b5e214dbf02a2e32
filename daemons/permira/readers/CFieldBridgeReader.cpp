#include "CFieldBridgeReader.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kFieldBridgeService = QStringLiteral("de.Velmora.fieldBridge");
} // namespace

CFieldBridgeReader::CFieldBridgeReader(const QDBusConnection& connection, IFieldBridgeBusLink* adapter, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_adapter(adapter ? adapter : new CFieldBridgeBuslinkAdapter(m_connection))
{
    m_adapter->setParent(this);
    connect(this, &CFieldBridgeReader::sigFieldBridgeServiceStarted, this, &CFieldBridgeReader::onFieldBridgeServiceStarted,
            kQueuedUnique);
    connect(m_adapter, &IFieldBridgeBusLink::sigModbusMaxCurrentLimitChanged, this,
            &CFieldBridgeReader::onSigFieldBridgeMaxCurrentLimitChanged);
}

CFieldBridgeReader::~CFieldBridgeReader()
{
    delete m_watcher;
    delete m_adapter;
}

void CFieldBridgeReader::startProcessing(QDBusConnection*)
{
    qInfo() << "[CFieldBridgeReader] Starting Modbus Server DBus service processing - this may block";
    if (!m_watcher) {
        m_watcher = new QDBusServiceWatcher();
        m_watcher->setConnection(m_connection);
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &CFieldBridgeReader::onFieldBridgeServiceStarted,
                kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &CFieldBridgeReader::onFieldBridgeServiceStopped, kQueuedUnique);
    }
    m_watcher->addWatchedService(kFieldBridgeService);
    if (quorra::nameHasOwner(m_connection, kFieldBridgeService).value_or(false)) {
        qInfo() << "[CFieldBridgeReader] Modbus Server DBus service available - start reading immediately";
        Q_EMIT sigFieldBridgeServiceStarted();
    } else {
        qWarning().noquote() << "[CFieldBridgeReader] Modbus Server DBus service not registered! InterfaceName:" << kFieldBridgeService;
    }
}

void CFieldBridgeReader::onFieldBridgeServiceStarted()
{
    qInfo() << "[CFieldBridgeReader] Modbus Server DBus service was started";
    if (!m_connection.isConnected()) {
        qCritical() << "[CFieldBridgeReader] DBus connection not initialized!";
        return;
    }
    qInfo() << "[CFieldBridgeReader] Reading initial max current limit value...";
    if (m_adapter && m_adapter->isValid()) {
        const double limit = m_adapter->maxCurrentLimit();
        qInfo() << "[CFieldBridgeReader] Initial Modbus Server max current limit:" << limit << "A";
        Q_EMIT sigInitFieldBridgeMaxCurrentLimit(limit);
    } else {
        qWarning() << "[CFieldBridgeReader] Modbus Server DBus client interface not initialized!";
    }
}

void CFieldBridgeReader::onFieldBridgeServiceStopped()
{
}

void CFieldBridgeReader::onSigFieldBridgeMaxCurrentLimitChanged(double newMaxCurrentLimit)
{
    qInfo() << "[CFieldBridgeReader] Modbus Server max current limit changed to" << newMaxCurrentLimit << "A";
    Q_EMIT sigFieldBridgeMaxCurrentLimitChanged(newMaxCurrentLimit);
}
