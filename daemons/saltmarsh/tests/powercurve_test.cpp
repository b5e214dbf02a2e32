// The power curve in-process (StatisticsFixture.h): samples from the store's records, the
// recording's start and end by the charge state, the closing point, the 240 points on the
// bus, and the re-stamping after a time synchronisation.

#include "StatisticsFixture.h"

#include "statistics/ChargeStatisticPowerCurve.h"

#include "jsonkeys.h"
#include "stationtest/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

using saltmarshtest::Statistics;
namespace keys = jsonkeys_WebServer::jsonkeys_powercurve;

// A text that does not parse or is no object gives an empty object, so a slip in a test's JSON
// shows up as missing values and not as a parse failure.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The limits in ampere become kW with the phase's voltage: L1 16 A at 230 V gives 3.68, L3 6 A at
// 200 V gives 1.2. L2 has a limit of 10 A, but counts 0 in the test that leaves its voltage out.
const char* const kLimit =
    R"({"HWLimit":32,"CarCableLimit":32,"UserSettingLimit":16,"SystemLimit":16,"LimitL1":16,"LimitL2":10,"LimitL3":6})";

// Drives a curve by hand: the tests put records into the store, change the charge state with
// charge() and add points with sample(), then read the result back from the store and the bus.
class PowerCurve : public Statistics
{
protected:
    void SetUp() override
    {
        Statistics::SetUp();
        history = makeHistory();
        // With 60 seconds between samples the curve's own timer does not come into play in tests
        // that take a moment, so the point counts below follow from the calls alone. No
        // persistency is passed here.
        curve = std::make_unique<ChargeStatisticPowerCurve>(history.get(), &application, &store, nullptr, 60);
    }
    void charge(int value)
    {
        // The state has to be in the store before the slot runs, because onChargingState() is
        // called without it.
        store.setChargeState(value);
        curve->onChargingState();
    }
    // The slot is called by its name, which fails if it is renamed or no longer known to the
    // meta-object. Within one thread the call is direct, so the new point can be read as soon as
    // this returns. A failed assertion leaves this helper but not the calling test.
    void sample() { ASSERT_TRUE(QMetaObject::invokeMethod(curve.get(), "onUpdateTimer")); }
    QJsonArray points() { return store.getPowerCurve().value(keys::curvePoints).toArray(); }
    QJsonObject lastPoint() { return points().last().toObject(); }

    // Declared before the curve, which holds a pointer to it: members are destroyed in reverse
    // order, so the curve goes first.
    std::unique_ptr<ChargeStatisticHistory> history;
    std::unique_ptr<ChargeStatisticPowerCurve> curve;
};

