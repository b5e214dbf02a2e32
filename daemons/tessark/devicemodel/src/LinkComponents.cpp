// Catalogue of the network links and the grid connection point.
#include "devicemodel/LinkComponents.h"

#include "CatalogueText.h"

namespace devicemodel {

using namespace catalogue;

LinkAddresses::LinkAddresses(IComponent* owner)
    : dhcpActive(owner, true, DM_TEXT("dhcpActive"), Chars(kBoolean, kMon)),
      ipV4(owner, QString(), DM_TEXT("ipV4"), Chars(kString, kMon)),
      ipV4SubnetMask(owner, QString(), DM_TEXT("ipV4SubnetMask"), Chars(kString, kMon)),
      ipV4Gateway(owner, QString(), DM_TEXT("ipV4Gateway"), Chars(kString, kMon)),
      ipV6(owner, QString(), DM_TEXT("ipV6"), Chars(kString, kMon)),
      ipV6Prefix(owner, QString(), DM_TEXT("ipV6Prefix"), Chars(kString, kMon)),
      ipV6Gateway(owner, QString(), DM_TEXT("ipV6Gateway"), Chars(kString, kMon)),
      dnsServer(owner, QString(), DM_TEXT("dnsServer"), Chars(kString, kMon)),
      hostname(owner, QString(), DM_TEXT("hostname"), Chars(kString, kMon))
{
}

CDataLinkLte::CDataLinkLte(IModelDataSource* source, IMonitorsObserver* observer,
                           IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DataLink"), DM_TEXT("LTE"), observer, persistency, source),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      APNUserName(this, QString(), DM_TEXT("APNUserName"), Chars(kString, kMon)),
      APN(this, QString(), DM_TEXT("APN"), Chars(kString, kMon)),
      IMSI(this, QString(), DM_TEXT("IMSI"), Chars(kString, kNoMon)),
      IMEI(this, QString(), DM_TEXT("IMEI"), Chars(kString, kNoMon)),
      ICCID(this, QString(), DM_TEXT("ICCID"), Chars(kString, kNoMon)),
      State(this, ocpp2::type::LTEStateEnum(ocpp2_enum_decl::LTEStateEnum::notEquipped), DM_TEXT("State"),
            Chars(kOptionList, kMon)),
      SignalStrength(this, ocpp2::type::LTESignalStrengthEnum(ocpp2_enum_decl::LTESignalStrengthEnum::noSignal),
                     DM_TEXT("SignalStrength"), Chars(kOptionList, kMon)),
      NetworkType(this, ocpp2::type::LTENetworkTypeEnum::fromNumber(0), DM_TEXT("NetworkType"),
                  Chars(kOptionList, kMon)),
      simPin(this, 0, DM_TEXT("simPin"), Chars(kInteger, kMon))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &APNUserName, &IMSI, &IMEI, &ICCID, &NetworkType, &SignalStrength, &State, &APN,
             &simPin});
}

CDataLinkEthernet::CDataLinkEthernet(IModelDataSource* source, IMonitorsObserver* observer,
                                     IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DataLink"), DM_TEXT("Ethernet"), observer, persistency, source),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kMon)),
      Addresses(this)
{
    AnsweredBy(nullptr, &Available);
    SetList({&Available, &Addresses.dhcpActive, &Addresses.ipV4, &Addresses.ipV4SubnetMask,
             &Addresses.ipV4Gateway, &Addresses.ipV6, &Addresses.ipV6Prefix, &Addresses.ipV6Gateway,
             &Addresses.dnsServer, &Addresses.hostname});
}

CDataLinkWlan::CDataLinkWlan(IModelDataSource* source, IMonitorsObserver* observer,
                             IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("DataLink"), DM_TEXT("WLAN"), observer, persistency, source),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kMon)),
      HotspotEnabled(this, true, DM_TEXT("HotspotEnabled"), Chars(kBoolean, kMon)),
      Addresses(this),
      currentSSID(this, QString(), DM_TEXT("currentSSID"), Chars(kString, kMon)),
      SignalStrength(this, ocpp2::type::WLANSignalStrengthEnum(ocpp2_enum_decl::WLANSignalStrengthEnum::weak),
                     DM_TEXT("SignalStrength"), Chars(kOptionList, kMon)),
      encryptionMethod(this, ocpp2::type::WLANEcryptionTypeEnum(ocpp2_enum_decl::WLANEcryptionTypeEnum::WPA2),
                       DM_TEXT("encryptionMethod"), Chars(kOptionList, kMon))
{
    AnsweredBy(&Enabled, nullptr);
    SetList({&Enabled, &Addresses.dhcpActive, &Addresses.ipV4, &Addresses.ipV4SubnetMask, &Addresses.ipV4Gateway,
             &Addresses.ipV6, &Addresses.ipV6Prefix, &Addresses.ipV6Gateway, &Addresses.dnsServer, &HotspotEnabled,
             &Addresses.hostname, &currentSSID, &SignalStrength, &encryptionMethod});
}

CGridConnectionPoint::CGridConnectionPoint(IModelDataSource* source, IMonitorsObserver* observer,
                                           IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("GridConnectionPoint"), QString(), observer, persistency, source),
      Enabled(this, false, DM_TEXT("Enabled"), Chars(kBoolean, kMon)),
      Available(this, false, DM_TEXT("Available"), Chars(kBoolean, kMon)),
      Name(this, QString(), DM_TEXT("Name"), Chars(kString, kMon)),
      ipV4(this, QString(), DM_TEXT("ipV4"), Chars(kString, kMon)),
      swVersion(this, QString(), DM_TEXT("swVersion"), Chars(kString, kMon)),
      Power(this, 0, DM_TEXT("Power"), Chars(kDecimal, kMon, UnitName::W)),
      ACPowerL1(this, 0, DM_TEXT("ACPower"), DM_TEXT("L1"), Chars(kDecimal, kMon, UnitName::W)),
      ACPowerL2(this, 0, DM_TEXT("ACPower"), DM_TEXT("L2"), Chars(kDecimal, kMon, UnitName::W)),
      ACPowerL3(this, 0, DM_TEXT("ACPower"), DM_TEXT("L3"), Chars(kDecimal, kMon, UnitName::W)),
      ACVoltageL1(this, 0, DM_TEXT("ACVoltage"), DM_TEXT("L1"), Chars(kDecimal, kMon, UnitName::V)),
      ACVoltageL2(this, 0, DM_TEXT("ACVoltage"), DM_TEXT("L2"), Chars(kDecimal, kMon, UnitName::V)),
      ACVoltageL3(this, 0, DM_TEXT("ACVoltage"), DM_TEXT("L3"), Chars(kDecimal, kMon, UnitName::V)),
      EnergyImport(this, 0, DM_TEXT("EnergyImport"), Chars(kDecimal, kMon, UnitName::Wh)),
      EnergyExport(this, 0, DM_TEXT("EnergyExport"), Chars(kDecimal, kMon, UnitName::Wh))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &Name, &ipV4, &swVersion, &Power, &ACPowerL1, &ACPowerL2, &ACPowerL3,
             &ACVoltageL1, &ACVoltageL2, &ACVoltageL3, &EnergyExport, &EnergyImport});
}

} // namespace devicemodel
