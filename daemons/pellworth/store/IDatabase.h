#pragma once
// The store as its readers see it. The property ids travel with every change announcement,
// also queued across threads, so the enumeration is a registered metatype under its full name.

#include "store/cEEBusStatus.h"
#include "store/cSystemOptions.h"
#include "store/cSystemSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

class IDatabase
{
public:
    enum eDatabasePropertyId {
        UPID_TemperatureUnitUpdate = 0,
        UPID_ChargingStateUpdate,
        UPID_ChargingLimitsUpdate,
        UPID_ChargingRestrictionsUpdate,
        UPID_LanguageUpdate,
        UPID_ChargingCurveUpdate,
        UPID_LastStartedSessionUpdate,
        UPID_UpdateState,
        UPID_EthernetUpdate,
        UPID_EthConnectionState,
        UPID_FreeChargingUpdate,
        UPID_ErrorStatus,
        UPID_AutomaticUpdateUpdate,
        UPID_AutoDownloadUpdate,
        UPID_HotspotEnabledUpdate,
        UPID_WlanEnabledUpdate,
        UPID_Reserved16,
        UPID_OcppEnabledUpdate,
        UPID_PlcEnabledUpdate,
        UPID_SystemUpdateAutoDownloadUpdate,
        UPID_EnergySavingUpdate,
        UPID_EnergySavingAvailableUpdate,
        UPID_OnboardingUpdate,
        UPID_WlanAccessPointStateUpdate,
        UPID_RfidCardsUpdate,
        UPID_RfidReadingUpdate,
        UPID_Reserved26,
        UPID_Reserved27,
        UPID_HotspotUpdate,
        UPID_WlanAccessPointUpdate,
        UPID_Reserved30,
        UPID_WlanAvailableAccessPointsUpdate,
        UPID_WlanAccessPointConnectionFailed,
        UPID_EEBusAvailableDevicesUpdate,
        UPID_EEBusConfigurationUpdate,
        UPID_OcppUpdate,
        UPID_WifiDisconnectedStatus,
        UPID_RemoteChargingUpdate,
        UPID_VehicleConnectionTimeoutUpdate,
        UPID_VehicleListUpdate,
        UPID_OcppConnectedUpdate,
        UPID_GroundMonitoringUpdate,
        UPID_UpdateInfoUpdate,
        UPID_LteEnabledUpdate,
        UPID_LedAutomaticLuminosityEnabled,
        UPID_LteInfoUpdate,
        UPID_SocketOutletUpdate,
        UPID_EnergyMeterUpdate,
        UPID_LteStatusUpdate,
        UPID_LedSystemLuminosity,
        UPID_SocTimeUnits,
        UPID_DeviceTemperaturesUpdate,
        UPID_DeviceStateUpdate,
        UPID_DateFormat,
        UPID_TimeSourceUpdate,
        UPID_HeartBeat,
        UPID_LteNetworkConnectionsAvailableUpdate,
        UPID_DateTimeInfo,
        UPID_RelaisSwitchStateUpdate,
        UPID_LteAutoNetworkConnectionsUpdate,
        UPID_RelaisSwitchEnabledUpdate,
        UPID_LteSelectedNetworkConnectionUpdate,
        UPID_LteNetworkTypeUpdate,
        UPID_LteApnSettingsUpdate,
        UPID_LteAccessDataUpdate,
        UPID_PvOptimizationModeUpdate,
        UPID_V2gEnabledUpdate,
        UPID_V2gConfigurationUpdated,
        UPID_V2gCountryCodeListUpdated,
        UPID_GridRegulationSettingsUpdated,
        UPID_GridRegulationAvailableUpdated,
        UPID_EEBusPairedDevices,
        UPID_CemEnabledUpdate,
        UPID_UpdateFieldBridgeEnabled,
        UPID_ChargingUserLimitCurrentUpdate,
        UPID_ChargingUserLimitPowerUpdate,
        UPID_ElectronicTypeplateUpdate,
        UPID_pluggedVehicleUpdate,
        UPID_vehicleUpdate,
    };

    virtual ~IDatabase() = default;

