#include "readers/CDBPermiraSync.h"

#include "readers/ReaderBus.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/frame/InterfaceCheck.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

namespace {

const QString kPermiraService = QStringLiteral("de.Velmora.permira");
const QString kPermiraPath = QStringLiteral("/");

} // namespace

CDBPermiraSync::CDBPermiraSync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CDBPermiraSync::~CDBPermiraSync()
{
    delete m_proxy;
    delete m_watcher;
}

bool CDBPermiraSync::Init()
{
    qInfo("[CDBPermiraSync] Starting charge authorization processing");
    // The hub starts a reader once; a second start still must not watch twice.
    const bool registered =
        readers::WatchAndLook(this, m_watcher, m_connection, kPermiraService, &CDBPermiraSync::onDBUSSig_serviceStarted,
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
    readers::DropProxy(m_proxy); // seen twice: the signal stays connected once
    m_proxy = new CPermiraBusLink(kPermiraService, kPermiraPath, m_connection);
    if (!m_proxy->isValid()) {
        qCritical("[CDBPermiraSync] Got service started from charge authorization interface but interface is not "
                  "valid");
        return;
    }
    connect(m_proxy, &CPermiraBusLink::sigCalibrationLawConfigChanged, this,
            &CDBPermiraSync::onCalibrationLawConfigChanged);
    if (!utils::isDBusInterfaceInitialized(m_proxy)) {
        qWarning("[CDBPermiraSync] Couldn't read Calibration Law value");
        return;
    }
    onCalibrationLawConfigChanged(m_proxy->isCalibrationLawConfigEnabled());
}

void CDBPermiraSync::onDBUSSig_serviceStopped()
{
    qWarning("[CDBPermiraSync] Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}

void CDBPermiraSync::onCalibrationLawConfigChanged(bool lawValue)
{
    qCInfo(svc) << "[CDBPermiraSync] Got read eichrecht enabled value " << lawValue;
    m_database.SetEichrechtEnabled(lawValue);
    m_database.MarkCalibrationLawReady();
}
