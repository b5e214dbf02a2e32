// The store's connection side: Ethernet, the overall network state, WLAN, PLC, the OCPP
// switch that starts its reader, energy management, field bridge and the LTE status.

#include "store/cDatabase.h"
#include "store/RecordPattern.h"

namespace {
// Stands for a value that carries a password: its setter's line ends after the text.
struct sSecret
{
};
QDebug operator<<(QDebug debug, const sSecret&) { return debug; }
} // namespace

QJsonObject cDatabase::GetConnectionPlcEnabledJson() const
{
    return get([this] { return m_plcEnabled.json(); });
}

bool cDatabase::SetConnectionPlcEnabled(bool enabled)
{
    return set({eLogForm::A, "SetConnectionPlcEnabled", ": Connection PLC Status is changed to : "}, enabled,
               {UPID_PlcEnabledUpdate}, eEmit::OnChange, [&] { return m_plcEnabled.setEnabled(enabled); });
}

#define ETHERNET_SETTER(NAME, TEXT, MEMBER)                                                                   \
    bool cDatabase::NAME(QString text)                                                                       \
    {                                                                                                        \
        return set({eLogForm::A, #NAME, TEXT}, text, {UPID_EthernetUpdate}, eEmit::OnChange,                 \
                   [&] { return m_ethernetAddresses.setText(cEthernetStatus::MEMBER, text); });             \
    }
ETHERNET_SETTER(SetEthMacAddress, ": Eth Mac Address is changed ", MacAddress)
ETHERNET_SETTER(SetEthIpV4, ": Eth IpV4 is changed ", IpV4)
ETHERNET_SETTER(SetEthIpV4Subnetmask, ": Eth IpV4 Subnetmask is changed ", IpV4Subnetmask)
ETHERNET_SETTER(SetEthIpV4GatewayAddress, ": Eth IpV4 Gateway Address is changed ", IpV4GatewayAddress)
ETHERNET_SETTER(SetEthIpV6PrefixLength, ": Eth IpV6 Prefix Length is changed ", IpV6PrefixLength)
ETHERNET_SETTER(SetEthIpV6GatewayAddress, ": Eth IpV6 Gateway Address is changed ", IpV6GatewayAddress)
ETHERNET_SETTER(SetEthHostname, ": Eth Hostname is changed ", Hostname)
ETHERNET_SETTER(SetEthDnsServerAddress, ": Eth Dns Server Address is changed ", DnsServerAddress)
#undef ETHERNET_SETTER

bool cDatabase::SetEthIpV6(QString address)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_ethernetAddresses.setText(cEthernetStatus::IpV6, address);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_EthernetUpdate);
    return changed;
}

bool cDatabase::SetEthDhcpActive(bool active)
{
    return set({eLogForm::A, "SetEthDhcpActive", ": Eth Dhcp Status is changed to : "}, active, {UPID_EthernetUpdate},
               eEmit::OnChange, [&] { return m_ethernetAddresses.setDhcpActive(active); });
}

QJsonObject cDatabase::GetEthernetJson() const
{
    return get([this] { return m_ethernetAddresses.json(); });
}

bool cDatabase::SetWifiConfig(QString accessPointJson)
{
    return set({eLogForm::A, "SetWifiConfig", ": Wifi Configuration is changed "}, accessPointJson,
               {UPID_WlanAccessPointUpdate}, eEmit::OnChange,
               [&] { return m_wifiNetworkStatus.setAccessPointConfiguration(accessPointJson); });
}

QJsonObject cDatabase::GetWifiConfigJson() const
{
    return get([this] { return m_wifiNetworkStatus.accessPointJson(); });
}

bool cDatabase::SetWlanApAvailableString(QString accessPointListJson)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Wlan Available is changed to : "}, accessPointListJson,
               {UPID_WlanAvailableAccessPointsUpdate}, eEmit::OnChange,
               [&] { return m_wifiNetworkStatus.setAvailableAccessPoints(accessPointListJson); });
}

QJsonArray cDatabase::GetWlanApAvailable() const
{
    const QString text = get([this] { return m_wifiNetworkStatus.availableAccessPoints(); });
    return storerecord::arrayOf(text);
}

bool cDatabase::GetWifiScanPendingState() const
{
    return get([this] { return m_wifiNetworkStatus.scanPending(); });
}

