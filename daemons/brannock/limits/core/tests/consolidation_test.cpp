// The consolidation on the real store, the real automatic phase switch and a recorder in
// place of the power-board reader: a scenario table of inputs and the limit that reaches the
// power board, the not-allowed output, derating, wake-ups, the published values and the
// renegotiation signals of the store's update ids.

#include "LimitsFixture.h"

#include "core/readers/PropertyFilter.h"

#include "core/tests/ManualTimers.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

using V2G::LimitReason;
using V2G::MaxCurrentSheriff;
using Phase = V2G::PhaseLimit::Phase;

namespace {

using Sent = std::vector<std::pair<int, double>>;
namespace reasonKeys = jsonkeys_Brannock::json_ChargeDataPowerLimitReason;

// One active entry for each of L1, L2 and L3 with the same value, so a test can expect a single
// current on all three phases.
QJsonArray hemsLimit(const char* scope, double amps)
{
    QJsonArray limits;
    for (const char* phase : {"L1", "L2", "L3"})
        limits.append(QJsonObject{{"scopeType", scope}, {"measuredPhase", phase}, {"limitActive", true}, {"limit", amps}});
    return limits;
}

// Only the L1 key is given, yet the value is expected on every phase: 13.0 here comes out as 13 A
// on phases 1, 2 and 3 in the scenario table.
ocpp::data::CChargingCurrentLimit ocppLimit(double l1)
{
    ocpp::data::CChargingCurrentLimit limit;
    limit.DeserializeFromJsonObject(QJsonObject{{ocpp::data::CChargingCurrentLimit::KeyLimitL1, l1}});
    return limit;
}

// Store, buffer, phase switch and consolidation sit behind unique_ptr so that rebuild() can
// replace them within one test. The log capture and the board recorder are plain members and live
// through a rebuild.
class Consolidation : public ::testing::Test
{
protected:
    // The hand-driven timers have to be in place before the first object that makes one. From then
    // on a timer runs out when a test calls fire() on it.
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }

    void SetUp() override
    {
        ASSERT_TRUE(useFeatures({}));
        db = std::make_unique<cDatabase>();
        buffer = std::make_unique<RecordingBuffer>(*db);
        db->setForwardTargets(&board, nullptr);
        // Three phases, a 32 A power board, basic charging allowed by the grid settings.
        db->setIcanPhaseDetectedL1(true);
        db->setIcanPhaseDetectedL2(true);
        db->setIcanPhaseDetectedL3(true);
        db->setActualPhaseTerminals(3);
        iCan::data::CICanCurrentLimit ican;
        ican.HWLimit = ican.SystemLimit = 32;
        // Below the board's 32 A on purpose: the scenario with no HMI setting still expects 32 A,
        // so this field alone must not limit the current.
        ican.UserSettingLimit = 16;
        ican.LimitL1 = ican.LimitL2 = ican.LimitL3 = 32;
        db->setICanCurrentLimit(ican);
        db->setGridSettingsChargingAllowed(true);
        autoSwitch = std::make_unique<PhaseSwitch::cAutomaticPhaseSwitch>(*db, nullptr);
        sheriff = std::make_unique<MaxCurrentSheriff>(*db, *autoSwitch, buffer.get());
        sheriff->init();
        db->setSysHwCurrLimit(32);
        // Drops whatever init() and the values above have sent, so that a test's first take()
        // holds only the calls the test itself caused.
        board.take();
    }
    void TearDown() override { delete cBranding::instance().data(); }

    // Giving the permission runs an evaluation by itself, which is why the tests read the board
    // right after this call without calling evaluate(). Inputs therefore have to be in the store
    // beforehand.
    void allowAndEvaluate()
    {
        sheriff->onSeccAllowSheriff(true);
    }
    // The reason of each phase in the store's record.
    std::vector<int> reasons() const
    {
        // An absent key reads as 0, which no test expects as a reason, so a phase left out of the
        // record fails the comparison.
        const QJsonObject r = db->getPowerLimitReason();
        return {r.value(reasonKeys::jsonkey_limitReasonL1).toInt(), r.value(reasonKeys::jsonkey_limitReasonL2).toInt(),
                r.value(reasonKeys::jsonkey_limitReasonL3).toInt()};
    }
    // The store's update signal reaches the consolidation as the process object wires it.
    void wire()
    {
        // Queued, so an evaluation runs when events are processed and not inside the setter.
        // Unique, so a second call for the same pair adds no second evaluation per update. The
        // connection belongs to this store and this consolidation and ends with them; after
        // rebuild() it has to be made anew.
        QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, sheriff.get(), &MaxCurrentSheriff::onDatabaseUpdate,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }

