// The LPC state machine on a manual clock against a real data provider, and its interface on
// "/LoadControl" on a private bus, read by busctl and parsed as the SECC side does.
#include "provider/CDatabase.h"
#include "provider/LoadLimitationsProvisioning.h"
#include "ManualLpcClock.h"

#include "ManualLpcClock.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "types/eebus/ActiveLimitValue.h"
#include "types/eebus/HemsLimitsInterface.h"
#include "clients/branding/cBranding.h"
#include "clients/hems/HemsLoadControlDbusInterface.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using EEBus::Data::ActiveStateValue;
using LPC = LoadLimitationsProvisioning;

namespace {

using calderantest::ManualClock;

// An LPC on a manual clock with a provider wired to it. Setters on db reach onUpdateDatabaseData
// within the call, so a test can check the state on the next line; things that depend on time move
// only with clock->advance(). Members are built in the order they are declared, and lpc needs bus,
// db and clock before it.
struct Rig
{
    Rig() : clock(std::make_shared<ManualClock>()), lpc(db, bus, nullptr, clock)
    {
        // The provider and the state machine do not connect themselves; without this line setters
        // would store values and the state would stay at Init.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);
        QObject::connect(&lpc, &LPC::LPCLimitUpdate, &lpc, [this](const QString& text) { limitUpdates << text; });
        EEBus::Data::CFailsafeLimitsDesr failsafe;
        // 4200 W for 7200 s are the numbers the failsafe checks in the tests below count on.
        failsafe.SetConsumeLimitWithBoundaryCheck(EEBus::Data::ScaledValue(4200LL, 0));
        failsafe.SetDurationSeconds(7200);
        db.SetFailsafeLimits(failsafe);
    }
    // Losing or regaining the energy manager sets both inputs. Each setter announces its own
    // change, so lpc can evaluate between the two.
    void energyManager(bool alive)
    {
        db.SetLPCSupport(alive);
        db.SetHeartbeatRunning(alive);
    }
    // expiryMs is a duration in milliseconds counted from the take-over, not a point in time; 0
    // means that the limit does not expire.
    void limit(double watt, bool active, qint64 expiryMs = 0)
    {
        ActiveStateValue value;
        value.value = watt;
        value.active = active;
        value.setExpiryTime(expiryMs);
        db.SetActivePowerConsumptionLimitWatt(value);
    }
    // Drives a fresh Rig into the wanted state through ordinary inputs, so the state's own entry
    // actions have run. For UnlimitedAutonomous the path is Init, Limited at 11000 W, Failsafe
    // when the energy manager goes, then the failsafe duration running out. It relies on the 7200
    // s set in the constructor.
    void reach(LPC::eLPCState state)
    {
        if (state == LPC::Init)
            return;
        energyManager(true);
        // The limit is inactive for UnlimitedControlled alone; Failsafe and UnlimitedAutonomous
        // are reached by way of Limited.
        limit(11000, state != LPC::UnlimitedControlled);
        if (state == LPC::Failsafe || state == LPC::UnlimitedAutonomous)
            energyManager(false);
        // 7,201,300 ms: the whole duration plus 1300 ms, which is enough for a tick to fall after
        // the end. The state changes on a tick, not at the exact moment the duration is over.
        if (state == LPC::UnlimitedAutonomous)
            clock->advance(7200 * 1000 + 1300);
        // A failed ASSERT leaves this helper but not the test that called it; a test that must not
        // go on has to look at HasFatalFailure() itself.
        ASSERT_EQ(lpc.getLPCState(), state);
    }
    QDBusConnection bus{QStringLiteral("none")};
    CDatabase db;
    std::shared_ptr<ManualClock> clock;
    LPC lpc;
    QStringList limitUpdates;
};

TEST(Lpc, StateTexts)
{
    EXPECT_EQ(LPC::LPCStateToString(LPC::Init), QStringLiteral("Init"));
    EXPECT_EQ(LPC::LPCStateToString(LPC::UnlimitedControlled), QStringLiteral("UnlimitedControlled"));
    EXPECT_EQ(LPC::LPCStateToString(LPC::Limited), QStringLiteral("Limited"));
    EXPECT_EQ(LPC::LPCStateToString(LPC::Failsafe), QStringLiteral("Failsafe"));
    EXPECT_EQ(LPC::LPCStateToString(LPC::UnlimitedAutonomous), QStringLiteral("UnlimitedAutonomous"));
    // A number outside the enum gives the text of Init rather than an empty string.
    EXPECT_EQ(LPC::LPCStateToString(9), QStringLiteral("Init"));
}

// One row of the table: the state to start in, the inputs, and the state after a single
// evaluation.
struct TransitionCase
{
    LPC::eLPCState from;
    // supported feeds both the heartbeat and the LPC support; active is the flag of the new limit.
    bool supported, active;
    LPC::eLPCState to;
};

class LpcTransition : public testing::TestWithParam<TransitionCase>
{
};

TEST_P(LpcTransition, FollowsTheTable)
{
    const TransitionCase& c = GetParam();
    Rig rig;
    rig.reach(c.from);
    if (HasFatalFailure())
        return;
    // Drops the updates sent on the way to the start state, so the count below belongs to the one
    // evaluation.
    rig.limitUpdates.clear();
    // Inputs first without an evaluation, then one evaluation.
    rig.db.blockSignals(true);
    // With signals on, Init with true, true would first enter UnlimitedControlled and then
    // Limited, giving two updates where the table expects one.
    rig.db.SetHeartbeatRunning(c.supported);
    rig.db.SetLPCSupport(c.supported);
    rig.limit(9000, c.active);
    rig.db.blockSignals(false);
    // The direct call stands for the signal that was held back. The evaluation reads all three
    // inputs from db, not just the one named by the id.
    rig.lpc.onUpdateDatabaseData(ActivePowerConsumptionLimitWatt);
    EXPECT_EQ(rig.lpc.getLPCState(), c.to);
    const bool entered = c.to != c.from;
    // Staying in Limited still sends an update, because the limit went from 11000 to 9000 W. The
    // other rows that stay in their state must send none.
    const bool reannounced = c.from == LPC::Limited && c.to == LPC::Limited;
    // The conditional binds last, so this compares the size with 1 when either flag is set and
    // with 0 otherwise.
    EXPECT_EQ(rig.limitUpdates.size(), entered || reannounced ? 1 : 0);
    if (c.to == LPC::Limited)
        EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":true,"value":9000})"));
    // The limit announced in Failsafe is the 4200 W from the failsafe settings, not the 9000 W
    // just written.
    if (c.to == LPC::Failsafe && entered)
        EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":true,"value":4200})"));
    // Checks the active flag alone and leaves open which value goes along with it.
    if ((c.to == LPC::UnlimitedControlled || c.to == LPC::Init) && entered)
        EXPECT_FALSE(QJsonDocument::fromJson(rig.lpc.lPCLimitInWatt().toUtf8()).object().value("active").toBool());
}

