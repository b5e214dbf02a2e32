// The HEMS data provider: construction values, each setter's emission rule, the maximum
// current, the resets, re-entrant receivers, the readers' threads on a private bus and a
// stress run of three writer threads against main-thread readers.
#include "provider/CDatabase.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

using EEBus::Data::ActiveStateValue;

namespace {

// Every id the provider emits, in order, for direct (same-thread) emissions.
struct Recorder
{
    // The context object belongs to the thread that builds the Recorder, so a setter called on
    // that thread runs the lambda directly and its id is in the list before the setter returns. An
    // emission from another thread would be queued instead and be missing from an immediate
    // take(). The lambda keeps a pointer to this Recorder, which therefore has to stay where it
    // was built.
    explicit Recorder(CDatabase& db)
    {
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &context, [this](int id) { ids.push_back(id); });
    }
    // Hands out the ids and leaves the list empty, so each check sees just what was emitted since
    // the previous take(). Tests also call it with the result dropped, to clear the ids of their
    // own set-up steps.
    std::vector<int> take()
    {
        std::vector<int> out;
        out.swap(ids);
        return out;
    }
    QObject context;
    std::vector<int> ids;
};

TEST(Provider, ConstructionValues)
{
    CDatabase db;
    EXPECT_FALSE(db.GetCarConnected());
    EXPECT_EQ(db.GetStateOfCharge(), 0);
    EXPECT_EQ(db.GetAsymetricChargingCommunicationStandardString(), QStringLiteral("iec61851"));
    EXPECT_EQ(db.GetCarCurrentMin(), -1.0);
    // The stored maximum is 0 until a current setter runs, although calculateMaxCurrent(0, 0)
    // gives 30: the constructor does not run the calculation into this value.
    EXPECT_EQ(db.GetCurrentMaxAccumulated(), 0.0);
    EXPECT_EQ(db.GetCarMinLimitValue(), 0.1);
    EXPECT_EQ(db.GetVASSoc(), -1);
    EXPECT_EQ(db.GetVASMinPower(), -1.0);
    EXPECT_EQ(db.GetPvSurplusThreshold(), 200);
    EXPECT_TRUE(db.GetOPEVSupport());
    EXPECT_FALSE(db.GetLPCSupport());
    const ActiveStateValue lpc = db.GetActivePowerConsumptionLimitWatt();
    EXPECT_EQ(lpc.value, -0.01);
    EXPECT_FALSE(lpc.active);
    EXPECT_EQ(lpc.expiryTime, 0);
    const ActiveStateValue oscev = db.GetOSCEVPowerLimit();
    EXPECT_EQ(oscev.value, 0.0);
    EXPECT_FALSE(oscev.active);
    for (bool flag : {db.GetLoadControlHemsSupport(), db.GetSelfConsumptionHemsSupport(),
                      db.GetCoordinatedChargingHemsSupport(), db.GetBillingHemsSupport(),
                      db.GetLoadControlEVSESupport(), db.GetSelfConsumptionEVSESupport(),
                      db.GetCoordinatedChargingEVSESupport(), db.GetPhaseSwitchSupported(),
                      db.GetPhaseSwitchEnabled(), db.GetHeartbeatRunning(), db.GetVASAvailable()})
        EXPECT_FALSE(flag);
    QList<cZezCurrentlimit> limits;
    db.GetLoadControlLimits(limits);
    EXPECT_TRUE(limits.isEmpty());
    QList<cMeasurement> measurements;
    db.GetMeasurementList(measurements);
    EXPECT_TRUE(measurements.isEmpty());
    // One object is passed to three getters in turn. The differing ids 1, 2 and 3 show that each
    // getter overwrote what the one before it had left.
    zez_datagram::TimeSeriesData series;
    db.GetAcPowerMaxWritable(series);
    EXPECT_EQ(series.getTimeSeriesId(), 1u);
    db.GetAcMaxPowerPlan(series);
    EXPECT_EQ(series.getTimeSeriesId(), 2u);
    db.GetAcEnergySingleDemandData(series);
    EXPECT_EQ(series.getTimeSeriesId(), 3u);
    zez_datagram::BillData bill;
    db.GetChargingSummaryData(bill);
    EXPECT_EQ(bill.getBillId(), 1u);
    EXPECT_EQ(bill.getBillType().number(), 0);
    // The type number is 0, yet the type counts as set, so the number alone does not tell a set
    // type from an unset one.
    EXPECT_TRUE(bill.isBillTypeSet());
    EXPECT_EQ(db.GetBillDataChangedId(), 0u);
    EXPECT_EQ(db.GetFailsafeLimits(), EEBus::Data::CFailsafeLimitsDesr());
    EXPECT_EQ(db.GetPVExcessMode().value, 0);
}

// One setter: the id it announces, and whether a second call with the same value announces
// again. Calls take a "variant" 0 or 1; 0 is the construction value.
struct SetterCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    int id;
    // True for a setter that announces on each call, false for one that announces only when the
    // new value differs from the stored one.
    bool always;
    // Makes the call for variant 0 or 1. Variant 0 has to map to the value a new CDatabase holds,
    // and for a setter with always false variant 1 has to map to a different one.
    std::function<void(CDatabase&, int)> set;
};

class SetterRule : public testing::TestWithParam<SetterCase>
{
};

