#include "CSystemControllerReader.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kSystemControllerService = QStringLiteral("de.Velmora.systemController");

const char* statusText(bool enabled)
{
    return enabled ? "Enabled" : "Disabled";
}
} // namespace

CSystemControllerReader::CSystemControllerReader(QObject* parent)
    : CSystemControllerReader(nullptr, nullptr, parent)
{
}

CSystemControllerReader::CSystemControllerReader(IConfigControllerBusLink* config,
                                                 IFieldBridgeControllerBusLink* fieldBridge, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_fieldBridge(fieldBridge)
{
    if (m_config)
        m_config->setParent(this);
    if (m_fieldBridge)
        m_fieldBridge->setParent(this);
    connect(this, &CSystemControllerReader::sigSystemControllerServiceStarted, this,
            &CSystemControllerReader::onSystemControllerServiceStarted, kQueuedUnique);
}

CSystemControllerReader::~CSystemControllerReader()
{
    delete m_watcher;
    delete m_config;
    delete m_fieldBridge;
}

void CSystemControllerReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[CSystemControllerReader] Starting System Controller DBus service processing - this may block";
    if (!m_connection && connection)
        m_connection = *connection;
    if (!connection)
        return;
    if (!m_watcher) {
        m_watcher = new QDBusServiceWatcher();
        m_watcher->setConnection(*connection);
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
                &CSystemControllerReader::onSystemControllerServiceStarted, kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                &CSystemControllerReader::onSystemServiceControllerStopped, kQueuedUnique);
    }
    m_watcher->addWatchedService(kSystemControllerService);
    if (quorra::nameHasOwner(*connection, kSystemControllerService).value_or(false)) {
        qInfo() << "[CSystemControllerReader] System Controller DBus service available - start reading immediately";
        Q_EMIT sigSystemControllerServiceStarted();
    } else {
        qWarning().noquote() << "[CSystemControllerReader] System Controller DBus service not registered! InterfaceName:"
                             << kSystemControllerService;
    }
}

void CSystemControllerReader::onSystemControllerServiceStarted()
{
    qInfo() << "[CSystemControllerReader] System Controller service was started";
    if (!m_connection) {
        qCritical() << "[CSystemControllerReader] DBus connection not initialized!";
        return;
    }
    if (!m_config) {
        m_config = new CConfigControllerBusLinkAdapter(*m_connection, this);
        if (!m_config->isValid())
            qCritical() << "[CSystemControllerReader] Got service started from Config Controller interface but interface "
                           "is not valid";
    }
    if (!m_fieldBridge) {
        m_fieldBridge = new CFieldBridgeControllerBusLinkAdapter(*m_connection, this);
        if (!m_fieldBridge->isValid())
            qCritical() << "[CSystemControllerReader] Got service started from Modbus Server Controller interface but "
                           "interface is not valid";
    }
    // Unique: a restart of the service keeps one subscription each.
    connect(m_config, &IConfigControllerBusLink::sigOcppEnabledChanged, this,
            &CSystemControllerReader::onOcppEnabledChanged, Qt::UniqueConnection);
    connect(m_fieldBridge, &IFieldBridgeControllerBusLink::sigFieldBridgeEnabledChanged, this,
            &CSystemControllerReader::onFieldBridgeStatusChanged, Qt::UniqueConnection);

    qInfo() << "[CSystemControllerReader] Reading initial OCPP status...";
    if (m_config->isValid()) {
        const bool enabled = m_config->isOcppEnabled();
        qInfo("[CSystemControllerReader] Initial OCPP status: %s", statusText(enabled));
        Q_EMIT sigInitIsOCPPEnabled(enabled);
    } else {
        qCritical() << "[CSystemControllerReader] Config Controller DBus client interface not valid yet!";
    }
    qInfo() << "[CSystemControllerReader] Reading initial Modbus Server status...";
    if (m_fieldBridge->isValid()) {
        const bool enabled = m_fieldBridge->fieldBridgeStatus();
        qInfo("[CSystemControllerReader] Initial Modbus Server status: %s", statusText(enabled));
        Q_EMIT sigInitFieldBridgeStatus(enabled);
    } else {
        qCritical() << "[CSystemControllerReader] Modbus Server Controller DBus client interface not valid yet!";
    }
}

void CSystemControllerReader::onSystemServiceControllerStopped()
{
    qWarning() << "[CSystemControllerReader] Service was stopped during runtime";
}

void CSystemControllerReader::onOcppEnabledChanged(bool isOcppEnabled)
{
    qInfo("[CSystemControllerReader] OCPP status changed to %s", statusText(isOcppEnabled));
    Q_EMIT sigIsOCPPEnabledChanged(isOcppEnabled);
}

void CSystemControllerReader::onFieldBridgeStatusChanged(bool isFieldBridgeEnabled)
{
    qInfo("[CSystemControllerReader] Modbus Server status changed to %s", statusText(isFieldBridgeEnabled));
    Q_EMIT sigFieldBridgeStatusChanged(isFieldBridgeEnabled);
}