    // ---- system: energy saving, onboarding, units, language, country, update, grid, type
    // plate, hardware, date-time, calibration law, certificates, factory reset ----
    virtual pellworth::powerSaving::data::cPowerSaving GetPowerSavingStatus() const = 0;
    virtual bool SetPowerSavingStatus(const pellworth::powerSaving::data::cPowerSaving& powerSaving) = 0;
    // Whether the brand offers energy saving.
    virtual QJsonObject GetPowerSavingStatusJson() const = 0;
    virtual pellworth::isOnBoarding::data::cIsOnBoarding GetIsOnboardingStatus() const = 0;
    virtual bool SetIsOnboardingStatus(const pellworth::isOnBoarding::data::cIsOnBoarding& onBoarding) = 0;
    virtual QString GetActualDefaultTempUnit() const = 0;
    virtual bool SetActualDefaultTempUnit(QString unit) = 0;
    // Takes a code and does nothing.
    virtual void SetReservedSystemCode(int code) = 0;
    virtual bool SetCurrentLanguage(QString languageCode) = 0;
    virtual bool SetSelectedCountry(QString countryCode) = 0;
    virtual QJsonObject GetSelectedCountryJson() const = 0;
    virtual bool SetCountryList(QString countryListJson) = 0;
    virtual QJsonArray GetCountryList() const = 0;
    virtual bool SetSwUpdateOngoing(bool ongoing) = 0;
    virtual bool SetSwUpdateProgress(int percent) = 0;
    virtual bool SetSwUpdateState(QString state) = 0;
    virtual bool SetSwUpdateSource(QString source) = 0;
    virtual QJsonObject GetSwUpdateStatusJson() const = 0;
    virtual bool SetSwUpdateAutoUpdate(bool enabled) = 0;
    virtual QJsonObject GetSwUpdateAutoUpdateJson() const = 0;
    virtual bool GetAutoDownload() const = 0;
    virtual bool SetAutoDownload(bool enabled) = 0;
    virtual bool SetUpdateAvailable(bool available) = 0;
    virtual bool GetUpdateAvailable() const = 0;
    virtual QJsonObject GetSystemUpdateAutoDownloadEnabledStatusJson() const = 0;
    virtual bool SetSystemUpdateAutoDownloadEnabledStatus(bool enabled) = 0;
    virtual QJsonObject GetSystemGridJson() const = 0;
    virtual bool SetSystemGridMinCurrentCapabilityJson(int current) = 0;
    virtual bool SetSystemGridMaxCurrentCapabilityJson(int current) = 0;
    virtual bool SetSystemGridNetSelection(unsigned int selection) = 0;
    virtual bool SetSystemNormDomain(int code) = 0;
    virtual QJsonObject GetGroundMonitorStatusJson() const = 0;
    virtual bool SetGroundMonitorStatus(bool enabled) = 0;
    virtual QJsonObject GetSystemElectronicTypeplateJson() const = 0;
    virtual bool SetSystemElectronicTypeplateBrand(QString text) = 0;
    virtual bool SetSystemElectronicTypeplatePartNumber(QString text) = 0;
    virtual bool SetSystemElectronicTypeplateSerialNumber(QString text) = 0;
    virtual bool SetSystemElectronicTypeplateHWVersion(QString text) = 0;
    virtual bool SetSystemElectronicTypeplateBundleNumber(QString text) = 0;
    virtual bool SetSystemElectronicTypeplatePwrSwVersion(QString text) = 0;
    virtual bool SetSystemElectronicTypeplateComSwVersion(QString text) = 0;
    virtual QString GetSystemElectronicTypeplateEventName() const = 0;
    virtual bool SetFvkVersion(int version) = 0;
    virtual QJsonObject GetApiSpecVersionJson() const = 0;
    virtual QJsonObject GetSocketOutletJson() const = 0;
    virtual bool SetSocketOutletLockState(int code) = 0;
    virtual bool SetSocketOutletLockActivationState(int code) = 0;
    virtual bool SetSWUpdateInfo(const cUpdateInfo& info) = 0;
    virtual cUpdateInfo GetSWUpdateInfo() const = 0;
    virtual QJsonObject GetSWUpdateInfoJson() const = 0;
    virtual bool SetSystemLedAutomaticLuminosityEnabled(bool enabled) = 0;
    virtual QJsonObject GetSystemLedAutomaticLuminosityEnabledJson() const = 0;
    virtual QJsonObject GetSystemEnergyMeterJson() const = 0;
    virtual bool SetSystemEnergyMeterInfo(QString json) = 0;
    virtual bool SetSystemEnergyImported(QString json) = 0;
    virtual bool SetSystemEnergyMeterState(QString json) = 0;
    virtual bool SetSystemEmmConnectionErrorState(bool error) = 0;
    virtual bool SetSystemLedLuminosityBritnessValue(int luminosity) = 0;
    virtual QJsonObject GetSystemLedLuminosityJson() const = 0;
    virtual bool SetDistanceUnits(QString unit) = 0;
    virtual QJsonObject GetDistanceUnitsJson() const = 0;
    virtual QJsonObject GetSocTimeUnitsJson() const = 0;
    virtual bool SetSocTimeUnits(QString unit) = 0;
    virtual bool SetDateFormat(QString format) = 0;
    virtual QJsonObject GetDateFormatJson() const = 0;
    virtual QJsonObject GetIsDisclaimerConfirmedJson() const = 0;
    virtual bool SetIsDisclaimerConfirmed(const pellworth::disclaimer::data::cDisclaimer& disclaimer) = 0;
    virtual QJsonObject GetDeviceTemperaturesJson() const = 0;
    virtual bool SetDeviceTemperatures(QString json) = 0;
    virtual bool SetDeviceState(QString json) = 0;
    virtual QJsonObject GetDeviceStateJson() const = 0;
    virtual QJsonObject GetSystemDateTimeTimeSourcesJson() const = 0;
    virtual bool SetSystemDateTimeTimeSourcesSelected(QString json) = 0;
    virtual QJsonObject GetSystemDateTimeInfoJson() const = 0;
    virtual bool SetSystemDateTimeInfo(const QString& json) = 0;
    virtual QJsonObject GetSystemCalibrationLawAvailableJson() const = 0;
    virtual QJsonObject GetSystemCalibrationLawEnabledJson() const = 0;
    virtual bool SetSystemEnableCalibrationLawEnable(bool enabled) = 0;
    virtual QJsonObject GetGroundMonitoringAvailabilityJson() const = 0;
    virtual bool SetGroundMonitoringAvailability(bool available) = 0;
    virtual QJsonObject GetSystemCertificatesJson() const = 0;
    virtual void SetRootCertificate(QString source, QString certificate) = 0;
    virtual void SetLeafCertificate(QString source, QString certificate) = 0;
    virtual QString GetChargingHistoryFilePath() const = 0;
    virtual bool SetChargingHistoryFilePath(QString path) = 0;
    virtual bool SetFactoryResetMethod(int method) = 0;
    virtual int GetFactoryResetMethod() const = 0;

