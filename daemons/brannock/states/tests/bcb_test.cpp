// The control-pilot toggle detector against the co-processor's iCAN interface served by the
// peer fakes on a private bus: each sample is one real property read of "propjIcanCP", the
// window is measured on a clock the test steps, the store is the real one.

#include "core/readers/PeerServices.h"
#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/tests/PeerFakesTest.h"
#include "states/readers/cBCBToggleDetect.h"

#include "buspeers/BusMonitor.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString Ican = QStringLiteral("de.Velmora.RPMsg.iCan");
constexpr int kWaitMs = 5000;

QString level(double high)
{
    // LevelLow stays at -12 because only the upper level is classified, yet the text needs both. A
    // whole number such as 9.0 is written as 9, which is still a JSON number.
    return QStringLiteral("{\"LevelLow\":-12.0,\"LevelHigh\":%1}").arg(high);
}

// "9x5 6x3" reads as five samples at 9 V, then three at 6 V.
QList<double> run(const QString& text)
{
    // Each part must have the form level, x, count. A part without the x has no second element,
    // and pair.at(1) would go out of range.
    QList<double> levels;
    for (const QString& part : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList pair = part.split('x');
        for (int i = 0; i < pair.at(1).toInt(); ++i)
            levels.append(pair.at(0).toDouble());
    }
    return levels;
}

// Fixture that runs the detector by hand. A test describes levels as text, feed() turns them into
// samples, and each sample goes over the bus to the real reader while the clock moves by a fixed
// step. The detector announces a toggle through the store, where the fixture counts it.
class BcbToggle : public PeerFakesTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
        // The direct connection counts a toggle while the worker is still running, so a test can
        // check the number right after feed() without turning the event loop.
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &db, [this](int id) {
            if (id == iDatabase::UPID_BcbToggleDetected)
                ++toggles;
        }, Qt::DirectConnection);
        // Time comes from the member now, which only sampleOnce() moves. Measured windows are
        // therefore exact, however slow the bus is.
        detector.setClock([this] { return now; });
        detector.initDBusInterface(station::connectPrivateBus(QStringLiteral("bcb")));
        // Sampling before the service has been noticed would give unknown levels, so the tests
        // start only once the peer is there.
        ASSERT_TRUE(stationtest::waitFor([this] { return detector.isPeerAvailable(); }, kWaitMs));
    }

    // One sample period: the co-processor shows the text, the worker reads it, the clock moves on.
    void sampleOnce(const QString& text, int stepMs = 50)
    {
        ASSERT_TRUE(fakes->setProperty(Ican, "propjIcanCP", text));
        // The property must be set before the read and the clock moved after it, so that sample n
        // is stamped n steps after the first.
        detector.bcbDetectorWorker();
        now += stepMs;
    }
    void feed(const QString& levels, int stepMs = 50)
    {
        for (double high : run(levels))
            sampleOnce(level(high), stepMs);
    }

    cDatabase db;
    cBCBToggleDetect detector{db};
    qint64 now = 1000;
    int toggles = 0;
};

