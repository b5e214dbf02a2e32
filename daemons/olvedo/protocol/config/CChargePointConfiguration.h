#pragma once
// The charge point's 73 OCPP 1.6 configuration keys: values with their text and JSON forms,
// the per-key change rules, GetConfiguration and ChangeConfiguration, change notices, the
// customer key file and the keys kept in the persistency service.

#include "config/IChargePointConfiguration.h"

#include <QMutex>
#include <QObject>

#include <array>

namespace PersClient {
class iVaultClient;
}

namespace ocpp {

class CChargePointConfiguration : public QObject, public IChargePointConfiguration
{
    Q_OBJECT
public:
    explicit CChargePointConfiguration(PersClient::iVaultClient* vault);
    ~CChargePointConfiguration() override;

    void LoadConfiguration(const QString& customerFilePath) override;
    void GetConfiguration(const QStringList& keys, GetConfiguration_Conf& conf) override;
    void ChangeConfiguration(const ChangeConfiguration_Req& req, type::ConfigurationStatus& status) override;
    void PersistAllKeys() override;
    QJsonArray KeyValuesToJson() override;
    void ApplyPersistedKey(const QString& stored, int id) override;
    bool FindKeyByName(const QString& name, int& id, bool& readOnly) const override;
    bool FindKeyById(int id, QString& name, bool& readOnly) const override;
    bool GetKeyValue(const QString& name, type::KeyValue& keyValue) override;
    bool GetKeyValueById(int id, type::KeyValue& keyValue) override;
    bool SetValue(int id, const QJsonValue& value, bool notify) override;
    void SetValueAndPersist(int id, const QJsonValue& value) override;
    QJsonValue GetValue(int id) override;
    QString KeyValuesToText() override;
    QString GetValueText(int id) override;
    bool SetValueFromText(int id, const QString& text, bool notify) override;

    void SetEvsePublicKey01(const QString& value) override;
    void SetAllowOfflineTxForUnknownId(bool value) override;
    void SetAuthorizationCacheEnabled(bool value) override;
    void SetAuthorizeRemoteTxRequests(bool value) override;
    void SetBlinkRepeat(int value) override;
    void SetClockAlignedDataInterval(int value) override;
    void SetConnectionTimeOut(int value) override;
    void SetConnectorPhaseRotation(const QList<type::PhaseRotation>& value) override;
    void SetHeartbeatInterval(int value) override;
    void SetLocalAuthorizeOffline(bool value) override;
    void SetLocalPreAuthorize(bool value) override;
    void SetMaxEnergyOnInvalidId(int value) override;
    void SetMeterValuesAlignedData(const QList<type::Measurand>& value) override;
    void SetMeterValuesSampledData(const QList<type::SampledDataItem>& value) override;
    void SetMeterValueSampleInterval(int value) override;
    void SetMinimumStatusDuration(int value) override;
    void SetResetRetries(int value) override;
    void SetStopTransactionOnEVSideDisconnect(bool value) override;
    void SetStopTransactionOnInvalidId(bool value) override;
    void SetStopTxnAlignedData(const QList<type::Measurand>& value) override;
    void SetStopTxnSampledData(const QList<type::Measurand>& value) override;
    void SetTransactionMessageAttempts(int value) override;
    void SetTransactionMessageRetryInterval(int value) override;
    void SetUnlockConnectorOnEVSideDisconnect(bool value) override;
    void SetWebSocketPingInterval(int value) override;
    void SetLocalAuthListEnabled(bool value) override;
    void SetPVChargingMode(int value) override;
    void SetConnectorEvseIds(const QString& value) override;
    void SetNetworkConfigurationPriority(const QList<int>& value) override;
    void SetAutoDownloadEnabled(bool value) override;
    void SetAutoUpdateEnabled(bool value) override;
    void SetMeterValuesStartFromZero(bool value) override;