    // ---- connection: Ethernet, network state, WLAN, PLC, OCPP enable, energy management,
    // field bridge, LTE, hotspot and EEBus ----
    virtual QJsonObject GetConnectionPlcEnabledJson() const = 0;
    virtual bool SetConnectionPlcEnabled(bool enabled) = 0;
    virtual bool SetEthMacAddress(QString address) = 0;
    virtual bool SetEthIpV4(QString address) = 0;
    virtual bool SetEthIpV4Subnetmask(QString mask) = 0;
    virtual bool SetEthIpV4GatewayAddress(QString address) = 0;
    virtual bool SetEthIpV6(QString address) = 0;
    virtual bool SetEthIpV6PrefixLength(QString length) = 0;
    virtual bool SetEthIpV6GatewayAddress(QString address) = 0;
    virtual bool SetEthDhcpActive(bool active) = 0;
    virtual bool SetEthHostname(QString hostname) = 0;
    virtual bool SetEthDnsServerAddress(QString address) = 0;
    virtual QJsonObject GetEthernetJson() const = 0;
    virtual bool SetWifiConfig(QString accessPointJson) = 0;
    virtual QJsonObject GetWifiConfigJson() const = 0;
    virtual bool SetWlanApAvailableString(QString accessPointListJson) = 0;
    virtual QJsonArray GetWlanApAvailable() const = 0;
    virtual bool GetWifiScanPendingState() const = 0;
    virtual bool SetWifiScanPendingState(bool pending) = 0;
    virtual QString GetWlanApAvailableEventName() const = 0;
    virtual QString GetWlanConnectionFailedEventName() const = 0;
    virtual bool SetWlanAccessPointConnectionFailed() = 0;
    virtual QJsonObject GetConnectionWlanEnabledJson() const = 0;
    virtual bool SetConnectionWlanEnabled(bool enabled) = 0;
    virtual int GetNewWlanConnectionStatus() const = 0;
    virtual bool SetNewWlanConnectionStatus(int status) = 0;
    virtual bool SetWlanStatusDisconnect(int status) = 0;
    virtual bool SetNewWlanStatusConnected(int status) = 0;
    virtual QJsonObject GetOcppEnabledJson() const = 0;
    virtual bool SetOcppEnabledStatus(bool enabled) = 0;
    virtual bool SetCemEnabledStatus(bool enabled) = 0;
    virtual QJsonObject GetCemEnabledStatusJson() const = 0;
    virtual bool SetFieldBridgeEnabledStatus(bool enabled) = 0;
    virtual QJsonObject GetFieldBridgeEnabledStatusJson() const = 0;
    virtual bool SetRvkMajorVersion(int version) = 0;
    virtual bool SetRvkMinorVersion(int version) = 0;
    virtual QJsonObject GetConnectionLteStatusJson() const = 0;
    virtual bool SetConnectionLteStatusJson(QString status) = 0;
    virtual bool SetConnectionNetworkConnectedJson(bool connected) = 0;
    virtual QJsonObject GetConnectionNetworkConnectedJson() const = 0;
    virtual QJsonObject GetEthernetConnectionstateJson() const = 0;
    virtual bool SetEthernetConnectionstate(bool connected) = 0;
    virtual QJsonObject GetHotspotStatusJson() const = 0;
    virtual bool SetHotspotStatus(bool enabled) = 0;
    virtual QJsonObject GetHotspotInfoJson() const = 0;
    virtual bool SetHotspotInfo(QString hotspotJson) = 0;
    virtual bool SetEEBusName(QString name) = 0;
    virtual bool SetEEBusSKI(QString ski) = 0;
    virtual QJsonObject GetEEBusConfigurationJson() const = 0;
    virtual bool SetPairedEEBusDevicesList(QList<sEEBusPairedDevice> devices) = 0;
    virtual QList<sEEBusPairedDevice> GetPairedEEBusDevicesList() const = 0;
    virtual QString GetPairedEEBusDevicesEventName() const = 0;
    virtual bool SetAvailableEEBusDevicesList(QList<sEEBusDevice> devices) = 0;
    virtual QList<sEEBusDevice> GetAvailableEEBusDevicesList() const = 0;
    virtual QString GetAvailableEEBusDevicesEventName() const = 0;
    virtual QJsonObject GetConnectionLteEnabledJson() const = 0;
    virtual bool SetConnectionLteEnabled(bool enabled) = 0;
    virtual QString GetConnectionLteEnabledEventName() const = 0;
    virtual QJsonObject GetLteInfoJson() const = 0;
    virtual bool SetLteRssi(unsigned int raw) = 0;
    virtual bool SetLteOperatorName(QString name) = 0;
    virtual QJsonArray GetConnectionLteNetworkConnectionsAvailable() const = 0;
    virtual bool SetConnectionLteNetworkConnectionsAvailableJson(QString json) = 0;
    virtual QJsonObject GetConnectionLteNetworkTypeJson() const = 0;
    virtual bool SetConnectionLteNetworkTypeJason(QString type) = 0;
    virtual bool SetScanPendingState(bool pending) = 0;
    virtual bool GetScanPendingState() const = 0;
    virtual QJsonObject GetConnectionLteAccessDataJson() const = 0;
    virtual bool SetConnectionLteAccessData(QString imsi, QString imei, QString iccid) = 0;
    virtual QJsonObject GetConnectionLteAutoNetworkConnectionsEnabledJson() const = 0;
    virtual bool SetConnectionLteAutoNetworkConnectionsEnabledJason(bool enabled) = 0;
    virtual QJsonObject GetConnectionLteNetworkConnectionsSelectedJson() const = 0;
    virtual bool SetConnectionLteNetworkConnectionsSelected(QString name, QString type) = 0;
    virtual bool SetConnectionLteAPNInformationJson(QString apnJson) = 0;
    virtual QJsonObject GetConnectionLteAPNInformationJson() const = 0;
    virtual QString GetConnectionLteAPNInformationEventName() const = 0;
    virtual QString GetConnectionLteAccessDataEventName() const = 0;
};

Q_DECLARE_METATYPE(IDatabase::eDatabasePropertyId)