bool cDatabase::SetWifiScanPendingState(bool pending)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_wifiNetworkStatus.setScanPending(pending);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_WlanAvailableAccessPointsUpdate);
    return changed;
}

QString cDatabase::GetWlanApAvailableEventName() const { return m_wifiNetworkStatus.availableAccessPointsEventName; }

QString cDatabase::GetWlanConnectionFailedEventName() const { return m_wifiNetworkStatus.connectionFailedEventName; }

bool cDatabase::SetWlanAccessPointConnectionFailed()
{
    qInfo() << "Emiting : wlanAccessPointConnectionFailed event";
    emit sigUpdatedDatabaseData(UPID_WlanAccessPointConnectionFailed);
    return false;
}

QJsonObject cDatabase::GetConnectionWlanEnabledJson() const
{
    return get([this] { return m_wifiNetworkStatus.wlanEnabledJson(); });
}

bool cDatabase::SetConnectionWlanEnabled(bool enabled)
{
    return set({eLogForm::A, "SetConnectionWlanEnabled", ": Wlan Status is changed to : "}, enabled,
               {UPID_WlanEnabledUpdate}, eEmit::OnChange, [&] { return m_wifiNetworkStatus.setWlanEnabled(enabled); });
}

int cDatabase::GetNewWlanConnectionStatus() const
{
    return get([this] { return m_wifiNetworkStatus.connectionState(); });
}

bool cDatabase::SetNewWlanConnectionStatus(int status)
{
    const bool changed =
        set({eLogForm::A, "SetNewWlanConnectionStatus", ": New Wlan Connection Status is changed to : "}, status, {},
            eEmit::None, [&] { return m_wifiNetworkStatus.setConnectionState(status); });
    if (changed && status != cWifinetworkStatus::kDisconnected)
        emit sigUpdatedDatabaseData(UPID_WlanAccessPointUpdate);
    return changed;
}

bool cDatabase::SetWlanStatusDisconnect(int status)
{
    const bool changed =
        set({eLogForm::A, "SetWlanStatusDisconnect", ": New Wlan Disconnected Status is changed to : "}, status, {},
            eEmit::None, [&] { return m_wifiNetworkStatus.setDisconnected(); });
    if (status == -1 || status == cWifinetworkStatus::kDisconnected)
        emit sigUpdatedDatabaseData(UPID_WifiDisconnectedStatus);
    return changed;
}

bool cDatabase::SetNewWlanStatusConnected(int status)
{
    // Only "connected" (3) and "disconnected" (5) move the WLAN's share of the overall state.
    std::optional<bool> connected;
    if (status == 3 || status == cWifinetworkStatus::kDisconnected)
        connected = status == 3;
    updateOverallNetworkState(eMedium::Wifi, connected, true, Q_FUNC_INFO);
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_wifiNetworkStatus.setConnectionState(status);
    }
    if (changed && status == cWifinetworkStatus::kDisconnected)
        emit sigUpdatedDatabaseData(UPID_WifiDisconnectedStatus);
    return changed;
}

QJsonObject cDatabase::GetOcppEnabledJson() const
{
    return get([this] { return m_ocppStatus.enabledJson(); });
}

bool cDatabase::SetOcppEnabledStatus(bool enabled)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_ocppStatus.setEnabled(enabled);
    }
    // The OCPP reader starts with OCPP and is never stopped again.
    if (enabled)
        startReaderThread(kOcppReaderThreadName);
    if (changed)
        emit sigUpdatedDatabaseData(UPID_OcppEnabledUpdate);
    return changed;
}

QJsonObject cDatabase::GetOcppConnectionStatusJson() const
{
    return get([this] { return m_ocppStatus.connectedJson(); });
}

bool cDatabase::SetOcppConnectionStatus(bool connected)
{
    return set({eLogForm::A, "SetOcppConnectionStatus", ": Ocpp Connection Status is changed to : "}, connected,
               {UPID_OcppConnectedUpdate}, eEmit::OnChange, [&] { return m_ocppStatus.setConnected(connected); });
}

QJsonObject cDatabase::GetOcppSettingsJson() const
{
    return get([this] { return m_ocppStatus.connectionJson(); });
}

// The settings carry the backend's password: no line of its own.
bool cDatabase::SetOcppSettings(QString connectionSettingsJson)
{
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_ocppStatus.setConnectionSettings(connectionSettingsJson);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_OcppUpdate);
    return changed;
}

