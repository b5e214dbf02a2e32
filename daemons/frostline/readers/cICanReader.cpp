#include "readers/cICanReader.h"

#include "core/iDatabase.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "station/runtime.h"
#include "types/ican/PowerBoardRecords.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kICanService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");

// The power board reports nothing outside this open range but broken sensors.
bool plausible(double temperature)
{
    return temperature > -55.0 && temperature < 255.0;
}
} // namespace

cICanReader::cICanReader(iDatabase& store)
    : m_store(store)
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
{
}

cICanReader::~cICanReader() = default;

void cICanReader::Init()
{
    qInfo() << "[cICanReader] Starting ICAN Processing - this may block";
    if (m_iCan)
        return;
    m_watcher = new QDBusServiceWatcher(kICanService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cICanReader::onICanServiceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cICanReader::onICanServiceStopped,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (m_bus.isConnected() && m_bus.interface()->isServiceRegistered(kICanService).value()) {
        qInfo() << "[CDBICanSync] Dbus is available - start reading immediately";
        onICanServiceStarted();
    }
}

void cICanReader::onICanServiceStarted()
{
    onICanAvailable();
}

void cICanReader::onICanAvailable()
{
    if (m_iCan)
        m_iCan->deleteLater();
    m_iCan = new iCanDbusInterface(kICanService, kICanPath, m_bus, this);
    if (!m_iCan->isValid()) {
        qCritical() << "[CDBICanSync] Got service started from iCAN but interface is not valid";
        return;
    }
    connect(m_iCan, &iCanDbusInterface::sigjIcanPwrTempChanged, this, &cICanReader::onSignalPwrTempChanged,
            Qt::UniqueConnection);
    processTemperatures(m_iCan->propjIcanTempChanged());
    m_store.setIcanInitialized(1);
}

void cICanReader::onICanServiceStopped()
{
    qCritical() << "[CDBICanSync] ICan Service was stopped during runtime";
    if (m_iCan)
        m_iCan->deleteLater();
    m_iCan = nullptr;
}

void cICanReader::onSignalPwrTempChanged(const QString& json)
{
    processTemperatures(json);
}

void cICanReader::processTemperatures(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        qWarning() << "[cICanReader] Not an object";
        return;
    }
    iCan::data::CICANTempChanged temperatures;
    if (!temperatures.Deserialize(document.object())) {
        qWarning() << "[cICanReader] Could not get Temperatures" << json;
        return;
    }
    // The socket outlet's temperature takes no part in derating.
    if (plausible(temperatures.InternalMCUTemp))
        m_store.setTempPwrMCU(temperatures.InternalMCUTemp);
    if (plausible(temperatures.InputPathTemp))
        m_store.setTempInputPath(temperatures.InputPathTemp);
    if (plausible(temperatures.OutputPathTemp))
        m_store.setTempOutputPath(temperatures.OutputPathTemp);
    if (plausible(temperatures.RelayPathTemp))
        m_store.setTempRelay(temperatures.RelayPathTemp);
}
