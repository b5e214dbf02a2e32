// The provider's co-processor and SECC readers in their threads against the peer fakes on the
// private bus, and their JSON handlers against a provider of their own.
#include "LiveDataFakes.h"

#include "provider/CDBICanSync.h"
#include "provider/CDBV2GSync.h"

#include "clients/secc/SccDbusInterface.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/VaultKeeper.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace livedata;

namespace {

// Keeps the order of the stored map, so a comparison with a vector checks the order of the ids as
// well as their presence.
std::vector<int> idsOf(const CDatabase& db)
{
    QList<cCurrentMeasurementId> map;
    db.GetElectricalConnectionIdMap(map);
    std::vector<int> ids;
    for (const cCurrentMeasurementId& entry : map)
        ids.push_back(entry.id());
    return ids;
}

// Keyed by measurement id, so the order of the list does not matter here. Tests read it with at(),
// which throws for an id the provider did not deliver and so fails the test instead of yielding a
// silent 0.
std::map<unsigned, double> valuesOf(const CDatabase& db)
{
    QList<cMeasurement> list;
    db.GetMeasurementList(list);
    std::map<unsigned, double> values;
    for (const cMeasurement& m : list)
        values[m.id()] = m.value();
    return values;
}

// Returns the limit ids in the order the provider lists them; the tests compare that order too.
std::vector<unsigned> limitIdsOf(const CDatabase& db)
{
    QList<cZezCurrentlimit> limits;
    db.GetLoadControlLimits(limits);
    std::vector<unsigned> ids;
    for (const cZezCurrentlimit& limit : limits)
        ids.push_back(limit.limitId());
    return ids;
}

// A provider whose readers run for real, started once the fakes publish what the test set.
class ReaderTest : public ::testing::Test
{
protected:
    // Takes both service names off the bus first, because the fakes are shared between tests and a
    // name left over would let the readers start before the test has published its values. A
    // failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(setRegistered(kCoprocessor, false));
        ASSERT_TRUE(setRegistered(kScc, false));
        fakes().clearCalls();
        // A named connection of the test's own, removed again by the same name in TearDown.
        // Without the removal the next connectToBus with this name would return the old
        // connection.
        bus = QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("livedata-test"));
    }
    void TearDown() override
    {
        // The provider was handed this connection in Init, so it is destroyed before the
        // connection is dropped.
        db.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("livedata-test"));
    }
    // Called by the test after publishing, so that each test decides whether the services are
    // already there when the readers take their first look.
    void start()
    {
        db = std::make_unique<CDatabase>();
        // The recorder is attached between construction and Init. Attached after Init, it could
        // miss updates of the first read, which runs in another thread.
        updates = std::make_unique<Updates>(*db);
        db->Init(bus);
    }

    // QDBusConnection has no default constructor; the empty name only fills the member until SetUp
    // connects it.
    QDBusConnection bus{QString()};
    std::unique_ptr<CDatabase> db;
    std::unique_ptr<Updates> updates;
};

// ---- iCAN ----

TEST_F(ReaderTest, ICanFullReadStoresPhasesLimitsAndThenFollowsTheEnergySignal)
{
    // The properties are published before the name appears on the bus, so the reader cannot catch
    // a half-filled service.
    publishICan();
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    stationtest::LogCapture log;
    start();
    // The flag turns true only after a full read that succeeded, as the tests with no phase or
    // with system state 0 show. It is therefore the point from which stored values can be checked.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetImportantDataInitialized(); }, 5000));
    const QStringList names = stationtest::threadNames(getpid());
    // Linux keeps at most 15 characters of a thread name, and this text has exactly 15. A longer
    // expectation could never match.
    EXPECT_TRUE(names.contains(QStringLiteral("IcanProcessingT"))) << names.join(',').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Dbus is available - start reading immediately")));
    // Current and power ids come in pairs, phase by phase: 1 and 4 for L1, 2 and 5 for L2, 3 and 6
    // for L3. The energy id 7 and the total power id 8 close the list.
    EXPECT_EQ(idsOf(*db), (std::vector<int>{1, 4, 2, 5, 3, 6, 7, 8}));
    EXPECT_EQ(db->GetNumberOfConnectedPhases(), 3);
    // Three limits for each connected phase: nine here, six in the two-phase test below.
    EXPECT_EQ(limitIdsOf(*db), (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_DOUBLE_EQ(db->GetCurrentMaxAccumulated(), 16.0);
    EXPECT_DOUBLE_EQ(db->GetVoltsL1(), 230.0);
    EXPECT_EQ(db->GetDeviceDiagnosisOperatingStateEVSE(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] iCAN data successfully read!")));
    // Items one blank apart, each text with its own blanks.
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] New system limit:  16")));
    QList<cCurrentMeasurementId> map;
    db->GetElectricalConnectionIdMap(map);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] ID: 1 , phase:  %1").arg(map.at(0).measuredPhase())));

    // The first full read measured with the empty map; the signal uses the stored one. The
    // limits are the read's last queued update: the ones before it have arrived then.
    ASSERT_TRUE(updates->waitCount(LoadControlLimits, 1));
    // Cleared only after the last queued update has arrived; otherwise a late measurement update
    // of the full read would satisfy the wait for the signal below.
    updates->clear();
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {kEnergy}));
    ASSERT_TRUE(updates->waitCount(MeasurementList, 1));
    const auto values = valuesOf(*db);
    // The values agree with 230 V: 16 A gives 3680 W on L1, 14 A gives 3220 W on L3. Id 8 is the
    // sum over the phases, 10350 W. Id 7 comes from the provider's accumulated charging energy and
    // not from this text, so it is still 0.
    EXPECT_EQ(values.at(1), 16.0);
    EXPECT_EQ(values.at(4), 3680.0);
    EXPECT_EQ(values.at(3), 14.0);
    EXPECT_EQ(values.at(8), 3680.0 + 3450.0 + 3220.0);
    EXPECT_EQ(values.at(7), 0.0);

    // System state and current limit follow their signals.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanStateSystem"), {5u}));
    // System state 5 maps to operating state 2. The full read left 0, so only the signal can bring
    // this value.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetDeviceDiagnosisOperatingStateEVSE() == 2; }, 5000));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentLimitChanged"),
                                   {QStringLiteral(R"({"SystemLimit":10})")}));
    // The full read stored 16, so seeing 10 proves that the limit came from the text carried by
    // the signal.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetCurrentMaxAccumulated() == 10.0; }, 5000));
}