TEST_F(PowerCurve, ThreeHundredSamplesLeaveAllPointsInTheStoreAndTheNewest240OnTheBus)
{
    QSignalSpy published(&application, &CDBusApplication::chargingPowerCurveChanged);
    store.setActiveSession(77);
    // The record gives power in watts and the curve keeps kW, so 3700 is expected back as 3.7.
    store.setIcanEnergy(object(R"({"L1":{"Power":3700,"Volts":230},"L2":{"Power":1000,"Volts":230},"L3":{"Power":0,"Volts":230}})"));
    charge(5);
    ASSERT_TRUE(curve->recording());
    EXPECT_EQ(points().size(), 1) << "the first sample at once";
    for (int i = 0; i < 298; ++i)
        sample();
    const QString start = curve->getStartTime();
    ASSERT_FALSE(start.isEmpty());
    // Ending takes one more sample and then adds the closing point: 1 at the start, 298 from the
    // loop, and these 2 make 301. The last real sample is therefore at index 299 and the closing
    // point at 300.
    charge(0);
    EXPECT_FALSE(curve->recording());
    const QJsonArray all = points();
    ASSERT_EQ(all.size(), 301);
    const QJsonObject closing = all.last().toObject();
    for (const QString& key : {keys::powerL1, keys::powerL2, keys::powerL3, keys::powerLimitL1, keys::currentEnergyCost,
                               keys::availableSelfGeneratedPower})
        EXPECT_EQ(closing.value(key).toDouble(), 0) << key.toStdString();
    EXPECT_EQ(closing.value(keys::powerLimitReasonL1), QJsonValue(""));
    EXPECT_FALSE(closing.value(keys::timestamp).toString().isEmpty());
    EXPECT_EQ(all[299].toObject().value(keys::powerL1).toDouble(), 3.7) << "the last sample before it";
    EXPECT_EQ(all[0].toObject().value(keys::sessionId).toInt(), 77);

    const QJsonObject signalled = QJsonDocument::fromJson(published.last().at(0).toString().toUtf8()).object();
    // The signal is cut to the newest points, while the property read further down still holds the
    // whole 301. The cut is made at the old end, so the closing point is still the last one here.
    EXPECT_EQ(signalled.value(keys::curvePoints).toArray().size(), ChargeStatisticPowerCurve::kRecentPoints);
    EXPECT_EQ(signalled.value(keys::curvePoints).toArray().last().toObject(), closing);
    EXPECT_EQ(application.powerCurveText(), published.last().at(0).toString());
    // One signal went out per point, the two of the ending included.
    EXPECT_EQ(published.size(), 301);

    // The bus property and the store: the session, its start, every point.
    const QJsonObject property = QJsonDocument::fromJson(application.chargingPowerCurve().toUtf8()).object();
    EXPECT_EQ(property.value(keys::sessionId).toInt(), 77);
    EXPECT_EQ(property.value(keys::startTime).toString(), start);
    EXPECT_EQ(store.getPowerCurve().value(keys::startTime).toString(), start);
    EXPECT_EQ(curve->getStartTime(), start);
    EXPECT_EQ(property.value(keys::curvePoints).toArray().size(), 301);
}

