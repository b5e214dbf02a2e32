// The PV limit provider on the real store and the manual timers: the limit it computes from
// the energy manager's self-consumption limits, its delays, and the PV-charging flag that the
// charging states read.

#include "LimitsFixture.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/HemsLimitProvider.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using V2G::HemsLimitProvider;
using State = HemsLimitProvider::State;
using Phase = V2G::PhaseLimit::Phase;

namespace {

// Builds one per-phase limit in amperes. The active flag defaults to true, and the callers in
// these tests keep that default.
QJsonObject selfConsumption(const QString& phase, double limit, bool active = true)
{
    return {{"scopeType", "selfConsumption"}, {"measuredPhase", phase}, {"limitActive", active}, {"limit", limit}};
}

// Gives the three phases the same current, so a test can read whichever phase it likes and expect
// the same number.
QJsonArray surplus(double amps)
{
    return {selfConsumption("L1", amps), selfConsumption("L2", amps), selfConsumption("L3", amps)};
}

// A power entry carries one total, not a value per phase. It names L1, yet the provider spreads
// the result over the phases: 2070 W comes out as 3 A on L1 and on L3 alike.
QJsonArray watts(double w)
{
    return {QJsonObject{{"scopeType", "selfConsumptionInWatt"}, {"measuredPhase", "L1"}, {"limitActive", true}, {"limit", w}}};
}

// The provider is built by make() and not by the fixture, because a test may have to fill the
// store before the constructor looks at it. The member order matters too: provider is declared
// after db and log, so it is destroyed before the store it works on.
class PvProvider : public ::testing::Test
{
protected:
    // The factory has to be in place before a provider creates its timers. Otherwise timer() would
    // find no ManualTimer children, and the delays would run in real time.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }

    void SetUp() override
    {
        // A limit for an undetected phase is ignored, so without these three flags the surplus
        // limits would have no effect.
        for (auto setter : {&cDatabase::setIcanPhaseDetectedL1, &cDatabase::setIcanPhaseDetectedL2,
                            &cDatabase::setIcanPhaseDetectedL3})
            (db.*setter)(true);
        // Records the value at each update signal, in order. A flag that dropped and rose again
        // would show up as extra entries, which a look at the final value would miss.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &db, [this](int id) {
            if (id == iDatabase::UPID_PVChargingAllowed)
                pvFlags.push_back(db.getPVChargingAllowed());
        });
    }

    void make()
    {
        // The new provider is built before the old one is released, so a test that calls this
        // repeatedly resets the pointer first to avoid two providers acting on one store.
        provider = std::make_unique<HemsLimitProvider>(db);
        // Connected after construction, so limit changes signalled by the constructor itself are
        // not counted.
        QObject::connect(provider.get(), &HemsLimitProvider::limitChanged, [this] { ++changes; });
    }
    // Finds a timer by its object name among the provider's children. A renamed timer gives a null
    // pointer here.
    ManualTimer* timer(const char* name) const { return provider->findChild<ManualTimer*>(QString::fromLatin1(name)); }
    double published(Phase phase) const { return provider->getSelfConsumptionLimit().currentLimit[phase].current; }

    // PV excess mode on, then plugged in (B1).
    void plugInWithPv(const QJsonArray& limits)
    {
        // The order decides the path. The limits are stored before the provider exists, and PV
        // mode is on before the plug state changes, so the plug event itself leads to the start
        // delay and not to ChargingWithoutPV.
        db.setHEMSLoadLimits(limits);
        make();
        db.setPVExcessMode(1);
        db.setICanEVSEState(2);
    }

    stationtest::LogCapture log;
    cDatabase db;
    std::unique_ptr<HemsLimitProvider> provider;
    int changes = 0;
    std::vector<bool> pvFlags;
};

