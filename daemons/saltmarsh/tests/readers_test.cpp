// The five readers in their threads with the real store, against the peer fakes (SECC,
// co-processor, HEMS manager, charge authorization) and the stand-in (energy meter): values
// read at start and on change signals, malformed texts, services leaving and returning.

#include "store/ReaderTexts.h"
#include "store/cDatabase.h"

#include "jsonkeys/jsonkeys_WebServer.h"

#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
// The fakes keep properties and emit signals under this name, but the service that comes and goes
// is kCoprocessor. kShip and kHems are split in the same way: the ship signals are emitted under
// kShip, and kHems is what gets registered.
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
const QString kHems = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString kShip = QStringLiteral("de.tolvik.HEMS_Mgr.ShipController");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kMeter = QStringLiteral("de.velmorakro.emm");

// Gives an empty object for a text that does not parse or is no object.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The store with its readers running; every update id with the charge state and the
// charged time as they were when it was announced (from the reader's thread).
class RunningStore
{
public:
    // A snapshot is needed because the store may have moved on by the time the test looks: it
    // shows which charged time went with a state when that state was announced.
    struct Update
    {
        int id;
        int chargeState;
        int timeCharged;
    };

    RunningStore()
    {
        // The direct connection runs the lambda in the announcing thread, before the reader can
        // write its next value. A queued one would read whatever the store holds later. It is made
        // before the readers start, so that their first announcements are recorded too.
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [this](int id) {
            const Update update{id, store.getChargeState(), store.getChargeSessionTimeCharged()};
            // The lock is taken after the store has been read and covers the list alone, so no
            // call into the store is made while holding it.
            QMutexLocker lock(&m_mutex);
            m_updates.push_back(update);
        }, Qt::DirectConnection);
        store.startReaderThreads(&connection);
    }
    // The readers end before the record they write to.
    ~RunningStore() { store.stopReaderThreads(); }
    int count(int id)
    {
        QMutexLocker lock(&m_mutex);
        return int(std::count_if(m_updates.begin(), m_updates.end(), [id](const Update& u) { return u.id == id; }));
    }
    // Returns a copy, so that a test can search it without the lock while the readers go on
    // adding.
    std::vector<Update> updates()
    {
        QMutexLocker lock(&m_mutex);
        return m_updates;
    }

    // The readers get a pointer to it. Declared before the store, it is destroyed after it.
    QDBusConnection connection{QStringLiteral("/")};
    cDatabase store;

private:
    // This and the list are destroyed before the store, as they are declared after it. The
    // destructor therefore has to stop the readers itself: an update arriving later would use a
    // destroyed mutex.
    QMutex m_mutex;
    std::vector<Update> m_updates;
};

// Adds a default of 5 seconds. The condition is evaluated repeatedly until it holds or the time is
// up, and may therefore have effects of its own, as in the co-processor test.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return stationtest::waitFor(condition, timeoutMs);
}

// Both peer processes are started once and shared by the tests of this suite, so their properties
// and registrations carry over from one test to the next. SetUp() restores what the tests rely on,
// and a test stores any other property it needs before it starts its readers.
class Readers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        outside = new standin::StandinClient;
        ASSERT_TRUE(outside->start());
        fakes = new standin::StandinClient({"--without", "de.tolvik.Saltmarsh"},
                                           QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        // If the first client fails to start, the set-up returns before the second is made. Its
        // pointer is then still null, which delete accepts.
        delete fakes;
        delete outside;
    }
    void SetUp() override
    {
        // Some tests take services off the bus and leave them off, so they are put back before the
        // next one.
        for (const QString& service : {kScc, kCoprocessor, kHems, kPermira})
            ASSERT_TRUE(fakes->setServiceRegistered(service, true));
        ASSERT_TRUE(outside->setServiceRegistered(kMeter, true));
        // One test leaves the co-processor uninitialised until halfway through, and another leaves
        // the use case on offer. With these two values the identification is read at the first try
        // and no poll of the bill begins by itself.
        ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
        ASSERT_TRUE(fakes->storeProperty(kHems, QStringLiteral("propJsonHemsUseCaseInfo"),
                                         QStringLiteral(R"({"evChargingSummary":false})")));
    }

    static standin::StandinClient* outside;
    static standin::StandinClient* fakes;
};
standin::StandinClient* Readers::outside = nullptr;
standin::StandinClient* Readers::fakes = nullptr;

