// Every plain setter of the hub: initial value, notice id and kind, stored value; then the
// values with rules of their own.

#include "HubFixture.h"

#include "stationtest/LogCapture.h"

#include <QTimeZone>

#include <functional>

namespace {

// Drives the hub's setters and checks two things after a store: what the getter returns and which
// ids the fixture's notices vector has collected. Plain values are rows of a table, and one test
// plays each row in a fixed order: initial value, another value, that value again, back to the
// initial one. Kind says what the repeated store does: Change gives one notice for the two stores,
// Always gives two, Never none. Values with rules of their own have separate tests, usually a list
// of steps where a step starts from what the one before left in the hub. Since notices pile up,
// the tests clear the vector, or count from the start, before they judge a store.
enum class Kind { Change, Always, Never };

// The value type is hidden behind std::function, so that rows for bool, QString or whole records
// fit into one vector and run through one loop.
struct Row
{
    const char* name;
    // Read only when kind is not Never, so -1 is not turned into a DatabaseId.
    int id; // -1 for none
    Kind kind;
    // A predicate and not a stored value, so that validatedRow can swap in another test for
    // records that do not compare equal to their own default.
    std::function<bool(const IDatabase&)> isInitial;
    std::function<void(IDatabase&)> setOther;
    std::function<bool(const IDatabase&)> isOther;
    std::function<void(IDatabase&)> setInitial;
};

// T is what the getter returns and P what the setter takes; they are separate because a record is
// returned by value but passed by const reference. Callers name both, which lets initial and other
// be written as {} or as a literal and be converted to T.
template <typename T, typename P>
Row row(const char* name, void (IDatabase::*set)(P), T (IDatabase::*get)() const, T initial, T other,
        int id, Kind kind)
{
    // The lambdas capture by copy: the member pointers and both values live on in the row after
    // the arguments and the locals of rows() are gone.
    return Row{name,
               id,
               kind,
               [=](const IDatabase& db) { return (db.*get)() == initial; },
               [=](IDatabase& db) { (db.*set)(other); },
               [=](const IDatabase& db) { return (db.*get)() == other; },
               [=](IDatabase& db) { (db.*set)(initial); }};
}

// Records that carry a validity: the initial one is the default, never valid, and a record
// that is not valid equals nothing, so storing it again is a change.
template <typename T>
Row validatedRow(const char* name, void (IDatabase::*set)(const T&), T (IDatabase::*get)() const, T other, int id)
{
    // T() stays the row's initial value, so setInitial stores a default record over the valid one.
    // That counts as a change and gives the one notice expected of a Change row.
    Row r = row<T, const T&>(name, set, get, T(), other, id, Kind::Change);
    // The predicate made by row() would compare two invalid records, which is false even for an
    // untouched hub, so the row would stop at its first assertion. Asking for validity gives the
    // right answer both before the first store and after setInitial.
    r.isInitial = [=](const IDatabase& db) { return !(db.*get)().isValid(); };
    return r;
}

// Ids are written as numbers and not by their enum names, so renumbering DatabaseId fails here. A
// new row needs an other value that differs from the initial one. For CurrentTimeZone the initial
// value is the test machine's own zone, hence a rarely used zone as the other one. The strings are
// compared exactly as handed over, which is why one address text can serve for netmasks and host
// names too.
std::vector<Row> rows()
{
    using D = IDatabase;
    const auto C = Kind::Change;
    const auto A = Kind::Always;
    const auto N = Kind::Never;
    // The text has to parse into a record that isValid() accepts: an invalid one equals nothing,
    // so isOther would fail right after the store.
    const scc::data::PowerStatusEV status(
        R"({"ChargingRate":11,"EVLedColour":2,"EVLedState":"off","EndOfChargeTime":"2026-12-17T16:00:00Z","Soc":55,)"
        R"("curPowerRange":11000,"profileCharging":false,"timerCharging":true})");
    // Must parse into a valid record for the same reason as the status above.
    const scc::data::CChargeParameter parameter(
        R"({"EVCapaClass":1,"EVMaxEnergyReq":60000,"EVMinEnergyReq":0,"EVMinPower":1380,"EVNumCurrentPhases":3,)"
        R"("EVOwnCurrentReq":false,"EVSymmCurrentsOnly":true,"EVTargetEnergyReq":40000,"EVTargetSoc":80})");
    // One field away from the default is enough. This type and the car details below go through
    // plain row(), so their default records must compare equal to each other.
    FrostLine::Data::CThermoSensorInformation hotRelais;
    hotRelais.RelaisProblem = true;
    scc::data::CConnectedCarDetails car;
    car.EVCCID = "0A1B2C3D4E5F";
    return {
        row<bool, bool>("ChargingAllowed", &D::SetChargingAllowed, &D::IsChargingAllowed, false, true, 1, C),
        row<bool, bool>("OcppConnected", &D::SetOcppConnected, &D::IsOcppConnected, false, true, 3, C),
        row<StationIdentification, const StationIdentification&>(
            "StationIdentification", &D::SetStationIdentification, &D::GetStationIdentification, {},
            {"", "", "", "", "", "", "", "", "", "Ocpp2ChargePoint_v0", ""}, 17, C),
        row<int, int>("UpdateDownloadProgress", &D::SetUpdateDownloadProgress, &D::GetUpdateDownloadProgress, -1, 40, -1, N),
        row<QString, const QString&>("MeterPublicKey", &D::SetMeterPublicKey, &D::GetMeterPublicKey, "", "04AB", -1, N),
        row<QString, const QString&>("CurrentLanguage", &D::SetCurrentLanguage, &D::GetCurrentLanguage, "", "de", 14, C),
        row<QString, const QString&>("CurrentCountry", &D::SetCurrentCountry, &D::GetCurrentCountry, "", "DE", 13, C),
        row<QString, const QString&>("CurrentTimeZone", &D::SetCurrentTimeZone, &D::GetCurrentTimeZone,
                                     QString::fromLatin1(QTimeZone::systemTimeZoneId()), "Pacific/Chatham", 15, C),
        row<QStringList, const QStringList&>("TimeZonesList", &D::SetTimeZonesList, &D::GetTimeZonesList, {},
                                             {"Europe/Berlin", "UTC"}, 85, A),
        row<QString, const QString&>("TemperatureUnit", &D::SetTemperatureUnit, &D::GetTemperatureUnit, "", "C", 18, C),
        row<QString, const QString&>("DateFormat", &D::SetDateFormat, &D::GetDateFormat, "", "dd.MM.yyyy", 42, C),
        row<int, int>("NumberOfPhases", &D::SetNumberOfPhases, &D::GetNumberOfPhases, -1, 3, 8, C),
        row<double, double>("MaxPower", &D::SetMaxPower, &D::GetMaxPower, 11000.0, 22000.0, -1, N),
        row<int, int>("ICanCurrentLimit", &D::SetICanCurrentLimit, &D::GetICanCurrentLimit, 0, 16, 7, C),
        row<bool, bool>("SocketLockConfigured", &D::SetSocketLockConfigured, &D::IsSocketLockConfigured, false, true, -1, N),
        row<bool, bool>("PowerSaving", &D::SetPowerSaving, &D::GetPowerSaving, true, false, 9, C),
        row<bool, bool>("GroundMonitoring", &D::SetGroundMonitoring, &D::GetGroundMonitoring, false, true, 12, C),
        row<bool, bool>("EichrechtEnabled", &D::SetEichrechtEnabled, &D::IsEichrechtEnabled, false, true, 62, C),
        row<bool, bool>("LteEnabled", &D::SetLteEnabled, &D::IsLteEnabled, true, false, 19, C),
        row<bool, bool>("LteAvailable", &D::SetLteAvailable, &D::IsLteAvailable, true, false, 20, C),
        row<int, int>("LteState", &D::SetLteState, &D::GetLteState, -1, 2, 21, C),
        row<int, int>("LteNetworkType", &D::SetLteNetworkType, &D::GetLteNetworkType, -1, 4, 24, C),
        row<int, int>("LteSignalStrength", &D::SetLteSignalStrength, &D::GetLteSignalStrength, -1, 2, 25, C),
        row<bool, bool>("WlanEnabled", &D::SetWlanEnabled, &D::IsWlanEnabled, true, false, 29, C),
        row<bool, bool>("HotspotEnabled", &D::SetHotspotEnabled, &D::IsHotspotEnabled, true, false, 30, C),
        row<int, int>("WlanSignalStrength", &D::SetWlanSignalStrength, &D::GetWlanSignalStrength, 0, 3, 31, C),
        row<QString, const QString&>("WlanIpV4Address", &D::SetWlanIpV4Address, &D::GetWlanIpV4Address, "", "192.0.2.10", 32, C),
        row<QString, const QString&>("WlanIpV4Netmask", &D::SetWlanIpV4Netmask, &D::GetWlanIpV4Netmask, "", "192.0.2.10", 33, C),
        row<QString, const QString&>("WlanIpV4Gateway", &D::SetWlanIpV4Gateway, &D::GetWlanIpV4Gateway, "", "192.0.2.10", 34, C),
        row<QString, const QString&>("WlanIpV6Address", &D::SetWlanIpV6Address, &D::GetWlanIpV6Address, "", "192.0.2.10", 35, C),
        row<int, int>("WlanIpV6PrefixLength", &D::SetWlanIpV6PrefixLength, &D::GetWlanIpV6PrefixLength, 0, 3, 36, C),
        row<QString, const QString&>("WlanIpV6Gateway", &D::SetWlanIpV6Gateway, &D::GetWlanIpV6Gateway, "", "192.0.2.10", 37, C),
        row<bool, bool>("WlanDhcpActive", &D::SetWlanDhcpActive, &D::IsWlanDhcpActive, true, false, 38, C),
        row<QString, const QString&>("WlanHostname", &D::SetWlanHostname, &D::GetWlanHostname, "", "192.0.2.10", 39, C),
        row<QString, const QString&>("WlanNameservers", &D::SetWlanNameservers, &D::GetWlanNameservers, "", "192.0.2.10", 40, C),
        row<QString, const QString&>("WlanSsid", &D::SetWlanSsid, &D::GetWlanSsid, "", "station-net", 41, C),
        row<bool, bool>("EthernetConnected", &D::SetEthernetConnected, &D::IsEthernetConnected, true, false, 43, C),
        row<QString, const QString&>("EthernetIpV4Address", &D::SetEthernetIpV4Address, &D::GetEthernetIpV4Address, "", "192.0.2.10", 44, C),
        row<QString, const QString&>("EthernetIpV4Netmask", &D::SetEthernetIpV4Netmask, &D::GetEthernetIpV4Netmask, "", "192.0.2.10", 45, C),
        row<QString, const QString&>("EthernetIpV4Gateway", &D::SetEthernetIpV4Gateway, &D::GetEthernetIpV4Gateway, "", "192.0.2.10", 46, C),
        row<QString, const QString&>("EthernetIpV6PrefixLength", &D::SetEthernetIpV6PrefixLength, &D::GetEthernetIpV6PrefixLength, "", "64", 48, C),
        row<QString, const QString&>("EthernetIpV6Address", &D::SetEthernetIpV6Address, &D::GetEthernetIpV6Address, "", "192.0.2.10", 47, C),
        row<QString, const QString&>("EthernetIpV6Gateway", &D::SetEthernetIpV6Gateway, &D::GetEthernetIpV6Gateway, "", "192.0.2.10", 49, C),
        row<bool, bool>("EthernetDhcpActive", &D::SetEthernetDhcpActive, &D::IsEthernetDhcpActive, true, false, 50, C),
        row<QString, const QString&>("EthernetHostname", &D::SetEthernetHostname, &D::GetEthernetHostname, "", "192.0.2.10", 51, C),
        row<QString, const QString&>("EthernetNameservers", &D::SetEthernetNameservers, &D::GetEthernetNameservers, "", "192.0.2.10", 52, C),
        row<QString, const QString&>("HotspotEncryption", &D::SetHotspotEncryption, &D::GetHotspotEncryption, "", "WPA2", 53, C),
        row<QString, const QString&>("DeviceTemperatures", &D::SetDeviceTemperatures, &D::GetDeviceTemperatures, "",
                                     R"({"ComCPU":41.5})", 72, C),
        row<FrostLine::Data::CThermoSensorInformation, const FrostLine::Data::CThermoSensorInformation&>(
            "ThermoSensorInformation", &D::SetThermoSensorInformation, &D::GetThermoSensorInformation, {}, hotRelais, 73, C),
        row<bool, bool>("EnergyMeterConnected", &D::SetEnergyMeterConnected, &D::IsEnergyMeterConnected, false, true, 55, A),
        row<bool, bool>("PlcEnabled", &D::SetPlcEnabled, &D::IsPlcEnabled, false, true, 58, A),
        row<int, int>("PowerLimitReason", &D::SetPowerLimitReason, &D::GetPowerLimitReason, 0, 2, 59, C),
        row<QStringList, const QStringList&>("FatalDtcList", &D::SetFatalDtcList, &D::GetFatalDtcList, {},
                                             {"0X403003", "0X1"}, 60, C),
        row<QStringList, const QStringList&>("CriticalDtcList", &D::SetCriticalDtcList, &D::GetCriticalDtcList, {},
                                             {"0X2"}, 61, C),
        row<QStringList, const QStringList&>("NonCriticalDtcList", &D::SetNonCriticalDtcList,
                                             &D::GetNonCriticalDtcList, {}, {"0X3"}, 63, C),
        row<int, int>("HmiPowerLimit", &D::SetHmiPowerLimit, &D::GetHmiPowerLimit, 11040, 7360, 64, C),
        row<QString, const QString&>("TariffText", &D::SetTariffText, &D::GetTariffText, "", "0.39 EUR/kWh", -1, N),
        row<int, int>("VehicleConnectionTimeout", &D::SetVehicleConnectionTimeout, &D::GetVehicleConnectionTimeout,
                      0, 120, 65, C),
        row<bool, bool>("PrivateEnvEnabled", &D::SetPrivateEnvEnabled, &D::IsPrivateEnvEnabled, false, true, 76, C),
        row<int, int>("PvExcessMode", &D::SetPvExcessMode, &D::GetPvExcessMode, -1, 1, 67, C),
        row<QString, const QString&>("EEBusAvailableServices", &D::SetEEBusAvailableServices,
                                     &D::GetEEBusAvailableServices, "", "[\"hp\"]", 68, C),
        row<QString, const QString&>("EEBusDeviceToConnect", &D::SetEEBusDeviceToConnect,
                                     &D::GetEEBusDeviceToConnect, "", "ski-1", 69, C),
        row<QString, const QString&>("EEBusConnectedDevice", &D::SetEEBusConnectedDevice,
                                     &D::GetEEBusConnectedDevice, "", "ski-1", 70, C),
        row<QString, const QString&>("EEBusDeviceToRemove", &D::SetEEBusDeviceToRemove,
                                     &D::GetEEBusDeviceToRemove, "", "ski-2", 71, C),
        row<int, int>("EnergyMeterErrorActive", &D::SetEnergyMeterErrorActive, &D::GetEnergyMeterErrorActive, 0, 1, 78, A),
        row<int, int>("EnergyMeterErrorPassive", &D::SetEnergyMeterErrorPassive, &D::GetEnergyMeterErrorPassive, 0, 1, 79, A),
        row<QVector<int>, const QVector<int>&>("NetworkProfilePriorityList", &D::SetNetworkProfilePriorityList,
                                               &D::GetNetworkProfilePriorityList, {}, {2, 1}, 82, C),
        row<int, int>("ActiveConfigurationSlot", &D::SetActiveConfigurationSlot, &D::GetActiveConfigurationSlot, 0, 1, 81, C),
        row<bool, bool>("SocketOutletLockFailure", &D::SetSocketOutletLockFailure, &D::IsSocketOutletLockFailure,
                        false, true, 77, C),
        row<bool, bool>("ServiceRestarted", &D::SetServiceRestarted, &D::IsServiceRestarted, false, true, -1, N),
        row<int, int>("AuthorizationMethod", &D::SetAuthorizationMethod, &D::GetAuthorizationMethod, 0, 2, -1, N),
        row<int, int>("EvseState", &D::SetEvseState, &D::GetEvseState, 0, 3, -1, N),
        row<int, int>("HmiCurrent", &D::SetHmiCurrent, &D::GetHmiCurrent, -1, 16, 87, C),
        row<int, int>("HmiCurrentMaxLimit", &D::SetHmiCurrentMaxLimit, &D::GetHmiCurrentMaxLimit, -2, 32, -1, N),
        row<int, int>("HmiCurrentMinLimit", &D::SetHmiCurrentMinLimit, &D::GetHmiCurrentMinLimit, -1, 6, -1, N),
        row<bool, bool>("OcppInitialized", &D::SetOcppInitialized, &D::IsOcppInitialized, false, true, 88, C),
        validatedRow<scc::data::PowerStatusEV>("PowerStatusEV", &D::SetPowerStatusEV, &D::GetPowerStatusEV, status, 89),
        validatedRow<scc::data::CChargeParameter>("ChargeParameter", &D::SetChargeParameter, &D::GetChargeParameter,
                                                  parameter, 90),
        row<scc::data::CConnectedCarDetails, const scc::data::CConnectedCarDetails&>(
            "ConnectedCarDetails", &D::SetConnectedCarDetails, &D::GetConnectedCarDetails, {}, car, 91, C),
    };
}

} // namespace