TEST_F(PvProvider, TimersComeFromTheFactoryWithTheirNamesAndIntervals)
{
    make();
    struct Expected { const char* name; int interval; bool single; };
    for (const Expected& e : {Expected{"StartTimer", 60000, true}, Expected{"StopTimer", 60000, true},
                              Expected{"SelfConsumptionUpdateTimer", 30000, false}}) {
        ManualTimer* t = timer(e.name);
        // Must be an ASSERT, because the lines below dereference the pointer.
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_EQ(t->interval(), e.interval) << e.name;
        EXPECT_EQ(t->isSingleShot(), e.single) << e.name;
        EXPECT_FALSE(t->isActive()) << e.name;
    }
    EXPECT_EQ(provider->objectName(), "HemsLimitProvider");
}

TEST_F(PvProvider, SurplusStartsAfterTheDelayAndAReturningSurplusKeepsTheFlagUp)
{
    // 0.11 A lies just above the threshold: a limit has to be greater than 0.1 A to count as
    // surplus.
    plugInWithPv(surplus(0.11));
    ASSERT_EQ(provider->getState(), State::T_Start);
    EXPECT_TRUE(timer("StartTimer")->isActive());
    // Cleared on plug-in and empty during the start delay.
    EXPECT_FALSE(provider->getSelfConsumptionLimit().isSet());
    EXPECT_TRUE(log.contains("[HemsLimitProvider] event: Plug state: Unplug -> T_Start"));

    // Firing by hand stands for the 60 s running out.
    timer("StartTimer")->fire();
    ASSERT_EQ(provider->getState(), State::PVChargingAllowed);
    EXPECT_TRUE(db.getPVChargingAllowed());
    EXPECT_TRUE(timer("SelfConsumptionUpdateTimer")->isActive());
    EXPECT_DOUBLE_EQ(published(Phase::L2), 0.11);

    // Exactly 0.1 A no longer suffices, so the stop delay begins. The update timer has to stop
    // with it, or its next tick would publish 0.1 A in the middle of the delay.
    db.setHEMSLoadLimits(surplus(0.1));
    ASSERT_EQ(provider->getState(), State::T_Stop);
    EXPECT_TRUE(timer("StopTimer")->isActive());
    EXPECT_FALSE(timer("SelfConsumptionUpdateTimer")->isActive());
    // Frozen during the stop delay.
    EXPECT_DOUBLE_EQ(published(Phase::L2), 0.11);

    // Surplus that returns within the stop delay leads straight back to allowed, without another
    // start delay.
    db.setHEMSLoadLimits(surplus(5.0));
    ASSERT_EQ(provider->getState(), State::PVChargingAllowed);
    EXPECT_FALSE(timer("StopTimer")->isActive());
    // One single entry proves that the flag was never lowered and raised again on the way through
    // T_Stop.
    EXPECT_EQ(pvFlags, std::vector<bool>{true});
    EXPECT_TRUE(db.getPVChargingAllowed());
}

TEST_F(PvProvider, StopDelayEndsInNotAllowedAndDropsTheFlag)
{
    plugInWithPv(surplus(3.0));
    timer("StartTimer")->fire();
    db.setHEMSLoadLimits(surplus(0.05));
    timer("StopTimer")->fire();
    EXPECT_EQ(provider->getState(), State::PVChargingNotAllowed);
    // The false entry belongs to the expiry of the stop timer; the drop to 0.05 A alone only
    // started the delay.
    EXPECT_EQ(pvFlags, (std::vector<bool>{true, false}));
    // Not allowed follows a limit that is too small at once.
    EXPECT_DOUBLE_EQ(published(Phase::L1), 0.05);
    db.setHEMSLoadLimits(surplus(0.08));
    EXPECT_DOUBLE_EQ(published(Phase::L1), 0.08);
    // Surplus back: the start delay again.
    db.setHEMSLoadLimits(surplus(2.0));
    EXPECT_EQ(provider->getState(), State::T_Start);
    // Unplugging during the start delay has to stop the timer as well, or it would expire later
    // with no vehicle plugged in.
    db.setICanEVSEState(0);
    EXPECT_EQ(provider->getState(), State::Unplug);
    EXPECT_FALSE(timer("StartTimer")->isActive());
}

