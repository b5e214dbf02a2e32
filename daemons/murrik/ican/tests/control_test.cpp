// Charging control toward the power board: the requests each method makes, in order, and what
// it refuses; the socket lock; the temperature feed's scaling.

#include "PowerBoardFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <atomic>
#include <cmath>
#include <limits>

using icantest::PowerBoard;
using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

using Control = PowerBoard;

// One row of the current table. An empty request list means the call has to be refused without
// sending anything, not even for some of the phases.
struct CurrentCase
{
    int phase;
    double current;
    bool answer;
    // Each entry reads "signal=value" in decimal, in sending order.
    QStringList requests;
};

} // namespace

// Phase 0 fans out to signals 40, 41 and 42, while phases 1 to 3 address one of them each. Amperes
// are multiplied by ten and cut, not rounded: 6.09 A gives 60.9 and goes out as 60. The largest
// accepted value is 6553.5 A, which fills 16 bits as 65535; 6553.6 would need 65536 and is
// refused. A negative current is no error but is sent as 0, whereas NaN and 1e300 are refused.
TEST_F(Control, MaxCurrentGoesToThePhasesInOrderAsTenthsOfAnAmpere)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CurrentCase cases[] = {
        {0, 16.0, true, {"40=160", "41=160", "42=160"}},
        {2, 16.0, true, {"41=160"}},
        {1, 6.09, true, {"40=60"}},
        {3, 6553.5, true, {"42=65535"}},
        {0, -5.0, true, {"40=0", "41=0", "42=0"}},
        {0, 6553.6, false, {}},
        {4, 10.0, false, {}},
        {-1, 10.0, false, {}},
        {1, nan, false, {}},
        {1, 1e300, false, {}},
    };
    for (const CurrentCase& c : cases) {
        // Without this, a row would also see the requests of the rows before it.
        can.clear();
        EXPECT_EQ(application->methSeccSetMaxCurrent(c.phase, c.current), c.answer) << c.phase << " " << c.current;
        EXPECT_EQ(requests(), c.requests) << c.phase << " " << c.current;
    }
}

// The signal number is logged in hexadecimal but the current in decimal: "2A" is signal 42, the
// last of the three that phase 0 writes, next to 160 for 16 A. For refusals the whole captured log
// is compared, so a second line beside the error text would fail the test.
TEST_F(Control, MaxCurrentLogsTheSignalInHexadecimalAndEachRefusalAlone)
{
    LogCapture capture;
    application->methSeccSetMaxCurrent(0, 16.0);
    EXPECT_TRUE(capture.contains(QStringLiteral("methSeccSetMaxCurrent ICAN_WRITE_REQ: signal \"2A\" phase 0 current 160")))
        << capture.dump().toStdString();
    capture.clear();
    application->methSeccSetMaxCurrent(4, 10.0);
    EXPECT_EQ(capture.lines(), QStringList{"phase parameter value is invalid 4 , allowed values: 0 (set all 3 phases),1,2,3"});
    capture.clear();
    application->methSeccSetMaxCurrent(0, 6553.6);
    EXPECT_EQ(capture.lines(), QStringList{"current parameter value is invalid 6553.6 , allowed values: 0 .. 6553.5"});
}

// Walks through the conditions one at a time: signal 120 must be 2 and signal 125 must be 0 before
// a request goes out. Signal 124 matters too: while it is 3, asking for 3 sends nothing, although
// the same call sends in the next test, where 124 is 1.
TEST_F(Control, RelaisSwitchOnlyOnDeviceTypeTwoWithoutSwitchingModeAndBackAfterTheTimer)
{
    ciCanApplication::Timings t = fast();
    t.phaseSwitchMs = 50;
    application->setTimings(t);

    // Not a device of type 2 yet.
    application->methChangeRelaisState(3);
    EXPECT_TRUE(requests().isEmpty());

    receive(120, 2);
    receive(124, 3);
    application->methChangeRelaisState(3);
    // A request for 2 is ignored here as well; the switch back to 2 is left to the timer.
    application->methChangeRelaisState(2);
    EXPECT_TRUE(requests().isEmpty());

    receive(125, 1);
    application->methChangeRelaisState(1);
    EXPECT_TRUE(requests().isEmpty());

    receive(125, 0);
    application->methChangeRelaisState(1);
    EXPECT_EQ(requests(), QStringList{"19=1"});
    // Installed before the wait, so the line logged when the timer fires is caught. Its text says
    // 60s whatever interval is configured, here 50 ms.
    LogCapture capture;
    ASSERT_TRUE(waitFor([&] { return requests().size() == 2; }, 2000));
    EXPECT_EQ(requests(), (QStringList{"19=1", "19=2"}));
    EXPECT_TRUE(capture.contains(QStringLiteral("the the time of 60s is out")));
    // Once: the timer stopped.
    EXPECT_FALSE(waitFor([&] { return requests().size() > 2; }, 150));
}

