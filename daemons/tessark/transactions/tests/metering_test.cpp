// The metering state machine over the real hub and the real energy-meter facade, on a clock
// of the test's own: requests answered at once, waiting for the meter, signed readings through
// the stand-in meter (one in flight, shared by a group, retried, timed out), and the meter
// values built from the hub and the meter. The signature of a signed start reading is checked
// by openssl.

#include "core/CDatabase.h"
#include "core/CMeteringSM.h"
#include "TotalsDouble.h"
#include "SchemaCheck.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using ocpp2::type::MeterValue;
using txtest::Totals;
using ocpp2::type::SampledValue;

const QString kEmm = QStringLiteral("de.velmorakro.emm");

// Measurand numbers.
constexpr int kCurrentImport = 1;
constexpr int kCurrentOffered = 2;
constexpr int kEnergy = 4;
constexpr int kFrequency = 16;
constexpr int kPowerImport = 18;
constexpr int kPowerOffered = 20;
constexpr int kSoC = 23;
constexpr int kVoltage = 24;
constexpr int kSamplePeriodic = 4; // ReadingContextEnum Sample_Periodic
constexpr int kTransactionBegin = 5;

class TestSetup : public CProductSetup
{
public:
    TestSetup() : CProductSetup(QPointer<cBranding>()) {}
    std::string GetCpVendor() const override { return "Vendor A"; }
    std::string GetEvseId() const override { return "DE*VLM*E0001*1"; }
};

// The eichrecht flag is what tells the facade a simple meter (false) from an OCMF meter (true);
// the other fields are the same for both.
QString identificationsText(bool eichrecht)
{
    return QStringLiteral(R"([{"calibrationDate":"2024-01-31","eichrecht":%1,"hwversion":"1","meterid":0,"model":"M",)"
                          R"("operatingHours":1,"publickey":"AAECAw==","serial":"S","swversion":"1","vendor":"V"}])")
        .arg(eichrecht ? "true" : "false");
}

QString statesText()
{
    return QStringLiteral(R"([{"description":"d","meterid":0,"monotonicTimestamp":1,"state":"idle","timestamp":""}])");
}

// The time stamp is fixed at 08:00, an hour before the hub's measuredAt in Built, so a test can
// tell from the meter value's time which source was used.
QString samplesText(double value)
{
    return QStringLiteral(R"([{"meterid":0,"monotonicTimestampBegin":1,"phase":0,"sample":%1,)"
                          R"("timestamp":"2026-03-02T08:00:00Z","unit":"Wh"}])")
        .arg(value);
}

// One arrival of the finish signal. They are kept in order of arrival, which the group test
// checks.
struct Finish
{
    int id;
    bool timedOut;
    MeteringType type;
};

class Metering : public ::testing::Test
{
protected:
    // Runs once per suite, ahead of the first facade. Built inherits it, so it runs for that suite
    // as well.
    static void SetUpTestSuite() { CEnergyMeterFacade::RegisterMetatypes(); }