TEST_F(ReaderTest, ICanTwoPhasesGiveTheirIdsInPhaseOrderAndSixLimits)
{
    // L1 and L3 are connected and L2 is missing, so the test can tell skipping a phase from merely
    // counting phases.
    publishICan(chargingState(1, 0, 1));
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    stationtest::LogCapture log;
    start();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetImportantDataInitialized(); }, 5000));
    // The ids stay tied to their phase: without L2 the ids 2 and 5 drop out, and L3 keeps 3 and 6
    // instead of moving up. The limit ids below, in contrast, are numbered through from 1 to 6.
    EXPECT_EQ(idsOf(*db), (std::vector<int>{1, 4, 3, 6, 7, 8}));
    EXPECT_EQ(limitIdsOf(*db), (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(db->GetNumberOfConnectedPhases(), 2);
    QList<cCurrentMeasurementId> map;
    db->GetElectricalConnectionIdMap(map);
    // Index 4 is the entry with id 7, the first one that belongs to no single phase. It names the
    // phase set for two phases, even though the connected ones are L1 and L3.
    EXPECT_EQ(map.at(4).measuredPhase(), zez_datagram::ElectricalConnectionPhaseName::ab); // the phase set L12
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] 2 Phase system detected")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Did not detect phase L2")));
}

TEST_F(ReaderTest, ICanWithoutPhaseRetriesEverySecondUntilARead)
{
    // With no phase detected the full read fails as a whole. It must then publish neither the id
    // map nor the limits, as the two zero counts below check.
    publishICan(chargingState(0, 0, 0));
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    stationtest::LogCapture log;
    start();
    // Two failures are awaited, not one, because the first could come from the initial read alone;
    // the second proves that the retry repeats.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.count(QStringLiteral("[CDBICanSync] iCAN data not successfully read - try again")) >= 2; },
        5000));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Did not detect phase L1")));
    EXPECT_FALSE(db->GetImportantDataInitialized());
    EXPECT_EQ(updates->count(ElectricalConnectionIdMap), 0);
    EXPECT_EQ(updates->count(LoadControlLimits), 0);
    // Nothing but the retry reads again.
    fakes().storeProperty(kICan, QStringLiteral("propjIcanStateCharging"), chargingState(1, 0, 0));
    // Three seconds leave room for the one-second retry to come round and complete. The fake sends
    // no change signal for the stored property, so the new phase can be found only by reading
    // again.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetImportantDataInitialized(); }, 3000));
    EXPECT_EQ(idsOf(*db), (std::vector<int>{1, 4, 7, 8}));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] 1 Phase system detected")));
}

TEST_F(ReaderTest, ICanPhaseChangeReReadsOnlyAfterTheFirstSuccess)
{
    // Starts with three phases, so that both an unchanged and a changed phase report can be sent
    // afterwards.
    publishICan();
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    start();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetImportantDataInitialized(); }, 5000));
    stationtest::LogCapture log;
    // The stored property already says one phase when the first signal still reports three. A
    // reader that read again on every signal would drop to four ids at once and log a
    // reinitialisation for a report that changed nothing.
    fakes().storeProperty(kICan, QStringLiteral("propjIcanStateCharging"), chargingState(1, 0, 0));
    // The same phases: nothing; changed phases: a full read.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanStateCharging"), {chargingState(1, 1, 1)}));
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanStateCharging"), {chargingState(1, 0, 0)}));
    ASSERT_TRUE(stationtest::waitFor([&] { return idsOf(*db).size() == 4; }, 5000));
    // Both signals have been handled by now, since the second one brought the four ids. A count of
    // 1 therefore means that the first was compared with the known phases and ignored.
    EXPECT_EQ(log.count(QStringLiteral("[CDBICanSync] ICAN Phase Data changed - reinitialize")), 1);
}

TEST_F(ReaderTest, ICanSystemStateFromTheServerThread)
{
    // The phases are valid and only the system state is 0, so the failure can be pinned to that
    // one step of the read.
    publishICan(chargingState(1, 1, 1), 0);
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    stationtest::LogCapture log;
    start();
    // State 0 fails the full read's system-state step, so the data stay uninitialised.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[CDBICanSync] System State not valid!")); }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Power Board is uninitialized")));
    EXPECT_FALSE(db->GetImportantDataInitialized());

    fakes().storeProperty(kICan, QStringLiteral("propIcanStateSystem"), 5u);
    db->ResetOnEVConnected(); // this thread reads through the reader's proxy
    // Checked without waiting: the reset fetches the system state before it returns. The state
    // went from 0 to 5, which maps to operating state 2.
    EXPECT_EQ(db->GetDeviceDiagnosisOperatingStateEVSE(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] New System state  5")));
}

TEST_F(ReaderTest, ICanRestartReadsOnceMoreAndHandlesEachSignalOnce)
{
    publishICan();
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    start();
    // The limits are the last update the full read queues. Waiting for them keeps its earlier
    // updates from being counted after the clear further down.
    ASSERT_TRUE(updates->waitCount(LoadControlLimits, 1)); // the full read's last update
    stationtest::LogCapture log;
    ASSERT_TRUE(setRegistered(kCoprocessor, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBICanSync] ICan Service was stopped during runtime")); }, 5000));
    // Losing the service must not empty the provider, so the eight ids of the three-phase read are
    // still there.
    EXPECT_EQ(idsOf(*db).size(), 8u); // values stay while the service is gone

    // The phases change while the service is away. The six ids afterwards can only come from a new
    // full read, not from values kept over the gap.
    fakes().storeProperty(kICan, QStringLiteral("propjIcanStateCharging"), chargingState(1, 1, 0));
    updates->clear();
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    ASSERT_TRUE(updates->waitCount(LoadControlLimits, 1));
    EXPECT_EQ(idsOf(*db).size(), 6u);
    // The capture began after the first read had finished, so the one match belongs to the
    // restart.
    EXPECT_EQ(log.count(QStringLiteral("[CDBICanSync] iCAN data successfully read!")), 1);

    updates->clear();
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {kEnergy}));
    ASSERT_TRUE(updates->waitCount(MeasurementList, 1));
    // A marker behind it: once it arrived, a second handling of the energy would have too.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanStateSystem"), {7u}));
    ASSERT_TRUE(updates->waitCount(DeviceDiagnosisOperatingStateEVSE, 1));
    // A proxy left over from before the restart would still be connected to the signal and make
    // this 2.
    EXPECT_EQ(updates->count(MeasurementList), 1);
}

