#pragma once
// The store as its readers see it. The property ids travel with every change announcement,
// also queued across threads, so the enumeration is a registered metatype under its full name.

#include "store/CarRecords.h"
#include "store/ChargingRecords.h"
#include "store/ErrorRecords.h"
#include "store/OcppRecords.h"
#include "store/PhaseRecords.h"
#include "store/RfidRecords.h"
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

    // Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.
    virtual pellworth::remoteCharging::data::cOcppRemoteCharging GetOcppStartRemoteChargingStatus() const = 0;
    virtual bool SetOcppStartRemoteChargingStatus(const pellworth::remoteCharging::data::cOcppRemoteCharging& remoteCharging) = 0;
    virtual tErrorList GetErrorList() const = 0;
    virtual bool SetErrorList(const tErrorList& errors) = 0;
    virtual QString GetActualChargingState() const = 0;
    virtual bool SetActualChargingState(int state) = 0;
    virtual pellworth::freeCharging::data::cChargingFreeCharging GetFreeCharging() const = 0;
    virtual bool SetFreeCharging(const pellworth::freeCharging::data::cChargingFreeCharging& freeCharging) = 0;
    virtual bool SetChargingLimits(int maxCurrent, double maxPower) = 0;
    virtual bool SetChargingMaxCurrent(int maxCurrent) = 0;
    virtual bool SetChargingMaxPower(double maxPower) = 0;
    // Kept for the interface's layout; does nothing.
    virtual void SetChargingReserved(int) = 0;
    virtual QJsonObject GetChargingLimitsJson() const = 0;
    virtual bool SetChargingUserLimitCurrent(int current) = 0;
    virtual QJsonObject GetChargingUserLimitCurrentJson() const = 0;
    virtual bool SetChargingUserLimitPower(double power) = 0;
    virtual QJsonObject GetChargingUserLimitPowerJson() const = 0;
    virtual bool SetChargingRestrictions(const QString& restrictions) = 0;
    virtual QJsonArray GetChargingRestrictions() const = 0;
    virtual bool SetChargingCurve(const QString& curve) = 0;
    virtual QJsonObject GetChargingCurveJson() const = 0;
    virtual bool SetChargingCurvePoint(const QString& point) = 0;
    virtual QJsonObject GetChargingCurvePointJson() const = 0;
    virtual bool SetLastStartedSession(const QString& session) = 0;
    virtual QJsonObject GetLastStartedSessionJson() const = 0;
    virtual bool SetVehicleConnectionTimeout(const pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout& timeout) = 0;
    virtual pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout GetVehicleConnectionTimeout() const = 0;
    virtual bool SetVehicleList(const QString& vehicles) = 0;
    virtual QJsonArray GetVehicleList() const = 0;
    virtual QJsonArray GetRfidCardsList() const = 0;
    virtual QJsonObject GetRfidCardsListJson() const = 0;
    virtual bool SetRfidCardsList(const QString& cards) = 0;
    virtual QJsonObject GetRfidReadingUpdateStatusJson() const = 0;
    virtual QJsonObject GetRfidReadingUnknownJson() const = 0;
    virtual QJsonObject GetRfidReadingKnownJson() const = 0;
    virtual QJsonObject GetRfidCardLastReadJson() const = 0;
    virtual bool SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int) = 0;
    virtual bool SetRfidCardsReadingStatusString(const QString& status) = 0;
    virtual bool SetChargingHistoryString(const QString& history) = 0;
    virtual QJsonArray GetChargingHistory() const = 0;
    virtual bool SetChargingLifetimeStats(const QString& statistics) = 0;
    virtual QJsonObject GetChargingDirectAuthorizationStateJson() const = 0;
    virtual bool SetChargingDirectAuthorizationState(int state) = 0;
    virtual QString GetRelaisSwitchEnabledEventName() const = 0;
    virtual QJsonObject GetRelaisSwitchEnabledJson() const = 0;
    virtual bool SetRelaisSwitchEnabled(bool enabled) = 0;
    virtual bool SetRelaisSwitchPhaseMode(unsigned int mode) = 0;
    virtual int GetRelaisSwitchPhaseMode() const = 0;
    virtual bool IsRelaisSwitchPhaseModeText(const QString& text) const = 0;
    virtual bool IsRelaisSwitchAutomaticText(const QString& text) const = 0;
    virtual int GetRelaisSwitchPhaseModeCode(const QString& text) const = 0;
    virtual QJsonObject GetRelaisSwitchStateJson() const = 0;
    virtual bool SetRelaisSwitchState(const QString& state) = 0;
    virtual bool SetDipSwitch(bool on) = 0;
    virtual bool GetDipSwitch() const = 0;
    virtual bool SetChargingPhaseTypeSelected(const QString& type) = 0;
    virtual QJsonObject GetChargingPhaseTypeSelectedJson() const = 0;
    virtual bool GetRotarySwitch() const = 0;
    virtual bool SetRotarySwitch(bool on) = 0;
    virtual QJsonArray GetChargingPhaseTypeList() const = 0;
    virtual QJsonArray GetChargingMaxCurrentPerPhaseList() const = 0;
    virtual QJsonObject GetChargingMaxCurrentPerPhaseSelectedJson() const = 0;
    virtual bool SetChargingMaxCurrentPerPhaseSelected(int code) = 0;
    virtual int GetChargingMaxCurrentPerPhaseCode(const QString& name) const = 0;
    virtual QJsonObject GetPvOptimizationModeJson() const = 0;
    virtual bool SetPvOptimizationMode(int mode) = 0;
    virtual QString GetPvOptimizationModeEventName() const = 0;
    virtual bool IsPvOptimizationModeText(const QString& text) const = 0;
    virtual bool SetConnectedCarDetails(const QString& details) = 0;
    virtual QJsonObject GetConnectedCarDetailsJson() const = 0;
    virtual bool SetConnectedCarWhitelistItem(const QString& item) = 0;
    virtual bool SetV2GEnabled(bool enabled) = 0;
    virtual QJsonObject GetV2GEnabledJson() const = 0;
    virtual QString GetV2GEnabledEventName() const = 0;
    virtual bool SetCountryCodeListDefaults(const QString& countries) = 0;
    virtual QJsonArray GetCountryCodeListDefaults() const = 0;
    virtual QString GetV2GCountryListEventName() const = 0;
    virtual bool SetV2GCountryInfo(const QString& country) = 0;
    virtual QJsonObject GetV2GCountryInfoJson() const = 0;
    virtual bool SetV2GGridConfiguration(const QString& configuration) = 0;
    virtual QString GetV2GGridConfiguration() const = 0;
    virtual QString GetV2GConfigurationEventName() const = 0;
    virtual bool SetV2gGridRegulationsSettings(const QString& settings) = 0;
    virtual QString GetV2gGridRegulationsSettings() const = 0;
    virtual QString GetV2gGridRegulationsSettingsEventName() const = 0;
    virtual QString GetV2gGridRegulationsAvailableEventName() const = 0;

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
    virtual QJsonObject GetOcppConnectionStatusJson() const = 0;
    virtual bool SetOcppConnectionStatus(bool connected) = 0;
    virtual QJsonObject GetOcppSettingsJson() const = 0;
    virtual bool SetOcppSettings(QString connectionSettingsJson) = 0;
    virtual QJsonArray GetOcppStandardVersions() const = 0;
    virtual bool SetOcppStandardVersions(QString versionsJson) = 0;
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