QJsonArray cDatabase::GetOcppStandardVersions() const
{
    return storerecord::arrayOf(get([this] { return m_ocppStatus.standardVersions(); }));
}

bool cDatabase::SetOcppStandardVersions(QString versionsJson)
{
    return set({eLogForm::A, "SetOcppStandardVersions", ": Ocpp Standard Versions are changed to : "}, versionsJson,
               {}, eEmit::None, [&] { return m_ocppStatus.setStandardVersions(versionsJson); });
}

bool cDatabase::SetCemEnabledStatus(bool enabled)
{
    return set({eLogForm::A, "SetCemEnabledStatus", ": Cem Status is changed to : "}, enabled, {UPID_CemEnabledUpdate},
               eEmit::OnChange, [&] { return m_energyManagementEnabled.setEnabled(enabled); });
}

QJsonObject cDatabase::GetCemEnabledStatusJson() const
{
    return get([this] { return m_energyManagementEnabled.json(); });
}

bool cDatabase::SetFieldBridgeEnabledStatus(bool enabled)
{
    return set({eLogForm::A, "SetFieldBridgeEnabledStatus", ": FieldBridge Status is changed to : "}, enabled,
               {UPID_UpdateFieldBridgeEnabled}, eEmit::OnChange, [&] { return m_modbusEnabled.setEnabled(enabled); });
}

QJsonObject cDatabase::GetFieldBridgeEnabledStatusJson() const
{
    return get([this] { return m_modbusEnabled.json(); });
}

bool cDatabase::SetRvkMajorVersion(int version)
{
    return set({eLogForm::A, "SetRvkMajorVersion", ": RVK Major Version is changed "}, version, {}, eEmit::None,
               [&] { return m_lteModem.setRvkMajorVersion(quint16(version)); });
}

bool cDatabase::SetRvkMinorVersion(int version)
{
    return set({eLogForm::A, "SetRvkMinorVersion", ": RVK Minor Version is changed "}, version, {}, eEmit::None,
               [&] { return m_lteModem.setRvkMinorVersion(quint16(version)); });
}

QJsonObject cDatabase::GetConnectionLteStatusJson() const
{
    return get([this] { return m_lteModem.statusJson(); });
}

bool cDatabase::SetConnectionLteStatusJson(QString status)
{
    logSetter({eLogForm::B, Q_FUNC_INFO, " Connection Lte Status is changed to : "}, status);
    const bool connected = status == QLatin1String("connected") || status == QLatin1String("fallbackTo2G");
    updateOverallNetworkState(eMedium::Lte, connected, false, Q_FUNC_INFO);
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_lteModem.setConnectionLteStatus(status);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_LteStatusUpdate);
    return changed;
}

bool cDatabase::SetConnectionNetworkConnectedJson(bool connected)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection Network Status is changed to : "}, connected, {}, eEmit::None,
               [&] { return m_networkConnected.set(connected); });
}

QJsonObject cDatabase::GetConnectionNetworkConnectedJson() const
{
    return get([this] { return m_networkConnected.json(); });
}

QJsonObject cDatabase::GetEthernetConnectionstateJson() const
{
    return get([this] { return m_ethernetConnected.connectedJson(); });
}

bool cDatabase::SetEthernetConnectionstate(bool connected)
{
    updateOverallNetworkState(eMedium::Ethernet, connected, true, Q_FUNC_INFO);
    bool changed = false;
    {
        cStoreLock lock(m_mutex);
        changed = m_ethernetConnected.setConnected(connected);
    }
    if (changed)
        emit sigUpdatedDatabaseData(UPID_EthConnectionState);
    return changed;
}

void cDatabase::updateOverallNetworkState(eMedium medium, std::optional<bool> connected, bool logFlags,
                                          const char* function)
{
    cStoreLock sequence(m_networkStateMutex);
    bool wifi = false;
    bool ethernet = false;
    bool lte = false;
    bool overall = false;
    {
        cStoreLock lock(m_mutex);
        if (connected) {
            switch (medium) {
            case eMedium::Wifi:
                m_wifiConnected = *connected;
                break;
            case eMedium::Ethernet:
                m_ethernetConnectedFlag = *connected;
                break;
            case eMedium::Lte:
                m_lteConnected = *connected;
                break;
            }
        }
        wifi = m_wifiConnected;
        ethernet = m_ethernetConnectedFlag;
        lte = m_lteConnected;
        m_overallConnected = ethernet || wifi || lte;
        overall = m_overallConnected;
    }
    QMessageLogger logger(nullptr, 0, function);
    if (logFlags)
        logger.info() << function << ": Wifi state is" << wifi << "Ethernet state is" << ethernet << "LTE state is" << lte;
    logger.info() << function << (overall ? "Over all state is Connected" : "Over all state is Disconnected");
    SetConnectionNetworkConnectedJson(overall);
}