TEST_F(Readers, SeccValuesAreReadAtStartAndTheSessionTimeAndCostPrecedeTheChargeState)
{
    // Stored before the readers start, so that their first read finds these values without any
    // change signal.
    const std::vector<std::pair<const char*, QVariant>> initial{
        {"ActiveSession", 42},
        {"ChargeState", 3},
        {"json_ConnectedCarDetails", R"({"brand":"B","model":"M"})"},
        {"propChargeSessionTimeCharged", 11},
        {"propCurrentCost", R"({"Cost":1.5})"},
        {"propSessionEnergy", 2.5},
        {"json_powerLimitReason", R"({"L1":1})"},
        {"json_ACPowerPlan", R"([{"p":1}])"},
        {"propCummulativeChargeDuration", 77u},
    };
    for (const auto& [name, value] : initial)
        ASSERT_TRUE(fakes->storeProperty(kScc, QString::fromLatin1(name), value));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    // Id 24 is the last one the SECC reader announces in its first round, so the other values are
    // in the store once it has been seen.
    ASSERT_TRUE(waitFor([&] { return running.count(24) == 1; })) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBV2GSync] Dbus is available - start reading immediately")));
    EXPECT_EQ(store.getActiveSession(), 42);
    EXPECT_EQ(store.getChargeState(), 3);
    EXPECT_EQ(store.getConnectedCarDetails(), object(R"({"brand":"B","model":"M"})"));
    EXPECT_EQ(store.getChargeSessionTimeCharged(), 11);
    EXPECT_EQ(store.getCurrentCost(), object(R"({"Cost":1.5})"));
    EXPECT_EQ(store.getSessionEnergy(), 2.5);
    EXPECT_EQ(store.getPowerLimitReason(), object(R"({"L1":1})"));
    EXPECT_EQ(store.getAcPowerPlan(), QJsonDocument::fromJson(R"([{"p":1}])").array());
    EXPECT_EQ(store.getCumulativeChargeDuration(), 77);
    // The SECC reader's ids in the order of its reads (the other readers write meanwhile).
    const std::vector<int> secc{5, 8, 9, 10, 12, 13, 16, 24};
    std::vector<int> order;
    // Keeps the announcements in the order they came in. The comparison also fails on an id that
    // comes twice, so it shows that the first round reads each value once.
    for (const RunningStore::Update& update : running.updates())
        if (std::count(secc.begin(), secc.end(), update.id))
            order.push_back(update.id);
    EXPECT_EQ(order, (std::vector<int>{10, 16, 5, 8, 9, 12, 13, 24}));
    // The poll starts in the reader's thread after its reads.
    EXPECT_TRUE(stationtest::waitFor([&] { return store.v2gReader().pollTimer().isActive(); }, 5000));

    // 0, 2 and 5 read the charged time (and the cost) before the state is announced.
    struct Case
    {
        int state;
        bool readsTimeFirst;
    };
    // The states that do not read the time come first. Their announcements must still carry 11
    // from the first read although the SECC already holds 101, 103, 104 and 106. State 0 then has
    // to show 100 at once, state 2 shows 102 and state 5 shows 105.
    const Case cases[] = {{1, false}, {3, false}, {4, false}, {6, false}, {0, true}, {2, true}, {5, true}};
    int previousTime = 11;
    for (const Case& c : cases) {
        const int time = 100 + c.state;
        ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propChargeSessionTimeCharged"), time));
        ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propCurrentCost"),
                                         QStringLiteral(R"({"Cost":%1})").arg(c.state)));
        // Counted before the signal goes out, so that an earlier announcement of the state cannot
        // end the wait.
        const int before = running.count(16);
        ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("chargingStateChanged"), {c.state}));
        ASSERT_TRUE(waitFor([&] { return running.count(16) == before + 1; })) << c.state;
        const std::vector<RunningStore::Update> updates = running.updates();
        // The newest announcement of the charge state, searched from the back. Its snapshot is
        // compared and not the store, since the store would also look right if the time were read
        // after the state.
        const RunningStore::Update last =
            *std::find_if(updates.rbegin(), updates.rend(), [](const RunningStore::Update& u) { return u.id == 16; });
        EXPECT_EQ(last.chargeState, c.state);
        EXPECT_EQ(last.timeCharged, c.readsTimeFirst ? time : previousTime) << "state " << c.state;
        if (c.readsTimeFirst) {
            // The cost is not part of the snapshot, so this shows that it was read but not that it
            // came before the state.
            EXPECT_EQ(store.getCurrentCost().value("Cost").toInt(), c.state);
            previousTime = time;
        }
    }
}