// Class 2 is B, above 8 and below 10 V. Class 4 is C, above 5 and below 7 V. Everything else is
// 15, unknown, including the bounds themselves and the gap between the ranges.
TEST(BcbClassify, BoundsAreExclusive)
{
    const struct
    {
        double level;
        int cls;
    } cases[] = {{9.0, 2},  {8.01, 2}, {9.99, 2}, {8.0, 15}, {10.0, 15}, {6.0, 4}, {5.01, 4},
                 {6.99, 4}, {5.0, 15}, {7.0, 15}, {7.5, 15}, {0.0, 15},  {12.0, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(cBCBToggleDetect::classifyCpLevel(c.level), c.cls) << c.level;
}

// The state follows the majority of the last five samples. With 50 ms steps from 1000, the third C
// sample comes at 1350 and wins the vote, and the third B sample after it comes at 1600. The
// window is 1600 - 1350 = 250 ms, measured between votes and not between the first changed
// samples.
TEST_F(BcbToggle, VotedEdgesMeasureTheWindow)
{
    stationtest::LogCapture log;
    feed(QStringLiteral("9x5 6x2"));
    EXPECT_EQ(detector.stableState(), 2) << "two C samples never win the vote";
    feed(QStringLiteral("6x1"));
    EXPECT_EQ(detector.stableState(), 4);
    feed(QStringLiteral("6x2 9x2"));
    EXPECT_EQ(toggles, 0);
    feed(QStringLiteral("9x1"));
    EXPECT_EQ(detector.stableState(), 2);
    EXPECT_EQ(toggles, 1) << "measured 250 ms";
    EXPECT_EQ(log.count(QStringLiteral("[cBCBToggleDetect] Found BCB toggle")), 1);
    // Staying in B must not report the same toggle again.
    feed(QStringLiteral("9x10"));
    EXPECT_EQ(toggles, 1);
}

// A sequence of levels, the time between samples and the number of toggles it must produce.
struct Walk
{
    const char* levels;
    int stepMs;
    int toggles;
};

class BcbWalks : public BcbToggle, public ::testing::WithParamInterface<Walk>
{
};

TEST_P(BcbWalks, ReportsOnlyTogglesInsideTheWindow)
{
    feed(QString::fromLatin1(GetParam().levels), GetParam().stepMs);
    EXPECT_EQ(toggles, GetParam().toggles);
}

// Both voted edges come three samples into the new level, so n samples of C between long runs of B
// measure n times the step. Four at 45 ms give 180 ms and ten give 450 ms, the two ends of the
// accepted window, both included.
INSTANTIATE_TEST_SUITE_P(
    Cases, BcbWalks,
    ::testing::Values(Walk{"9x5 6x2 9x5", 50, 0},                // C never voted
                      Walk{"9x5 6x3 9x5", 50, 0},                // measured 150 ms
                      Walk{"9x5 6x4 9x5", 45, 1},                // measured 180 ms, included
                      Walk{"9x5 6x4 9x5", 44, 0},                // 176 ms
                      Walk{"9x5 6x10 9x5", 45, 1},               // measured 450 ms, included
                      Walk{"9x5 6x10 9x5", 46, 0},               // 460 ms
                      Walk{"9x5 6x10 9x5 6x5 9x5", 50, 1},       // too long, then a new measurement
                      Walk{"9x5 8x5 6x5 9x5", 50, 0},            // a detour through 15 cancels
                      Walk{"9x5 10x5 6x5 9x5", 50, 0},           // 10 V is neither B nor C
                      Walk{"6x5 9x5", 50, 0},                    // already in C at the start
                      Walk{"6x5 9x5 6x5 9x5", 50, 1},            // only a later B-C-B counts
                      Walk{"9x5 6x5 9x5 6x5 9x5", 50, 2}));      // the detector keeps reporting

TEST_F(BcbToggle, BadTextsWarnCountAsUnknownAndCancelTheMeasurement)
{
    // Text that is no JSON object gives the first warning. An object in which a level is missing
    // or is not a number gives the second, even if LevelHigh itself is fine.
    const struct
    {
        QString text;
        QString warning;
    } cases[] = {
        {QString(), QStringLiteral("[cBCBToggleDetect] could not get CP Signal from JSON")},
        {QStringLiteral("not json"), QStringLiteral("[cBCBToggleDetect] could not get CP Signal from JSON")},
        {QStringLiteral("[9.0]"), QStringLiteral("[cBCBToggleDetect] could not get CP Signal from JSON")},
        {QStringLiteral("{\"LevelHigh\":9.0}"), QStringLiteral("[cBCBToggleDetect] not a valid object")},
        {QStringLiteral("{\"LevelLow\":0,\"LevelHigh\":\"9.0\"}"),
         QStringLiteral("[cBCBToggleDetect] not a valid object")},
    };
    for (const auto& c : cases) {
        stationtest::LogCapture log;
        // Leaves the detector in C with a measurement open, which the bad samples then have to
        // cancel.
        feed(QStringLiteral("9x5 6x3"));
        ASSERT_EQ(detector.stableState(), 4);
        for (int i = 0; i < 3; ++i)
            sampleOnce(c.text);
        // Three bad samples leave the ring at two C and three unknown, so unknown wins the vote.
        EXPECT_EQ(detector.stableState(), 15) << c.text.toStdString();
        EXPECT_EQ(log.count(c.warning), 3) << c.text.toStdString();
        feed(QStringLiteral("9x5"));
        // The return to B does not complete the toggle, because the way from C led through
        // unknown.
        EXPECT_EQ(toggles, 0) << c.text.toStdString();
    }
}

TEST_F(BcbToggle, AbsentServiceIsSilentUnknown)
{
    feed(QStringLiteral("9x5"));
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, false));
    stationtest::LogCapture log;
    // The detector learns of the lost service through the event loop, so the test waits for it
    // before sampling again.
    ASSERT_TRUE(stationtest::waitFor([&] { return !detector.isPeerAvailable(); }, kWaitMs));
    // The fakes still hold 9 V, but it cannot be read. Three unknown samples outvote the two
    // remaining B ones, without a warning.
    feed(QStringLiteral("9x3"));
    EXPECT_EQ(detector.stableState(), 15);
    EXPECT_TRUE(log.lines(QtWarningMsg).filter(QStringLiteral("[cBCBToggleDetect]")).isEmpty());
}

TEST_F(BcbToggle, StartResetsTheStableStateAndKeepsTheRing)
{
    feed(QStringLiteral("9x5"));
    detector.startBCBToggleDetection();
    EXPECT_EQ(detector.stableState(), 15);
    detector.stopBCBToggleDetection();
    sampleOnce(level(0.0)); // the four older B samples still outvote it
    // Had the start emptied the ring, a single unknown sample could not have brought B back.
    EXPECT_EQ(detector.stableState(), 2);
}

TEST_F(BcbToggle, SamplesOnTheBusOnlyWhileStarted)
{
    buspeers::BusMonitor monitor(QStringLiteral("org.freedesktop.DBus.Properties"));
    ASSERT_TRUE(fakes->setProperty(Ican, "propjIcanCP", level(9.0)));
    ASSERT_TRUE(monitor.start());
    detector.startBCBToggleDetection();
    EXPECT_TRUE(detector.isSampling());
    // This test uses the detector's own sampling and real time, not feed(). Winning the vote takes
    // three B samples, hence at least three reads below.
    ASSERT_TRUE(stationtest::waitFor([&] { return detector.stableState() == 2; }, kWaitMs));
    detector.stopBCBToggleDetection();
    const int whileStarted = monitor.calls(3).size();
    EXPECT_GE(whileStarted, 3);
    // Six sampling periods stopped: nothing more may be read.
    stationtest::waitFor([] { return false; }, 300);
    EXPECT_EQ(monitor.calls().size(), whileStarted);
}

} // namespace