// The second request comes about 200 ms into a 300 ms interval. Had the first timer kept running,
// "19=2" would follow some 100 ms later; it has to take a full interval from the second request
// instead.
TEST_F(Control, ASecondRelaisRequestRestartsTheInterval)
{
    ciCanApplication::Timings t = fast();
    t.phaseSwitchMs = 300;
    application->setTimings(t);
    receive(120, 2);
    receive(124, 1);
    application->methChangeRelaisState(3);
    QElapsedTimer clock;
    clock.start();
    // Serves as the delay and as a check in one: nothing beyond the first request may appear
    // during these 200 ms.
    ASSERT_FALSE(waitFor([&] { return requests().size() > 1; }, 200));
    application->methChangeRelaisState(3);
    const qint64 restarted = clock.elapsed();
    ASSERT_TRUE(waitFor([&] { return requests().size() == 3; }, 2000));
    // 20 ms below the interval, as slack for timer inaccuracy.
    EXPECT_GE(clock.elapsed() - restarted, 280);
    EXPECT_EQ(requests(), (QStringList{"19=1", "19=1", "19=2"}));
}

// A text that matches none of the known ones is not dropped but sent as 254, so "ThreePhases" with
// a capital T ends up there. Once signal 112 is 1 even a valid text gives 254.
TEST_F(Control, PhaseTypeTextsAreCaseSensitiveAndTheDipSwitchWins)
{
    const std::pair<const char*, const char*> cases[] = {
        {"onePhase", "35=5"}, {"threePhases", "35=7"}, {"reset", "35=253"}, {"ThreePhases", "35=254"}, {"", "35=254"},
    };
    for (const auto& [text, request] : cases) {
        can.clear();
        application->methIcanPhaseTypeSelected(QString::fromLatin1(text));
        EXPECT_EQ(requests(), QStringList{QString::fromLatin1(request)}) << text;
    }
    receive(112, 1);
    can.clear();
    application->methIcanPhaseTypeSelected(QStringLiteral("onePhase"));
    EXPECT_EQ(requests(), QStringList{"35=254"});
}

// Only the low byte of the argument counts: 15 + 256 = 271 is treated as 15. The bounds 6 and 15
// pass unchanged, their outer neighbours 5 and 16 become 255, and 253 to 255 pass as they are.
TEST_F(Control, MaxCurrentSelectionFollowsTheRotarySwitchRule)
{
    const std::pair<uint, uint> clear[] = {{15, 15}, {15 + 256, 15}, {6, 6}, {16, 255}, {5, 255}, {253, 253}, {254, 254},
                                           {255, 255}};
    for (const auto& [argument, sent] : clear) {
        can.clear();
        application->methConfigureMaxCurrent(argument);
        EXPECT_EQ(requests(), QStringList{QStringLiteral("36=%1").arg(sent)}) << argument;
    }
    // From here on signal 113 overrides the argument: even 253 and 255, which passed unchanged
    // above, now go out as 254.
    receive(113, 1);
    for (uint argument : {15u, 5u, 253u, 254u, 255u}) {
        can.clear();
        application->methConfigureMaxCurrent(argument);
        EXPECT_EQ(requests(), QStringList{"36=254"}) << argument;
    }
}