// One registration seen twice, by the first look and by the watcher: the second proxy replaces
// the first, so no signal reaches the reader twice.
TEST_F(ReaderTest, ICanRegistrationReportedTwiceHandlesEachSignalOnce)
{
    publishICan();
    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    // Built with explicit readers and driven by hand in this thread; the fixture's own provider is
    // never started. The test can thus call the start handler twice in a row, which depends on
    // timing in the threaded setup.
    CDatabase provider(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    Updates seen(provider);
    CDBICanSync reader(provider);
    reader.onICanServiceStarted();
    reader.onICanServiceStarted();
    // Each call performs a complete read, so the limits are published twice. No wait is needed, as
    // the calls ran in this thread.
    ASSERT_EQ(seen.count(LoadControlLimits), 2);

    seen.clear();
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {kEnergy}));
    ASSERT_TRUE(seen.waitCount(MeasurementList, 1));
    // A marker behind it: once it arrived, a second handling of the energy would have too.
    ASSERT_TRUE(fakes().emitSignal(kICan, QStringLiteral("sigIcanStateSystem"), {7u}));
    ASSERT_TRUE(seen.waitCount(DeviceDiagnosisOperatingStateEVSE, 1));
    EXPECT_EQ(seen.count(MeasurementList), 1);
    // The marker is counted too: a leftover first proxy would double this signal just like the
    // energy.
    EXPECT_EQ(seen.count(DeviceDiagnosisOperatingStateEVSE), 1);
}

// The energy handler with the full three-phase map; each row one energy text.
struct EnergyCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    // The JSON object placed under the key L1. L2 and L3 are left out of the text.
    const char* l1;
    // Expected for id 1, with the sign the reader gives it.
    double current;
    // Expected for id 4 and also for id 8, since L1 is the only phase in the text and the total
    // equals its power.
    double power;
    // A log line that has to appear, or nullptr when the case does not check the log.
    const char* warning;
};

class ICanEnergy : public ::testing::TestWithParam<EnergyCase>
{
};

// Each field is judged on its own: a bad current leaves the power as it is, and the other way
// round. The handler is called directly, so no bus or thread is involved.
TEST_P(ICanEnergy, OutOfRangeAndWrongTypesCountAsZero)
{
    const EnergyCase& c = GetParam();
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBICanSync reader(db);
    QList<cCurrentMeasurementId> map;
    for (int id : {1, 4, 2, 5, 3, 6, 7, 8})
        map.append(cCurrentMeasurementId(eMeasurementIds(id), QStringLiteral("L1"), QStringLiteral("power"),
                                         QStringLiteral("W"), QStringLiteral("acPower"), 0, 0));
    // Must come before the handler call, which produces measurements for the ids in the stored
    // map; with an empty map the at() calls below would throw.
    db.SetElectricalConnectionIdMap(map);
    stationtest::LogCapture log;
    reader.onICanSig_IcanCurrentChanged(QStringLiteral(R"({"L1":%1})").arg(QLatin1String(c.l1)));
    const auto values = valuesOf(db);
    EXPECT_EQ(values.at(1), c.current);
    EXPECT_EQ(values.at(4), c.power);
    EXPECT_EQ(values.at(8), c.power);
    if (c.warning)
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << log.lines().join('\n').toStdString();
}