    // A new store, switch and consolidation with the fixture's inputs.
    void rebuild()
    {
        // Taken down against the order of construction: the consolidation was given the switch,
        // the buffer and the store, and the switch and the buffer were each given the store, so
        // the store goes last.
        sheriff.reset();
        autoSwitch.reset();
        buffer.reset();
        db.reset();
        SetUp();
    }

    stationtest::LogCapture log;
    // Declared ahead of the store, which holds its address as a forward target. Members are
    // destroyed in reverse order, so the recorder outlives the store and everything built on it.
    PowerBoardRecorder board;
    std::unique_ptr<cDatabase> db;
    std::unique_ptr<RecordingBuffer> buffer;
    std::unique_ptr<PhaseSwitch::cAutomaticPhaseSwitch> autoSwitch;
    std::unique_ptr<MaxCurrentSheriff> sheriff;
};

// One row: inputs are set on top of the fixture's defaults, current is the amperes expected on
// each of the three phases, reason the number expected for each of them in the store's record. A
// null line means that no log text is checked.
struct Scenario
{
    const char* name;
    std::function<void(cDatabase&)> inputs;
    double current;
    int reason;
    const char* line;
};

TEST_F(Consolidation, ScenarioTable)
{
    const Scenario scenarios[] = {
        {"HMI below the hardware limit", [](cDatabase& d) { d.setHMICurrentLimit(16); }, 16.0, 3, nullptr},
        {"HMI above the hardware limit", [](cDatabase& d) { d.setHMICurrentLimit(40); }, 32.0, 2, nullptr},
        {"no HMI setting", [](cDatabase&) {}, 32.0, 2, nullptr},
        {"equal Modbus and HMI: the earlier input keeps its reason",
         [](cDatabase& d) {
             d.setHMICurrentLimit(16);
             // Modbus as the limiting input gives reason 10, as rows further down show. At an
             // equal 16 A the reason stays 3, so this input has to be lower, not just as low, to
             // take over.
             d.setModbusMaxCurrentLimit(16.0);
         },
         16.0, 3, nullptr},
        {"basic charging under a 1500 W profile",
         [](cDatabase& d) {
             d.setOCPPType(1);
             // 1500 W over three phases of 230 V are 1500 / 690 = 2.17 A, below the 6 A minimum,
             // so basic charging gets 0 A and not 2.17 A.
             d.setSmartChargingLimitWatt(1500.0);
         },
         0.0, 8, "[MaxCurrentSheriff] SmartCharging limit is less than 6 A, set icanOutputLimit to"},
        {"basic charging under a 1500 W DSO limit", [](cDatabase& d) { d.setLPCLimit(1500.0); }, 0.0, 9,
         "[MaxCurrentSheriff] DSO limit is less than 6 A, set icanOutputLimit to"},
        {"a 1500 W profile with high-level communication stays",
         [](cDatabase& d) {
             // With the HLC request the 2.17 A per phase are handed on as they are, although they
             // lie below 6 A.
             d.setSeccHlcRequest(true);
             d.setOCPPType(2);
             d.setSmartChargingLimitWatt(1500.0);
         },
         1500.0 / 690.0, 8, nullptr},
        // The watts are the stack's per-phase current times three phases: on one phase the
        // profile's own current holds, not three times it.
        {"a profile of 10 A per phase on a one-phase vehicle",
         [](cDatabase& d) {
             d.setSeccHlcRequest(true);
             d.setActualPhaseTerminals(1);
             d.setOCPPType(2);
             // 6900 W. Divided by the single terminal in use they would read as 30 A; divided by
             // three phases they give the expected 10 A. The three detected phases of the set-up
             // stay, so three calls still reach the board.
             d.setSmartChargingLimitWatt(3 * 10.0 * 230.0);
         },
         10.0, 8, nullptr},
        {"Modbus below the minimal current", [](cDatabase& d) { d.setModbusMaxCurrentLimit(3.0); }, 0.0, 10, nullptr},
        {"Modbus below the minimal current with HLC",
         [](cDatabase& d) {
             // The HLC request turns the 0 A of the row above into 0.1 A. The 3 A are not kept,
             // unlike the 2.17 A that come from a profile in watts.
             d.setSeccHlcRequest(true);
             d.setModbusMaxCurrentLimit(3.0);
         },
         0.1, 10, nullptr},
        {"Modbus value NaN is no value", [](cDatabase& d) { d.setModbusMaxCurrentLimit(std::nan("")); }, 32.0, 2, nullptr},
        {"basic charging without grid allowance", [](cDatabase& d) { d.setGridSettingsChargingAllowed(false); }, 0.0, 2,
         nullptr},
        {"grid regulation", [](cDatabase& d) { d.setGridRegulationRampCurrentLimit(10.0); }, 10.0, 1, nullptr},
        {"OCPP current limit", [](cDatabase& d) {
             d.setOCPPType(1);
             d.setOCPPMaxChargingCurrentLimit(ocppLimit(13.0));
         }, 13.0, 7, nullptr},
        {"derating 50 % of 16 A",
         [](cDatabase& d) {
             d.setHMICurrentLimit(16);
             // The value is the percentage taken off: 16 A * (1 - 0.5) = 8 A, still above the
             // minimum of 6 A.
             d.setThermoDecreaseValue(50.0);
         },
         8.0, 5, nullptr},
        {"derating 80 % of 16 A stops at the minimal current",
         [](cDatabase& d) {
             d.setHMICurrentLimit(16);
             // 16 A * (1 - 0.8) = 3.2 A would fall below the minimum, so the result is raised to 6
             // A while the reason stays that of derating.
             d.setThermoDecreaseValue(80.0);
         },
         6.0, 5, "[MaxCurrentSheriff] Reduce current to 6 bcs below min"},
        {"derating 100 % never below the minimal current", [](cDatabase& d) { d.setThermoDecreaseValue(100.0); }, 6.0, 5,
         nullptr},
        {"HEMS without the HMI feature: HMI ignored, HEMS counts",
         [](cDatabase& d) {
             // The lower of the two values, so a result of 12 A with reason 1 shows that it was
             // left out and not merely outbid.
             d.setHMICurrentLimit(8);
             d.setHEMSLoadControlAvailable(true);
             d.setHEMSLoadLimits(hemsLimit("overloadProtection", 12.0));
         },
         12.0, 1, nullptr},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        rebuild();
        // The capture survives rebuild(), so a line written for an earlier row could otherwise
        // satisfy this row's check.
        log.clear();
        // The store is not wired to the consolidation here, so the setters only fill it. The one
        // evaluation that follows sees all inputs together, hence exactly three calls, for phases
        // 1, 2 and 3 in that order.
        s.inputs(*db);
        allowAndEvaluate();
        const Sent sent = board.take();
        ASSERT_EQ(sent.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sent[k].first, k + 1);
            EXPECT_NEAR(sent[k].second, s.current, 1e-9);
        }
        EXPECT_EQ(reasons(), std::vector<int>(3, s.reason));
        if (s.line) {
            EXPECT_TRUE(log.contains(s.line)) << log.dump().toStdString();
        }
    }
}