// ---- hotspot ----

QJsonObject cDatabase::GetHotspotStatusJson() const
{
    return get([this] { return m_hotspotStatus.enabledJson(); });
}

bool cDatabase::SetHotspotStatus(bool enabled)
{
    return set({eLogForm::A, "SetHotspotStatus", ": Hotspot Status is changed to : "}, enabled,
               {UPID_HotspotEnabledUpdate}, eEmit::OnChange, [&] { return m_hotspotStatus.setEnabled(enabled); });
}

QJsonObject cDatabase::GetHotspotInfoJson() const
{
    return get([this] { return m_hotspotStatus.json(); });
}

// The text carries the hotspot's password: the line names the change only.
bool cDatabase::SetHotspotInfo(QString hotspotJson)
{
    return set({eLogForm::A, "SetHotspotInfo", ": HotSpot Info is changed to : "}, sSecret(), {UPID_HotspotUpdate},
               eEmit::OnChange, [&] { return m_hotspotStatus.setFromJson(hotspotJson); });
}

// ---- EEBus ----

bool cDatabase::SetEEBusName(QString name)
{
    return set({eLogForm::A, "SetEEBusName", ": EEBus Name is changed to : "}, name, {UPID_EEBusConfigurationUpdate},
               eEmit::OnChange, [&] { return m_eebusStatus.setName(name); });
}

bool cDatabase::SetEEBusSKI(QString ski)
{
    return set({eLogForm::A, "SetEEBusSKI", ": EEBus SKI is changed to : "}, ski, {UPID_EEBusConfigurationUpdate},
               eEmit::OnChange, [&] { return m_eebusStatus.setSki(ski); });
}

QJsonObject cDatabase::GetEEBusConfigurationJson() const
{
    return get([this] { return m_eebusStatus.configurationJson(); });
}

bool cDatabase::SetPairedEEBusDevicesList(QList<sEEBusPairedDevice> devices)
{
    return set({eLogForm::A, "SetPairedEEBusDevicesList", ": Paired EEBus Devices are changed "}, devices.size(),
               {UPID_EEBusPairedDevices}, eEmit::Always, [&] {
                   if (!m_pairedEEBusDevices.isSharedWith(devices))
                       m_pairedEEBusDevices = devices;
                   return true;
               });
}

QList<sEEBusPairedDevice> cDatabase::GetPairedEEBusDevicesList() const
{
    return get([this] { return m_pairedEEBusDevices; });
}

QString cDatabase::GetPairedEEBusDevicesEventName() const { return m_eebusStatus.pairedDevicesEventName; }

bool cDatabase::SetAvailableEEBusDevicesList(QList<sEEBusDevice> devices)
{
    {
        cStoreLock lock(m_mutex);
        if (!m_availableEEBusDevices.isSharedWith(devices))
            m_availableEEBusDevices = devices;
    }
    emit sigUpdatedDatabaseData(UPID_EEBusAvailableDevicesUpdate);
    return true;
}

QList<sEEBusDevice> cDatabase::GetAvailableEEBusDevicesList() const
{
    return get([this] { return m_availableEEBusDevices; });
}

QString cDatabase::GetAvailableEEBusDevicesEventName() const { return m_eebusStatus.availableDevicesEventName; }

// ---- LTE ----

QJsonObject cDatabase::GetConnectionLteEnabledJson() const
{
    return get([this] { return m_lteModem.enabledJson(); });
}

bool cDatabase::SetConnectionLteEnabled(bool enabled)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection Lte Enabled status is changed to : "}, enabled,
               {UPID_LteEnabledUpdate}, eEmit::OnChange, [&] { return m_lteModem.setConnectionLteEnabled(enabled); });
}

QString cDatabase::GetConnectionLteEnabledEventName() const { return m_lteModem.enabledEventName; }

QJsonObject cDatabase::GetLteInfoJson() const
{
    return get([this] { return m_lteModem.connectedNetworkJson(); });
}

