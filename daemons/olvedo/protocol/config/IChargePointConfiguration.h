#pragma once
// What the daemon reads and changes of the OCPP 1.6 configuration keys: key-level operations,
// then a typed setter and getter per key the charge point acts on.

#include "config/ConfigurationTypes.h"

#include <QJsonArray>
#include <QJsonValue>

namespace ocpp {

class IChargePointConfiguration
{
public:
    // Key level: GetConfiguration, ChangeConfiguration, persistence and the text and JSON forms.
    virtual void LoadConfiguration(const QString& customerFilePath) = 0;
    virtual void GetConfiguration(const QStringList& keys, GetConfiguration_Conf& conf) = 0;
    virtual void ChangeConfiguration(const ChangeConfiguration_Req& req, type::ConfigurationStatus& status) = 0;
    virtual void PersistAllKeys() = 0;
    virtual QJsonArray KeyValuesToJson() = 0;
    virtual void ApplyPersistedKey(const QString& stored, int id) = 0;
    virtual bool FindKeyByName(const QString& name, int& id, bool& readOnly) const = 0;
    virtual bool FindKeyById(int id, QString& name, bool& readOnly) const = 0;
    virtual bool GetKeyValue(const QString& name, type::KeyValue& keyValue) = 0;
    virtual bool GetKeyValueById(int id, type::KeyValue& keyValue) = 0;
    virtual bool SetValue(int id, const QJsonValue& value, bool notify) = 0;
    virtual void SetValueAndPersist(int id, const QJsonValue& value) = 0;
    virtual QJsonValue GetValue(int id) = 0;
    virtual QString KeyValuesToText() = 0;
    virtual QString GetValueText(int id) = 0;
    virtual bool SetValueFromText(int id, const QString& text, bool notify) = 0;

    // Setters: no range or format check; an equal value changes nothing.
    virtual void SetEvsePublicKey01(const QString& value) = 0;
    virtual void SetAllowOfflineTxForUnknownId(bool value) = 0;
    virtual void SetAuthorizationCacheEnabled(bool value) = 0;
    virtual void SetAuthorizeRemoteTxRequests(bool value) = 0;
    virtual void SetBlinkRepeat(int value) = 0;
    virtual void SetClockAlignedDataInterval(int value) = 0;
    virtual void SetConnectionTimeOut(int value) = 0;
    virtual void SetConnectorPhaseRotation(const QList<type::PhaseRotation>& value) = 0;
    virtual void SetHeartbeatInterval(int value) = 0;
    virtual void SetLocalAuthorizeOffline(bool value) = 0;
    virtual void SetLocalPreAuthorize(bool value) = 0;
    virtual void SetMaxEnergyOnInvalidId(int value) = 0;
    virtual void SetMeterValuesAlignedData(const QList<type::Measurand>& value) = 0;
    virtual void SetMeterValuesSampledData(const QList<type::SampledDataItem>& value) = 0;
    virtual void SetMeterValueSampleInterval(int value) = 0;
    virtual void SetMinimumStatusDuration(int value) = 0;
    virtual void SetResetRetries(int value) = 0;
    virtual void SetStopTransactionOnEVSideDisconnect(bool value) = 0;
    virtual void SetStopTransactionOnInvalidId(bool value) = 0;
    virtual void SetStopTxnAlignedData(const QList<type::Measurand>& value) = 0;
    virtual void SetStopTxnSampledData(const QList<type::Measurand>& value) = 0;
    virtual void SetTransactionMessageAttempts(int value) = 0;
    virtual void SetTransactionMessageRetryInterval(int value) = 0;
    virtual void SetUnlockConnectorOnEVSideDisconnect(bool value) = 0;
    virtual void SetWebSocketPingInterval(int value) = 0;
    virtual void SetLocalAuthListEnabled(bool value) = 0;
    virtual void SetPVChargingMode(int value) = 0;
    virtual void SetConnectorEvseIds(const QString& value) = 0;
    virtual void SetNetworkConfigurationPriority(const QList<int>& value) = 0;
    virtual void SetAutoDownloadEnabled(bool value) = 0;
    virtual void SetAutoUpdateEnabled(bool value) = 0;
    virtual void SetMeterValuesStartFromZero(bool value) = 0;