TEST_F(PowerCurve, ASampleTakesPowerLimitsReasonsCostAndTheBillsPower)
{
    // L2 is absent and L3 has a voltage without a power. Both count 0 kW, but L3's voltage still
    // serves to turn its current limit into 1.2 kW.
    store.setIcanEnergy(object(R"({"L1":{"Power":3700,"Volts":230},"L3":{"Volts":200}})"));
    store.setIcanCurrentLimit(object(kLimit));
    store.setPowerLimitReason(object(R"({"L1":0,"L2":1,"L3":5})"));
    // The point takes Price, 0.31, and not Cost.
    store.setCurrentCost(object(R"({"Price":0.31,"Cost":4})"));
    store.setSelfProducedPowerFromBill(2.5);
    charge(5);
    QJsonObject p = lastPoint();
    EXPECT_EQ(p.value(keys::powerL1).toDouble(), 3.7);
    EXPECT_EQ(p.value(keys::powerL2).toDouble(), 0) << "a phase missing";
    EXPECT_EQ(p.value(keys::powerL3).toDouble(), 0) << "a value missing";
    EXPECT_DOUBLE_EQ(p.value(keys::powerLimitL1).toDouble(), 3.68);
    EXPECT_EQ(p.value(keys::powerLimitL2).toDouble(), 0);
    EXPECT_DOUBLE_EQ(p.value(keys::powerLimitL3).toDouble(), 1.2);
    EXPECT_EQ(p.value(keys::powerLimitReasonL1), QJsonValue("ICCPD_HW"));
    EXPECT_EQ(p.value(keys::powerLimitReasonL2), QJsonValue("OVERLOAD_PROTECTION"));
    EXPECT_EQ(p.value(keys::powerLimitReasonL3), QJsonValue("ICCPD_DERATING"));
    EXPECT_EQ(p.value(keys::currentEnergyCost).toDouble(), 0.31);
    EXPECT_EQ(p.value(keys::availableSelfGeneratedPower).toDouble(), 2.5);
    // The getters and the Qt properties show the values of the newest sample, the same as in the
    // stored point.
    EXPECT_EQ(curve->getPowerL1(), 3.7);
    EXPECT_EQ(curve->property("powerLimitReasonL2").toString(), QLatin1String("OVERLOAD_PROTECTION"));

    // A phase without a reason keeps its text; costs that are no number count 0.
    store.setPowerLimitReason(object(R"({"L1":3,"L2":null})"));
    store.setCurrentCost(object(R"({"Price":"0.31"})"));
    sample();
    p = lastPoint();
    EXPECT_EQ(p.value(keys::powerLimitReasonL1), QJsonValue("ICCPD_USER"));
    EXPECT_EQ(p.value(keys::powerLimitReasonL2), QJsonValue("OVERLOAD_PROTECTION"));
    EXPECT_EQ(p.value(keys::powerLimitReasonL3), QJsonValue("ICCPD_DERATING"));
    EXPECT_EQ(p.value(keys::currentEnergyCost).toDouble(), 0);
    store.setCurrentCost(object(R"({"Cost":1})"));
    // Phases that are a string or an array instead of an object count 0, as does a limit that is
    // no number. The sample is still added.
    store.setIcanEnergy(object(R"({"L1":"3700","L2":[1]})"));
    store.setIcanCurrentLimit(object(R"({"LimitL1":"x"})"));
    sample();
    p = lastPoint();
    EXPECT_EQ(p.value(keys::currentEnergyCost).toDouble(), 0);
    EXPECT_EQ(p.value(keys::powerL1).toDouble(), 0);
    EXPECT_EQ(p.value(keys::powerLimitL1).toDouble(), 0);

    // With the energy manager's use case the share not self-produced stands for L1.
    store.setIcanEnergy(object(R"({"L1":{"Power":3700,"Volts":230},"L2":{"Power":3700,"Volts":230}})"));
    store.setEvChargingUseCaseAvailable(true);
    store.setSelfProducedEnergyPercentage(30);
    stationtest::LogCapture log;
    sample();
    p = lastPoint();
    EXPECT_DOUBLE_EQ(p.value(keys::powerL1).toDouble(), 0.07);
    EXPECT_EQ(p.value(keys::powerL2).toDouble(), 0);
    EXPECT_EQ(p.value(keys::powerL3).toDouble(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticPowerCurve] Power from HEMS Bill  0.07")));
}

// The states used are 0 Unplugged, 2 error, 4 Idle, 5 Active and 6 Finished. Finished before any
// Active is logged and starts nothing.
TEST_F(PowerCurve, OnlyActiveStartsAndOnlyUnpluggedOrErrorEnds)
{
    stationtest::LogCapture log;
    charge(6);
    EXPECT_FALSE(curve->recording());
    EXPECT_TRUE(log.contains(QStringLiteral("ignored charge state Finished")));
    charge(5);
    const QString start = curve->getStartTime();
    EXPECT_EQ(points().size(), 1);
    // None of the next four states adds a point: a repeated Active does not start again, and
    // returning to Active after Finished and Idle goes on with the same start time.
    charge(5);
    charge(6);
    charge(4);
    charge(5);
    EXPECT_TRUE(curve->recording()) << "one recording through Finished and Idle";
    EXPECT_EQ(curve->getStartTime(), start);
    EXPECT_EQ(points().size(), 1);
    charge(2);
    EXPECT_FALSE(curve->recording());
    EXPECT_EQ(points().size(), 3) << "a last sample and the closing point";
    // The recording has already ended with the error, but this object ends again on Unplugged and
    // adds another sample and closing point, 3 + 2 = 5.
    charge(0);
    EXPECT_EQ(points().size(), 5) << "ending again adds to the kept lists";
    charge(5);
    EXPECT_EQ(points().size(), 1) << "a new recording starts afresh";
}

TEST_F(PowerCurve, AtStartUpACarAlreadyChargingStartsARecording)
{
    stationtest::LogCapture log;
    // Without a charging car in the store the start-up call leaves the curve idle.
    curve->initDefaultValues();
    EXPECT_FALSE(curve->recording());
    store.setChargeState(5);
    curve->initDefaultValues();
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticPowerCurve] Start PowerCurve on Startup - Car already connected")));
    EXPECT_TRUE(curve->recording());
    // A second call finds the recording running and only logs it. A restart would have taken
    // another first sample or emptied the list, and the count of 1 together with the log line
    // tells them apart.
    curve->initDefaultValues();
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticPowerCurve] Startup - data collection timer is already running")));
    EXPECT_EQ(points().size(), 1);
}

