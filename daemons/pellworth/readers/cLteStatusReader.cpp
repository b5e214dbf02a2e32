#include "readers/cLteStatusReader.h"

#include "store/IDatabase.h"

#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/frame/ProxyGetter.h"
#include "clients/connman/ConnectionManagerNames.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDebug>

#include <utility>

namespace {

namespace connman = readers::connman;

// The first argument of a reply as text: a variant unpacked, another type converted, and the
// empty text for an error or a reply without arguments.
QString firstArgumentText(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariant value = reply.arguments().constFirst();
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return quorra::proxyConverted(value, QMetaType::QString).toString();
}

} // namespace

cLteStatusReader::cLteStatusReader(IDatabase* database, QObject* parent, int callTimeoutMs, QString configService)
    : QObject(parent),
      m_database(database),
      m_connection(readers::ReaderConnection()),
      m_callTimeoutMs(callTimeoutMs),
      m_configService(std::move(configService))
{
}

cLteStatusReader::~cLteStatusReader()
{
    readers::DropProxy(m_config);
    readers::DropProxy(m_modem);
    readers::DropProxy(m_watcher);
}

bool cLteStatusReader::Init()
{
    qInfo() << "[cLteStatusReader] Starting LTE reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, connman::kService, &cLteStatusReader::onDBUSSig_serviceStarted,
                              &cLteStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cLteStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cLteStatusReader] dbus is not registered!!!";
    return false;
}

void cLteStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cLteStatusReader] DBus not initialized";
        return;
    }
    // Proxies of an earlier start go with their connections: each signal is followed once.
    readers::DropProxy(m_config);
    readers::DropProxy(m_modem);
    m_config = new NetConfigSettingsDbusInterface(m_configService, connman::kConfigPath, m_connection);
    m_config->setTimeout(m_callTimeoutMs);
    m_modem = new ModemNetworkStatusDbusInterface(connman::kService, connman::kNetworkStatusPath, m_connection);
    if (!m_config->isValid())
        qCritical() << "[cLteStatusReader] Got service started from ConnectionManager but config interface is not valid";
    if (!m_modem->isValid())
        qCritical() << "[cLteStatusReader] Got service started from ConnectionManager";

    using Modem = ModemNetworkStatusDbusInterface;
    connect(m_config, &NetConfigSettingsDbusInterface::Lte_Status_changed, this, &cLteStatusReader::onLteEnabledChanged);
    connect(m_modem, &Modem::modem_rssi_changed, this, &cLteStatusReader::onLteRssiChanged);
    connect(m_modem, &Modem::modem_operator_name_changed, this, &cLteStatusReader::onLteOperatorNameChanged);
    connect(m_modem, &Modem::modem_status_changed, this, &cLteStatusReader::onLteStatusChanged);
    connect(m_modem, &Modem::modem_initialized, this, &cLteStatusReader::onLteInit);
    connect(m_modem, &Modem::sigModemScanNetworksFinished, this, &cLteStatusReader::onReadLteNetworksAvailable);
    connect(m_modem, &Modem::SigScanPendingState, this, &cLteStatusReader::onReadScanPendingState);
    connect(m_modem, &Modem::sigLteAutoConnection, this, &cLteStatusReader::onLteAutoConnectionEnabled);
    connect(m_modem, &Modem::sigSelectedLteNetwork, this, &cLteStatusReader::onSelectedLteNetworkChanged);
    connect(m_config, &NetConfigSettingsDbusInterface::sigModemNetworkTypechanged, this,
            &cLteStatusReader::onConnectionLteNetworkTypeChanged);
    connect(m_modem, &Modem::sigApnInformationChanged, this, &cLteStatusReader::onLteAPNInformation);
    // Nothing is read here: the modem's values mean something only once it is initialised.
    m_serviceUp = true;
}

void cLteStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cLteStatusReader] Service was stopped during runtime";
    readers::DropProxy(m_config);
    readers::DropProxy(m_modem);
    m_serviceUp = false;
}

bool cLteStatusReader::configUsable() const
{
    return m_config && m_config->isValid();
}

bool cLteStatusReader::modemUsable() const
{
    return m_modem && m_modem->isValid();
}

void cLteStatusReader::onLteInit()
{
    qInfo() << "[cLteStatusReader]:" << "onLteInit";
    readLteEnabled();
    readLteOperatorName();
    readLteRssi();
    readLteStatus();
    readLteAccessData();
    readLteAutoConnectionEnabled();
    readSelectedLteNetwork();
    readLteNetworkType();
    readLteApnInformation();
}

void cLteStatusReader::readLteEnabled()
{
    if (!configUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Lte Status";
        return;
    }
    m_database->SetConnectionLteEnabled(m_config->modem_enabled());
}