bool cDatabase::SetLteRssi(unsigned int raw)
{
    return set({eLogForm::A, "SetLteRssi", " LTE RSSI is changed to: "}, raw, {UPID_LteInfoUpdate}, eEmit::OnChange,
               [&] { return m_lteModem.setRawSignal(raw); });
}

bool cDatabase::SetLteOperatorName(QString name)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Lte Operator Name is changed to : "}, name, {UPID_LteInfoUpdate},
               eEmit::OnChange, [&] { return m_lteModem.setLteOperatorName(name); });
}

QJsonArray cDatabase::GetConnectionLteNetworkConnectionsAvailable() const
{
    return storerecord::arrayOf(get([this] { return m_lteScan.availableNetworks(); }));
}

bool cDatabase::SetConnectionLteNetworkConnectionsAvailableJson(QString json)
{
    return set({eLogForm::A, "SetConnectionLteNetworkConnectionsAvailableJson",
                ": Lte Connections Available are changed to : "},
               json, {UPID_LteNetworkConnectionsAvailableUpdate}, eEmit::OnChange,
               [&] { return m_lteScan.setAvailableNetworks(json); });
}

QJsonObject cDatabase::GetConnectionLteNetworkTypeJson() const
{
    return get([this] { return m_lteModem.networkTypeJson(); });
}

bool cDatabase::SetConnectionLteNetworkTypeJason(QString type)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection LTE Network Type is changed to : "}, type,
               {UPID_LteNetworkTypeUpdate}, eEmit::OnChange,
               [&] { return m_lteModem.setConnectionLteNetworkTypeJason(type); });
}

bool cDatabase::SetScanPendingState(bool pending)
{
    return set({eLogForm::A, "SetScanPendingState", ": Scan Pending Status is changed to : "}, pending,
               {UPID_LteNetworkConnectionsAvailableUpdate}, eEmit::Always, [&] { return m_lteScan.setScanPending(pending); });
}

bool cDatabase::GetScanPendingState() const
{
    return get([this] { return m_lteScan.scanPending(); });
}

QJsonObject cDatabase::GetConnectionLteAccessDataJson() const
{
    return get([this] { return m_lteModem.accessDataJson(); });
}

bool cDatabase::SetConnectionLteAccessData(QString imsi, QString imei, QString iccid)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection Lte Access Data is changed "}, imsi, {UPID_LteAccessDataUpdate},
               eEmit::OnChange, [&] { return m_lteModem.setConnectionLteAccessData(imsi, imei, iccid); });
}

QJsonObject cDatabase::GetConnectionLteAutoNetworkConnectionsEnabledJson() const
{
    return get([this] { return m_lteModem.autoNetworkJson(); });
}

bool cDatabase::SetConnectionLteAutoNetworkConnectionsEnabledJason(bool enabled)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection LTE Network Status is changed to : "}, enabled,
               {UPID_LteAutoNetworkConnectionsUpdate}, eEmit::OnChange,
               [&] { return m_lteModem.setConnectionLteAutoNetworkConnectionsEnabledJason(enabled); });
}

QJsonObject cDatabase::GetConnectionLteNetworkConnectionsSelectedJson() const
{
    return get([this] { return m_lteModem.selectedNetworkJson(); });
}

bool cDatabase::SetConnectionLteNetworkConnectionsSelected(QString name, QString type)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection Lte Network Connections Selected are changed "}, name,
               {UPID_LteSelectedNetworkConnectionUpdate}, eEmit::OnChange,
               [&] { return m_lteModem.setConnectionLteNetworkConnectionsSelected(name, type); });
}

// The text carries the APN password: the line names the change only.
bool cDatabase::SetConnectionLteAPNInformationJson(QString apnJson)
{
    return set({eLogForm::B, Q_FUNC_INFO, " Connection Lte APN Info is changed to : "}, sSecret(),
               {UPID_LteApnSettingsUpdate}, eEmit::OnChange,
               [&] { return m_lteModem.setConnectionLteAPNInformationJson(apnJson); });
}

QJsonObject cDatabase::GetConnectionLteAPNInformationJson() const
{
    return get([this] { return m_lteModem.apnJson(); });
}

QString cDatabase::GetConnectionLteAPNInformationEventName() const { return m_lteModem.apnEventName; }

QString cDatabase::GetConnectionLteAccessDataEventName() const { return m_lteModem.accessDataEventName; }