// The amperes come unsigned and the direction lies in the power: 16 A with -3680 W is stored as
// -16 A. A negative ampere value is therefore out of range and becomes 0, as do 40000 A and
// 20000000 W. Numbers in quotes are not converted: they count as 0 and log a warning. A missing
// voltage only warns and leaves current and power untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, ICanEnergy,
    ::testing::Values(EnergyCase{"plain", R"({"Ampere":16,"Power":3680,"Volts":230})", 16, 3680, nullptr},
                      EnergyCase{"feedBack", R"({"Ampere":16,"Power":-3680,"Volts":230})", -16, -3680, nullptr},
                      EnergyCase{"powerTooHigh", R"({"Ampere":16,"Power":20000000,"Volts":230})", 16, 0, nullptr},
                      EnergyCase{"currentTooHigh", R"({"Ampere":40000,"Power":3680,"Volts":230})", 0, 3680, nullptr},
                      EnergyCase{"negativeCurrent", R"({"Ampere":-1,"Power":3680,"Volts":230})", 0, 3680, nullptr},
                      EnergyCase{"currentText", R"({"Ampere":"16","Power":3680,"Volts":230})", 0, 3680,
                                 "[CDBICanSync] Could not get L1 current data"},
                      EnergyCase{"powerText", R"({"Ampere":16,"Power":"3680","Volts":230})", 16, 0,
                                 "[CDBICanSync] Could not get L1 power data"},
                      EnergyCase{"noVolts", R"({"Ampere":16,"Power":3680})", 16, 3680,
                                 "[CDBICanSync] Could not get L1 voltage data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ICanHandlers, VoltageRangeAndBillUpdateOncePerEnergyChange)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBICanSync reader(db);
    // Only the energy id is in the map, so the list holds this one measurement and the phases play
    // no part.
    db.SetElectricalConnectionIdMap({cCurrentMeasurementId(eChargedEnergy, QStringLiteral("L123"),
                                                           QStringLiteral("energy"), QStringLiteral("Wh"),
                                                           QStringLiteral("charge"), 0, 0)});
    Updates updates(db);
    // 40000 V is beyond the accepted range, so 0 is stored instead of the raw number.
    reader.setCurrentFromICanJson(QJsonDocument::fromJson(R"({"L1":{"Volts":40000}})").object());
    EXPECT_EQ(db.GetVoltsL1(), 0.0);
    EXPECT_EQ(updates.count(BillUpdate), 0); // 0.0 against 0.0
    db.SetAccummulatedChargingEnergy(1200.5);
    // An empty object still refreshes the energy measurement. The first call sees 1200.5 against 0
    // and reports a bill update; the second sees the same value and reports none.
    reader.setCurrentFromICanJson(QJsonObject());
    reader.setCurrentFromICanJson(QJsonObject());
    EXPECT_EQ(updates.count(BillUpdate), 1);
    EXPECT_EQ(valuesOf(db).at(7), 1200.5);
    // The change is about 1.2e-10, which an exact comparison would report as a second bill update.
    db.SetAccummulatedChargingEnergy(1200.5 * (1 + 1e-13)); // within the relative tolerance
    reader.setCurrentFromICanJson(QJsonObject());
    EXPECT_EQ(updates.count(BillUpdate), 1);
}

TEST(ICanHandlers, InvalidTextsChangeNothing)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBICanSync reader(db);
    // Set before the recorder is attached, so this change is not counted. It also gives the
    // refused texts something to overwrite: a limit wrongly read as 0 would show up below.
    db.SetSystemCurrentMax(16);
    Updates updates(db);
    stationtest::LogCapture log;
    // Valid JSON, but an array: the handler needs an object at the top.
    reader.onICanSig_IcanCurrentChanged(QStringLiteral("[1,2]"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Received invalid JSON from iCAN")));
    reader.onICanSig_IcanCurrentLimitChanged(QStringLiteral("{"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Received invalid JSON from iCAN current limit changed")));
    // A well-formed object without the expected key has to be ignored. Taking the missing value as
    // 0 would set the current limit to 0 A.
    reader.onICanSig_IcanCurrentLimitChanged(QStringLiteral(R"({"HWLimit":32})"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Current limit object without SystemLimit - ignored")));
    // Reports L1 alone and must cause no measurement update here.
    reader.onICanSig_StateChargingChanged(QStringLiteral(R"({"PhaseDetected_L1":1})"));
    EXPECT_EQ(db.GetCurrentMaxAccumulated(), 16.0);
    EXPECT_EQ(updates.count(MeasurementList), 0);
    EXPECT_EQ(updates.count(CurrentMaxAccumulated), 0);
    // The tested states up to 2 map to 0 and those from 3 upwards to 2, including 255 at the top
    // of a byte. The mapping is static and needs no reader.
    for (unsigned state : {0u, 1u, 2u})
        EXPECT_EQ(CDBICanSync::systemStateToDeviceDiagState(state), 0) << state;
    for (unsigned state : {3u, 5u, 255u})
        EXPECT_EQ(CDBICanSync::systemStateToDeviceDiagState(state), 2) << state;
}

TEST(ICanHandlers, LimitChangeLogsItsTextQuotedAndStoresTheSystemLimit)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBICanSync reader(db);
    stationtest::LogCapture log;
    reader.onICanSig_IcanCurrentLimitChanged(QStringLiteral(R"({"SystemLimit":20})"));
    // The debug stream puts a QString in quotes and escapes the quotes inside it, hence the
    // backslashes in the expected text. The second blank after "Changed" is the stream's separator
    // following the text's own blank.
    EXPECT_TRUE(log.contains(QStringLiteral(R"([CDBICanSync] Load Limits Changed  "{\"SystemLimit\":20}")")));
    EXPECT_EQ(db.GetCurrentMaxAccumulated(), 20.0);
}

// ---- SECC ----

void publishScc()
{
    // Fills the fake while its name may still be off the bus; the caller registers it afterwards.
    // The tests below rely on these numbers, such as the 12 slots, the charge of 57 and the
    // protocol 3, so a change here has to be carried through to them.
    auto& f = fakes();
    f.setProperty(kScc, QStringLiteral("ChargeState"), 4);
    f.setProperty(kScc, QStringLiteral("propTariffWriteable"), true);
    f.setProperty(kScc, QStringLiteral("propTariffRequested"), false);
    f.setProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), QStringLiteral(R"({"brand":"Car","EVCCID":"0A1B"})"));
    f.setProperty(kScc, QStringLiteral("propChargeParamEV"), QStringLiteral(R"({"EVOwnCurrentReq":true})"));
    f.setProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral(R"({"Soc":57})"));
    f.setProperty(kScc, QStringLiteral("json_ACPowerPlan"),
                  QStringLiteral(R"([{"start":60},{"duration":900.7,"value":11000,"slotID":1}])"));
    f.setProperty(kScc, QStringLiteral("json_ACEnergySingleDemand"),
                  QStringLiteral(R"({"departureTime":3600,"amount":20000,"maxEntries":12,"minCurrent":6,"maxCurrent":16})"));
    // The two flags differ on purpose, so that a reader mixing them up would fail.
    f.setProperty(kScc, QStringLiteral("propPhaseSwitchInfo"),
                  QStringLiteral(R"({"SwitchPossible":true,"AutoPhaseSwitchEnabled":false})"));
    f.setProperty(kScc, QStringLiteral("propPVExcessMode"), 2);
    f.setProperty(kScc, QStringLiteral("propAuthorizationType"), 3);
    f.setProperty(kScc, QStringLiteral("json_carMinMaxPwm"), QStringLiteral(R"({"min":6,"max":20,"val":7})"));
    f.setProperty(kScc, QStringLiteral("propVasAvailable"), true);
}

TEST_F(ReaderTest, SeccInitialReadMirrorsEveryValue)
{
    publishScc();
    ASSERT_TRUE(setRegistered(kScc, true));
    stationtest::LogCapture log;
    start();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetVASAvailable(); }, 5000));
    const QStringList names = stationtest::threadNames(getpid());
    // Again exactly the 15 characters that Linux keeps of a thread name.
    EXPECT_TRUE(names.contains(QStringLiteral("V2GProcessingTh"))) << names.join(',').toStdString();
    EXPECT_TRUE(db->GetCarConnected());
    // ChargeState 4 counts as connected and maps to operating state 1; the full mapping is in the
    // ChargeStateTable test.
    EXPECT_EQ(db->GetDeviceDiagnosisOperatingStateEV(), 1);
    EXPECT_TRUE(db->GetIncentiveTableWriteable());
    scc::data::CConnectedCarDetails car;
    db->GetConnectedCarInfo(car);
    EXPECT_EQ(car.brand, QStringLiteral("Car"));
    EXPECT_TRUE(db->GetSelfConsumptionRequested());
    EXPECT_EQ(db->GetVASSoc(), 57);
    EXPECT_TRUE(db->GetPhaseSwitchSupported());
    EXPECT_FALSE(db->GetPhaseSwitchEnabled());
    EXPECT_EQ(db->GetPVExcessMode().value, 2);
    EXPECT_EQ(db->GetCurrentChargeProtocol(), 3);
    EXPECT_FALSE(db->GetAsymetricChargingCommunicationStandard());
    // The PWM range comes last and wins over the demand's currents.
    EXPECT_EQ(db->GetCarMinLimitValue(), 7.0);
    // The range's "min" becomes the car's minimum current, while its "val" of 7 became the limit
    // value checked above.
    EXPECT_EQ(db->GetCarCurrentMin(), 6.0);
    EXPECT_EQ(db->GetSlotCountMax(), 12);
    zez_datagram::TimeSeriesData plan;
    db->GetAcMaxPowerPlan(plan);
    EXPECT_EQ(plan.getTimeSeriesId(), 2u);
    zez_datagram::ZezDuration start;
    ASSERT_TRUE(start.parse(plan.getTimePeriod().getStartTime()));
    // Compared in milliseconds and not as text, because one duration can be written in several
    // ways, such as PT60S and PT1M.
    EXPECT_EQ(start.toMilliseconds(), 60000);
    ASSERT_EQ(plan.getTimeSeriesSlot().size(), 1u);
    // The plan says 900.7 seconds; the fraction is cut off and 900 whole seconds remain. The
    // object holding only the start makes no slot, which leaves one.
    EXPECT_EQ(plan.getTimeSeriesSlot()[0].getDuration().toMilliseconds(), 900000);
    zez_datagram::TimeSeriesData demand;
    db->GetAcEnergySingleDemandData(demand);
    ASSERT_EQ(demand.getTimeSeriesSlot().size(), 1u);
    // The value travels as a number with a power-of-ten scale. Comparing the double keeps the test
    // independent of how 20000 is split between the two.
    EXPECT_EQ(zez_datagram::ZezScaledNumber(demand.getTimeSeriesSlot()[0].getValue()).toDouble(), 20000.0);
    // The departure time of 3600 seconds becomes the length of the demand's only slot.
    EXPECT_EQ(demand.getTimeSeriesSlot()[0].getDuration().toMilliseconds(), 3600000);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Car Connection State :  3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] PhaseSwitch is  possible  and  not enabled")));
}

TEST_F(ReaderTest, SeccSignalsAndRestartWithoutDuplicates)
{
    publishScc();
    ASSERT_TRUE(setRegistered(kScc, true));
    start();
    // The initial read has taken the published demand (12 slots) before the counting starts.
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetVASAvailable() && db->GetSlotCountMax() == 12; }, 5000));
    // Its change notice too, which comes queued: counted after the clear, it passed for a second
    // conversion of the duplicate below.
    ASSERT_TRUE(updates->waitCount(SlotCountMax, 1));
    // Differs from the published demand in every number, so that its first arrival is converted
    // and can be told apart by its 8 slots.
    const QString demand = QStringLiteral(R"({"departureTime":7200,"amount":30000,"maxEntries":8})");
    updates->clear();
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSECC_ACEnergySingleDemand"), {demand}));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSECC_ACEnergySingleDemand"), {demand}));
    // Sent behind the two demands as a marker: once the energy has arrived, both demands have been
    // handled and the count below is final.
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {1500.0}));
    ASSERT_TRUE(updates->waitCount(AccummulatedChargingEnergy, 1));
    EXPECT_EQ(updates->count(SlotCountMax), 1); // the duplicate text was not converted again

    // The car leaves: the same text is taken over in the next session.
    fakes().storeProperty(kScc, QStringLiteral("ChargeState"), 0);
    // The property was stored first because the handler reads ChargeState afresh; with the signal
    // alone it would still find the car connected.
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(stationtest::waitFor([&] { return !db->GetCarConnected(); }, 5000));
    EXPECT_EQ(db->GetDeviceDiagnosisOperatingStateEV(), 6);
    // Put back to 0 by hand. The earlier conversion had left 8 already, and the wait below would
    // then pass even if the repeated text were dropped.
    db->SetSlotCountMax(0);
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSECC_ACEnergySingleDemand"), {demand}));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetSlotCountMax() == 8; }, 5000));

    // Gone and back: one full read, each signal handled once.
    stationtest::LogCapture log;
    ASSERT_TRUE(setRegistered(kScc, false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBV2GSync] V2G Service was stopped during runtime")); }, 5000));
    EXPECT_TRUE(db->GetVASAvailable()); // kept meanwhile
    ASSERT_TRUE(setRegistered(kScc, true));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBV2GSync] Car Connection State :")); }, 5000));
    // The capture started before the name went away, so this counts the restart alone.
    EXPECT_EQ(log.count(QStringLiteral("[CDBV2GSync] Starting late")), 1);
    updates->clear();
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {2500.0}));
    // The marker behind the energy signal. When its flag has been reported, a second handling of
    // the energy by an old proxy would have been counted as well.
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigTableUpdateRequired"), {true}));
    ASSERT_TRUE(updates->waitCount(IncentiveTableUpdateRequiredFlag, 1));
    EXPECT_EQ(updates->count(AccummulatedChargingEnergy), 1);
    EXPECT_EQ(log.count(QStringLiteral("[CDBV2GSync] Force update Required")), 1);
}

