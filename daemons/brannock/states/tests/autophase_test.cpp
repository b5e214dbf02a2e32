// Automatic phase switching on the real store, the brand's feature list in the scratch root
// and the manual clock: the decision rules, the countdown and its restarts, the request and
// the blocked time after it, and the brand's thresholds missing or wrong.

#include "PhaseThresholds.h"
#include "RecordingPhaseApp.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

#include "clients/branding/cBranding.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace PhaseSwitch;

namespace {

// Makes the process's brand object read this feature list.
void useFeature(bool enabled, const QString& value)
{
    // A failed assertion here returns from this helper only. The calling test is marked failed but
    // runs on, so later errors in the same test may just follow from an unreadable feature list.
    ASSERT_TRUE(useThresholdsFeature(stationtest::station().root, enabled, value));
}

// Fixture of the automatic switch. A test writes thresholds, fills the store and calls step(),
// which puts a power into the store and asks for a decision. Time passes only when a test fires
// one of the two manual timers, so a countdown or a blocked time ends exactly where the test says.
// The store and the recording application are new for each test, the brand object is not.
class AutoPhase : public ::testing::Test
{
protected:
    // The factory must be in place before a cAutomaticPhaseSwitch is built, since the two timer
    // accessors below count on finding a ManualTimer in it.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    // The brand object belongs to the process and would carry one test's feature list into the
    // next, so it is deleted after each test.
    void TearDown() override { delete cBranding::instance().data(); }

    // Everything a switch needs, and a vehicle plugged in (B2) that has drawn nothing yet on
    // one terminal.
    void init(const QJsonObject& thresholds = kThresholds)
    {
        // The thresholds must be in place before Init() below, which reads them and leaves the
        // switch uninitialised if they are unusable.
        useFeature(true, compactText(thresholds));
        makeSwitchPossible(db);
        db.setICanEVSEState(3);
        db.setChargeState(1);
        db.setActualPhaseTerminals(1);
        // A repeated init() in one test replaces the switch, and with it the countdown and the
        // block, but keeps the same store. Values not set here, such as the used number of phases,
        // stay as the test left them.
        automatic = std::make_unique<cAutomaticPhaseSwitch>(db, &app);
        automatic->Init();
    }
    // qobject_cast gives null for any timer that is not a ManualTimer, and the tests use the
    // result unchecked.
    ManualTimer* switchTimer() const { return qobject_cast<ManualTimer*>(automatic->switchTimer()); }
    ManualTimer* disabledTimer() const { return qobject_cast<ManualTimer*>(automatic->disabledTimer()); }
    eSwitchState step(int power)
    {
        // The handler takes no power argument but finds it in the store, so the value has to be
        // written first. What comes back is the decision; the request itself is made only when the
        // countdown expires.
        db.setRecommendedTotalPower(power);
        return automatic->automaticSwitchHandler();
    }
    // Charging (C2) on the given phases, the vehicle having used up to that many.
    void charging(int phases)
    {
        db.setICanEVSEState(5);
        db.setCurrentUsedNumberOfPhases(phases);
        // One used phase goes with one terminal, because one used phase on three terminals is a
        // SwitchError (see kDecisions). Two used phases still mean three terminals.
        db.setActualPhaseTerminals(phases == 1 ? 1 : 3);
    }