// An LPC power limit while the vehicle starts: spread over the phases that carry current, never
// over fewer. Three phases before any measurement; two measured and held; the third counts as
// soon as it carries current, also while its power record still shows 0 W.
TEST_F(Consolidation, APowerLimitIsSpreadOverThePhasesThatCarryCurrent)
{
    const auto phase = [](double ampere, double watts) {
        IcanPhaseEnergy p;
        p.voltage = 230;
        p.current = ampere;
        p.power = watts;
        return p;
    };
    // L1 and L2 look as they do when two phases share the limit: 4200 W / 460 V = 9.13 A and 2100
    // W each. Only L3 varies between the steps.
    const auto measured = [&](double l3Ampere, double l3Watts) {
        IcanEnergy e;
        e.L1 = e.L2 = phase(9.13, 2100);
        e.L3 = phase(l3Ampere, l3Watts);
        return e;
    };
    V2G::UsedNumberOfPhaseFilter filter(*db, nullptr);
    // last() is the timer made most recently, here the filter's own. It has to be fetched before
    // anything else makes a timer.
    ManualTimer* hold = ManualTimerFactory::installed().last();
    ASSERT_NE(hold, nullptr);
    wire();
    db->setSeccHlcRequest(true);
    db->setLPCLimit(4200.0);
    db->setChargingActive(true);
    allowAndEvaluate();
    // The current of the last evaluation, the same on all three phases.
    const auto sentCurrent = [&] {
        // Being wired, the consolidation may have run several times since the last take(), so only
        // the last three calls count. With fewer than three the result is -1, which matches none
        // of the expected currents.
        const Sent sent = board.take();
        if (sent.size() < 3)
            return -1.0;
        for (size_t k = sent.size() - 3; k < sent.size(); ++k)
            EXPECT_EQ(sent[k].second, sent.back().second);
        return sent.back().second;
    };
    EXPECT_NEAR(sentCurrent(), 4200.0 / 690.0, 1e-6) << "no phase count yet: all three terminals";

    db->setICanActualCurrents(measured(0, 0));
    filter.reevaluate(*db);
    // The count of 2 is read after the timer has been fired, whereas the rise back to 3 further
    // down comes without another fire().
    hold->fire();
    ASSERT_EQ(db->getCurrentUsedNumberOfPhases(), 2);
    EXPECT_NEAR(sentCurrent(), 4200.0 / 460.0, 1e-6) << "two phases carry it";

    // The rise must not wait: with the count still at 2, three phases at 9.13 A each would draw
    // about 6300 W under a limit of 4200 W.
    db->setICanActualCurrents(measured(9.13, 0));
    filter.reevaluate(*db);
    EXPECT_EQ(db->getCurrentUsedNumberOfPhases(), 3) << "the third phase's current counts before its power";
    EXPECT_NEAR(sentCurrent(), 4200.0 / 690.0, 1e-6);
}

