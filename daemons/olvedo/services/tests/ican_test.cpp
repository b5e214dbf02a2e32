// The co-processor reader: its text rules as tables, and against the co-processor daemon of
// the peer fakes through the real store and configuration (late start, restart, refreshes,
// grid selections, leaf subject, socket lock).

#include "ServicesFixture.h"

#include "config/CChargePointConfiguration.h"
#include "readers/CDBICanSync.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include <QFile>

using namespace olvtest;

namespace {

TEST(ICanRules, RawPhaseCountsMapToNetSelections)
{
    for (int raw : {4, 5, 13, 14, 15})
        EXPECT_EQ(CDBICanSync::NetSelectionOf(raw), CDBICanSync::SinglePhase) << raw;
    for (int raw : {6, 7})
        EXPECT_EQ(CDBICanSync::NetSelectionOf(raw), CDBICanSync::ThreePhase) << raw;
    for (int raw : {0, 1, 3, 8, 12, 16, -1})
        EXPECT_EQ(CDBICanSync::NetSelectionOf(raw), CDBICanSync::INVALID) << raw;
}

TEST(ICanRules, PowerSoftwareVersionJoinsTheFiveCharacters)
{
    EXPECT_EQ(CDBICanSync::PowerSoftwareVersion(
                  R"({"SwVerChar1":"1","SwVerChar2":"2","SwVerChar3":"0","SwVerChar4":"3","SwVerChar5":"a"})"),
              QStringLiteral("1203a"));
    EXPECT_EQ(CDBICanSync::PowerSoftwareVersion(R"({"SwVerChar1":"1","SwVerChar2":"2","SwVerChar4":"3","SwVerChar5":"a"})"),
              QStringLiteral("123a"));
    EXPECT_EQ(CDBICanSync::PowerSoftwareVersion(R"({"SwVerChar1":5,"SwVerChar2":"%1"})"), QStringLiteral("%1"));
    EXPECT_EQ(CDBICanSync::PowerSoftwareVersion(QStringLiteral("no json")), QString());
}

TEST(ICanRules, RegionOneIsChina)
{
    EXPECT_EQ(CDBICanSync::CountryOfRegion("1\n"), QStringLiteral("CHINA"));
    EXPECT_EQ(CDBICanSync::CountryOfRegion(" 1 "), QStringLiteral("CHINA"));
    for (const char* other : {"2", "", "1x", "01a"})
        EXPECT_EQ(CDBICanSync::CountryOfRegion(other), QStringLiteral("RDW")) << other;
}

struct EnergyCase
{
    const char* name;
    double ampere, power, volts;
    double current, imported, exported, voltage;
};

class ICanEnergy : public ::testing::TestWithParam<EnergyCase>
{
};

TEST_P(ICanEnergy, ClampsAndSplitsThePowerOfL2)
{
    const EnergyCase& c = GetParam();
    const QString text = QStringLiteral(R"({"L1":{"Ampere":1,"Power":1,"Volts":1},"L2":{"Ampere":%1,"Power":%2,"Volts":%3},)"
                                        R"("L3":{"Ampere":1,"Power":1,"Volts":1}})")
                             .arg(c.ampere, 0, 'g', 12).arg(c.power, 0, 'g', 12).arg(c.volts, 0, 'g', 12);
    IcanMeterValues values;
    ASSERT_TRUE(CDBICanSync::ApplyEnergy(text, values));
    EXPECT_EQ(values.currentL2, c.current);
    EXPECT_EQ(values.importPowerL2, c.imported);
    EXPECT_EQ(values.exportPowerL2, c.exported);
    EXPECT_EQ(values.voltageL2, c.voltage);
    EXPECT_FALSE(std::signbit(values.importPowerL2) || std::signbit(values.exportPowerL2)); // never "-0"
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ICanEnergy,
    ::testing::Values(EnergyCase{"Import", 16, 3680, 230, 16, 3680, 0, 230},
                      EnergyCase{"Export", 10, -2000, 231, 10, 0, 2000, 231},
                      EnergyCase{"PowerBeyondRange", 10, 20000000, 230, 10, 0, 0, 230},
                      EnergyCase{"NegativeBeyondRange", 10, -20000000, 230, 10, 0, 0, 230},
                      EnergyCase{"CurrentAtTop", 30000, 0, 30000, 30000, 0, 0, 30000},
                      EnergyCase{"CurrentAboveTop", 30000.5, 0, 30000.5, 0, 0, 0, 0},
                      EnergyCase{"Negative", -1, 0, -5, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<EnergyCase>& info) { return std::string(info.param.name); });

TEST(ICanRules, AnIncompleteEnergyTextLeavesTheRecord)
{
    IcanMeterValues values;
    values.currentL1 = 7;
    for (const char* text : {"[]", "no json", R"({"L1":{"Ampere":1,"Power":1,"Volts":1}})",
                             R"({"L1":{"Ampere":1,"Power":1,"Volts":1},"L2":{"Ampere":"x"},"L3":{}})"})
        EXPECT_FALSE(CDBICanSync::ApplyEnergy(QString::fromLatin1(text), values)) << text;
    EXPECT_EQ(values.currentL1, 7);
}

class ICanReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false));
        ASSERT_TRUE(fakes().clearCalls());
        for (const auto& [property, value] : std::initializer_list<std::pair<const char*, QVariant>>{
                 {"propjIcanCable", QStringLiteral(R"({"CarCable":{"CurrentLimitFP_CarCable":32},)"
                                                   R"("GridCable":{"CurrentSelection":6,"NetSelection":7,"NumPhaseTerminals":3,"PPSDomain":0}})")},
                 {"propjIcanEnergy", QStringLiteral(R"({"L1":{"Ampere":16,"Power":3680,"Volts":230},)"
                                                    R"("L2":{"Ampere":15,"Power":-2000,"Volts":231},)"
                                                    R"("L3":{"Ampere":14,"Power":3000,"Volts":229}})")},
                 {"propjIcanCurrentLimit", QStringLiteral(R"({"CarCableLimit":20,"HWLimit":32,"LimitL1":16,"LimitL2":16,)"
                                                          R"("LimitL3":16,"SystemLimit":32,"UserSettingLimit":32})")},
                 {"propjIcanTempChanged", QStringLiteral(R"({"RelayPathTemp":41.5})")},
                 {"propjIcanPwrIdentSW", QStringLiteral(R"({"SwVerChar1":"1","SwVerChar2":"2","SwVerChar3":"0",)"
                                                        R"("SwVerChar4":"3","SwVerChar5":"a"})")},
                 {"oemSWVersion", QStringLiteral("4.2.0")},
                 {"propIcanSocketLockConfig", 1u},
                 {"propIcanDetectStateCarCable", false},
                 {"propSeccLeafSubjectCountry", QStringLiteral("DE")},
                 {"propSeccLeafSubjectOrganization", QStringLiteral("Velmora")}})
            ASSERT_TRUE(fakes().setProperty(kICan, QString::fromLatin1(property), value)) << property;
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepSysSerialNumber"), QStringLiteral("SN-1")));
        ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepSysEcuHardwareVersionNumber"), QStringLiteral("HW3")));
        stationtest::station().root.writeFile(QStringLiteral("/etc/default/region"), "1\n");

        configuration = std::make_unique<ocpp::CChargePointConfiguration>(persistency().client.get());
        configuration->SetMeterValuesSampledData({{ocpp::type::Measurand::CurrentImport, {}},
                                                  {ocpp::type::Measurand::Voltage, {}},
                                                  {ocpp::type::Measurand::PowerActiveImport, {}}});
        store = std::make_unique<CDatabase>(&setup, configuration.get(), persistency().client.get());
        reader = store->icanReader();
    }
    void TearDown() override { store.reset(); }

    QList<ocpp::type::Phase> phasesOf(ocpp::type::Measurand measurand)
    {
        for (const ocpp::type::SampledDataItem& item : configuration->GetMeterValuesSampledData())
            if (item.measurand == measurand)
                return item.phases;
        return {};
    }

    CProductSetup setup;
    std::unique_ptr<ocpp::CChargePointConfiguration> configuration;
    std::unique_ptr<CDatabase> store;
    CDBICanSync* reader = nullptr;
};

