// The hub's change notices: live values mirrored into the device model (so reads, reports and
// monitors see them), the vehicle's state followed, and some changes passed on to the CSMS.

#include "CChargePointImpl.h"

#include "core/CDatabase.h"
#include "core/IErrorHandler.h"
#include "devicemodel/SupportRoutines.h"
#include "ocpp/LedInterfaces.h"
#include "requests/VendorTransfer.h"
#include "sendal/TransportUtils.h"
#include "types/frostline/CThermoTemperatures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

using S = chargepoint::RegistrationState;
namespace type = ocpp2::type;

namespace {

// Turns the numeric state into a name for the log line in OnVehicleStateChanged. The array order
// is the numbering, so a state added in the middle shifts each name after it. A number outside 0
// to 6 gives an empty text instead of reading past the array: 3 gives "Established", while 7 and
// -1 give "".
const char* v2gStateName(int state)
{
    static const char* const names[] = {"Unplugged", "Connecting", "Error", "Established", "Idle", "Active", "Finished"};
    return state >= 0 && state < 7 ? names[state] : "";
}

// The hub hands out its DTC lists as QStringList while the DTC variables take a QVector. The
// elements are copied in order, and an empty list gives an empty vector.
QVector<QString> vectorOf(const QStringList& list)
{
    return QVector<QString>(list.begin(), list.end());
}

// Whole watt-hours of a kWh count, bounded to what the integer variable holds.
int wattHoursOf(double kilowattHours)
{
    // Cuts toward zero, so a part of a watt-hour is not counted until it is whole: 1.2348 kWh
    // becomes 1234.8 and is reported as 1234 Wh.
    const double wh = std::trunc(kilowattHours * 1000.0);
    // NaN is the one value that differs from itself. It has to be caught before the clamp, which
    // would pass it through to an int conversion with undefined behaviour.
    if (!(wh == wh))
        return 0;
    // The clamp is done in double, before the conversion, because converting a double outside the
    // int range is undefined. A count of 3,000,000 kWh is 3,000,000,000 Wh and comes out as
    // 2147483647; the variable then stays at that value however far the meter counts on.
    return int(std::clamp(wh, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

// Reached through a queued connection to the hub's update signal, and the notice carries just the
// id. Each case therefore reads what the hub holds now, not what it held when the notice was
// raised: after two quick changes both runs may see the newer value. A case must stay correct when
// it is run again with an unchanged value.
void CChargePointImpl::onDatabaseDataUpdated(DatabaseId id)
{
    auto& station = m_model.ChargingStation;
    auto& lte = m_model.DataLinkLte;
    auto& wlan = m_model.DataLinkWlan;
    auto& ethernet = m_model.DataLinkEthernet;
    auto& grid = m_model.GridConnectionPoint;
    auto& sensors = m_model.TemperatureSensor;
    // The second argument of SetValue tells whether the change is announced, as the notify
    // parameter of CopyEvseMeasurements shows. With false the value is stored quietly, and whoever
    // relies on the announcement must be told separately, as the APN case does.
    switch (id) {
    case IdChargePointInitDone: OnVehicleStateChanged(); break;
    case IdMeterValuesPower:
        // The measurements go into the model before the limit is reported, so whatever reads the
        // EVSE variables in reaction to the report finds the values of the same notice.
        CopyEvseMeasurements(true);
        ReportChargingLimit(m_hub.GetPowerLimitReason(), m_hub.GetMeterValues().offeredPower);
        break;
    // The limit report is made of the reason and the offered power together, so a change of either
    // one leads to the same call with both values read afresh.
    case IdPowerLimitReason: ReportChargingLimit(m_hub.GetPowerLimitReason(), m_hub.GetMeterValues().offeredPower); break;
    case IdEVChargeSchedule:
        // The schedule is passed on only in normal operation. In another registration state the
        // notice ends here, and this case sets no mark to send it later.
        if (m_registration.state() == S::NormalOp)
            SendEVChargingSchedule();
        break;
    case IdICanCurrentLimit: station.ConfiguredInstallerLimit.SetValue(double(m_hub.GetICanCurrentLimit()), true); break;
    case IdNumberOfPhases: {
        // Anything but 3 counts as single-phase, so a hub value of 0 or 2 is stored as 1. The
        // connector, the EVSE and the station are given the same number so that they can't
        // contradict each other in a report.
        const int phases = m_hub.GetNumberOfPhases() == 3 ? 3 : 1;
        m_model.Connector.SupplyPhases.SetValue(phases, true);
        m_model.EVSE.SupplyPhases.SetValue(phases, true);
        station.SupplyPhases.SetValue(phases, true);
        qInfo("[CChargePointImpl] set HMI limit =%d", m_hub.GetHmiCurrent());
        // The customer's limit is kept in the hub as power but set at the display as a current, so
        // the same current stands for a different power once the number of phases changes. It has
        // to be worked out again here although the current itself did not move.
        UpdateCustomerLimit();
        break;
    }
    case IdPowerSaving: station.EnergySave.SetValue(m_hub.GetPowerSaving(), true); break;
    case IdActiveDtcs: m_errors.UpdateDtcLists(); break;
    case IdGroundMonitoring: station.GroundMonitoring.SetValue(m_hub.GetGroundMonitoring(), true); break;
    case IdCurrentCountry: station.Country.SetValue(m_hub.GetCurrentCountry(), false); break;
    case IdCurrentLanguage: station.Language.SetValue(m_hub.GetCurrentLanguage(), false); break;
    case IdCurrentTimeZone: m_model.ClockCtrlr.TimeZone.SetValue(m_hub.GetCurrentTimeZone(), false); break;
    case IdEVChargingNeeds:
        // The same rule as for the charging schedule: the needs go to the CSMS only while the
        // registration stands at normal operation.
        if (m_registration.state() == S::NormalOp)
            SendEVChargingNeeds();
        break;
    case IdStationIdentification: {
        // The identification is read by position: entry 0 is the communication controller's
        // software version, 2 that of the power controller, and 5 the part number. A change of the
        // order in the hub would put wrong texts into these variables without any error.
        const StationIdentification ident = m_hub.GetStationIdentification();
        station.ComCtrlSWVersion.SetValue(ident[0], false);
        station.PowerCtrlSWVersion.SetValue(ident[2], false);
        station.PartNumber.SetValue(ident[5], false);
        break;
    }
    case IdTemperatureUnit: station.TemperatureUnit.SetValue(m_hub.GetTemperatureUnit(), false); break;
    case IdLteEnabled: lte.Enabled.SetValue(m_hub.IsLteEnabled(), true); break;
    case IdLteAvailable: lte.Available.SetValue(m_hub.IsLteAvailable(), true); break;
    case IdLteState: lte.State.SetValue(type::LTEStateEnum::fromNumber(m_hub.GetLteState()), true); break;
    case IdLteApnInformation: {
        // Both take the record before either is announced: announced one at a time, the first
        // would go back to the hub as a CSMS write of the new name with the old user name.
        const QString apn = lte.APN.Value();
        const QString user = lte.APNUserName.Value();
        lte.APN.SetValue(m_hub.GetLteApnName(), false);
        lte.APNUserName.SetValue(m_hub.GetLteApnUsername(), false);
        // The comparison uses the value read back from the model, not the one the hub delivered,
        // so a variable that kept its old content is not announced. If just the user name changed,
        // the APN name causes no notice, and the other way round.
        if (lte.APN.Value() != apn)
            lte.APN.NotifyValueChanged(0, 0);
        if (lte.APNUserName.Value() != user)
            lte.APNUserName.NotifyValueChanged(0, 0);
        break;
    }
    case IdLteNetworkType:
        lte.NetworkType.SetValue(type::LTENetworkTypeEnum::fromNumber(m_hub.GetLteNetworkType()), true);
        break;
    case IdLteSignalStrength:
        lte.SignalStrength.SetValue(type::LTESignalStrengthEnum::fromNumber(m_hub.GetLteSignalStrength()), true);
        break;
    case IdLteAccessData:
        lte.IMSI.SetValue(m_hub.GetLteImsi(), true);
        lte.IMEI.SetValue(m_hub.GetLteImei(), true);
        lte.ICCID.SetValue(m_hub.GetLteIccid(), true);
        break;
    case IdLteSimPin: lte.simPin.SetValue(m_hub.GetLteSimPin(), false); break;
    case IdWlanEnabled: wlan.Enabled.SetValue(m_hub.IsWlanEnabled(), true); break;
    case IdHotspotEnabled: wlan.HotspotEnabled.SetValue(m_hub.IsHotspotEnabled(), true); break;
    case IdWlanSignalStrength:
        wlan.SignalStrength.SetValue(type::WLANSignalStrengthEnum::fromNumber(m_hub.GetWlanSignalStrength()), true);
        break;
    case IdWlanIpV4Address: wlan.Addresses.ipV4.SetValue(m_hub.GetWlanIpV4Address(), true); break;
    case IdWlanIpV4Netmask: wlan.Addresses.ipV4SubnetMask.SetValue(m_hub.GetWlanIpV4Netmask(), true); break;
    case IdWlanIpV4Gateway: wlan.Addresses.ipV4Gateway.SetValue(m_hub.GetWlanIpV4Gateway(), true); break;
    case IdWlanIpV6Address: wlan.Addresses.ipV6.SetValue(m_hub.GetWlanIpV6Address(), true); break;
    case IdWlanIpV6PrefixLength:
        // This prefix variable is given text, so the number is converted first: a length of 64 is
        // stored as "64".
        wlan.Addresses.ipV6Prefix.SetValue(QString::number(m_hub.GetWlanIpV6PrefixLength()), true);
        break;
    case IdWlanIpV6Gateway: wlan.Addresses.ipV6Gateway.SetValue(m_hub.GetWlanIpV6Gateway(), true); break;
    case IdWlanDhcpActive: wlan.Addresses.dhcpActive.SetValue(m_hub.IsWlanDhcpActive(), true); break;
    case IdWlanHostname: wlan.Addresses.hostname.SetValue(m_hub.GetWlanHostname(), true); break;
    case IdWlanNameservers: wlan.Addresses.dnsServer.SetValue(m_hub.GetWlanNameservers(), true); break;
    case IdWlanSsid: wlan.currentSSID.SetValue(m_hub.GetWlanSsid(), true); break;
    case IdDateFormat: station.DateFormat.SetValue(m_hub.GetDateFormat(), false); break;
    case IdEthernetConnected: ethernet.Available.SetValue(m_hub.IsEthernetConnected(), true); break;
    case IdEthernetIpV4Address: ethernet.Addresses.ipV4.SetValue(m_hub.GetEthernetIpV4Address(), true); break;
    case IdEthernetIpV4Netmask: ethernet.Addresses.ipV4SubnetMask.SetValue(m_hub.GetEthernetIpV4Netmask(), true); break;
    case IdEthernetIpV4Gateway: ethernet.Addresses.ipV4Gateway.SetValue(m_hub.GetEthernetIpV4Gateway(), true); break;
    case IdEthernetIpV6Address: ethernet.Addresses.ipV6.SetValue(m_hub.GetEthernetIpV6Address(), true); break;
    case IdEthernetIpV6PrefixLength:
        ethernet.Addresses.ipV6Prefix.SetValue(m_hub.GetEthernetIpV6PrefixLength(), true);
        break;
    case IdEthernetIpV6Gateway: ethernet.Addresses.ipV6Gateway.SetValue(m_hub.GetEthernetIpV6Gateway(), true); break;
    case IdEthernetDhcpActive: ethernet.Addresses.dhcpActive.SetValue(m_hub.IsEthernetDhcpActive(), true); break;
    case IdEthernetHostname: ethernet.Addresses.hostname.SetValue(m_hub.GetEthernetHostname(), true); break;
    case IdEthernetNameservers: ethernet.Addresses.dnsServer.SetValue(m_hub.GetEthernetNameservers(), true); break;
    case IdHotspotEncryption: {
        const QString method = m_hub.GetHotspotEncryption();
        // Stays at -1 for a method other than the two known ones, and fromNumber then gets that
        // number. The variable is still written after the log line, so it doesn't go on showing
        // the method that was set before.
        int number = -1;
        if (method == QLatin1String("wpa2"))
            number = 0;
        else if (method == QLatin1String("wpa3"))
            number = 1;
        else
            qInfo("[CChargePointImpl] Wrong EncryptionType %s", qPrintable(method));
        wlan.encryptionMethod.SetValue(type::WLANEcryptionTypeEnum::fromNumber(number), true);
        break;
    }
    case IdEnergyMeterConnected: grid.Enabled.SetValue(m_hub.IsEnergyMeterConnected(), true); break;
    case IdEnergyMeterConnectionDetails: {
        const auto details = m_hub.GetEnergyMeterConnectionDetails();
        // What the hub holds once the energy manager stopped.
        if (details.comiface == QLatin1String("proprietaryUrl") && details.phaserotation == QLatin1String("RST")
            && details.tag.isEmpty() && !m_hub.IsEnergyMeterConnected()) {
            qWarning("[CChargePointImpl] Energy meter probably not connected. Set connection values to default.");
            // Available is cleared together with the name, address and version, so that a report
            // doesn't show the data of a meter that is gone. Enabled is not touched here; it
            // follows its own notice, IdEnergyMeterConnected.
            grid.Available.SetValue(false, true);
            grid.Name.SetValue(QString(), true);
            grid.ipV4.SetValue(QString(), true);
            grid.swVersion.SetValue(QString(), true);
        } else {
            grid.Available.SetValue(true, true);
            grid.Name.SetValue(details.tag, true);
            grid.ipV4.SetValue(details.host, true);
            // The version field gets a fixed text because this case takes only the tag and the
            // host from the connection details.
            grid.swVersion.SetValue(QStringLiteral("N/A"), true);
        }
        break;
    }
    case IdEnergyMeterMeasurement: {
        const auto m = m_hub.GetEnergyMeterMeasurement();
        // The sum is formed before the fraction is cut, so the total can be higher than the sum of
        // the phase variables: three phases of 100.6 W give 301 W in total but 100 W each. Cutting
        // each phase first would lose up to nearly 3 W.
        grid.Power.SetValue(int(m.L1.powerInWatts + m.L2.powerInWatts + m.L3.powerInWatts), true);
        grid.ACPowerL1.SetValue(int(m.L1.powerInWatts), true);
        grid.ACPowerL2.SetValue(int(m.L2.powerInWatts), true);
        grid.ACPowerL3.SetValue(int(m.L3.powerInWatts), true);
        grid.ACVoltageL1.SetValue(int(m.L1.voltageInVolts), true);
        grid.ACVoltageL2.SetValue(int(m.L2.voltageInVolts), true);
        grid.ACVoltageL3.SetValue(int(m.L3.voltageInVolts), true);
        // The meter counts kWh; the variables report Wh.
        grid.EnergyImport.SetValue(wattHoursOf(m.energyImportedInKilowattHours), true);
        grid.EnergyExport.SetValue(wattHoursOf(m.energyExportedInKilowattHours), true);
        break;
    }
    case IdPlcEnabled: {
        auto& enabled = m_model.ISO15118Ctrlr.Enabled;
        // Written only on a real difference, so a repeated notice with the same state doesn't
        // reach SetValue at all.
        if (enabled.ValueDiffers(m_hub.IsPlcEnabled()))
            enabled.SetValue(m_hub.IsPlcEnabled(), false);
        break;
    }
    case IdFatalDtcList: m_model.DTCCtrlr.Fatal.SetValue(vectorOf(m_hub.GetFatalDtcList()), true); break;
    case IdCriticalDtcList: m_model.DTCCtrlr.Critical.SetValue(vectorOf(m_hub.GetCriticalDtcList()), true); break;
    case IdNonCriticalDtcList:
        m_model.DTCCtrlr.NonCritical.SetValue(vectorOf(m_hub.GetNonCriticalDtcList()), true);
        break;
    case IdEichrechtEnabled: {
        // The flag is read once and used twice, so the display and the authorization rule for
        // remote starts can't end up with different answers.
        const bool flag = m_hub.IsEichrechtEnabled();
        m_facade.SetDisplayStatusForEichrechtEnabled(flag);
        m_model.AuthCtrlr.AuthorizeRemoteStart.SetValue(flag, true);
        break;
    }
    case IdHmiPowerLimit: station.ConfiguredCustomerLimit.SetValue(unsigned(m_hub.GetHmiPowerLimit()), true); break;
    case IdVehicleConnectionTimeout:
        m_model.TxCtrlr.EVConnectionTimeOut.SetValue(m_hub.GetVehicleConnectionTimeout(), false);
        break;
    case IdPvExcessMode: {
        auto& mode = m_model.SmartChargingCtrlr.PVExcessMode;
        // Works on a copy of the whole option value and replaces just the selection, so the rest
        // of what the variable holds is written back as it was.
        auto options = mode.Value();
        options.selected = type::PVChargingMode::fromNumber(m_hub.GetPvExcessMode());
        mode.SetValue(options, true);
        break;
    }
    case IdEEBusConnectedDevice: OnEEBusServiceStateChanged(); break;
    case IdDeviceTemperatures: {
        FrostLine::Data::CThermoTemperatures t;
        // Text that is no JSON object yields an empty object here, and the decision is left to
        // Deserialize. On failure none of the sensors is written, so the temperatures of the last
        // readable notice stay in the model.
        if (!t.Deserialize(QJsonDocument::fromJson(m_hub.GetDeviceTemperatures().toUtf8()).object())) {
            qWarning("[ChargePointImpl] Could not deserialize temperature object");
            break;
        }
        // The model keeps whole degrees, and the conversion cuts toward zero instead of rounding:
        // 41.9 is stored as 41 and -0.5 as 0.
        sensors.ComCPU.Temperature.SetValue(int(t.ComCPU), true);
        sensors.eMMC.Temperature.SetValue(int(t.EMMC), true);
        sensors.InputPath.Temperature.SetValue(int(t.InputPath), true);
        sensors.OutputPath.Temperature.SetValue(int(t.OutputPath), true);
        sensors.MCU.Temperature.SetValue(int(t.PwrMCU), true);
        sensors.Relais.Temperature.SetValue(int(t.Relais), true);
        break;
    }
    case IdThermoSensorInformation: {
        const auto info = m_hub.GetThermoSensorInformation();
        // Pairs each sensor of the model with its two flags, problem first and active second. Both
        // are plain bools, so the compiler can't notice a swapped pair; a new row has to keep this
        // order, because the loop below relies on it.
        const std::pair<devicemodel::CTemperatureSensor::Point*, std::pair<bool, bool>> points[] = {
            {&sensors.ComCPU, {info.ComCPUProblem, info.ComCPUActive}},
            {&sensors.eMMC, {info.EMMCProblem, info.EMMCActive}},
            {&sensors.InputPath, {info.InputPathProblem, info.InputPathActive}},
            {&sensors.OutputPath, {info.OutputPathProblem, info.OutputPathActive}},
            {&sensors.MCU, {info.PwrMCUProblem, info.PwrMCUActive}},
            {&sensors.Relais, {info.RelaisProblem, info.RelaisActive}}};
        for (const auto& [point, flags] : points) {
            point->Problem.SetValue(flags.first, true);
            point->Active.SetValue(flags.second, true);
        }
        break;
    }
    case IdEnergyMeterIdentification: {
        const emm::CEnergyMeterIdentification meter = m_hub.GetEnergyMeterIdentification();
        auto& fiscal = m_model.FiscalMetering;
        // A received identification is itself taken as the sign that a fiscal meter is present, so
        // Available is set without looking at the fields.
        fiscal.Available.SetValue(true, true);
        fiscal.Manufacturer.SetValue(meter.vendor, true);
        fiscal.Model.SetValue(meter.model, true);
        fiscal.SerialNumber.SetValue(meter.serial, true);
        fiscal.SWVersion.SetValue(meter.swversion, true);
        fiscal.HWVersion.SetValue(meter.hwversion, true);
        // The public key is not part of the identification record and is fetched from the hub on
        // its own, at the moment the identification is announced.
        fiscal.PublicKey.SetValue(m_hub.GetMeterPublicKey(), true);
        fiscal.Eichrecht.SetValue(meter.eichrecht, true);
        break;
    }
    case IdPrivateEnvEnabled:
        m_model.ISO15118Ctrlr.PrivateEnvEnabled.SetValue(m_hub.IsPrivateEnvEnabled(), false);
        break;
    case IdSocketOutletLockFailure:
        m_model.ConnectorPlugRetentionLock.Problem.SetValue(m_hub.IsSocketOutletLockFailure(), true);
        break;
    case IdActiveConfigurationSlot:
        m_model.OCPPCommCtrlr.ActiveNetworkProfile.SetValue(m_hub.GetActiveConfigurationSlot(), true);
        // The key, certificate and CA store of the next connect belong to the slot now active,
        // also when this charge point switched the slot itself.
        m_hub.UpdateSecretIds();
        break;
    case IdNetworkProfilePriorityList:
        m_model.OCPPCommCtrlr.NetworkConfigurationPriority.SetValue(m_hub.GetNetworkProfilePriorityList(), true);
        break;
    case IdTimeZonesList:
        // Changes the list of permitted values in the variable's characteristics, joined with
        // commas, and leaves the selected time zone as it is. An entry that contained a comma
        // itself would read as two zones.
        m_model.ClockCtrlr.TimeZone.Characteristics().valuesList = m_hub.GetTimeZonesList().join(QLatin1Char(','));
        break;
    // The current set at the display isn't stored in the model directly. It is turned into a power
    // limit in the hub, and ConfiguredCustomerLimit is filled from that limit in the
    // IdHmiPowerLimit case.
    case IdHmiCurrent: UpdateCustomerLimit(); break;
    case IdPowerStatusEV: SendPowerStatusUpdate(); break;
    case IdChargeParameter: SendChargeParameterUpdate(); break;
    case IdConnectedCarDetails: SendEVDetailsUpdate(); break;
    default: break; // the other users of the hub react to the rest
    }
}

// The caller chooses through notify whether the new readings are announced; the power notice of
// the hub passes true. The readings are taken as one copy of the hub's record, so the total and
// the phases belong to the same measurement.
void CChargePointImpl::CopyEvseMeasurements(bool notify)
{
    const MeterValues m = m_hub.GetMeterValues();
    auto& evse = m_model.EVSE;
    // The hub announces no change of the maximum power, and learns it from the co-processor
    // at any time: a limit kept from before would refuse every reading above it.
    evse.Power.Characteristics().maxLimit = m_hub.GetMaxPower();
    // The total keeps its fraction while the phase values below are cut to whole watts, so the
    // phases needn't add up exactly to it. Phases of 1000.5 W each give 3001.5 W here and 1000 W
    // in each phase variable.
    evse.Power.SetValue(m.powerL1 + m.powerL2 + m.powerL3, notify);
    evse.ACPowerL1.SetValue(int(m.powerL1), notify);
    evse.ACPowerL2.SetValue(int(m.powerL2), notify);
    evse.ACPowerL3.SetValue(int(m.powerL3), notify);
    evse.ACVoltageL1.SetValue(m.voltageL1, notify);
    evse.ACVoltageL2.SetValue(m.voltageL2, notify);
    evse.ACVoltageL3.SetValue(m.voltageL3, notify);
}

void CChargePointImpl::UpdateCustomerLimit()
{
    // A current outside the permitted range is ignored, and the power limit worked out earlier
    // stays in force. The check comes before the conversion so that no power derived from such a
    // current ever gets into the hub from here.
    if (!m_hub.IsHmiCurrentWithinLimits())
        return;
    // The same reading of the phase count as in the IdNumberOfPhases case: anything but 3 is one
    // phase. The two places have to agree, or the limit would not match the SupplyPhases
    // variables.
    const int phases = m_hub.GetNumberOfPhases() == 3 ? 3 : 1;
    m_hub.SetHmiPowerLimit(utils::PowerHelper::ConvertCurrentToPower(m_hub.GetHmiCurrent(), phases));
}

// Follows the vehicle from the hub's current V2G state. Only states 0 and 1 move the plugged-in
// flag; 2 to 6 leave it as it was, so a vehicle that goes from connecting to an error still counts
// as plugged in. Each state, known or not, is passed on to the connector at the end.
void CChargePointImpl::OnVehicleStateChanged()
{
    const V2GStatus status = m_hub.GetV2GStatus();
    qInfo("[CChargePointImpl] v2g state = %s", v2gStateName(status.v2gState));
    auto& rfid = leds::CRFIDLedInterface::instance();
    if (status.v2gState == 0) {
        m_carPluggedIn = false;
        rfid.queueLedEvent(leds::RFIDNotNeeded);
        // Both flags are in place before the scheduled availability change is carried out, so that
        // step already sees the connector without a vehicle. onConnectorAuthorized needs
        // m_sessionReady together with m_carPluggedIn to start at once.
        m_sessionReady = true;
        CarryOutScheduledAvailabilityChange();
    } else if (status.v2gState == 1) {
        // The connector is told whether an authorization was there already when the cable came.
        // This has to happen before the state itself is handed over below, so the connector has
        // the flag when it handles the change.
        m_connector.SetConnectingFlag(m_permira.IsAuthorized());
        m_carPluggedIn = true;
        if (m_model.AuthCtrlr.IsEnabled()) {
            qInfo("[ChargePointImpl] AuthCtrlr is Enabled Checking RFID Led Status");
            // The prompt for a card is shown only while nobody is authorized. If the card came
            // before the cable, no LED event is queued here.
            if (!m_permira.IsAuthorized())
                rfid.queueLedEvent(leds::RFIDNeeded);
        } else {
            qInfo("[ChargePointImpl] AuthCtrlr is Disabled Ignoring RFID Led");
            rfid.queueLedEvent(leds::RFIDNotNeeded);
        }
    }
    m_connector.OnV2GStateChanged(status.v2gState);
}

void CChargePointImpl::OnEEBusServiceStateChanged()
{
    m_eeBusService.vendorId = QStringLiteral("de.ostra");
    m_eeBusService.messageId = QStringLiteral("EEBusService");
    devicemodel::EEBusServiceInfo service = ocpp2::EEBusServiceFromJsonText(m_hub.GetEEBusConnectedDevice());
    // The hub names the connected device, and the list of available services is searched with it.
    // The check for an identifier and a state comes after this step, so it judges the result of
    // both sources.
    ocpp2::FindInServiceList(service, m_hub.GetEEBusAvailableServices());
    if (service.ski.isEmpty() || !service.state.isSet()) {
        qInfo("[CChargePointImpl]  Can't Send EEBusService req cause Ski is Empty or State is Empty !");
        return;
    }
    const QString skiKey = QStringLiteral("ski");
    // The payload of the last request doubles as the memory of what was sent; its identifier is
    // compared with that of the new notice.
    QJsonObject sent = m_eeBusService.data.toObject();
    if (service.ski == sent.value(skiKey).toString()) {
        // Sent already: the next change of the same service goes out again.
        sent.insert(skiKey, QString());
        // With the identifier blanked, the comparison fails at the next notice. For three notices
        // in a row about one service, the first goes out, the second ends here and the third is
        // sent again.
        m_eeBusService.data = sent;
        return;
    }
    m_eeBusService.data = service.toJson();
    QString id;
    // The time is noted only when the proxy took the request, so m_eeBusServiceSentMs keeps the
    // time of the last accepted one.
    if (m_proxy.Request(m_eeBusService, &id, guaranteed(), 0, true, 1))
        m_eeBusServiceSentMs = now();
}