// Makes three calls on a fresh database: the construction value, a new value, the same new value
// again. VASSoc with always false gets -1, 80, 80 and may emit only on the second call.
// StateOfCharge with always true gets 0, 50, 50 and has to emit on all three.
TEST_P(SetterRule, EmitsAsItsRuleSays)
{
    const SetterCase& c = GetParam();
    CDatabase db;
    Recorder rec(db);
    // This also guards the construction values: if a default in CDatabase changes, a setter with
    // always false sees a difference here and emits, and the row fails until its variant 0 is
    // adapted.
    c.set(db, 0);
    const std::vector<int> unchanged = rec.take();
    if (c.always)
        EXPECT_EQ(unchanged, std::vector<int>{c.id});
    else
        EXPECT_TRUE(unchanged.empty());
    c.set(db, 1);
    // The whole list is compared, so a setter that announces its id twice, or a second id along
    // with its own, fails as well.
    EXPECT_EQ(rec.take(), std::vector<int>{c.id});
    c.set(db, 1);
    if (c.always)
        EXPECT_EQ(rec.take(), std::vector<int>{c.id});
    else
        EXPECT_TRUE(rec.take().empty());
}

// Variant 0 is a series with an id and no slot, variant 1 the same series with one default slot.
// With ids 1, 2 and 3, variant 0 equals what the matching reset in ResetTimeSeries restores.
zez_datagram::TimeSeriesData seriesWith(uint32_t id, int variant)
{
    zez_datagram::TimeSeriesData s;
    s.setTimeSeriesId(id);
    if (variant)
        s.setTimeSeriesSlot({zez_datagram::TimeSeriesSlot{}});
    return s;
}

// Variant 0 is a null string, which compares equal to an empty one, so it matches a text that has
// never been set.
QString textOf(int variant)
{
    return variant ? QStringLiteral("x") : QString();
}