// Each SECC signal over the bus reaches its handler: those that carry a value store it, the
// others read the changed property afresh (stored in the fake without a change signal).
TEST_F(ReaderTest, EverySeccSignalOverTheBusReachesItsHandler)
{
    publishScc();
    ASSERT_TRUE(setRegistered(kScc, true));
    start();
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetVASAvailable(); }, 5000));
    const auto brand = [](const CDatabase& d) {
        scc::data::CConnectedCarDetails car;
        d.GetConnectedCarInfo(car);
        return car.brand;
    };
    // The number of slots is enough to recognise the new plan: the published one has a single
    // slot, the one in the table has two.
    const auto planSlots = [](const CDatabase& d) {
        zez_datagram::TimeSeriesData plan;
        d.GetAcMaxPowerPlan(plan);
        return plan.getTimeSeriesSlot().size();
    };
    // One signal with what it needs and how its effect shows. The check must be false before the
    // signal and true after it, so each row has to move its value away from what publishScc or an
    // earlier row left.
    struct Case
    {
        const char* signal;
        QVariantList args;
        const char* property; // read afresh by the handler, or nullptr
        QVariant value;
        std::function<bool(CDatabase&)> seen;
    };
    // Not JSON on purpose: a handler that parsed the argument instead of reading the property
    // would find nothing in it.
    const QString s = QStringLiteral("x");
    // The rows run in order on one provider and nothing is reset between them, so the order
    // matters. propertyChanged carries the name of the property to read. Rows with a nullptr
    // property carry the value itself. The car leaves in the last row, after every check made with
    // it connected.
    const Case cases[] = {
        {"propertyChanged", {QStringLiteral("json_ConnectedCarDetails")}, "json_ConnectedCarDetails",
         QStringLiteral(R"({"brand":"Other","EVCCID":"0A1B"})"), [&](const CDatabase& d) { return brand(d) == "Other"; }},
        {"propertyChanged", {QStringLiteral("propTariffWriteable")}, "propTariffWriteable", false,
         [](const CDatabase& d) { return !d.GetIncentiveTableWriteable(); }},
        {"propertyChanged", {QStringLiteral("json_ACPowerPlan")}, "json_ACPowerPlan",
         QStringLiteral(R"([{"start":0},{"duration":900,"value":11000,"slotID":1},{"duration":600,"value":7000,"slotID":2}])"),
         [&](const CDatabase& d) { return planSlots(d) == 2; }},
        {"sigPowerStatusEVChanged", {}, "propPowerStatusEVUpdated", QStringLiteral(R"({"Soc":33})"),
         [](const CDatabase& d) { return d.GetVASSoc() == 33; }},
        {"sigChargeParamEVUpdated", {s}, "propChargeParamEV", QStringLiteral(R"({"EVOwnCurrentReq":false})"),
         [](const CDatabase& d) { return !d.GetSelfConsumptionRequested(); }},
        {"sigPhaseSwitchInfoChanged", {s}, "propPhaseSwitchInfo",
         QStringLiteral(R"({"SwitchPossible":true,"AutoPhaseSwitchEnabled":true})"),
         [](CDatabase& d) { return d.GetPhaseSwitchEnabled(); }},
        {"sigSeccAuthorizationType", {2}, nullptr, {}, [](const CDatabase& d) { return d.GetCurrentChargeProtocol() == 2; }},
        {"sigChargeType", {0}, nullptr, {}, [](const CDatabase& d) { return d.GetAsymetricChargingCommunicationStandard(); }},
        {"sigPVExcessModeChanged", {1}, nullptr, {}, [](const CDatabase& d) { return d.GetPVExcessMode().value == 1; }},
        {"sigTableUpdateRequired", {true}, nullptr, {},
         [](const CDatabase& d) { return d.GetIncentiveTableUpdateRequiredFlag(); }},
        {"carMinMaxPWMChanged", {QStringLiteral(R"({"min":8,"max":20,"val":9})")}, nullptr, {},
         [](const CDatabase& d) { return d.GetCarMinLimitValue() == 9.0; }},
        {"sigSessionEnergyChanged", {1500.0}, nullptr, {},
         [](const CDatabase& d) { return d.GetAccummulatedChargingEnergy() == 1500.0; }},
        {"sigVasAvailable", {false}, nullptr, {}, [](const CDatabase& d) { return !d.GetVASAvailable(); }},
        {"chargingStateChanged", {0}, "ChargeState", 0, [](const CDatabase& d) { return !d.GetCarConnected(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        // Without this a row whose expectation already holds would pass with no signal handled at
        // all.
        ASSERT_FALSE(c.seen(*db)) << "already so before the signal";
        // Stored before the signal is sent, since the handler may read it as soon as the signal
        // arrives.
        if (c.property)
            ASSERT_TRUE(fakes().storeProperty(kScc, QLatin1String(c.property), c.value));
        ASSERT_TRUE(fakes().emitSignal(kScc, QLatin1String(c.signal), c.args));
        EXPECT_TRUE(stationtest::waitFor([&] { return c.seen(*db); }, 5000));
    }
}

// Neither service is there when the provider starts: the readers wait, read nothing, and read
// each service once, fully, when its name appears.
TEST_F(ReaderTest, ServicesAbsentAtStartAreReadOnceWhenTheyAppear)
{
    // The values are in place but neither name is registered, so for the readers the services do
    // not exist yet.
    publishICan();
    publishScc();
    stationtest::LogCapture log;
    start();
    // This line shows that the reader is running, which gives the checks for untouched values
    // below their meaning.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBICanSync] Starting ICAN Processing - this may block")); }, 5000));
    EXPECT_FALSE(db->GetImportantDataInitialized());
    EXPECT_FALSE(db->GetVASAvailable());
    EXPECT_TRUE(idsOf(*db).empty());

    ASSERT_TRUE(setRegistered(kCoprocessor, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetImportantDataInitialized(); }, 5000));
    // Eight ids mean that the late start ran the same full read as a service present from the
    // beginning.
    EXPECT_EQ(idsOf(*db).size(), 8u);
    ASSERT_TRUE(setRegistered(kScc, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return db->GetVASAvailable(); }, 5000));
    EXPECT_TRUE(db->GetCarConnected());
    // Each appearance is read once. On a loaded machine a reader's look at the bus may come after
    // the name came, while its watcher saw it too: then it reads a second time, with a fresh proxy.
    const int iCanLooks = log.count(QStringLiteral("[CDBICanSync] Dbus is available - start reading immediately"));
    const int iCanReads = log.count(QStringLiteral("[CDBICanSync] iCAN data successfully read!"));
    EXPECT_LE(iCanLooks, 1);
    EXPECT_GE(iCanReads, 1);
    // With no look logged, exactly one read is accepted; with one look, one or two.
    EXPECT_LE(iCanReads, 1 + iCanLooks);
    const int seccLooks = log.count(QStringLiteral("[CDBV2GSync] Dbus is available - start reading immediately"));
    const int seccReads = log.count(QStringLiteral("[CDBV2GSync] Starting late"));
    EXPECT_LE(seccLooks, 1);
    EXPECT_GE(seccReads, 1);
    // The same bounds for the SECC reader, whose reads are counted by the line it logs when it
    // starts.
    EXPECT_LE(seccReads, 1 + seccLooks);
}