TEST_F(ICanReader, LateCoprocessorIsReadOnRegistrationAndAgainAfterARestart)
{
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] Starting ICAN Processing - this may block")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBICanSync] Dbus is available - start reading immediately")));
    EXPECT_EQ(store->GetChargePointIdentification().serialNumber, QString());

    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(waitFor([&] { return store->GetChargePointIdentification().serialNumber == QLatin1String("SN-1"); }))
        << qPrintable(log.dump());
    const DeviceIdentificationData id = store->GetChargePointIdentification();
    EXPECT_EQ(id.comSoftwareVersion, QStringLiteral("4.2.0"));
    EXPECT_EQ(id.powerSoftwareVersion, QStringLiteral("1203a"));
    EXPECT_EQ(id.comHardwareVersion, QStringLiteral("HW3"));
    EXPECT_EQ(id.powerHardwareVersion, QStringLiteral("HW3"));
    EXPECT_EQ(id.country, QStringLiteral("CHINA"));
    EXPECT_EQ(id.deviceType, QStringLiteral("OcppChargePoint_v0"));
    ASSERT_TRUE(waitFor([&] { return store->GetSeccLeafSubjectOrganization() == QLatin1String("Velmora"); }));
    EXPECT_FALSE(store->GetCarCableState());
    EXPECT_EQ(configuration->GetSocketLockConfig(), 1u);
    EXPECT_EQ(store->GetSeccLeafSubjectCountry(), QStringLiteral("DE"));
    EXPECT_EQ(phasesOf(ocpp::type::Measurand::Voltage),
              (QList<ocpp::type::Phase>{ocpp::type::Phase::L1_N, ocpp::type::Phase::L2_N, ocpp::type::Phase::L3_N}));
    EXPECT_EQ(phasesOf(ocpp::type::Measurand::CurrentImport).size(), 3);

    // The restart: proxies released, then everything read again from the new daemon.
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] ICan Service was stopped during runtime")); }));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] EEPROM Service was stopped during runtime")); }));
    ASSERT_TRUE(fakes().setProperty(kEeprom, QStringLiteral("propEepSysSerialNumber"), QStringLiteral("SN-2")));
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propIcanDetectStateCarCable"), true));
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propjIcanCable"),
                                    QStringLiteral(R"({"GridCable":{"CurrentSelection":6,"NetSelection":5}})")));
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(waitFor([&] { return store->GetChargePointIdentification().serialNumber == QLatin1String("SN-2"); }));
    EXPECT_TRUE(waitFor([&] { return store->GetCarCableState(); }));
    EXPECT_TRUE(waitFor([&] { return phasesOf(ocpp::type::Measurand::Voltage) == QList<ocpp::type::Phase>{ocpp::type::Phase::L1_N}; }));
}

