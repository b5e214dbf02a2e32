// The text tables of every enumeration, in enumerator order: the one place where the texts are
// spelled.

#include "messages/Enums.h"

// Defines the table of one enumeration and checks that it has a text for every enumerator.
#define OCPP2_ENUM_TABLE(Name, ...)                                                                                    \
    namespace {                                                                                                        \
    const char* const k##Name[] = {__VA_ARGS__};                                                                       \
    static_assert(sizeof(k##Name) / sizeof(k##Name[0]) == EnumSize<ocpp2_enum_decl::Name>::value,                      \
                  "one text per enumerator");                                                                          \
    constexpr EnumTable k##Name##Table{#Name, k##Name, EnumSize<ocpp2_enum_decl::Name>::value};                        \
    }                                                                                                                  \
    template <>                                                                                                        \
    const EnumTable& enumTable<ocpp2_enum_decl::Name>()                                                                \
    {                                                                                                                  \
        return k##Name##Table;                                                                                         \
    }

namespace ocpp2 {
namespace type {

OCPP2_ENUM_TABLE(APNAuthenticationEnum, "CHAP", "NONE", "PAP", "AUTO")
OCPP2_ENUM_TABLE(AttributeEnum, "Actual", "Target", "MinSet", "MaxSet")
OCPP2_ENUM_TABLE(AuthorizationStatusEnum, "Accepted", "Blocked", "ConcurrentTx", "Expired", "Invalid", "NoCredit",
                 "NotAllowedTypeEVSE", "NotAtThisLocation", "NotAtThisTime", "Unknown")
OCPP2_ENUM_TABLE(AuthorizeCertificateStatusEnum, "Accepted", "SignatureError", "CertificateExpired",
                 "CertificateRevoked", "NoCertificateAvailable", "CertChainError", "ContractCancelled")
OCPP2_ENUM_TABLE(BootReasonEnum, "ApplicationReset", "FirmwareUpdate", "LocalReset", "PowerUp", "RemoteReset",
                 "ScheduledReset", "Triggered", "Unknown", "Watchdog")
OCPP2_ENUM_TABLE(CancelReservationStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(CertificateActionEnum, "Install", "Update")
OCPP2_ENUM_TABLE(CertificateSignedStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(CertificateSigningUseEnum, "ChargingStationCertificate", "V2GCertificate", "TavoPECertificate",
                 "ChargingStationCertificate20")
OCPP2_ENUM_TABLE(ChangeAvailabilityStatusEnum, "Accepted", "Rejected", "Scheduled")
OCPP2_ENUM_TABLE(ChargingLimitSourceEnum, "EMS", "Other", "SO", "CSO")
OCPP2_ENUM_TABLE(ChargingProfileKindEnum, "Absolute", "Recurring", "Relative")
OCPP2_ENUM_TABLE(ChargingProfilePurposeEnum, "ChargingStationExternalConstraints", "ChargingStationMaxProfile",
                 "TxDefaultProfile", "TxProfile")
OCPP2_ENUM_TABLE(ChargingProfileStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(ChargingRateUnitEnum, "W", "A")
OCPP2_ENUM_TABLE(ChargingStateEnum, "Charging", "EVConnected", "SuspendedEV", "SuspendedEVSE", "Idle")
OCPP2_ENUM_TABLE(ClearCacheStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(ClearChargingProfileStatusEnum, "Accepted", "Unknown")
OCPP2_ENUM_TABLE(ClearMessageStatusEnum, "Accepted", "Unknown")
OCPP2_ENUM_TABLE(ClearMonitoringStatusEnum, "Accepted", "Rejected", "NotFound")
OCPP2_ENUM_TABLE(ComponentCriterionEnum, "Active", "Available", "Enabled", "Problem")
OCPP2_ENUM_TABLE(ConnectorEnum, "cCCS1", "cCCS2", "cG105", "cTesla", "cType1", "cType2", "s309-1P-16A", "s309-1P-32A",
                 "s309-3P-16A", "s309-3P-32A", "sBS1361", "sCEE-7-7", "sType2", "sType3", "Other1PhMax16A",
                 "Other1PhOver16A", "Other3Ph", "Pan", "wInductive", "wResonant", "Undetermined", "Unknown")
OCPP2_ENUM_TABLE(ConnectorStatusEnum, "Available", "Occupied", "Reserved", "Unavailable", "Faulted")
OCPP2_ENUM_TABLE(CostKindEnum, "CarbonDioxideEmission", "RelativePricePercentage", "RenewableGenerationPercentage")
OCPP2_ENUM_TABLE(CustomerInformationStatusEnum, "Accepted", "Rejected", "Invalid")
OCPP2_ENUM_TABLE(DataEnum, "string", "decimal", "integer", "dateTime", "boolean", "OptionList", "SequenceList",
                 "MemberList")
OCPP2_ENUM_TABLE(DataTransferStatusEnum, "Accepted", "Rejected", "UnknownMessageId", "UnknownVendorId")
OCPP2_ENUM_TABLE(DeleteCertificateStatusEnum, "Accepted", "Failed", "NotFound")
OCPP2_ENUM_TABLE(DisplayMessageStatusEnum, "Accepted", "NotSupportedMessageFormat", "Rejected",
                 "NotSupportedPriority", "NotSupportedState", "UnknownTransaction")
OCPP2_ENUM_TABLE(EnergyTransferModeEnum, "DC", "AC_single_phase", "AC_two_phase", "AC_three_phase")
OCPP2_ENUM_TABLE(EventNotificationEnum, "HardWiredNotification", "HardWiredMonitor", "PreconfiguredMonitor",
                 "CustomMonitor")
OCPP2_ENUM_TABLE(EventTriggerEnum, "Alerting", "Delta", "Periodic")
OCPP2_ENUM_TABLE(FirmwareStatusEnum, "Downloaded", "DownloadFailed", "Downloading", "DownloadScheduled",
                 "DownloadPaused", "Idle", "InstallationFailed", "Installing", "Installed", "InstallRebooting",
                 "InstallScheduled", "InstallVerificationFailed", "InvalidSignature", "SignatureVerified")
OCPP2_ENUM_TABLE(GenericDeviceModelStatusEnum, "Accepted", "Rejected", "NotSupported", "EmptyResultSet")
OCPP2_ENUM_TABLE(GenericStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(GetCertificateIdUseEnum, "V2GRootCertificate", "MORootCertificate", "CSMSRootCertificate",
                 "V2GCertificateChain", "ManufacturerRootCertificate")
OCPP2_ENUM_TABLE(GetCertificateStatusEnum, "Accepted", "Failed")
OCPP2_ENUM_TABLE(GetChargingProfileStatusEnum, "Accepted", "NoProfiles")
OCPP2_ENUM_TABLE(GetDisplayMessagesStatusEnum, "Accepted", "Unknown")
OCPP2_ENUM_TABLE(GetInstalledCertificateStatusEnum, "Accepted", "NotFound")
OCPP2_ENUM_TABLE(GetVariableStatusEnum, "Accepted", "Rejected", "UnknownComponent", "UnknownVariable",
                 "NotSupportedAttributeType")
OCPP2_ENUM_TABLE(HashAlgorithmEnum, "SHA256", "SHA384", "SHA512")
OCPP2_ENUM_TABLE(IdTokenEnum, "Central", "eMAID", "ISO14443", "ISO15693", "KeyCode", "Local", "MacAddress",
                 "NoAuthorization")
OCPP2_ENUM_TABLE(InstallCertificateStatusEnum, "Accepted", "Rejected", "Failed")
OCPP2_ENUM_TABLE(InstallCertificateUseEnum, "V2GRootCertificate", "MORootCertificate", "CSMSRootCertificate",
                 "ManufacturerRootCertificate")
OCPP2_ENUM_TABLE(Iso15118EVCertificateStatusEnum, "Accepted", "Failed")
OCPP2_ENUM_TABLE(LocationEnum, "Body", "Cable", "EV", "Inlet", "Outlet")
OCPP2_ENUM_TABLE(LogEnum, "DiagnosticsLog", "SecurityLog")
OCPP2_ENUM_TABLE(LogStatusEnum, "Accepted", "Rejected", "AcceptedCanceled")
OCPP2_ENUM_TABLE(MeasurandEnum, "Current.Export", "Current.Import", "Current.Offered",
                 "Energy.Active.Export.Register", "Energy.Active.Import.Register", "Energy.Reactive.Export.Register",
                 "Energy.Reactive.Import.Register", "Energy.Active.Export.Interval", "Energy.Active.Import.Interval",
                 "Energy.Active.Net", "Energy.Reactive.Export.Interval", "Energy.Reactive.Import.Interval",
                 "Energy.Reactive.Net", "Energy.Apparent.Net", "Energy.Apparent.Import", "Energy.Apparent.Export",
                 "Frequency", "Power.Active.Export", "Power.Active.Import", "Power.Factor", "Power.Offered",
                 "Power.Reactive.Export", "Power.Reactive.Import", "SoC", "Voltage")
OCPP2_ENUM_TABLE(MessageFormatEnum, "ASCII", "HTML", "URI", "UTF8")
OCPP2_ENUM_TABLE(MessagePriorityEnum, "AlwaysFront", "InFront", "NormalCycle")
OCPP2_ENUM_TABLE(MessageStateEnum, "Charging", "Faulted", "Idle", "Unavailable")
OCPP2_ENUM_TABLE(MessageTriggerEnum, "BootNotification", "LogStatusNotification", "FirmwareStatusNotification",
                 "Heartbeat", "MeterValues", "SignChargingStationCertificate", "SignV2GCertificate",
                 "StatusNotification", "TransactionEvent", "SignCombinedCertificate",
                 "PublishFirmwareStatusNotification", "SignTavoPECertificate")
OCPP2_ENUM_TABLE(MonitorEnum, "UpperThreshold", "LowerThreshold", "Delta", "Periodic", "PeriodicClockAligned")
OCPP2_ENUM_TABLE(MonitoringBaseEnum, "All", "FactoryDefault", "HardWiredOnly")
OCPP2_ENUM_TABLE(MonitoringCriterionEnum, "ThresholdMonitoring", "DeltaMonitoring", "PeriodicMonitoring")
OCPP2_ENUM_TABLE(MutabilityEnum, "ReadOnly", "WriteOnly", "ReadWrite")
OCPP2_ENUM_TABLE(NotifyEVChargingNeedsStatusEnum, "Accepted", "Rejected", "Processing")
OCPP2_ENUM_TABLE(OCPPInterfaceEnum, "Wired0", "Wired1", "Wired2", "Wired3", "Wireless0", "Wireless1", "Wireless2",
                 "Wireless3")
OCPP2_ENUM_TABLE(OCPPTransportEnum, "JSON", "SOAP")
OCPP2_ENUM_TABLE(OCPPVersionEnum, "OCPP12", "OCPP15", "OCPP16", "OCPP20")
OCPP2_ENUM_TABLE(OperationalStatusEnum, "Inoperative", "Operative")
OCPP2_ENUM_TABLE(PhaseEnum, "L1", "L2", "L3", "N", "L1-N", "L2-N", "L3-N", "L1-L2", "L2-L3", "L3-L1")
OCPP2_ENUM_TABLE(PublishFirmwareStatusEnum, "Idle", "DownloadScheduled", "Downloading", "Downloaded", "Published",
                 "DownloadFailed", "DownloadPaused", "InvalidChecksum", "ChecksumVerified", "PublishFailed")
OCPP2_ENUM_TABLE(ReadingContextEnum, "Interruption.Begin", "Interruption.End", "Other", "Sample.Clock",
                 "Sample.Periodic", "Transaction.Begin", "Transaction.End", "Trigger")
OCPP2_ENUM_TABLE(ReasonEnum, "DeAuthorized", "EmergencyStop", "EnergyLimitReached", "EVDisconnected", "GroundFault",
                 "ImmediateReset", "Local", "LocalOutOfCredit", "MasterPass", "Other", "OvercurrentFault",
                 "PowerLoss", "PowerQuality", "Reboot", "Remote", "SOCLimitReached", "StoppedByEV",
                 "TimeLimitReached", "Timeout")
OCPP2_ENUM_TABLE(RecurrencyKindEnum, "Daily", "Weekly")
OCPP2_ENUM_TABLE(RegistrationStatusEnum, "Accepted", "Pending", "Rejected")
OCPP2_ENUM_TABLE(ReportBaseEnum, "ConfigurationInventory", "FullInventory", "SummaryInventory")
OCPP2_ENUM_TABLE(RequestStartStopStatusEnum, "Accepted", "Rejected")
OCPP2_ENUM_TABLE(ReservationUpdateStatusEnum, "Expired", "Removed")
OCPP2_ENUM_TABLE(ReserveNowStatusEnum, "Accepted", "Faulted", "Occupied", "Rejected", "Unavailable")
OCPP2_ENUM_TABLE(ResetEnum, "Immediate", "OnIdle")
OCPP2_ENUM_TABLE(ResetStatusEnum, "Accepted", "Rejected", "Scheduled")
OCPP2_ENUM_TABLE(SendLocalListStatusEnum, "Accepted", "Failed", "VersionMismatch")
OCPP2_ENUM_TABLE(SetMonitoringStatusEnum, "Accepted", "UnknownComponent", "UnknownVariable", "UnsupportedMonitorType",
                 "Rejected", "Duplicate")
OCPP2_ENUM_TABLE(SetNetworkProfileStatusEnum, "Accepted", "Rejected", "Failed")
OCPP2_ENUM_TABLE(SetVariableStatusEnum, "Accepted", "Rejected", "UnknownComponent", "UnknownVariable",
                 "NotSupportedAttributeType", "RebootRequired")
OCPP2_ENUM_TABLE(TransactionEventEnum, "Ended", "Started", "Updated")
OCPP2_ENUM_TABLE(TriggerMessageStatusEnum, "Accepted", "Rejected", "NotImplemented")
OCPP2_ENUM_TABLE(TriggerReasonEnum, "Authorized", "CablePluggedIn", "ChargingRateChanged", "ChargingStateChanged",
                 "Deauthorized", "EnergyLimitReached", "EVCommunicationLost", "EVConnectTimeout", "MeterValueClock",
                 "MeterValuePeriodic", "TimeLimitReached", "Trigger", "UnlockCommand", "StopAuthorized", "EVDeparted",
                 "EVDetected", "RemoteStop", "RemoteStart", "AbnormalCondition", "SignedDataReceived", "ResetCommand")
OCPP2_ENUM_TABLE(UnlockStatusEnum, "Unlocked", "UnlockFailed", "OngoingAuthorizedTransaction", "UnknownConnector")
OCPP2_ENUM_TABLE(UnpublishFirmwareStatusEnum, "DownloadOngoing", "NoFirmware", "Unpublished")
OCPP2_ENUM_TABLE(UpdateEnum, "Differential", "Full")
OCPP2_ENUM_TABLE(UpdateFirmwareStatusEnum, "Accepted", "Rejected", "AcceptedCanceled", "InvalidCertificate",
                 "RevokedCertificate")
OCPP2_ENUM_TABLE(UploadLogStatusEnum, "BadMessage", "Idle", "NotSupportedOperation", "PermissionDenied", "Uploaded",
                 "UploadFailure", "Uploading", "AcceptedCanceled")
OCPP2_ENUM_TABLE(VPNEnum, "IKEv2", "IPSec", "L2TP", "PPTP")
// The system's own enumerations.
OCPP2_ENUM_TABLE(AuthCachePolicyOption, "LRU", "LFU", "FIFO", "CUSTOM")
OCPP2_ENUM_TABLE(EEBusStateEnum, "Unknown", "Pairing", "Connecting", "Connected", "Compatible", "Incompatible")
OCPP2_ENUM_TABLE(FileTransferProtocol, "FTP", "FTPS", "HTTP", "HTTPS", "SFTP")
OCPP2_ENUM_TABLE(LTENetworkTypeEnum, "2G", "4G", "Automatic")
OCPP2_ENUM_TABLE(LTESignalStrengthEnum, "noSignal", "fairToPoor", "good", "excellent")
OCPP2_ENUM_TABLE(LTEStateEnum, "notEquipped", "error", "noSimDetected", "pinRequired", "simBlocked", "notConnected",
                 "registered", "connected", "fallbackTo2G")
OCPP2_ENUM_TABLE(NtpSourceOption, "DHCP", "manual")
OCPP2_ENUM_TABLE(PublicKeyWithSignedMeterValueOption, "Never", "OncePerTransaction", "EveryMeterValue")
OCPP2_ENUM_TABLE(PVChargingMode, "Disabled", "SolarOnly", "SolarAndGrid")
OCPP2_ENUM_TABLE(ResetTypeEnum, "Installer", "User")
OCPP2_ENUM_TABLE(SecurityEvent, "FirmwareUpdated", "FailedToAuthenticateAtCsms", "CsmsFailedToAuthenticate",
                 "SettingSystemTime", "StartupOfTheDevice", "ResetOrReboot", "SecurityLogWasCleared",
                 "ReconfigurationOfSecurityParameters", "MemoryExhaustion", "InvalidMessages",
                 "AttemptedReplayAttacks", "TamperDetectionActivated", "InvalidFirmwareSignature",
                 "InvalidFirmwareSigningCertificate", "InvalidCsmsCertificate", "InvalidChargingStationCertificate",
                 "InvalidTLSVersion", "InvalidTLSCipherSuite", "InstallerFactoryReset", "UserFactoryReset",
                 "FailedToGenerateCSR")
OCPP2_ENUM_TABLE(TimeSource, "Heartbeat", "NTP", "GPS", "RealTimeClock", "MobileNetwork", "RadioTimeTransmitter")
OCPP2_ENUM_TABLE(TxStartStopPoint, "ParkingBayOccupancy", "EVConnected", "Authorized", "DataSigned",
                 "PowerPathClosed", "EnergyTransfer")
OCPP2_ENUM_TABLE(Unit, "A", "ASU", "B", "Celsius", "dB", "dBm", "Deg", "Fahrenheit", "Hz", "K", "lx", "m", "ms2", "N",
                 "Ohm", "kPa", "Percent", "RH", "RPM", "s", "V", "VA", "kVA", "VAh", "kVAh", "var", "kvar", "varh",
                 "kvarh", "W", "kW", "Wh", "kWh", "")
OCPP2_ENUM_TABLE(WLANEcryptionTypeEnum, "WPA2", "WPA3")
OCPP2_ENUM_TABLE(WLANSignalStrengthEnum, "weak", "fair", "good", "excellent")

namespace {
const EnumTable* const kAllTables[] = {
    &kAPNAuthenticationEnumTable,
    &kAttributeEnumTable,
    &kAuthorizationStatusEnumTable,
    &kAuthorizeCertificateStatusEnumTable,
    &kBootReasonEnumTable,
    &kCancelReservationStatusEnumTable,
    &kCertificateActionEnumTable,
    &kCertificateSignedStatusEnumTable,
    &kCertificateSigningUseEnumTable,
    &kChangeAvailabilityStatusEnumTable,
    &kChargingLimitSourceEnumTable,
    &kChargingProfileKindEnumTable,
    &kChargingProfilePurposeEnumTable,
    &kChargingProfileStatusEnumTable,
    &kChargingRateUnitEnumTable,
    &kChargingStateEnumTable,
    &kClearCacheStatusEnumTable,
    &kClearChargingProfileStatusEnumTable,
    &kClearMessageStatusEnumTable,
    &kClearMonitoringStatusEnumTable,
    &kComponentCriterionEnumTable,
    &kConnectorEnumTable,
    &kConnectorStatusEnumTable,
    &kCostKindEnumTable,
    &kCustomerInformationStatusEnumTable,
    &kDataEnumTable,
    &kDataTransferStatusEnumTable,
    &kDeleteCertificateStatusEnumTable,
    &kDisplayMessageStatusEnumTable,
    &kEnergyTransferModeEnumTable,
    &kEventNotificationEnumTable,
    &kEventTriggerEnumTable,
    &kFirmwareStatusEnumTable,
    &kGenericDeviceModelStatusEnumTable,
    &kGenericStatusEnumTable,
    &kGetCertificateIdUseEnumTable,
    &kGetCertificateStatusEnumTable,
    &kGetChargingProfileStatusEnumTable,
    &kGetDisplayMessagesStatusEnumTable,
    &kGetInstalledCertificateStatusEnumTable,
    &kGetVariableStatusEnumTable,
    &kHashAlgorithmEnumTable,
    &kIdTokenEnumTable,
    &kInstallCertificateStatusEnumTable,
    &kInstallCertificateUseEnumTable,
    &kIso15118EVCertificateStatusEnumTable,
    &kLocationEnumTable,
    &kLogEnumTable,
    &kLogStatusEnumTable,
    &kMeasurandEnumTable,
    &kMessageFormatEnumTable,
    &kMessagePriorityEnumTable,
    &kMessageStateEnumTable,
    &kMessageTriggerEnumTable,
    &kMonitorEnumTable,
    &kMonitoringBaseEnumTable,
    &kMonitoringCriterionEnumTable,
    &kMutabilityEnumTable,
    &kNotifyEVChargingNeedsStatusEnumTable,
    &kOCPPInterfaceEnumTable,
    &kOCPPTransportEnumTable,
    &kOCPPVersionEnumTable,
    &kOperationalStatusEnumTable,
    &kPhaseEnumTable,
    &kPublishFirmwareStatusEnumTable,
    &kReadingContextEnumTable,
    &kReasonEnumTable,
    &kRecurrencyKindEnumTable,
    &kRegistrationStatusEnumTable,
    &kReportBaseEnumTable,
    &kRequestStartStopStatusEnumTable,
    &kReservationUpdateStatusEnumTable,
    &kReserveNowStatusEnumTable,
    &kResetEnumTable,
    &kResetStatusEnumTable,
    &kSendLocalListStatusEnumTable,
    &kSetMonitoringStatusEnumTable,
    &kSetNetworkProfileStatusEnumTable,
    &kSetVariableStatusEnumTable,
    &kTransactionEventEnumTable,
    &kTriggerMessageStatusEnumTable,
    &kTriggerReasonEnumTable,
    &kUnlockStatusEnumTable,
    &kUnpublishFirmwareStatusEnumTable,
    &kUpdateEnumTable,
    &kUpdateFirmwareStatusEnumTable,
    &kUploadLogStatusEnumTable,
    &kVPNEnumTable,
    &kAuthCachePolicyOptionTable,
    &kEEBusStateEnumTable,
    &kFileTransferProtocolTable,
    &kLTENetworkTypeEnumTable,
    &kLTESignalStrengthEnumTable,
    &kLTEStateEnumTable,
    &kNtpSourceOptionTable,
    &kPublicKeyWithSignedMeterValueOptionTable,
    &kPVChargingModeTable,
    &kResetTypeEnumTable,
    &kSecurityEventTable,
    &kTimeSourceTable,
    &kTxStartStopPointTable,
    &kUnitTable,
    &kWLANEcryptionTypeEnumTable,
    &kWLANSignalStrengthEnumTable,
};
} // namespace

int enumTableCount()
{
    return static_cast<int>(sizeof(kAllTables) / sizeof(kAllTables[0]));
}

const EnumTable& enumTableAt(int index)
{
    return *kAllTables[index];
}

} // namespace type
} // namespace ocpp2