// All rows share one hub, and the whole notices list is compared. A setter that also raised a
// foreign id, or that moved a value whose row comes later, would therefore fail here.
TEST_F(HubFixture, EverySetterHasItsInitialValueNoticeAndStore)
{
    // The ASSERT lines end the whole test at the first bad row, as the stores after them would
    // prove nothing; the EXPECT lines let the remaining rows run.
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        IDatabase& db = *hub; // consumers hold the interface
        ASSERT_TRUE(r.isInitial(db)) << "initial value";
        ASSERT_FALSE(r.isOther(db)) << "the table's other value must differ";

        // Drops what the previous row's return to its initial value raised.
        notices.clear();
        r.setOther(db);
        EXPECT_TRUE(r.isOther(db));
        r.setOther(db); // the same value again
        // Worked through: ChargingAllowed (Change, 1) expects {1}, TimeZonesList (Always, 85)
        // expects {85, 85}, and MaxPower (Never) expects an empty list.
        const QVector<DatabaseId> expected =
            r.kind == Kind::Never    ? QVector<DatabaseId>{}
            : r.kind == Kind::Change ? QVector<DatabaseId>{DatabaseId(r.id)}
                                     : QVector<DatabaseId>{DatabaseId(r.id), DatabaseId(r.id)};
        EXPECT_EQ(notices, expected);

        notices.clear();
        // Going back is a real change of value, so Change and Always rows agree on one notice
        // here. It also shows that a setter accepts its initial value again, such as -1 or an
        // empty string.
        r.setInitial(db);
        EXPECT_TRUE(r.isInitial(db));
        EXPECT_EQ(notices.size(), r.kind == Kind::Never ? 0 : 1);
    }
}