// No row enters UnlimitedAutonomous from another state: that takes elapsed time in Failsafe, and
// the test does not move the clock after reach().
INSTANTIATE_TEST_SUITE_P(
    Table, LpcTransition,
    testing::Values(TransitionCase{LPC::Init, false, false, LPC::Init}, TransitionCase{LPC::Init, false, true, LPC::Init},
                    TransitionCase{LPC::Init, true, false, LPC::UnlimitedControlled},
                    TransitionCase{LPC::Init, true, true, LPC::Limited},
                    TransitionCase{LPC::UnlimitedControlled, false, true, LPC::Failsafe},
                    TransitionCase{LPC::UnlimitedControlled, true, false, LPC::UnlimitedControlled},
                    TransitionCase{LPC::UnlimitedControlled, true, true, LPC::Limited},
                    TransitionCase{LPC::Limited, false, true, LPC::Failsafe},
                    TransitionCase{LPC::Limited, true, false, LPC::UnlimitedControlled},
                    TransitionCase{LPC::Limited, true, true, LPC::Limited},
                    TransitionCase{LPC::Failsafe, false, true, LPC::Failsafe},
                    TransitionCase{LPC::Failsafe, true, false, LPC::UnlimitedControlled},
                    TransitionCase{LPC::Failsafe, true, true, LPC::Limited},
                    TransitionCase{LPC::UnlimitedAutonomous, false, true, LPC::UnlimitedAutonomous},
                    TransitionCase{LPC::UnlimitedAutonomous, true, false, LPC::UnlimitedControlled},
                    TransitionCase{LPC::UnlimitedAutonomous, true, true, LPC::Limited}));