    bool GetAllowOfflineTxForUnknownId() override { return flag(AllowOfflineTxForUnknownId); }
    bool GetAuthorizationCacheEnabled() override { return flag(AuthorizationCacheEnabled); }
    bool GetContractValidationOffline() override { return flag(ContractValidationOffline); }
    bool GetAuthorizeRemoteTxRequests() override { return flag(AuthorizeRemoteTxRequests); }
    int GetBlinkRepeat() override { return number(BlinkRepeat); }
    int GetClockAlignedDataInterval() override { return number(ClockAlignedDataInterval); }
    int GetConnectionTimeOut() override { return number(ConnectionTimeOut); }
    QList<type::PhaseRotation> GetConnectorPhaseRotation() override;
    int GetConnectorPhaseRotationMaxLength() override { return number(ConnectorPhaseRotationMaxLength); }
    int GetGetConfigurationMaxKeys() override { return number(GetConfigurationMaxKeys); }
    int GetHeartbeatInterval() override { return number(HeartbeatInterval); }
    bool GetLocalAuthorizeOffline() override { return flag(LocalAuthorizeOffline); }
    bool GetLocalPreAuthorize() override { return flag(LocalPreAuthorize); }
    int GetMaxEnergyOnInvalidId() override { return number(MaxEnergyOnInvalidId); }
    QList<type::Measurand> GetMeterValuesAlignedData() override { return measurands(MeterValuesAlignedData); }
    int GetMeterValuesAlignedDataMaxLength() override { return number(MeterValuesAlignedDataMaxLength); }
    QList<type::SampledDataItem> GetMeterValuesSampledData() override;
    int GetMeterValuesSampledDataMaxLength() override { return number(MeterValuesSampledDataMaxLength); }
    int GetMeterValueSampleInterval() override { return number(MeterValueSampleInterval); }
    int GetMinimumStatusDuration() override { return number(MinimumStatusDuration); }
    int GetNumberOfConnectors() override { return number(NumberOfConnectors); }
    int GetResetRetries() override { return number(ResetRetries); }
    bool GetStopTransactionOnEVSideDisconnect() override { return flag(StopTransactionOnEVSideDisconnect); }
    bool GetStopTransactionOnInvalidId() override { return flag(StopTransactionOnInvalidId); }
    QList<type::Measurand> GetStopTxnAlignedData() override { return measurands(StopTxnAlignedData); }
    int GetStopTxnAlignedDataMaxLength() override { return number(StopTxnAlignedDataMaxLength); }
    QList<type::Measurand> GetStopTxnSampledData() override { return measurands(StopTxnSampledData); }
    int GetStopTxnSampledDataMaxLength() override { return number(StopTxnSampledDataMaxLength); }
    QList<type::FeatureProfile> GetSupportedFeatureProfiles() override;
    int GetSupportedFeatureProfilesMaxLength() override { return number(SupportedFeatureProfilesMaxLength); }
    int GetTransactionMessageAttempts() override { return number(TransactionMessageAttempts); }
    int GetTransactionMessageRetryInterval() override { return number(TransactionMessageRetryInterval); }
    bool GetUnlockConnectorOnEVSideDisconnect() override { return flag(UnlockConnectorOnEVSideDisconnect); }
    int GetWebSocketPingInterval() override { return number(WebSocketPingInterval); }
    bool GetLocalAuthListEnabled() override { return flag(LocalAuthListEnabled); }
    int GetLocalAuthListMaxLength() override { return number(LocalAuthListMaxLength); }
    int GetSendLocalListMaxLength() override { return number(SendLocalListMaxLength); }
    bool GetReserveConnectorZeroSupported() override { return flag(ReserveConnectorZeroSupported); }
    int GetChargeProfileMaxStackLevel() override { return number(ChargeProfileMaxStackLevel); }
    QString GetChargingScheduleAllowedChargingRateUnit() override { return text(ChargingScheduleAllowedChargingRateUnit); }
    int GetChargingScheduleMaxPeriods() override { return number(ChargingScheduleMaxPeriods); }
    bool GetConnectorSwitch3to1PhaseSupported() override { return flag(ConnectorSwitch3to1PhaseSupported); }
    int GetMaxChargingProfilesInstalled() override { return number(MaxChargingProfilesInstalled); }
    int GetISO15118PnCExtension() override { return number(ISO15118PnCExtension); }
    int GetUserMaxCurrentSelection() override { return number(UserMaxCurrentSelection); }
    int GetAccessMode() override { return number(AccessMode); }
    bool GetISO15118PnCEnabled() override { return flag(ISO15118PnCEnabled); }
    unsigned int GetSocketLockConfig() override { return unsigned(number(SocketLockConfig)); }
    bool GetPeriodicMeasurementsEnabled() override { return flag(PeriodicMeasurementsEnabled); }
    int GetPeriodicMeasurementsInterval() override { return number(PeriodicMeasurementsInterval); }
    bool GetEichrechtEnabled() override { return flag(EichrechtEnabled); }
    int GetPVChargingMode() override { return number(PVChargingMode); }
    QString GetConnectorEvseIds() override { return text(ConnectorEvseIds); }
    QString GetSeccLeafSubjectCommonName() override { return text(SeccLeafSubjectCommonName); }
    QString GetSeccLeafSubjectCountry() override { return text(SeccLeafSubjectCountry); }
    QList<int> GetNetworkConfigurationPriority() override;
    QString GetSeccLeafSubjectOrganization() override { return text(SeccLeafSubjectOrganization); }
    bool GetAutoDownloadEnabled() override { return flag(AutoDownloadEnabled); }
    bool GetAutoUpdateEnabled() override { return flag(AutoUpdateEnabled); }
    bool GetEVConnected() override { return flag(EVConnected); }
    bool GetMeterValuesStartFromZero() override { return flag(MeterValuesStartFromZero); }

