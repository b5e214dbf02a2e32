#include "readers/cFieldBridgeControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CFieldBridgeControllerDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

cFieldBridgeControllerReader::cFieldBridgeControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cFieldBridgeControllerReader::~cFieldBridgeControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cFieldBridgeControllerReader::Init()
{
    qInfo() << Q_FUNC_INFO << " Starting FieldBridgeController Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cFieldBridgeControllerReader::onDBUSSig_serviceStarted,
                              &cFieldBridgeControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << Q_FUNC_INFO << " Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << Q_FUNC_INFO << " dbus is not registered!!!";
    return false;
}

void cFieldBridgeControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << Q_FUNC_INFO << " DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CFieldBridgeControllerDBusInterface(readers::kSystemControllerService, QStringLiteral("/FieldBridgeController"),
                                                      m_connection);
    if (!m_proxy->isValid())
        qCritical() << Q_FUNC_INFO
                    << " Got service started from SystemController but FieldBridgeController interface is not valid";
    connect(m_proxy, &CFieldBridgeControllerDBusInterface::sigFieldBridgeEnabledChanged, this,
            &cFieldBridgeControllerReader::onNewFieldBridgeEnabledStatus);
    m_serviceUp = true;
    readFieldBridgeEnabledState();
}

void cFieldBridgeControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << Q_FUNC_INFO << " Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cFieldBridgeControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cFieldBridgeControllerReader::readFieldBridgeEnabledState()
{
    if (!usable()) {
        qWarning() << Q_FUNC_INFO << " Could not read FieldBridgeEnabled";
        return;
    }
    // Read for the log, then again for the store.
    qInfo() << Q_FUNC_INFO << " Read FieldBridgeEnabled: " << m_proxy->FieldBridgeStatus();
    m_database->SetFieldBridgeEnabledStatus(m_proxy->FieldBridgeStatus());
}

void cFieldBridgeControllerReader::onNewFieldBridgeEnabledStatus(bool enabled)
{
    m_database->SetFieldBridgeEnabledStatus(enabled);
}