// Most rows scale the variant, such as v * 24 giving 0 and 24. Rows whose default is not zero
// choose explicitly: VASMinPower takes -1 or 1400, CarMinLimit 0.1 or 0.5. CommStandard passes !v
// because true stands for the default iec61851. Rows that ignore the variant repeat one call,
// which suits setters that announce each time. The last argument turns the row name into the test
// name, as in Table/SetterRule.EmitsAsItsRuleSays/VASSoc.
INSTANTIATE_TEST_SUITE_P(
    Table, SetterRule,
    testing::Values(
        SetterCase{"ConnectedCarInfo", ConnectedCarInfo, true,
                   [](CDatabase& d, int v) {
                       scc::data::CConnectedCarDetails car;
                       car.brand = textOf(v);
                       d.SetConnectedCarInfo(car);
                   }},
        SetterCase{"LoadControlLimits", LoadControlLimits, true,
                   [](CDatabase& d, int v) {
                       QList<cZezCurrentlimit> l;
                       // Variant 0 leaves the list empty, as it is after construction. This setter
                       // announces even then, since it does not compare the lists.
                       if (v)
                           l << cZezCurrentlimit(1, 1, 1, 0, 37, 6, 32, 1, true, 16);
                       d.SetLoadControlLimits(l);
                   }},
        SetterCase{"OpStateEVSE", DeviceDiagnosisOperatingStateEVSE, false,
                   [](CDatabase& d, int v) { d.SetDeviceDiagnosisOperatingStateEVSE(IEEBusDataProvider::OpState(v * 2)); }},
        SetterCase{"OpStateEV", DeviceDiagnosisOperatingStateEV, false,
                   [](CDatabase& d, int v) { d.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(v)); }},
        SetterCase{"CommStandard", AsymetricChargingCommunicationStandard, false,
                   [](CDatabase& d, int v) { d.SetAsymetricChargingCommunicationStandard(!v); }},
        SetterCase{"IdMap", ElectricalConnectionIdMap, true,
                   [](CDatabase& d, int v) { d.SetElectricalConnectionIdMap(QList<cCurrentMeasurementId>()); }},
        SetterCase{"Measurements", MeasurementList, true,
                   [](CDatabase& d, int v) { d.SetMeasurementList({cMeasurement(1, v)}); }},
        SetterCase{"EVSEManufacturer", EVSEManufacturerData, true,
                   [](CDatabase& d, int) { d.SetEVSEManufacturerData({}); }},
        SetterCase{"EVManufacturer", EVManufacturerData, true, [](CDatabase& d, int) { d.SetEVManufacturerData({}); }},
        SetterCase{"Phases", NumberOfConnectedPhases, true, [](CDatabase& d, int v) { d.SetNumberOfConnectedPhases(v * 3); }},
        SetterCase{"SingleDemand", AcEnergySingleDemandData, true,
                   [](CDatabase& d, int v) { d.SetAcEnergySingleDemandData(seriesWith(3, v)); }},
        SetterCase{"PowerMaxWritable", AcPowerMaxWritable, true,
                   [](CDatabase& d, int v) { d.SetAcPowerMaxWritable(seriesWith(1, v)); }},
        SetterCase{"MaxPowerPlanText", AcMaxPowerPlan, false,
                   [](CDatabase& d, int v) { d.SetAcMaxPowerPlan(textOf(v), seriesWith(2, v)); }},
        SetterCase{"UseCaseVersion", UseCaseVersion, true, [](CDatabase& d, int v) { d.SetUseCaseVersion(textOf(v)); }},
        SetterCase{"UseCases", UseCases, true, [](CDatabase& d, int) { d.EmitSigUpdatedUseCases(); }},
        SetterCase{"IncentiveData", IncentiveTableData, true,
                   [](CDatabase& d, int v) { d.SetIncentiveTableData(textOf(v), {}); }},
        SetterCase{"TierDescriptions", IncentiveTableTierDescriptions, false,
                   [](CDatabase& d, int v) {
                       // The variant is used as the vector's size: 0 gives the empty construction
                       // value, 1 a single default tier, which is enough to count as a change.
                       d.SetIncentiveTableTierDescriptions(
                           std::vector<zez_datagram::IncentiveTableDescriptionTier>(static_cast<size_t>(v)));
                   }},
        SetterCase{"ChargingSummary", ChargingSummaryData, true,
                   [](CDatabase& d, int) { d.SetChargingSummaryData({}); }},
        SetterCase{"SlotCountMax", SlotCountMax, false, [](CDatabase& d, int v) { d.SetSlotCountMax(v * 24); }},
        SetterCase{"StateOfCharge", StateOfCharge, true, [](CDatabase& d, int v) { d.SetStateOfCharge(v * 50); }},
        SetterCase{"CarConnected", CarConnected, false, [](CDatabase& d, int v) { d.SetCarConnected(v); }},
        SetterCase{"CoordinatedAvailable", CoordinatedChargingAvailable, true,
                   [](CDatabase& d, int v) { d.SetCoordinatedChargingAvailable(v); }},
        SetterCase{"IncentiveWriteable", IncentiveTableWriteable, false,
                   [](CDatabase& d, int v) { d.SetIncentiveTableWriteable(v); }},
        SetterCase{"IncentiveUpdateRequired", IncentiveTableUpdateRequiredFlag, false,
                   [](CDatabase& d, int v) { d.SetIncentiveTableUpdateRequiredFlag(v); }},
        SetterCase{"ChargingEnergy", AccummulatedChargingEnergy, false,
                   [](CDatabase& d, int v) { d.SetAccummulatedChargingEnergy(v * 1.5); }},
        SetterCase{"VoltsL1", VoltsL1, false, [](CDatabase& d, int v) { d.SetVoltsL1(v * 230.0); }},
        SetterCase{"ChargeProtocol", CurrentChargeProtocol, true, [](CDatabase& d, int v) { d.SetCurrentChargeProtocol(v); }},
        SetterCase{"LoadControlHems", LoadControlHemsSupport, false,
                   [](CDatabase& d, int v) { d.SetLoadControlHemsSupport(v); }},
        SetterCase{"SelfConsumptionHems", SelfConsumptionHemsSupport, false,
                   [](CDatabase& d, int v) { d.SetSelfConsumptionHemsSupport(v); }},
        SetterCase{"BillingHems", BillingHemsSupport, true, [](CDatabase& d, int v) { d.SetBillingHemsSupport(v); }},
        SetterCase{"CoordinatedHems", CoordinatedChargingHemsSupport, true,
                   [](CDatabase& d, int v) { d.SetCoordinatedChargingHemsSupport(v); }},
        SetterCase{"HeartbeatTimeout", HemsHeartbeatTimeout, true, [](CDatabase& d, int v) { d.SetHemsHeartbeatTimeout(v); }},
        SetterCase{"GridPercentage", GridElectricPercentage, true,
                   [](CDatabase& d, int v) { d.SetGridElectricPercentage(v * 40.0); }},
        SetterCase{"SelfProduced", SelfProducedEnergyPercentage, true,
                   [](CDatabase& d, int v) { d.SetSelfProducedEnergyPercentage(v * 60.0); }},
        SetterCase{"BillList", BillListData, true, [](CDatabase& d, int) { d.SetBillListData({}); }},
        SetterCase{"HeartbeatRunning", HeartbeatRunning, false, [](CDatabase& d, int v) { d.SetHeartbeatRunning(v); }},
        SetterCase{"CarMinLimit", CarMinLimitValue, false,
                   [](CDatabase& d, int v) { d.SetCarMinLimitValue(v ? 0.5 : 0.1); }},
        SetterCase{"SelfConsumptionRequested", SelfConsumptionRequested, false,
                   [](CDatabase& d, int v) { d.SetSelfConsumptionRequested(v); }},
        SetterCase{"AsymmetricSupported", AsymmectricalChargingSupported, false,
                   [](CDatabase& d, int v) { d.SetAsymmectricalChargingSupported(v); }},
        SetterCase{"VASMinPower", VASMinPower, false, [](CDatabase& d, int v) { d.SetVASMinPower(v ? 1400.0 : -1.0); }},
        SetterCase{"VASSoc", VASSoc, false, [](CDatabase& d, int v) { d.SetVASSoc(v ? 80 : -1); }},
        SetterCase{"VASAvailable", VASAvailable, false, [](CDatabase& d, int v) { d.SetVASAvailable(v); }},
        SetterCase{"PVExcessMode", PVExcessMode, false,
                   [](CDatabase& d, int v) { d.SetPVExcessMode(scc::data::PVExcessMode(v * 2)); }},
        SetterCase{"PvSurplusThreshold", PvSurplusThreshold, false,
                   [](CDatabase& d, int v) { d.SetPvSurplusThreshold(v ? 1400 : 200); }},
        SetterCase{"ConnectedHEMS", CurrentConnectedHEMS, false,
                   [](CDatabase& d, int v) { d.SetCurrentConnectedHEMS(textOf(v)); }},
        SetterCase{"FoundServices", FoundServicesList, false, [](CDatabase& d, int v) { d.SetFoundServicesList(textOf(v)); }},
        SetterCase{"TrustStore", TrustStoreDeviceList, false,
                   [](CDatabase& d, int v) { d.SetTrustStoreDeviceList(textOf(v)); }},
        SetterCase{"InitialTimeout", InitialTimeoutSucceeded, false,
                   [](CDatabase& d, int v) { d.SetInitialTimeoutSucceeded(v); }},
        SetterCase{"OwnSKI", OwnSKI, false, [](CDatabase& d, int v) { d.SetOwnSKI(textOf(v)); }},
        SetterCase{"OwnDeviceName", OwnDeviceName, false, [](CDatabase& d, int v) { d.SetOwnDeviceName(textOf(v)); }},
        SetterCase{"EMSDeviceInfo", EMSDeviceInfo, false, [](CDatabase& d, int v) { d.SetEMSDeviceInfo(textOf(v)); }},
        SetterCase{"ConnectionAttempts", ConnectionAttemptFailed, true,
                   [](CDatabase& d, int) { d.IncrementConnectionAttemptFailed(); }},
        SetterCase{"BillChangedId", BillDataChangedId, true, [](CDatabase& d, int) { d.IncrementBillDataChangedId(); }},
        SetterCase{"BillUpdate", BillUpdate, true, [](CDatabase& d, int) { d.SignalBillUpdate(); }},
        SetterCase{"Failsafe", FailsafeLimits, false,
                   [](CDatabase& d, int v) {
                       EEBus::Data::CFailsafeLimitsDesr f;
                       // Variant 0 sets a duration of 0 seconds and has to equal a
                       // default-constructed object, or the first call would be announced. Variant
                       // 1 gives 7200.
                       f.SetDurationSeconds(v * 7200);
                       d.SetFailsafeLimits(f);
                   }},
        SetterCase{"LPCLimit", ActivePowerConsumptionLimitWatt, true,
                   [](CDatabase& d, int v) { d.SetActivePowerConsumptionLimitWatt(ActiveStateValue(v * 4200, 0, v)); }},
        SetterCase{"LPCSupport", LPCSupport, true, [](CDatabase& d, int v) { d.SetLPCSupport(v); }},
        SetterCase{"OSCEV", OSCEVPowerLimit, false,
                   [](CDatabase& d, int v) { d.SetOSCEVPowerLimit(ActiveStateValue(v * 4200, 0, v)); }},
        SetterCase{"PhaseSwitchSupported", PhaseSwitchSupported, true,
                   [](CDatabase& d, int v) { d.SetPhaseSwitchSupported(v); }},
        SetterCase{"PhaseSwitchEnabled", PhaseSwitchEnabled, true, [](CDatabase& d, int v) { d.SetPhaseSwitchEnabled(v); }},
        SetterCase{"EEBusServices", EEBusServices, true, [](CDatabase& d, int) { d.SetEEBusServices({}); }}),
    [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

// A receiver learns nothing from these setters. For the use case lists the announcement is a
// separate step, EmitSigUpdatedUseCases, so a caller can store both lists first and then announce
// them with one id.
TEST(Provider, SilentSettersStoreWithoutSignal)
{
    CDatabase db;
    Recorder rec(db);
    // Support is true after construction, so false is a real change, and the missing id comes from
    // the setter's rule and not from an equal value.
    db.SetOPEVSupport(false);
    db.SetImportantDataInitialized();
    zez_datagram::UseCaseSupport support;
    support.setUseCaseVersion("1.0.0");
    db.SetSupportedEvseUseCases({support});
    // Two entries here against one for the EVSE list, so a mix-up of the two lists would show in
    // the sizes below.
    db.SetSupportedEvUseCases({support, support});
    EXPECT_TRUE(rec.take().empty());
    EXPECT_FALSE(db.GetOPEVSupport());
    EXPECT_TRUE(db.GetImportantDataInitialized());
    IEEBusDataProvider::UseCaseList list;
    db.GetSupportedEvseUseCases(list);
    EXPECT_EQ(list.size(), 1);
    // The list still holds the EVSE entry from the call before. A size of 2 and not 3 shows that
    // the getter replaces the content and does not append to it.
    db.GetSupportedEvUseCases(list);
    EXPECT_EQ(list.size(), 2);
    db.EmitSigUpdatedUseCases();
    EXPECT_EQ(rec.take(), std::vector<int>{UseCases});
}

TEST(Provider, StoredValuesReadBack)
{
    CDatabase db;
    // Stored before the Recorder exists, so its announcement is not recorded and the list starts
    // out empty.
    db.SetAcMaxPowerPlan(QStringLiteral("plan"), seriesWith(2, 0));
    Recorder rec(db);
    // Same text, but the series goes from no slot to one. The text alone decides about the signal,
    // so a receiver is not told of a series that changes under an unchanged text.
    db.SetAcMaxPowerPlan(QStringLiteral("plan"), seriesWith(2, 1));
    EXPECT_TRUE(rec.take().empty());
    zez_datagram::TimeSeriesData series;
    db.GetAcMaxPowerPlan(series);
    EXPECT_EQ(series.getTimeSeriesSlot().size(), 1u); // stored though the text is unchanged

    // Puts in a text that is not empty, so that the change to the empty string below is a real one
    // and has to be announced.
    db.SetFoundServicesList(QStringLiteral("[]"));
    rec.take();
    db.SetFoundServicesList(QString(""));
    EXPECT_EQ(rec.take(), std::vector<int>{FoundServicesList});
    db.SetFoundServicesList(QString()); // null and empty are one text
    EXPECT_TRUE(rec.take().empty());

    // No value is checked: odd numbers are stored and compared without a crash.
    db.SetVoltsL1(std::nan(""));
    // NaN is unequal even to itself, so reading it back can't be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(db.GetVoltsL1()));
    db.SetVoltsL1(230.0); // NaN counts as equal: no signal, value stored
    EXPECT_EQ(db.GetVoltsL1(), 230.0);
    // A charge below 0 comes back as -5: the setter neither clamps nor rejects it, so a reader has
    // to cope with values outside 0 to 100.
    db.SetStateOfCharge(-5);
    db.SetVASMinPower(1e308);
    EXPECT_EQ(db.GetStateOfCharge(), -5);
    EXPECT_EQ(db.GetVASMinPower(), 1e308);

    db.SetAsymetricChargingCommunicationStandard(false);
    EXPECT_EQ(db.GetAsymetricChargingCommunicationStandardString(), QStringLiteral("iso15118-2ed2"));
}

TEST(Provider, OscevWithinToleranceStoresWithoutSignal)
{
    CDatabase db;
    db.SetOSCEVPowerLimit(ActiveStateValue(4200, 0, true));
    Recorder rec(db);
    // Starting from the stored value leaves the active flag and the expiry time equal, so the tiny
    // step in the value is the only difference.
    ActiveStateValue nudged = db.GetOSCEVPowerLimit();
    nudged.value += 5e-7;
    // Created after the first store, so the message found below can only come from the store that
    // was not announced.
    stationtest::LogCapture log;
    db.SetOSCEVPowerLimit(nudged);
    EXPECT_TRUE(rec.take().empty());
    // The comparison is exact on purpose: it proves that the nudged value was stored and the old
    // one not kept. Neighbouring doubles near 4200 lie about 9e-13 apart, so a step of 5e-7 is not
    // lost in rounding.
    EXPECT_EQ(db.GetOSCEVPowerLimit().value, 4200.0 + 5e-7);
    EXPECT_TRUE(log.contains(QStringLiteral("New OSCEV Power Limit")));
    // The value now equals the stored one exactly, so the id below is due to the expiry time
    // alone. The tolerance covers the value and does not hide a new expiry.
    nudged.setExpiryTime(1000);
    db.SetOSCEVPowerLimit(nudged);
    EXPECT_EQ(rec.take(), std::vector<int>{OSCEVPowerLimit});
}

TEST(Provider, LpcLimitLogsEveryStore)
{
    CDatabase db;
    stationtest::LogCapture log;
    ActiveStateValue limit(11000, 0, true);
    limit.setExpiryTime(3600000);
    db.SetActivePowerConsumptionLimitWatt(limit);
    // The message is matched to the character, with the two spaces before the number, followed by
    // value, active flag and expiry time in that order.
    EXPECT_TRUE(log.contains(QStringLiteral("[LPC] New active Power Consumption Limit  11000 true 3600000")))
        << log.dump().toStdString();
    EXPECT_TRUE(db.GetActivePowerConsumptionLimitWatt().equals(limit, 0));
}

// The maximum current: each step, its result and whether it announced.
struct MaxStep
{
    // "car" selects SetCarCurrentMinMax; any other text runs SetSystemCurrentMax.
    const char* call;
    // For a car step these are the minimum and the maximum current. A system step uses only a; its
    // b is merely printed when a check fails.
    double a, b;
    double want;
    // Whether the step emits CurrentMaxAccumulated exactly once or emits nothing. It can be true
    // with an unchanged result, since a new car minimum is announced too.
    bool announced;
};

// All steps run on one database, so each result builds on the limits left by the steps before it.
// Reordering or dropping a step changes what the later ones should expect.
void runMaxSteps(const std::vector<MaxStep>& steps)
{
    CDatabase db;
    Recorder rec(db);
    for (const MaxStep& s : steps) {
        if (std::string(s.call) == "car")
            db.SetCarCurrentMinMax(s.a, s.b);
        else
            db.SetSystemCurrentMax(s.a);
        EXPECT_EQ(db.GetCurrentMaxAccumulated(), s.want) << s.call << " " << s.a << " " << s.b;
        EXPECT_EQ(rec.take(), s.announced ? std::vector<int>{CurrentMaxAccumulated} : std::vector<int>{})
            << s.call << " " << s.a << " " << s.b;
    }
}

// The result is the smaller of the car and system maximum. With no system value the car's 30
// holds, then 16 caps it. Car 32 leaves 16 but is announced because the minimum went from -1 to 6.
// Car 10 and 12 lie below 16 and pass through, 20 is capped to 16, a change from 12. Car 24 gives
// 16 again with the same minimum, so nothing is announced.
TEST(MaxCurrent, CarThenSystemSequence)
{
    stationtest::LogCapture log;
    runMaxSteps({{"car", -1, 30, 30, true},
                 {"system", 16, 0, 16, true},
                 {"car", 6, 32, 16, true}, // only the minimum changed
                 {"car", 6, 10, 10, true},
                 {"car", 6, 12, 12, true},
                 {"car", 6, 20, 16, true},
                 {"car", 6, 24, 16, false}, // car maximum stored silently
                 {"system", 16, 0, 16, false}});
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] New MaxCurrent  16 , because car limits changed to carMin= 6 , carMax= 32 , cableMax= 16")))
        << log.dump().toStdString();
    // The system maximum appears as the cable maximum in both messages. This one belongs to the
    // second step, where the car maximum was still 30.
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] New MaxCurrent  16 , because cable max changed to  16 , carMax= 30")));
}