// 253 appears as FD and 16 + 256 = 272 as 110, without the quotes that surround the signal number
// in the current log.
TEST_F(Control, CommissioningSelectionsLogTheirValueInHexadecimalUnquoted)
{
    LogCapture capture;
    application->methIcanPhaseTypeSelected(QStringLiteral("reset"));
    EXPECT_TRUE(capture.contains(QStringLiteral(
        "ciCanApplication methIcanPhaseTypeSelected DIPSW: false selected phase value \"reset\" FD")))
        << capture.dump().toStdString();
    capture.clear();
    // The argument is logged, not the value sent (255).
    application->methConfigureMaxCurrent(16 + 256);
    EXPECT_TRUE(capture.contains(
        QStringLiteral("ciCanApplication methConfigureMaxCurrent ROTSW: false max current value selected: 110")))
        << capture.dump().toStdString();
}

// Each grid value has to fit one byte: 255 is still sent, 300 is refused with a log line. The
// single setters act independently, while the JSON method checks all three values before it sends
// the first.
TEST_F(Control, GridSettersRefuseWideValuesAndTheJsonPathIsAllOrNothing)
{
    LogCapture capture;
    application->methSetUnderVoltageErrorTimeGridParameter(300);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(capture.lines(), QStringList{"Could not able to set the UnderVoltageErrorTime with value 300"});
    application->methSetUnderVoltageLimitGridParameter(200);
    application->methSetUnderVoltageHealingTimeGridParameter(255);
    EXPECT_EQ(requests(), (QStringList{"43=200", "45=255"}));
    EXPECT_TRUE(application->propjIcanComGridParameter().contains(QLatin1String("\"underVoltageLimit\": 200")));

    can.clear();
    application->methSetGridParameter(
        QStringLiteral("{\"underVoltageLimit\":180,\"underVoltageErrorTime\":5,\"underVoltageHealingTime\":10}"));
    EXPECT_EQ(requests(), (QStringList{"43=180", "44=5", "45=10"}));
    // Taken after the last accepted object; each refusal below must leave the property exactly
    // like this.
    const QString stored = application->propjIcanComGridParameter();

    // In order: a missing key, a value above 255, a negative one, a number given as text, an array
    // instead of an object, and text that is no JSON. They all end in the same single log line.
    const char* refused[] = {
        "{\"underVoltageLimit\":180,\"underVoltageErrorTime\":5}",
        "{\"underVoltageLimit\":300,\"underVoltageErrorTime\":5,\"underVoltageHealingTime\":10}",
        "{\"underVoltageLimit\":-1,\"underVoltageErrorTime\":5,\"underVoltageHealingTime\":10}",
        "{\"underVoltageLimit\":\"180\",\"underVoltageErrorTime\":5,\"underVoltageHealingTime\":10}",
        "[180,5,10]",
        "not json",
    };
    for (const char* text : refused) {
        can.clear();
        capture.clear();
        application->methSetGridParameter(QString::fromLatin1(text));
        EXPECT_TRUE(requests().isEmpty()) << text;
        EXPECT_EQ(capture.lines(), QStringList{"Failed to deserialize the gridParameters"}) << text;
        EXPECT_EQ(application->propjIcanComGridParameter(), stored) << text;
    }
}

// methPhaseSwitch sends signal 19 directly, without the conditions methChangeRelaisState puts
// before it: no signal has been received in this test. The three factory reset calls together give
// 1, 1, 2 on signal 1; the 7 passed to the last one does not show up in a request.
TEST_F(Control, FlagsAndFactoryResetSignals)
{
    application->methVehicle2GridCharingMode(true);
    application->methVehicle2GridCharingState(false);
    application->methSetFeatureSleepRequest(true);
    application->methPhaseSwitch(2);
    EXPECT_FALSE(application->udsFactoryReset(0));
    application->methSendFactoryResetStarted();
    application->methSendFactoryResetFinished(7);
    EXPECT_EQ(requests(), (QStringList{"12=1", "13=0", "14=1", "19=2", "1=1", "1=1", "1=2"}));
}