TEST_F(Readers, SeccSignalsAndPropertyNamesReachTheStoreAndBadTextsLeaveItAlone)
{
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("json_ACPowerPlan"), QStringLiteral("[1,2]")));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    // Waits for the first read of the power plan, so that [1,2] is in the store as the value the
    // bad text further down must not replace.
    ASSERT_TRUE(waitFor([&] { return running.count(13) == 1; }));

    // Names are compared case-sensitively; only the four handled ones read.
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 7));
    // The log line shows that the misspelt name did arrive. The count of 2 for id 10 then stands
    // for the first read and the correctly spelt name, with nothing from this one.
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("activesession")}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBV2GSync] V2G property changed  activesession")); }));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("ActiveSession")}));
    ASSERT_TRUE(waitFor([&] { return store.getActiveSession() == 7; }));
    EXPECT_EQ(running.count(10), 2);

    // This is valid JSON, but an object where an array is expected. It is logged and the old plan
    // stays.
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("json_ACPowerPlan"), QStringLiteral(R"({"a":1})")));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("json_ACPowerPlan")}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBV2GSync] Not a valid Array:  {\"a\":1}")); }))
        << log.dump().toStdString();
    EXPECT_EQ(store.getAcPowerPlan(), QJsonDocument::fromJson("[1,2]").array());

    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propTariffDataSource"), QStringLiteral("HEMS")));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("propertyChanged"), {QStringLiteral("propTariffDataSource")}));
    ASSERT_TRUE(waitFor([&] { return store.getTariffDataSource() == QLatin1String("HEMS"); }));

    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral(R"({"Soc":40})")));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigPowerStatusEVChanged")));
    ASSERT_TRUE(waitFor([&] { return store.getPowerStatusEV() == object(R"({"Soc":40})"); }));
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral("{Soc")));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigPowerStatusEVChanged")));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("failed to parse PowerStatusEV from SECC {Soc")); }));

    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSECC_ACEnergySingleDemand"), {QStringLiteral("[]")}));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cDBV2GSync] returned JSON is not an object or NULL")) >= 1; }));
    // Taken before the unusable car record is sent, so that any announcement caused by it would
    // show as a difference.
    const int cars = running.count(5);
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSECC_ACEnergySingleDemand"), {QStringLiteral(R"({"e":3})")}));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("json_ConnectedCarDetailsChanged"), {QStringLiteral("nope")}));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigVasAvailable"), {true}));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSeccAuthorizationType"), {3}));
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {4.25}));
    // The signals since the single demand are sent without waiting in between. They reach the
    // reader in the order sent, so once this last one has arrived the others have been handled,
    // the ignored car record included.
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigCummaltiveChargingTimeChanged"), {900u}));
    ASSERT_TRUE(waitFor([&] { return store.getCumulativeChargeDuration() == 900; }));
    EXPECT_EQ(store.getAcEnergySingleDemand(), object(R"({"e":3})"));
    EXPECT_EQ(running.count(5), cars) << "a car record that is no object is ignored";
    EXPECT_TRUE(store.getVasAvailable());
    EXPECT_EQ(store.getAuthorizationType(), 3);
    EXPECT_EQ(store.getSessionEnergy(), 4.25);
}

TEST_F(Readers, ASeccThatLeavesKeepsTheValuesAndOneThatReturnsIsFollowedOnce)
{
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 5));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    ASSERT_TRUE(waitFor([&] { return running.count(10) == 1; }));
    ASSERT_TRUE(fakes->setServiceRegistered(kScc, false));
    ASSERT_TRUE(waitFor([&] {
        return log.contains(QStringLiteral("default"), QtCriticalMsg,
                            QStringLiteral("[cDBV2GSync] V2G Service was stopped during runtime"));
    }));
    EXPECT_TRUE(waitFor([&] { return !store.v2gReader().pollTimer().isActive(); }));
    EXPECT_EQ(store.getActiveSession(), 5);

    ASSERT_TRUE(fakes->setServiceRegistered(kScc, true));
    // Session id 10 seen a second time means that the returning SECC is read afresh, not just
    // listened to.
    ASSERT_TRUE(waitFor([&] { return running.count(10) == 2; }));
    // The poll starts after the reads, so waiting for it keeps the energy announcement of that
    // first round out of the count taken next.
    EXPECT_TRUE(waitFor([&] { return store.v2gReader().pollTimer().isActive(); }));
    const int before = running.count(9);
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {1.0}));
    ASSERT_TRUE(waitFor([&] { return running.count(9) == before + 1; }));
    // The second signal gives a doubled delivery of the first time to show. With a proxy left over
    // from before the SECC went, two signals would add four announcements instead of two.
    ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {2.0}));
    ASSERT_TRUE(waitFor([&] { return running.count(9) == before + 2; }));
    EXPECT_EQ(running.count(9), before + 2) << "one proxy, one delivery per signal";
}

