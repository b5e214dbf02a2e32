// The service readers in their threads against the stand-in (energy meter, connection
// manager) and the peer fakes (co-processor): values read at start and on change signals,
// implausible and malformed texts, and services leaving and returning.

#include "EngineDoubles.h"

#include "core/cDatabase.h"

#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Runs the store's reader threads against simulated D-Bus services and checks what arrives in the
// store. A test sets a property, starts a RunningStore so that the readers fetch it, then emits
// signals or takes a service off the bus and waits for a store value, an update count or a log
// line. The readers work in other threads, so a check without a wait must follow a wait that shows
// the update has happened. The two service clients are shared by the whole suite, so a service a
// test takes away has to be put back.
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
const QString kMeter = QStringLiteral("de.velmorakro.emm");
const QString kModem = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");

// The store with its readers running, and every update id it signalled (from any thread).
class RunningStore
{
    // Declared before the store, so they outlive it: its readers signal until its destructor
    // has ended their threads.
    QMutex m_mutex;
    // Written in whichever thread signals and read by the test's thread, so each access holds
    // m_mutex.
    std::vector<int> m_ids;

public:
    RunningStore()
    {
        // Connected before the readers start, so their first updates are counted too. The direct
        // connection runs the lambda in the signalling thread, without waiting for an event loop
        // in the test's thread.
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [this](int id) {
            QMutexLocker lock(&m_mutex);
            m_ids.push_back(id);
        }, Qt::DirectConnection);
        store.startReaderThreads(&connection);
    }
    // Counts signals, not changes of value, so a repeated write shows up if the store signals it.
    int count(int id)
    {
        QMutexLocker lock(&m_mutex);
        return int(std::count(m_ids.begin(), m_ids.end(), id));
    }

    // Handed to the readers by address, so it is declared before the store and destroyed after it.
    // Building a QDBusConnection from a name only refers to a connection registered under that
    // name; it opens none.
    QDBusConnection connection{QStringLiteral("/")};
    cDatabase store;
};

class Readers : public ::testing::Test
{
protected:
    // Both clients start once, before the first test, and keep their state between tests. A test
    // that depends on a property or a registration therefore sets it itself.
    static void SetUpTestSuite()
    {
        stationtest::station();
        outside = new standin::StandinClient;
        ASSERT_TRUE(outside->start());
        fakes = new standin::StandinClient({"--without", "de.Velmora.frostline"},
                                           QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        delete outside;
    }

    static standin::StandinClient* outside;
    static standin::StandinClient* fakes;
};
standin::StandinClient* Readers::outside = nullptr;
standin::StandinClient* Readers::fakes = nullptr;

// Limits a wait to five seconds. The flood test's last wait needs longer and calls
// stationtest::waitFor directly.
bool waitFor(const std::function<bool()>& condition)
{
    return stationtest::waitFor(condition, 5000);
}

TEST_F(Readers, ICanReaderWritesPlausibleTemperaturesAndCountsEveryStart)
{
    // Set before the store exists, so that the read at start finds it.
    ASSERT_TRUE(fakes->setProperty(kICan, QStringLiteral("propjIcanTempChanged"),
                                   QStringLiteral(R"({"InternalMCUTemp": 41.5, "OutputPathTemp": 300, "InputPathTemp": -55,
                                                      "RelayPathTemp": 38, "SocketOutletTemp": 30})")));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    // The flag marks the first read as done, so the values below are checked without waiting.
    ASSERT_TRUE(waitFor([&] { return store.getIcanInitialized() == 1; })) << log.dump().toStdString();
    // 300 and -55 lie outside the open range: skipped.
    EXPECT_EQ(store.getTempPwrMCU(), 41.5);
    EXPECT_EQ(store.getTempRelay(), 38.0);
    EXPECT_EQ(store.getTempOutputPath(), 0.0);
    EXPECT_EQ(store.getTempInputPath(), 0.0);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBICanSync] Dbus is available - start reading immediately")));

    // Without SocketOutletTemp the whole text is refused: none of its 50s is written, and the MCU
    // still reads 41.5 below.
    const QString noOutlet = QStringLiteral(
        R"({"InternalMCUTemp": 50, "OutputPathTemp": 50, "InputPathTemp": 50, "RelayPathTemp": 50})");
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanPwrTempChanged"), {noOutlet}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cICanReader] Could not get Temperatures")); }));
    // The text follows, quoted.
    EXPECT_TRUE(log.contains(QStringLiteral("[cICanReader] Could not get Temperatures \"{\\\"InternalMCUTemp\\\": 50")))
        << log.dump().toStdString();
    // Valid JSON, but an array, so it gets a warning of its own.
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanPwrTempChanged"), {QStringLiteral("[]")}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cICanReader] Not an object")); }));
    EXPECT_EQ(store.getTempPwrMCU(), 41.5);

    // Values just inside the limits, 254.9 and -54.9, are taken, while 255 itself is skipped and
    // the relay keeps its 38. An outlet value of 400 does not hold back the others.
    ASSERT_TRUE(fakes->emitSignal(kICan, QStringLiteral("sigjIcanPwrTempChanged"),
                                  {QStringLiteral(R"({"InternalMCUTemp": 254.9, "OutputPathTemp": 60, "InputPathTemp": -54.9,
                                                      "RelayPathTemp": 255, "SocketOutletTemp": 400})")}));
    ASSERT_TRUE(waitFor([&] { return store.getTempOutputPath() == 60.0; }));
    EXPECT_EQ(store.getTempPwrMCU(), 254.9);
    EXPECT_EQ(store.getTempInputPath(), -54.9);
    EXPECT_EQ(store.getTempRelay(), 38.0);

    // The co-processor restarts: the proxy goes, then a fresh read and the start counted again.
    ASSERT_EQ(running.count(cDatabase::IcanInitialized), 1);
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));
    ASSERT_TRUE(waitFor([&] {
        return log.contains(QStringLiteral("default"), QtCriticalMsg,
                            QStringLiteral("[CDBICanSync] ICan Service was stopped during runtime"));
    }));
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, true));
    // The relay's 38 and the flag's 1 look the same before and after the restart, so the wait is
    // on the second update signal.
    ASSERT_TRUE(waitFor([&] { return running.count(cDatabase::IcanInitialized) == 2; }));
    EXPECT_EQ(store.getTempRelay(), 38.0);
    EXPECT_EQ(store.getIcanInitialized(), 1);
}