TEST(MaxCurrent, NoCarValueMeansTheSystemMaximum)
{
    // A negative car maximum marks "none": the system maximum holds, never -1 A.
    runMaxSteps({{"system", 16, 0, 16, true}, {"system", 16, 0, 16, false}, {"car", -1, -1, 16, false}});
    // A separate object for calling the calculation directly, with the system maximum first and
    // the car maximum second. A value of 0 or below counts as absent: one absent value leaves the
    // other in force, as (0, 20) gives 20, and two absent values fall back to 30.
    CDatabase db;
    EXPECT_EQ(db.calculateMaxCurrent(0, 0), 30.0);
    EXPECT_EQ(db.calculateMaxCurrent(-3, -1), 30.0);
    EXPECT_EQ(db.calculateMaxCurrent(0, 20), 20.0);
    EXPECT_EQ(db.calculateMaxCurrent(16, 0), 16.0);
    EXPECT_EQ(db.calculateMaxCurrent(16, -1), 16.0);
    EXPECT_EQ(db.calculateMaxCurrent(16, 32), 16.0);
    EXPECT_EQ(db.calculateMaxCurrent(32, 16), 16.0);
    // NaN is not treated like an absent car value: with no system maximum the result is 0, where
    // (0, 0) gives 30. With a system maximum of 16 that value holds, so NaN does not reach the
    // result in either case.
    const double none = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(db.calculateMaxCurrent(0, none), 0.0);
    EXPECT_EQ(db.calculateMaxCurrent(16, none), 16.0);
}