TEST(SeccHandlers, ChargeStateTable)
{
    // The expected connection flag and operating state for one ChargeState. Only 0 means that no
    // car is connected.
    struct Row
    {
        int state;
        bool connected;
        int opState;
    };
    for (const Row& row : {Row{0, false, 6}, Row{1, true, 0}, Row{2, true, 2}, Row{3, true, 0}, Row{4, true, 1},
                           Row{5, true, 0}, Row{6, true, 0}}) {
        CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
        CDBV2GSync reader(db);
        // Both values are preset to something the row does not expect, the flag inverted and the
        // state 5, which appears in no row. A handler that failed to write one of them could not
        // pass by luck.
        db.SetCarConnected(!row.connected);
        db.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(5));
        reader.takeChargeState(row.state);
        EXPECT_EQ(db.GetCarConnected(), row.connected) << row.state;
        EXPECT_EQ(db.GetDeviceDiagnosisOperatingStateEV(), row.opState) << row.state;
    }
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    db.SetCarConnected(true);
    Updates updates(db);
    stationtest::LogCapture log;
    // 7 lies just past the table. It is logged and changes nothing: the car stays connected and
    // neither value reports an update.
    reader.takeChargeState(7);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Unexpected ChargeState")));
    EXPECT_TRUE(db.GetCarConnected());
    EXPECT_EQ(updates.count(CarConnected) + updates.count(DeviceDiagnosisOperatingStateEV), 0);
}

// Runs the static converter on a literal and hands back the series together with the verdict. The
// series is returned even when the plan was refused, so the caller has to look at the result
// first.
zez_datagram::TimeSeriesData plan(const char* text, bool* result)
{
    zez_datagram::TimeSeriesData series;
    *result = CDBV2GSync::convertAcMaxPowerPlanJsonToTimeSeries(QJsonDocument::fromJson(text).array(), series);
    return series;
}

