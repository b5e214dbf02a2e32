// The grid regulation on the real store with the real persistency daemon on the private bus:
// the start-up gate, undervoltage starts, delay and fault handling, parameter updates, and the
// road from the end of safe mode through the profile stack and limit control to the
// power-board limit.

#include "RegulationFixture.h"

#include "core/errors/cErrorHandler.h"

#include "limits/core/ChargeProfileStack.h"
#include "limits/core/SmartChargingLimitCtrl.h"
#include "limits/core/tests/ConsolidationRig.h"
#include "limits/core/tests/LimitsFixture.h"

#include "smartcharge/SmartChargingTypes.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace regtest;
using V2G::GridRegulation::cGridRegulation;

namespace {

// Its presence tells the regulation that an earlier process has already run since the boot. SetUp
// removes it, so a test begins as the first process.
const QString kStatusFile = QStringLiteral("/run/SECC.status");
const QString kGate = QStringLiteral("[cGridRegulation.onStartGridRegulation] ");

// The stored value as an outside client of the persistency daemon reads it.
QString persistedByBusctl(const QString& key)
{
    // Same rule as for the other reads: any failure gives an empty string, which cannot contain
    // the text a test looks for.
    auto busctl = [](const QStringList& arguments) {
        QProcess process;
        process.start("busctl", QStringList{"--address=" + station::qbusAddress()} + arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return QString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const QString service = PersistencyPeer::service;
    const QStringList registered = busctl({"call", service, "/", service, "registerToDB", "s", "Brannock"}).split(' ');
    // The third word of the registration reply is the handle for the read. With any other number
    // of words there is no handle to use.
    if (registered.size() != 3)
        return QString();
    return busctl({"call", service, "/", service, "readMsgFromDB", "us", registered.at(2), key});
}

// Refuses every write, as a persistency service that went away.
class RefusingVault : public MemoryVault
{
public:
    // Only storing fails; the other calls behave as in the memory vault, so loading the country
    // table still works.
    bool storeValue(const QString&, const QString&, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return false;
    }
};

// Nothing here runs the event loop: store writes reach the regulation directly, so a check can
// follow the setter at once. The persistency daemon is shared by the suite, while store, clock and
// regulation are new for each test.
class Regulation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        peer = new PersistencyPeer;
        ASSERT_TRUE(peer->start());
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override
    {
        // The record outlives a test in the shared daemon, and loading a country would apply it
        // over the values of the table.
        peer->client->deleteRecord(cGridRegulation::PersistencyKey);
        QFile::remove(station::qpath(kStatusFile));
        healthyGrid(db);
        db.setSysHwCurrLimit(16.0);
        db.setSystemMinimalCurrentValue(6.0);
    }

    // The regulation as the daemon builds it, started with the values the readers deliver.
    void build(PersClient::iVaultClient& vault)
    {
        // A test that builds twice has to reset the old object first. The assignment constructs
        // the new regulation before it destroys the old one, so for a while both would listen to
        // the same store.
        regulation = std::make_unique<cGridRegulation>(db, vault, nullptr, &clock, [this] { return monotonicMs; });
        // The timers are created with the regulation and looked up by name, so the pointers must
        // be fetched again after each build.
        delay = timer("GridDelayRamp");
        initial = timer("initialSupervisionFaultTimer");
        voltage = timer("voltageFaultTimer");
        expiry = timer("RampExpiryTimer");
        ASSERT_TRUE(delay && initial && voltage && expiry);
        EXPECT_TRUE(delay->isSingleShot());
    }
    void build() { build(*peer->client); }
    // Init() comes first so that the regulation hears the country and the reboot reason arrive.
    // Each write checks the start conditions again, and the last missing one opens the gate.
    void startUp(const QString& country = QStringLiteral("AT"), int reason = 8)
    {
        build();
        regulation->Init();
        db.setCurrentCountry(country);
        db.setRebootReason(reason);
    }
    bool inSafeMode() const { return db.getGridSafeMode(); }

    static inline PersistencyPeer* peer = nullptr;
    stationtest::LogCapture log;
    cDatabase db;
    ManualClock clock;
    qint64 monotonicMs = 0;
    std::unique_ptr<cGridRegulation> regulation;
    ManualTimer* delay = nullptr;
    ManualTimer* initial = nullptr;
    ManualTimer* voltage = nullptr;
    ManualTimer* expiry = nullptr;
};

TEST_F(Regulation, FirstProcessAfterNonGracefulRebootStartsTheInitialSupervision)
{
    startUp();
    EXPECT_TRUE(db.getSeccStartedByNormalBoot());
    EXPECT_TRUE(log.contains("[cGridRegulation] This is the original SECC process started at boot"));
    EXPECT_TRUE(log.contains("[cGridRegulation] no GridRegulation in persistency so far"));
    // Safe mode begins right at the start, before any fault has been looked for. It lasts through
    // two phases: first the initial supervision, then the delay.
    EXPECT_TRUE(inSafeMode());
    EXPECT_TRUE(initial->isActive());
    EXPECT_FALSE(delay->isActive());
    EXPECT_TRUE(log.contains(kGate + "Initial GridSupervision active, don't start delay timer now"));
    EXPECT_EQ(db.getGridRegulationConfig().toJson(1), kAtExternal);

    // The end of the initial window does not end safe mode; it only hands over to the delay, 60
    // seconds by the Austrian table. Supervision goes on during the delay, no longer as the
    // initial one.
    initial->fire();
    EXPECT_TRUE(inSafeMode());
    EXPECT_TRUE(delay->isActive());
    EXPECT_EQ(delay->interval(), 60000);
    EXPECT_FALSE(regulation->supervision().isInitial());
    EXPECT_TRUE(regulation->supervision().isActive());

    // The end of the delay without a fault ends safe mode and supervision together.
    delay->fire();
    EXPECT_FALSE(inSafeMode());
    EXPECT_FALSE(regulation->supervision().isActive());
}

struct GateCase
{
    const char* name;
    bool statusFile;
    int reason;
    const char* country;
    bool onBoarding;
    int resetMethod;
    bool starts;
    const char* line;
};

TEST_F(Regulation, StartUpGateNeedsEveryCondition)
{
    // Each refused case differs from a starting one in one condition, and the log line names the
    // one that stopped it. Onboarding blocks the start only after reset methods 2, 3 and 4: method
    // 1 with onboarding starts, and so does method 3 without onboarding.
    const GateCase cases[] = {
        {"restarted process", true, 8, "AT", false, 0, false, "SeccStartedByNormalBoot is false, skip GridRegulation start"},
        {"user reboot", false, 1, "AT", false, 0, false, "reboot reason: User , skip GridRegulation start"},
        {"unknown reason", false, 12, "AT", false, 0, false, "reboot reason:  , skip GridRegulation start"},
        {"country without table", false, 8, "DE", false, 0, false, "GridRegulationConfig is not valid yet"},
        {"onboarding after UDS reset", false, 8, "AT", true, 2, false, "Grid onboarding is active, skip GridRegulation start"},
        {"onboarding after switch reset", false, 8, "AT", true, 3, false, "Grid onboarding is active"},
        {"onboarding after installer reset", false, 8, "AT", true, 4, false, "Grid onboarding is active"},
        {"onboarding after web reset", false, 8, "AT", true, 1, true, "Initial GridSupervision active"},
        {"reset without onboarding", false, 8, "AT", false, 3, true, "Initial GridSupervision active"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(station::qpath(kStatusFile));
        if (c.statusFile) {
            ASSERT_TRUE(stationtest::station().root.writeFile(kStatusFile, "1"));
        }
        // The store is shared by the cases, so the safe mode of a case that started must not be
        // taken for the result of the next one.
        db.setGridSafeMode(false);
        db.setOnBoarding(c.onBoarding);
        db.setFactoryResetMethodStored(c.resetMethod);
        // Country and reason are blanked while no regulation exists. Otherwise the values of the
        // last case could open the gate before startUp() delivers the new ones.
        db.setCurrentCountry(QString());
        db.setRebootReason(0);
        log.clear();
        startUp(c.country, c.reason);
        EXPECT_EQ(inSafeMode(), c.starts);
        EXPECT_EQ(initial->isActive(), c.starts);
        EXPECT_TRUE(log.contains(kGate + c.line)) << log.dump().toStdString();
        // The old regulation would react to the writes that prepare the next case.
        regulation.reset();
    }
    db.setOnBoarding(false);
    db.setFactoryResetMethodStored(0);
}

TEST_F(Regulation, HealedUndervoltageStartsTheDelayAtOnceOrWhenTheCountryArrives)
{
    build();
    cErrorHandler errors(db);
    QObject::connect(&errors, &cErrorHandler::sigGridUndervoltage, regulation.get(),
                     &cGridRegulation::onStartGridRegulationAfterDTC);
    regulation->Init();
    // Reason other than a power loss: no start at boot, but a healed undervoltage starts.
    db.setRebootReason(1);
    // There is no country table yet, so the report cannot start anything. It is remembered and not
    // dropped, and is carried out once the configuration becomes valid.
    emit errors.sigGridUndervoltage();
    EXPECT_TRUE(log.contains(kGate + "pending DTC, wait till GridRegulation ready"));
    EXPECT_FALSE(inSafeMode());

    // The start comes from the remembered undervoltage and not from the boot, so the delay runs at
    // once without an initial supervision. Reboot reason 1 would have blocked the boot path.
    db.setCurrentCountry("AT");
    EXPECT_TRUE(log.contains("[cGridRegulation] call onStartGridRegulationAfterDTC"));
    EXPECT_TRUE(inSafeMode());
    EXPECT_TRUE(delay->isActive());
    EXPECT_EQ(delay->interval(), 60000);
    EXPECT_FALSE(initial->isActive());

    // A second report restarts the delay from zero.
    const int starts = delay->starts;
    emit errors.sigGridUndervoltage();
    EXPECT_EQ(delay->starts, starts + 1);
    EXPECT_TRUE(log.contains(kGate + "reboot reason: User , skip GridRegulation start"));
}

TEST_F(Regulation, HealedGridFaultRestartsTheDelayActiveFaultHoldsSafeMode)
{
    build();
    regulation->Init();
    db.setCurrentCountry("AT");
    regulation->onStartGridRegulationAfterDTC();
    ASSERT_TRUE(delay->isActive());

    // A long dip during the delay: the delay starts over once the voltage is back.
    setVoltages(db, 190.0);
    // Firing the voltage timer completes the measurement and turns the low voltage into a fault.
    // The delay already running is not enough any more, because the grid has to be healthy for its
    // whole length.
    voltage->fire();
    int starts = delay->starts;
    setVoltages(db, 231.0);
    EXPECT_EQ(delay->starts, starts + 1);
    EXPECT_TRUE(delay->isActive());
    EXPECT_TRUE(log.contains("[cGridRegulation] grid fault detected, reset delay ramp timer and restart grid supervision"));

    // The delay runs out while the fault is pending: safe mode stays until it heals.
    setVoltages(db, 190.0);
    voltage->fire();
    // The delay is single-shot and now used up. Safe mode must not end on a faulty grid, so it is
    // the return of the voltage that starts a new delay.
    delay->fire();
    EXPECT_TRUE(inSafeMode());
    EXPECT_TRUE(
        log.contains("[cGridRegulation] active gridFault, exiting GridSafe and gridSupervision mode is not possible"));
    setVoltages(db, 230.0);
    EXPECT_TRUE(delay->isActive());
    delay->fire();
    EXPECT_FALSE(inSafeMode());
}

TEST_F(Regulation, DelayRunningOutDuringAMeasurementRestartsWhenTheValueReturns)
{
    build();
    regulation->Init();
    db.setCurrentCountry("AT");
    regulation->onStartGridRegulationAfterDTC();
    // The low value only starts the measurement here; no fault is declared because the voltage
    // timer is not fired.
    setVoltages(db, 200.0);
    ASSERT_TRUE(voltage->isActive());
    // The delay ends while it is still open whether the dip becomes a fault. Safe mode is kept and
    // no timer but the measurement is left running.
    delay->fire();
    EXPECT_TRUE(inSafeMode());
    EXPECT_FALSE(delay->isActive());

    // Back before the fault time: no fault, yet the delay starts over.
    setVoltages(db, 230.0);
    EXPECT_FALSE(voltage->isActive());
    EXPECT_TRUE(delay->isActive());
    EXPECT_EQ(delay->interval(), 60000);
    delay->fire();
    EXPECT_FALSE(inSafeMode());
}

TEST_F(Regulation, UpdateRequestIsStoredPersistedAndUsedForTheNextDelay)
{
    startUp();
    ASSERT_TRUE(initial->isActive());
    // Counts the store's notifications, so a rejected request can be shown to publish nothing.
    QSignalSpy published(&db, &iDatabase::sigUpdatedDatabaseData);

    // Requests use the external names: powerDelayTime is stored as Delaytime, with a range of 0 to
    // 300 seconds. The request arrives during the initial supervision and must leave its timers
    // alone.
    regulation->onUpdateGridRegulationReq(R"({"powerDelayTime":120})");
    const CountryCfg stored = db.getGridRegulationConfig();
    EXPECT_EQ(valueOf(stored, "Delaytime"), 120.0);
    EXPECT_TRUE(QString(stored.toJson(1)).contains(R"("powerDelayTime":{"max":300,"min":0,"unit":"s","value":120})"));
    EXPECT_TRUE(log.contains(
        "[cGridRegulation] only gridRegulation parameter update happened and do not start gridSafe mode or timers"));
    // The persisted form has the internal names with bare values, without unit or range, which
    // come from the country table.
    const QString persisted = R"({"Delaytime":120,"UndervoltageDTCMeasurementTime":3000,"UndervoltageDTCThreshold":0.8})";
    QString read;
    EXPECT_TRUE(peer->client->read(cGridRegulation::PersistencyKey, read, QString()));
    EXPECT_EQ(read, persisted);
    // busctl prints the text quoted, its quotes escaped.
    QString quoted = persisted;
    quoted.replace("\"", "\\\"");
    EXPECT_TRUE(persistedByBusctl(cGridRegulation::PersistencyKey).contains(quoted))
        << persistedByBusctl(cGridRegulation::PersistencyKey).toStdString();

    // Rejected: nothing stored, nothing persisted.
    for (const char* rejected : {R"({"powerDelayTime":301})", R"({"Overvoltage":1.2})", "{\"powerDelayTime\"",
                                 R"({"underVoltageThreshold":0.7,"powerDelayTime":400})"}) {
        SCOPED_TRACE(rejected);
        log.clear();
        published.clear();
        regulation->onUpdateGridRegulationReq(rejected);
        EXPECT_TRUE(log.contains("[cGridRegulation] failed to apply changes"));
        EXPECT_EQ(published.count(), 0);
        EXPECT_EQ(db.getGridRegulationConfig().toJson(2), persisted.toUtf8());
        EXPECT_TRUE(peer->client->read(cGridRegulation::PersistencyKey, read, QString()));
        EXPECT_EQ(read, persisted);
    }

    // Truncated to whole seconds for the next start.
    regulation->onUpdateGridRegulationReq(R"({"powerDelayTime":59.9})");
    regulation->onStartGridRegulationAfterDTC();
    EXPECT_EQ(delay->interval(), 59000);
    regulation->onUpdateGridRegulationReq(R"({"powerDelayTime":120})");
    regulation->onStartGridRegulationAfterDTC();
    EXPECT_EQ(delay->interval(), 120000);

    // A new process reads the persisted values back over the table's.
    regulation.reset();
    build();
    regulation->loadCountryConfig();
    EXPECT_EQ(valueOf(db.getGridRegulationConfig(), "Delaytime"), 120.0);
}

TEST_F(Regulation, AfterAnUpdateRequestACountryChangeStartsNothing)
{
    build();
    regulation->Init();
    db.setRebootReason(8);
    // Without a country there is no valid record to change, so the request fails. It is remembered
    // all the same that an update was asked for.
    regulation->onUpdateGridRegulationReq(R"({"powerDelayTime":5})");
    EXPECT_TRUE(log.contains("[cGridRegulation] failed to apply changes"));
    // Nothing was persisted over the record of no country.
    QString read;
    EXPECT_FALSE(peer->client->read(cGridRegulation::PersistencyKey, read, QString()));

    // With reboot reason 8 the arriving country would normally open the gate. After the update
    // request it only loads the table.
    db.setCurrentCountry("AT");
    EXPECT_TRUE(db.getGridRegulationConfig().isValid());
    EXPECT_FALSE(inSafeMode());
    EXPECT_TRUE(log.contains(
        "[cGridRegulation] only gridRegulation parameter update happened and do not start gridSafe mode or timers"));
    // The suppressed start concerns the boot path; a healed undervoltage still leads into safe
    // mode.
    regulation->onStartGridRegulationAfterDTC();
    EXPECT_TRUE(inSafeMode());
}

TEST_F(Regulation, PersistedRecordAppliedUpToARejectedKey)
{
    // The measurement time comes first and is accepted as 5000. The threshold 0.99 is rejected and
    // stays at the table's 0.8, and reading stops there, so the stored delay of 90 is not applied
    // and 60 remains.
    ASSERT_TRUE(peer->client->storeValue(
        cGridRegulation::PersistencyKey,
        QStringLiteral(R"({"Delaytime":90,"UndervoltageDTCMeasurementTime":5000,"UndervoltageDTCThreshold":0.99})"),
        true, true,
        PersClient::SurviveFlagSet));
    build();
    db.setCurrentCountry("AT");
    const CountryCfg cfg = db.getGridRegulationConfig();
    // A bad stored record does not make the country's configuration invalid; the regulation still
    // works with what the table gives.
    EXPECT_TRUE(cfg.isValid());
    EXPECT_EQ(valueOf(cfg, "UndervoltageDTCMeasurementTime"), 5000.0);
    EXPECT_EQ(valueOf(cfg, "UndervoltageDTCThreshold"), 0.8);
    // The ramp-up handler comes after the failed one and is not read.
    EXPECT_EQ(valueOf(cfg, "Delaytime"), 60.0);
}

TEST_F(Regulation, PersistencyFailureKeepsTheNewValuesRunning)
{
    RefusingVault vault;
    build(vault);
    db.setCurrentCountry("AT");
    regulation->onUpdateGridRegulationReq(R"({"underVoltageMeasurementTime":4000})");
    EXPECT_TRUE(log.contains("[cGridRegulation] failed to store in persistency"));
    // The store holds the new value although it could not be saved. It applies until the process
    // ends, and the next one starts from what was persisted before.
    EXPECT_EQ(valueOf(db.getGridRegulationConfig(), "UndervoltageDTCMeasurementTime"), 4000.0);
}

TEST_F(Regulation, UnreadableOrBrokenTablesNeverStart)
{
    build();
    ASSERT_TRUE(stationtest::station().root.makeDir("/tmp"));
    const QString broken = stationtest::station().root.file("/tmp/GridRegulation.json");
    // A missing file, JSON that cannot be parsed, and JSON whose "countries" is an array where an
    // object is needed. Empty content means that no file is written.
    struct
    {
        QString file;
        QByteArray content;
        const char* line;
    } cases[] = {
        {stationtest::station().root.file("/tmp/missing.json"), {},
         "[cGridRegulation] ERROR: Failed to open resource file:"},
        {broken, "{\"countries\":", "[cGridRegulation] parseJson error:"},
        {broken, "{\"countries\":[]}", "[cGridRegulation] parseJson error, not 'countries' node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(stationtest::station().root.writeFile("/tmp/GridRegulation.json", c.content));
        }
        // Puts an invalid record in place, so the check below shows the result of this load and
        // not of an earlier one.
        db.setGridRegulationConfig(CountryCfg());
        log.clear();
        regulation->setResourceFile(c.file);
        // The country is the same in each round, and setting it again still causes a new load from
        // the file just set.
        db.setCurrentCountry("AT");
        EXPECT_TRUE(log.contains(c.line)) << log.dump().toStdString();
        EXPECT_FALSE(db.getGridRegulationConfig().isValid());
        // A healed undervoltage normally starts without regard to the reboot reason, so this is
        // the stronger check: without a valid table there is no safe mode at all.
        regulation->onStartGridRegulationAfterDTC();
        EXPECT_FALSE(inSafeMode());
        EXPECT_FALSE(delay->isActive());
    }
}

TEST_F(Regulation, SecondOnboardingWriteAfterTheRampLeavesSafeModeOff)
{
    // The ramp needs a vehicle, so without this charge state the end of safe mode would start
    // none.
    db.setChargeState(2);
    build();
    regulation->Init();
    db.setOnBoarding(false);
    db.setCurrentCountry("AT");
    db.setRebootReason(8);
    ASSERT_TRUE(initial->isActive());
    // Further start-up events during the initial window do not start it over.
    const int windows = initial->starts;
    db.setOnBoarding(false);
    EXPECT_EQ(initial->starts, windows);
    initial->fire();
    delay->fire();
    ASSERT_FALSE(inSafeMode());
    ASSERT_TRUE(db.getRampActive());
    // No profile stack is connected here, so the test gives the acknowledgement itself. It is what
    // starts the expiry timer.
    regulation->onChargingProfileChanged();
    expiry->fire();
    ASSERT_FALSE(db.getRampActive());

    // The conditions of the start gate are all met again. The regulation remembers that it has
    // already started since the boot, so repeated start-up writes cannot throw a charging vehicle
    // back into safe mode.
    db.setOnBoarding(false);
    db.setRebootReason(8);
    db.setSeccStartedByNormalBoot(true);
    EXPECT_FALSE(inSafeMode());
    EXPECT_FALSE(initial->isActive());
    EXPECT_TRUE(log.contains(kGate + "GridRegulation already started after boot, skip GridRegulation start"));
}

// The daemon's D-Bus application object as far as the ramp needs it: the profile stack, its
// acknowledgement of a grid-regulation profile, and the limit control run after each change.
class ProfileDesk
{
public:
    ProfileDesk(cDatabase& db, ManualClock& clock) : stack(clock, vault), ctrl(db, stack, clock)
    {
        // The stack is told that its persistency is ready before the first profile is offered to
        // it.
        stack.onPersistencyInitialized();
    }
    void connectTo(cGridRegulation& regulation)
    {
        // The signal is handled within the emitting call. The profile goes into the stack first,
        // then the ramp is told that it was accepted, which starts its expiry timer, and last the
        // limit control works out the limit. If the stack refuses the profile, the assertion
        // leaves the handler and no acknowledgement is given.
        QObject::connect(&regulation, &cGridRegulation::sigAddChargingProfile, &regulation,
                         [this, &regulation](const QString& text, int source) {
                             libsmartcharge::ChargingProfile profile(text);
                             ASSERT_EQ(source, 1001);
                             ASSERT_TRUE(stack.addProfile(profile, libsmartcharge::ChargingLimitSourceEnum::Other));
                             ++added;
                             regulation.onChargingProfileChanged();
                             ctrl.applyCurrentProfileLimits();
                         });
        QObject::connect(&regulation, &cGridRegulation::sigRemoveChargingProfile, &regulation,
                         [this](const QString& text, int source) {
                             ASSERT_EQ(source, 1);
                             // The profile is rebuilt from the same text that was added and
                             // cleared under the same limit source, so it matches the one in the
                             // stack.
                             stack.clearProfiles(libsmartcharge::ChargingProfile(text),
                                                 libsmartcharge::ChargingLimitSourceEnum::Other);
                             ++removed;
                             // The limit has to be worked out again after the removal, or the last
                             // ramp step would stay in force at the power board.
                             ctrl.applyCurrentProfileLimits();
                         });
    }
    // Members are initialised in the order of their declaration: the stack takes the vault and the
    // limit control takes the stack, so this order must be kept.
    MemoryVault vault;
    ChargeProfileStack stack;
    SmartChargingLimitCtrl ctrl;
    int added = 0;
    int removed = 0;
};

TEST_F(Regulation, RoadFromSafeModeToTheRampedPowerBoardLimit)
{
    ASSERT_TRUE(useFeatures({}));
    // Clears the value set by the fixture before the rig is built with its own 16.0.
    db.setSysHwCurrLimit(0.0);
    db.setChargeState(2);
    ConsolidationRig rig(db, 16.0);
    PowerBoardRecorder& board = rig.board;
    ProfileDesk desk(db, clock);
    startUp();
    desk.connectTo(*regulation);
    // Throws away what the board recorded during the set-up, so the next take() shows the effect
    // of the ramp alone.
    board.take();

    ASSERT_TRUE(inSafeMode());
    initial->fire();
    ASSERT_TRUE(delay->isActive());
    EXPECT_EQ(delay->interval(), 60000);
    // One timer event runs the whole chain: safe mode ends, the ramp hands over its profile, the
    // stack accepts it and the limit control sends the first limit to the board.
    delay->fire();
    EXPECT_FALSE(inSafeMode());
    ASSERT_EQ(desk.added, 1);
    EXPECT_TRUE(db.getRampActive());
    ASSERT_TRUE(db.getGridRegulationRampCurrentLimit().has_value());
    // The first step would be a tenth of 16, or 1.6, and is raised to the system minimum of 6.
    EXPECT_DOUBLE_EQ(*db.getGridRegulationRampCurrentLimit(), 6.0);
    auto sent = board.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_DOUBLE_EQ(sent.back().second, 6.0);
    EXPECT_TRUE(expiry->isActive());
    EXPECT_EQ(expiry->interval(), 600000);

    // Each minute the limit control's evaluation finds the next step.
    const double steps[] = {6.0, 6.0, 6.4, 8.0, 9.6, 11.2, 12.8, 14.4, 16.0};
    for (double expected : steps) {
        SCOPED_TRACE(expected);
        // Both clocks have to move together: the schedule is evaluated against the wall clock, the
        // course of the ramp against the monotonic one.
        clock.now = clock.now.addSecs(60);
        monotonicMs += 60000;
        desk.ctrl.applyCurrentProfileLimits();
        EXPECT_NEAR(db.getGridRegulationRampCurrentLimit().value_or(-1), expected, 1e-9);
        sent = board.take();
        // While the limit stays at 6.0 the board need not be written again, so a message is
        // demanded only once the limit rises.
        if (expected > 6.0) {
            ASSERT_FALSE(sent.empty());
            EXPECT_NEAR(sent.back().second, expected, 1e-9);
        }
    }

    clock.now = clock.now.addSecs(60);
    monotonicMs += 60000;
    expiry->fire();
    EXPECT_EQ(desk.removed, 1);
    EXPECT_FALSE(db.getRampActive());
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_TRUE(desk.stack.getProfileStrings(1).isEmpty());
    sent = board.take();
    ASSERT_FALSE(sent.empty());
    // With the profile gone the board gets the full hardware limit back.
    EXPECT_DOUBLE_EQ(sent.back().second, 16.0);
    delete cBranding::instance().data();
}

TEST_F(Regulation, NewTimeAndHealedUndervoltageDuringTheRamp)
{
    ASSERT_TRUE(useFeatures({}));
    db.setSysHwCurrLimit(0.0);
    db.setChargeState(2);
    ConsolidationRig rig(db, 16.0);
    ProfileDesk desk(db, clock);
    build();
    desk.connectTo(*regulation);
    regulation->Init();
    db.setCurrentCountry("AT");
    regulation->onStartGridRegulationAfterDTC();
    delay->fire();
    ASSERT_TRUE(db.getRampActive());
    ManualTimer* step = timer("StepTimer");
    ASSERT_NE(step, nullptr);

    // The clock was set 130 s into the ramp: the profile leaves, the limit stays until the
    // replacement for step 3 arrives at the next minute boundary of the ramp.
    for (int minute = 0; minute < 2; ++minute) {
        // Only the wall clock moves in the loop. The monotonic one catches up afterwards in one
        // go: two minutes and ten seconds make the 130 seconds added there.
        clock.now = clock.now.addSecs(60);
        desk.ctrl.applyCurrentProfileLimits();
    }
    clock.now = clock.now.addSecs(10);
    monotonicMs += 130000;
    db.setTimeInformation("2026-03-10T12:02:10Z");
    EXPECT_EQ(desk.removed, 1);
    EXPECT_TRUE(desk.stack.getProfileStrings(1).isEmpty());
    // The old limit has to bridge the gap without a profile; if it were cleared here, the vehicle
    // could draw full current for 50 seconds.
    EXPECT_TRUE(db.getGridRegulationRampCurrentLimit().has_value());
    ASSERT_TRUE(step->isActive());
    EXPECT_EQ(step->interval(), 50000);
    clock.now = clock.now.addSecs(50);
    monotonicMs += 50000;
    step->fire();
    EXPECT_EQ(desk.added, 2);
    EXPECT_NEAR(db.getGridRegulationRampCurrentLimit().value_or(-1), 6.4, 1e-9);
    // Step 3 begins 180 seconds into the ramp, so 420 of the 600 seconds remain for the
    // replacement.
    EXPECT_EQ(expiry->interval(), 420000);

    // A healed undervoltage throws the station back into safe mode: the ramp goes first,
    // inside the safe-mode setter, before the supervision starts.
    log.clear();
    regulation->onStartGridRegulationAfterDTC();
    EXPECT_TRUE(inSafeMode());
    EXPECT_FALSE(db.getRampActive());
    // The first removal came from the new time, the second from the return of safe mode.
    EXPECT_EQ(desk.removed, 2);
    EXPECT_FALSE(db.getGridRegulationRampCurrentLimit().has_value());
    EXPECT_FALSE(expiry->isActive());
    const QStringList lines = log.lines();
    // Gives the index of the first matching line, or -1 when there is none.
    const auto at = [&lines](const char* text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(QLatin1String(text)))
                return i;
        }
        return -1;
    };
    const int removedAt = at("[cRampProfile] Deactivating currently active grid regulation ramp profile...");
    const int supervisedAt = at("[cGridSupervision] gridSupervision started and check for faults in the line");
    // Needed before the comparison: a missing removal line would give -1 and so pass as the
    // earlier one.
    ASSERT_GE(removedAt, 0);
    EXPECT_LT(removedAt, supervisedAt);
    EXPECT_TRUE(delay->isActive());
    delete cBranding::instance().data();
}

} // namespace