    stationtest::LogCapture log;
    cDatabase db;
    RecordingPhaseApp app;
    // Declared last so that it is destroyed first, while the store and the application it was
    // given still exist.
    std::unique_ptr<cAutomaticPhaseSwitch> automatic;
};

TEST_F(AutoPhase, SwitchesUpAfterItsDelayThenBlocksForTheTimeBetweenSwitches)
{
    init();
    ASSERT_TRUE(automatic->isInitialised());
    EXPECT_EQ(step(4200), Switch1PTo3P);
    ASSERT_TRUE(switchTimer()->isActive());
    // The delay belongs to the kind of switch: 30000 ms from one phase to three, 20000 ms from one
    // to two, 35000 ms from three to one and 25000 ms from two to one.
    EXPECT_EQ(switchTimer()->interval(), 30000);
    EXPECT_TRUE(switchTimer()->isSingleShot());
    // With nothing drawn yet the vehicle's maximum is 0, which does not hold the switch to two
    // phases. A maximum of 2 would give Switch1PTo2P.
    EXPECT_EQ(db.getPhaseSwitchInfo().value("EVmaxNumberOfPhases").toInt(), 0);

    // The same decision lets the countdown run on.
    EXPECT_EQ(step(4200), Switch1PTo3P);
    EXPECT_EQ(step(4500), Switch1PTo3P);
    // The power went from 4200 to 4500 W, but the decision stayed the same, so the timer was
    // started once. Restarting it on every call would put the request off for as long as calls
    // keep coming.
    EXPECT_EQ(switchTimer()->starts, 1);
    EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Switching to 3 phase, after:  30000 ms"));
    EXPECT_TRUE(app.trace().isEmpty());

    switchTimer()->fire();
    EXPECT_EQ(app.trace(), QStringList{"request(3)"});
    EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Phase switch request accepted"));
    // The block shows both in the object and in the store, and the two must change together, here
    // and when it is lifted below.
    EXPECT_FALSE(automatic->isSwitchAllowed());
    EXPECT_FALSE(db.getAutoPhaseSwitchAllowed());
    ASSERT_TRUE(disabledTimer()->isActive());
    EXPECT_EQ(disabledTimer()->interval(), 300000);

    // Blocked: a decision only tells how long to wait.
    EXPECT_EQ(step(4200), NoSwitch);
    EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Automatic Phase switch is not allowed - you need to wait:  "
                             "300000 ms to switch again"));
    // While blocked, the answer is NoSwitch and not SwitchError, and no countdown is prepared for
    // the end of the block. The first call after it starts a full one.
    EXPECT_FALSE(switchTimer()->isActive());

    disabledTimer()->fire();
    EXPECT_TRUE(automatic->isSwitchAllowed());
    EXPECT_TRUE(db.getAutoPhaseSwitchAllowed());
    EXPECT_EQ(step(4200), Switch1PTo3P);
    EXPECT_TRUE(switchTimer()->isActive());
}

TEST_F(AutoPhase, PowerNotAboveTheThresholdStopsTheCountdown)
{
    init();
    ASSERT_EQ(step(4200), Switch1PTo3P);
    // The threshold itself does not count as above it: 4000 W gives NoSwitch, while 4001 W in
    // kDecisions starts the switch to three phases.
    EXPECT_EQ(step(4000), NoSwitch);
    EXPECT_FALSE(switchTimer()->isActive());
    // The pending decision has to be cleared together with the timer.
    EXPECT_EQ(automatic->pendingSwitch(), NoSwitch);
    switchTimer()->fire(); // a stale expiry requests nothing
    EXPECT_TRUE(app.trace().isEmpty());
}

TEST_F(AutoPhase, ChangeOfDecisionRestartsTheCountdownWithItsDelay)
{
    init();
    ASSERT_EQ(step(4200), Switch1PTo3P);
    // The vehicle turns out to take two phases: the switch to two phases with its own delay.
    db.setCurrentUsedNumberOfPhases(2);
    EXPECT_EQ(step(4200), Switch1PTo2P);
    // The power is unchanged at 4200 W; only the number of used phases differs. The old countdown
    // must not serve the new decision, so a second start with 20000 ms replaces the 30000 ms one.
    EXPECT_EQ(switchTimer()->starts, 2);
    EXPECT_EQ(switchTimer()->interval(), 20000);
    switchTimer()->fire();
    EXPECT_EQ(app.trace(), QStringList{"request(2)"});
}

TEST_F(AutoPhase, RejectedRequestBlocksAllTheSame)
{
    init();
    // The application turns the request down. The block follows the request and not its outcome,
    // so a rejected switch is not asked for again until the blocked time has run out.
    app.accept = false;
    ASSERT_EQ(step(4200), Switch1PTo3P);
    switchTimer()->fire();
    EXPECT_EQ(app.trace(), QStringList{"request(3)"});
    EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Phase switch request rejected"));
    EXPECT_TRUE(disabledTimer()->isActive());
    EXPECT_FALSE(db.getAutoPhaseSwitchAllowed());
}