    // Builds from the bottom up, as the facade takes the hub and the state machine takes both.
    // UnsignedRequestsFinishInsideAddButTheCallerSeesTheIdFirst also calls it within a test, so it
    // must set everything anew, including the clock and the list of finishes.
    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("metering-test"));
        ASSERT_TRUE(bus.isConnected());
        hub = std::make_unique<CDatabase>(setup);
        auto totals = std::make_unique<Totals>();
        // Keeps a plain pointer before ownership moves to the hub on the next line; it is good
        // only while that hub lives.
        this->totals = totals.get();
        hub->InstallReader(EReader::Saltmarsh, std::move(totals), [] {});
        facade = std::make_unique<CEnergyMeterFacade>(*hub, bus);
        now = {1000, 0};
        finished.clear();
        // The machine reads the time through the lambda, so a step made by advance() counts from
        // its next call on.
        sm = std::make_unique<CMeteringSM>(*hub, *facade, nullptr, [this] { return now; });
        // As the transaction state machine connects it.
        QObject::connect(sm.get(), &CMeteringSM::sigMeteringRequestFinished, &receiver,
                         [this](int id, bool timedOut, MeteringType type) { finished.push_back({id, timedOut, type}); },
                         Qt::QueuedConnection);
    }

    // Takes down the users before what they use: the machine refers to the facade and the hub. The
    // hub itself stays until the next SetUp replaces it or the fixture goes, by which time neither
    // of the two is left.
    void TearDown() override
    {
        sm.reset();
        facade.reset();
        watcher.reset();
        // Objects given to deleteLater() are normally freed by a running event loop; this frees
        // them now, before the next test builds its own set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // 0 no meter, 1 a simple meter, 2 a calibration-law (OCMF) meter.
    void require(int mode)
    {
        // Mode 2 switches on both settings, mode 1 only the external meter, mode 0 neither.
        setup.SetUseExternalEM(mode > 0);
        hub->SetEichrechtEnabled(mode == 2);
        ASSERT_EQ(hub->GetEnergyMeterMode(), mode);
    }

    // The facade's view of the meter, without the bus.
    void meterSeen(bool eichrecht)
    {
        // Handing the texts straight to the facade makes the meter count as seen, but gives it no
        // service interface to request a reading from. WaitingRequestsGoOnOnceTheMeterIsSeen
        // relies on this to reach the retry state.
        facade->onMeterIdentificationsChanged(identificationsText(eichrecht));
        facade->onMeterStatesChanged(statesText());
    }

    // The stand-in meter, followed by the facade, allowed to sign.
    void startMeter()
    {
        // The service has to be up before the facade looks for it, since availability is asserted
        // right after WatchService() with no wait between.
        ASSERT_TRUE(sim.start());
        watcher = std::make_unique<QDBusServiceWatcher>(QString(), bus,
                                                        QDBusServiceWatcher::WatchForRegistration
                                                            | QDBusServiceWatcher::WatchForUnregistration);
        facade->WatchService(*watcher);
        ASSERT_EQ(facade->GetMeterAvailability(), MeterAvailability::OcmfMeter);
        facade->SetMeterClockSynchronized();
    }

    // Moves only the test's clock; deadlines are not looked at until onTimer() or a collection
    // runs. Both nanosecond parts are below one second, so a single carry is enough: 600 ms past a
    // second plus 500 ms gives the next second and 100 ms. Expects ms to be zero or more.
    void advance(int ms)
    {
        now.tv_sec += ms / 1000;
        now.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (now.tv_nsec >= 1000000000L) {
            now.tv_sec += 1;
            now.tv_nsec -= 1000000000L;
        }
    }

    // wantSigned is only a wish: isSigned reports whether the request will really be answered by a
    // signed reading, which also depends on the required meter and on the measurands.
    int add(MeteringType type, bool wantSigned, QList<int> measurands, bool& isSigned, bool includeKey = false,
            int context = kSamplePeriodic)
    {
        return sm->AddMeteringRequest(type, wantSigned, {1, 4, -1, -1}, 10, 10, QStringLiteral("04A1B2C3"), context,
                                      includeKey, measurands, isSigned);
    }

    // For tests that do not look at the signed flag; it is dropped here.
    int add(MeteringType type, bool wantSigned, QList<int> measurands)
    {
        bool isSigned = false;
        return add(type, wantSigned, measurands, isSigned);
    }

    // Knows only signals already delivered, so a request that has finished inside the machine
    // still gives false until events have been processed.
    bool finishedWith(int id) const
    {
        for (const Finish& f : finished) {
            if (f.id == id)
                return true;
        }
        return false;
    }

    // Runs what is queued, also what that posts in turn.
    static void settle()
    {
        // processEvents() does not wait for events still to come, so this suits work already
        // queued; answers from the bus need waitFinished().
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Waits up to 5 seconds of real time while the test's clock stands still, so the waiting
    // itself cannot push a request past its deadline.
    bool waitFinished(int id) { return stationtest::waitFor([&] { return finishedWith(id); }, 5000); }

    // Collecting removes the request, so it works once per id. It suits requests that yield a
    // value; one with nothing to report gives an empty list, and those tests call
    // TakeMeterValues() themselves. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    MeterValue take(int id)
    {
        std::vector<MeterValue> values;
        EXPECT_TRUE(sm->TakeMeterValues(id, &values));
        EXPECT_EQ(values.size(), 1u);
        return values.empty() ? MeterValue() : values.front();
    }

    // A placeholder, as QDBusConnection has no default constructor; SetUp assigns the real
    // connection.
    QDBusConnection bus{QString()};
    TestSetup setup;
    std::unique_ptr<CDatabase> hub;
    // Not owned: the hub holds the reader, and tests set its energy through this pointer.
    Totals* totals = nullptr;
    std::unique_ptr<CEnergyMeterFacade> facade;
    std::unique_ptr<CMeteringSM> sm;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    // Does not run until startMeter(), so tests that leave that out have no meter service on the
    // bus.
    standin::StandinClient sim;
    timespec now{};
    // The context object of the finish connection: queued signals are delivered through it.
    QObject receiver;
    std::vector<Finish> finished;
    stationtest::LogCapture log;
};

// --- requests answered at once or waiting for the meter --------------------------------------

struct ServeCase
{
    const char* name;
    int required;
    std::optional<bool> meterEichrecht; // none: no meter seen
    bool wantSigned;
    // False means the request stays pending, with no finish signal and a pending count of 1.
    bool servedAtOnce;
    MeteringState state;
};

TEST_F(Metering, UnsignedRequestsFinishInsideAddButTheCallerSeesTheIdFirst)
{
    const ServeCase cases[] = {
        {"no meter required", 0, std::nullopt, false, true, MeteringState::Idle},
        {"simple meter present", 1, false, false, true, MeteringState::Idle},
        {"OCMF required, signed wanted without the register", 2, false, true, true, MeteringState::Idle},
        {"meter required, none seen", 1, std::nullopt, false, false, MeteringState::WaitingForMeter},
        {"OCMF required, none seen", 2, std::nullopt, false, false, MeteringState::WaitingForMeter},
    };
    for (const ServeCase& c : cases) {
        // Gives each row a new machine, so no pending request or seen meter carries over. TearDown
        // must come first: SetUp replaces the hub, which the old machine and facade still refer
        // to.
        TearDown();
        SetUp();
        require(c.required);
        if (c.meterEichrecht)
            meterSeen(*c.meterEichrecht);
        // Starts as true, so the check below also proves that the machine wrote the flag.
        bool isSigned = true;
        const int id = add(MeteringType::SampledDataTxUpdated, c.wantSigned, {kVoltage}, isSigned);
        EXPECT_FALSE(isSigned) << c.name;
        // The request may already be finished inside the machine, but its queued signal waits for
        // the event loop; the caller therefore always has the id before the signal names it.
        EXPECT_TRUE(finished.empty()) << c.name << ": queued, after the id is known";
        settle();
        EXPECT_EQ(finishedWith(id), c.servedAtOnce) << c.name;
        EXPECT_EQ(sm->GetState(), c.state) << c.name;
        EXPECT_EQ(sm->GetPendingCount(), c.servedAtOnce ? 0 : 1) << c.name;
    }
}

TEST_F(Metering, ASignedReadingOnlyWithAnOcmfMeterRequiredAndTheRegisterAsked)
{
    struct Case
    {
        const char* name;
        int required;
        QList<int> measurands;
        bool isSigned;
    } const cases[] = {
        {"OCMF and register", 2, {kVoltage, kEnergy}, true},
        {"OCMF without register", 2, {kVoltage}, false},
        {"simple meter", 1, {kEnergy}, false},
        {"no meter", 0, {kEnergy}, false},
    };
    // No meter is seen in any row, so the flag follows from the required mode, the wish and the
    // measurands, not from the presence of a meter. The requests simply pile up in one machine.
    for (const Case& c : cases) {
        require(c.required);
        // Starts as the opposite of the expected value, so an untouched flag fails the check.
        bool isSigned = !c.isSigned;
        add(MeteringType::TxStarted, true, c.measurands, isSigned);
        EXPECT_EQ(isSigned, c.isSigned) << c.name;
    }
}

TEST_F(Metering, IdsStartAtOneAndWrapAfterTheLast)
{
    require(0);
    EXPECT_EQ(add(MeteringType::TxStarted, false, {}), 1);
    EXPECT_EQ(add(MeteringType::TxStarted, false, {}), 2);
    // Jumps to the last id but one, because counting there would take far too long. The id after
    // 268427519 is 1, not 0.
    sm->SetNextRequestId(268427518);
    EXPECT_EQ(add(MeteringType::TxStarted, false, {}), 268427518);
    EXPECT_EQ(add(MeteringType::TxStarted, false, {}), 268427519);
    EXPECT_EQ(add(MeteringType::TxStarted, false, {}), 1);
}

TEST_F(Metering, WaitingRequestsGoOnOnceTheMeterIsSeen)
{
    require(2);
    bool isSigned = false;
    const int plain = add(MeteringType::SampledDataTxUpdated, false, {kVoltage});
    const int signedId = add(MeteringType::TxStarted, true, {kEnergy}, isSigned);
    ASSERT_TRUE(isSigned);
    // Both requests wait, the plain one for any meter, since even an unsigned request needs the
    // required meter to have been seen.
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForMeter);

    // A simple meter answers the plain request; the signed one waits for an OCMF meter.
    meterSeen(false);
    settle();
    EXPECT_TRUE(finishedWith(plain));
    EXPECT_FALSE(finishedWith(signedId));
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForMeter);

    // The OCMF meter without a service interface: refused, retried on the ticks.
    meterSeen(true);
    settle();
    EXPECT_EQ(sm->GetState(), MeteringState::RetryOcmf);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Can't trigger OCMF reading to start transaction now. Will retry.")));
    // Drops the lines of the first refused attempt, so the count of 1 below is that of the single
    // tick.
    log.clear();
    // Half a second is well short of the deadline, so this tick retries the reading and does not
    // time the request out.
    advance(500);
    sm->onTimer();
    EXPECT_EQ(log.count(QStringLiteral("[EnergyMeterFacade] Energy meter interface is nullptr")), 1);
    EXPECT_EQ(sm->GetState(), MeteringState::RetryOcmf);

    // Never answered: timed out, and the machine rests.
    advance(CMeteringSM::kDeadlineMs);
    sm->onTimer();
    settle();
    ASSERT_TRUE(finishedWith(signedId));
    // The plain request finished first, so the signed one is at the back of the list.
    EXPECT_TRUE(finished.back().timedOut);
    EXPECT_EQ(finished.back().type, MeteringType::TxStarted);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Timed out metering request of type TxStarted")));
    // Idle is expected only after one more tick; the state straight after the timeout is not
    // checked here.
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), MeteringState::Idle);
}

