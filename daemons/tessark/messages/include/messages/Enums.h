/*
 * Declares the enumerations as distinct wrapper types over a 32-bit number, so payload records can
 * hold them by value, start them unset and convert them through their text tables. A declaration
 * line fixes the numbers and the count, while the table supplies the texts; the two must agree in
 * order and length. JSON carries the text, so the number matters only inside the program. The
 * metatype declarations at the end stand outside the namespaces, as Qt requires, and cover the
 * types passed in queued signals; RegisterMetatypes() does the run-time part at start-up.
 */
#pragma once
// The 104 enumerations of the OCPP 2.0.1 daemon: the 88 of OCPP 2.0.1 and 16 of the system's own.
// Enumerators are numbered in the order of their texts (EnumTables.cpp); names of texts that are
// no identifiers use "_" for "." and "-", "Net" before a leading digit, "None" for the empty text.

#include "messages/EnumClass.h"

#include <QMetaType>

// OCPP2_ENUM opens its namespaces itself, so it is used at file scope. Here CHAP is 0 and AUTO is
// 3; OCPP2_NARGS puts the four names in a1 to a4 and 40 down to 5 in a5 to a40, leaving N = 4, so
// isSet() accepts 0 to 3. The count works up to 40 names; Unit, the longest list, has 34.
// Inserting a name shifts those after it, so the table must change alike: CJsonWriter indexes
// texts by number, checked against this count only. Numbers don't carry across types: Rejected is
// 1 in GenericStatusEnum but 2 in RegistrationStatusEnum.
OCPP2_ENUM(APNAuthenticationEnum, CHAP, NONE, PAP, AUTO)
OCPP2_ENUM(AttributeEnum, Actual, Target, MinSet, MaxSet)
OCPP2_ENUM(AuthorizationStatusEnum, Accepted, Blocked, ConcurrentTx, Expired, Invalid, NoCredit, NotAllowedTypeEVSE,
           NotAtThisLocation, NotAtThisTime, Unknown)
OCPP2_ENUM(AuthorizeCertificateStatusEnum, Accepted, SignatureError, CertificateExpired, CertificateRevoked,
           NoCertificateAvailable, CertChainError, ContractCancelled)
OCPP2_ENUM(BootReasonEnum, ApplicationReset, FirmwareUpdate, LocalReset, PowerUp, RemoteReset, ScheduledReset,
           Triggered, Unknown, Watchdog)
OCPP2_ENUM(CancelReservationStatusEnum, Accepted, Rejected)
OCPP2_ENUM(CertificateActionEnum, Install, Update)
OCPP2_ENUM(CertificateSignedStatusEnum, Accepted, Rejected)
OCPP2_ENUM(CertificateSigningUseEnum, ChargingStationCertificate, V2GCertificate, TavoPECertificate,
           ChargingStationCertificate20)
OCPP2_ENUM(ChangeAvailabilityStatusEnum, Accepted, Rejected, Scheduled)
OCPP2_ENUM(ChargingLimitSourceEnum, EMS, Other, SO, CSO)
OCPP2_ENUM(ChargingProfileKindEnum, Absolute, Recurring, Relative)
OCPP2_ENUM(ChargingProfilePurposeEnum, ChargingStationExternalConstraints, ChargingStationMaxProfile,
           TxDefaultProfile, TxProfile)
OCPP2_ENUM(ChargingProfileStatusEnum, Accepted, Rejected)
OCPP2_ENUM(ChargingRateUnitEnum, W, A)
OCPP2_ENUM(ChargingStateEnum, Charging, EVConnected, SuspendedEV, SuspendedEVSE, Idle)
OCPP2_ENUM(ClearCacheStatusEnum, Accepted, Rejected)
OCPP2_ENUM(ClearChargingProfileStatusEnum, Accepted, Unknown)
OCPP2_ENUM(ClearMessageStatusEnum, Accepted, Unknown)
OCPP2_ENUM(ClearMonitoringStatusEnum, Accepted, Rejected, NotFound)
OCPP2_ENUM(ComponentCriterionEnum, Active, Available, Enabled, Problem)
OCPP2_ENUM(ConnectorEnum, cCCS1, cCCS2, cG105, cTesla, cType1, cType2, s309_1P_16A, s309_1P_32A, s309_3P_16A,
           s309_3P_32A, sBS1361, sCEE_7_7, sType2, sType3, Other1PhMax16A, Other1PhOver16A, Other3Ph, Pan, wInductive,
           wResonant, Undetermined, Unknown)
