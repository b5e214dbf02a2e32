// Session energy from the power board's counters and from the energy meter on the real store,
// and the meter reader in its own thread against the stand-in meter service on a private bus.

#include "LimitsFixture.h"

#include "limits/core/SessionEnergy.h"
#include "limits/readers/MeterTexts.h"
#include "limits/readers/cMeteringReader.h"

#include "buslink/ThreadEnd.h"
#include "standin/StandinClient.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using V2G::cSessionEnergyFacade;

// One sample of the meter service's energy texts.
QString energyText(double wh, int phase = 0)
{
    // The phase fills %1 and the energy %2, so the arg calls must stay in this order. Phase 0
    // carries the total that the parser looks for.
    return QStringLiteral(R"([{"meterid":0,"phase":%1,"sample":%2,"unit":"Wh","timestamp":"2026-12-17T07:20:05Z",)"
                          R"("monotonicTimestampBegin":1,"measurand":"Energy.Active.Import.Register"}])")
        .arg(phase)
        .arg(wh);
}

class SessionEnergy : public ::testing::Test
{
protected:
    // Selects where the energy comes from: with 1 the facade uses the power board's counters, with
    // 2 the energy meter. A facade that already exists picks up the change from the store.
    void variant(int major) { db.setKomIdentHW(QStringLiteral(R"({"HwFvkMajor":%1,"HwFvkMinor":0})").arg(major)); }
    stationtest::LogCapture log;
    cDatabase db;
};

TEST_F(SessionEnergy, PowerBoardCountersWaitForARiseAndBridgeRestarts)
{
    // Set before the facade is built, so its constructor already finds a known variant.
    variant(1);
    cSessionEnergyFacade facade(db);
    // -1 means no value, as opposed to the 0 that a session starts with.
    EXPECT_EQ(db.getSessionEnergyG2VSum(), -1.0);
    EXPECT_EQ(db.getSessionEnergyV2GSum(), -1.0);
    facade.initSessionEnergy();
    ASSERT_NE(facade.g2v(), nullptr);
    EXPECT_EQ(facade.g2v()->objectName(), "InternalSessionEnergyG2V");
    EXPECT_EQ(db.getSessionEnergyG2VSum(), 0.0);

    // The first reading is just a reference, and falling ones are ignored too, since they may
    // still belong to the previous session. The rise from 3 to 120 ends the waiting, and 120
    // counts in full. The drop from 250 to 10 is taken as a restart: 250 is kept as a base and the
    // 10 adds nothing yet. After that 40 gives 250 + 40 = 290.
    const struct
    {
        double reading;
        double total;
    } steps[] = {{500, 0}, {5, 0}, {3, 0}, {120, 120}, {250, 250}, {10, 250}, {40, 290}, {45, 295}};
    for (const auto& s : steps) {
        db.setICanMeterG2VSum(s.reading);
        EXPECT_EQ(db.getSessionEnergyG2VSum(), s.total) << s.reading;
    }
    EXPECT_TRUE(log.contains("- waiting for first valid energy meter reading"));
    // These are the readings 500, 5 and 3.
    EXPECT_EQ(log.count("Ignored data from Powerboard because relays just closed"), 3);
    EXPECT_TRUE(log.contains("Powerboard has reset it's energy sum!"));

    // An equal reading counts once the waiting is over.
    facade.initSessionEnergy();
    // A new session waits again, so 7 is just the reference and 9 is the first to count.
    db.setICanMeterV2GSum(7);
    db.setICanMeterV2GSum(9);
    EXPECT_EQ(db.getSessionEnergyV2GSum(), 9.0);
    // The facade hands out a const interface, so the casts are needed to pass an equal reading
    // straight to the counter.
    auto* counter = static_cast<V2G::cSessionEnergy*>(const_cast<V2G::iSessionEnergy*>(facade.v2g()));
    counter->processEnergyReading(9);
    EXPECT_EQ(db.getSessionEnergyV2GSum(), 9.0);
    // Four from the first direction (120, 250, 40 and 45) and two from the second (9 twice). The
    // restart at 10 is not among them.
    EXPECT_EQ(log.count("Received regular data from Powerboard"), 6);
}

