#include "readers/CDBPermiraSync.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/frame/ReaderBus.h"

#include <QDebug>

namespace {

const QString kPermiraService = QStringLiteral("de.Velmora.permira");

} // namespace

CDBPermiraSync::CDBPermiraSync(IDatabase* database, QObject* parent)
    : QObject(parent), m_connection(readers::ReaderConnection()), m_database(database)
{
}

CDBPermiraSync::~CDBPermiraSync()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool CDBPermiraSync::Init()
{
    qInfo("[CDBPermiraSync] Starting charge authorization processing");
    const bool registered = readers::WatchAndLook(this, m_watcher, m_connection, kPermiraService,
                                                  &CDBPermiraSync::onDBUSSig_serviceStarted,
                                                  &CDBPermiraSync::onDBUSSig_serviceStopped);
    if (registered) {
        qInfo("[CDBPermiraSync] Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CDBPermiraSync] dbus is not registered");
    }
    return registered;
}

void CDBPermiraSync::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical("[CDBPermiraSync] DBus not initialized");
        return;
    }
    readers::DropProxy(m_proxy);
    m_connected = false;
    m_proxy = new CPermiraBusLink(kPermiraService, QStringLiteral("/"), m_connection);
    if (!m_proxy->isValid()) {
        qCritical("[CDBPermiraSync] Got service started from charge authorization interface but interface is not valid");
        return;
    }
    m_connected = true;
    connect(m_proxy, &CPermiraBusLink::sigCalibrationLawConfigChanged, this,
            &CDBPermiraSync::onCalibrationLawConfigChanged);
    readSetting();
}

void CDBPermiraSync::readSetting()
{
    if (!m_proxy || !m_proxy->isValid()) {
        qWarning("[CDBPermiraSync] Couldn't read Calibration Law value");
        return;
    }
    onCalibrationLawConfigChanged(m_proxy->isCalibrationLawConfigEnabled());
}

void CDBPermiraSync::onCalibrationLawConfigChanged(bool lawValue)
{
    m_database->SetEichrechtEnabled(lawValue);
    emit sigEichrechtEnabled(lawValue);
}

void CDBPermiraSync::onDBUSSig_serviceStopped()
{
    m_connected = false; // before the log line, which others may wait for
    qWarning("[CDBPermiraSync] Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}
