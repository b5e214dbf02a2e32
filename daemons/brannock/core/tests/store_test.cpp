// The store: every value's default, id and notification, the setters with rules of their
// own, forwarding to the readers' threads, stopwatches and writers on several threads.

#include "core/store/cDatabase.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QSet>
#include <QThread>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace {

// Ids the setters sent, in order.
struct Recorder
{
    // The direct connection runs the lambda inside the setter's call, on the writer's thread. Ids
    // are therefore there as soon as the setter returns, with no event loop. The list has no lock,
    // so a test that writes from several threads must disconnect the recorder first.
    explicit Recorder(iDatabase& db)
    {
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &context, [this](int id) { ids.append(id); },
                         Qt::DirectConnection);
    }
    int count(int id) const { return ids.count(id); }
    // The receiver of the connection: it ends the connection when the recorder goes, and gives
    // tests something to disconnect by.
    QObject context;
    QVector<int> ids;
};

// A value different from the given one, for every type the store holds.
bool other(bool v) { return !v; }
int other(int v) { return v + 7; }
// The step of 2^40 does not fit in 32 bits, so a value cut to an int on its way would not read
// back.
qint64 other(qint64 v) { return v + (qint64(1) << 40); }
// The half makes a value that passed through an integer show.
double other(double v) { return v + 1.5; }
QString other(const QString& v) { return v + "x"; }
QJsonObject other(QJsonObject v) { v["k"] = 1; return v; }
QJsonArray other(QJsonArray v) { v.append(1); return v; }
// Ignores its argument: a fixed time is enough, as long as no default equals it.
QDateTime other(const QDateTime&) { return QDateTime::fromSecsSinceEpoch(1700000000); }
// Switches between empty and 4.5, so a change of presence counts as a different value too.
std::optional<double> other(const std::optional<double>& v) { return v ? std::optional<double>() : 4.5; }
iCan::data::CICanCurrentLimit other(iCan::data::CICanCurrentLimit v) { v.LimitL2 += 1; return v; }
// Gives back the value it got. The comparison for this type further down is true for any pair, so
// its row checks that the calls work and which ids they send, not the content.
iCan::data::CICanPwrOtpParam other(iCan::data::CICanPwrOtpParam v) { return v; }
IcanEnergy other(IcanEnergy v) { v.L3.power += 1; return v; }
GridAllowance other(GridAllowance v) { v.dischargingAllowed = !v.dischargingAllowed; return v; }
// Fills the limit from JSON text, the counterpart of the comparison below, which goes by the
// serialized text.
ocpp::data::CChargingCurrentLimit other(const ocpp::data::CChargingCurrentLimit&)
{
    ocpp::data::CChargingCurrentLimit l;
    l.DeserializeFromString(R"({"limitL1":10})");
    return l;
}
// Takes the types without an overload of their own; as an exact match it wins over a conversion to
// int or bool. It returns the value unchanged, so setOther then writes the default again. A row in
// mode CHANGE cannot pass that way: it would have to send an id for a value that did not change.
template <class T> T other(const T& v) { return v; }

template <class T> bool same(const T& a, const T& b) { return a == b; }
bool same(const std::optional<double>& a, const std::optional<double>& b) { return a == b; }
// Two limits are the same when they serialize to the same text.
bool same(const ocpp::data::CChargingCurrentLimit& a, const ocpp::data::CChargingCurrentLimit& b)
{
    return a.Serialize() == b.Serialize();
}
// Compares the three flags one by one; a flag added to the record has to be added here, or a
// difference in it goes unnoticed.
bool same(const GridAllowance& a, const GridAllowance& b)
{
    return a.chargingAllowed == b.chargingAllowed && a.dischargingAllowed == b.dischargingAllowed
           && a.bptAllowed == b.bptAllowed;
}
bool same(const iCan::data::CICanPwrOtpParam&, const iCan::data::CICanPwrOtpParam&) { return true; }
// Id and start stand for the schedule: two schedules that differ elsewhere count as the same here.
bool same(const libsmartcharge::ChargingSchedule& a, const libsmartcharge::ChargingSchedule& b)
{
    return a.id == b.id && a.startSchedule == b.startSchedule;
}
bool same(const cILFEVSEPowerParam& a, const cILFEVSEPowerParam& b)
{
    // The L1 current alone decides; differences in other fields do not show.
    return a.getEVSEMaxCurrentL1() == b.getEVSEMaxCurrentL1();
}
bool same(const CountryCfg& a, const CountryCfg& b) { return a.name == b.name; }
// For this type and the three below, a comparison is true whatever the values, so their rows say
// nothing about defaults or content. What remains checked is how often the id is sent.
bool same(const cILFEVVin&, const cILFEVVin&) { return true; }
bool same(const cILFEVChargeParam&, const cILFEVChargeParam&) { return true; }
bool same(const cILFEVPowerStatus&, const cILFEVPowerStatus&) { return true; }
bool same(const cILFEVModel&, const cILFEVModel&) { return true; }