TEST_F(SessionEnergy, MeterReadingsAgainstTheSessionStart)
{
    variant(2);
    // Already in the store when the session begins, so it becomes the start reading that later
    // values are measured against.
    db.setMeterEnergyImported(10000);
    cSessionEnergyFacade facade(db);
    facade.initSessionEnergy();
    ASSERT_NE(facade.g2v(), nullptr);
    EXPECT_EQ(facade.g2v()->objectName(), "EMSessionEnergyG2V");
    EXPECT_EQ(db.getSessionEnergyG2VSum(), 0.0);
    // The total is the reading minus 10000. An invalid reading gives -1 but leaves the start
    // reading alone, so 10600 still yields 600. A meter that falls below the start is not clamped
    // and gives -100.
    const struct
    {
        double reading;
        double total;
    } steps[] = {{10500, 500}, {-1, -1}, {10600, 600}, {9900, -100}};
    for (const auto& s : steps) {
        db.setMeterEnergyImported(s.reading);
        EXPECT_EQ(db.getSessionEnergyG2VSum(), s.total) << s.reading;
    }
    EXPECT_TRUE(log.contains("ERROR: EmmEnergy is NONE"));

    // No valid exported reading at the start: the next reading starts the session.
    EXPECT_TRUE(log.contains("Emmenergy is NONE"));
    // 300 becomes the start and so yields 0; the 350 after it yields 50.
    db.setMeterEnergyExported(300);
    EXPECT_EQ(db.getSessionEnergyV2GSum(), 0.0);
    db.setMeterEnergyExported(350);
    EXPECT_EQ(db.getSessionEnergyV2GSum(), 50.0);
}

TEST_F(SessionEnergy, VariantFromTheHardwareIdentification)
{
    // An unreadable identification leaves the variant at 0. A session can then be started, but no
    // counter is created and the sum keeps saying no value.
    db.setKomIdentHW("not json");
    cSessionEnergyFacade facade(db);
    EXPECT_TRUE(log.contains(" json parsing error:"));
    EXPECT_EQ(facade.variant(), 0);
    facade.initSessionEnergy();
    EXPECT_EQ(facade.g2v(), nullptr);
    EXPECT_EQ(db.getSessionEnergyG2VSum(), -1.0);

    // The number is accepted as it is, although no counter kind belongs to it.
    variant(7);
    EXPECT_EQ(facade.variant(), 7);
    facade.initSessionEnergy();
    EXPECT_EQ(facade.g2v(), nullptr);
    // A record without the major number is refused, and the last good variant stays in force.
    db.setKomIdentHW(R"({"HwFvkMinor":1})");
    EXPECT_TRUE(log.contains("wrong HwFvkMajor, json:"));
    EXPECT_EQ(facade.variant(), 7);

    // The kind chosen at the first session with a known variant stays.
    variant(1);
    facade.initSessionEnergy();
    const V2G::iSessionEnergy* first = facade.g2v();
    variant(3);
    facade.initSessionEnergy();
    // The same object is used again although the variant is now 3, so pointers to the counter
    // remain valid across sessions.
    EXPECT_EQ(facade.g2v(), first);
    EXPECT_EQ(first->objectName(), "InternalSessionEnergyG2V");
    EXPECT_TRUE(log.contains("MeterDevice: Eichrecht"));
}

TEST(MeterTexts, EnergyFromTheTotal)
{
    stationtest::LogCapture log;
    // A null warning demands complete silence. An empty list and a sample for phase 2 are well
    // formed and just lack a total, so they give -1 without a log line.
    const struct
    {
        QString text;
        double energy;
        const char* warning;
    } cases[] = {
        {"", -1, "[metering] json is empty"},
        {"{", -1, "[metering] json parse error:"},
        {"{}", -1, "[metering] json parse error:"},
        {"[]", -1, nullptr},
        {R"([{"phase":0}])", -1, "[metering] Invalid schema:"},
        {energyText(120, 2), -1, nullptr},
        {energyText(1234.5), 1234.5, nullptr},
    };
    for (const auto& c : cases) {
        // Cleared per case, or the silent ones would trip over the warnings of the cases before
        // them.
        log.clear();
        EXPECT_EQ(V2G::energyFromMeterJson(c.text), c.energy) << c.text.toStdString();
        if (c.warning != nullptr)
            EXPECT_TRUE(log.contains(c.warning)) << c.text.toStdString();
        else
            EXPECT_EQ(log.size(), 0) << c.text.toStdString();
    }
}