TEST_F(Consolidation, NotAllowedSendsZeroAndReasonSixWhileEveryOtherOutputFollows)
{
    db->setHMICurrentLimit(16);
    // Evaluated without the permission. The board then gets calls with phase number 0 and 0 A
    // instead of one call each for phases 1 to 3, while the consolidated values are still worked
    // out from the 16 A.
    sheriff->evaluate();
    const Sent sent = board.take();
    ASSERT_FALSE(sent.empty());
    for (const auto& call : sent)
        EXPECT_EQ(call, (std::pair<int, double>{0, 0.0}));
    EXPECT_EQ(reasons(), std::vector<int>(3, 6));
    EXPECT_TRUE(db->getSuspendEVSE());
    EXPECT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 16.0);
    EXPECT_DOUBLE_EQ(db->getEVSEMaxCurrent(), 16.0);
    // 22080 W: the recommended power follows the 32 A of the hardware, not the 16 A set at the
    // HMI.
    EXPECT_EQ(db->getRecommendedTotalPower(), 3 * 32 * 230);
    double l1 = -1, l2 = -1, l3 = -1;
    EXPECT_TRUE(sheriff->getMaxCurrentPerPhase(l1, l2, l3));
    EXPECT_DOUBLE_EQ(l3, 16.0);

    allowAndEvaluate();
    EXPECT_EQ(board.take(), (Sent{{1, 16.0}, {2, 16.0}, {3, 16.0}}));
    EXPECT_FALSE(db->getSuspendEVSE());
    sheriff->onSeccAllowSheriff(false);
    EXPECT_EQ(board.take(), (Sent{{0, 0.0}}));
    EXPECT_FALSE(sheriff->isSheriffAllowed());
}

TEST_F(Consolidation, ActivationWithPvAndHlcSendsThePauseCurrentFirst)
{
    db->setPVExcessMode(1);
    db->setSeccHlcRequest(true);
    // Without L3 the board gets calls for phases 1 and 2 only, so a round is two calls long and
    // the list is cut after two: first the pause current of the activation, then the evaluation's
    // own result.
    db->setIcanPhaseDetectedL3(false);
    allowAndEvaluate();
    const Sent sent = board.take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Sent(sent.begin(), sent.begin() + 2), (Sent{{1, 0.1}, {2, 0.1}}));
    // No PV limit from the energy manager and its service running: zero, held at 0.1 A.
    EXPECT_EQ(Sent(sent.begin() + 2, sent.end()), (Sent{{1, 0.1}, {2, 0.1}}));
}

TEST_F(Consolidation, SuspendBelowThreeTenthsOfAnAmpere)
{
    db->setSeccHlcRequest(true);
    // 3 A is below the 6 A minimum and becomes 0.1 A with HLC, which is under 0.3 A and suspends.
    // The 7 A set later lies above the minimum, goes through and lifts the suspension.
    db->setModbusMaxCurrentLimit(3.0);
    allowAndEvaluate();
    EXPECT_TRUE(db->getSuspendEVSE());
    db->setModbusMaxCurrentLimit(7.0);
    sheriff->evaluate();
    EXPECT_FALSE(db->getSuspendEVSE());
}

TEST_F(Consolidation, PauseToChargeWakesTheCarOnlyInPauseOrStop)
{
    struct Case { int appState; double after; bool wakes; };
    // States 30 and 29 wake the car when the limit rises from 0.1 A to 10 A, state 25 does not. In
    // the last case the state would allow it, but 0.2 A still counts as a pause.
    for (const Case c : {Case{30, 10.0, true}, Case{29, 10.0, true}, Case{25, 10.0, false}, Case{30, 0.2, false}}) {
        SCOPED_TRACE(c.appState);
        rebuild();
        QSignalSpy wake(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiationDuringPauseOrStop);
        db->setSeccHlcRequest(true);
        db->setModbusMaxCurrentLimit(1.0); // below the minimum: 0.1 A with HLC
        allowAndEvaluate();
        ASSERT_EQ(wake.count(), 0);
        db->setHlcAppState(c.appState);
        // Lowered so that the 0.2 A of the last case is not below the minimum itself. That case
        // then tests the size of the new current and not the replacement by 0.1 A.
        db->setSystemMinimalCurrentValue(0.1);
        db->setModbusMaxCurrentLimit(c.after);
        sheriff->evaluate();
        EXPECT_EQ(wake.count(), c.wakes ? 1 : 0);
    }
}