    // Getters: the current values, lists as copies.
    virtual bool GetAllowOfflineTxForUnknownId() = 0;
    virtual bool GetAuthorizationCacheEnabled() = 0;
    virtual bool GetContractValidationOffline() = 0;
    virtual bool GetAuthorizeRemoteTxRequests() = 0;
    virtual int GetBlinkRepeat() = 0;
    virtual int GetClockAlignedDataInterval() = 0;
    virtual int GetConnectionTimeOut() = 0;
    virtual QList<type::PhaseRotation> GetConnectorPhaseRotation() = 0;
    virtual int GetConnectorPhaseRotationMaxLength() = 0;
    virtual int GetGetConfigurationMaxKeys() = 0;
    virtual int GetHeartbeatInterval() = 0;
    virtual bool GetLocalAuthorizeOffline() = 0;
    virtual bool GetLocalPreAuthorize() = 0;
    virtual int GetMaxEnergyOnInvalidId() = 0;
    virtual QList<type::Measurand> GetMeterValuesAlignedData() = 0;
    virtual int GetMeterValuesAlignedDataMaxLength() = 0;
    virtual QList<type::SampledDataItem> GetMeterValuesSampledData() = 0;
    virtual int GetMeterValuesSampledDataMaxLength() = 0;
    virtual int GetMeterValueSampleInterval() = 0;
    virtual int GetMinimumStatusDuration() = 0;
    virtual int GetNumberOfConnectors() = 0;
    virtual int GetResetRetries() = 0;
    virtual bool GetStopTransactionOnEVSideDisconnect() = 0;
    virtual bool GetStopTransactionOnInvalidId() = 0;
    virtual QList<type::Measurand> GetStopTxnAlignedData() = 0;
    virtual int GetStopTxnAlignedDataMaxLength() = 0;
    virtual QList<type::Measurand> GetStopTxnSampledData() = 0;
    virtual int GetStopTxnSampledDataMaxLength() = 0;
    virtual QList<type::FeatureProfile> GetSupportedFeatureProfiles() = 0;
    virtual int GetSupportedFeatureProfilesMaxLength() = 0;
    virtual int GetTransactionMessageAttempts() = 0;
    virtual int GetTransactionMessageRetryInterval() = 0;
    virtual bool GetUnlockConnectorOnEVSideDisconnect() = 0;
    virtual int GetWebSocketPingInterval() = 0;
    virtual bool GetLocalAuthListEnabled() = 0;
    virtual int GetLocalAuthListMaxLength() = 0;
    virtual int GetSendLocalListMaxLength() = 0;
    virtual bool GetReserveConnectorZeroSupported() = 0;
    virtual int GetChargeProfileMaxStackLevel() = 0;
    virtual QString GetChargingScheduleAllowedChargingRateUnit() = 0;
    virtual int GetChargingScheduleMaxPeriods() = 0;
    virtual bool GetConnectorSwitch3to1PhaseSupported() = 0;
    virtual int GetMaxChargingProfilesInstalled() = 0;
    // 0, 1 or 2 for the three vendor ids; -1 for none.
    virtual int GetISO15118PnCExtension() = 0;
    virtual int GetUserMaxCurrentSelection() = 0;
    virtual int GetAccessMode() = 0;
    virtual bool GetISO15118PnCEnabled() = 0;
    virtual unsigned int GetSocketLockConfig() = 0;
    virtual bool GetPeriodicMeasurementsEnabled() = 0;
    virtual int GetPeriodicMeasurementsInterval() = 0;
    virtual bool GetEichrechtEnabled() = 0;
    virtual int GetPVChargingMode() = 0;
    virtual QString GetConnectorEvseIds() = 0;
    virtual QString GetSeccLeafSubjectCommonName() = 0;
    virtual QString GetSeccLeafSubjectCountry() = 0;
    virtual QList<int> GetNetworkConfigurationPriority() = 0;
    virtual QString GetSeccLeafSubjectOrganization() = 0;
    virtual bool GetAutoDownloadEnabled() = 0;
    virtual bool GetAutoUpdateEnabled() = 0;
    virtual bool GetEVConnected() = 0;
    virtual bool GetMeterValuesStartFromZero() = 0;

    virtual void SetPeriodicMeasurementsEnabled(bool value) = 0;
    virtual void SetPeriodicMeasurementsInterval(int value) = 0;

protected:
    ~IChargePointConfiguration() = default;
};

} // namespace ocpp