OCPP2_ENUM(ConnectorStatusEnum, Available, Occupied, Reserved, Unavailable, Faulted)
OCPP2_ENUM(CostKindEnum, CarbonDioxideEmission, RelativePricePercentage, RenewableGenerationPercentage)
OCPP2_ENUM(CustomerInformationStatusEnum, Accepted, Rejected, Invalid)
OCPP2_ENUM(DataEnum, string, decimal, integer, dateTime, boolean, OptionList, SequenceList, MemberList)
OCPP2_ENUM(DataTransferStatusEnum, Accepted, Rejected, UnknownMessageId, UnknownVendorId)
OCPP2_ENUM(DeleteCertificateStatusEnum, Accepted, Failed, NotFound)
OCPP2_ENUM(DisplayMessageStatusEnum, Accepted, NotSupportedMessageFormat, Rejected, NotSupportedPriority,
           NotSupportedState, UnknownTransaction)
OCPP2_ENUM(EnergyTransferModeEnum, DC, AC_single_phase, AC_two_phase, AC_three_phase)
OCPP2_ENUM(EventNotificationEnum, HardWiredNotification, HardWiredMonitor, PreconfiguredMonitor, CustomMonitor)
OCPP2_ENUM(EventTriggerEnum, Alerting, Delta, Periodic)
OCPP2_ENUM(FirmwareStatusEnum, Downloaded, DownloadFailed, Downloading, DownloadScheduled, DownloadPaused, Idle,
           InstallationFailed, Installing, Installed, InstallRebooting, InstallScheduled, InstallVerificationFailed,
           InvalidSignature, SignatureVerified)
OCPP2_ENUM(GenericDeviceModelStatusEnum, Accepted, Rejected, NotSupported, EmptyResultSet)
OCPP2_ENUM(GenericStatusEnum, Accepted, Rejected)
OCPP2_ENUM(GetCertificateIdUseEnum, V2GRootCertificate, MORootCertificate, CSMSRootCertificate, V2GCertificateChain,
           ManufacturerRootCertificate)
OCPP2_ENUM(GetCertificateStatusEnum, Accepted, Failed)
OCPP2_ENUM(GetChargingProfileStatusEnum, Accepted, NoProfiles)
OCPP2_ENUM(GetDisplayMessagesStatusEnum, Accepted, Unknown)
OCPP2_ENUM(GetInstalledCertificateStatusEnum, Accepted, NotFound)
OCPP2_ENUM(GetVariableStatusEnum, Accepted, Rejected, UnknownComponent, UnknownVariable, NotSupportedAttributeType)
OCPP2_ENUM(HashAlgorithmEnum, SHA256, SHA384, SHA512)
OCPP2_ENUM(IdTokenEnum, Central, eMAID, ISO14443, ISO15693, KeyCode, Local, MacAddress, NoAuthorization)
OCPP2_ENUM(InstallCertificateStatusEnum, Accepted, Rejected, Failed)
OCPP2_ENUM(InstallCertificateUseEnum, V2GRootCertificate, MORootCertificate, CSMSRootCertificate,
           ManufacturerRootCertificate)
OCPP2_ENUM(Iso15118EVCertificateStatusEnum, Accepted, Failed)
OCPP2_ENUM(LocationEnum, Body, Cable, EV, Inlet, Outlet)
OCPP2_ENUM(LogEnum, DiagnosticsLog, SecurityLog)
OCPP2_ENUM(LogStatusEnum, Accepted, Rejected, AcceptedCanceled)
OCPP2_ENUM(MeasurandEnum, Current_Export, Current_Import, Current_Offered, Energy_Active_Export_Register,
           Energy_Active_Import_Register, Energy_Reactive_Export_Register, Energy_Reactive_Import_Register,
           Energy_Active_Export_Interval, Energy_Active_Import_Interval, Energy_Active_Net,
           Energy_Reactive_Export_Interval, Energy_Reactive_Import_Interval, Energy_Reactive_Net, Energy_Apparent_Net,
           Energy_Apparent_Import, Energy_Apparent_Export, Frequency, Power_Active_Export, Power_Active_Import,
           Power_Factor, Power_Offered, Power_Reactive_Export, Power_Reactive_Import, SoC, Voltage)
OCPP2_ENUM(MessageFormatEnum, ASCII, HTML, URI, UTF8)
OCPP2_ENUM(MessagePriorityEnum, AlwaysFront, InFront, NormalCycle)
OCPP2_ENUM(MessageStateEnum, Charging, Faulted, Idle, Unavailable)
OCPP2_ENUM(MessageTriggerEnum, BootNotification, LogStatusNotification, FirmwareStatusNotification, Heartbeat,
           MeterValues, SignChargingStationCertificate, SignV2GCertificate, StatusNotification, TransactionEvent,
           SignCombinedCertificate, PublishFirmwareStatusNotification, SignTavoPECertificate)