TEST_F(Consolidation, DeratingLeavingOneHundredPercentAsksForRenegotiation)
{
    wire();
    QSignalSpy spy(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiationDuringPauseOrStop);
    db->setThermoDecreaseValue(100.0);
    // The 100 % has to be evaluated before the next value is written. Without this the queued
    // updates would all find 90 % in the store, and the step away from 100 % would never be seen.
    QCoreApplication::processEvents();
    db->setThermoDecreaseValue(90.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] Request Renegation bcs FrostLine"));
    db->setThermoDecreaseValue(80.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(Consolidation, UpdateIdsAndTheirSignals)
{
    QSignalSpy reneg(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiation);
    QSignalSpy pause(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiationDuringPause);
    QSignalSpy stop(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiationDuringPauseOrStop);
    // Counts evaluations by the line each one logs at its start, so the check depends on that text
    // staying as it is.
    const auto evaluations = [this] { return log.count("[MaxCurrentSheriff] main evaluation process has started"); };

    struct Case { int id; int evaluations; int reneg; int pause; int stop; const char* line; };
    // Matters for two rows: id 22 asks for a renegotiation and id 119 does nothing only while the
    // energy manager is not in control. Both are tried again the other way round after the loop.
    db->setHEMSLoadControlAvailable(false);
    // Id 100 announces the consolidated maximum, which an evaluation writes itself; evaluating on
    // it would mean answering its own output.
    const Case cases[] = {
        {22, 1, 1, 1, 0, "HMI Current Changed - Request a Renegotiation"},
        {28, 1, 1, 1, 0, "HEMS connection lost - Request a Renegotiation"},
        {143, 1, 1, 1, 0, "OCPP Backend connection lost - Request a Renegotiation"},
        {119, 0, 0, 0, 0, nullptr},
        {157, 1, 0, 0, 0, "[MaxCurrentSheriff] onDatabaseUpdate: 157"},
        {66, 1, 0, 0, 0, nullptr},
        {77, 1, 0, 0, 0, "[MaxCurrentSheriff] onDatabaseUpdate: 77"},
        {6, 1, 0, 0, 0, nullptr},
        {47, 0, 0, 0, 0, nullptr},
        {100, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        reneg.clear();
        pause.clear();
        stop.clear();
        // Called directly and not through wire(), so the effect of one id is complete when the
        // call returns, and updates of other values do not mix in.
        sheriff->onDatabaseUpdate(c.id);
        EXPECT_EQ(evaluations(), c.evaluations);
        EXPECT_EQ(reneg.count(), c.reneg);
        EXPECT_EQ(pause.count(), c.pause);
        EXPECT_EQ(stop.count(), c.stop);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line));
        }
    }
    // With the energy manager in control the HMI gives no renegotiation, and its limits
    // leaving the minimum wake the car.
    db->setHEMSLoadControlAvailable(true);
    reneg.clear();
    sheriff->onDatabaseUpdate(22);
    EXPECT_EQ(reneg.count(), 0);
    sheriff->onDatabaseUpdate(119);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_TRUE(log.contains("HEMS Limits changed from Min to bigger than Min - Wake up Car"));
    // The spy is not cleared before the next check, so a count that stays at 1 means the same id
    // gives no further signal once the wake-up is switched off.
    db->setHemsWakeUpCarEnabled(false);
    sheriff->onDatabaseUpdate(119);
    EXPECT_EQ(stop.count(), 1);

    // The power board's system limit becomes the hardware limit.
    iCan::data::CICanCurrentLimit ican = db->getICanCurrentLimit();
    ican.SystemLimit = 20;
    db->setICanCurrentLimit(ican);
    // Set-up wrote 32 A as the hardware limit. Handling id 0 is what carries the board's new 20 A
    // over into it.
    sheriff->onDatabaseUpdate(0);
    EXPECT_DOUBLE_EQ(db->getSysHwCurrLimit(), 20.0);
}