TEST_F(ICanReader, EveryMeasurementSignalReadsEveryValueAgain)
{
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return store->GetChargePointIdentification().serialNumber == QLatin1String("SN-1"); }));
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propjIcanStateCharging"),
                                    QStringLiteral(R"({"ActualPhaseTerminals":3,"ChargeLock":false,"DetectStateCarCable":true,)"
                                                   R"("Grid_Hz":50,"PhaseDetected_L1":1,"PhaseDetected_L2":1,"PhaseDetected_L3":1,)"
                                                   R"("PhaseSwitchingMode":false,"Reason_CutOff":0,"Reason_Derating":0,"State_EVSE":2,)"
                                                   R"("State_GroundMonitor":true,"State_PE_Grid":true,"State_System":4,"VehicleCableCurrent":32})")));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanPwrTempChanged"), {QStringLiteral("ignored")}));
    ASSERT_TRUE(waitFor([&] { return store->GetIcanMeterValues().timestamp.isValid(); }));
    IcanMeterValues values = store->GetIcanMeterValues();
    EXPECT_EQ(values.currentL1, 16);
    EXPECT_EQ(values.exportPowerL2, 2000);
    EXPECT_EQ(values.importPowerL2, 0);
    EXPECT_EQ(values.relayTemperature, 41.5);
    EXPECT_EQ(values.gridFrequency, 50);
    EXPECT_EQ(values.maxPower, 48 * 230.0); // three phases of 16 A at L1's voltage

    // A broken limit text keeps the limits; a single-phase cable then takes L1 alone.
    stationtest::LogCapture log;
    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propjIcanCurrentLimit"), QStringLiteral("no json")));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {QString()}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] Received invalid JSON from iCAN current limit changed")); }));
    EXPECT_EQ(store->GetIcanMeterValues().currentLimitL3, 16);

    ASSERT_TRUE(fakes().setProperty(kICan, QStringLiteral("propjIcanCurrentLimit"),
                                    QStringLiteral(R"({"CarCableLimit":20,"HWLimit":32,"LimitL1":10,"LimitL2":9,)"
                                                   R"("LimitL3":9,"SystemLimit":32,"UserSettingLimit":32})")));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanGridNetSelection"), {5u}));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {QString()}));
    ASSERT_TRUE(waitFor([&] { return store->GetIcanMeterValues().maxPower == 10 * 230.0; }));
    EXPECT_EQ(store->GetIcanMeterValues().currentLimitL2, 16); // untouched with one phase
}