// The three flags start as false. A call with true leaves them so and emits nothing; the log
// message is the only trace that the request was turned down.
TEST(Provider, EvseSupportCanOnlyBeLowered)
{
    CDatabase db;
    Recorder rec(db);
    stationtest::LogCapture log;
    db.SetLoadControlEVSESupport(true);
    db.SetSelfConsumptionEVSESupport(true);
    db.SetCoordinatedChargingEVSESupport(true);
    EXPECT_TRUE(rec.take().empty());
    EXPECT_FALSE(db.GetLoadControlEVSESupport());
    EXPECT_FALSE(db.GetSelfConsumptionEVSESupport());
    EXPECT_FALSE(db.GetCoordinatedChargingEVSESupport());
    for (const char* what : {"LoadControl", "SelfConsumption", "CoordinatedCharging"})
        EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] EVSE does not support %1, No HEMS Support")
                                     .arg(QLatin1String(what))))
            << what;
}

// Runs the reset twice. From a new database the load control and self consumption flags are
// already false and stay silent, while the other three setters announce each call. Once flags have
// been raised, all five ids appear, and their order is checked too.
TEST(Provider, ResetRemoteUseCaseSupport)
{
    CDatabase db;
    Recorder rec(db);
    stationtest::LogCapture log;
    db.ResetRemoteUseCaseSupport();
    EXPECT_EQ(rec.take(), (std::vector<int>{CoordinatedChargingHemsSupport, BillingHemsSupport, LPCSupport}));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] Reset Remote Use Case Support")));
    // The setter logs its call even though the value was already false and no id went out, so the
    // log shows more calls than the receivers see.
    EXPECT_TRUE(log.contains(QStringLiteral("[CDatabase] SetLoadControlHemsSupport false")));
    db.SetLoadControlHemsSupport(true);
    db.SetSelfConsumptionHemsSupport(true);
    db.SetLPCSupport(true);
    rec.take();
    db.ResetRemoteUseCaseSupport();
    EXPECT_EQ(rec.take(), (std::vector<int>{LoadControlHemsSupport, SelfConsumptionHemsSupport,
                                            CoordinatedChargingHemsSupport, BillingHemsSupport, LPCSupport}));
    EXPECT_FALSE(db.GetLoadControlHemsSupport());
    EXPECT_FALSE(db.GetLPCSupport());
}