// Without the grid's allowance basic charging gets 0 A; the HLC request coming on its own (the
// modem's answer after a start) lifts that at once, with no other input changing.
TEST_F(Consolidation, TheHlcRequestAloneMovesTheConsolidatedLimit)
{
    wire();
    db->setGridSettingsChargingAllowed(false);
    db->setHMICurrentLimit(16);
    allowAndEvaluate();
    // Works off the updates queued by the inputs above, so that the later change of the limit can
    // come only from the HLC request. With the grid's allowance missing the limit is 0 A until
    // then, although the HMI permits 16 A.
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 0.0);
    db->setSeccHlcRequest(true);
    EXPECT_TRUE(stationtest::waitFor([&] { return db->getConsolidatedMaxCurrentLimit() == 16.0; }, 2000))
        << db->getConsolidatedMaxCurrentLimit();
}

TEST_F(Consolidation, OwnCurrentRequestedFromHemsWakesTheCar)
{
    ASSERT_TRUE(useFeatures({"V2G_VAS"}));
    QSignalSpy stop(sheriff.get(), &MaxCurrentSheriff::sig_requestRenegotiationDuringPauseOrStop);
    // The energy manager's set point becomes the EVSE's own current.
    db->setHEMSLoadControlAvailable(true);
    db->setHEMSLoadLimits(hemsLimit("selfConsumption", 7.0));
    db->setChargeState(4);
    cILFEVChargeParam param;
    // The vehicle asks for the EVSE's own current while the energy manager's set point is 7 A per
    // phase; handling id 27 then logs 7 for L1, L2 and L3 and wakes the car once.
    param.setEVOwnCurrentReq(true);
    db->setEVChargeParam(param);
    sheriff->onDatabaseUpdate(27);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] EVSE OwnCurrent requested from HEMs.EVSE OwnCurrent L1: 7 L2: 7 L3: 7"))
        << log.dump().toStdString();
}

TEST_F(Consolidation, ConsolidatedMaximumIgnoresChangesBelowOnePartInATrillion)
{
    db->setHMICurrentLimit(16);
    sheriff->evaluate();
    ASSERT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 16.0);
    int writes = 0;
    QObject::connect(db.get(), &iDatabase::sigUpdatedDatabaseData, db.get(), [&](int id) { writes += id == 100; });
    // The difference is measured against the value itself: 1.6e-12 A on 16 A is one part in 1e13
    // and is not written. The later 1.6e-10 A is one part in 1e11 and is written once.
    db->setModbusMaxCurrentLimit(16.0 - 16.0 * 1e-13);
    sheriff->evaluate();
    EXPECT_EQ(writes, 0);
    EXPECT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 16.0);
    db->setModbusMaxCurrentLimit(16.0 - 16.0 * 1e-11);
    sheriff->evaluate();
    EXPECT_EQ(writes, 1);
}