    void SetPeriodicMeasurementsEnabled(bool value) override;
    void SetPeriodicMeasurementsInterval(int value) override;

    // The vendor id of an extension index: 0, 1, 2; -1 for any other text.
    static int extensionFromVendorId(const QString& vendorId);
    // The DataTransfer vendor id of an extension index; "" for any other index.
    static QString vendorIdOfExtension(int extension);

signals:
    void sigUserMaxCurrentSelection(int UserMaxCurrentSelection);
    void sigCurrentContry(QString currentCurrent);
    void sigIsOnboarding(bool isOnboarding);
    void sigPowerSaving(bool powerSaving);
    void sigAccessMode(int accessMode);
    void sigISO15118PnC(bool ISO15118PnC);
    void sigSocketLockConfig(unsigned int SocketLockConfig);
    void sigTransactionMessageAttemptsConfig(int TransactionMessageAttempts);
    void sigTransactionMessageRetryIntervalConfig(int TransactionMessageRetryInterval);
    void sigPVChargingMode(int PVChargingMode);
    void sigConnectorEvseIds(QString connecterEvseIds);
    void sigNetworkConfigurationPriority(QList<int> priorityList);
    void sigVehicleConnectionTimeoutChanged(unsigned int propVehicleConnectionTimeout);
    void sigSeccLeafSubjectCountryChanged(QString seccLeafSubjectCountry);
    void sigSeccLeafSubjectOrganizationChanged(QString seccLeafSubjectOrganization);
    void sigAutoDownloadEnabledChanged(bool isAutoDownloadEnabled);
    void sigAutoUpdateEnabledChanged(bool isAutoUpdateEnabled);
    void sigMeterValuesStartFromZero(bool meterValuesStartFromZero);

public slots:
    // Mirrors of settings other daemons own: stored in memory only, no notice back.
    void setGridCableCurrentSelection(int currentSelection);
    void setGridCableNetSelection(int netSelection);
    void setCurrentCountry(QString currentCountry);
    void setIsOnboarding(bool isOnoarding);
    void setPowerSaving(bool powerSaving);
    void setUserMaxCurrentSelection(int UserMaxCurrentSelection);
    void setSocketLockConfig(unsigned int SocketLockConfig);
    void setISO15118PnC(bool ISO15118PnC);
    void onSetConnectionUri(QString uri);
    void setEichrechtEnabled(bool CalibLawVal);
    void setPVChargingMode(int PVChargingMode);
    void setNetworkConfigurationPriority(QList<int> priorityList);
    void setAutoDownloadEnabled(bool isAutoDownloadEnabled);
    void setAutoUpdateEnabled(bool isAutoUpdateEnabled);

public:
    // One key's value; only the member of the key's kind is used.
    struct Value
    {
        bool flag = false;
        int number = 0; // int and unsigned keys; the extension index (-1 none)
        QString text;
        QList<type::Measurand> measurands;
        QList<type::SampledDataItem> sampled;
        QList<type::PhaseRotation> rotations;
        QList<type::FeatureProfile> features;
        QList<int> numbers;
    };

private:
    bool flag(int id);
    int number(int id);
    QString text(int id);
    QList<type::Measurand> measurands(int id);
    QString textOf(int id) const; // caller holds the mutex
    QJsonValue jsonOf(int id) const;
    bool applyTextRule(int id, const QString& text);
    bool applyJson(int id, const QJsonValue& value);
    template <typename T>
    void setMember(int id, T Value::*member, const T& value);
    void storeMirror(int id, const std::function<void(Value&)>& store);
    void notifyKeyChanged(int id);
    void emitChange(int id);
    void readCustomerFile(const QString& path);
    void applyFileDefault(int id, const QJsonValue& value);
    bool persistKey(int id);
    bool isPersistentKey(int id) const;
    bool isPersistentKeyName(const QString& name) const;
    void announceUnreadKey(int id);

    PersClient::iVaultClient* m_vault;
    mutable QMutex m_mutex;
    std::array<Value, kConfigurationKeyCount> m_values;
};

} // namespace ocpp