// The reader in its thread on the private bus with the stand-in meter; the facade in the
// main thread as in the daemon.
class MeterService : public ::testing::Test
{
protected:
    static inline const QString emm = QStringLiteral("de.velmorakro.emm");

    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("metering-reader"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(sim.start()) << sim.output().toStdString();
        // The values are set before the reader connects, so it has to fetch them itself and cannot
        // rely on a change signal.
        ASSERT_TRUE(sim.setProperty(emm, "energyImported", energyText(10000)));
        ASSERT_TRUE(sim.setProperty(emm, "energyExported", energyText(20)));
        ASSERT_TRUE(sim.setProperty(emm, "meterStates", R"([{"meterid":0,"state":"session"}])"));
        db.setKomIdentHW(R"({"HwFvkMajor":2})");
        thread.setObjectName("MeteringReaderThread");
        // Moved before the thread starts, and the connect call is queued, so everything the reader
        // creates while connecting belongs to that thread.
        reader.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(&reader, [this] { reader.connectEnergyMeter(bus); }, Qt::QueuedConnection);
        // Waiting for all three values guarantees that a facade made in the test finds 10000 Wh as
        // its start reading.
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                return db.getMeterEnergyImported() == 10000.0 && db.getMeterEnergyExported() == 20.0
                       && db.getMeterState() == 1;
            },
            5000));
    }
    // The reader's watcher and proxy go in its thread, where Qt's D-Bus thread posts to them.
    void TearDown() override { buslink::endThread(thread, {&reader}); }

    stationtest::LogCapture log;
    QDBusConnection bus{QString()};
    standin::StandinClient sim;
    cDatabase db;
    V2G::cMeteringReader reader{db};
    // Declared last and so destroyed first. It must have ended in TearDown by then, because
    // destroying a running QThread aborts the program.
    QThread thread;
};

TEST_F(MeterService, ReadingsStateAndARestartDuringTheSession)
{
    cSessionEnergyFacade facade(db);
    facade.initSessionEnergy();
    EXPECT_EQ(db.getSessionEnergyG2VSum(), 0.0);

    ASSERT_TRUE(sim.setProperty(emm, "energyImported", energyText(10500)));
    // The value crosses a process and a thread boundary before it reaches the store, so it has to
    // be awaited.
    EXPECT_TRUE(stationtest::waitFor([&] { return db.getSessionEnergyG2VSum() == 500.0; }, 5000));
    // The bare 7 is no object and is skipped; the entry behind it still sets the state.
    ASSERT_TRUE(sim.setProperty(emm, "meterStates", R"([7,{"state":"emerror"}])"));
    EXPECT_TRUE(stationtest::waitFor([&] { return db.getMeterState() == 2; }, 5000));

    // The meter goes away and comes back having counted on: the true difference again.
    ASSERT_TRUE(sim.setServiceRegistered(emm, false));
    // Changed while the service is away, so the reader has to read it anew on return. The start
    // reading has survived the gap: 10700 - 10000 = 700.
    ASSERT_TRUE(sim.storeProperty(emm, "energyImported", energyText(10700)));
    ASSERT_TRUE(sim.setServiceRegistered(emm, true));
    EXPECT_TRUE(stationtest::waitFor([&] { return db.getSessionEnergyG2VSum() == 700.0; }, 5000))
        << db.getSessionEnergyG2VSum();
    EXPECT_TRUE(log.contains("[metering] Metering service started"));

    // Back without a reading: no value rather than 0 minus the start reading.
    ASSERT_TRUE(sim.setServiceRegistered(emm, false));
    // An empty text parses to -1, which the session passes on as no value.
    ASSERT_TRUE(sim.storeProperty(emm, "energyImported", ""));
    ASSERT_TRUE(sim.setServiceRegistered(emm, true));
    EXPECT_TRUE(stationtest::waitFor([&] { return db.getSessionEnergyG2VSum() == -1.0; }, 5000))
        << db.getSessionEnergyG2VSum();
    // Even after the missing value the session still measures from 10000.
    ASSERT_TRUE(sim.setProperty(emm, "energyImported", energyText(10800)));
    EXPECT_TRUE(stationtest::waitFor([&] { return db.getSessionEnergyG2VSum() == 800.0; }, 5000));
}

} // namespace