TEST_F(Consolidation, RestrictionsInTheirOrderAndWrittenWhenEmpty)
{
    sheriff->evaluate();
    EXPECT_EQ(QJsonDocument::fromJson(db->getChargingRestrictions().toUtf8()).array(), QJsonArray());
    // The check above would also pass for text that is no JSON, since a failed parse yields an
    // empty array as well. The opening bracket proves that an empty list was really written.
    EXPECT_TRUE(db->getChargingRestrictions().startsWith("[")) << db->getChargingRestrictions().toStdString();

    db->setThermoDecreaseValue(10.0);
    db->setHEMSLoadControlAvailable(true);
    db->setHEMSLoadLimits(hemsLimit("overloadProtection", 20.0));
    // With the energy manager available and no feature set, this value does not limit the current,
    // as the scenario table shows. It is listed all the same, with its own 16 A.
    db->setHMICurrentLimit(16);
    // 6900 W / 690 V = 10 A, the current listed for the dso entry.
    db->setLPCLimit(6900.0);
    db->setICanChargeLock(true);
    sheriff->evaluate();
    const QString text = db->getChargingRestrictions();
    EXPECT_TRUE(text.contains("\n    {")) << "indented: " << text.toStdString();
    const QJsonArray restrictions = QJsonDocument::fromJson(text.toUtf8()).array();
    QStringList order;
    for (const auto& r : restrictions)
        order << r.toObject().value("restriction").toString();
    EXPECT_EQ(order, (QStringList{"derating", "secondaryInput", "manualUserInput", "dso", "externalChargingLock"}));
    EXPECT_DOUBLE_EQ(restrictions[0].toObject().value("maxCurrent").toDouble(), db->getConsolidatedMaxCurrentLimit());
    EXPECT_DOUBLE_EQ(restrictions[1].toObject().value("maxCurrent").toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(restrictions[2].toObject().value("maxCurrent").toDouble(), 16.0);
    EXPECT_DOUBLE_EQ(restrictions[3].toObject().value("maxCurrent").toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(restrictions[4].toObject().value("maxCurrent").toDouble(), 0.0);
}

TEST_F(Consolidation, TotalPowerTruncatesSaturatesAndStepsThePhaseSwitchUnlessPending)
{
    // Unplugged, the provider publishes the energy manager's limit at once.
    db->setHEMSLoadControlAvailable(true);
    struct Case { double watt; int expected; };
    // 1234.9 W tells truncation from rounding, which would give 1235. 1e12 W does not fit an int,
    // and converting such a double directly is undefined, so the largest int is expected.
    for (const Case c : {Case{1234.9, 1234}, Case{1e12, std::numeric_limits<int>::max()}}) {
        db->setHEMSLoadLimits(QJsonArray{QJsonObject{{"scopeType", "selfConsumptionInWatt"}, {"measuredPhase", "L1"},
                                                    {"limitActive", true}, {"limit", c.watt}}});
        sheriff->evaluate();
        EXPECT_EQ(db->getRecommendedTotalPower(), c.expected);
    }
    // Checked before the flag is set: the log keeps its lines, so the match afterwards can only
    // stem from the last evaluation.
    EXPECT_FALSE(log.contains("[MaxCurrentSheriff] Phase switching is pending"));
    db->setPhaseSwitchPending(true);
    sheriff->evaluate();
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] Phase switching is pending"));
}

TEST_F(Consolidation, NegativeOcppLimitTurnsTheFlowToDischargeUntilAPositiveOne)
{
    db->setSeccHlcRequest(true);
    db->setHEMSLoadControlAvailable(true);
    db->setOCPPType(2);
    // The sign sets the direction and the size becomes the current: -8 A gives energy flow 1 and
    // three calls with 8.0.
    db->setOCPPMaxChargingCurrentLimit(ocppLimit(-8.0));
    allowAndEvaluate();
    EXPECT_EQ(db->getEnergyFlow(), 1);
    EXPECT_EQ(board.take(), (Sent{{1, 8.0}, {2, 8.0}, {3, 8.0}}));
    EXPECT_EQ(reasons(), std::vector<int>(3, 7));
    // Absent or zero: the direction stays.
    db->setOCPPMaxChargingCurrentLimit(ocppLimit(0.0));
    sheriff->evaluate();
    EXPECT_EQ(db->getEnergyFlow(), 1);
    db->setOCPPMaxChargingCurrentLimit(ocppLimit(10.0));
    sheriff->evaluate();
    EXPECT_EQ(db->getEnergyFlow(), 0);
    // The list also holds the calls of the evaluation at 0 A, so only its last entry belongs to
    // the 10 A.
    EXPECT_EQ(board.take().back(), (std::pair<int, double>{3, 10.0}));
}

TEST_F(Consolidation, BptSessionOnOnePhaseFillsTheBufferWithZeroOnL2AndL3)
{
    db->setIcanPhaseDetectedL2(false);
    db->setIcanPhaseDetectedL3(false);
    db->setZQBPTSessionActive(true);
    db->setSeccHlcRequest(true);
    db->setHMICurrentLimit(16);
    allowAndEvaluate();
    // One evaluation adds three items: set point, discharging limit and charging limit, in this
    // order. Their values at index 0 to 2 stand for L1 to L3, and a phase that is not detected has
    // to carry 0 in each item.
    ASSERT_EQ(buffer->items.size(), 3u);
    EXPECT_EQ(buffer->items[0].type, eZQLimitType::Max_Setpoint);
    EXPECT_EQ(buffer->items[1].type, eZQLimitType::Max_Limit_Discharging);
    EXPECT_EQ(buffer->items[2].type, eZQLimitType::Max_Limit_Charging);
    for (const auto& item : buffer->items) {
        EXPECT_DOUBLE_EQ(item.values[1], 0.0);
        EXPECT_DOUBLE_EQ(item.values[2], 0.0);
    }
    EXPECT_DOUBLE_EQ(buffer->items[2].values[0], 16.0);
}

TEST_F(Consolidation, RefusedHemsLimitsWarnAndCountAsAbsent)
{
    db->setHEMSLoadControlAvailable(true);
    // An unknown scope with a value that would show: if its 3 A were taken as a limit, the output
    // could not stay at the hardware's 32 A.
    db->setHEMSLoadLimits(QJsonArray{QJsonObject{{"scopeType", "nonsense"}, {"measuredPhase", "L1"}, {"limitActive", true},
                                                {"limit", 3.0}}});
    allowAndEvaluate();
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] getHemsLimits error: 1"));
    EXPECT_EQ(board.take(), (Sent{{1, 32.0}, {2, 32.0}, {3, 32.0}}));
}

