#pragma once
// The vocabulary of the OCPP 1.6 configuration keys: the key ids, the value types of their
// lists, and the records of GetConfiguration and ChangeConfiguration.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace ocpp {

// Enumerator names are the OCPP key names; the values are the keys' ids.
enum ConfigurationKey : int {
    AllowOfflineTxForUnknownId = 0,
    AuthorizationCacheEnabled = 1,
    AuthorizeRemoteTxRequests = 2,
    BlinkRepeat = 3,
    ClockAlignedDataInterval = 4,
    ConnectionTimeOut = 5,
    ConnectorPhaseRotation = 6,
    ConnectorPhaseRotationMaxLength = 7,
    GetConfigurationMaxKeys = 8,
    HeartbeatInterval = 9,
    LocalAuthorizeOffline = 10,
    LocalPreAuthorize = 11,
    MaxEnergyOnInvalidId = 12,
    MeterValuesAlignedData = 13,
    MeterValuesAlignedDataMaxLength = 14,
    MeterValuesSampledData = 15,
    MeterValuesSampledDataMaxLength = 16,
    MeterValueSampleInterval = 17,
    MinimumStatusDuration = 18,
    NumberOfConnectors = 19,
    ResetRetries = 20,
    StopTransactionOnEVSideDisconnect = 21,
    StopTransactionOnInvalidId = 22,
    StopTxnAlignedData = 23,
    StopTxnAlignedDataMaxLength = 24,
    StopTxnSampledData = 25,
    StopTxnSampledDataMaxLength = 26,
    SupportedFeatureProfiles = 27,
    SupportedFeatureProfilesMaxLength = 28,
    TransactionMessageAttempts = 29,
    TransactionMessageRetryInterval = 30,
    UnlockConnectorOnEVSideDisconnect = 31,
    WebSocketPingInterval = 32,
    LocalAuthListEnabled = 33,
    LocalAuthListMaxLength = 34,
    SendLocalListMaxLength = 35,
    ReserveConnectorZeroSupported = 36,
    ChargeProfileMaxStackLevel = 37,
    ChargingScheduleAllowedChargingRateUnit = 38,
    ChargingScheduleMaxPeriods = 39,
    ConnectorSwitch3to1PhaseSupported = 40,
    MaxChargingProfilesInstalled = 41,
    CentralContractValidationAllowed = 42,
    CertificateSignedMaxChainSize = 43,
    CertSigningWaitMinimum = 44,
    CertSigningRepeatTimes = 45,
    CertificateStoreMaxLength = 46,
    ContractValidationOffline = 47,
    ISO15118PnCEnabled = 48,
    ConnectorEvseIds = 49,
    SeccLeafSubjectCommonName = 50,
    SeccLeafSubjectCountry = 51,
    SeccLeafSubjectOrganization = 52,
    ISO15118PnCExtension = 53,
    evse_publickey_01 = 54,
    UserMaxCurrentSelection = 55,
    NetSelection = 56,
    CurrentSelection = 57,
    CountryCode = 58,
    IsOnboarding = 59,
    PowerSavingEnabled = 60,
    AccessMode = 61,
    OcppCSMSUrl = 62,
    SocketLockConfig = 63,
    EichrechtEnabled = 64,
    PVChargingMode = 65,
    NetworkConfigurationPriority = 66,
    AutoDownloadEnabled = 67,
    AutoUpdateEnabled = 68,
    PeriodicMeasurementsEnabled = 69,
    PeriodicMeasurementsInterval = 70,
    EVConnected = 71,
    MeterValuesStartFromZero = 72,
};

constexpr int kConfigurationKeyCount = 73;

struct ConfigurationKeyInfo
{
    int id;
    const char* name;
    bool readOnly;
    bool enabled;
    bool persistent;
};

namespace type {

enum class Measurand : int {
    CurrentExport = 0,
    CurrentImport,
    CurrentOffered,
    EnergyActiveExportRegister,
    EnergyActiveImportRegister,
    EnergyReactiveExportRegister,
    EnergyReactiveImportRegister,
    EnergyActiveExportInterval,
    EnergyActiveImportInterval,
    EnergyReactiveExportInterval,
    EnergyReactiveImportInterval,
    Frequency,
    PowerActiveExport,
    PowerActiveImport,
    PowerFactor,
    PowerOffered,
    PowerReactiveExport,
    PowerReactiveImport,
    RPM,
    SoC,
    Temperature,
    Voltage,
};
enum class Phase : int { L1 = 0, L2, L3, N, L1_N, L2_N, L3_N, L1_L2, L2_L3, L3_L1 };
enum class PhaseRotation : int { NotApplicable = 0, Unknown, RST, RTS, SRT, STR, TRS, TSR };
enum class FeatureProfile : int { Core = 0, FirmwareManagement, LocalAuthListManagement, Reservation, SmartCharging, RemoteTrigger };
enum class ConfigurationStatus : int { Accepted = 0, Rejected = 1, RebootRequired = 2, NotSupported = 3 };

// The OCPP texts; "" outside the tables.
QString MeasurandName(Measurand measurand);
QString PhaseName(Phase phase);
QString PhaseRotationName(PhaseRotation rotation);
QString FeatureProfileName(FeatureProfile profile);
QString ConfigurationStatusName(ConfigurationStatus status);

// One measurand, as a whole (no phases) or for the listed phases.
struct SampledDataItem
{
    Measurand measurand = Measurand::EnergyActiveImportRegister;
    QList<Phase> phases;
    bool operator==(const SampledDataItem& other) const
    {
        return measurand == other.measurand && phases == other.phases;
    }
};

struct KeyValue
{
    QString key;
    bool readonly = false;
    QString value;
    // "value" is left out when the text is empty.
    QJsonObject toJson() const;
};

} // namespace type

struct GetConfiguration_Conf
{
    QList<type::KeyValue> configurationKey;
    QStringList unknownKey;
    // "configurationKey" and "unknownKey" only when they hold entries.
    QJsonObject toJson() const;
};

enum class ErrorCode : int;

struct ChangeConfiguration_Req
{
    QString key;
    QString value;
    // Read with the other CSMS payloads (messages room): 0, 7 or 12.
    static ErrorCode Deserialize(const QJsonObject& payload, ChangeConfiguration_Req& target);
};

} // namespace ocpp

Q_DECLARE_METATYPE(ocpp::type::SampledDataItem)