TEST_F(ICanReader, GridSelectionsReachTheConfigurationAndBadOnesAreRefused)
{
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    Recorder<int> nets(reader, &CDBICanSync::sig_GridNetChanged);
    Recorder<int> currents(reader, &CDBICanSync::sig_GridCurrentChanged);
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return currents.count() == 1; }));
    EXPECT_EQ(currents.at(0).at(0).toInt(), 6);
    EXPECT_EQ(nets.at(0).at(0).toInt(), 7);

    for (uint value : {16u, 6u}) // above 15, and the value already stored
        ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanGridCurrentSelection"), {value}));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanGridCurrentSelection"), {10u}));
    ASSERT_TRUE(waitFor([&] { return currents.count() == 2; }));
    EXPECT_EQ(currents.at(1).at(0).toInt(), 10);
    EXPECT_EQ(log.count(QStringLiteral("[CDBICanSync] Invalid current value")), 2);

    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanGridNetSelection"), {12u}));
    ASSERT_TRUE(waitFor([&] { return nets.count() == 2; }));
    EXPECT_EQ(nets.at(1).at(0).toInt(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Invalid number of phases")));
}

TEST_F(ICanReader, LeafSubjectAndSocketLockWritesGoToTheCoprocessor)
{
    // Before the co-processor was seen: dropped without a bus call.
    store->StartSyncThreads();
    stationtest::LogCapture log;
    QMetaObject::invokeMethod(reader, "onSetSocketLockConfig", Q_ARG(unsigned int, 2u));
    QMetaObject::invokeMethod(reader, "SetSeccLeafSubjectCountry", Q_ARG(QString, QStringLiteral("FR")));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] iCanInterface is not Valid!")); }));
    EXPECT_EQ(store->GetSeccLeafSubjectCountry(), QString());
    EXPECT_EQ(fakes().callCount(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set")), 0);

    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(waitFor([&] { return store->GetSeccLeafSubjectCountry() == QLatin1String("DE"); }));
    QMetaObject::invokeMethod(reader, "SetSeccLeafSubjectCountry", Q_ARG(QString, QStringLiteral("DE")));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] SeccLeafSubjectCountry doesn't need update!")); }));

    // A configuration change reaches the co-processor through the store and the reader.
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::SeccLeafSubjectCountry, QStringLiteral("FR"), true));
    ASSERT_TRUE(waitFor([&] { return fakes().property(kICan, QStringLiteral("propSeccLeafSubjectCountry")).toString() == QLatin1String("FR"); }))
        << qPrintable(log.dump());
    EXPECT_TRUE(waitFor([&] { return store->GetSeccLeafSubjectCountry() == QLatin1String("FR"); }));

    QMetaObject::invokeMethod(reader, "onSetSocketLockConfig", Q_ARG(unsigned int, 2u));
    EXPECT_TRUE(waitFor([&] { return fakes().property(kICan, QStringLiteral("propIcanSocketLockConfig")).toUInt() == 2u; }));
}

} // namespace