// A SECC that leaves mid-charge (killed): what its session had counted then stands in the store
// before the leaving is announced, its charged time counted on from its last read to the moment
// it left; a restarted SECC counts a session of its own from nothing.
TEST_F(Readers, ASeccLeavingMidChargeLeavesItsSessionsFiguresAsTheyStoodThen)
{
    struct Case
    {
        int state;
        int leftAfterMs;
        int chargedFrom; // the charged time left, within a second, from
        int chargedTo;
    };
    // In state 5 the time goes on: 10 s read and at least 2.5 s passed give 12 or more, with room
    // up to 16 for a slow machine. In state 4 no charging time passes, so the value read is left
    // exactly as it was.
    const Case cases[] = {{5, 2500, 12, 16}, {4, 1500, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_TRUE(fakes->setServiceRegistered(kScc, true));
        ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("ChargeState"), c.state));
        ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propChargeSessionTimeCharged"), 10));
        ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("propSessionEnergy"), 1.5));
        // A store of its own per case, so the counts of announcements and the number of the SECC's
        // run start from nothing again.
        RunningStore running;
        cDatabase& store = running.store;
        ASSERT_TRUE(waitFor([&] { return running.count(28) >= 1; }));
        // Started after the first read, so the measured time is no longer than what the reader
        // itself can have counted.
        QElapsedTimer read;
        read.start();
        // The energy read at the start was 1.5. What is left behind has to be the newest signalled
        // value, not the one from the first read.
        ASSERT_TRUE(fakes->emitSignal(kScc, QStringLiteral("sigSessionEnergyChanged"), {44.7}));
        ASSERT_TRUE(waitFor([&] { return store.getSessionEnergy() == 44.7; }));
        // Used as a plain pause. Its limit is a second longer than the pause, so that reaching the
        // end is not taken for a timeout.
        ASSERT_TRUE(waitFor([&] { return read.elapsed() >= c.leftAfterMs; }, c.leftAfterMs + 1000));
        ASSERT_TRUE(fakes->setServiceRegistered(kScc, false));
        // Id 29 announces the leaving. The figures are read right after it without another wait,
        // so they have to be in place before the announcement.
        ASSERT_TRUE(waitFor([&] { return running.count(29) == 1; }));
        EXPECT_EQ(store.getSeccRun(), 1);
        const QJsonObject left = store.getSeccLeft();
        EXPECT_EQ(left.value(QLatin1String("energy")).toDouble(), 44.7);
        EXPECT_EQ(left.value(QLatin1String("state")).toInt(), c.state);
        const int charged = left.value(QLatin1String("charged")).toInt();
        EXPECT_TRUE(charged >= c.chargedFrom && charged <= c.chargedTo) << charged;
    }
}