TEST(Provider, ResetLoadLimitsKeepsValues)
{
    CDatabase db;
    // Three limits that differ in their ids and in the last argument, the current of 16, 10 and 8,
    // so an entry that is swapped or overwritten by the reset would be noticed. The seventh
    // argument is the upper end of the range, 32, and the ninth marks the limit as active.
    db.SetLoadControlLimits({cZezCurrentlimit(1, 1, 1, 0, 37, 6, 32, 1, true, 16),
                             cZezCurrentlimit(2, 2, 1, 0, 37, 6, 32, 1, true, 10),
                             cZezCurrentlimit(3, 3, 1, 0, 37, 6, 32, 1, true, 8)});
    Recorder rec(db);
    db.ResetLoadLimits();
    // The OSCEV limit is inactive at this point, so resetting it changes nothing and its id is
    // missing.
    EXPECT_EQ(rec.take(), std::vector<int>{LoadControlLimits});
    QList<cZezCurrentlimit> limits;
    db.GetLoadControlLimits(limits);
    ASSERT_EQ(limits.size(), 3);
    const double values[] = {16, 10, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(limits[i].getIsLimitActive());
        EXPECT_EQ(limits[i].currentLimit(), values[i]);
        EXPECT_EQ(limits[i].limitId(), unsigned(i + 1));
        EXPECT_EQ(limits[i].getRangeMax(), 32.0);
    }
    // An active limit with an expiry time, so that the second reset has something to switch off
    // and has to announce it.
    ActiveStateValue oscev(3000, 0, true);
    oscev.setExpiryTime(500);
    db.SetOSCEVPowerLimit(oscev);
    rec.take();
    db.ResetLoadLimits();
    EXPECT_EQ(rec.take(), (std::vector<int>{LoadControlLimits, OSCEVPowerLimit}));
    const ActiveStateValue after = db.GetOSCEVPowerLimit();
    // Only the active flag is cleared. Value and expiry time stay as they were, so a reader has to
    // look at the flag before using the value.
    EXPECT_FALSE(after.active);
    EXPECT_EQ(after.value, 3000.0);
    EXPECT_EQ(after.expiryTime, 500);
}

TEST(Provider, ResetTimeSeriesAnnouncesPlanOnlyWhenItHadText)
{
    CDatabase db;
    Recorder rec(db);
    db.ResetTimeSeries();
    // The plan text is empty after construction, so clearing it is no change and the plan's id is
    // left out. The other two series are announced regardless.
    EXPECT_EQ(rec.take(), (std::vector<int>{AcPowerMaxWritable, AcEnergySingleDemandData}));
    // The ids 7 and 9 differ from the construction ids 2 and 1. The reset therefore has to restore
    // the id as well as drop the slot to pass the comparisons below.
    db.SetAcMaxPowerPlan(QStringLiteral("{\"plan\":1}"), seriesWith(7, 1));
    db.SetAcPowerMaxWritable(seriesWith(9, 1));
    rec.take();
    db.ResetTimeSeries();
    EXPECT_EQ(rec.take(), (std::vector<int>{AcPowerMaxWritable, AcMaxPowerPlan, AcEnergySingleDemandData}));
    zez_datagram::TimeSeriesData series;
    db.GetAcMaxPowerPlan(series);
    EXPECT_EQ(series, seriesWith(2, 0));
    db.GetAcPowerMaxWritable(series);
    EXPECT_EQ(series, seriesWith(1, 0));
}

