// The grid supervision on the real store: bands of the detected phases and the frequency,
// the fault timers and the initial window, driven by the manual timers.

#include "RegulationFixture.h"

#include "grid/core/cGridSupervision.h"

#include "stationtest/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace regtest;
using V2G::GridRegulation::cGridSupervision;

namespace {

class Supervision : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ManualTimerFactory::installed(); }
    void SetUp() override
    {
        db.setGridRegulationConfig(austria());
        healthyGrid(db);
        supervision = std::make_unique<cGridSupervision>(db, nullptr);
        voltageTimer = timer("voltageFaultTimer");
        frequencyTimer = timer("frequencyFaultTimer");
        initialTimer = timer("initialSupervisionFaultTimer");
        ASSERT_TRUE(voltageTimer && frequencyTimer && initialTimer);
    }

    stationtest::LogCapture log;
    cDatabase db;
    std::unique_ptr<cGridSupervision> supervision;
    ManualTimer* voltageTimer = nullptr;
    ManualTimer* frequencyTimer = nullptr;
    ManualTimer* initialTimer = nullptr;
};

TEST_F(Supervision, TimesAndBandsComeFromTheRecord)
{
    EXPECT_EQ(voltageTimer->interval(), 3000);
    EXPECT_EQ(frequencyTimer->interval(), 10000);
    EXPECT_EQ(initialTimer->interval(), 10000);
    for (auto* t : {voltageTimer, frequencyTimer, initialTimer})
        EXPECT_TRUE(t->isSingleShot());

    // A reload restarts a running timer with its new time.
    supervision->start(false);
    setVoltages(db, 200.0);
    ASSERT_TRUE(voltageTimer->isActive());
    const int starts = voltageTimer->starts;
    QJsonObject entry = countryEntry("AT");
    QJsonObject parameters = entry.value("parameters").toObject();
    parameters["FaultyVoltageMeasurementTime"] = QJsonObject{{"default", 12500.9}};
    entry["parameters"] = parameters;
    db.setGridRegulationConfig(CountryCfg(entry));
    EXPECT_EQ(voltageTimer->interval(), 12500);
    EXPECT_EQ(initialTimer->interval(), 12500);
    EXPECT_EQ(voltageTimer->starts, starts + 1);
    EXPECT_FALSE(frequencyTimer->isActive());
}

struct BandCase
{
    bool l1Detected;
    double l1;
    double l2;
    double hz;
    bool voltageOut;
    bool frequencyOut;
};

TEST_F(Supervision, BandEdgesAndDetectedPhases)
{
    const BandCase cases[] = {
        {true, 207.0, 230.0, 50.0, true, false},   {true, 207.1, 230.0, 50.0, false, false},
        {true, 250.7, 230.0, 50.0, true, false},   {true, 250.6, 230.0, 50.0, false, false},
        {true, 230.0, 251.0, 50.0, true, false},   {false, 100.0, 230.0, 50.0, false, false},
        {true, 230.0, 230.0, 49.9, false, false},  {true, 230.0, 230.0, 50.1, false, false},
        {true, 230.0, 230.0, 49.89, false, true},  {true, 230.0, 230.0, 50.11, false, true},
        {true, 0.0, 230.0, 0.0, true, true},
    };
    supervision->start(false);
    for (const BandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l1 << " V " << c.l2 << " V " << c.hz << " Hz");
        voltageTimer->stop();
        frequencyTimer->stop();
        db.setIcanPhaseDetectedL1(c.l1Detected);
        setVoltages(db, c.l1, c.l2);
        db.setGridHz(c.hz);
        EXPECT_EQ(voltageTimer->isActive(), c.voltageOut);
        EXPECT_EQ(frequencyTimer->isActive(), c.frequencyOut);
        // Back to a healthy grid for the next case.
        healthyGrid(db);
    }
    // No detected phase: nothing to test.
    db.setIcanPhaseDetectedL1(false);
    db.setIcanPhaseDetectedL2(false);
    db.setIcanPhaseDetectedL3(false);
    setVoltages(db, 10.0, 10.0, 10.0);
    EXPECT_FALSE(voltageTimer->isActive());
}