TEST(Lpc, LimitWithoutExpiryStaysForTenMinutes)
{
    Rig rig;
    rig.reach(LPC::Limited);
    // reach() sets its limit without an expiry, so 600,000 ms of ticks must neither end it nor
    // alter the announced value.
    rig.clock->advance(10 * 60 * 1000);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Limited);
    EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":true,"value":11000})"));
}

TEST(Lpc, RelativeExpiryCountsFromTheLastTakeOver)
{
    Rig rig;
    rig.reach(LPC::Limited);
    rig.clock->advance(5000);
    rig.limit(8000, true, 3600000); // taken over now: counts from here
    // Counted from the start of the test the clock is now at 3,603,700 ms, and the expiry is due
    // at 3,605,000. Had the hour been counted from the first limit, it would have ended at
    // 3,600,000 and the next check would fail.
    rig.clock->advance(3600000 - 1300);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Limited);
    stationtest::LogCapture log;
    rig.clock->advance(2600); // at most one tick past the expiry
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::UnlimitedControlled);
    EXPECT_TRUE(log.contains(QStringLiteral("[LPC] Limit expired  3600000 true"))) << log.dump().toStdString();
    // Expiry clears the active flag and keeps the value, so clients still see 8000.
    EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":false,"value":8000})"));
}

TEST(Lpc, HeartbeatLostGivesFailsafeThenAutonomous)
{
    Rig rig;
    rig.reach(LPC::Limited);
    stationtest::LogCapture log;
    // The heartbeat alone is enough to enter Failsafe; LPC support is still set at this point.
    rig.db.SetHeartbeatRunning(false);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Failsafe);
    EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":true,"value":4200})"));
    // 7,199,900 ms after the entry, 100 ms short of the configured duration.
    rig.clock->advance(7200 * 1000 - 100);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Failsafe);
    // The duration is read anew each tick, still counted from the entry.
    EEBus::Data::CFailsafeLimitsDesr longer = rig.db.GetFailsafeLimits();
    longer.SetDurationSeconds(7300);
    rig.db.SetFailsafeLimits(longer);
    // Now 7,201,300 ms after the entry: past the old 7200 s but short of the new 7300 s. A
    // duration fixed on entry would already have ended Failsafe here.
    rig.clock->advance(1400);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Failsafe);
    // 7,302,534 ms after the entry, which is beyond 7300 s with room for a tick. Had the longer
    // duration restarted the count, Failsafe would still hold.
    rig.clock->advance(100 * 1000 + 1234);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::UnlimitedAutonomous);
    // The failsafe value stays visible, but it no longer applies.
    EXPECT_EQ(rig.lpc.lPCLimitInWatt(), QStringLiteral(R"({"active":false,"value":4200})"));
    // Losing it again changes nothing.
    rig.db.SetLPCSupport(false);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::UnlimitedAutonomous);
}

TEST(Lpc, ZeroFailsafeDurationEndsAtTheFirstTick)
{
    Rig rig;
    EEBus::Data::CFailsafeLimitsDesr none;
    // Replaces the 7200 s of the Rig with a default-constructed description, whose duration is
    // zero.
    rig.db.SetFailsafeLimits(none);
    rig.reach(LPC::UnlimitedControlled);
    rig.energyManager(false);
    // Even with no duration the state machine goes through Failsafe first; it takes a tick to
    // leave it.
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::Failsafe);
    rig.clock->advance(1300);
    EXPECT_EQ(rig.lpc.getLPCState(), LPC::UnlimitedAutonomous);
}

