// Catalogue of the link, Plug and Charge, message-size, clock and security controllers.
#include "devicemodel/CommControllers.h"

#include "CatalogueText.h"

namespace devicemodel {

using namespace catalogue;
using FTP = ocpp2_enum_decl::FileTransferProtocol;
using TS = ocpp2_enum_decl::TimeSource;

// Variables with an instance, such as MessageTimeout with Default, are found only when name and
// instance both match. The value list of NetworkConfigurationPriority holds one text, "1,2,3", for
// the whole sequence and not three entries; it mirrors the initial value, so the two should change
// together. The same goes for the protocols, given once as enum options and once as texts. Only
// WebSocketPingInterval and RetryBackOffRandomRange are monitorable.
COCPPCommCtrlr::COCPPCommCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("OCPPCommCtrlr"), QString(), observer, persistency),
      ActiveNetworkProfile(this, 1, DM_TEXT("ActiveNetworkProfile"), Chars(kInteger, kNoMon)),
      MessageTimeoutDefault(this, 20, DM_TEXT("MessageTimeout"), DM_TEXT("Default"),
                            Chars(kInteger, kNoMon, UnitName::s)),
      FileTransferProtocols(this,
                            {OptionsOf<ocpp2::type::FileTransferProtocol>(
                                 {FTP::FTP, FTP::FTPS, FTP::HTTP, FTP::HTTPS, FTP::SFTP}),
                             std::nullopt},
                            DM_TEXT("FileTransferProtocols"),
                            Chars(kMemberList, kNoMon, UnitName::None,
                                  {DM_TEXT("FTP"), DM_TEXT("FTPS"), DM_TEXT("HTTP"), DM_TEXT("HTTPS"), DM_TEXT("SFTP")})),
      HeartbeatInterval(this, 300, DM_TEXT("HeartbeatInterval"), Chars(kInteger, kNoMon, UnitName::s)),
      NetworkConfigurationPriority(this, {1, 2, 3}, DM_TEXT("NetworkConfigurationPriority"),
                                   Chars(kSequenceList, kNoMon, UnitName::None, {DM_TEXT("1,2,3")})),
      NetworkProfileConnectionAttempts(this, 6, DM_TEXT("NetworkProfileConnectionAttempts"), Chars(kInteger, kNoMon)),
      OfflineThreshold(this, 900, DM_TEXT("OfflineThreshold"), Chars(kInteger, kNoMon, UnitName::s)),
      QueueAllMessages(this, false, DM_TEXT("QueueAllMessages"), Chars(kBoolean, kNoMon)),
      MessageAttemptsTransactionEvent(this, 0, DM_TEXT("MessageAttempts"), DM_TEXT("TransactionEvent"),
                                      Chars(kInteger, kNoMon)),
      MessageAttemptIntervalTransactionEvent(this, 10, DM_TEXT("MessageAttemptInterval"), DM_TEXT("TransactionEvent"),
                                             Chars(kInteger, kNoMon, UnitName::s)),
      UnlockOnEVSideDisconnect(this, false, DM_TEXT("UnlockOnEVSideDisconnect"), Chars(kBoolean, kNoMon)),
      WebSocketPingInterval(this, 120, DM_TEXT("WebSocketPingInterval"), Chars(kInteger, kMon, UnitName::s)),
      ResetRetries(this, 0, DM_TEXT("ResetRetries"), Chars(kInteger, kNoMon)),
      PublicKeyWithSignedMeterValue(
          this,
          {ocpp2::type::PublicKeyWithSignedMeterValueOption(
               ocpp2_enum_decl::PublicKeyWithSignedMeterValueOption::OncePerTransaction),
           std::nullopt},
          DM_TEXT("PublicKeyWithSignedMeterValue"),
          Chars(kOptionList, kNoMon, UnitName::None,
                {DM_TEXT("Never"), DM_TEXT("OncePerTransaction"), DM_TEXT("EveryMeterValue")})),
      RetryBackOffRepeatTimes(this, 3, DM_TEXT("RetryBackOffRepeatTimes"), Chars(kInteger, kNoMon)),
      RetryBackOffRandomRange(this, 30, DM_TEXT("RetryBackOffRandomRange"), Chars(kInteger, kMon, UnitName::s)),
      RetryBackOffWaitMinimum(this, 10, DM_TEXT("RetryBackOffWaitMinimum"), Chars(kInteger, kNoMon, UnitName::s))
{
    // There are no Enabled or Available variables in this controller, so AnsweredBy() is not
    // called. The list order is independent of the order of the initialisers:
    // RetryBackOffRandomRange comes before RetryBackOffRepeatTimes here.
    SetList({&ActiveNetworkProfile, &MessageTimeoutDefault, &FileTransferProtocols, &HeartbeatInterval,
             &NetworkConfigurationPriority, &NetworkProfileConnectionAttempts, &OfflineThreshold, &QueueAllMessages,
             &MessageAttemptsTransactionEvent, &MessageAttemptIntervalTransactionEvent, &UnlockOnEVSideDisconnect,
             &WebSocketPingInterval, &ResetRetries, &PublicKeyWithSignedMeterValue, &RetryBackOffRandomRange,
             &RetryBackOffRepeatTimes, &RetryBackOffWaitMinimum});
    // MinSet is separate from the minLimit in the characteristics, which stays unset because
    // Chars() got no limits above. The default of 300 seconds meets the bound of 60.
    HeartbeatInterval.MinSet = 60;
    // The bound is 0 and not 1 as for TxUpdatedInterval in CSampledDataCtrlr, so 0 itself stays
    // within it.
    WebSocketPingInterval.MinSet = 0;
}