// Nothing is stored first, so the four texts must be in place once the fixture has built the hub.
TEST_F(HubFixture, StationIdentityComesFromTheProductSetup)
{
    EXPECT_EQ(hub->GetCpVendor(), "Vendor A");
    EXPECT_EQ(hub->GetCpSerialNumber(), "SN-0001");
    EXPECT_EQ(hub->GetCpModel(), "Model W");
    EXPECT_EQ(hub->GetFirmwareVersion(), "1.2.3");
}

// Consumers may hold the hub as a plain QObject and ask for an interface. qobject_cast gives null
// for an interface that the class does not list for Qt's meta-object system, even if it inherits
// from it in C++.
TEST_F(HubFixture, InterfaceCastsReachTheSameHub)
{
    QObject* object = hub.get();
    IDatabase* db = qobject_cast<IDatabase*>(object);
    auto* source = qobject_cast<devicemodel::IModelDataSource*>(object);
    // Asserted and not just expected, because both pointers are used below.
    ASSERT_NE(db, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(&hub->Database(), db);

    // Written through one interface and read through the other: this holds only if both casts lead
    // to the same stored state.
    db->SetEichrechtEnabled(true);
    db->SetMaxPower(7400.0);
    EXPECT_TRUE(source->ReadEichrechtEnabled());
    EXPECT_DOUBLE_EQ(source->ReadMaxPower(), 7400.0);
    // Looking a type up by its name works only once it is registered under exactly that name. Qt
    // needs this to copy the argument of a queued connection made with signal and slot strings.
    EXPECT_EQ(QMetaType::type("DatabaseId"), qMetaTypeId<DatabaseId>());
}

// An input other than 5 or 7 is stored as 0, and the notice depends on the stored value and not on
// the input.
TEST_F(HubFixture, GridNetSelectionKeepsFiveAndSevenOnly)
{
    struct Step { int in; int stored; bool notice; };
    // The order matters. The first 3 becomes 0 while the hub already holds 0, so it is silent; the
    // second 3 also becomes 0 but replaces a 5, so it gives a notice.
    const Step steps[] = {{3, 0, false}, {5, 5, true}, {3, 0, true}, {5, 5, true}, {7, 7, true}, {7, 7, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.in);
        notices.clear();
        hub->SetGridNetSelection(s.in);
        EXPECT_EQ(hub->GetGridNetSelection(), s.stored);
        EXPECT_EQ(count(IdGridNetSelection), s.notice ? 1 : 0);
    }
}

// The record is always stored whole, but only some of its fields decide whether a notice goes out.
TEST_F(HubFixture, EnergyMeterIdentificationNoticesOnlyNamePlateChanges)
{
    // The same record is changed further in both loops, so every store differs from the one before
    // in a single field and the result can be put down to that field.
    emm::CEnergyMeterIdentification id;
    id.vendor = "V";
    hub->SetEnergyMeterIdentification(id);
    EXPECT_EQ(count(IdEnergyMeterIdentification), 1);

    using Field = std::function<void(emm::CEnergyMeterIdentification&)>;
    // These fields may change without a notice, so a consumer that waits for the notice can hold
    // old values of them.
    const std::pair<const char*, Field> silent[] = {
        {"meterid", [](auto& r) { r.meterid = 4; }},
        {"model", [](auto& r) { r.model = "M2"; }},
        {"calibrationDate", [](auto& r) { r.calibrationDate = "2025-01-01"; }},
        {"operatingHours", [](auto& r) { r.operatingHours = 1201; }},
        {"publickey", [](auto& r) { r.publickey = "key"; }}};
    // Appending or negating makes the field differ from whatever the hub holds, so these entries
    // do not depend on the starting values.
    const std::pair<const char*, Field> loud[] = {
        {"eichrecht", [](auto& r) { r.eichrecht = !r.eichrecht; }},
        {"swversion", [](auto& r) { r.swversion += "x"; }},
        {"hwversion", [](auto& r) { r.hwversion += "x"; }},
        {"serial", [](auto& r) { r.serial += "x"; }},
        {"vendor", [](auto& r) { r.vendor += "x"; }}};
    for (const auto& [name, change] : silent) {
        SCOPED_TRACE(name);
        notices.clear();
        change(id);
        hub->SetEnergyMeterIdentification(id);
        // Checks the whole list and not just this id, so a silent field may not raise any other
        // notice either.
        EXPECT_TRUE(notices.isEmpty());
    }
    EXPECT_EQ(hub->GetEnergyMeterIdentification().operatingHours, 1201); // stored all the same
    EXPECT_EQ(hub->GetEnergyMeterIdentification().publickey, QByteArray("key"));
    for (const auto& [name, change] : loud) {
        SCOPED_TRACE(name);
        notices.clear();
        change(id);
        hub->SetEnergyMeterIdentification(id);
        EXPECT_EQ(count(IdEnergyMeterIdentification), 1);
    }
}

// The three inputs are the connection details, the power status mark and the calibration law mark.
// The readiness notice goes out when the last one arrives, and again on a later mark.
TEST_F(HubFixture, StartupReadinessNeedsAllThreeInputsAndRepeats)
{
    ocpp::data::OcppConnectionDetails details;
    hub->SetOcppConnectionDetails(details); // equal to the initial record: no mark at all
    // Two of the three inputs are now there. The default details stored above do not count as the
    // third, because they changed nothing.
    hub->MarkPowerStatusReady();
    hub->MarkCalibrationLawReady();
    EXPECT_TRUE(notices.isEmpty());

    details.ServerUrl = "wss://csms.example";
    hub->SetOcppConnectionDetails(details);
    // The order is part of the check: the details' own notice comes before the readiness notice
    // that the same call completes.
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdOcppConnectionDetailsChanged, IdStartupInputsReady}));
    EXPECT_EQ(hub->GetOcppConnectionDetails(), details);

    notices.clear();
    hub->SetOcppConnectionDetails(details); // unchanged: nothing
    hub->MarkPowerStatusReady();            // marks are never cleared
    // One notice and not two: the unchanged details give neither a change nor a mark, while the
    // repeated power mark announces readiness again. Receivers must therefore cope with hearing it
    // more than once.
    EXPECT_EQ(notices, QVector<DatabaseId>{IdStartupInputsReady});
}