OCPP2_ENUM(MonitorEnum, UpperThreshold, LowerThreshold, Delta, Periodic, PeriodicClockAligned)
OCPP2_ENUM(MonitoringBaseEnum, All, FactoryDefault, HardWiredOnly)
OCPP2_ENUM(MonitoringCriterionEnum, ThresholdMonitoring, DeltaMonitoring, PeriodicMonitoring)
OCPP2_ENUM(MutabilityEnum, ReadOnly, WriteOnly, ReadWrite)
OCPP2_ENUM(NotifyEVChargingNeedsStatusEnum, Accepted, Rejected, Processing)
OCPP2_ENUM(OCPPInterfaceEnum, Wired0, Wired1, Wired2, Wired3, Wireless0, Wireless1, Wireless2, Wireless3)
OCPP2_ENUM(OCPPTransportEnum, JSON, SOAP)
OCPP2_ENUM(OCPPVersionEnum, OCPP12, OCPP15, OCPP16, OCPP20)
OCPP2_ENUM(OperationalStatusEnum, Inoperative, Operative)
OCPP2_ENUM(PhaseEnum, L1, L2, L3, N, L1_N, L2_N, L3_N, L1_L2, L2_L3, L3_L1)
OCPP2_ENUM(PublishFirmwareStatusEnum, Idle, DownloadScheduled, Downloading, Downloaded, Published, DownloadFailed,
           DownloadPaused, InvalidChecksum, ChecksumVerified, PublishFailed)
OCPP2_ENUM(ReadingContextEnum, Interruption_Begin, Interruption_End, Other, Sample_Clock, Sample_Periodic,
           Transaction_Begin, Transaction_End, Trigger)
OCPP2_ENUM(ReasonEnum, DeAuthorized, EmergencyStop, EnergyLimitReached, EVDisconnected, GroundFault, ImmediateReset,
           Local, LocalOutOfCredit, MasterPass, Other, OvercurrentFault, PowerLoss, PowerQuality, Reboot, Remote,
           SOCLimitReached, StoppedByEV, TimeLimitReached, Timeout)
OCPP2_ENUM(RecurrencyKindEnum, Daily, Weekly)
OCPP2_ENUM(RegistrationStatusEnum, Accepted, Pending, Rejected)
OCPP2_ENUM(ReportBaseEnum, ConfigurationInventory, FullInventory, SummaryInventory)
OCPP2_ENUM(RequestStartStopStatusEnum, Accepted, Rejected)
OCPP2_ENUM(ReservationUpdateStatusEnum, Expired, Removed)
OCPP2_ENUM(ReserveNowStatusEnum, Accepted, Faulted, Occupied, Rejected, Unavailable)
OCPP2_ENUM(ResetEnum, Immediate, OnIdle)
OCPP2_ENUM(ResetStatusEnum, Accepted, Rejected, Scheduled)
OCPP2_ENUM(SendLocalListStatusEnum, Accepted, Failed, VersionMismatch)
OCPP2_ENUM(SetMonitoringStatusEnum, Accepted, UnknownComponent, UnknownVariable, UnsupportedMonitorType, Rejected,
           Duplicate)
OCPP2_ENUM(SetNetworkProfileStatusEnum, Accepted, Rejected, Failed)
OCPP2_ENUM(SetVariableStatusEnum, Accepted, Rejected, UnknownComponent, UnknownVariable, NotSupportedAttributeType,
           RebootRequired)
OCPP2_ENUM(TransactionEventEnum, Ended, Started, Updated)
OCPP2_ENUM(TriggerMessageStatusEnum, Accepted, Rejected, NotImplemented)
OCPP2_ENUM(TriggerReasonEnum, Authorized, CablePluggedIn, ChargingRateChanged, ChargingStateChanged, Deauthorized,
           EnergyLimitReached, EVCommunicationLost, EVConnectTimeout, MeterValueClock, MeterValuePeriodic,
           TimeLimitReached, Trigger, UnlockCommand, StopAuthorized, EVDeparted, EVDetected, RemoteStop, RemoteStart,
           AbnormalCondition, SignedDataReceived, ResetCommand)
