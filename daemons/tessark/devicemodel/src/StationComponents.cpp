// Catalogue of the station, EVSE, connector, plug lock, fiscal meter and temperature points.
#include "devicemodel/StationComponents.h"

#include "CatalogueText.h"

namespace devicemodel {

using namespace catalogue;

namespace {

ocpp2::type::VariableCharacteristics statusChars()
{
    return Chars(kOptionList, kMon, UnitName::None, TextsOf<ocpp2::type::ConnectorStatusEnum>());
}

ocpp2::type::ConnectorStatusEnum unavailable()
{
    return ocpp2::type::ConnectorStatusEnum(ocpp2_enum_decl::ConnectorStatusEnum::Unavailable);
}

} // namespace

CChargingStation::CChargingStation(IModelDataSource* source, IMonitorsObserver* observer,
                                   IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("ChargingStation"), QString(), observer, persistency, source),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      AvailabilityState(this, unavailable(), DM_TEXT("AvailabilityState"), statusChars()),
      SupplyPhases(this, 1, DM_TEXT("SupplyPhases"), Chars(kInteger, kMon)),
      ConfiguredCustomerLimit(this, 11040u, DM_TEXT("ConfiguredCustomerLimit"),
                              Chars(kInteger, kMon, UnitName::W, {}, 0, 22080)),
      ConfiguredInstallerLimit(this, 0.0, DM_TEXT("ConfiguredInstallerLimit"), Chars(kDecimal, kMon, UnitName::A)),
      GroundMonitoring(this, false, DM_TEXT("GroundMonitoring"), Chars(kBoolean, kMon)),
      Country(this, DM_TEXT("n/a"), DM_TEXT("Country"), Chars(kString, kNoMon)),
      Language(this, DM_TEXT("n/a"), DM_TEXT("Language"), Chars(kString, kNoMon)),
      PowerCtrlSWVersion(this, QString(), DM_TEXT("PowerCtrlSWVersion"), Chars(kString, kNoMon)),
      ComCtrlSWVersion(this, QString(), DM_TEXT("ComCtrlSWVersion"), Chars(kString, kNoMon)),
      TemperatureUnit(this, DM_TEXT("Celsuis"), DM_TEXT("TemperatureUnit"), Chars(kString, kNoMon)),
      SerialNumber(this, DM_TEXT("n/a"), DM_TEXT("SerialNumber"), Chars(kString, kNoMon)),
      EnergySave(this, true, DM_TEXT("EnergySave"), Chars(kBoolean, kMon)),
      DateFormat(this, DM_TEXT("YY/MM/DD"), DM_TEXT("DateFormat"), Chars(kString, kNoMon)),
      PartNumber(this, QString(), DM_TEXT("PartNumber"), Chars(kString, kNoMon))
{
    AnsweredBy(nullptr, &Available);
    SetList({&Available, &AvailabilityState, &SupplyPhases, &ConfiguredCustomerLimit, &Country, &Language,
             &GroundMonitoring, &ConfiguredInstallerLimit, &EnergySave, &SerialNumber, &PowerCtrlSWVersion,
             &ComCtrlSWVersion, &TemperatureUnit, &DateFormat, &PartNumber});
}

CEVSE::CEVSE(int evseId, IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("EVSE"), QString(), observer, persistency, source),
      m_evseId(evseId),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      AvailabilityState(this, unavailable(), DM_TEXT("AvailabilityState"), statusChars()),
      AllowReset(this, false, DM_TEXT("AllowReset"), Chars(kBoolean, kNoMon)),
      SupplyPhases(this, 1, DM_TEXT("SupplyPhases"), Chars(kInteger, kMon)),
      Power(this, 0.0, DM_TEXT("Power"),
            Chars(kDecimal, kMon, UnitName::W, {}, std::nullopt, source ? source->ReadMaxPower() : 0.0)),
      ACPowerL1(this, 0, DM_TEXT("ACPower"), DM_TEXT("L1"), Chars(kDecimal, kMon, UnitName::W)),
      ACPowerL2(this, 0, DM_TEXT("ACPower"), DM_TEXT("L2"), Chars(kDecimal, kMon, UnitName::W)),
      ACPowerL3(this, 0, DM_TEXT("ACPower"), DM_TEXT("L3"), Chars(kDecimal, kMon, UnitName::W)),
      ACVoltageL1(this, 0.0, DM_TEXT("ACVoltage"), DM_TEXT("L1"), Chars(kDecimal, kMon, UnitName::V)),
      ACVoltageL2(this, 0.0, DM_TEXT("ACVoltage"), DM_TEXT("L2"), Chars(kDecimal, kMon, UnitName::V)),
      ACVoltageL3(this, 0.0, DM_TEXT("ACVoltage"), DM_TEXT("L3"), Chars(kDecimal, kMon, UnitName::V))
{
    AnsweredBy(nullptr, &Available);
    SetList({&Available, &AvailabilityState, &AllowReset, &SupplyPhases, &Power, &ACPowerL1, &ACPowerL2, &ACPowerL3,
             &ACVoltageL1, &ACVoltageL2, &ACVoltageL3});
}

CConnector::CConnector(int evseId, int connectorId, IModelDataSource* source, IMonitorsObserver* observer,
                       IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("Connector"), QString(), observer, persistency, source),
      m_evseId(evseId),
      m_connectorId(connectorId),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      ConnectorType(this, DM_TEXT("sType3"), DM_TEXT("ConnectorType"), Chars(kString, kNoMon)),
      SupplyPhases(this, 1, DM_TEXT("SupplyPhases"), Chars(kInteger, kMon))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Available, &Enabled, &ConnectorType, &SupplyPhases});
}