// The same three inputs with the details first, to show that completion does not hang on the
// details being last.
TEST_F(HubFixture, StartupReadinessInOrderThreeOneTwo)
{
    ocpp::data::OcppConnectionDetails details;
    details.port = 443;
    hub->SetOcppConnectionDetails(details);
    // The first input gives its own change notice but no readiness yet.
    EXPECT_EQ(notices, QVector<DatabaseId>{IdOcppConnectionDetailsChanged});
    notices.clear();
    hub->MarkPowerStatusReady();
    EXPECT_TRUE(notices.isEmpty());
    hub->MarkCalibrationLawReady();
    EXPECT_EQ(notices, QVector<DatabaseId>{IdStartupInputsReady});
    hub->MarkPowerStatusReady();
    // Counts from the last clear: one notice from the calibration mark that completed the set, one
    // from this repeated mark.
    EXPECT_EQ(count(IdStartupInputsReady), 2);
}

// A secret's id depends on its name and on the active configuration slot; slot 2 has a set of ids
// of its own.
TEST_F(HubFixture, SecretIdsFollowTheActiveSlot)
{
    struct Case { const char* name; int initial; int slot1; int slot2; };
    // The last three names share their ids: the root certificate's id is also given for a
    // lower-case spelling and for an empty name, so the lookup has an answer for these instead of
    // failing.
    const Case cases[] = {{"Private_Key", 89, 89, 100},
                          {"X509_Certificate", 90, 90, 101},
                          {"Root_CAFile", 91, 91, 102},
                          {"root_cafile", 91, 91, 102},
                          {"", 91, 91, 102}};
    // No slot has been chosen yet (the hub starts with 0), and the ids are already those of slot
    // 1.
    for (const Case& c : cases)
        EXPECT_EQ(hub->GetSecretId(c.name), c.initial) << c.name;
    hub->SetActiveConfigurationSlot(2);
    // The slot is stored first and the ids are refreshed after it; they are read back only once
    // both calls are done.
    hub->UpdateSecretIds();
    for (const Case& c : cases)
        EXPECT_EQ(hub->GetSecretId(c.name), c.slot2) << c.name;
    hub->SetActiveConfigurationSlot(1);
    // Cleared after the slot change, which gives a notice of its own, so that the check below
    // speaks for UpdateSecretIds alone.
    notices.clear();
    hub->UpdateSecretIds();
    EXPECT_TRUE(notices.isEmpty());
    for (const Case& c : cases)
        EXPECT_EQ(hub->GetSecretId(c.name), c.slot1) << c.name;
}