TEST(Lpc, LimitInAmpere)
{
    Rig rig;
    ActiveStateValue limit(7400, 0, true);
    // No phases known yet: no current rather than an infinite one.
    stationtest::LogCapture log;
    // -1 means that no current can be given. It must stay distinct from 0.0, which is a real
    // result further down.
    EXPECT_EQ(rig.lpc.GetLPCLimitInAmpere(limit), -1);
    rig.db.SetNumberOfConnectedPhases(3);
    // Watts over 230 V and the number of phases: 7400 / 230 / 3 is about 10.72 A, and on one phase
    // about 32.17 A.
    EXPECT_NEAR(rig.lpc.GetLPCLimitInAmpere(limit), 7400.0 / 230.0 / 3, 1e-12);
    EXPECT_NEAR(rig.lpc.GetLPCLimitInAmpere(limit), 10.7246, 1e-4);
    rig.db.SetNumberOfConnectedPhases(1);
    EXPECT_NEAR(rig.lpc.GetLPCLimitInAmpere(limit), 32.1739, 1e-4);
    rig.db.SetNumberOfConnectedPhases(3);
    rig.db.SetCarCurrentMinMax(12, 32);
    // 10.72 A is below the car's minimum of 12 A, so the result is 0.0 and not the minimum, which
    // would exceed the limit.
    EXPECT_EQ(rig.lpc.GetLPCLimitInAmpere(limit), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadLimitationsProvisioning] LPC Current Limit smaller than min")));
    limit.active = false;
    // An inactive limit gives -1 whatever its value, where the same value while active gave 0.0.
    EXPECT_EQ(rig.lpc.GetLPCLimitInAmpere(limit), -1);
    limit.active = true;
    // Active with a negative value is contradictory input: it is logged and treated as no limit.
    limit.value = -1;
    EXPECT_EQ(rig.lpc.GetLPCLimitInAmpere(limit), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadLimitationsProvisioning] LPC Limit is smaller than 0 but active")));
}

TEST(Lpc, PhaseLimitsByScope)
{
    using namespace jsonkeys_HEMS_Mgr;
    Rig rig;
    // Ties measurements to phases. A limit names its measurement, and through this map it gets its
    // phase; an entry for all three phases together fits no single slot of PhaseLimits.
    rig.db.SetElectricalConnectionIdMap(
        {cCurrentMeasurementId(eCurrentL1, phaseL1, currentMeas, "A", "acCurrent", 6, 30),
         cCurrentMeasurementId(eCurrentL2, phaseL2, currentMeas, "A", "acCurrent", 6, 30),
         cCurrentMeasurementId(eCurrentL3, phaseL3, currentMeas, "A", "acCurrent", 6, 30),
         cCurrentMeasurementId(ePowerL1, phaseL123, powerMeas, "W", "acPower", 0, 0)});
    // The first argument leads to the phase (1 to L1, 3 to L3, 2 to L2) and the second is the id
    // of the limit. The third entry is the one of the other scope, and the fourth leads to no
    // single phase.
    const QList<cZezCurrentlimit> limits{cZezCurrentlimit(1, 1, 1, 0, 37, 6, 32, 1, true, 16),
                                         cZezCurrentlimit(3, 3, 1, 0, 37, 6, 32, 1, false, 10),
                                         cZezCurrentlimit(2, 4, 1, 1, 36, 6, 32, 1, true, 8),
                                         cZezCurrentlimit(4, 5, 1, 0, 37, 6, 32, 1, true, 6)};
    Hems::data::PhaseLimits phases;
    stationtest::LogCapture log;
    // Picks out the overload protection limits. The L2 entry has another scope, so phase[1] stays
    // invalid, and the entry without a usable phase is logged under its id, 5, and skipped.
    rig.lpc.GetOPEVLimits(limits, phases);
    EXPECT_TRUE(phases.phase[0].valid);
    EXPECT_EQ(phases.phase[0].value, 16);
    EXPECT_EQ(phases.phase[0].phaseName, QStringLiteral("L1"));
    EXPECT_EQ(phases.phase[0].scopeType, QStringLiteral("overloadProtection"));
    EXPECT_FALSE(phases.phase[1].valid);
    EXPECT_TRUE(phases.phase[2].valid);
    // valid says that a limit was found for the phase, active whether it applies; the L3 entry is
    // found but switched off.
    EXPECT_FALSE(phases.phase[2].active);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadLimitationsProvisioning] Found invalid phase info for Limit with Id:  5")));
    Hems::data::PhaseLimits self;
    // The same list read for self-consumption, into a fresh struct so that nothing from the first
    // call is left in it. Now the L2 entry fills phase[1].
    rig.lpc.GetOSCEVLimits(limits, self);
    EXPECT_TRUE(self.phase[1].valid);
    EXPECT_EQ(self.phase[1].category, QStringLiteral("recommendation"));
}