TEST_F(Readers, EnergyMeterReaderTakesTheFirstSampleOnceTheMeterIsThere)
{
    // The property is set first and the service then removed, so the reader starts without a meter
    // and has to notice its arrival. Of the two samples only 36.5 may reach the store.
    ASSERT_TRUE(outside->setProperty(kMeter, QStringLiteral("temperature"),
                                     QStringLiteral(R"([{"sample": 36.5}, {"sample": 99}])")));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, false));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    // The warning proves that the reader looked while the meter was away; registering it earlier
    // could let the first look succeed.
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cEnergyMeterStatusReader] dbus is not registered!!!")); }));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, true));
    ASSERT_TRUE(waitFor([&] { return store.getTempEnergyMeter() == 36.5; })) << log.dump().toStdString();

    // The order matters: each expected value differs from the one before it (36.5, then 0, 20, 0,
    // -3.5, 0, 21, 0), so no wait can be met by the previous row's value. Rows with an empty
    // array, an object, a text sample or no JSON at all bring the store to 0.
    const struct
    {
        const char* text;
        double temperature;
    } changes[] = {
        {"[]", 0.0}, {R"([{"sample": 20}])", 20.0}, {R"({"sample": 36.5})", 0.0}, {R"([{"sample": -3.5}])", -3.5},
        {R"([{"sample": "hot"}])", 0.0}, {R"([{"sample": 21}, {"sample": 99}])", 21.0}, {"not json", 0.0},
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(outside->emitSignal(kMeter, QStringLiteral("temperatureChanged"), {QString::fromUtf8(change.text)}));
        EXPECT_TRUE(waitFor([&] { return store.getTempEnergyMeter() == change.temperature; })) << change.text;
    }

    ASSERT_TRUE(outside->setServiceRegistered(kMeter, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cEnergyMeterStatusReader] Service was stopped during runtime")); }));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, true));
    // The signals left the property alone and the last row left 0 in the store, so 36.5 can only
    // come from a fresh read.
    ASSERT_TRUE(waitFor([&] { return store.getTempEnergyMeter() == 36.5; }));
}