// Both limits belong to the allowed range. The starting limits are minimum -1 and maximum -2, an
// empty range, so no current is within them until both are set.
TEST_F(HubFixture, HmiCurrentWithinLimitsIncludesBothEnds)
{
    EXPECT_FALSE(hub->IsHmiCurrentWithinLimits()); // -1 within [-1, -2] is not
    hub->SetHmiCurrentMinLimit(6);
    hub->SetHmiCurrentMaxLimit(32);
    // Takes both ends, the values one outside each end, and one in the middle. The first element
    // names std::pair so that the type of the whole list can be deduced.
    for (const auto& [current, within] : {std::pair{6, true}, {32, true}, {5, false}, {33, false}, {16, true}}) {
        hub->SetHmiCurrent(current);
        EXPECT_EQ(hub->IsHmiCurrentWithinLimits(), within) << current;
    }
}

// A limit of the daemon's own is stored like the followed one and taken once by its writer; a
// followed value is no request, and a request of the value the hub holds is none either.
TEST_F(HubFixture, HmiPowerLimitRequestsAreTakenOnceAndFollowedValuesAreNone)
{
    // Differs from the starting limit of 11040, so this gives the first notice, but it leaves no
    // request behind.
    hub->SetHmiPowerLimit(3680);
    EXPECT_FALSE(hub->TakeHmiPowerLimitRequest());
    hub->RequestHmiPowerLimit(3680);
    EXPECT_FALSE(hub->TakeHmiPowerLimitRequest());
    // Still one: asking for the 3680 that the hub already holds neither stores anything new nor
    // gives a notice.
    EXPECT_EQ(count(IdHmiPowerLimit), 1);

    // A request also changes the stored limit at once and gives the second notice; the followed
    // value after it gives the third.
    hub->RequestHmiPowerLimit(2760);
    hub->SetHmiPowerLimit(2990); // a followed value meanwhile leaves the request
    EXPECT_EQ(hub->GetHmiPowerLimit(), 2990);
    EXPECT_EQ(count(IdHmiPowerLimit), 3);
    // The request keeps its own number apart from the stored limit: 2760 is handed out although
    // the hub holds 2990 by now.
    EXPECT_EQ(hub->TakeHmiPowerLimitRequest(), std::optional<int>(2760));
    // Taking a request empties it, so the writer does not send the same limit twice.
    EXPECT_FALSE(hub->TakeHmiPowerLimitRequest());

    hub->RequestHmiPowerLimit(2300);
    hub->RequestHmiPowerLimit(2530); // the newer request wins
    // There is room for one request and no queue: 2300 is overwritten by 2530 before it is taken.
    EXPECT_EQ(hub->TakeHmiPowerLimitRequest(), std::optional<int>(2530));
    EXPECT_EQ(hub->GetHmiPowerLimit(), 2530);
}