// The tick only runs while a request can still time out.
TEST_F(Metering, TickRunsOnlyWhileARequestWaits)
{
    require(1);
    // With no request pending, a tick must leave the timer stopped.
    sm->onTimer();
    EXPECT_FALSE(sm->IsTicking());
    const int id = add(MeteringType::ClockAlignedPeriodic, false, {kVoltage});
    EXPECT_TRUE(sm->IsTicking());
    sm->onTimer();
    EXPECT_TRUE(sm->IsTicking());
    advance(CMeteringSM::kDeadlineMs);
    sm->onTimer();
    settle();
    ASSERT_TRUE(finishedWith(id));
    // The request has not been collected yet: a finished request no longer needs the tick, even
    // while its values are still held.
    EXPECT_FALSE(sm->IsTicking());
    EXPECT_EQ(sm->GetState(), MeteringState::Idle);
}

TEST_F(Metering, DeadlineIsTwelveSeconds)
{
    require(1);
    const int id = add(MeteringType::ClockAlignedPeriodic, false, {kVoltage});
    // One millisecond short of the deadline the request still waits; the single millisecond added
    // below reaches it exactly, and that already counts as timed out.
    advance(CMeteringSM::kDeadlineMs - 1);
    sm->onTimer();
    settle();
    EXPECT_FALSE(finishedWith(id));
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForMeter);
    advance(1);
    sm->onTimer();
    settle();
    ASSERT_TRUE(finishedWith(id));
    EXPECT_TRUE(finished.front().timedOut);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Timed out metering request of type ClockAlignedPeriodic")));
    // A timed-out request is collected as usual.
    EXPECT_EQ(take(id).sampledValue.size(), 3u);
}