// These methods still return their values and log, but must not reach the power board. The RCD
// reset has two steps, "set" at once and "clear" after rcdResetMs.
TEST_F(Control, RetiredGroundMonitorAndRcdMethodsOnlyLog)
{
    ciCanApplication::Timings t = fast();
    t.rcdResetMs = 20;
    application->setTimings(t);
    LogCapture capture;
    EXPECT_TRUE(application->methUiControlGroundMonitorConfirmation(true));
    EXPECT_TRUE(application->methUiControlGroundMonitorSequence(true));
    EXPECT_FALSE(application->methUiControlGroundMonitorSequenceStart(true));
    application->methICanActivateRCDReset();
    EXPECT_TRUE(capture.contains(QStringLiteral("[GM]: KOM_s_GM_DEAC_CONF signal not longer available")));
    EXPECT_TRUE(capture.contains(QStringLiteral("[GM]: KOM_s_GM_DEAC_TRIGGER_SEQ_START signal not longer available")));
    EXPECT_TRUE(capture.contains(QStringLiteral("RCDReset set")));
    ASSERT_TRUE(waitFor([&] { return capture.contains(QStringLiteral("RCDReset clear")); }, 2000));
    EXPECT_EQ(capture.count(QStringLiteral("ICAN_KOM_s_RCD_Reset signal not longer available")), 2);
    // Checked after the wait, so it covers the timer's step too.
    EXPECT_TRUE(requests().isEmpty());
}

// Signal 78 tells whether a lock is equipped. Until it is 1, both lock calls return false, and
// both ways of configuring the lock, the property and the text method, only log.
TEST_F(Control, SocketLockActsOnlyWithAnEquippedLock)
{
    LogCapture capture;
    EXPECT_FALSE(application->methLockUnlockConnector(true));
    EXPECT_FALSE(application->methLockUnlockConnector(false));
    application->setProperty("propIcanSocketLockConfig", 1u);
    application->methICanChangSocketoutletConfigState(QStringLiteral("duringCharging"));
    EXPECT_TRUE(requests().isEmpty());
    // Both configuration refusals name state 0 although 1 and 2 were asked for, so the number is
    // not the requested value.
    EXPECT_EQ(capture.lines(), (QStringList{"[ciCanApplication] Could not lock connector with unequipped lock",
                                            "[ciCanApplication] Could not unlock connector with unequipped lock",
                                            "[ciCanApplication] Could not set socket lock in state 0",
                                            "[ciCanApplication] Could not set socket lock in state 0"}));

    receive(78, 1);
    can.clear();
    EXPECT_TRUE(application->methLockUnlockConnector(true));
    EXPECT_TRUE(application->methLockUnlockConnector(false));
    application->methICanChangSocketoutletConfigState(QStringLiteral("duringCharging"));
    application->methICanChangSocketoutletConfigState(QStringLiteral("whenCableDetected"));
    application->methICanChangSocketoutletConfigState(QStringLiteral("DuringCharging"));
    application->setProperty("propIcanSocketLockConfig", 3u);
    // Six calls give five requests: "DuringCharging" with a capital D and the property write of 3
    // yield a single "10=3" between them.
    EXPECT_EQ(requests(), (QStringList{"11=1", "11=0", "10=2", "10=1", "10=3"}));
}

// The states run upward, so the property has to turn true at 2 and also fall back to false at 3.
TEST_F(Control, ProductionModeReadsTrueOnlyForSystemStateTwo)
{
    for (uint state = 0; state < 8; ++state) {
        receive(128, state);
        EXPECT_EQ(application->property("propICanReactivateProductionMode").toBool(), state == 2) << state;
    }
}

namespace {

// The thermal service on the private bus: answers each read of "getTemperatures" with the
// value set, or with an error while none is.
class ThermalService : public QDBusVirtualObject
{
public:
    // Left invalid, it makes the read fail; this is how the test simulates a service without
    // sensors.
    QVariant value;
    // Counts failed reads as well as answered ones. Atomic, so reading it in the test stays well
    // defined even if the handler runs on another thread.
    std::atomic<int> reads{0};
    // Answers the standard D-Bus property call Get, whose arguments are the interface and the
    // property name. Returning false tells Qt the message was not handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Get") || message.arguments().value(1) != QLatin1String("getTemperatures"))
            return false;
        ++reads;
        // Get returns a variant by definition, hence the wrapping in QDBusVariant.
        connection.send(value.isValid() ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                        : message.createErrorReply(QDBusError::Failed, QStringLiteral("no sensors")));
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }
};