TEST(Lpc, LoadLimitList)
{
    using namespace jsonkeys_HEMS_Mgr;
    Rig rig;
    QStringList lists;
    QObject::connect(&rig.lpc, &LPC::LoadLimitUpdate, &rig.lpc, [&](const QString& t) { lists << t; });
    // The self-consumption entry is there even when the provider holds no limits. It comes last,
    // which is why the checks below use last().
    EXPECT_EQ(rig.lpc.json_loadLimits(),
              QStringLiteral(R"([{"limit":0,"limitActive":false,"limitCategory":"recommendation",)"
                             R"("measuredPhase":"L123","scopeType":"selfConsumptionInWatt"}])"));
    rig.db.SetOSCEVPowerLimit(ActiveStateValue(3000, 0, true));
    // No PV mode and no VAS: the self-consumption limit is off whatever the provider holds.
    EXPECT_FALSE(QJsonDocument::fromJson(rig.lpc.json_loadLimits().toUtf8()).array().last().toObject().value("limitActive").toBool());
    rig.db.SetVASAvailable(true);
    EXPECT_TRUE(QJsonDocument::fromJson(rig.lpc.json_loadLimits().toUtf8()).array().last().toObject().value("limitActive").toBool());
    // Just one measurement is known, so of the two limits that follow the first gets a phase and
    // the second does not.
    rig.db.SetElectricalConnectionIdMap({cCurrentMeasurementId(eCurrentL2, phaseL2, currentMeas, "A", "acCurrent", 6, 30)});
    rig.db.SetLoadControlLimits({cZezCurrentlimit(2, 1, 1, 0, 37, 6, 32, 1, true, 13),
                                 cZezCurrentlimit(9, 2, 1, 0, 33, 6, 32, 1, false, 7)});
    const QJsonArray array = QJsonDocument::fromJson(lists.last().toUtf8()).array();
    // Two load control limits followed by the self-consumption entry.
    ASSERT_EQ(array.size(), 3);
    // Compares whole objects, so an additional key would fail as well; the order of keys plays no
    // part.
    EXPECT_EQ(array[0].toObject(), (QJsonObject{{"scopeType", "overloadProtection"}, {"limit", 13}, {"limitActive", true},
                                                {"limitCategory", "obligation"}, {"measuredPhase", "L2"}}));
    // A limit whose measurement is not in the map is still listed, but without the key, so a
    // reader must allow for it being absent.
    EXPECT_FALSE(array[1].toObject().contains("measuredPhase"));
    // Setting the power limit and the measurement map sent no list of their own; their content
    // goes out with the next one.
    EXPECT_EQ(lists.size(), 2); // VASAvailable and LoadControlLimits
    // The SECC side reads it.
    rig.db.SetLoadControlLimits({cZezCurrentlimit(2, 1, 1, 0, 37, 6, 32, 1, true, 13)});
    Hems::data::HemsLimitsInterface secc;
    // 0 is success here, unlike ActiveLimitValue::FromString in the bus test, whose result is
    // checked as true.
    EXPECT_EQ(secc.FromString(lists.last()), 0);
    // The 3000 W come back through the JSON; value_or(-1) makes a missing entry fail the
    // comparison.
    EXPECT_EQ(secc.GetSelfConsumptionLimitInWatt().value_or(-1), 3000.0);
}

// Branding with a single feature on, whose value is the delay in milliseconds as text. Other
// features are reported as off and have an empty value.
class DelayBranding : public cBranding
{
public:
    explicit DelayBranding(QString value) : m_value(std::move(value)) {}
    bool checkFeature(eFeatures feature) override { return feature == LoadControlHEMSDisconnectedTimeout; }
    QString getFeatureValue(eFeatures feature) override
    {
        return feature == LoadControlHEMSDisconnectedTimeout ? m_value : QString();
    }

private:
    QString m_value;
};