CConnectorPlugRetentionLock::CConnectorPlugRetentionLock(IMonitorsObserver* observer,
                                                         IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("ConnectorPlugRetentionLock"), QString(), observer, persistency),
      Problem(this, false, DM_TEXT("Problem"), Chars(kBoolean, kMon))
{
    AnsweredBy(nullptr, nullptr, &Problem);
    SetList({&Problem});
}

CFiscalMetering::CFiscalMetering(IModelDataSource* source, IMonitorsObserver* observer,
                                 IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("FiscalMetering"), QString(), observer, persistency, source),
      Available(this, false, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      Manufacturer(this, QString(), DM_TEXT("Manufacturer"), Chars(kString, kNoMon)),
      Model(this, QString(), DM_TEXT("Model"), Chars(kString, kNoMon)),
      SerialNumber(this, QString(), DM_TEXT("SerialNumber"), Chars(kString, kNoMon)),
      SWVersion(this, QString(), DM_TEXT("SWVersion"), Chars(kString, kNoMon)),
      HWVersion(this, QString(), DM_TEXT("HWVersion"), Chars(kString, kNoMon)),
      PublicKey(this, QString(), DM_TEXT("PublicKey"), Chars(kString, kNoMon)),
      Eichrecht(this, false, DM_TEXT("Eichrecht"), Chars(kBoolean, kNoMon))
{
    AnsweredBy(nullptr, &Available);
    SetList({&Available, &Manufacturer, &Model, &SerialNumber, &SWVersion, &HWVersion, &PublicKey, &Eichrecht});
}

CTemperatureSensor::Point::Point(IComponent* owner, const QString& name)
    : Active(owner, false, name, DM_TEXT("Active"), Chars(kBoolean, kMon)),
      Problem(owner, false, name, DM_TEXT("Problem"), Chars(kBoolean, kMon)),
      Temperature(owner, 0, name, DM_TEXT("Temperature"), Chars(kInteger, kMon, UnitName::Celsius))
{
}

CTemperatureSensor::CTemperatureSensor(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("TemperatureSensor"), QString(), observer, persistency),
      Relais(this, DM_TEXT("Relais")),
      eMMC(this, DM_TEXT("eMMC")),
      MCU(this, DM_TEXT("MCU")),
      InputPath(this, DM_TEXT("InputPath")),
      OutputPath(this, DM_TEXT("OutputPath")),
      ComCPU(this, DM_TEXT("ComCPU"))
{
    QVector<IVariable*> list;
    for (Point* point : {&Relais, &eMMC, &MCU, &InputPath, &OutputPath, &ComCPU})
        list << &point->Active << &point->Problem << &point->Temperature;
    SetList(list);
}

} // namespace devicemodel