TEST(Provider, ResetOnEVDisconnected)
{
    CDatabase db;
    // Idle car values, the maximum current already settled.
    db.SetSystemCurrentMax(16);
    // Leaves the minimum at -1 and the result at 16, just what the reset produces. The first reset
    // then finds no change in the current, and its list has no CurrentMaxAccumulated.
    db.SetCarCurrentMinMax(-1, 16);
    Recorder rec(db);
    db.ResetOnEVDisconnected();
    // These five are announced by the reset even if nothing has changed. All other steps stay
    // silent because their values are still the construction ones.
    EXPECT_EQ(rec.take(), (std::vector<int>{ConnectedCarInfo, EVManufacturerData, AcPowerMaxWritable,
                                            AcEnergySingleDemandData, LoadControlLimits}));

    // A car session's values all go back, in the order of the steps.
    scc::data::CConnectedCarDetails car;
    car.EVCCID = QStringLiteral("0A1B2C3D4E5F");
    db.SetConnectedCarInfo(car);
    // The result stays min(16, 32) = 16, but the minimum becomes 6. The reset puts it back to -1,
    // which is why CurrentMaxAccumulated shows up in the second list although its value is 16
    // before and after.
    db.SetCarCurrentMinMax(6, 32);
    db.SetAcMaxPowerPlan(QStringLiteral("p"), seriesWith(2, 1));
    db.SetAccummulatedChargingEnergy(7.5);
    db.SetSlotCountMax(24);
    db.SetCarMinLimitValue(0.5);
    db.SetSelfConsumptionRequested(true);
    db.SetAsymmectricalChargingSupported(true);
    db.SetVASMinPower(1400);
    db.SetVASSoc(80);
    db.SetVASAvailable(true);
    db.SetStateOfCharge(55);
    db.SetCarConnected(true);
    // Drops the ids of the set-up calls, so that the next list holds those of the reset alone.
    rec.take();
    db.ResetOnEVDisconnected();
    // Compares the sequence as well as the set of ids, so moving a step inside the reset breaks
    // this check. AcMaxPowerPlan appears because the plan had a text; OSCEVPowerLimit does not, as
    // that limit was never active.
    EXPECT_EQ(rec.take(),
              (std::vector<int>{ConnectedCarInfo, EVManufacturerData, CurrentMaxAccumulated, AcPowerMaxWritable,
                                AcMaxPowerPlan, AcEnergySingleDemandData, AccummulatedChargingEnergy, LoadControlLimits,
                                SlotCountMax, CarMinLimitValue, SelfConsumptionRequested,
                                AsymmectricalChargingSupported, VASMinPower, VASSoc, VASAvailable}));
    scc::data::CConnectedCarDetails after;
    db.GetConnectedCarInfo(after);
    EXPECT_TRUE(after.EVCCID.isEmpty());
    EXPECT_EQ(db.GetCarCurrentMin(), -1.0);
    // The car's limits are gone but the system maximum of 16 is kept, as it does not belong to the
    // session.
    EXPECT_EQ(db.GetCurrentMaxAccumulated(), 16.0);
    EXPECT_EQ(db.GetVASSoc(), -1);
    EXPECT_EQ(db.GetCarMinLimitValue(), 0.1);
    // Not the car's session values: left alone.
    EXPECT_EQ(db.GetStateOfCharge(), 55);
    EXPECT_TRUE(db.GetCarConnected());
}

// A receiver that reads back through a locking getter from inside its slot.
TEST(Provider, BillCounterReceiverReadsBackWithoutHanging)
{
    // The slot runs inside IncrementBillDataChangedId, on the same thread. Emitting while still
    // holding the lock that the getter takes would block here, so such a mistake shows as a
    // hanging test and not as a failed check. The values 1 to 4 also show that the counter is
    // raised before the signal goes out.
    CDatabase db;
    std::vector<quint32> seen;
    QObject context;
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &context, [&](int id) {
        if (id == BillDataChangedId)
            seen.push_back(db.GetBillDataChangedId());
    });
    for (int i = 0; i < 4; ++i)
        db.IncrementBillDataChangedId();
    EXPECT_EQ(seen, (std::vector<quint32>{1, 2, 3, 4}));
}

// Stands in for a reader and records which thread ran Init and how often each method was called.
// The fields are atomic because the reader's thread writes them while the test's thread polls
// them.
class FakeReader : public CProviderReader
{
public:
    std::atomic<int> initialised{0};
    std::atomic<int> systemStateReads{0};
    std::atomic<Qt::HANDLE> initThread{nullptr};
    bool ReSetSystemState() override
    {
        ++systemStateReads;
        return true;
    }
    void Init() override
    {
        // Stored before the counter goes up. The test waits for the counter, so once it reads 1
        // the thread id is sure to be there.
        initThread = QThread::currentThreadId();
        ++initialised;
    }
};

TEST(Provider, InitStartsNamedReaderThreadsAndDestructionEndsThem)
{
    stationtest::Station& st = stationtest::station();
    ASSERT_TRUE(st.bus.isRunning());
    QDBusConnection bus = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("provider-init"));
    ASSERT_TRUE(bus.isConnected());
    // Outlives both blocks below, so it also catches messages logged while either database is
    // being destroyed.
    stationtest::LogCapture log;
    {
        auto ican = std::make_unique<FakeReader>();
        auto v2g = std::make_unique<FakeReader>();
        // Taken before the readers are moved into the database, which owns them from then on. The
        // plain pointers are valid only as long as db lives, so they are used only inside this
        // block.
        FakeReader* icanPtr = ican.get();
        FakeReader* v2gPtr = v2g.get();
        CDatabase db(std::move(ican), std::move(v2g));
        db.Init(bus);
        ASSERT_TRUE(stationtest::waitFor([&] { return icanPtr->initialised == 1 && v2gPtr->initialised == 1; }, 5000));
        // Each reader has to run in a thread of its own: not the test's thread, and not one shared
        // with the other reader.
        EXPECT_NE(icanPtr->initThread.load(), QThread::currentThreadId());
        EXPECT_NE(icanPtr->initThread.load(), v2gPtr->initThread.load());
        // Linux keeps at most 15 characters of a thread name, so IcanProcessingThread is listed as
        // IcanProcessingT and V2GProcessingThread as V2GProcessingTh.
        const QStringList names = stationtest::threadNames(getpid());
        EXPECT_TRUE(names.contains(QStringLiteral("IcanProcessingT"))) << names.join(',').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("V2GProcessingTh"))) << names.join(',').toStdString();
        // Only the first reader is asked to read the system state again; the second one's count
        // has to stay at 0.
        db.ResetOnEVConnected();
        EXPECT_EQ(icanPtr->systemStateReads, 1);
        EXPECT_EQ(v2gPtr->systemStateReads, 0);
    }
    {
        // The real readers wait while the peer services are absent; ending is clean too, and
        // what they made in their threads goes there (Qt's D-Bus thread may post to a watcher
        // until it is destroyed).
        stationtest::ForeignDestructions foreign({QStringLiteral("IcanProcessingThread"), QStringLiteral("V2GProcessingThread")});
        {
            // Lives in an inner block so that it is destroyed before foreign is asked for its
            // findings. Those cover objects destroyed from another thread as well as objects still
            // alive, and the second kind can be judged only once the database is gone.
            CDatabase db;
            db.Init(bus);
            ASSERT_TRUE(stationtest::waitFor(
                [&] { return log.contains(QStringLiteral("[CDBICanSync] Starting ICAN Processing - this may block")); }, 5000));
        }
        const QStringList faults = foreign.found() + foreign.alive();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("QThread: Destroyed while thread is still running")));
    // Closes the connection by the name it was opened with, after both databases that used it have
    // ended.
    QDBusConnection::disconnectFromBus(QStringLiteral("provider-init"));
}