// The curve kept in persistency across a restart: served again at once, continued by the
// recording of its own session (a restart mid-charge), closed when its session ended while the
// daemon was down, served as it was after a restart that follows an unplug, and a new session's
// recording starts afresh.
TEST_F(PowerCurve, TheCurveSurvivesARestartAndItsSessionGoesOnWithIt)
{
    // A record already in persistency would be loaded by the first restart() and spoil the empty
    // start expected below.
    persistency.deleteRecord(QStringLiteral("chargingPowerCurve"));
    // The new curve is built before the assignment destroys the old one. The simulated kills below
    // therefore reset the pointer first, so that two curves do not exist at once on the same
    // record.
    const auto restart = [&] {
        curve = std::make_unique<ChargeStatisticPowerCurve>(history.get(), &application, &store, nullptr, 60, &persistency);
    };
    const auto property = [&] { return QJsonDocument::fromJson(application.chargingPowerCurve().toUtf8()).object(); };
    restart();
    EXPECT_TRUE(points().isEmpty());
    store.setActiveSession(81);
    store.setIcanEnergy(object(R"({"L1":{"Power":3700,"Volts":230}})"));
    charge(5);
    sample();
    sample();
    const QJsonArray before = points();
    const QString start = curve->getStartTime();
    ASSERT_EQ(before.size(), 3);

    // Killed mid-charge: the points are back before the SECC's first read, on the bus as well.
    QSignalSpy published(&application, &CDBusApplication::chargingPowerCurveChanged);
    curve.reset();
    // Empties the store, so that the points found after the restart can have come from persistency
    // alone.
    store.setPowerCurve({});
    restart();
    EXPECT_EQ(points(), before);
    EXPECT_EQ(property().value(keys::startTime).toString(), start);
    EXPECT_EQ(property().value(keys::sessionId).toInt(), 81);
    // Building the curve is enough to publish the kept points. No charge state has been reported
    // to it yet.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(published.last().at(0).toString().toUtf8()).object().value(keys::curvePoints).toArray(), before);
    // The active session is still 81, that of the kept curve, so the first sample is appended to
    // the 3 points instead of replacing them.
    charge(5);
    ASSERT_EQ(points().size(), 4) << "the same session goes on";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points()[i], before[i]) << i;
    EXPECT_EQ(curve->getStartTime(), start);

    // Killed again and the vehicle unplugged meanwhile: the first read's Unplugged closes it.
    curve.reset();
    restart();
    // The kept curve was still open, so Unplugged adds a last sample and the closing point: 4 + 2
    // = 6.
    charge(0);
    ASSERT_EQ(points().size(), 6);
    EXPECT_EQ(lastPoint().value(keys::powerL1).toDouble(), 0);
    const QJsonArray ended = points();

    // Started again after the unplug: the last session's curve as it was, however often.
    for (int i = 0; i < 2; ++i) {
        curve.reset();
        store.setPowerCurve({});
        restart();
        // The kept curve is already closed, and a fresh object leaves it alone on Unplugged.
        // Without that, each start of the daemon with no car connected would lengthen it by two
        // points.
        charge(0);
        EXPECT_EQ(points(), ended);
        EXPECT_EQ(property().value(keys::startTime).toString(), start);
    }
    // The next vehicle's session is a curve of its own.
    store.setActiveSession(82);
    charge(5);
    EXPECT_EQ(points().size(), 1);
    EXPECT_EQ(lastPoint().value(keys::sessionId).toInt(), 82);
    curve.reset();
    // The kept curve of session 82 was never closed. Being open is not enough to be continued, the
    // session id has to match too.
    restart();
    EXPECT_EQ(points().size(), 1);
    store.setActiveSession(83);
    charge(5);
    EXPECT_EQ(points().size(), 1) << "a kept curve of another session is not continued";
    EXPECT_EQ(lastPoint().value(keys::sessionId).toInt(), 83);

    // A factory reset drops it with the history.
    ChargeStatisticPowerCurve::forgetKept(persistency);
    curve.reset();
    store.setPowerCurve({});
    restart();
    EXPECT_TRUE(points().isEmpty());
}