// The value comes through the modem's interface, but the reader follows the connection manager's
// name: taking that name away stops the service for it, and its return triggers a new read, which
// replaces the signalled -12 with the property's 31.
TEST_F(Readers, ModemReaderWritesWholeDegrees)
{
    ASSERT_TRUE(outside->setProperty(kModem, QStringLiteral("readTemperatureValue"), 31));
    stationtest::LogCapture log;
    RunningStore running;
    cDatabase& store = running.store;
    ASSERT_TRUE(waitFor([&] { return store.getTempLTE() == 31.0; })) << log.dump().toStdString();
    ASSERT_TRUE(outside->emitSignal(kModem, QStringLiteral("sigTemperatureChanged"), {-12}));
    ASSERT_TRUE(waitFor([&] { return store.getTempLTE() == -12.0; }));

    ASSERT_TRUE(outside->setServiceRegistered(kConnectionManager, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[cLTEStatusReader] Service was stopped during runtime")); }));
    ASSERT_TRUE(outside->setServiceRegistered(kConnectionManager, true));
    ASSERT_TRUE(waitFor([&] { return store.getTempLTE() == 31.0; }));
}

// Creates and destroys stores in a loop while temperature signals keep coming, so destruction
// overlaps with updates. A signal that reached an already destroyed mutex or id list would be
// undefined behaviour, which the member order in RunningStore rules out.
TEST_F(Readers, UpdatesWhileTheStoreEndsFindTheRecorderAlive)
{
    // The modem sends a new temperature every millisecond for three seconds, so the LTE reader
    // still writes while each store below is being destroyed, up to the end of its thread. Its
    // last one, 50, marks the end of the flood.
    const int floodMs = 3000;
    QJsonArray steps;
    for (int ms = 0; ms < floodMs; ++ms) {
        // Even milliseconds send 20 and odd ones 40, so consecutive signals always differ; step
        // 2999 sends the closing 50.
        const int degrees = ms == floodMs - 1 ? 50 : ms % 2 == 0 ? 20 : 40;
        steps.append(QJsonObject{{"afterMs", ms},
                                 {"emit", QJsonObject{{"interface", kModem},
                                                      {"signal", "sigTemperatureChanged"},
                                                      {"args", QJsonArray{degrees}}}}});
    }
    const QString scenario = QStringLiteral("/tmp/modem-flood.json");
    ASSERT_TRUE(stationtest::station().root.writeFile(
        scenario, QJsonDocument(QJsonObject{{"steps", steps}}).toJson(QJsonDocument::Compact)));
    QElapsedTimer flood;
    ASSERT_TRUE(outside->loadScenario(stationtest::station().root.file(scenario)));
    flood.start();
    int stores = 0;
    // No new store begins after two seconds, which leaves about a second of flood for the one
    // below to see the end.
    while (flood.elapsed() < floodMs - 1000) {
        RunningStore running;
        // One update may be just the read at start; a second one shows that the reader is busy
        // with the flood when the store is destroyed at the end of this pass.
        ASSERT_TRUE(waitFor([&] { return running.count(cDatabase::TempLTE) >= 2; })) << stores;
        ++stores;
    }
    EXPECT_GE(stores, 1);
    // The next test starts on a quiet modem.
    RunningStore last;
    // Allows 8000 ms: the whole flood and five seconds for signals still queued.
    EXPECT_TRUE(stationtest::waitFor([&] { return last.store.getTempLTE() == 50.0; }, floodMs + 5000));
}

TEST_F(Readers, WhatAReaderMadeGoesInItsOwnThreadWhileThatRuns)
{
    // Every peer there, so each reader makes its proxy besides its watcher. Qt's D-Bus thread
    // may post to any of them until it is destroyed, so none may outlast its thread or leave it.
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, true));
    ASSERT_TRUE(outside->setServiceRegistered(kMeter, true));
    ASSERT_TRUE(outside->setServiceRegistered(kConnectionManager, true));
    ASSERT_TRUE(outside->setProperty(kMeter, QStringLiteral("temperature"), QStringLiteral(R"([{"sample": 22.5}])")));
    ASSERT_TRUE(outside->setProperty(kModem, QStringLiteral("readTemperatureValue"), 27));
    // Watches the three threads by name and is created before the store, so it is there for the
    // readers' objects from the start. The inner block ends the store, and with it the threads,
    // before the results are read.
    stationtest::ForeignDestructions objects(
        {QStringLiteral("IcanProcessingThread"), QStringLiteral("EnergyMeterThread"), QStringLiteral("LTEThread")});
    {
        RunningStore running;
        cDatabase& store = running.store;
        // All three values have to arrive, since a reader that has not finished its first read may
        // not have made its proxy yet.
        ASSERT_TRUE(waitFor([&] {
            return store.getIcanInitialized() == 1 && store.getTempEnergyMeter() == 22.5 && store.getTempLTE() == 27.0;
        }));
        ASSERT_TRUE(outside->emitSignal(kModem, QStringLiteral("sigTemperatureChanged"), {33}));
        ASSERT_TRUE(waitFor([&] { return store.getTempLTE() == 33.0; }));
    }
    // Three watchers and three proxies, each proxy with a watcher of its own, and the threads'
    // event dispatchers.
    EXPECT_GE(objects.seen(), 9);
    // Joins the objects destroyed in a foreign thread with those still alive after the store has
    // ended.
    const QStringList faults = objects.found() + objects.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