TEST_F(AutoPhase, ConditionsFailingAtExpiryRequestNothingAndDoNotBlock)
{
    init();
    ASSERT_EQ(step(4200), Switch1PTo3P);
    // Nothing calls the handler between this change and the expiry, so the countdown is still
    // running and only a second check of the conditions at expiry can hold the request back.
    db.setAutoPhaseSwitchEnabled(false);
    switchTimer()->fire();
    EXPECT_TRUE(app.trace().isEmpty());
    EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Couldn't request phase switch - Some conditions are not achieved"));
    // The block starts only after a request was really made. Here a new countdown may begin as
    // soon as the conditions hold again.
    EXPECT_FALSE(disabledTimer()->isActive());
    EXPECT_TRUE(automatic->isSwitchAllowed());
}

// One row of the decision table: the store's values before a single step(), and the answer and
// countdown expected from it.
struct Decision
{
    const char* name;
    int evseState;
    int usedPhases; // before the call; the vehicle's maximum follows it
    int terminals;
    // Number of phases already requested, 0 for none. For a plugged vehicle that is not charging
    // it takes precedence over the terminals.
    int request;
    int power;
    eSwitchState expected;
    int delay; // of a started countdown
};

// Bounds are tested from both sides. Charging on three phases, 1379 W is too little even for one
// phase and gives NoSwitch, 1380 W gives Switch3PTo1P, and 4000 W is enough to stay. When plugged
// but not charging, the phases come from the request if there is one: one terminal with three
// requested at 2000 W is treated as three phases and gives Switch3PTo1P.
const Decision kDecisions[] = {
    {"charging on three phases at 1379 W", 5, 3, 3, 0, 1379, NoSwitch, 0},
    {"charging on three phases at 1380 W", 5, 3, 3, 0, 1380, Switch3PTo1P, 35000},
    {"charging on three phases at 4000 W", 5, 3, 3, 0, 4000, NoSwitch, 0},
    {"charging on two phases at 1380 W", 5, 2, 3, 0, 1380, Switch2PTo1P, 25000},
    {"charging on two phases at 1379 W", 5, 2, 3, 0, 1379, NoSwitch, 0},
    {"charging on one phase, power board on three terminals", 5, 1, 3, 0, 5000, SwitchError, 0},
    {"charging on one phase at 4001 W", 5, 1, 1, 0, 4001, Switch1PTo3P, 30000},
    {"charging on an unknown number of phases", 5, 4, 3, 0, 5000, SwitchError, 0},
    {"charging with no phase in use", 5, 0, 1, 0, 5000, NoSwitch, 0},
    {"plugged, three terminals, power low", 3, 0, 3, 0, 2000, Switch3PTo1P, 35000},
    {"plugged, three phases requested, power low", 2, 0, 1, 3, 2000, Switch3PTo1P, 35000},
    {"plugged, one phase requested, power high", 3, 0, 3, 1, 4200, Switch1PTo3P, 30000},
    {"plugged on two terminals, nothing requested", 3, 0, 2, 0, 9000, NoSwitch, 0},
    {"in C3", 6, 1, 1, 0, 9000, SwitchError, 0},
    {"in E", 7, 1, 1, 0, 9000, SwitchError, 0},
};

TEST_F(AutoPhase, DecisionRules)
{
    init();
    for (const Decision& d : kDecisions) {
        SCOPED_TRACE(d.name);
        // A new switch for each row, so that no countdown and no remembered maximum carries over.
        // The store is shared by all rows, which is why the lines below set every input that a row
        // names.
        automatic = std::make_unique<cAutomaticPhaseSwitch>(db, &app);
        automatic->Init();
        db.setICanEVSEState(d.evseState);
        db.setCurrentUsedNumberOfPhases(d.usedPhases);
        db.setActualPhaseTerminals(d.terminals);
        db.setPhaseSwitchRequest(d.request);
        EXPECT_EQ(step(d.power), d.expected);
        // A delay of 0 in the row means that no countdown may be running, which covers both
        // NoSwitch and SwitchError.
        EXPECT_EQ(switchTimer()->isActive(), d.delay > 0);
        if (d.delay > 0) {
            EXPECT_EQ(switchTimer()->interval(), d.delay);
        }
    }
}

