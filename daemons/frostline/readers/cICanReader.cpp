#include "readers/cICanReader.h"

#include "core/PeerTexts.h"
#include "core/iDatabase.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "station/runtime.h"
#include "types/ican/PowerBoardRecords.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kICanService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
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
    if (m_bus.isConnected() && quorra::nameHasOwner(m_bus, kICanService).value_or(false)) {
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
    iCan::data::CICANTempChanged temperatures;
    switch (peertexts::readICanTemperatures(json, temperatures)) {
    case peertexts::ICanTemperatures::NotAnObject:
        qWarning() << "[cICanReader] Not an object";
        return;
    case peertexts::ICanTemperatures::Incomplete:
        qWarning() << "[cICanReader] Could not get Temperatures" << json;
        return;
    case peertexts::ICanTemperatures::Read:
        break;
    }
    // The socket outlet's temperature takes no part in derating.
    using peertexts::plausibleICanTemperature;
    if (plausibleICanTemperature(temperatures.InternalMCUTemp))
        m_store.setTempPwrMCU(temperatures.InternalMCUTemp);
    if (plausibleICanTemperature(temperatures.InputPathTemp))
        m_store.setTempInputPath(temperatures.InputPathTemp);
    if (plausibleICanTemperature(temperatures.OutputPathTemp))
        m_store.setTempOutputPath(temperatures.OutputPathTemp);
    if (plausibleICanTemperature(temperatures.RelayPathTemp))
        m_store.setTempRelay(temperatures.RelayPathTemp);
}