// The order of the slots is the priority, so the comparison must not treat the list as a set. From
// empty to {1, 2} and on to {2, 1} makes two changes.
TEST_F(HubFixture, PriorityListInAnotherOrderIsAChange)
{
    hub->SetNetworkProfilePriorityList({1, 2});
    hub->SetNetworkProfilePriorityList({2, 1});
    EXPECT_EQ(count(IdNetworkProfilePriorityList), 2);
    EXPECT_EQ(hub->GetNetworkProfilePriorityList(), (QVector<int>{2, 1}));
}

// This is an event without a stored value to compare with, so a repeated call is not swallowed.
TEST_F(HubFixture, ChargePointInitDoneNoticesEveryTime)
{
    hub->OnChargePointInitDone();
    hub->OnChargePointInitDone();
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdChargePointInitDone, IdChargePointInitDone}));
}

// Changes of the V2G status are announced with IdChargePointInitDone, the same id as the
// initialisation itself. Before the initialisation a status is stored but not announced.
TEST_F(HubFixture, V2GStatusIsSilentUntilTheChargePointIsInitialised)
{
    V2GStatus status;
    status.v2gState = 3;
    hub->SetV2GStatus(status);
    EXPECT_EQ(hub->GetV2GState(), 3); // stored silently
    EXPECT_TRUE(notices.isEmpty());
    hub->OnChargePointInitDone();
    // Removes the notice of the initialisation, which the counts below could not tell apart from a
    // status notice because the id is the same.
    notices.clear();

    struct Step { const char* what; std::function<void(V2GStatus&)> change; bool notice; };
    // The tolerance for the energy lies between the two steps: 0.000001 Wh counts as unchanged,
    // 0.001 Wh does not. A new time stamp alone is no change, otherwise every fresh status would
    // be announced.
    const Step steps[] = {
        {"time stamp only", [](V2GStatus& s) { s.timestamp = QDateTime::currentDateTimeUtc(); }, false},
        {"energy +0.000001 Wh", [](V2GStatus& s) { s.sessionEnergy += 0.000001; }, false},
        {"energy +0.001 Wh", [](V2GStatus& s) { s.sessionEnergy += 0.001; }, true},
        {"soc", [](V2GStatus& s) { s.soc = 40; }, true},
        {"state", [](V2GStatus& s) { s.v2gState = 5; }, true}};
    V2GStatus next = hub->GetV2GStatus();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        notices.clear();
        const V2GStatus before = hub->GetV2GStatus();
        step.change(next);
        hub->SetV2GStatus(next);
        EXPECT_EQ(count(IdChargePointInitDone), step.notice ? 1 : 0);
        if (!step.notice) {
            EXPECT_EQ(hub->GetV2GStatus().timestamp, before.timestamp); // nothing stored
        // Drops the change that was not stored. Otherwise it would ride along in the next step,
        // which should differ from the hub's status in one field only.
        next = hub->GetV2GStatus();
        }
    }
}

// The charging state is derived from the session state, and it follows even though the charge
// point was not initialised and the stores are silent.
TEST_F(HubFixture, ChargingStateFollowsTheSessionState)
{
    EXPECT_EQ(hub->GetChargingState(), 4);
    // Several session states share a result: 1 and 3 give 1, 4 and 6 give 2. The numbers 9 and -1
    // give 3, as state 2 does, so a number beyond the run from 0 to 6 still has a defined answer.
    const std::pair<int, int> map[] = {{0, 4}, {1, 1}, {2, 3}, {3, 1}, {4, 2}, {5, 0}, {6, 2}, {9, 3}, {-1, 3}};
    for (const auto& [state, charging] : map) {
        V2GStatus status;
        status.v2gState = state;
        status.soc = state; // never equal to the stored one twice in a row
        hub->SetV2GStatus(status);
        EXPECT_EQ(hub->GetChargingState(), charging) << state;
    }
}

TEST_F(HubFixture, MeterValuesNoticeOnlyAMoveOfTheSummedPower)
{
    EXPECT_TRUE(hub->GetMeterValues().timestamp.isValid()); // construction time
    struct Step { double before; double after; bool notice; };
    for (const Step& s : {Step{99.999, 100, false}, Step{99.9, 100, true}}) {
        MeterValues values;
        values.powerL1 = s.before;
        hub->SetMeterValues(values);
        // The first store only sets the starting point and may give a notice itself, so the list
        // is cleared before the store that counts.
        notices.clear();
        values.powerL1 = s.after;
        hub->SetMeterValues(values);
        EXPECT_EQ(count(IdMeterValuesPower), s.notice ? 1 : 0) << s.before;
    }
    notices.clear();
    // Starts from the stored record, so the power stays the same and only current and voltage
    // move. They are stored without a notice, as is the frequency from its own setter.
    MeterValues values = hub->GetMeterValues();
    values.currentL1 = 16;
    values.voltageL2 = 231;
    hub->SetMeterValues(values);
    hub->SetGridFrequency(50);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(hub->GetMeterValues().currentL1, 16);
    EXPECT_EQ(hub->GetMeterValues().frequency, 50);
}

// The firmware status is derived from the update state and, for state 7, from the error code of
// the last update. The notice follows the derived status and not the state.
TEST_F(HubFixture, UpdateStateGivesTheFirmwareStatus)
{
    EXPECT_EQ(hub->GetFirmwareStatus(), -1);
    struct Step { unsigned state; int dtc; int status; bool notice; };
    // The rows run in order on one hub. State 1 after 0 keeps status 5 and is silent; state 15
    // gives 3 as 12 did, but 14 gave 10 in between, so it is announced. State 7 gives 12 with the
    // code 4206595 and 6 without a code. State 20 leaves the 13 that came from 16.
    const Step steps[] = {{0, 0, 5, true},   {1, 0, 5, false},  {10, 0, 2, true},   {11, 0, 1, true},
                          {2, 0, 0, true},   {3, 0, 0, false},  {4, 0, 7, true},   {7, 4206595, 12, true},
                          {7, 0, 6, true},   {8, 0, 9, true},   {12, 0, 3, true},  {13, 0, 8, true},
                          {14, 0, 10, true}, {15, 0, 3, true},  {16, 0, 13, true}, {20, 0, 13, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.state);
        // Taken from the hub so that nothing but the error code changes. It is stored before the
        // state, so that the code is in place when the state arrives, and the list is cleared
        // between the two.
        sysCtrl::update::data::CUpdateHistoryEntry entry = hub->GetLastUpdate();
        entry.LastError.dtc = s.dtc;
        hub->SetLastUpdate(entry);
        notices.clear();
        hub->SetUpdateState(s.state);
        EXPECT_EQ(hub->GetUpdateState(), int(s.state));
        EXPECT_EQ(hub->GetFirmwareStatus(), s.status);
        EXPECT_EQ(count(IdFirmwareStatus), s.notice ? 1 : 0);
    }
}

