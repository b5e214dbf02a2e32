// Catalogue of the smart-charging, tariff, monitoring, display and trouble-code controllers.
#include "devicemodel/ChargingControllers.h"

#include "CatalogueText.h"

namespace devicemodel {

using namespace catalogue;
using RU = ocpp2_enum_decl::ChargingRateUnitEnum;

// RateUnit and PVExcessMode state their choices as text besides the enum value, so a new option
// has to be added to the text list as well. EntriesChargingProfiles is looked up as name Entries
// with instance ChargingProfiles; it has no lower limit and an upper limit of 16. PVExcessMode is
// the only variable here flagged as monitorable.
CSmartChargingCtrlr::CSmartChargingCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("SmartChargingCtrlr"), QString(), observer, persistency),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      ACPhaseSwitchingSupported(this, false, DM_TEXT("ACPhaseSwitchingSupported"), Chars(kBoolean, kNoMon)),
      ProfileStackLevel(this, 8, DM_TEXT("ProfileStackLevel"), Chars(kInteger, kNoMon)),
      RateUnit(this, {OptionsOf<ocpp2::type::ChargingRateUnitEnum>({RU::A, RU::W}), std::nullopt},
               DM_TEXT("RateUnit"), Chars(kMemberList, kNoMon, UnitName::None, {DM_TEXT("A"), DM_TEXT("W")})),
      PeriodsPerSchedule(this, 128, DM_TEXT("PeriodsPerSchedule"), Chars(kInteger, kNoMon)),
      ExternalControlSignalsEnabled(this, true, DM_TEXT("ExternalControlSignalsEnabled"), Chars(kBoolean, kNoMon)),
      NotifyChargingLimitWithSchedules(this, true, DM_TEXT("NotifyChargingLimitWithSchedules"),
                                       Chars(kBoolean, kNoMon)),
      Phases3to1(this, true, DM_TEXT("Phases3to1"), Chars(kBoolean, kNoMon)),
      EntriesChargingProfiles(this, 0, DM_TEXT("Entries"), DM_TEXT("ChargingProfiles"),
                              Chars(kInteger, kNoMon, UnitName::None, {}, std::nullopt, 16)),
      LimitChangeSignificance(this, 100.0, DM_TEXT("LimitChangeSignificance"), Chars(kDecimal, kNoMon)),
      PVExcessMode(this, {ocpp2::type::PVChargingMode(ocpp2_enum_decl::PVChargingMode::Disabled), std::nullopt},
                   DM_TEXT("PVExcessMode"),
                   Chars(kOptionList, kMon, UnitName::None,
                         {DM_TEXT("Disabled"), DM_TEXT("SolarOnly"), DM_TEXT("SolarAndGrid")}))
{
    AnsweredBy(&Enabled, &Available);
    // A new member has to be added to this list as well as to the initialisers above, since being
    // constructed does not list it.
    SetList({&Enabled, &Available, &ACPhaseSwitchingSupported, &ProfileStackLevel, &RateUnit, &PeriodsPerSchedule,
             &ExternalControlSignalsEnabled, &NotifyChargingLimitWithSchedules, &Phases3to1,
             &EntriesChargingProfiles, &LimitChangeSignificance, &PVExcessMode});
}

// Enabled and Available each occur twice, told apart by the instance Tariff or Cost. A lookup must
// name the instance: FindVariable() with the name Enabled and no instance compares an empty text
// with Tariff and Cost and returns null. SelectVariables() treats an empty instance as a wildcard
// and yields both.
CTariffCostCtrlr::CTariffCostCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("TariffCostCtrlr"), QString(), observer, persistency),
      EnabledTariff(this, false, DM_TEXT("Enabled"), DM_TEXT("Tariff"), Chars(kBoolean, kNoMon)),
      AvailableTariff(this, false, DM_TEXT("Available"), DM_TEXT("Tariff"), Chars(kBoolean, kNoMon)),
      TariffFallbackMessage(this, QString(), DM_TEXT("TariffFallbackMessage"), Chars(kString, kNoMon)),
      EnabledCost(this, false, DM_TEXT("Enabled"), DM_TEXT("Cost"), Chars(kBoolean, kNoMon)),
      AvailableCost(this, false, DM_TEXT("Available"), DM_TEXT("Cost"), Chars(kBoolean, kNoMon)),
      TotalCostFallbackMessage(this, QString(), DM_TEXT("TotalCostFallbackMessage"), Chars(kString, kNoMon)),
      Currency(this, QString(), DM_TEXT("Currency"), Chars(kString, kNoMon))
{
    // No AnsweredBy() call comes first, unlike in the neighbouring controllers, because there is
    // no single Enabled and Available pair to name.
    SetList({&EnabledTariff, &AvailableTariff, &TariffFallbackMessage, &EnabledCost, &AvailableCost,
             &TotalCostFallbackMessage, &Currency});
}