// --- collecting -------------------------------------------------------------------------------

TEST_F(Metering, CollectingTakesFinishedRequestsAndDropsAbandonedOnes)
{
    require(1);
    std::vector<MeterValue> values;
    EXPECT_FALSE(sm->TakeMeterValues(42, &values)) << "unknown";
    const int pending = add(MeteringType::TxEnded, false, {kVoltage});
    // A pending request cannot be collected, and the attempt must neither remove it nor touch the
    // list: the same id is collected successfully further down.
    EXPECT_FALSE(sm->TakeMeterValues(pending, &values)) << "pending";
    EXPECT_TRUE(values.empty());

    meterSeen(false);
    settle();
    const int forgotten = add(MeteringType::SampledDataTxUpdated, false, {kVoltage});
    // A null list means the caller does not want the values; the request is removed all the same,
    // so the next call with this id fails.
    EXPECT_TRUE(sm->TakeMeterValues(pending, nullptr)) << "dropped without a list";
    EXPECT_FALSE(sm->TakeMeterValues(pending, &values));
    EXPECT_EQ(sm->GetRequestCount(), 1);

    // Kept until its deadline lies a minute in the past, then dropped at the next collection.
    advance(CMeteringSM::kDeadlineMs + CMeteringSM::kAbandonedAfterMs);
    // Asks for an unknown id on purpose: any collection also clears out old requests. At exactly
    // kAbandonedAfterMs past the deadline the request is still kept, and one millisecond later it
    // goes.
    EXPECT_FALSE(sm->TakeMeterValues(42, &values));
    EXPECT_EQ(sm->GetRequestCount(), 1);
    advance(1);
    EXPECT_FALSE(sm->TakeMeterValues(42, &values));
    EXPECT_EQ(sm->GetRequestCount(), 0);
    // Compares the whole list of critical lines, so the dropped request must be reported once and
    // nothing else at that level.
    EXPECT_EQ(log.lines(QtCriticalMsg),
              QStringList{QStringLiteral("[MeteringSM] ATTENTION, a metering request SampledDataTxUpdated was abandoned. THIS IS A MAJOR SOFTWARE BUG!")});
    EXPECT_FALSE(sm->TakeMeterValues(forgotten, &values));
}

// --- meter values ------------------------------------------------------------------------------

struct Expected
{
    // The energy register is sent without a measurand, so its rows use -1 here.
    int measurand; // -1: left out
    double value;
    const char* unit; // null: no unit
    const char* location;
    const char* phase; // null: none
};

// An absent value gives a null string, which compares equal to a null const char* in Expected; one
// comparison thus covers both "this value" and "none".
QString text(const std::optional<ocpp2::type::LocationEnum>& v) { return v ? v->toString() : QString(); }
QString text(const std::optional<ocpp2::type::PhaseEnum>& v) { return v ? v->toString() : QString(); }

// Compares values by position, so their order counts too. The size is asserted first to keep the
// index in range. The context must be kSamplePeriodic, so this does not fit requests filed with
// another context.
void expectValues(const MeterValue& mv, const std::vector<Expected>& expected, const char* name)
{
    ASSERT_EQ(mv.sampledValue.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SampledValue& v = mv.sampledValue[i];
        const Expected& e = expected[i];
        EXPECT_EQ(v.measurand ? v.measurand->number() : -1, e.measurand) << name << " #" << i;
        EXPECT_DOUBLE_EQ(v.value, e.value) << name << " #" << i;
        EXPECT_EQ(v.unitOfMeasure ? v.unitOfMeasure->unit : QString(), QLatin1String(e.unit)) << name << " #" << i;
        if (v.unitOfMeasure) {
            EXPECT_FALSE(v.unitOfMeasure->multiplier.has_value()) << name << " #" << i;
        }
        EXPECT_EQ(text(v.location), QLatin1String(e.location)) << name << " #" << i;
        EXPECT_EQ(text(v.phase), QLatin1String(e.phase)) << name << " #" << i;
        ASSERT_TRUE(v.context.has_value()) << name << " #" << i;
        EXPECT_EQ(v.context->number(), kSamplePeriodic) << name << " #" << i;
    }
}

