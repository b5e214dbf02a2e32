#include "readers/CDBZURovuSync.h"

#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/frame/InterfaceCheck.h"
#include "clients/frame/ReaderBus.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>

namespace {

const QString kModemService = QStringLiteral("de.Velmora.ConnectionManager");
const QString kModemPath = QStringLiteral("/NetworkStatus");

} // namespace

CDBZURovuSync::CDBZURovuSync(IDatabase* /*database*/, PersClient::iVaultClient* vault, QObject* parent)
    : QObject(parent), m_connection(readers::ReaderConnection()), m_vault(vault)
{
}

CDBZURovuSync::~CDBZURovuSync()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

void CDBZURovuSync::Init()
{
    qInfo("void CDBZURovuSync::Init() initializing...");
    if (m_proxy)
        return;
    createProxy();
    if (readers::WatchAndLook(this, m_watcher, m_connection, kModemService, &CDBZURovuSync::onZURovuServiceStarted,
                              &CDBZURovuSync::onZURovuServiceStopped))
        qInfo("[CDBZURovuSync] Dbus is available ");
}

void CDBZURovuSync::createProxy()
{
    m_proxy = new ModemNetworkStatusDbusInterface(kModemService, kModemPath, m_connection);
    connect(m_proxy, &ModemNetworkStatusDbusInterface::modem_initialized, this, &CDBZURovuSync::onModemInitialized);
}

void CDBZURovuSync::onZURovuServiceStarted()
{
    // Made anew at each registration: a proxy released when the service left would leave a later
    // SIM change unstored, and one made while the service was away may not know its owner yet.
    readers::DropProxy(m_proxy);
    createProxy();
    if (utils::isDBusInterfaceInitialized(m_proxy))
        qInfo("void CDBZURovuSync::onZURovuServiceStarted() onZURovuAvailable");
    else
        qCritical("[CDBZURovuSync] Got service started from ZURovu but ModemNetworkStatusDbusInterface interface is not valid");
}

void CDBZURovuSync::onZURovuServiceStopped()
{
    readers::DropProxy(m_proxy);
}

void CDBZURovuSync::onModemInitialized()
{
    if (!m_proxy)
        return;
    const QString iccid = m_proxy->modem_iccid();
    const QString imsi = m_proxy->modem_sim_imsi();
    if (iccid == m_iccid && imsi == m_imsi)
        return;
    m_iccid = iccid;
    m_imsi = imsi;
    qInfo("ICCID and IMSI are read from ZURovu successfully");
    if (!m_vault)
        return;
    m_vault->storeValue(QStringLiteral("simIMSI"), imsi, true, true, PersClient::SurviveFlagUnchanged);
    m_vault->storeValue(QStringLiteral("simICCID"), iccid, true, true, PersClient::SurviveFlagUnchanged);
}