// All four flags default to true, and Enabled is an ordinary entry in the middle of the list;
// lookups go by name, so its place does not matter.
CISO15118Ctrlr::CISO15118Ctrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("ISO15118Ctrlr"), QString(), observer, persistency),
      CentralContractValidationAllowed(this, true, DM_TEXT("CentralContractValidationAllowed"),
                                       Chars(kBoolean, kNoMon)),
      ContractValidationOffline(this, true, DM_TEXT("ContractValidationOffline"), Chars(kBoolean, kNoMon)),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      PrivateEnvEnabled(this, true, DM_TEXT("PrivateEnvEnabled"), Chars(kBoolean, kNoMon))
{
    // Null stands in for the Available variable, which this controller does not have.
    AnsweredBy(&Enabled, nullptr);
    SetList({&CentralContractValidationAllowed, &ContractValidationOffline, &Enabled, &PrivateEnvEnabled});
}

// Each limit is a pair of name and instance, the instance being the request it applies to. The
// byte limits differ: GetReport and GetVariables start at 1024000 (1000 times 1024), SetVariables
// at 51200 (50 times 1024). A lookup of ItemsPerMessage without an instance finds nothing, as no
// entry has an empty one.
CDeviceDataCtrlr::CDeviceDataCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DeviceDataCtrlr"), QString(), observer, persistency),
      ItemsPerMessageGetReport(this, 1000, DM_TEXT("ItemsPerMessage"), DM_TEXT("GetReport"), Chars(kInteger, kNoMon)),
      ItemsPerMessageGetVariables(this, 1000, DM_TEXT("ItemsPerMessage"), DM_TEXT("GetVariables"),
                                  Chars(kInteger, kNoMon)),
      BytesPerMessageGetReport(this, 1024000, DM_TEXT("BytesPerMessage"), DM_TEXT("GetReport"),
                               Chars(kInteger, kNoMon)),
      BytesPerMessageGetVariables(this, 1024000, DM_TEXT("BytesPerMessage"), DM_TEXT("GetVariables"),
                                  Chars(kInteger, kNoMon)),
      ItemsPerMessageSetVariables(this, 1000, DM_TEXT("ItemsPerMessage"), DM_TEXT("SetVariables"),
                                  Chars(kInteger, kNoMon)),
      BytesPerMessageSetVariables(this, 51200, DM_TEXT("BytesPerMessage"), DM_TEXT("SetVariables"),
                                  Chars(kInteger, kNoMon))
{
    SetList({&ItemsPerMessageGetReport, &ItemsPerMessageGetVariables, &BytesPerMessageGetReport,
             &BytesPerMessageGetVariables, &ItemsPerMessageSetVariables, &BytesPerMessageSetVariables});
}

// DateTime is given a function instead of a value, so a new time object is made whenever that
// function runs. TimeSource is a sequence list, where order carries meaning: its first list begins
// with Heartbeat and its second with RealTimeClock. Both hold the same three sources, and the
// value texts follow the order of the second.
CClockCtrlr::CClockCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("ClockCtrlr"), QString(), observer, persistency),
      DateTime(this, [] { return ocpp::type::DateTime(); }, DM_TEXT("DateTime"), Chars(kDateTime, kNoMon)),
      TimeSource(this,
                 {OptionsOf<ocpp2::type::TimeSource>({TS::Heartbeat, TS::NTP, TS::RealTimeClock}),
                  OptionsOf<ocpp2::type::TimeSource>({TS::RealTimeClock, TS::Heartbeat, TS::NTP})},
                 DM_TEXT("TimeSource"),
                 Chars(kSequenceList, kNoMon, UnitName::None,
                       {DM_TEXT("RealTimeClock"), DM_TEXT("Heartbeat"), DM_TEXT("NTP")})),
      TimeZone(this, QString(), DM_TEXT("TimeZone"), Chars(kString, kNoMon))
{
    SetList({&DateTime, &TimeSource, &TimeZone});
}

// BasicAuthPassword is the one variable built without an initial value; its characteristics carry
// a lower limit of 16 and an upper limit of 40. CertificateEntries starts at 1 and has only an
// upper limit, 4, with std::nullopt in the place of the lower one. Identity and OrganizationName
// are the monitorable ones.
CSecurityCtrlr::CSecurityCtrlr(IModelDataSource* source, IMonitorsObserver* observer,
                               IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("SecurityCtrlr"), QString(), observer, persistency, source),
      BasicAuthPassword(this, DM_TEXT("BasicAuthPassword"), Chars(kString, kNoMon, UnitName::None, {}, 16, 40)),
      Identity(this, QString(), DM_TEXT("Identity"), Chars(kString, kMon)),
      OrganizationName(this, QString(), DM_TEXT("OrganizationName"), Chars(kString, kMon)),
      CertificateEntries(this, 1, DM_TEXT("CertificateEntries"),
                         Chars(kInteger, kNoMon, UnitName::None, {}, std::nullopt, 4)),
      SecurityProfile(this, 3, DM_TEXT("SecurityProfile"), Chars(kInteger, kNoMon)),
      AdditionalRootCertificateCheck(this, true, DM_TEXT("AdditionalRootCertificateCheck"), Chars(kBoolean, kNoMon)),
      MaxCertificateChainSize(this, 10000, DM_TEXT("MaxCertificateChainSize"), Chars(kInteger, kNoMon))
{
    SetList({&BasicAuthPassword, &Identity, &OrganizationName, &CertificateEntries, &SecurityProfile,
             &AdditionalRootCertificateCheck, &MaxCertificateChainSize});
}

} // namespace devicemodel