// Adds a hub filled with known readings. Most phases have different numbers, so values swapped
// between phases show up.
class Built : public Metering
{
protected:
    void SetUp() override
    {
        // Has to run first, since it creates the hub and the totals reader that the lines below
        // fill.
        Metering::SetUp();
        MeterValues m;
        m.currentL1 = 10.5, m.currentL2 = 11.5, m.currentL3 = 12.5;
        m.powerL1 = 2300, m.powerL2 = 2400, m.powerL3 = 2500;
        m.voltageL1 = 229, m.voltageL2 = 230, m.voltageL3 = 231;
        m.frequency = 50;
        m.offeredCurrentL1 = 16, m.offeredCurrentL2 = 16, m.offeredCurrentL3 = 13;
        m.offeredPower = 11040;
        m.timestamp = measuredAt;
        hub->SetMeterValues(m);
        vehicle(1500, 42);
        totals->energy = 100000;
        // The energy was changed through the plain pointer, which the hub cannot notice; this
        // makes it read the new total.
        hub->RefreshTotalEnergy();
    }

    // Sets a whole new status, so both values are always given and nothing remains of the one
    // before.
    void vehicle(double sessionEnergy, int soc)
    {
        V2GStatus v;
        v.sessionEnergy = sessionEnergy;
        v.soc = soc;
        hub->SetV2GStatus(v);
    }

    const QDateTime measuredAt = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
};

TEST_F(Built, EveryMeasurandAsTabulated)
{
    require(0);
    // The nine measurands give 16 values: three phases each for import current, offered current,
    // import power and voltage, and one each for energy, frequency, offered power and state of
    // charge. Number 3 adds none, and no error either.
    const int id = add(MeteringType::SampledDataTxUpdated, false,
                       {kCurrentImport, kCurrentOffered, kEnergy, kFrequency, kPowerImport, kPowerOffered, kSoC,
                        kVoltage, 3 /* an export register: not built */});
    const MeterValue mv = take(id);
    // The energy is the total of 100000 plus the 1500 of the running session.
    expectValues(mv,
                 {{kCurrentImport, 10.5, "A", "Inlet", "L1"}, {kCurrentImport, 11.5, "A", "Inlet", "L2"},
                  {kCurrentImport, 12.5, "A", "Inlet", "L3"}, {kCurrentOffered, 16, "A", "Outlet", "L1"},
                  {kCurrentOffered, 16, "A", "Outlet", "L2"}, {kCurrentOffered, 13, "A", "Outlet", "L3"},
                  {-1, 101500, "Wh", "Inlet", nullptr}, {kFrequency, 50, "Hz", "Inlet", nullptr},
                  {kPowerImport, 2300, "W", "Inlet", "L1"}, {kPowerImport, 2400, "W", "Inlet", "L2"},
                  {kPowerImport, 2500, "W", "Inlet", "L3"}, {kPowerOffered, 11040, "W", "Outlet", nullptr},
                  {kSoC, 42, "Percent", "EV", nullptr}, {kVoltage, 229, "V", "Inlet", "L1"},
                  {kVoltage, 230, "V", "Inlet", "L2"}, {kVoltage, 231, "V", "Inlet", "L3"}},
                 "all");
    EXPECT_EQ(mv.timestamp.m_time, measuredAt);
    ocpp2::message::MeterValuesRequest request;
    request.evseId = 1;
    request.meterValue = {mv};
    const QString problems = schemacheck::problems("MeterValuesRequest", request);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

TEST_F(Built, StateOfChargeOnlyFromZeroToHundred)
{
    require(0);
    const std::pair<int, bool> socs[] = {{-1, false}, {0, true}, {100, true}, {101, false}};
    for (const auto& soc : socs) {
        vehicle(0, soc.first);
        std::vector<MeterValue> values;
        // No events are processed in between: the request is finished inside AddMeteringRequest,
        // so its values can be collected before the signal is delivered.
        ASSERT_TRUE(sm->TakeMeterValues(add(MeteringType::TxEnded, false, {kSoC}), &values));
        // State of charge is the only measurand asked for, so an out-of-range one leaves nothing
        // to report: collecting succeeds but adds no meter value.
        EXPECT_EQ(values.size(), soc.second ? 1u : 0u) << soc.first;
    }
}

TEST_F(Built, EnergyRegisterByTheRequiredMeter)
{
    struct Case
    {
        const char* name;
        int required;
        double sessionEnergy;
        QString samples; // imported energy the meter shows; null: none seen
        // None means that collecting succeeds without giving a meter value.
        std::optional<double> value;
        const char* unit;
        // True if the meter value carries the time of the meter's sample, false if it carries the
        // time of the hub's readings.
        bool sampleTime;
    } const cases[] = {
        {"no meter, session energy added", 0, 1500, QString(), 101500.0, "Wh", false},
        {"no meter, negative session energy left out", 0, -20, QString(), 100000.0, "Wh", false},
        {"no meter, zero session energy", 0, 0, QString(), 100000.0, "Wh", false},
        {"simple meter", 1, 1500, samplesText(4321.5), 4321.5, nullptr, true},
        {"OCMF meter, unsigned request", 2, 1500, samplesText(777), 777.0, nullptr, true},
        {"simple meter, no samples", 1, 1500, QStringLiteral("[]"), std::nullopt, nullptr, false},
    };
    // Without a required meter the value is total plus session energy: 100000 + 1500 = 101500,
    // while a session of -20 counts as nothing and leaves 100000. With a required meter the sample
    // stands alone: 4321.5 stays 4321.5 despite a session of 1500.
    for (const Case& c : cases) {
        require(c.required);
        vehicle(c.sessionEnergy, 50);
        meterSeen(c.required == 2);
        // Sent on every pass, so the last row's empty array replaces the 777 of the row before.
        facade->onEnergyImportedChanged(c.samples);
        std::vector<MeterValue> values;
        log.clear();
        ASSERT_TRUE(sm->TakeMeterValues(add(MeteringType::TxEnded, false, {kEnergy}), &values)) << c.name;
        if (!c.value) {
            EXPECT_TRUE(values.empty()) << c.name;
            EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] No sampled value for metering request of type TxEnded, meter value left out"))) << c.name;
            continue;
        }
        ASSERT_EQ(values.size(), 1u) << c.name;
        expectValues(values.front(), {{-1, *c.value, c.unit, "Inlet", nullptr}}, c.name);
        EXPECT_EQ(values.front().timestamp.m_time,
                  c.sampleTime ? QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC) : measuredAt)
            << c.name;
    }
}