TEST_F(PowerCurve, ATimeSynchronisationReStampsThePointsBackFromNow)
{
    QSignalSpy uploads(curve.get(), &ChargeStatisticPowerCurve::startPowerCurveUpload);
    Q_EMIT history->timeSyncAcquired();
    charge(5);
    store.setChargeState(5);
    // Id 16 announces the charge state. The history then takes over the 3600 charged seconds on
    // its next second, and this duration is what the new start time is counted back from.
    history->onDatabaseUpdate(16);
    store.setChargeSessionTimeCharged(3600);
    history->onSecondTimeout();
    ASSERT_EQ(history->duration(), 3600);
    for (int i = 0; i < 4; ++i)
        sample();
    ASSERT_EQ(points().size(), 5);
    EXPECT_EQ(uploads.size(), 1) << "a synchronisation while idle changes nothing";

    stationtest::LogCapture log;
    // The synchronisation takes effect with the next sample, which re-stamps the earlier points
    // before the new one joins them.
    Q_EMIT history->timeSyncAcquired();
    sample();
    EXPECT_TRUE(log.contains(QStringLiteral("void ChargeStatisticPowerCurve::onUpdateTimer()  Time resync needed!")));
    EXPECT_EQ(uploads.size(), 2);
    const QJsonArray all = points();
    ASSERT_EQ(all.size(), 6);
    const QDateTime start = QDateTime::fromString(curve->getStartTime(), Qt::ISODate);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NEAR(start.secsTo(now), 3600, 2);
    EXPECT_EQ(all[0].toObject().value(keys::timestamp).toString(), curve->getStartTime());
    // The points before the newest are laid out one interval apart, counted back from now: index 1
    // is 4 * 60 = 240 s old, index 4 is 60 s old. Index 0 is the exception and takes the start
    // time, an hour back. Two seconds are allowed for whole-second stamps and for now being read
    // after the sample.
    for (int i = 1; i < 5; ++i) {
        const QDateTime at = QDateTime::fromString(all[i].toObject().value(keys::timestamp).toString(), Qt::ISODate);
        EXPECT_NEAR(at.secsTo(now), 60 * (5 - i), 2) << i;
    }
    EXPECT_NEAR(QDateTime::fromString(all[5].toObject().value(keys::timestamp).toString(), Qt::ISODate).secsTo(now), 0, 2);
    EXPECT_EQ(store.getPowerCurve().value(keys::startTime).toString(), curve->getStartTime());
    sample();
    EXPECT_EQ(points()[1].toObject(), all[1].toObject()) << "later samples carry the re-stamped points";
}

TEST_F(PowerCurve, TheIntervalComesFromTheApplicationOnceAndAChangeRestartsTheTimer)
{
    ChargeStatisticPowerCurve own(history.get(), &application, &store);
    EXPECT_EQ(own.samplingInterval(), 60);
    // The interval has been taken over by then, so a later change of the application's property
    // alone does not reach the curve.
    application.setProperty("powerCurveMeasurementTimeInterval", 30);
    EXPECT_EQ(own.samplingInterval(), 60);
    charge(5);
    // The timer is already running with 60 seconds when the change arrives. A second point within
    // 3 seconds is possible only if it is started again with the new interval, as sample() is not
    // called here.
    ASSERT_TRUE(QMetaObject::invokeMethod(curve.get(), "onMeasurementTimeChanged", Q_ARG(int, 1)));
    EXPECT_EQ(curve->samplingInterval(), 1);
    EXPECT_TRUE(stationtest::waitFor([&] { return points().size() >= 2; }, 3000)) << "sampled by the timer";
}

TEST(PowerCurveReasons, ByCode)
{
    // Code 2, and a negative one, fall back to the text of code 0.
    const std::pair<int, const char*> cases[] = {{0, "ICCPD_HW"}, {1, "OVERLOAD_PROTECTION"}, {2, "ICCPD_HW"},
                                                 {3, "ICCPD_USER"}, {5, "ICCPD_DERATING"}, {-1, "ICCPD_HW"}};
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ChargeStatisticPowerCurve::reasonText(code), QLatin1String(text)) << code;
}

} // namespace