TEST(ReaderTexts, MeterEnergyIsTheSumOfThePhasesInKilowattHours)
{
    struct Case
    {
        const char* json;
        double kWh;
    };
    // The second case adds up 1000 + 250 + 2 = 1252 Wh, which is 1.252 kWh. In the third one phase
    // is no object, one lacks the key and one has a string, and each of them counts 0. Text that
    // cannot be read gives 0 as well, not a missing value.
    const Case cases[] = {
        {R"({"L2":{"Energy active [Wh]":1500}})", 1.5},
        {R"({"L1":{"Energy active [Wh]":1000},"L2":{"Energy active [Wh]":250},"L3":{"Energy active [Wh]":2}})", 1.252},
        {R"({"L1":1000,"L2":{"Energy":5},"L3":{"Energy active [Wh]":"7"}})", 0},
        {R"([1,2])", 0},
        {"{not json", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(readertexts::meterEnergyKWh(QString::fromUtf8(c.json)), c.kWh) << c.json;
}

TEST(ReaderTexts, CausesDevicesAndImportedEnergy)
{
    // Codes without a cause, 0 below and 6 above the known ones, give an empty text.
    const std::pair<int, const char*> causes[] = {{0, ""}, {1, "FreeCharging"}, {2, "RFID"}, {3, "Backend"},
                                                   {4, "VehicleCertificate"}, {5, "AutomaticCharging"}, {6, ""}};
    for (const auto& [cause, text] : causes)
        EXPECT_EQ(readertexts::causeText(cause), QString::fromLatin1(text)) << cause;
    // The first element's sample counts, so 12.5 and not the sum 15.5. Readable JSON of another
    // shape gives 0, while text that does not parse gives no value. The caller can then keep the
    // old reading in the second case but not in the first.
    const std::pair<const char*, std::optional<double>> imports[] = {{"[]", 0.0},
                                                                     {R"([{"sample":12.5},{"sample":3}])", 12.5},
                                                                     {R"({"sample":4})", 0.0},
                                                                     {R"([{"sample":"4"}])", 0.0},
                                                                     {"[5]", 0.0},
                                                                     {"[{", std::nullopt}};
    for (const auto& [json, value] : imports)
        EXPECT_EQ(readertexts::importedEnergy(QString::fromLatin1(json)), value) << json;
    // Majors 2 and 3 mean external metering. 3.5 is not cut down to 3 and gives false. A major
    // that is no number gives no answer at all, which is different from false: it leaves the flag
    // in the store as it was.
    const std::pair<const char*, std::optional<bool>> idents[] = {{R"({"HwFvkMajor":2})", true},
                                                                  {R"({"HwFvkMajor":3})", true},
                                                                  {R"({"HwFvkMajor":3.5})", false},
                                                                  {R"({"HwFvkMajor":1})", false},
                                                                  {R"({"HwFvkMajor":"3"})", std::nullopt},
                                                                  {"[]", std::nullopt}};
    for (const auto& [json, external] : idents)
        EXPECT_EQ(readertexts::externalMetering(QString::fromLatin1(json)), external) << json;
}

TEST_F(Readers, CoprocessorSignalsAndTheExternalMeteringFlag)
{
    ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":3})")));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    ASSERT_TRUE(waitFor([&] { return store.getUseExternalMetering(); })) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBICanSync] Dbus is available - start reading immediately")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBICanSync] Use external metering")));

    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"),
                                  {QStringLiteral(R"({"L1":{"Power":3700,"Volts":230}})")}));
    ASSERT_TRUE(waitFor([&] { return running.count(22) == 1; }));
    EXPECT_EQ(store.getIcanEnergy(), object(R"({"L1":{"Power":3700,"Volts":230}})"));
    // Both texts are valid JSON but no objects. They are logged, and neither the measured currents
    // (id 22) nor the limits (id 23) are written or announced.
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {QStringLiteral("[1]")}));
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanCurrentLimitChanged"), {QStringLiteral("null")}));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cDBICanSync] Received invalid JSON from iCAN")) == 2; }));
    EXPECT_EQ(running.count(22), 1);
    EXPECT_EQ(running.count(23), 0);
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanMeterValue"), {QStringLiteral(R"({"L2":{"Energy active [Wh]":1500}})")}));
    ASSERT_TRUE(waitFor([&] { return store.getIcanMeterEnergy() == 1.5; }));
    // Unlike the currents, an unreadable meter text is written, as 0, and announced with id 21
    // like a good one.
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanMeterValue"), {QStringLiteral("garbage")}));
    ASSERT_TRUE(waitFor([&] { return running.count(21) == 2; }));
    EXPECT_EQ(store.getIcanMeterEnergy(), 0.0) << "an unreadable meter record stores 0";

    // The identification is read again on every start of the co-processor's service.
    struct Case
    {
        const char* ident;
        bool external;
    };
    // A major that is no number keeps the flag.
    const Case cases[] = {{R"({"HwFvkMajor":1})", false}, {R"({"HwFvkMajor":2})", true}, {R"({"HwFvkMajor":"3"})", true},
                          {R"({"HwFvkMajor":4})", false}, {"nonsense", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QString::fromLatin1(c.ident)));
        const int stops = log.count(QStringLiteral("[cDBICanSync] ICan Service was stopped during runtime"));
        ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));
        // The stop has to be seen by the reader before the service returns, so that the loop tests
        // a real stop and start and not a quick change that passed unnoticed.
        ASSERT_TRUE(waitFor([&] {
            return log.count(QStringLiteral("[cDBICanSync] ICan Service was stopped during runtime")) == stops + 1;
        }));
        ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, true));
        // The signal connections are made again after the validity check.
        const int energies = running.count(22);
        // A signal sent before the reader has connected again is lost, so it is sent anew on each
        // try until one arrives. An empty object is enough to be counted. The flag is checked
        // right after, which relies on the identification being read before these connections are
        // made.
        ASSERT_TRUE(waitFor([&] {
            fakes->emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {QStringLiteral("{}")});
            return running.count(22) > energies;
        }));
        EXPECT_EQ(store.getUseExternalMetering(), c.external) << c.ident;
    }
}