TEST_F(AutoPhase, VehicleThatUsedTwoPhasesOnlyGoesBackToTwo)
{
    init();
    charging(2);
    // The call matters although it decides nothing: the handler notes the number of used phases,
    // and the maximum of 2 reaches the store.
    ASSERT_EQ(step(3600), NoSwitch);
    EXPECT_EQ(db.getPhaseSwitchInfo().value("EVmaxNumberOfPhases").toInt(), 2);
    charging(1);
    // The vehicle now uses one phase, but its maximum stays 2. Even 9000 W, far above the 4000 W
    // threshold for three phases, therefore leads only to two.
    EXPECT_EQ(step(9000), Switch1PTo2P);
    EXPECT_EQ(switchTimer()->interval(), 20000);

    // Unplugging forgets the vehicle; the next one starts from -1.
    db.setChargeState(0);
    // The maximum is reset by this handler call, not by writing the charge state, so the handler
    // must run once while unplugged.
    automatic->automaticSwitchHandler();
    EXPECT_EQ(db.getPhaseSwitchInfo().value("EVmaxNumberOfPhases").toInt(), -1);
}

// One way to break a single condition of a working setup, with the start of the warning that has
// to name it.
struct Condition
{
    const char* name;
    std::function<void(cDatabase&)> spoil;
    const char* warning;
};

TEST_F(AutoPhase, EachFailingConditionGivesSwitchErrorAndStopsTheCountdown)
{
    const Condition conditions[] = {
        {"second relay missing", [](cDatabase& db) { db.setICanOtpParameters({}); },
         "[cAutomaticPhaseSwitch] Phase switch is not possible"},
        {"switching disabled", [](cDatabase& db) { db.setPhaseSwitchEnabled(false); },
         "[cAutomaticPhaseSwitch] phase switching 3/1 is not enabled"},
        {"automatic switching disabled", [](cDatabase& db) { db.setAutoPhaseSwitchEnabled(false); },
         "[cAutomaticPhaseSwitch] Automatic phase switch is not enabled"},
        {"control pilot in F", [](cDatabase& db) { db.setICanEVSEState(8); },
         "[cAutomaticPhaseSwitch] Automatic phase switch is possible only in EVSE state C2/C1/B2/B1/A2/A1 - EVSE "
         "state is"},
        {"high-level communication limits", [](cDatabase& db) { db.setHlcLimitation(true); },
         "[cAutomaticPhaseSwitch] Automatic phase switch is possible only in PWM"},
        {"charging error", [](cDatabase& db) { db.setChargeState(2); },
         "[cAutomaticPhaseSwitch] Automatic phase switch is not possible in ChargingErrorState"},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        // Sets the store up again after the previous case has spoiled it. The assertion below
        // confirms that the conditions hold and that a countdown is running for this case to stop.
        init();
        ASSERT_EQ(step(4200), Switch1PTo3P);
        c.spoil(db);
        automatic->getStatusJson(); // as the daemon core does on each of these updates
        // Cleared after the status update, so the warning found below must come from the handler
        // call itself.
        log.clear();
        EXPECT_EQ(step(4200), SwitchError);
        EXPECT_TRUE(log.contains(c.warning)) << log.dump().toStdString();
        EXPECT_FALSE(switchTimer()->isActive());
        EXPECT_EQ(automatic->pendingSwitch(), NoSwitch);
    }
}

// One unusable feature setting and a text that the log must contain for it.
struct BadFeature
{
    const char* name;
    bool enabled;
    QString value;
    const char* reason;
};