void cLteStatusReader::readLteOperatorName()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read lte operator name";
        return;
    }
    const QString name = m_modem->modem_operator_name();
    qInfo() << "[cLteStatusReader] Read lte operator name: " << name;
    m_database->SetLteOperatorName(name);
}

void cLteStatusReader::readLteRssi()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Lte Rssi";
        return;
    }
    const int rssi = m_modem->modem_rssi();
    qInfo() << "[cLteStatusReader] Read Lte Rssi: " << rssi;
    m_database->SetLteRssi(static_cast<unsigned int>(rssi));
}

void cLteStatusReader::readLteStatus()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Lte status";
        return;
    }
    const QString status = m_modem->modem_status();
    qInfo() << "[cLteStatusReader] Read Lte status: " << status;
    m_database->SetConnectionLteStatusJson(status);
}

void cLteStatusReader::readLteAccessData()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Lte AccessData";
        return;
    }
    const QString imsi = m_modem->modem_sim_imsi();
    const QString imei = m_modem->modem_imei();
    const QString iccid = m_modem->modem_iccid();
    m_database->SetConnectionLteAccessData(imsi, imei, iccid);
    qInfo() << "[cLteStatusReader]: " << "readLteAccessData" << " IMSI: " << imsi << ", IMEI: " << imei
            << ", ICCID: " << iccid;
}

void cLteStatusReader::readLteAutoConnectionEnabled()
{
    if (!modemUsable()) {
        qWarning() << "[" << "readLteAutoConnectionEnabled" << ": LteAutoNetworkConnections updating request failed]";
        return;
    }
    m_database->SetConnectionLteAutoNetworkConnectionsEnabledJason(m_modem->ConnectionLteAutoNetworkConnectionsEnabled());
}

void cLteStatusReader::readSelectedLteNetwork()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Modem operator name and network type";
        return;
    }
    const QString name = m_modem->modem_selected_network_name();
    const QString type = m_modem->modem_selected_network_type();
    m_database->SetConnectionLteNetworkConnectionsSelected(name, type);
}

void cLteStatusReader::readLteNetworkType()
{
    if (!configUsable()) {
        qWarning() << "[cLteStatusReader] Could not read Network Types ";
        return;
    }
    // Waited for in this thread only; signals meanwhile are handled afterwards.
    QDBusPendingCall call = m_config->getModemNetworkType();
    call.waitForFinished();
    m_database->SetConnectionLteNetworkTypeJason(firstArgumentText(call.reply()));
}

void cLteStatusReader::readLteApnInformation()
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] Could not read APN Information ";
        return;
    }
    m_database->SetConnectionLteAPNInformationJson(m_modem->modem_apn_information());
}

void cLteStatusReader::onLteEnabledChanged(bool isEnabled)
{
    qInfo() << "[cLteStatusReader]: " << "onLteEnabledChanged" << " called";
    m_database->SetConnectionLteEnabled(isEnabled);
}

void cLteStatusReader::onLteRssiChanged(int rssi)
{
    m_database->SetLteRssi(static_cast<unsigned int>(rssi));
}

void cLteStatusReader::onLteOperatorNameChanged(const QString& operatorName)
{
    qInfo() << "[cLteStatusReader]: " << "onLteOperatorNameChanged" << " new operator name: " << operatorName;
    m_database->SetLteOperatorName(operatorName);
}

void cLteStatusReader::onLteStatusChanged(const QString& status)
{
    m_database->SetConnectionLteStatusJson(status);
}

void cLteStatusReader::onReadLteNetworksAvailable(const QString& scanResult)
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] LteNetworksAvailable reading failed";
        return;
    }
    m_database->SetConnectionLteNetworkConnectionsAvailableJson(scanResult);
}

void cLteStatusReader::onReadScanPendingState(bool scanPending)
{
    if (!modemUsable()) {
        qWarning() << "[cLteStatusReader] ScanPendingState reading failed";
        return;
    }
    m_database->SetScanPendingState(scanPending);
}

void cLteStatusReader::onLteAutoConnectionEnabled(bool enabled)
{
    m_database->SetConnectionLteAutoNetworkConnectionsEnabledJason(enabled);
}

void cLteStatusReader::onSelectedLteNetworkChanged(const QString& operatorName, const QString& networkType)
{
    m_database->SetConnectionLteNetworkConnectionsSelected(operatorName, networkType);
}

void cLteStatusReader::onConnectionLteNetworkTypeChanged(const QString& NetworkType)
{
    m_database->SetConnectionLteNetworkTypeJason(NetworkType);
}

void cLteStatusReader::onLteAPNInformation(const QString& APN_Information)
{
    m_database->SetConnectionLteAPNInformationJson(APN_Information);
}
