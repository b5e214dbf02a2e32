#include "readers/cLedStatusReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

cLedStatusReader::cLedStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cLedStatusReader::~cLedStatusReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cLedStatusReader::Init()
{
    qInfo() << "[cLedStatusReader] Starting Led reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService, &cLedStatusReader::onDBUSSig_serviceStarted,
                              &cLedStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cLedStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cLedStatusReader] dbus is not registered!!!";
    return false;
}

void cLedStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cLedStatusReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CLEDControllerDBusInterface(readers::kSystemControllerService, QStringLiteral("/LEDController"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cLedStatusReader] Got service started from sysctl but LEDController interface is not valid";
    connect(m_proxy, &CLEDControllerDBusInterface::automaticBrightnessChanged, this,
            &cLedStatusReader::onNewSystemLedAutomaticLuminosityStatus);
    connect(m_proxy, &CLEDControllerDBusInterface::manualBrightnessLevelChanged, this,
            &cLedStatusReader::onSystemLedLuminosityBritnessValue);
    m_serviceUp = true;
    readLedAutomaticLuminosityState();
    readLedLuminosityBritnessValue();
}

void cLedStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cLedStatusReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cLedStatusReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cLedStatusReader::readLedAutomaticLuminosityState()
{
    if (!usable()) {
        qWarning() << "[cLedStatusReader] Could not read LedAutomaticLuminosityState";
        return;
    }
    m_database->SetSystemLedAutomaticLuminosityEnabled(m_proxy->isAutomaticBrightnessActive());
}

void cLedStatusReader::readLedLuminosityBritnessValue()
{
    if (!usable()) {
        qWarning() << "[cLedStatusReader] Could not read LedLuminosityBritnessValue";
        return;
    }
    m_database->SetSystemLedLuminosityBritnessValue(int(m_proxy->manualBrightnessLevel()));
}

void cLedStatusReader::onNewSystemLedAutomaticLuminosityStatus(bool enabled)
{
    m_database->SetSystemLedAutomaticLuminosityEnabled(enabled);
}

void cLedStatusReader::onSystemLedLuminosityBritnessValue(uint level)
{
    m_database->SetSystemLedLuminosityBritnessValue(int(level));
}