// Only the ID decides about the notice. The second store has the same ID and a new version: it is
// kept, but a consumer that waits for the notice does not hear of it.
TEST_F(HubFixture, LastUpdateNoticesANewIdOnly)
{
    sysCtrl::update::data::CUpdateHistoryEntry entry;
    entry.ID = 4;
    hub->SetLastUpdate(entry);
    entry.Version = "2.0";
    hub->SetLastUpdate(entry);
    EXPECT_EQ(count(IdLastUpdate), 1);
    EXPECT_EQ(hub->GetLastUpdate().Version, "2.0");
}

// The limit is a double, so tiny differences from calculation must not count as a new limit.
TEST_F(HubFixture, V2GCurrentLimitComparesFuzzily)
{
    hub->SetV2GCurrentLimit(0.0);
    EXPECT_TRUE(notices.isEmpty());
    hub->SetV2GCurrentLimit(16.0);
    hub->SetV2GCurrentLimit(16.0);
    // The sum is a different double from 16.0, so an exact comparison would give a notice here.
    // The getter below still returns exactly 16.0.
    hub->SetV2GCurrentLimit(16.0 + 1e-14);
    EXPECT_EQ(count(IdV2GCurrentLimit), 1);
    EXPECT_EQ(hub->GetV2GCurrentLimit(), 16.0);
    hub->SetV2GCurrentLimit(16.1);
    EXPECT_EQ(count(IdV2GCurrentLimit), 2);
}

// Without an external meter the mode is 0 whatever the calibration law setting says; with one it
// is 1, or 2 when that setting is on.
TEST_F(HubFixture, EnergyMeterModeNeedsAnExternalMeter)
{
    struct Case { bool external; bool eichrecht; int mode; };
    for (const Case& c : {Case{false, true, 0}, Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 2}}) {
        // The setup is changed after the hub was built, and the mode must still follow it.
        setup.SetUseExternalEM(c.external);
        hub->SetEichrechtEnabled(c.eichrecht);
        EXPECT_EQ(hub->GetEnergyMeterMode(), c.mode) << c.external << c.eichrecht;
    }
}

// Slots count from 1, so 0 and 4 lie just outside the range. Storing a profile gives no notice.
TEST_F(HubFixture, ConnectionProfilesKeepThreeSlots)
{
    const QByteArray json = R"({"messageTimeout":30,"ocppCsmsUrl":"wss://csms.example/ocpp","ocppInterface":"Wired0",)"
                            R"("ocppTransport":"JSON","ocppVersion":"OCPP20","securityProfile":2})";
    ocpp2::type::NetworkConnectionProfile out;
    // A slot in range answers true even when nothing was stored in it, so a caller has to look at
    // the profile: version number -1 and timeout 0 mean that it is empty.
    ASSERT_TRUE(hub->GetConnectionProfile(1, out));
    EXPECT_EQ(out.ocppVersion.number(), -1); // nothing stored yet
    EXPECT_EQ(out.messageTimeout, 0);

    EXPECT_FALSE(hub->SetConnectionProfile(0, json));
    EXPECT_FALSE(hub->SetConnectionProfile(4, json));
    // An empty text is refused as well, so it cannot be used to clear a slot.
    EXPECT_FALSE(hub->SetConnectionProfile(2, QByteArray()));
    EXPECT_TRUE(hub->SetConnectionProfile(2, json));
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(hub->GetConnectionProfile(2, out));
    EXPECT_EQ(out.messageTimeout, 30);
    EXPECT_EQ(out.ocppCsmsUrl, "wss://csms.example/ocpp");
    EXPECT_EQ(out.securityProfile, 2);

    // A marker that differs from the stored 30, so the check after the failed read can tell an
    // untouched output from one that was filled or reset.
    out.messageTimeout = 99;
    EXPECT_FALSE(hub->GetConnectionProfile(4, out));
    EXPECT_EQ(out.messageTimeout, 99); // left as it was
}

// A text that cannot be parsed gives false and one critical log line, and the profile stored
// before stays in the slot.
TEST_F(HubFixture, MalformedConnectionProfileIsLoggedAndKeepsTheStoredOne)
{
    const QByteArray json = R"({"messageTimeout":30,"ocppCsmsUrl":"wss://a","ocppInterface":"Wired0",)"
                            R"("ocppTransport":"JSON","ocppVersion":"OCPP20","securityProfile":1})";
    ASSERT_TRUE(hub->SetConnectionProfile(2, json));
    // Four ways to be wrong: cut off, a text where a number belongs, an array instead of an
    // object, and a comment after a complete object, which JSON does not allow.
    for (const QByteArray& bad : {QByteArray("{"), QByteArray(R"({"messageTimeout":"x"})"), QByteArray("[1,2]"),
                                  QByteArray(R"({"messageTimeout":1} // comment)")}) {
        SCOPED_TRACE(bad.constData());
        // Made anew for every text, so that exactly one line can be expected each time.
        stationtest::LogCapture log;
        EXPECT_FALSE(hub->SetConnectionProfile(2, bad));
        const QStringList lines = log.lines(QtCriticalMsg);
        // Asserted because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("[DB] Failed to parse connection profile from JSON: "));
        // The end of the message is the full signature of the setter, so renaming it or changing
        // its parameters means changing this text as well.
        EXPECT_TRUE(lines[0].endsWith(". In virtual bool CDatabase::SetConnectionProfile(int, const QByteArray&)"))
            << qPrintable(lines[0]);
    }
    ocpp2::type::NetworkConnectionProfile out;
    ASSERT_TRUE(hub->GetConnectionProfile(2, out));
    EXPECT_EQ(out.ocppCsmsUrl, "wss://a");
}