TEST_F(Supervision, ShortDipIsNoFaultLongDipOneFaultWhenHealed)
{
    QSignalSpy faults(supervision.get(), &cGridSupervision::sigGridFault);
    supervision->start(false);

    setVoltages(db, 200.0);
    EXPECT_TRUE(voltageTimer->isActive());
    EXPECT_TRUE(log.contains("[cGridSupervision] voltage band violated, start timer - 3s"));
    setVoltages(db, 229.0);
    EXPECT_FALSE(voltageTimer->isActive());
    EXPECT_EQ(faults.count(), 0);
    EXPECT_FALSE(supervision->isGridFaultActive());

    // A long dip: the fault is reported when the voltage is back, not when its time runs out.
    setVoltages(db, 200.0);
    voltageTimer->fire();
    EXPECT_EQ(faults.count(), 0);
    EXPECT_TRUE(voltageTimer->isActive());
    setVoltages(db, 230.0);
    EXPECT_EQ(faults.count(), 1);
    faults.clear();

    setVoltages(db, 200.0);
    db.setGridHz(49.0);
    ASSERT_TRUE(frequencyTimer->isActive());
    voltageTimer->fire();
    // Still out of band: the expired timer cycles on.
    EXPECT_TRUE(voltageTimer->isActive());
    EXPECT_TRUE(supervision->isGridFaultActive());
    setVoltages(db, 199.0);
    EXPECT_EQ(faults.count(), 0);
    setVoltages(db, 230.0);
    EXPECT_EQ(faults.count(), 1);
    EXPECT_FALSE(voltageTimer->isActive());
    // The other quantity's running timer goes with the healed fault.
    EXPECT_FALSE(frequencyTimer->isActive());
    EXPECT_TRUE(log.contains("[cGridSupervision] voltage is in valid range, restart ramp delay timer"));
    EXPECT_FALSE(supervision->isGridFaultActive());
    // The frequency is still out: a new measurement starts, no second fault.
    db.setGridHz(49.01);
    EXPECT_TRUE(frequencyTimer->isActive());
    db.setGridHz(50.0);
    EXPECT_EQ(faults.count(), 1);
}

TEST_F(Supervision, HealedVoltageLeavesAFrequencyMeasurementAloneWithoutPendingFault)
{
    QSignalSpy faults(supervision.get(), &cGridSupervision::sigGridFault);
    supervision->start(false);
    db.setGridHz(50.2);
    setVoltages(db, 260.0);
    setVoltages(db, 230.0);
    EXPECT_TRUE(frequencyTimer->isActive());
    EXPECT_EQ(faults.count(), 0);

    // The voltage, in band, does not report the frequency's fault.
    frequencyTimer->fire();
    EXPECT_EQ(faults.count(), 0);
    EXPECT_TRUE(frequencyTimer->isActive());
    db.setGridHz(50.05);
    EXPECT_EQ(faults.count(), 1);
    EXPECT_TRUE(log.contains("[cGridSupervision] frequency is in valid range, restart ramp delay timer"));
}

TEST_F(Supervision, InitialWindowDecidesAtItsEnd)
{
    QSignalSpy done(supervision.get(), &cGridSupervision::sigStartGridRegulationAfterInitialCheck);
    supervision->start(true);
    EXPECT_TRUE(initialTimer->isActive());
    setVoltages(db, 150.0);
    db.setGridHz(48.0);
    EXPECT_FALSE(voltageTimer->isActive());
    EXPECT_FALSE(frequencyTimer->isActive());

    const int starts = initialTimer->starts;
    initialTimer->fire();
    EXPECT_TRUE(initialTimer->isActive());
    EXPECT_EQ(initialTimer->starts, starts + 1);
    EXPECT_TRUE(log.contains("[cGridSupervision] fault detected in initial gridSupervision, restart fault timer "
                             "timeout: 10000"));
    EXPECT_EQ(done.count(), 0);

    // A violation in between that ended before the window's end does not count.
    healthyGrid(db);
    initialTimer->fire();
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toBool(), false);
    EXPECT_FALSE(supervision->isActive());
    EXPECT_FALSE(initialTimer->isActive());
}

TEST_F(Supervision, StoppedSupervisionIgnoresValuesAndLateTimers)
{
    QSignalSpy faults(supervision.get(), &cGridSupervision::sigGridFault);
    supervision->start(false);
    setVoltages(db, 200.0);
    supervision->stop();
    voltageTimer->fire();
    setVoltages(db, 230.0);
    EXPECT_EQ(faults.count(), 0);
    EXPECT_FALSE(voltageTimer->isActive());
    // The late expiry still left its mark.
    EXPECT_TRUE(supervision->isGridFaultActive());
}

TEST_F(Supervision, DisabledHandlerGivesZeroBands)
{
    db.setGridRegulationConfig(CountryCfg());
    EXPECT_EQ(voltageTimer->interval(), 0);
    EXPECT_EQ(initialTimer->interval(), 0);
    supervision->start(false);
    EXPECT_TRUE(voltageTimer->isActive());
    EXPECT_TRUE(frequencyTimer->isActive());
}

} // namespace