TEST_F(Readers, TheIdentificationWaitsForTheInitialisedCoprocessorOneSecondPerTry)
{
    // Stored before the readers start. The identification is already there with a major of 2, so
    // what holds the reader back is the missing initialisation alone.
    ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), false));
    ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propjIcanKomIdentHW"), QStringLiteral(R"({"HwFvkMajor":2})")));
    stationtest::LogCapture log;
    QElapsedTimer clock;
    RunningStore running;
    const QString retry = QStringLiteral("[cDBICanSync] iCAN is not yet initialized - try again");
    ASSERT_TRUE(waitFor([&] { return log.count(retry) == 1; }));
    // Started at the first retry message, so that the time the readers take to start does not
    // count. The third message comes about 2 s later, the property turns true, and the next try at
    // about 3 s succeeds without a fourth message.
    clock.start();
    ASSERT_TRUE(waitFor([&] { return log.count(retry) == 3; }, 4000));
    ASSERT_TRUE(fakes->storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    ASSERT_TRUE(waitFor([&] { return running.store.getUseExternalMetering(); }, 3000));
    EXPECT_EQ(log.count(retry), 3);
    EXPECT_NEAR(clock.elapsed(), 3000, 600);
    EXPECT_EQ(log.count(QStringLiteral("[cDBICanSync] Use external metering")), 1);
}