// The needs may be absent, and then the getter returns false. Once there, they are compared with a
// tolerance of about 0.001 on the currents and powers.
TEST_F(HubFixture, ChargingNeedsCompareWithinAThousandth)
{
    scc::data::CEVChargingNeeds needs;
    scc::data::CEVChargingNeeds out;
    EXPECT_FALSE(hub->GetEVChargingNeeds(out));
    needs.maxCurrent = 32;
    hub->SetEVChargingNeeds(needs);
    EXPECT_EQ(count(IdEVChargingNeeds), 1);

    struct Step { const char* what; std::function<void(scc::data::CEVChargingNeeds&)> change; bool notice; };
    // The steps build on each other: the two VAS power steps reach into n.VAS, so the step that
    // adds it has to come before them.
    const Step steps[] = {
        {"max current +0.0005", [](auto& n) { n.maxCurrent += 0.0005; }, false},
        {"min current +0.002", [](auto& n) { n.minCurrent += 0.002; }, true},
        {"VAS added", [](auto& n) { n.VAS = scc::data::CEVChargingNeedsVAS{}; }, true},
        {"VAS power +0.0005", [](auto& n) { n.VAS->maxPower += 0.0005; }, false},
        {"VAS power +0.002", [](auto& n) { n.VAS->maxPower += 0.002; }, true},
        {"amount", [](auto& n) { n.amount = 5; }, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        notices.clear();
        // A copy, so that a change within the tolerance can be thrown away and needs keeps
        // matching what the hub holds.
        scc::data::CEVChargingNeeds next = needs;
        s.change(next);
        hub->SetEVChargingNeeds(next);
        EXPECT_EQ(count(IdEVChargingNeeds), s.notice ? 1 : 0);
        if (s.notice)
            needs = next; // otherwise the old needs stay
        ASSERT_TRUE(hub->GetEVChargingNeeds(out));
        // After the first step this is still 32 and not 32.0005: a change that is too small is not
        // stored, so slow drift is measured against the last accepted value.
        EXPECT_EQ(out.maxCurrent, needs.maxCurrent);
    }

    // Clearing also forgets the value for comparison: the same needs stored again are new and give
    // a notice.
    hub->ClearEVChargingNeeds();
    EXPECT_FALSE(hub->GetEVChargingNeeds(out));
    notices.clear();
    hub->SetEVChargingNeeds(needs);
    EXPECT_EQ(count(IdEVChargingNeeds), 1);

    V2GStatus plugged;
    plugged.v2gState = 3;
    hub->SetV2GStatus(plugged);
    // A session in state 3 keeps the needs; the default status below drops them without a call to
    // ClearEVChargingNeeds.
    EXPECT_TRUE(hub->GetEVChargingNeeds(out));
    hub->SetV2GStatus(V2GStatus{}); // unplugged
    EXPECT_FALSE(hub->GetEVChargingNeeds(out));
}

// Upper and lower case are ignored for the preferred network alone; the other texts of a profile
// are compared exactly.
TEST_F(HubFixture, NetworkProfilesCompareTheApnNetworkWithoutCase)
{
    ocpp2::type::NetworkConnectionProfile profile;
    profile.ocppCsmsUrl = "wss://csms.example";
    ocpp2::type::APN apn;
    apn.apn = "internet";
    apn.preferredNetwork = "Telekom";
    profile.apn = apn;
    hub->SetNetworkConnectionProfiles({{2, profile}});
    EXPECT_EQ(count(IdNetworkConnectionProfiles), 1);

    struct Step { const char* what; std::function<void(ocpp2::type::NetworkConnectionProfile&)> change; bool notice; };
    // The changes add up in one profile. An optional part counts by its presence first and by its
    // content next: a PIN that appears and a PIN with another number are both changes, and so is a
    // VPN that is added with default values.
    const Step steps[] = {
        {"preferred network case", [](auto& p) { p.apn->preferredNetwork = "TELEKOM"; }, false},
        {"apn text case", [](auto& p) { p.apn->apn = "Internet"; }, true},
        {"sim pin added", [](auto& p) { p.apn->simPin = 1234; }, true},
        {"sim pin value", [](auto& p) { p.apn->simPin = 4321; }, true},
        {"vpn added", [](auto& p) { p.vpn = ocpp2::type::VPN{}; }, true},
        {"url", [](auto& p) { p.ocppCsmsUrl += "/x"; }, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        notices.clear();
        s.change(profile);
        hub->SetNetworkConnectionProfiles({{2, profile}});
        EXPECT_EQ(count(IdNetworkConnectionProfiles), s.notice ? 1 : 0);
    }
    notices.clear();
    // The slot number is part of the comparison. The new map replaces the old one and is not
    // merged into it, so slot 2 is gone afterwards.
    hub->SetNetworkConnectionProfiles({{3, profile}}); // same profile, other key
    EXPECT_EQ(count(IdNetworkConnectionProfiles), 1);
    EXPECT_EQ(hub->GetNetworkConnectionProfiles().keys(), QList<int>{3});
}

// Slot and profile are compared together, and a difference in either one is enough for a notice.
TEST_F(HubFixture, RequestedNetworkProfileNoticesSlotOrProfileChanges)
{
    RequestedNetworkProfile requested = hub->GetRequestedNetworkProfile();
    EXPECT_EQ(requested.configurationSlot, 0);
    // The transport starts with the number -1, which marks a profile that nobody has requested
    // yet.
    EXPECT_EQ(requested.connectionData.ocppTransport.number(), -1);
    hub->SetRequestedNetworkProfile(requested); // the initial one again
    EXPECT_TRUE(notices.isEmpty());
    requested.configurationSlot = 2;
    hub->SetRequestedNetworkProfile(requested);
    requested.connectionData.securityProfile = 3;
    hub->SetRequestedNetworkProfile(requested);
    hub->SetRequestedNetworkProfile(requested);
    // One notice for the new slot, one for the new security profile, and none for the identical
    // third store.
    EXPECT_EQ(count(IdRequestedNetworkProfile), 2);
    EXPECT_EQ(hub->GetRequestedNetworkProfile().connectionData.securityProfile, 3);
}