TEST(SeccHandlers, PowerPlanNeedsExactlyOneNumericStart)
{
    bool ok = false;
    stationtest::LogCapture log;
    // Two starts make the plan ambiguous, so it is refused as a whole instead of one of them being
    // picked.
    plan(R"([{"start":10},{"duration":60},{"start":20}])", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains(QStringLiteral("More than one starttime found in given Array")));
    // A start written as text does not count, which leaves this plan with none.
    plan(R"([{"duration":60},{"start":"10"}])", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.contains(QStringLiteral("Converted Time Series AC Max Power Plan  false")));

    // 120.5 counts as the one numeric start, so the plan is accepted, but reading it as a whole
    // number gives 0. The duration is treated differently: 900.7 is cut to 900.
    const auto series = plan(R"([{"start":120.5},{"duration":900.7,"value":11000.25,"slotID":3},{"other":1}])", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(series.getTimePeriod().getStartTime(), "PT0S"); // 120.5 is no whole number
    ASSERT_EQ(series.getTimeSeriesSlot().size(), 2u);
    const auto& slot = series.getTimeSeriesSlot()[0];
    // Seconds and minutes are added up because 900 seconds may be held as 15 minutes and 0
    // seconds.
    EXPECT_EQ(slot.getDuration().getSeconds() + 60 * slot.getDuration().getMinutes(), 900u);
    EXPECT_EQ(slot.getTimeSeriesSlotId(), 3u);
    // The decimals are kept through the scale: 11000.25 is 1100025 times ten to the power of -2.
    EXPECT_EQ(slot.getMaxValue().getNumber(), 1100025);
    EXPECT_EQ(slot.getMaxValue().getScale(), -2);
    EXPECT_FALSE(series.getTimeSeriesSlot()[1].isDurationSet()); // unknown keys: an empty slot

    // A plan that began before now keeps its sign: a wrapped count would start it centuries away.
    const auto past = plan(R"([{"start":-120},{"duration":-30,"value":11000,"slotID":1}])", &ok);
    EXPECT_TRUE(ok);
    // The third argument carries the sign, and the number itself stays positive.
    EXPECT_EQ(past.getTimePeriod().getStartTime(), zez_datagram::ZezDuration(120, 0, true).toString());
    ASSERT_EQ(past.getTimeSeriesSlot().size(), 1u);
    EXPECT_TRUE(past.getTimeSeriesSlot()[0].getDuration().isNegative());

    // A refused plan leaves the stored one.
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    // Stores a good plan with start 5. The next two calls bring one with two starts and one that
    // is an object instead of an array; neither may replace it, so PT5S must still be there at the
    // end.
    reader.takeACPowerPlan(QStringLiteral(R"([{"start":5},{"duration":60}])"));
    reader.takeACPowerPlan(QStringLiteral(R"([{"start":5},{"start":6}])"));
    reader.takeACPowerPlan(QStringLiteral(R"({"start":5})"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Could not convert to TimeSeries")));
    EXPECT_TRUE(log.contains(QStringLiteral(R"([CDBV2GSync] Not a valid Array:  "{\"start\":5}")")));
    zez_datagram::TimeSeriesData stored;
    db.GetAcMaxPowerPlan(stored);
    EXPECT_EQ(stored.getTimePeriod().getStartTime(), "PT5S");
}

struct DemandCase
{
    // Becomes part of the test's name, so unique and made of letters and digits.
    const char* name;
    const char* json;
    // What the conversion returns. It can be false while some values have still been taken over.
    bool result;
    int slotCountMax; // after, from 0
    double carMin, carMax;
    int64_t value; // slot value number at scale 0, or -1 when unset
};

class SeccDemand : public ::testing::TestWithParam<DemandCase>
{
};

TEST_P(SeccDemand, Conversion)
{
    const DemandCase& c = GetParam();
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    // Starts from 5 and 25 so that three outcomes can be told apart: currents taken from the text,
    // currents reset to 0 because the text has none, and currents left alone.
    db.SetCarCurrentMinMax(5, 25);
    zez_datagram::TimeSeriesData series;
    EXPECT_EQ(reader.convertAcEnergySingleDemandJsonToTimeSeries(QJsonDocument::fromJson(c.json).object(), series),
              c.result);
    EXPECT_EQ(db.GetSlotCountMax(), c.slotCountMax);
    EXPECT_EQ(db.GetCarCurrentMin(), c.carMin);
    // Two forms count as unset: no slot at all, or a slot without a value.
    if (c.value < 0) {
        EXPECT_TRUE(series.getTimeSeriesSlot().empty() || !series.getTimeSeriesSlot()[0].isValueSet());
    } else {
        ASSERT_EQ(series.getTimeSeriesSlot().size(), 1u);
        const auto v = zez_datagram::ZezScaledNumber(series.getTimeSeriesSlot()[0].getValue()).toDouble();
        EXPECT_EQ(v, double(c.value));
        EXPECT_EQ(series.getTimeSeriesSlot()[0].getTimeSeriesSlotId(), 1u);
    }
}

// A target energy above 0 replaces the amount; a target of 0 does not. A missing or textual
// departure time or slot count makes the result false, yet what could be read is kept:
// "noDeparture" still sets 3 slots and the value 100. A slot count of 2.5 is a number and is
// accepted, but reads as 0. The empty object returns true and leaves the car's currents at 5 and
// 25.
INSTANTIATE_TEST_SUITE_P(
    Table, SeccDemand,
    ::testing::Values(
        DemandCase{"full", R"({"departureTime":3600,"amount":20000,"maxEntries":12,"minCurrent":8,"maxCurrent":16})",
                   true, 12, 8, 16, 20000},
        DemandCase{"targetWins", R"({"departureTime":3600,"amount":20000,"EVTargetEnergyRequest":15000,"maxEntries":4})",
                   true, 4, 0, 0, 15000},
        DemandCase{"zeroTargetKeepsAmount", R"({"departureTime":3600,"amount":20000,"EVTargetEnergyRequest":0,"maxEntries":4})",
                   true, 4, 0, 0, 20000},
        DemandCase{"slotCountZero", R"({"departureTime":3600,"amount":100,"maxEntries":0})", true, 0, 0, 0, 100},
        DemandCase{"fractionalSlotCount", R"({"departureTime":3600,"amount":100,"maxEntries":2.5})", true, 0, 0, 0, 100},
        DemandCase{"noDeparture", R"({"amount":100,"maxEntries":3})", false, 3, 0, 0, 100},
        DemandCase{"departureText", R"({"departureTime":"3600","amount":100,"maxEntries":3})", false, 3, 0, 0, 100},
        DemandCase{"noSlotCount", R"({"departureTime":3600,"amount":100})", false, 0, 0, 0, 100},
        DemandCase{"slotCountText", R"({"departureTime":3600,"maxEntries":"3"})", false, 0, 0, 0, -1},
        DemandCase{"empty", R"({})", true, 0, 5, 25, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeccHandlers, DemandDetailsTravelWithIt)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    zez_datagram::TimeSeriesData series;
    ASSERT_TRUE(reader.convertAcEnergySingleDemandJsonToTimeSeries(
        QJsonDocument::fromJson(R"({"departureTime":-5,"maxEntries":2,"EVMinPower":1400.5,"EVMaxEnergyRequest":30000,)"
                                R"("EVMinEnergyRequest":0,"EVSymmetricCurrentsOnly":true})")
            .object(),
        series));
    const auto& slot = series.getTimeSeriesSlot().at(0);
    EXPECT_FALSE(slot.isDurationSet()); // a departure not in the future sets no duration
    // The largest energy request becomes the slot's maximum.
    EXPECT_EQ(zez_datagram::ZezScaledNumber(slot.getMaxValue()).toDouble(), 30000.0);
    // A minimum request of 0 counts as not given, so the slot carries no minimum.
    EXPECT_FALSE(slot.isMinValueSet());
    EXPECT_EQ(series.getTimePeriod().getStartTime(), "PT0S");
    EXPECT_EQ(db.GetVASMinPower(), 1400.5);
    // The meaning is turned round: a car that takes symmetric currents only does not support
    // asymmetrical charging.
    EXPECT_FALSE(db.GetAsymmectricalChargingSupported());
}

TEST(SeccHandlers, ChargeParamsPwmPvModeAndChargeType)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    stationtest::LogCapture log;
    // The two texts are handled independently: the first is refused and logged, and the second is
    // still read.
    reader.takeChargeParams(QStringLiteral("no json"), QStringLiteral(R"({"Soc":42.5})"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Not a valid Object:  \"no json\"")));
    EXPECT_EQ(db.GetVASSoc(), 0); // a fractional whole number reads as 0
    // A number is not accepted for the boolean, nor a text for the charge.
    reader.takeChargeParams(QStringLiteral(R"({"EVOwnCurrentReq":1})"), QStringLiteral(R"({"Soc":"42"})"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Could not read OwnCurrentReq")));
    EXPECT_EQ(db.GetVASSoc(), 0);

    // A null string has its own log line, separate from texts that lack a key.
    EXPECT_FALSE(reader.convertPWMMinMax(QString()));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] PWM MinMaxVal is NULL")));
    const int before = log.size();
    EXPECT_FALSE(reader.convertPWMMinMax(QStringLiteral(R"({"min":6,"max":16})")));
    // A range without "val" is refused silently, so the log must not have grown.
    EXPECT_EQ(log.size(), before);
    EXPECT_TRUE(reader.convertPWMMinMax(QStringLiteral(R"({"min":6,"max":16,"val":6.5})")));
    EXPECT_EQ(db.GetCarMinLimitValue(), 6.5);
    EXPECT_EQ(db.GetCarCurrentMin(), 6.0);

    reader.onV2GSig_pvExcessModeChanged(2);
    // 3 lies outside the modes 0 to 2 and is ignored, so the 2 set just before stays.
    reader.onV2GSig_pvExcessModeChanged(3);
    EXPECT_EQ(db.GetPVExcessMode().value, 2);

    zez_datagram::TimeSeriesData s;
    // Stores a demand with one empty slot, so that its removal by the charge type below can be
    // seen.
    db.SetAcEnergySingleDemandData([] {
        zez_datagram::TimeSeriesData d;
        d.setTimeSeriesSlot({zez_datagram::TimeSeriesSlot()});
        return d;
    }());
    // Type 2 clears the flag and also empties the slots of the stored demand.
    reader.onV2GSig_chargeTypeChanged(2);
    EXPECT_FALSE(db.GetAsymetricChargingCommunicationStandard());
    db.GetAcEnergySingleDemandData(s);
    EXPECT_TRUE(s.getTimeSeriesSlot().empty());
    reader.onV2GSig_chargeTypeChanged(0);
    EXPECT_TRUE(db.GetAsymetricChargingCommunicationStandard());
    // An unknown type leaves the flag as type 0 has set it.
    reader.onV2GSig_chargeTypeChanged(9);
    EXPECT_TRUE(db.GetAsymetricChargingCommunicationStandard());
}

} // namespace

namespace {

// The real SECC daemon (with the persistency daemon it keeps its settings in): what the reader
// mirrors is what the daemon serves.
TEST_F(ReaderTest, SeccReaderMirrorsTheRealSeccDaemon)
{
    // Declared before the SECC daemon so that it is destroyed after it: the daemon keeps its
    // settings there and needs it for as long as it runs.
    std::unique_ptr<stationtest::DaemonRunner> vault;
    ASSERT_TRUE(stationtest::startVaultKeeper(vault));
    stationtest::DaemonRunner secc(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")),
                                   QStringList{QStringLiteral("-i"), QStringLiteral("eth1")});
    ASSERT_TRUE(secc.start());
    // The readers are started only once the daemon owns its name. On failure the daemon's own
    // output is printed, which is usually the only hint at why it did not come up.
    ASSERT_TRUE(secc.waitForBusName(kScc, 15000)) << qPrintable(secc.output());
    stationtest::LogCapture log;
    start();
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBV2GSync] Car Connection State :")); }, 10000));
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBV2GSync] V2G interface not yet valid!")));

    // A second proxy on the test's own connection. What the daemon serves depends on its settings,
    // so the provider is compared with the daemon's answers and not with fixed numbers.
    SccDbusInterface daemon(kScc, QStringLiteral("/"), bus);
    EXPECT_EQ(db->GetCarConnected(), daemon.ChargeState() != 0);
    EXPECT_EQ(db->GetCurrentChargeProtocol(), daemon.propAuthorizationType());
    EXPECT_EQ(db->GetVASAvailable(), daemon.propVasAvailable());
    EXPECT_EQ(db->GetIncentiveTableWriteable(), daemon.propTariffWriteable());
    const int mode = daemon.propPVExcessMode();
    // The reader takes over modes 0 to 2 only, so any other mode served by the daemon cannot be
    // compared.
    if (mode >= 0 && mode <= 2)
        EXPECT_EQ(db->GetPVExcessMode().value, mode);

    // The daemon killed: the reader lets its proxy go, the provider keeps the values.
    const bool connected = db->GetCarConnected();
    // SIGKILL leaves the daemon no chance to sign off. The bus releases the name when the
    // connection breaks, and the reader has to notice the loss from that alone.
    secc.terminate(SIGKILL, 5000);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[CDBV2GSync] V2G Service was stopped during runtime")); }, 5000));
    EXPECT_EQ(db->GetCarConnected(), connected);
    vault->terminate();
    // Waits until the persistency service's name is gone, so that a following test does not find
    // it still on the bus. The result is not checked, as the test itself is already decided.
    stationtest::waitFor([] { return !stationtest::busNameOwned(QStringLiteral("de.tolvik.PMNG")); }, 5000);
}

} // namespace