// --- signed readings through the stand-in meter ----------------------------------------------

TEST_F(Metering, SignedStartReadingVerifiesWithOpenssl)
{
    require(2);
    startMeter();
    bool isSigned = false;
    const int id = add(MeteringType::TxStarted, true, {kEnergy}, isSigned, true, kTransactionBegin);
    ASSERT_TRUE(isSigned);
    // The reading is requested within add() itself, so the machine already waits for the result
    // before any event is processed.
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfTxStart);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Requested OCMF reading to start transaction")));
    ASSERT_TRUE(waitFinished(id));
    EXPECT_FALSE(finished.front().timedOut);
    EXPECT_EQ(sm->GetState(), MeteringState::Idle);

    const MeterValue mv = take(id);
    ASSERT_EQ(mv.sampledValue.size(), 1u);
    ASSERT_TRUE(mv.sampledValue.front().signedMeterValue.has_value());
    const ocpp2::type::SignedMeterValue& s = *mv.sampledValue.front().signedMeterValue;
    EXPECT_EQ(s.signingMethod, QStringLiteral("application/x-der"));
    EXPECT_EQ(s.encodingMethod, QStringLiteral("hex"));
    ASSERT_FALSE(s.publicKey.isEmpty());

    ocpp2::message::MeterValuesRequest request;
    request.evseId = 1;
    request.meterValue = {mv};
    const QString problems = schemacheck::problems("MeterValuesRequest", request);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    // The text has the form OCMF|payload|signature. The first part with its bar is 5 characters
    // long, so the search for the second bar starts at 5 and the payload lies between the two.
    const QString data = s.signedMeterData;
    ASSERT_TRUE(data.startsWith(QLatin1String("OCMF|")));
    const int bar = data.indexOf(QLatin1Char('|'), 5);
    ASSERT_GT(bar, 5);
    // The signature covers exactly these bytes. Parsing the JSON and writing it out again could
    // change order or spacing, and the check would fail.
    const QByteArray payload = data.mid(5, bar - 5).toUtf8();
    const QJsonObject signature = QJsonDocument::fromJson(data.mid(bar + 1).toUtf8()).object();
    EXPECT_EQ(QJsonDocument::fromJson(payload).object().value("ID").toString(), QStringLiteral("04A1B2C3"));

    const QString dir = station::qpath(QStringLiteral("/tmp/metering-openssl"));
    QDir().mkpath(dir);
    // The file is closed, and so flushed, when f goes out of scope, before openssl opens it.
    // WriteOnly truncates, so the second write of the payload replaces the first.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // The two inputs are coded differently: the public key comes as base64, the signature as hex,
    // and openssl is given both as binary DER.
    const QString key = write("key.der", QByteArray::fromBase64(s.publicKey.toLatin1()));
    const QString sig = write("sig.der", QByteArray::fromHex(signature.value("SD").toString().toLatin1()));
    const QString body = write("payload", payload);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-keyform"),
                                              QStringLiteral("DER"), QStringLiteral("-verify"), key,
                                              QStringLiteral("-signature"), sig, body});
    ASSERT_TRUE(openssl.waitForFinished(10000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    EXPECT_TRUE(openssl.readAllStandardOutput().contains("Verified OK"));

    // A changed payload does not verify.
    write("payload", QByteArray(payload).replace("04A1B2C3", "04A1B2C4"));
    // Runs the same command again; only the payload file has changed, by one character, so the key
    // and the signature cannot be the reason for the failure.
    openssl.start(QStringLiteral("openssl"), openssl.arguments());
    ASSERT_TRUE(openssl.waitForFinished(10000));
    EXPECT_NE(openssl.exitCode(), 0);
}

TEST_F(Metering, OneReadingAnswersItsWholeGroupAndTheNextWaitsItsTurn)
{
    require(2);
    startMeter();
    // Starting the meter may already have left calls in the record; the counts below are to cover
    // the requests of this test only.
    ASSERT_TRUE(sim.clearCalls());
    bool isSigned = false;
    const int ended = add(MeteringType::SampledDataTxEnded, true, {kEnergy}, isSigned);
    const int updated = add(MeteringType::SampledDataTxUpdated, true, {kEnergy}, isSigned);
    const int stop = add(MeteringType::TxEnded, true, {kEnergy}, isSigned);
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfIntermediate);
    // Three requests are pending but only one call went out: the first two share an intermediate
    // reading, and the end reading waits until that one is done.
    EXPECT_EQ(sim.callCount(kEmm, QStringLiteral("requestOCMFRecord")), 1) << "one reading in flight";

    // The end reading comes last, so once stop has finished the other two must have finished as
    // well.
    ASSERT_TRUE(waitFinished(stop));
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].id, ended);
    EXPECT_EQ(finished[1].id, updated);
    EXPECT_EQ(finished[2].id, stop);
    const QJsonArray calls = sim.calls(kEmm, QStringLiteral("requestOCMFRecord"));
    ASSERT_EQ(calls.size(), 2);
    // The second argument names the kind of reading: 3 for the intermediate one, 2 for the
    // transaction end.
    EXPECT_EQ(calls.at(0).toObject().value("args").toArray().at(1).toInt(), 3);
    EXPECT_EQ(calls.at(1).toObject().value("args").toArray().at(1).toInt(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Requested OCMF intermediate reading")));
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Requested OCMF reading at transaction end")));

    // Requests of one group get the same signed text; the end request gets a reading of its own.
    const QString first = take(ended).sampledValue.front().signedMeterValue->signedMeterData;
    EXPECT_EQ(take(updated).sampledValue.front().signedMeterValue->signedMeterData, first);
    EXPECT_NE(take(stop).sampledValue.front().signedMeterValue->signedMeterData, first);
}

TEST_F(Metering, SignedValueDefaultsAndTheKeyOnlyWhenAsked)
{
    require(2);
    startMeter();
    // The signed value also carries a plain number, taken from the imported energy that the meter
    // shows.
    ASSERT_TRUE(sim.storeProperty(kEmm, QStringLiteral("energyImported"), samplesText(888)));
    const QString request = QStringLiteral("requestOCMFRecord");
    // A reading without algorithm, encoding and type texts.
    const QString reading = QStringLiteral(R"({"monotonicTimestampBegin":1,"monotonicTimestampEnd":2,)"
                                           R"("ocmf":"7b224656223a22312e30227d","signature":"3044aa","timestamp":"2026-03-02T08:30:00Z"})");
    uint session = 50;
    for (bool includeKey : {false, true}) {
        ASSERT_TRUE(sim.replyWith(kEmm, request, {session}));
        bool isSigned = false;
        const int id = add(MeteringType::SampledDataTxEnded, true, {kEnergy}, isSigned, includeKey);
        ASSERT_TRUE(isSigned);
        // The result must carry the id just handed out, or it would be taken for another
        // reading's. The increment then readies 51 for the second pass.
        ASSERT_TRUE(sim.emitSignal(kEmm, QStringLiteral("responseOCMFRecordResult"), {true, session++, reading}));
        ASSERT_TRUE(waitFinished(id)) << log.dump().toStdString();
        const MeterValue mv = take(id);
        ASSERT_EQ(mv.sampledValue.size(), 1u);
        const SampledValue& v = mv.sampledValue.front();
        EXPECT_FALSE(v.measurand.has_value());
        EXPECT_FALSE(v.unitOfMeasure.has_value());
        EXPECT_DOUBLE_EQ(v.value, 888);
        ASSERT_TRUE(v.context.has_value());
        ASSERT_TRUE(v.signedMeterValue.has_value());
        EXPECT_EQ(v.signedMeterValue->signingMethod, QStringLiteral("application/x-der"));
        EXPECT_EQ(v.signedMeterValue->encodingMethod, QStringLiteral("hex"));
        // The payload arrives as hex and goes out as text, and the hex of the signature is put
        // into capitals.
        EXPECT_EQ(v.signedMeterValue->signedMeterData, QStringLiteral("OCMF|{\"FV\":\"1.0\"}|{\"SD\":\"3044AA\"}"));
        EXPECT_EQ(v.signedMeterValue->publicKey, includeKey ? hub->GetMeterPublicKey() : QString());
        // The time is that of the signed reading, 08:30, not that of the imported energy sample,
        // 08:00.
        EXPECT_EQ(mv.timestamp.m_time, QDateTime(QDate(2026, 3, 2), QTime(8, 30), Qt::UTC));
    }
    // Without this the comparison in the loop would also hold for a meter that has no key at all.
    EXPECT_FALSE(hub->GetMeterPublicKey().isEmpty());
}

TEST_F(Metering, AReadingWithoutSignatureLeavesTheRegisterOut)
{
    require(2);
    startMeter();
    ASSERT_TRUE(sim.replyWith(kEmm, QStringLiteral("requestOCMFRecord"), {60u}));
    bool isSigned = false;
    const int id = add(MeteringType::SampledDataTxEnded, true, {kEnergy, kVoltage}, isSigned);
    ASSERT_TRUE(isSigned);
    // The reading is reported as successful, but its signature is empty.
    const QString unsignedReading = QStringLiteral(R"({"monotonicTimestampBegin":1,"monotonicTimestampEnd":2,)"
                                                   R"("ocmf":"7b7d","signature":"","timestamp":"2026-03-02T08:30:00Z"})");
    ASSERT_TRUE(sim.emitSignal(kEmm, QStringLiteral("responseOCMFRecordResult"), {true, 60u, unsignedReading}));
    ASSERT_TRUE(waitFinished(id));
    // An answer did come, so the request finishes normally; what it lacks shows only when the
    // values are collected.
    EXPECT_FALSE(finished.front().timedOut);
    const MeterValue mv = take(id);
    // The register is dropped while the voltage asked for beside it stays. Its values are 0
    // because this fixture, unlike Built, puts no readings into the hub.
    expectValues(mv, {{kVoltage, 0, "V", "Inlet", "L1"}, {kVoltage, 0, "V", "Inlet", "L2"}, {kVoltage, 0, "V", "Inlet", "L3"}},
                 "voltage only");
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Failed to serialize signed measurement of Energy_Active_Import_Register in SampledDataTxEnded")));
}

TEST_F(Metering, ClockAlignedReadingsAreFiscal)
{
    require(2);
    startMeter();
    ASSERT_TRUE(sim.clearCalls());
    bool isSigned = false;
    const int id = add(MeteringType::ClockAlignedExEnded, true, {kEnergy}, isSigned);
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfFiscal);
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Requested OCMF clock aligned fiscal reading")));
    ASSERT_TRUE(waitFinished(id));
    // Kind 0 is the fiscal reading, as against 2 and 3 in the group test.
    EXPECT_EQ(sim.calls(kEmm, QStringLiteral("requestOCMFRecord")).at(0).toObject().value("args").toArray().at(1).toInt(), 0);
}