TEST_F(AutoPhase, ThresholdsMissingOrWrongLeaveAutomaticSwitchingOff)
{
    // A copy with one key taken out: a single missing threshold is enough to make the whole set
    // fail.
    QJsonObject missingKey = kThresholds;
    missingKey.remove("Time_Between2Switches");
    const BadFeature cases[] = {
        {"feature off", false, compactText(kThresholds), "[cAutomaticPhaseSwitch] Thresholds not enabled"},
        {"not JSON", true, "{\"Power_1PTo2P\":", "Json Parse Error:"},
        {"not an object", true, "[1,2]", "Json Parse Error:"},
        {"a key missing", true, compactText(missingKey), "Reading Automatic phase switch thresholds failed"},
        {"empty object", true, "{}", "Reading Automatic phase switch thresholds failed"},
    };
    for (const BadFeature& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        useFeature(c.enabled, c.value);
        // Written before Init() to show that a failed Init() still publishes the current store
        // values in the information object.
        db.setRecommendedTotalPower(4200);
        automatic = std::make_unique<cAutomaticPhaseSwitch>(db, &app);
        automatic->Init();
        EXPECT_TRUE(log.contains(c.reason));
        EXPECT_TRUE(log.contains("void PhaseSwitch::cAutomaticPhaseSwitch::Init() Error while reading phase switch "
                                 "configuration file - AutomaticPhaseSwitch not initialized"));
        const QJsonObject info = db.getPhaseSwitchInfo();
        // The default of true makes the check fail if the key is missing as well, so the object
        // must really carry false.
        EXPECT_FALSE(info.value("AutoPhaseSwitchInitialized").toBool(true));
        EXPECT_EQ(info.value("RecommendedTotalPower").toInt(), 4200);
        // The handler may be called after a failed Init(). It answers SwitchError and logs why.
        EXPECT_EQ(automatic->automaticSwitchHandler(), SwitchError);
        EXPECT_TRUE(log.contains("[cAutomaticPhaseSwitch] Automatic Phase switch is not initialized"));
    }
}

// Init() accepts these values, since the key is there, and the handler has to catch them. The text
// "soon" is treated like a number that is not above zero.
TEST_F(AutoPhase, DelayNotAboveZeroNeverStartsACountdown)
{
    for (const QJsonValue& delay : {QJsonValue(0), QJsonValue(-5), QJsonValue("soon")}) {
        SCOPED_TRACE(compactText(QJsonObject{{"Time_1PTo3P", delay}}).toStdString());
        QJsonObject thresholds = kThresholds;
        thresholds["Time_1PTo3P"] = delay;
        init(thresholds);
        log.clear();
        EXPECT_EQ(step(4200), NoSwitch);
        EXPECT_EQ(step(4200), NoSwitch);
        // Two calls give two errors: a refused countdown is not remembered as running, so the
        // second call tries again and fails the same way.
        EXPECT_EQ(log.count("ERROR - This state should not be reached! - Switch Countdown is less than 1"), 2);
        EXPECT_FALSE(switchTimer()->isActive());
        EXPECT_TRUE(app.trace().isEmpty());
    }
}

TEST_F(AutoPhase, InformationObjectCarriesTheFourteenKeysAndKeepsOthers)
{
    // Put in before Init() so that the test shows the switch adding its keys to the object instead
    // of replacing it.
    db.setPhaseSwitchInfo(QJsonObject{{"Foreign", "kept"}});
    init();
    db.setPhaseSwitchRequest(3);
    db.setHlcLimitation(true);
    db.setPowerDeliveryWasOnBefore(true);
    // The three values above changed after Init(), so this call has to bring them into the store's
    // object.
    automatic->getStatusJson();
    const QJsonObject info = db.getPhaseSwitchInfo();
    // The comparison is exact, so an additional key fails too. EVmaxNumberOfPhases is not in the
    // list because the handler has not run in this test.
    const QJsonObject expected{
        {"Foreign", "kept"},           {"PhaseL23Available", true},       {"SecondRelayAssembled", true},
        {"SwitchPossible", true},      {"AutoPhaseSwitchInitialized", true}, {"PhaseSwitchEnabled", true},
        {"AutoPhaseSwitchEnabled", true}, {"ActualPhaseTerminals", 1},      {"CurrentUsedNumberOfPhases", 0},
        {"RecommendedTotalPower", 0},  {"PhaseSwitchPending", false},     {"AutoPhaseSwitchAllowed", true},
        {"PowerDeliveryWasOnBefore", true}, {"HlcLimitation", true},     {"PhaseSwitchRequest", 3},
    };
    EXPECT_EQ(info, expected) << compactText(info).toStdString();
}

} // namespace