// When a setter sends its id: ALWAYS on each call, CHANGE when the value differs from the stored
// one, NEVER not at all. The two OWN modes mark setters with rules of their own, which the general
// test skips after checking the default.
enum Mode { ALWAYS, CHANGE, NEVER, OWN, OWN_SILENT };

// One stored value as data. The lambdas get the store as an argument and capture nothing, so one
// table serves the fresh store of each test.
struct Row
{
    const char* name;
    Mode mode;
    int id;
    // Whether the getter returns the default before any write.
    std::function<bool(cDatabase&)> isDefault;
    // Writes back what the getter returns at that moment, which is the default just until
    // something else is written.
    std::function<void(cDatabase&)> setSame;
    std::function<void(cDatabase&)> setOther;
    // The getter returns what setOther wrote.
    std::function<bool(cDatabase&)> readsOther;
};

// Turns one entry of the store's value list into a Row. Accessor names are pasted from Name, so a
// value in the list needs a getter and a setter called get and set plus that name. Guard is not
// used here. The trailing comma lets the expansions follow one another inside the braces of
// rows().
#define ROW_V(Name, Type, Default, Guard, Mode, Id)                                                                  \
    Row{#Name, Mode, Id, [](cDatabase& d) { return same(d.get##Name(), Type(Default)); },                    \
        [](cDatabase& d) { d.set##Name(d.get##Name()); },                                                          \
        [](cDatabase& d) { d.set##Name(other(Type(Default))); },                                                   \
        [](cDatabase& d) { return same(d.get##Name(), other(Type(Default))); }},
// The value list takes three macros, one for each kind of entry. The kinds passed to this one
// expand to nothing and get no row.
#define ROW_SKIP(...)

const std::vector<Row>& rows()
{
    // Built on the first call and then shared. The rows keep the order of the value list, which
    // the comparison with specifiedIds by index relies on.
    static const std::vector<Row> table = {BRANNOCK_STORE_VALUES(ROW_V, ROW_SKIP, ROW_SKIP)};
    return table;
}

// The ids in the interface's order (172: sends none).
const std::vector<int> specifiedIds = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  77,  14,  64,  16,  17,  18,  19,
    20,  21,  78,  79,  172, 172, 66,  59,  22,  24,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    172, 39,  40,  41,  42,  44,  45,  46,  47,  49,  50,  51,  52,  53,  54,  172, 55,  56,  58,  61,  62,
    63,  65,  67,  69,  70,  71,  72,  73,  74,  75,  76,  172, 80,  81,  89,  91,  92,  96,  97,  98,  108,
    109, 113, 114, 110, 111, 112, 99,  100, 101, 103, 128, 104, 105, 107, 118, 172, 115, 116, 172, 120, 121,
    122, 172, 124, 125, 126, 127, 129, 130, 131, 134, 135, 136, 172, 139, 140, 141, 142, 144, 143, 172, 172, 145,
    146, 147, 148, 149, 150, 151, 152, 172, 172, 172, 154, 155, 153, 172, 156, 172, 157, 158, 159, 172, 160,
    161, 172, 162, 163, 172, 164, 172, 172, 165, 172, 166, 172, 168, 172, 169, 170, 171, 172};

class Store : public ::testing::Test
{
protected:
    // Declaration order matters: the store's clock reads nowMs, so it comes before db, and rec
    // connects to db, so it comes last and is destroyed first. Tests move time by adding
    // milliseconds to nowMs; nothing here waits for real time.
    qint64 nowMs = 1000;
    cDatabase db{nullptr, [this] { return nowMs; }};
    Recorder rec{db};
};

TEST_F(Store, TableMatchesTheSpecifiedIdsInInterfaceOrder)
{
    // An ASSERT, because the loop indexes both lists with the same i and a shorter specifiedIds
    // would be read past its end.
    ASSERT_EQ(rows().size(), specifiedIds.size());
    for (std::size_t i = 0; i < rows().size(); ++i)
        EXPECT_EQ(rows()[i].id, specifiedIds[i]) << rows()[i].name;
}

TEST_F(Store, EveryValueStartsAtItsDefaultAndNotifiesByItsMode)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // One store serves all the rows, so this also fails when the write of an earlier row has
        // altered this row's value.
        EXPECT_TRUE(row.isDefault(db));
        if (row.mode == OWN || row.mode == OWN_SILENT)
            continue;
        // The store's iCAN reader reacts to some ids with writes of its own, so only the
        // row's own id is counted.
        rec.ids.clear();
        row.setSame(db);
        // Writing the current value back tells ALWAYS, with one id, from CHANGE and NEVER, with
        // none.
        EXPECT_EQ(rec.count(row.id), row.mode == ALWAYS ? 1 : 0);
        rec.ids.clear();
        row.setOther(db);
        // Checked before the ids, and for NEVER rows too: a silent setter still has to store its
        // value.
        EXPECT_TRUE(row.readsOther(db));
        if (row.mode == NEVER)
            EXPECT_TRUE(rec.ids.isEmpty());
        else
            EXPECT_EQ(rec.count(row.id), 1);
    }
}

TEST_F(Store, SpecifiedDefaults)
{
    EXPECT_EQ(db.getHMICurrentLimit(), -2);
    EXPECT_EQ(db.getUpdateState(), -1);
    EXPECT_EQ(db.getStateOfCharge(), -1);
    EXPECT_EQ(db.getStartSOC(), -1);
    // The grid frequency starts at 35.0 and not at 0, so a reader cannot take 0 as the sign of no
    // measurement.
    EXPECT_EQ(db.getGridHz(), 35.0);
    for (bool flag : {db.getAutoPhaseSwitchAllowed(), db.getEepHlcPncTls(), db.getEepHlcGlobalEnabled(),
                      db.getDisplayActive(), db.getHemsWakeUpCarEnabled(), db.getWaitForHEMS(), db.getVASEnabled()})
        EXPECT_TRUE(flag);
    for (double v : {db.getSmartChargingLimit(), db.getSmartChargingLimitWatt(), db.getMeterEnergyImported(),
                     db.getMeterEnergyExported()})
        EXPECT_EQ(v, -1.0);
    EXPECT_EQ(db.getQCALinkState(), 255);
    EXPECT_EQ(db.getSeccCertificateType(), 255);
    EXPECT_EQ(db.getBapLEDColour(), 255);
    EXPECT_EQ(db.getAccessMode(), 3);
    // A fresh store allows neither charging nor discharging, while bptAllowed starts out true.
    const GridAllowance g = db.getGridAllowance();
    EXPECT_FALSE(g.chargingAllowed);
    EXPECT_FALSE(g.dischargingAllowed);
    EXPECT_TRUE(g.bptAllowed);
    const CarMinMaxPwm pwm = db.getCarMinMaxPwm();
    // The minimum of 6.0 is there even while the range is not valid, so a reader must look at
    // valid first.
    EXPECT_EQ(pwm.minimum, 6.0);
    EXPECT_FALSE(pwm.valid);
    // No limit is an empty optional, not 0 or a negative number.
    EXPECT_FALSE(db.getLPCLimit().has_value());
}

TEST_F(Store, ReservedIdsAreNeverSent)
{
    // 172 is among them: it is the table's entry for a value that sends none, so it must not come
    // out as a real id.
    const QSet<int> reserved = {15, 23, 25, 26, 38, 43, 48, 57, 60, 85, 88, 90, 102, 137, 167, 172};
    // Three writes for each row: the current value, a different one, and that one again. This
    // covers unchanged writes both from the default and from a later value.
    for (const Row& row : rows()) {
        row.setSame(db);
        row.setOther(db);
        row.setSame(db);
    }
    for (int id : rec.ids)
        EXPECT_FALSE(reserved.contains(id)) << id;
    // Without a single recorded id the loop above would pass without checking anything.
    EXPECT_FALSE(rec.ids.isEmpty());
}

TEST_F(Store, OnChangeRules)
{
    // This setter notifies on each call, so writing 2 twice gives two ids, unlike the charge lock
    // below.
    db.setICanEVSEState(2);
    db.setICanEVSEState(2);
    EXPECT_EQ(rec.count(16), 2);
    db.setICanChargeLock(true);
    db.setICanChargeLock(true);
    EXPECT_EQ(rec.count(18), 1);

    // Two changes in three calls: from empty to 11.0, and from 11.0 back to empty. The repeated
    // 11.0 sends nothing.
    db.setLPCLimit(11.0);
    db.setLPCLimit(11.0);
    db.setLPCLimit(std::nullopt);
    EXPECT_EQ(rec.count(152), 2);

    // A default record equals the stored one and is silent; one changed flag is enough to send the
    // id.
    db.setGridAllowance(GridAllowance());
    EXPECT_EQ(rec.count(158), 0);
    GridAllowance g;
    g.chargingAllowed = true;
    db.setGridAllowance(g);
    EXPECT_EQ(rec.count(158), 1);

    // Doubles closer than 2^-52 are the same value.
    db.setThermoDecreaseValue(1.0);
    db.setThermoDecreaseValue(1.0 + 1e-17);
    EXPECT_EQ(rec.count(54), 1);

    ocpp::data::CChargingCurrentLimit limit;
    limit.DeserializeFromString(R"({"limitL1":10,"limitL2":10})");
    db.setOCPPMaxChargingCurrentLimit(limit);
    db.setOCPPMaxChargingCurrentLimit(limit);
    EXPECT_EQ(rec.count(143), 1);
}

TEST_F(Store, CarMinMaxPwmFollowsStateAndHardwareLimit)
{
    db.setSysHwCurrLimit(16.0);
    EXPECT_EQ(rec.count(59), 1);
    db.setSysHwCurrLimit(16.0);
    EXPECT_EQ(rec.count(59), 1);
    rec.ids.clear();
    db.setHlcAppState(24);
    // The comparison with the whole list shows that the state setter sends no id of its own, just
    // the 106 of the derived range.
    EXPECT_EQ(rec.ids, QVector<int>{106});
    CarMinMaxPwm pwm = db.getCarMinMaxPwm();
    EXPECT_TRUE(pwm.valid);
    // The maximum is the hardware limit set at the start of the test.
    EXPECT_EQ(pwm.maximum, 16.0);
    EXPECT_EQ(pwm.minimum, 6.0);
    // 25 gives the same valid range as 24, so the count stays at 1. 27 makes the range invalid,
    // which is a change and sends the second id.
    db.setHlcAppState(25);
    EXPECT_EQ(rec.count(106), 1);
    db.setHlcAppState(27);
    EXPECT_EQ(rec.count(106), 2);
    EXPECT_FALSE(db.getCarMinMaxPwm().valid);
}

TEST_F(Store, PowerDeliveryWasOnBeforeFollowsPowerDeliveryAndUnplugging)
{
    db.setSeccPowerDeliveryOn(true);
    EXPECT_TRUE(db.getPowerDeliveryWasOnBefore());
    // 78 goes out on each of the three calls in this test, even when delivery was off already. 10
    // goes out before it when the was-on-before flag changes.
    EXPECT_EQ(rec.ids, (QVector<int>{10, 78}));
    rec.ids.clear();
    // Switching off in state 23 keeps the flag, so just 78 is sent.
    db.setHlcAppState(23);
    db.setSeccPowerDeliveryOn(false);
    EXPECT_TRUE(db.getPowerDeliveryWasOnBefore());
    EXPECT_EQ(rec.ids, QVector<int>{78});
    rec.ids.clear();
    // In state 27 the same call clears the flag, and 10 is sent again. Setting the state is not
    // enough: the flag follows on the next power delivery call.
    db.setHlcAppState(27);
    db.setSeccPowerDeliveryOn(false);
    EXPECT_FALSE(db.getPowerDeliveryWasOnBefore());
    EXPECT_EQ(rec.ids, (QVector<int>{10, 78}));
}

// Stands in for the readers: records the calls that reach it in its own thread.
class ForwardTarget : public QObject
{
    Q_OBJECT
public:
    // Written in the reader thread and read in the test's thread, so while that thread runs the
    // test goes through taken() and deliveredIn(), which lock.
    QStringList calls;
    QThread* seenThread = nullptr;
    mutable QMutex mutex;
    QStringList taken() const { QMutexLocker l(&mutex); return calls; }
    QThread* deliveredIn() const { QMutexLocker l(&mutex); return seenThread; }
public slots:
    // The thread is noted with each call, so deliveredIn() tells where the latest one ran.
    void note(const QString& call) { QMutexLocker l(&mutex); calls << call; seenThread = QThread::currentThread(); }
    // The store knows this object just as a QObject, so a slot's name and parameter types must
    // match the call it makes; under another name the slot would not be reached. The bool is noted
    // as 1 or 0.
    void SetICanPropSeccHlcRequest(const bool v) { note(QString("HlcRequest %1").arg(v)); }
    void SetICanPropSeccPowerDeliveryOn(const bool v) { note(QString("PowerDeliveryOn %1").arg(v)); }
    void SetICanPropSeccHlcCpSetStateF(const bool v) { note(QString("StateF %1").arg(v)); }
    void SetICanPropEepHlcGlobalEnabled(bool v) { note(QString("GlobalEnabled %1").arg(v)); }
    void SetICanPropIcanErrICAN(bool v) { note(QString("ErrICAN %1").arg(v)); }
    void SendPhaseLimitToiCan(const int phase, const double current) { note(QString("Phase %1 %2").arg(phase).arg(current)); }
    // The session number is 64 bits wide and is noted in decimal, so a cut on the way through the
    // queue would show.
    void EVContractCertificateRequest(bool update, QString schema, QString exi, uint64_t session)
    {
        note(QString("Cert %1 %2 %3 %4").arg(update).arg(schema, exi).arg(session));
    }
};

TEST_F(Store, ForwardingSettersQueueTheirCallsIntoTheReadersThread)
{
    stationtest::LogCapture log;
    QThread thread;
    ForwardTarget target;
    // Has to happen before the store gets the target: queued calls run in the thread that the
    // receiver belongs to.
    target.moveToThread(&thread);
    thread.start();
    db.setForwardTargets(&target, &target);

    db.setSeccHlcRequest(true);
    // The repeated value is not forwarded: the expected list holds a single HlcRequest, and id 77
    // is counted once.
    db.setSeccHlcRequest(true);
    db.setSeccPowerDeliveryOn(true);
    db.setSeccHlcCpSetStateF(false);
    db.setEepHlcGlobalEnabled(false);
    db.setIcanErrICAN(true);
    db.SetLoadControlLimitsFromSheriff(V2G::PhaseLimit::Phase::L2, 13.5);
    // 7 is no phase of the enum, so the call arrives as phase 0, like the call for all phases
    // below it.
    db.SetLoadControlLimitsFromSheriff(static_cast<V2G::PhaseLimit::Phase>(7), 8.0);
    db.SetLoadControlLimitAllPhases(16.0);
    EXPECT_TRUE(db.EVContractCertificateRequest(true, "urn:iso", "QUJD", 0x1122334455667788ULL));

    // Calls queued from one thread to one receiver keep their order, so the list can be compared
    // as it is. The session 0x1122334455667788 is 1234605616436508552 in decimal.
    const QStringList expected = {"HlcRequest 1", "PowerDeliveryOn 1", "StateF 0", "GlobalEnabled 0", "ErrICAN 1",
                                  "Phase 2 13.5", "Phase 0 8", "Phase 0 16",
                                  "Cert 1 urn:iso QUJD 1234605616436508552"};
    // The setters return before the slots have run, so the calls are waited for; comparing at once
    // could find the list half full.
    EXPECT_TRUE(stationtest::waitFor([&] { return target.taken().size() >= expected.size(); }, 5000));
    EXPECT_EQ(target.taken(), expected);
    EXPECT_EQ(target.deliveredIn(), &thread);
    EXPECT_EQ(rec.count(77), 1);
    EXPECT_TRUE(log.lines(QtInfoMsg).contains("set StateF: false")) << log.lines().join('\n').toStdString();
    // A phase the board does not know is sent as all phases, and said so.
    EXPECT_EQ(log.lines(QtCriticalMsg).count(
                  "[cDatabase] SetLoadControlLimitsFromSheriff : unhandled enum value in V2G::PhaseLimit::Phase"),
              1)
        << log.lines().join('\n').toStdString();
    // The thread must have stopped before the target and the QThread object go out of scope:
    // destroying a QThread that still runs ends the program. The checks above are EXPECTs, so a
    // failure does not skip this.
    thread.quit();
    thread.wait();
}

TEST_F(Store, ChargeStopwatchCountsWholeSecondsPerCycle)
{
    for (int cycle = 0; cycle < 2; ++cycle) {
        db.startChargeTimer();
        nowMs += 2500;
        db.stopChargeTimer();
    }
    // The charge time is kept in milliseconds across cycles, 2 x 2500. The cumulative duration
    // adds whole seconds per cycle, 2 + 2, and drops each half second, so it reads 4 and not 5.
    EXPECT_EQ(db.getChargeTime(), 5000);
    EXPECT_EQ(db.getCumulativeChargingDuration(), 4);
    EXPECT_EQ(rec.count(138), 2);
    // Stopping a stopwatch that is not running returns the total and sends no further id.
    EXPECT_EQ(db.stopChargeTimer(), 5000);
    EXPECT_EQ(rec.count(138), 2);
    db.startChargeTimer();
    nowMs += 100;
    // A running cycle is included before it is stopped: 5000 + 100.
    EXPECT_EQ(db.getChargeTime(), 5100);
    // The reset comes while the cycle is still running, and the time reads 0 at once.
    db.resetChargeTimer();
    EXPECT_EQ(db.getChargeTime(), 0);
}

TEST_F(Store, SessionAndPlugStopwatches)
{
    EXPECT_EQ(db.getSessionTime(), 0);
    db.startSessionTimer();
    nowMs += 3999;
    // 3999 ms are three whole seconds: the rest is cut off, not rounded.
    EXPECT_EQ(db.getSessionTime(), 3);
    db.stopSessionTimer();
    // A stopped session reads 0, whereas the plug time below keeps its last value.
    EXPECT_EQ(db.getSessionTime(), 0);

    db.startPlugTimer();
    nowMs += 7000;
    db.stopPlugTimer();
    nowMs += 5000;
    // The 5000 ms after the stop do not count, so the duration stays at 7; a new start puts it
    // back to 0.
    EXPECT_EQ(db.getPlugDuration(), 7);
    db.startPlugTimer();
    EXPECT_EQ(db.getPlugDuration(), 0);
    // Uptime is in milliseconds and counts from the making of the store, not from zero on the
    // clock: the initial 1000 of nowMs is not part of it. 12000 is the 7000 with the plug timer
    // running and the 5000 after it.
    EXPECT_EQ(db.getUptime(), 3999 + 12000);
}

TEST_F(Store, SimulationFlagIsSetBeforeItsIdArrives)
{
    bool seen = false;
    QObject ctx;
    // Sender and receiver share a thread, so the lambda runs inside startSimulation and sees the
    // flag as it is at the moment of sending.
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &ctx, [&](int id) {
        if (id == iDatabase::UPID_StartSimulation)
            seen = db.getSimulationMode();
    });
    db.startSimulation();
    EXPECT_TRUE(seen);
    db.stopSimulation();
    EXPECT_FALSE(db.getSimulationMode());
    EXPECT_EQ(rec.ids, (QVector<int>{93, 94}));
}

TEST_F(Store, PhaseIndexOutsideTheThreePhasesIsRefused)
{
    BPTPhaseCurrent entry{12.5, true};
    EXPECT_TRUE(db.setZQBPTCurrent(2, entry));
    EXPECT_EQ(db.getZQBPTCurrent(2).maxCurrent, 12.5);
    // Valid indices are 0 to 2. A refused write returns false, and reading outside the range gives
    // an empty entry with 0.0.
    EXPECT_FALSE(db.setZQBPTCurrent(3, entry));
    EXPECT_FALSE(db.setZQBPTCurrent(-1, entry));
    EXPECT_EQ(db.getZQBPTCurrent(3).maxCurrent, 0.0);
    // The same entries seen through the base interface: what the store's setter wrote can be read
    // there.
    iBPTCurrentStore& buffer = db;
    EXPECT_TRUE(buffer.getBPTPhaseCurrent(2).isDischargeModeActive);
}

TEST_F(Store, NotificationRunsAfterUnlockOnTheWritersThread)
{
    QThread* seen = nullptr;
    QString read;
    QObject ctx;
    // The direct connection makes the lambda run on the thread that called the setter, here the
    // writer.
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &ctx, [&](int id) {
        if (id == iDatabase::UPID_EVCCID) {
            seen = QThread::currentThread();
            read = db.getEVCCID(); // would deadlock if the lock were still held
        }
    }, Qt::DirectConnection);
    std::thread writer([&] { db.setEVCCID("00:11:22"); });
    // The join makes it sound to read seen and read without a lock: the writer has finished with
    // them.
    writer.join();
    EXPECT_NE(seen, QThread::currentThread());
    EXPECT_EQ(read, "00:11:22");
}