TEST_F(Metering, FailedOrRefusedReadingsAreRetriedEachTick)
{
    require(2);
    startMeter();
    const QString request = QStringLiteral("requestOCMFRecord");
    // The service accepts but reports a failed reading.
    ASSERT_TRUE(sim.replyWith(kEmm, request, {41u}));
    bool isSigned = false;
    const int id = add(MeteringType::TxEnded, true, {kEnergy}, isSigned);
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfTxEnd);
    // The first value says that the reading failed; the id matches, so the machine takes it as the
    // answer to its own request and goes on to retry.
    ASSERT_TRUE(sim.emitSignal(kEmm, QStringLiteral("responseOCMFRecordResult"), {false, 41u, QString()}));
    ASSERT_TRUE(stationtest::waitFor([&] { return sm->GetState() == MeteringState::RetryOcmf; }, 5000));
    EXPECT_EQ(hub->GetEnergyMeterErrorActive(), 1);

    // Refused on the next tick, accepted on the one after.
    ASSERT_TRUE(sim.replyWith(kEmm, request, {0u}));
    log.clear();
    // The clock has not moved since the request was filed, so this tick can only retry. A session
    // id of 0 from the meter means refused.
    sm->onTimer();
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Can't trigger OCMF reading at transaction end now. Will retry.")));
    EXPECT_EQ(sm->GetState(), MeteringState::RetryOcmf);
    ASSERT_TRUE(sim.replyDefault(kEmm, request));
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfTxEnd);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_FALSE(finished.front().timedOut);
    // One call for the failed reading, one refused and one that succeeded; the request itself
    // stayed the same throughout.
    EXPECT_EQ(sim.callCount(kEmm, request), 3);
}