// One answer of the thermal service and what must follow from it.
struct FeedCase
{
    const char* name;
    QVariant value;
    QStringList requests;
    bool notResponding;
};

} // namespace

// What the service answers decides what goes to the power board and whether it counts as not
// responding: only a failed read does; any answer that is no temperature object sends nothing.
TEST_F(Control, TemperatureFeedSendsScaledReadingsAndReportsOnlyAFailedRead)
{
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("murrik-thermal-fake"));
    ThermalService thermal;
    // The object is registered before the name, so whoever finds the service on the bus also finds
    // something that answers.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &thermal));
    ASSERT_TRUE(bus.registerService(QStringLiteral("de.Velmora.frostline")));
    // In the first case DevTempSensor 25.0 arrives as 800 in signal 37, and the humidity of 45.5
    // as 455, ten times the reading, in signal 39.
    const QString readings = QStringLiteral(
        "{\"ComCPU\":40,\"PwrMCU\":41,\"DevTempSensor\":25.0,\"DevHumiSensor\":45.5,\"HmiBoardTemp\":-60.0,"
        "\"InputPath\":20,\"OutputPath\":21,\"Relais\":22,\"EMMC\":23,\"EnergyMeter\":24,\"LTE\":25,"
        "\"ReductionPercentage\":0}");
    // A reading beyond 32 bits once scaled goes as the largest value, not as an undefined cast.
    QString outOfRange = readings;
    // The search text must match the one in readings exactly, otherwise nothing is replaced and
    // this case repeats the first. The other two values have to stay unaffected by the clamped
    // one.
    outOfRange.replace(QStringLiteral("\"DevTempSensor\":25.0"), QStringLiteral("\"DevTempSensor\":1e12"));
    const FeedCase cases[] = {
        {"Readings", readings, {"37=800", "38=0", "39=455"}, false},
        {"BeyondThirtyTwoBits", outOfRange, {"37=4294967295", "38=0", "39=455"}, false},
        {"JsonArray", QStringLiteral("[1,2]"), {}, false},
        {"NoText", QStringList{QStringLiteral("a"), QStringLiteral("b")}, {}, false},
        {"ReadFails", QVariant(), {}, true},
    };
    // Two reads served from a count on: a read starts only once the one before has handed its
    // values over, so after those two every earlier read's values are in the event queue.
    const auto twoMoreReads = [&](const char* name) {
        const int from = thermal.reads;
        // The update is requested again on each poll, because one call alone does not guarantee a
        // second read.
        EXPECT_TRUE(waitFor([&] {
            application->sendTemperatureUpdateToPwr();
            return thermal.reads >= from + 2;
        }, 5000)) << name;
        // Delivers the queued values, so their requests are recorded before the caller looks at
        // them.
        QCoreApplication::processEvents();
    };
    for (const FeedCase& c : cases) {
        thermal.value = c.value;
        // The last read of the case before may still be on its way; it lands here, not below.
        twoMoreReads(c.name);
        // Created only after the flush above, so a "not responding" line from the previous case
        // cannot count for this one.
        LogCapture capture;
        can.clear();
        twoMoreReads(c.name);
        const QStringList sent = requests();
        // Several reads may have been served, each sending the same group, so only the first group
        // is compared. For an empty expectation this comparison is trivially true, which is why
        // the check below exists.
        EXPECT_EQ(sent.mid(0, c.requests.size()), c.requests) << c.name;
        if (c.requests.isEmpty())
            EXPECT_TRUE(sent.isEmpty()) << c.name << " " << sent.join(' ').toStdString();
        EXPECT_EQ(capture.contains(QStringLiteral("[CPowerController] therm not responding!")), c.notResponding)
            << c.name;
    }
    // Taken off the bus while thermal still exists, since it is a local object that dies with this
    // test.
    bus.unregisterService(QStringLiteral("de.Velmora.frostline"));
    bus.unregisterObject(QStringLiteral("/"));
}