TEST(Lpc, AvailabilityDropsOnlyAfterTheBrandedDelay)
{
    QDBusConnection none(QStringLiteral("none"));
    CDatabase db;
    auto clock = std::make_shared<ManualClock>();
    DelayBranding branding(QStringLiteral("30000"));
    // branding and clock are declared before lpc because lpc works with them for as long as it
    // lives.
    LPC lpc(db, none, nullptr, clock, &branding);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);
    QList<bool> announced;
    QObject::connect(&lpc, &LPC::LoadControlAvailabilityUpdate, &lpc, [&](bool a) { announced << a; });
    db.SetHeartbeatRunning(true);
    db.SetLoadControlHemsSupport(true);
    // The heartbeat announces the availability as it stands, false; the support then turns it to
    // true.
    EXPECT_EQ(announced, (QList<bool>{false, true}));
    announced.clear();

    stationtest::LogCapture log;
    db.SetLoadControlHemsSupport(false);
    EXPECT_FALSE(lpc.loadControlAvailability()); // the property follows at once
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[LoadLimitationsProvisioning] HEMS disconnected. Continue with current load control state for  30000  msec.")))
        << log.dump().toStdString();
    // Coming back is announced at once, which accounts for the single true below, and it cancels
    // the delay that was running.
    db.SetSelfConsumptionHemsSupport(true);
    db.SetSelfConsumptionHemsSupport(false); // back on, then off: the delay starts again
    // 100 ms before the restarted delay ends, nothing more may have been announced.
    clock->advance(29900);
    EXPECT_EQ(announced, QList<bool>{true});
    // 30,100 ms after the second loss the delay is over and the false follows.
    clock->advance(200);
    EXPECT_EQ(announced, (QList<bool>{true, false}));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadLimitationsProvisioning] HEMS still disconnected after continuing for "
                                            " 30000  msec. Remove LoadControlAvailability.")));
    // The heartbeat announces at once.
    db.SetHeartbeatRunning(false);
    // The second false repeats the value already announced: a heartbeat change announces whether
    // or not the availability changed.
    EXPECT_EQ(announced, (QList<bool>{true, false, false}));
}

TEST(Lpc, NoBrandedDelayAnnouncesAtOnce)
{
    QDBusConnection none(QStringLiteral("none"));
    CDatabase db;
    // Reports all features as off, so there is no delay to read.
    struct NoFeature : cBranding
    {
        bool checkFeature(eFeatures) override { return false; }
    } plain;
    LPC lpc(db, none, nullptr, std::make_shared<ManualClock>(), &plain);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);
    QList<bool> announced;
    QObject::connect(&lpc, &LPC::LoadControlAvailabilityUpdate, &lpc, [&](bool a) { announced << a; });
    db.SetHeartbeatRunning(true);
    db.SetSelfConsumptionHemsSupport(true);
    db.SetSelfConsumptionHemsSupport(false);
    // The manual clock is not advanced in this test, so the last false cannot have come from a
    // delay that ran out.
    EXPECT_EQ(announced, (QList<bool>{false, true, false}));
}

TEST(Lpc, RealTimerTicks)
{
    // The steady clock's timer drives the expiry without a manual step.
    QDBusConnection none(QStringLiteral("none"));
    CDatabase db;
    // With no clock or branding given, lpc uses its defaults and thus real time.
    LPC lpc(db, none);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);
    db.SetHeartbeatRunning(true);
    db.SetLPCSupport(true);
    ActiveStateValue limit(5000, 0, true);
    limit.setExpiryTime(10);
    db.SetActivePowerConsumptionLimitWatt(limit);
    ASSERT_EQ(lpc.getLPCState(), LPC::Limited);
    // The limit lasts 10 ms, but its end is noticed on the next tick, so the wait is far longer
    // than the expiry.
    EXPECT_TRUE(stationtest::waitFor([&] { return lpc.getLPCState() == LPC::UnlimitedControlled; }, 4000));
}