TEST_F(Metering, ForeignAndUnexpectedResultsAreIgnored)
{
    require(2);
    startMeter();
    ASSERT_TRUE(sim.replyWith(kEmm, QStringLiteral("requestOCMFRecord"), {41u}));
    bool isSigned = false;
    const int id = add(MeteringType::TxStarted, true, {kEnergy}, isSigned);
    ASSERT_EQ(sm->GetState(), MeteringState::WaitingForOcmfTxStart);

    // Another reading's result changes nothing.
    ASSERT_TRUE(sim.emitSignal(kEmm, QStringLiteral("responseOCMFRecordResult"), {true, 40u, QString()}));
    // Gives the foreign result time to come in, with the passive error in the hub as the sign of
    // it. Checked at once, the two expectations below would hold merely because nothing had
    // arrived yet.
    stationtest::waitFor([&] { return hub->GetEnergyMeterErrorPassive() == 1; }, 5000);
    settle();
    EXPECT_EQ(sm->GetState(), MeteringState::WaitingForOcmfTxStart);
    EXPECT_FALSE(finishedWith(id));

    // The result never comes: timed out; the signed value is missing from the meter value.
    advance(CMeteringSM::kDeadlineMs);
    sm->onTimer();
    // Giving up the last waiting request also ends the wait for its reading, so the late result
    // below meets an idle machine.
    EXPECT_EQ(sm->GetState(), MeteringState::Idle);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_TRUE(finished.front().timedOut);
    std::vector<MeterValue> values;
    // Collecting succeeds, but the register was the only measurand and has no signed reading, so
    // the list stays empty.
    EXPECT_TRUE(sm->TakeMeterValues(id, &values));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Failed to serialize signed measurement of Energy_Active_Import_Register in TxStarted")));

    // Its late result arrives in Idle: logged as unexpected.
    log.clear();
    sm->onOCMFReadingResult(true, 41, emm::CEnergyMeterSignedSample());
    EXPECT_TRUE(log.contains(QStringLiteral("[MeteringSM] Received OCMF record from EM in an unexpected state 0")));
    log.clear();
    sm->onOCMFReadingResult(true, 41, emm::CEnergyMeterSignedSample());
    // The first late result used up id 41, so the second one no longer matches and passes without
    // a line.
    EXPECT_EQ(log.size(), 0) << "its id was used up";
}

} // namespace