TEST_F(Store, WritersOnSeveralThreads)
{
    // The recorder's list has no lock, and its direct connection would append to it from four
    // threads at once.
    QObject::disconnect(&db, nullptr, &rec.context, nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread writes numbers from a range of its own: thread 3 runs from 30000 to
                // 31999.
                db.setPEID(QString::number(t * 10000 + i));
                db.setGridHz(50.0 + i % 3);
                db.setICanEVSEState(i);
                // Switching between 24 and 27 makes the derived PWM range valid and invalid in
                // turn, while other threads change the hardware limit and read the range.
                db.setHlcAppState(i % 2 ? 24 : 27);
                db.setSysHwCurrLimit(i % 32);
                (void)db.getCarMinMaxPwm();
                (void)db.getPEID();
                // The threads share one stopwatch, so a start or stop may meet it in either state.
                db.startChargeTimer();
                db.stopChargeTimer();
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // Which thread writes last is open, so the value can be checked for presence but not for
    // content.
    EXPECT_FALSE(db.getPEID().isEmpty());
}

TEST(StoreReaders, WithoutBusConnectionTheCriticalLinesAndAWorkingStore)
{
    stationtest::LogCapture log;
    {
        // The inner block ends the store before the log capture, so lines written while the store
        // closes down are still captured.
        cDatabase db;
        db.startReaders(nullptr);
        // Five lines, one for each peer named below; they are waited for, as they need not be
        // there when startReaders returns.
        EXPECT_TRUE(stationtest::waitFor([&] { return log.count("CRITICAL ERROR - No DBus Connection") >= 5; }, 5000));
        for (const char* peer : {"iCAN", "Webserver", "HEMS", "Thermo", "OCPP client"})
            EXPECT_TRUE(log.contains(QString("[cDatabase] CRITICAL ERROR - No DBus Connection to ") + peer)) << peer;
        // Having no bus must not stop plain values from being stored and read.
        db.setPEID("x");
        EXPECT_EQ(db.getPEID(), "x");
    }
}

} // namespace

#include "store_test.moc"