// Runs busctl while our event loop answers its calls.
QString busctl(const QStringList& args)
{
    QProcess p;
    // The explicit address keeps busctl on the private bus of the test rather than the one of the
    // machine.
    p.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + stationtest::station().bus.address()} + args);
    // The service busctl talks to lives in this very thread. A blocking waitForFinished() would
    // keep it from answering, and both sides would wait for each other.
    stationtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    // If busctl cannot be started or prints nothing, the result is an empty string and the
    // comparisons in the tests fail.
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(LpcBus, IntrospectionPropertyAndSignal)
{
    stationtest::Station& st = stationtest::station();
    ASSERT_TRUE(st.bus.isRunning());
    QDBusConnection bus = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("lpc-service"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerService(QStringLiteral("de.tolvik.HEMS_Mgr")));
    CDatabase db;
    LPC lpc(db, bus);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);

    const QString introspection = busctl({"introspect", "--no-pager", "de.tolvik.HEMS_Mgr", "/LoadControl",
                                          "de.tolvik.HEMS_Mgr.LoadControl"});
    QStringList members;
    for (const QString& line : introspection.split('\n')) {
        // busctl prints members with a leading dot, which leaves out the heading and the blank
        // lines; the name is the first column.
        if (line.startsWith('.'))
            members << line.section(' ', 0, 0, QString::SectionSkipEmpty);
    }
    // Sorting frees the check from the order in which busctl lists them. Capitals sort before
    // small letters, so .LPC comes before .Load and .json_loadLimits is last.
    members.sort();
    EXPECT_EQ(members, (QStringList{".LPCLimitInWatt", ".LPCLimitUpdate", ".LoadControlAvailability",
                                    ".LoadControlAvailabilityUpdate", ".LoadLimitUpdate", ".json_loadLimits"}))
        << introspection.toStdString();
    // busctl puts the D-Bus type in front, s for a string, and escapes the inner quotes. Before
    // any input the limit is inactive with value 0.
    EXPECT_EQ(busctl({"get-property", "de.tolvik.HEMS_Mgr", "/LoadControl", "de.tolvik.HEMS_Mgr.LoadControl",
                      "LPCLimitInWatt"})
                  .trimmed(),
              QStringLiteral(R"(s "{\"active\":false,\"value\":0}")"));

    // A client on a connection of its own follows LPCLimitUpdate and parses it as the SECC side does.
    QDBusConnection client = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("lpc-client"));
    HemsLoadControlDbusInterface proxy(QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/LoadControl"), client);
    QStringList updates;
    QObject::connect(&proxy, &HemsLoadControlDbusInterface::LPCLimitUpdate, &proxy,
                     [&](const QString& text) { updates << text; });
    // (Connecting the signal added its match rule at the bus daemon, synchronously.)
    db.SetHeartbeatRunning(true);
    db.SetLPCSupport(true);
    db.SetActivePowerConsumptionLimitWatt(ActiveStateValue(4200, 0, true));
    // Two updates are due: one on entering UnlimitedControlled and one on entering Limited.
    // Waiting for both makes sure that last() is the 4200 W limit.
    ASSERT_TRUE(stationtest::waitFor([&] { return updates.size() >= 2; }, 5000)) << updates.join(' ').toStdString();
    EEBus::Data::ActiveLimitValue secc;
    ASSERT_TRUE(secc.FromString(updates.last()));
    EXPECT_TRUE(secc.active);
    EXPECT_EQ(secc.value, 4200.0);
    EXPECT_EQ(busctl({"get-property", "de.tolvik.HEMS_Mgr", "/LoadControl", "de.tolvik.HEMS_Mgr.LoadControl",
                      "LoadControlAvailability"})
                  .trimmed(),
              QStringLiteral("b false")); // no LPC or self-consumption support announced
    // The connection named lpc-service lives on in Qt after this handle is gone, so the path is
    // taken off it here.
    bus.unregisterObject(QStringLiteral("/LoadControl"));
}

TEST(LpcBus, RegistrationFailureWarnsAndRunsOn)
{
    QDBusConnection none(QStringLiteral("none"));
    // The capture has to exist before lpc, because the warning comes from its constructor.
    stationtest::LogCapture log;
    CDatabase db;
    LPC lpc(db, none);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not register LoadControl on DBus")));
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LPC::onUpdateDatabaseData);
    db.SetHeartbeatRunning(true);
    db.SetLPCSupport(true);
    // Without a bus object the state machine still follows the provider, which is also what lets
    // the Rig work on an unconnected bus.
    EXPECT_EQ(lpc.getLPCState(), LPC::UnlimitedControlled);
}

} // namespace