OCPP2_ENUM(UnlockStatusEnum, Unlocked, UnlockFailed, OngoingAuthorizedTransaction, UnknownConnector)
OCPP2_ENUM(UnpublishFirmwareStatusEnum, DownloadOngoing, NoFirmware, Unpublished)
OCPP2_ENUM(UpdateEnum, Differential, Full)
OCPP2_ENUM(UpdateFirmwareStatusEnum, Accepted, Rejected, AcceptedCanceled, InvalidCertificate, RevokedCertificate)
OCPP2_ENUM(UploadLogStatusEnum, BadMessage, Idle, NotSupportedOperation, PermissionDenied, Uploaded, UploadFailure,
           Uploading, AcceptedCanceled)
OCPP2_ENUM(VPNEnum, IKEv2, IPSec, L2TP, PPTP)
// The system's own enumerations.
OCPP2_ENUM(AuthCachePolicyOption, LRU, LFU, FIFO, CUSTOM)
OCPP2_ENUM(EEBusStateEnum, Unknown, Pairing, Connecting, Connected, Compatible, Incompatible)
OCPP2_ENUM(FileTransferProtocol, FTP, FTPS, HTTP, HTTPS, SFTP)
OCPP2_ENUM(LTENetworkTypeEnum, Net2G, Net4G, Automatic)
OCPP2_ENUM(LTESignalStrengthEnum, noSignal, fairToPoor, good, excellent)
OCPP2_ENUM(LTEStateEnum, notEquipped, error, noSimDetected, pinRequired, simBlocked, notConnected, registered,
           connected, fallbackTo2G)
OCPP2_ENUM(NtpSourceOption, DHCP, manual)
OCPP2_ENUM(PublicKeyWithSignedMeterValueOption, Never, OncePerTransaction, EveryMeterValue)
OCPP2_ENUM(PVChargingMode, Disabled, SolarOnly, SolarAndGrid)
OCPP2_ENUM(ResetTypeEnum, Installer, User)
OCPP2_ENUM(SecurityEvent, FirmwareUpdated, FailedToAuthenticateAtCsms, CsmsFailedToAuthenticate, SettingSystemTime,
           StartupOfTheDevice, ResetOrReboot, SecurityLogWasCleared, ReconfigurationOfSecurityParameters,
           MemoryExhaustion, InvalidMessages, AttemptedReplayAttacks, TamperDetectionActivated,
           InvalidFirmwareSignature, InvalidFirmwareSigningCertificate, InvalidCsmsCertificate,
           InvalidChargingStationCertificate, InvalidTLSVersion, InvalidTLSCipherSuite, InstallerFactoryReset,
           UserFactoryReset, FailedToGenerateCSR)
OCPP2_ENUM(TimeSource, Heartbeat, NTP, GPS, RealTimeClock, MobileNetwork, RadioTimeTransmitter)
OCPP2_ENUM(TxStartStopPoint, ParkingBayOccupancy, EVConnected, Authorized, DataSigned, PowerPathClosed, EnergyTransfer)
OCPP2_ENUM(Unit, A, ASU, B, Celsius, dB, dBm, Deg, Fahrenheit, Hz, K, lx, m, ms2, N, Ohm, kPa, Percent, RH, RPM, s, V,
           VA, kVA, VAh, kVAh, var, kvar, varh, kvarh, W, kW, Wh, kWh, None)
OCPP2_ENUM(WLANEcryptionTypeEnum, WPA2, WPA3)
OCPP2_ENUM(WLANSignalStrengthEnum, weak, fair, good, excellent)

namespace ocpp2 {
namespace type {
// Every enumeration's table, in the order above (for listings and the conformance check).
int enumTableCount();
// Gives access without the enumeration's type, where enumTable<E>() needs it at compile time. The
// index is a position in the list of declarations, from 0 to enumTableCount() - 1, and not an
// enumerator number: 1 stands for AttributeEnum, whose texts[1] is then the text of Target. A
// declaration added in the middle moves the indices behind it, so keep the table's name rather
// than its index when a reference has to last.
const EnumTable& enumTableAt(int index);
} // namespace type
} // namespace ocpp2

// The enumerations that travel in queued signals.
Q_DECLARE_METATYPE(ocpp2::type::ReasonEnum)
Q_DECLARE_METATYPE(ocpp2::type::ConnectorStatusEnum)
Q_DECLARE_METATYPE(ocpp2::type::TriggerReasonEnum)
Q_DECLARE_METATYPE(ocpp2::type::ReservationUpdateStatusEnum)
Q_DECLARE_METATYPE(ocpp2::type::UploadLogStatusEnum)