TEST_F(Readers, HemsPollsTheBillWhileAVehicleChargesWithTheUseCaseOnOffer)
{
    // The test sets the charge state itself.
    ASSERT_TRUE(fakes->setServiceRegistered(kScc, false));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    // The use case of the initial read: the reader follows the HEMS manager.
    ASSERT_TRUE(waitFor([&] { return running.count(2) == 1; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBHEMSSync] Dbus is available - start reading immediately")));
    const QTimer& poll = store.hemsReader().pollTimer();
    // Sends a use case and waits until it has been dealt with. A good text is recognised by a new
    // id 2 and a broken one by its log line, since it announces nothing. Both counts are taken
    // before the signal goes out.
    const auto useCase = [&](const char* json) {
        const int before = log.count(QStringLiteral("JsonHemsUseCaseInfo"));
        const int updates = running.count(2);
        EXPECT_TRUE(fakes->emitSignal(kHems, QStringLiteral("sigJsonHemsUseCaseInfoChanged"), {QString::fromLatin1(json)}));
        return waitFor([&] { return running.count(2) > updates || log.count(QStringLiteral("JsonHemsUseCaseInfo")) > before; });
    };
    const auto chargeState = [&](int state) {
        store.setChargeState(state);
        // The update is queued to the reader's thread before the fake's signal arrives there:
        // the signal's own update marks the point where the rule has run.
        const int marks = running.count(1);
        EXPECT_TRUE(fakes->emitSignal(kHems, QStringLiteral("sigSelfProducedEnergyPercentage"), {1.0}));
        EXPECT_TRUE(waitFor([&] { return running.count(1) == marks + 1; }));
    };
    // The poll needs both the use case and a charging vehicle. Here the first alone does not start
    // it, and the change to state 5 does.
    ASSERT_TRUE(useCase(R"({"evChargingSummary":true})"));
    EXPECT_FALSE(poll.isActive()) << "charge state 0";
    chargeState(5);
    ASSERT_TRUE(waitFor([&] { return poll.isActive(); }));
    EXPECT_EQ(poll.interval(), 5000);
    // The use case offered again while the poll runs leaves the timer as it is. Starting it anew
    // would push the next read back by a full interval.
    ASSERT_TRUE(useCase(R"({"evChargingSummary":true})"));
    ASSERT_TRUE(waitFor([&] {
        return log.contains(QStringLiteral("[cDBHEMSSync] hemsDataPoll Timer is already active and no need to restart"));
    }));
    chargeState(6);
    EXPECT_TRUE(poll.isActive()) << "finished keeps the poll";
    chargeState(0);
    ASSERT_TRUE(waitFor([&] { return !poll.isActive(); }));
    chargeState(5);
    ASSERT_TRUE(waitFor([&] { return poll.isActive(); }));
    // A text that does not parse changes neither the use case nor the poll, whereas a readable
    // false ends the poll even though the vehicle is still in state 5.
    ASSERT_TRUE(useCase("{broken"));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBHEMSSync] JsonHemsUseCaseInfo: {broken parse error:")));
    EXPECT_TRUE(poll.isActive());
    ASSERT_TRUE(useCase(R"({"evChargingSummary":false})"));
    ASSERT_TRUE(waitFor([&] { return !poll.isActive(); })) << "use case false stops it whatever the state";
    EXPECT_FALSE(store.getEvChargingUseCaseAvailable());
    EXPECT_FALSE(store.getHemsAvailable());

    // The bill's power is read by the poll.
    ASSERT_TRUE(fakes->storeProperty(kHems, QStringLiteral("propSelfProducedPowerFromBill"), 2.75));
    ASSERT_TRUE(useCase(R"({"evChargingSummary":true})"));
    ASSERT_TRUE(waitFor([&] { return store.getSelfProducedPowerFromBill() == 2.75; }, 7000));

    // The HEMS manager leaves: the poll stops, the values stay.
    ASSERT_TRUE(fakes->setServiceRegistered(kHems, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBHEMSSync] HEMS service stopped")); }));
    ASSERT_TRUE(waitFor([&] { return !poll.isActive(); }));
    EXPECT_TRUE(store.getEvChargingUseCaseAvailable());
}

TEST_F(Readers, HemsRecordsOfTheEnergyManager)
{
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    ASSERT_TRUE(waitFor([&] { return running.count(2) == 1; }));
    ASSERT_TRUE(fakes->emitSignal(kHems, QStringLiteral("sigSelfProducedEnergyPercentage"), {12.5}));
    ASSERT_TRUE(fakes->emitSignal(kHems, QStringLiteral("sigBillingSummary"), {QStringLiteral(R"({"cost":3})")}));
    // An array is no billing summary: it is logged and the record before it stays. As the last of
    // the three signals, its log line also shows that the first two have been handled.
    ASSERT_TRUE(fakes->emitSignal(kHems, QStringLiteral("sigBillingSummary"), {QStringLiteral("[3]")}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBHEMSSync] returned JSON is not an object or NULL")); }));
    EXPECT_EQ(store.getSelfProducedEnergyPercentage(), 12.5);
    EXPECT_EQ(store.getHemsBillingSummary(), object(R"({"cost":3})"));

    struct Device
    {
        const char* record;
        // The count goes on over the whole list and is not per record, so an unchanged number
        // means that the record was ignored.
        int updates; // of id 0 after the record
        bool available;
    };
    // A record without a text for the ski, or one that is no object, changes nothing. An empty ski
    // marks the device as gone, and the next one that is not empty brings it back. This gives the
    // counts 1, 1, 1, 2, 3, 3.
    const Device devices[] = {{R"({"ski":"ab12","state":1})", 1, true}, {"{}", 1, true}, {R"({"ski":null})", 1, true},
                              {R"({"ski":""})", 2, false}, {R"({"ski":"cd"})", 3, true}, {"[1]", 3, true}};
    for (const Device& d : devices) {
        ASSERT_TRUE(fakes->emitSignal(kShip, QStringLiteral("connectedDeviceChanged"), {QString::fromLatin1(d.record)}));
        // A name record afterwards marks that the device record was handled.
        const int names = running.count(4);
        ASSERT_TRUE(fakes->emitSignal(kShip, QStringLiteral("sigNewEMSDeviceInformation"), {QStringLiteral(R"({"name":"EM"})")}));
        ASSERT_TRUE(waitFor([&] { return running.count(4) == names + 1; }));
        EXPECT_EQ(running.count(0), d.updates) << d.record;
        EXPECT_EQ(store.getHemsAvailable(), d.available) << d.record;
    }
    // A name that is missing, not a string or in an unreadable text is written as NONE and
    // announced. The previous name does not stay, unlike the device record above.
    const std::pair<const char*, const char*> names[] = {
        {R"({"name":"Home EM"})", "Home EM"}, {R"({"brand":"x"})", "NONE"}, {R"({"name":5})", "NONE"}, {"oops", "NONE"}};
    for (const auto& [record, name] : names) {
        const int before = running.count(4);
        ASSERT_TRUE(fakes->emitSignal(kShip, QStringLiteral("sigNewEMSDeviceInformation"), {QString::fromLatin1(record)}));
        ASSERT_TRUE(waitFor([&] { return running.count(4) == before + 1; }));
        EXPECT_EQ(store.getEmsDeviceName(), QString::fromLatin1(name)) << record;
    }
}

TEST_F(Readers, AuthorizationAndImportedEnergy)
{
    ASSERT_TRUE(fakes->storeProperty(kPermira, QStringLiteral("authInfo"),
                                     QStringLiteral(R"({"Cause":2,"Token":"04A1","PicUri":"car.png"})")));
    ASSERT_TRUE(outside->storeProperty(kMeter, QStringLiteral("energyImported"), QStringLiteral(R"([{"sample":1234.5}])")));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    namespace keys = jsonkeys_WebServer::jsonkeys_chargingHistory;
    // The record in the store has its own shape: cause 2 becomes its text, and the picture's
    // address and the token move to the keys of the charging history.
    const QJsonObject rfid{{keys::authCause, "RFID"}, {keys::vehicleUri, "car.png"}, {keys::authToken, "04A1"}};
    ASSERT_TRUE(waitFor([&] { return store.getAuthInfo() == rfid && store.getEnergyMeterImported() == 1234.5; }))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBChargeAuthSync] Dbus is available - start reading immediately")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBEnergyMeterSync] Starting EnergyMeter reader")));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 1234.5")));

    // Texts that store nothing leave the record.
    const char* const ignored[] = {R"({"Cause":0,"Token":"x","PicUri":""})", R"({"Cause":9,"Token":"x","PicUri":""})",
                                   R"({"Cause":1,"Token":5,"PicUri":""})", "{nope"};
    for (const char* text : ignored) {
        const int seen = log.count(QStringLiteral("[cDBChargeAuthSync] received authInfoChangedSignal:"));
        ASSERT_TRUE(fakes->emitSignal(kPermira, QStringLiteral("authInfoChanged"), {QString::fromLatin1(text)}));
        ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[cDBChargeAuthSync] received authInfoChangedSignal:")) > seen; }));
        EXPECT_EQ(store.getAuthInfo(), rfid) << text;
    }
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBChargeAuthSync] parse error:")); }));
    EXPECT_EQ(log.count(QStringLiteral("[cDBChargeAuthSync] could not deserialize authInfo")), 2);
    // An empty token and picture do not make a record unusable, as long as the cause is known.
    // This one replaces the RFID record.
    ASSERT_TRUE(fakes->emitSignal(kPermira, QStringLiteral("authInfoChanged"),
                                  {QStringLiteral(R"({"Cause":5,"Token":"","PicUri":""})")}));
    ASSERT_TRUE(waitFor([&] { return store.getAuthInfo().value(keys::authCause) == QLatin1String("AutomaticCharging"); }));

    // Text that does not parse keeps the last reading of 1234.5. The empty list sent next is
    // readable and sets the reading to 0.
    ASSERT_TRUE(outside->emitSignal(kMeter, QStringLiteral("energyImportedChanged"), {QStringLiteral("{x")}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBEnergyMeterSync] energy meter import parse error:")); }));
    EXPECT_EQ(store.getEnergyMeterImported(), 1234.5);
    ASSERT_TRUE(outside->emitSignal(kMeter, QStringLiteral("energyImportedChanged"), {QStringLiteral("[]")}));
    ASSERT_TRUE(waitFor([&] { return store.getEnergyMeterImported() == 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDBEnergyMeterSync] energyMeterValue: 0")));
}

TEST_F(Readers, PeersAbsentAtStartAreFollowedOnceTheyAppear)
{
    for (const QString& service : {kScc, kCoprocessor, kHems, kPermira})
        ASSERT_TRUE(fakes->setServiceRegistered(service, false));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, false));
    // Stored while the SECC is off the bus, so the value can reach the store only through a read
    // made after the service has appeared.
    ASSERT_TRUE(fakes->storeProperty(kScc, QStringLiteral("ActiveSession"), 9));
    stationtest::LogCapture log;
    RunningStore running;
    // The meter reader writes this line even without its service, which makes it a sign that the
    // start-up has got this far. The checks that nothing was read at once would mean little before
    // it.
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cDBEnergyMeterSync] Starting EnergyMeter reader")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("start reading immediately")));
    EXPECT_FALSE(running.store.v2gReader().pollTimer().isActive());
    for (const QString& service : {kScc, kCoprocessor, kHems, kPermira})
        ASSERT_TRUE(fakes->setServiceRegistered(service, true));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, true));
    // The SECC is judged by a value it delivered, the HEMS manager, the charge authorization and
    // the meter by the line that reports their start.
    ASSERT_TRUE(waitFor([&] {
        return running.store.getActiveSession() == 9 && log.contains(QStringLiteral("[cDBHEMSSync] HEMS service started")) &&
               log.contains(QStringLiteral("[cDBChargeAuthSync] chargeAuth service started")) &&
               log.contains(QStringLiteral("[cDBEnergyMeterSync] EnergyMeter service started"));
    })) << log.dump().toStdString();
}

} // namespace