TEST_F(PvProvider, PublishedLimitRefreshesOnlyOnTheTimerWhileAllowed)
{
    plugInWithPv(surplus(3.0));
    timer("StartTimer")->fire();
    // Counted relative to this point, since the steps up to here have already signalled changes.
    const int before = changes;
    // The provider receives 4.0 A at once but holds it back, so the charging limit does not follow
    // each small change of the surplus. The next tick of the 30 s timer takes it over.
    db.setHEMSLoadLimits(surplus(4.0));
    EXPECT_DOUBLE_EQ(published(Phase::L1), 3.0);
    EXPECT_EQ(changes, before);
    timer("SelfConsumptionUpdateTimer")->fire();
    EXPECT_DOUBLE_EQ(published(Phase::L1), 4.0);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(PvProvider, PlugInWithoutLimitOrWithoutPvMode)
{
    make();
    // Mode 2 counts as PV on, just as mode 1 does in the other tests. With no limit in the store,
    // plugging in then ends in not allowed and no start delay begins.
    db.setPVExcessMode(2);
    db.setICanEVSEState(3);
    EXPECT_EQ(provider->getState(), State::PVChargingNotAllowed);
    db.setICanEVSEState(1);
    db.setPVExcessMode(0);
    db.setICanEVSEState(3);
    EXPECT_EQ(provider->getState(), State::ChargingWithoutPV);
    // Repeating the same plugged meaning sends no event.
    log.clear();
    // States 3 and 5 both mean plugged in, and the provider reacts to a change of that meaning,
    // not to the raw number.
    db.setICanEVSEState(5);
    EXPECT_EQ(log.count("[HemsLimitProvider] event:"), 0);
    // No limit known: PV cannot take over.
    db.setPVExcessMode(1);
    EXPECT_EQ(provider->getState(), State::ChargingWithoutPV);
    EXPECT_TRUE(log.contains("[HemsLimitProvider] cannot activate PV, no PV limit provided"));
}

TEST_F(PvProvider, EnablingPvWithSurplusWhileChargingWithoutPvSkipsTheStartDelay)
{
    db.setHEMSLoadLimits(surplus(2.0));
    make();
    db.setICanEVSEState(3);
    ASSERT_EQ(provider->getState(), State::ChargingWithoutPV);
    // Charging without PV still publishes the current limit, so a usable value is at hand when PV
    // mode is switched on.
    EXPECT_DOUBLE_EQ(published(Phase::L1), 2.0);
    db.setPVExcessMode(1);
    EXPECT_EQ(provider->getState(), State::PVChargingAllowed);
    EXPECT_TRUE(db.getPVChargingAllowed());
    // Switching the mode off lowers the flag immediately; the stop delay covers fading surplus,
    // not this decision.
    db.setPVExcessMode(0);
    EXPECT_EQ(provider->getState(), State::ChargingWithoutPV);
    EXPECT_FALSE(db.getPVChargingAllowed());
}

// A limit can be set and still not be enough, as zero watts shows, hence two separate flags. The
// expected currents l1 and l3 are compared just where set is true.
struct LimitCase
{
    const char* name;
    QJsonArray limits;
    int usedPhases;
    int terminals;
    bool l3Detected;
    bool set;
    bool enough;
    double l1;
    double l3;
};

TEST_F(PvProvider, ComputedLimitFromWattsAndPhases)
{
    const double none = 0.0;
    // Watts become amperes per phase at 230 V: 2070 W is 9 A in total, so 3 A over three phases
    // and 9 A over one. The used phases win over the terminals, and zero in both falls back to
    // three. 1380 W over two terminals gives 6 / 2 = 3 A.
    const LimitCase cases[] = {
        {"watts over three phases when none reported", watts(2070), 0, 0, true, true, true, 3.0, 3.0},
        {"watts over the used phases", watts(2070), 1, 3, true, true, true, 9.0, 9.0},
        {"watts over the terminals", watts(1380), 0, 2, true, true, true, 3.0, 3.0},
        {"zero watts is set but not enough", watts(0), 0, 0, true, true, false, 0.0, 0.0},
        {"exactly 0.1 A is not enough", surplus(0.1), 0, 0, true, true, false, 0.1, 0.1},
        {"0.11 A is enough", surplus(0.11), 0, 0, true, true, true, 0.11, 0.11},
        {"undetected phase ignored", QJsonArray{selfConsumption("L3", 8.0)}, 0, 0, false, false, false, none, none},
        {"negative limit refused", QJsonArray{selfConsumption("L1", -2.0)}, 0, 0, true, false, false, none, none},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by all cases, so each round sets all its inputs again to keep values
        // of the previous case out.
        db.setCurrentUsedNumberOfPhases(c.usedPhases);
        db.setActualPhaseTerminals(c.terminals);
        db.setIcanPhaseDetectedL3(c.l3Detected);
        db.setHEMSLoadLimits(c.limits);
        make();
        // Read while still unplugged, when the published limit equals the computed one. Plugging
        // in with PV would clear it during the start delay.
        const auto limit = provider->getSelfConsumptionLimit();
        EXPECT_EQ(limit.isSet(), c.set);
        if (c.set) {
            EXPECT_NEAR(limit.currentLimit[Phase::L1].current, c.l1, 1e-9);
            EXPECT_NEAR(limit.currentLimit[Phase::L3].current, c.l3, 1e-9);
            EXPECT_EQ(limit.currentLimit[Phase::L1].reason, V2G::LimitReason::HEMS);
        }
        // Plugged in with PV: enough surplus starts the delay, else not allowed.
        db.setPVExcessMode(1);
        db.setICanEVSEState(3);
        EXPECT_EQ(provider->getState(), c.enough ? State::T_Start : State::PVChargingNotAllowed);
        db.setICanEVSEState(0);
        db.setPVExcessMode(0);
        // Released before the next round writes its inputs, so the old provider does not react to
        // them.
        provider.reset();
    }
    // The log is not cleared between the cases, so one check after the loop is enough.
    EXPECT_TRUE(log.contains("[HemsLimitProvider] json error: 3"));
}

TEST_F(PvProvider, SameRecordLogsButSignalsNothing)
{
    db.setHEMSLoadLimits(surplus(2.0));
    make();
    const int before = changes;
    log.clear();
    // The limits are given in amperes, so a different number of terminals triggers a new
    // calculation with the same result. It is logged, but listeners are not bothered with an
    // unchanged record.
    db.setActualPhaseTerminals(1);
    EXPECT_TRUE(log.contains("[HemsLimitProvider] number of phases changed,  1"));
    EXPECT_TRUE(log.contains("[HemsLimitProvider] update selfConsumptionLimitActual:"));
    EXPECT_EQ(changes, before);
    // While unplugged the published limit follows the actual one at once.
    db.setHEMSLoadLimits(surplus(2.5));
    EXPECT_EQ(changes, before + 1);
    EXPECT_DOUBLE_EQ(published(Phase::L3), 2.5);
}

TEST_F(PvProvider, DebugFormsOfStatesEventsAndRecords)
{
    QString text;
    QDebug(&text).noquote() << State::T_Stop << HemsLimitProvider::Event::ActualSelfConsumptionLimitChanged;
    // QDebug puts a space after each item, which explains the one at the end.
    EXPECT_EQ(text, "T_Stop ActualSelfConsumptionLimitChanged ");
    log.clear();
    QString bad;
    // A value outside the named states must not go unnoticed: the operator reports it in the log.
    QDebug(&bad) << static_cast<State>(9);
    EXPECT_TRUE(log.contains("Error: Unhandled enum value in HemsLimitProvider::State"));
    V2G::SelfConsumptionLimit record;
    record.powerInWatt = 1380.0;
    QString withPower;
    QDebug(&withPower).noquote() << record;
    // The power comes last in the printed record, so the phase part in front of it need not be
    // spelled out here.
    EXPECT_TRUE(withPower.endsWith("p: 1380 ")) << withPower.toStdString();
}

} // namespace