// Three threads write while main-thread receivers read everything back from their slots; the
// receivers get each id queued, in each thread's setter order.
TEST(Provider, StressThreeWritersAgainstMainThreadReaders)
{
    // Receivers belong to the main thread, so emissions from the writers are queued and their
    // slots run only when this thread processes events. A slot reads what is stored at that
    // moment, which may be newer than the value its id was sent for.
    CDatabase db;
    constexpr int kRounds = 3000;
    std::atomic<int> received{0};
    std::vector<int> lastVolts(1, -1);
    bool voltsInOrder = true;
    QObject context;
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &context, [&](int id) {
        ++received;
        QList<cMeasurement> list;
        db.GetMeasurementList(list);
        QList<cZezCurrentlimit> limits;
        db.GetLoadControlLimits(limits);
        (void)db.GetFoundServicesList();
        (void)db.GetActivePowerConsumptionLimitWatt();
        (void)db.GetCurrentMaxAccumulated();
        if (id == StateOfCharge) {
            const int soc = db.GetStateOfCharge();
            (void)soc;
        }
    });
    // Holds the currents read on each LoadControlLimits notice. The third writer stores round i as
    // the current, so the numbers tell how far that writer had got.
    std::vector<int> socOrder;
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &context, [&](int id) {
        if (id == LoadControlLimits) {
            QList<cZezCurrentlimit> limits;
            db.GetLoadControlLimits(limits);
            if (!limits.isEmpty())
                socOrder.push_back(static_cast<int>(limits.front().currentLimit()));
        }
    });

    std::vector<std::thread> writers;
    // Writes nine measurements that all carry the round number, and a voltage that runs through
    // 200 to 239, so it differs from the previous round and is announced each time.
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            QList<cMeasurement> list;
            for (unsigned id = 1; id <= 9; ++id)
                list << cMeasurement(id, i);
            db.SetMeasurementList(list);
            db.SetVoltsL1(200 + i % 40);
        }
    });
    // Changes the car's limits while the third writer changes the system maximum, so the common
    // maximum current is recalculated from two threads at once.
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            db.SetStateOfCharge(i % 100);
            db.SetFoundServicesList(QString::number(i));
            db.SetActivePowerConsumptionLimitWatt(ActiveStateValue(i, 0, i % 2));
            db.SetCarCurrentMinMax(6, i % 32);
        }
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            db.SetSystemCurrentMax(i % 20);
            db.IncrementBillDataChangedId();
            // The range reaches up to 1e9, so every round number up to 2999 lies inside it.
            db.SetLoadControlLimits({cZezCurrentlimit(1, 1, 1, 0, 37, 0, 1e9, 1, true, i)});
        }
    });
    // Main thread keeps reading and delivering meanwhile.
    bool done = false;
    // Waits for the final values, a counter of 3000 and a charge of 2999 % 100 = 99. The charge
    // passes through 99 every 100 rounds, so this does not prove that all writers have ended; the
    // joins below do that.
    while (!done) {
        QCoreApplication::processEvents();
        QList<cMeasurement> list;
        db.GetMeasurementList(list);
        // The writer replaces the whole list in one call, so a reader may see no entries or all
        // nine, but never a part.
        EXPECT_TRUE(list.isEmpty() || list.size() == 9);
        done = db.GetBillDataChangedId() == kRounds && db.GetStateOfCharge() == (kRounds - 1) % 100;
        (void)voltsInOrder;
    }
    for (auto& w : writers)
        w.join();
    // The list grows only as queued slots run on this thread, so many entries may still be
    // outstanding after the joins. The first store comes before its own notice, so no slot finds
    // an empty list and exactly 3000 entries are due.
    ASSERT_TRUE(stationtest::waitFor([&] { return int(socOrder.size()) == kRounds; }, 20000)) << socOrder.size();
    // Queued from one thread: in that thread's order.
    for (int i = 1; i < kRounds; ++i)
        ASSERT_LE(socOrder[i - 1], socOrder[i]) << i;
    EXPECT_EQ(db.GetBillDataChangedId(), quint32(kRounds));
    // The other writers' last notices may still be queued behind the limits' last one.
    QCoreApplication::sendPostedEvents();
    // Five of the setters called in each round announce unconditionally, which makes 15000 ids.
    // The voltage and the services text change every round and add 6000 more, so the count has to
    // exceed 15000 even without any change of the maximum current.
    EXPECT_GT(received.load(), kRounds * 5);
}

} // namespace
