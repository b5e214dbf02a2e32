#pragma once
// The store as its readers see it. The property ids travel with every change announcement,
// also queued across threads, so the enumeration is a registered metatype under its full name.

#include "store/CarRecords.h"
#include "store/ChargingRecords.h"
#include "store/ErrorRecords.h"
#include "store/OcppRecords.h"
#include "store/PhaseRecords.h"
#include "store/RfidRecords.h"

#include <QJsonArray>
#include <QJsonObject>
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
};

Q_DECLARE_METATYPE(IDatabase::eDatabasePropertyId)