// ItemsPerMessage and BytesPerMessage exist once per request type, with the request name as
// instance, so the two sizes can differ although both now start at 1000 items and 51200 bytes (50
// times 1024). OfflineQueuingSeverity is limited at both ends, from 0 to 9, and starts at the
// lower end.
CMonitoringCtrlr::CMonitoringCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("MonitoringCtrlr"), QString(), observer, persistency),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      ItemsPerMessageClearVariableMonitoring(this, 1000, DM_TEXT("ItemsPerMessage"),
                                             DM_TEXT("ClearVariableMonitoring"), Chars(kInteger, kNoMon)),
      ItemsPerMessageSetVariableMonitoring(this, 1000, DM_TEXT("ItemsPerMessage"), DM_TEXT("SetVariableMonitoring"),
                                           Chars(kInteger, kNoMon)),
      BytesPerMessageClearVariableMonitoring(this, 51200, DM_TEXT("BytesPerMessage"),
                                             DM_TEXT("ClearVariableMonitoring"), Chars(kInteger, kNoMon)),
      BytesPerMessageSetVariableMonitoring(this, 51200, DM_TEXT("BytesPerMessage"), DM_TEXT("SetVariableMonitoring"),
                                           Chars(kInteger, kNoMon)),
      OfflineQueuingSeverity(this, 0, DM_TEXT("OfflineQueuingSeverity"),
                             Chars(kInteger, kNoMon, UnitName::None, {}, 0, 9))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &ItemsPerMessageClearVariableMonitoring, &ItemsPerMessageSetVariableMonitoring,
             &BytesPerMessageClearVariableMonitoring, &BytesPerMessageSetVariableMonitoring,
             &OfflineQueuingSeverity});
}

// Describes a station without display messages: both flags are false, and the message count starts
// at 0 with an upper limit of 0. The format and priority lists are empty, and their second part is
// an empty list that is present, not std::nullopt. Turning the feature on therefore takes more
// than changing Enabled.
CDisplayMessageCtrlr::CDisplayMessageCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DisplayMessageCtrlr"), QString(), observer, persistency),
      Enabled(this, false, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, false, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      DisplayMessages(this, 0, DM_TEXT("DisplayMessages"), Chars(kInteger, kNoMon, UnitName::None, {}, std::nullopt, 0)),
      SupportedFormats(this, {{}, QVector<ocpp2::type::MessageFormatEnum>()}, DM_TEXT("SupportedFormats"),
                       Chars(kMemberList, kNoMon)),
      SupportedPriorities(this, {{}, QVector<ocpp2::type::MessagePriorityEnum>()}, DM_TEXT("SupportedPriorities"),
                          Chars(kMemberList, kNoMon))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &DisplayMessages, &SupportedFormats, &SupportedPriorities});
}

// The three code lists start empty and name no permitted values, so their characteristics carry no
// value list. All variables here are monitorable, Enabled included. The source is only passed on
// to the base; this constructor reads nothing from it.
CDTCCtrlr::CDTCCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DTCCtrlr"), QString(), observer, persistency, source),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kMon)),
      Fatal(this, {}, DM_TEXT("Fatal"), Chars(kMemberList, kMon)),
      Critical(this, {}, DM_TEXT("Critical"), Chars(kMemberList, kMon)),
      NonCritical(this, {}, DM_TEXT("NonCritical"), Chars(kMemberList, kMon))
{
    // This controller has no Available variable, hence the null second argument.
    AnsweredBy(&Enabled, nullptr);
    SetList({&Enabled, &Fatal, &Critical, &NonCritical});
}

} // namespace devicemodel