TEST_F(Consolidation, NoValidPhaseKeepsTheLastLimit)
{
    allowAndEvaluate();
    // Empties the recorder, so that the empty list expected below means the evaluation sent
    // nothing, neither a new limit nor a zero.
    board.take();
    db->setIcanPhaseDetectedL1(false);
    db->setIcanPhaseDetectedL2(false);
    db->setIcanPhaseDetectedL3(false);
    sheriff->evaluate();
    EXPECT_TRUE(board.take().empty());
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] ivalid icanOutputLimit:"));
}

TEST_F(Consolidation, StopEndsTheSessionAndTheVehicleThreadReadsSafely)
{
    db->setHMICurrentLimit(10);
    allowAndEvaluate();
    std::atomic<bool> readOk{true};
    // The reader accepts 10 A or 0 A for L1, so a half-updated value would be noticed. The
    // currents are looked at only if the call returned true, since they start uninitialised. A
    // mismatch goes into the atomic flag and is checked on the test's own thread.
    QThread* reader = QThread::create([&] {
        for (int n = 0; n < 2000; ++n) {
            double l1, l2, l3;
            if (sheriff->getMaxCurrentPerPhase(l1, l2, l3) && !(l1 == 10.0 || l1 == 0.0))
                readOk = false;
            (void)sheriff->isSheriffAllowed();
        }
    });
    reader->start();
    for (int n = 0; n < 200; ++n)
        sheriff->evaluate();
    // The thread has to be finished before it is deleted, because destroying a running QThread
    // aborts the program, and before the session is stopped, which changes the values it compares.
    reader->wait();
    delete reader;
    EXPECT_TRUE(readOk);

    sheriff->stopChargingSession();
    EXPECT_FALSE(sheriff->isSheriffAllowed());
    EXPECT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 0.0);
    EXPECT_DOUBLE_EQ(db->getSystemMinimalCurrentValue(), 6.0);
    double l1, l2, l3;
    EXPECT_FALSE(sheriff->getMaxCurrentPerPhase(l1, l2, l3));
    EXPECT_EQ(board.take().back(), (std::pair<int, double>{0, 0.0}));
}

// The daemon's start-up: the readers' first values evaluated before the state machine's first
// unplugged state resets the consolidation (a Modbus fail-safe kept through a restart) stay
// the consolidated maximum; nothing reaches the vehicle. A later reset ends a session.
TEST_F(Consolidation, TheStartUpResetKeepsTheLimitsReadBeforeIt)
{
    // Has to come before the first stopChargingSession(): it lets one reset pass without clearing
    // the consolidated maximum. The first stop below uses this up and keeps 6 A, the second one
    // sets 0 A.
    sheriff->evaluateAfterStartUpReset();
    // Exactly the minimum, which does not count as below it, so the value stays 6 A even without
    // HLC.
    db->setModbusMaxCurrentLimit(6.0);
    sheriff->evaluate();
    ASSERT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 6.0);
    board.take();

    sheriff->stopChargingSession();
    EXPECT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 6.0);
    EXPECT_FALSE(sheriff->isSheriffAllowed());
    const Sent sent = board.take();
    ASSERT_FALSE(sent.empty());
    for (const auto& call : sent)
        EXPECT_EQ(call, (std::pair<int, double>{0, 0.0}));

    sheriff->stopChargingSession();
    EXPECT_DOUBLE_EQ(db->getConsolidatedMaxCurrentLimit(), 0.0);
}

TEST_F(Consolidation, VehicleCurrentsSetTheMinimalCurrent)
{
    // Without HLC the vehicle's minimum only counts from 6 A up: 5.0 gives 6.0, while 7.5 is taken
    // over. With the HLC request even 0.3 A is stored as it is.
    sheriff->onV2GCurrentsUpdate(5.0, 32.0);
    EXPECT_DOUBLE_EQ(db->getSystemMinimalCurrentValue(), 6.0);
    sheriff->onV2GCurrentsUpdate(7.5, 32.0);
    EXPECT_DOUBLE_EQ(db->getSystemMinimalCurrentValue(), 7.5);
    db->setSeccHlcRequest(true);
    sheriff->onV2GCurrentsUpdate(0.3, 16.0);
    EXPECT_DOUBLE_EQ(db->getSystemMinimalCurrentValue(), 0.3);
    EXPECT_TRUE(log.contains("[MaxCurrentSheriff] update of V2G currents. Min:  0.3 Max:  16"));
}

} // namespace
