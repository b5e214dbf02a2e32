// The tariff sheriff on the real store and profile stack: source by priority, the tables'
// arrival per state behind the writeable gate, its three timers fired by hand, the OCPP sales
// tariff and composite schedule as tables, and calls from a second thread as the session makes.

#include "SheriffRig.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Drives one sheriff per test through the store: a setter on db reaches the sheriff as an update,
// the sheriff selects its source and moves its state, and the test reads back state, flags, tables
// and log. State changes show as soon as the setter returns, while timer starts and stops wait in
// the event queue until settle() runs. Tables are let in while the store is writeable, so a test
// requests tariff information or opens the gate by hand first. The last test swaps in a queued
// store connection.
const QJsonArray& kPowerTable = kRigPowerTable;
const QJsonArray& kTariffTable = kRigTariffTable;

class Sheriff : public SheriffRig
{
protected:
    // The downcast is unchecked and holds only while the sheriff's timers are created as
    // ManualTimer; it is what lets a test call fire().
    static ManualTimer& timer(libCommon::ITimer& t) { return static_cast<ManualTimer&>(t); }
    // Delivers the timer start and stop signals queued so far.
    static void settle() { QCoreApplication::processEvents(); }
    // Returns void because ASSERT_EQ is only allowed in void functions. The source is checked
    // without settle(), since the selection happens inside the setter call.
    void useHems()
    {
        db.setHEMSCoordinatedChargingAvailable(true);
        ASSERT_EQ(sheriff.source(), HEMS);
    }

    stationtest::LogCapture log;
};

TEST_F(Sheriff, HemsTablesCompleteTheRequestInEitherOrder)
{
    // Both rounds share one fixture, so the end of the body has to restore the start: reset,
    // energy manager off, log emptied. With the old log left in place, the second round's check
    // for the availability message would pass on the first round's entry.
    for (bool powerFirst : {true, false}) {
        SCOPED_TRACE(powerFirst ? "power first" : "tariff first");
        useHems();
        sheriff.requestTariffInformation();
        // Needed for the updateTimer() check, as the start is queued. The gate itself opens within
        // the request call: the next test writes a table right after it without settling.
        settle();
        EXPECT_EQ(sheriff.state(), cTariffSheriff::Requested);
        EXPECT_TRUE(db.getTariffWriteable());
        EXPECT_TRUE(db.getTariffRequested());
        EXPECT_TRUE(sheriff.updateTimer().isActive());
        if (powerFirst)
            db.setHEMSPowerTable(kPowerTable);
        else
            db.setHEMSTariffTable(kTariffTable);
        EXPECT_EQ(sheriff.state(), cTariffSheriff::Requested);
        if (powerFirst)
            db.setHEMSTariffTable(kTariffTable);
        else
            db.setHEMSPowerTable(kPowerTable);
        EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
        EXPECT_TRUE(log.contains("[cTariffSheriff] Tariff became available!"));

        QJsonArray tariff;
        QJsonArray power;
        EXPECT_TRUE(sheriff.getTariffInformation(tariff));
        EXPECT_TRUE(sheriff.getPowerTable(power));
        EXPECT_EQ(tariff, kTariffTable);
        EXPECT_EQ(power, kPowerTable);

        // Passing true also closes the gate, as the two flag checks below confirm; after
        // reset(false), used in the next test, a table written next is still let through. The
        // timer's stop is queued, hence settle().
        sheriff.reset(true);
        settle();
        EXPECT_EQ(sheriff.state(), cTariffSheriff::Idle);
        EXPECT_FALSE(sheriff.updateTimer().isActive());
        EXPECT_FALSE(db.getTariffWriteable());
        EXPECT_FALSE(db.getTariffRequested());
        db.setHEMSCoordinatedChargingAvailable(false);
        log.clear();
    }
}

TEST_F(Sheriff, ArrivalsByStateBehindTheWriteableGate)
{
    useHems();
    // Nothing requested yet: the store is not writeable and the table is rejected.
    db.setHEMSPowerTable(kPowerTable);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Tariff is currently not writeable - rejecting this"));
    sheriff.requestTariffInformation();
    // Only the tariff half arrives here. Had the sheriff kept the earlier power table, the pair
    // would be complete and the state already Available.
    db.setHEMSTariffTable(kTariffTable);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Requested) << "the rejected power table must not count";
    db.setHEMSPowerTable(kPowerTable);
    ASSERT_EQ(sheriff.state(), cTariffSheriff::Available);

    // The gate is still open, so the table gets past it and is dropped for another reason: in
    // Available no request is pending. The message differs accordingly.
    db.setHEMSPowerTable(kPowerTable);
    EXPECT_TRUE(log.contains("without request - ignoring it"));
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);

    // Between negotiations (writeable again after the minute) a new table asks for renegotiation.
    sheriff.reset(false);
    // Spies record only what is emitted after they are built, so both must exist before the table
    // is written.
    QSignalSpy renegotiate(&sheriff, &cTariffSheriff::sig_requestRenegotiation);
    QSignalSpy wakeUp(&sheriff, &cTariffSheriff::sig_requestRenegotiationWakeUp);
    db.setHEMSPowerTable(kPowerTable);
    settle();
    EXPECT_TRUE(log.contains("[cTariffSheriff] Renegotiation:"));
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Renegotiation);
    EXPECT_EQ(renegotiate.count(), 1);
    EXPECT_EQ(wakeUp.count(), 1);
    EXPECT_TRUE(sheriff.renegotiateTimer().isActive());
    // The power table that opened the renegotiation counts as its first half, so this tariff table
    // completes the pair and stops the timer.
    db.setHEMSTariffTable(kTariffTable);
    settle();
    EXPECT_TRUE(log.contains("[cTariffSheriff] New Table during Renegotiation"));
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
    EXPECT_FALSE(sheriff.renegotiateTimer().isActive());

    // A renegotiation that gets only half the tables falls back to the old ones.
    sheriff.reset(false);
    db.setHEMSPowerTable(kPowerTable);
    settle();
    ASSERT_EQ(sheriff.state(), cTariffSheriff::Renegotiation);
    timer(sheriff.renegotiateTimer()).fire();
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Renegotiation Timeout - Use old tables!"));
}

TEST_F(Sheriff, TimersRepeatUntilStopped)
{
    useHems();
    sheriff.requestTariffInformation();
    settle();
    ManualTimer& update = timer(sheriff.updateTimer());
    EXPECT_EQ(update.interval(), 20000);
    // A repeating timer, so it can fire again without a new request: the state stays TimedOut and
    // the message is logged once more, which makes the count 2.
    EXPECT_FALSE(update.isSingleShot());
    update.fire();
    EXPECT_EQ(sheriff.state(), cTariffSheriff::TimedOut);
    EXPECT_TRUE(update.isActive());
    update.fire();
    EXPECT_EQ(sheriff.state(), cTariffSheriff::TimedOut);
    EXPECT_EQ(log.count("[cTariffSheriff] Timedout waiting for Tariff/Power Tables"), 2);

    sheriff.reset(true);
    sheriff.startTariffWriteableTimeout();
    settle();
    ManualTimer& writeable = timer(sheriff.writeableTimer());
    EXPECT_EQ(writeable.interval(), 60000);
    ASSERT_TRUE(writeable.isActive());
    EXPECT_FALSE(db.getTariffWriteable());
    writeable.fire();
    // The stop goes through the queue as well, so isActive() is read only after this. Unlike the
    // update timer, one firing ends this one.
    settle();
    EXPECT_TRUE(db.getTariffWriteable());
    EXPECT_FALSE(writeable.isActive());
    EXPECT_TRUE(log.contains("[cTariffSheriff] tariff is writeable!"));
    EXPECT_EQ(timer(sheriff.renegotiateTimer()).interval(), 5000);
}

TEST_F(Sheriff, SourceByPriorityLoggedOnEverySelection)
{
    db.setTariffWriteable(true);
    sheriff.onOCPPTariffAvailable();
    db.setBackendTariffAvailable(true);
    // The OCPP table has already arrived, yet BACKEND is chosen: OCPP does not take part until the
    // type is set to 2.
    EXPECT_EQ(sheriff.source(), BACKEND);
    db.setOCPPType(2);
    EXPECT_EQ(sheriff.source(), OCPP);
    // The OCPP table accepted before completes the source at once, without a request.
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
    db.setHEMSCoordinatedChargingAvailable(true);
    EXPECT_EQ(sheriff.source(), HEMS);
    EXPECT_EQ(sheriff.printTariffSource(), "HEMS");

    log.clear();
    // Writes the value already stored. The selection still runs and logs HEMS to HEMS, so an
    // unchanged value must not be filtered out on the way to the sheriff.
    db.setBackendTariffAvailable(true);
    EXPECT_EQ(sheriff.source(), HEMS);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Table Source changed from  HEMS  to  HEMS"));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Backend Tariff Availability Changed true"));

    db.setHEMSCoordinatedChargingAvailable(false);
    db.setOCPPType(1);
    EXPECT_EQ(sheriff.source(), BACKEND);
    db.setBackendTariffAvailable(false);
    EXPECT_EQ(sheriff.source(), NONE);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Currently no tariff information available"));
    // Shared by both failing getters and later filled with the web table; that fill works only
    // because the failed calls left it empty.
    QJsonArray out;
    EXPECT_FALSE(sheriff.getTariffInformation(out));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Requested Tariff Information but none are available!"));
    EXPECT_FALSE(sheriff.getPowerTable(out));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Requested Power Information but none are available!"));

    // With the backend available, a web table written completes it.
    sheriff.reset(false);
    db.setBackendTariffAvailable(true);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Idle);
    db.setWebTariffTable(kTariffTable);
    EXPECT_EQ(sheriff.source(), BACKEND);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Backend Tariff became available"));
    EXPECT_TRUE(sheriff.getTariffInformation(out));
    EXPECT_EQ(out, kTariffTable);
    log.clear();
    QJsonArray power;
    // The backend source offers no power table. This false is a quiet one, in contrast to the
    // logged one with source NONE.
    EXPECT_FALSE(sheriff.getPowerTable(power));
    EXPECT_EQ(log.size(), 0) << log.dump().toStdString();

    EXPECT_EQ(TariffSourceToString(static_cast<eTariffSource>(9)), "NONE");
    EXPECT_TRUE(log.contains("[cTariffSheriff] TariffSourceToString : unhandled enum value in eTariffSource"));
}

TEST_F(Sheriff, ResetKeepsSourceAvailabilityAndPMax)
{
    EXPECT_EQ(sheriff.getPMax(), 4294967295u);
    sheriff.setPMax(7000);
    db.setTariffWriteable(true);
    sheriff.onOCPPTariffAvailable();
    db.setOCPPType(2);
    ASSERT_EQ(sheriff.state(), cTariffSheriff::Available);
    // The gate is closed again from here on, so completing once more below cannot come from a
    // newly written table.
    sheriff.reset(true);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Idle);
    EXPECT_EQ(sheriff.source(), OCPP);
    EXPECT_EQ(sheriff.getPMax(), 7000u);
    EXPECT_FALSE(db.getTableUpdateRequired());
    sheriff.requestTableUpdate();
    EXPECT_TRUE(db.getTableUpdateRequired());
    // ocppTableReceived survived: the next selection completes at once, also in Idle.
    db.setOCPPType(0);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Idle);
    db.setOCPPType(2);
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Available);
}

TEST_F(Sheriff, FilledArraysAreLeftAlone)
{
    useHems();
    const QJsonArray filled{1};
    QJsonArray out = filled;
    EXPECT_FALSE(sheriff.getTariffInformation(out));
    EXPECT_TRUE(log.contains("Got a filled Array - can not fill it"));
    EXPECT_FALSE(sheriff.getPowerTable(out));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Got a filled Array - can not fill it"));
    EXPECT_EQ(out, filled);
}

TEST_F(Sheriff, PMaxIsTheLargestLimitInWholeWattsWithinRange)
{
    sheriff.setProfileStack(&stack);
    const struct
    {
        double limit;
        std::uint32_t pmax;
    } cases[] = {
        {11040.7, 11040u},
        {0.9, 0u},
        // Beyond 32 bits a truncating conversion is undefined: the largest PMax stands for it.
        {5e9, 4294967295u},
    };
    for (const auto& c : cases) {
        // The second case expects 0 after a first limit of 11040.7, so an added profile has to
        // take the place of the one before; if both counted, the result would still be 11040.
        addTxProfile(c.limit, "[]");
        // Starts at a value no case expects, so an output left unwritten fails the comparison.
        std::uint32_t pmax = 1;
        ASSERT_TRUE(sheriff.calcPMax(pmax)) << c.limit;
        EXPECT_EQ(pmax, c.pmax) << c.limit;
    }
}

TEST_F(Sheriff, OcppSalesTariffAndCompositeScheduleAsTables)
{
    libsmartcharge::SalesTariff tariff;
    EXPECT_FALSE(sheriff.getTariffTables(tariff));
    EXPECT_TRUE(log.contains("[cTariffSheriff] Profile stack is not yet valid"));
    std::uint32_t pmax = 1;
    EXPECT_FALSE(sheriff.calcPMax(pmax));
    EXPECT_EQ(pmax, 1u);
    QJsonArray fallback;
    // With no stack, the given default becomes the Max of a single slot covering a whole day,
    // 86400 seconds from 0.
    sheriff.getPowerTableOrDefault(fallback, 3680.0);
    EXPECT_EQ(fallback, (QJsonArray{QJsonObject{{"slotID", 0}, {"Max", 3680.0}, {"startTime", 0}, {"duration", 86400}}}));
    EXPECT_TRUE(log.contains("[cTariffSheriff] No tables from SmartCharging - using defaults"));

    sheriff.setProfileStack(&stack);
    EXPECT_FALSE(sheriff.getTariffTables(tariff));
    EXPECT_TRUE(log.contains("[cTariffSheriff] No active Sales Tariff"));
    addTxProfile(11040.7, R"([
        {"relativeTimeInterval":{"start":0},"consumptionCost":[{"startValue":0,"cost":[{"costKind":"RelativePricePercentage","amount":20}]},
            {"startValue":11000.5,"cost":[{"costKind":"CarbonDioxideEmission","amount":5,"amountMultiplier":2},{"costKind":"RenewableGenerationPercentage","amount":60}]}]},
        {"relativeTimeInterval":{"start":1800,"duration":1800},"consumptionCost":[{"startValue":0,"cost":[{"costKind":"RelativePricePercentage","amount":40}]}]}])");
    ASSERT_TRUE(sheriff.getTariffTables(tariff));
    EXPECT_EQ(tariff.id, 3);
    EXPECT_EQ(tariff.salesTariffEntry.size(), 2u);

    ASSERT_TRUE(sheriff.calcPMax(pmax));
    EXPECT_EQ(pmax, 11040u);

    db.setTariffWriteable(true);
    sheriff.onOCPPTariffAvailable();
    db.setOCPPType(2);
    ASSERT_EQ(sheriff.source(), OCPP);
    // Written before the getters, which take their window from it: 1000 seconds until departure
    // instead of the default day.
    db.setEVChargingNeeds(QJsonObject{{"departureTime", 1000}, {"amount", 0}, {"minCurrent", 6}, {"maxCurrent", 16},
                                      {"maxVoltage", 230}, {"maxEntries", 24}});
    QJsonArray table;
    ASSERT_TRUE(sheriff.getTariffInformation(table));
    EXPECT_TRUE(log.contains("Found tariff for  1000  seconds"));
    const auto value = [](const char* type, int amount, int scale) {
        return QJsonObject{{"type", type}, {"value", amount}, {"scale", scale}, {"currency", ""}};
    };
    const auto tier = [](int boundary, int scale, QJsonArray values) {
        return QJsonObject{{"boundary", boundary}, {"scale", scale}, {"boundaryType", "power"},
                           {"boundaryUnit", "W"}, {"values", values}};
    };
    // Boundaries are whole numbers with a power-of-ten scale: 11000.5 becomes 11000500 with scale
    // -3, and 0 keeps scale 0. An amountMultiplier of 2 turns into scale 2, a missing one into 0.
    // The second entry ends at 1800 + 86400 = 88200, not after its own duration at 3600.
    const QJsonArray expected{
        QJsonObject{{"slotId", 0}, {"startTime", 0},
                    {"tiers", QJsonArray{tier(0, 0, {value("relativeCost", 20, 0)}),
                                         tier(11000500, -3, {value("co2Emission", 5, 2),
                                                             value("renewableEnergyPercentage", 60, 0)})}}},
        // The last entry starts beyond the window: a day after its start.
        QJsonObject{{"slotId", 1}, {"startTime", 1800}, {"endTime", 1800 + 86400},
                    {"tiers", QJsonArray{tier(0, 0, {value("relativeCost", 40, 0)})}}}};
    EXPECT_EQ(table, expected);

    QJsonArray power;
    ASSERT_TRUE(sheriff.getPowerTable(power));
    ASSERT_EQ(power.size(), 1);
    EXPECT_EQ(power[0].toObject().value("duration").toInt(), 1000);
    // Cut to whole watts, so the check holds whether or not Max keeps the fraction of 11040.7.
    EXPECT_EQ(int(power[0].toObject().value("Max").toDouble()), 11040);
    EXPECT_TRUE(log.contains("Create composite schedule for  1000  seconds"));
}

TEST_F(Sheriff, ChargingWindowFromTheVehicle)
{
    EXPECT_EQ(sheriff.getChargingWindow(), 86400);
    EXPECT_TRUE(log.contains("[cTariffSheriff] Got EVChargingNeeds from V2G, but failed to deserialize payload: "));
    // A departureTime of 0 is treated as no departure given, so the full day applies; the 7200
    // below is taken as it stands.
    const QJsonObject needs{{"departureTime", 0}, {"amount", 0}, {"minCurrent", 6}, {"maxCurrent", 16},
                            {"maxVoltage", 230}, {"maxEntries", 24}};
    db.setEVChargingNeeds(needs);
    EXPECT_EQ(sheriff.getChargingWindow(), 86400);
    QJsonObject later = needs;
    later["departureTime"] = 7200;
    db.setEVChargingNeeds(later);
    EXPECT_EQ(sheriff.getChargingWindow(), 7200);
    later["departureTime"] = "soon";
    db.setEVChargingNeeds(later);
    EXPECT_EQ(sheriff.getChargingWindow(), 86400);
}

// The session's thread calls in while the main thread handles store updates: the timers move
// only when the main thread runs their queued start and stop.
TEST_F(Sheriff, SessionThreadCallsLandInTheMainThread)
{
    // Removed before reconnecting, or each update would reach onDatabaseUpdate twice, once through
    // each connection. Queued delivery keeps the handler in the sheriff's own thread, whichever
    // thread writes to the store.
    QObject::disconnect(&db, &iDatabase::sigUpdatedDatabaseData, &sheriff, &cTariffSheriff::onDatabaseUpdate);
    QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &sheriff, &cTariffSheriff::onDatabaseUpdate,
                     Qt::QueuedConnection);
    db.setHEMSCoordinatedChargingAvailable(true);
    EXPECT_EQ(sheriff.source(), NONE) << "the update is queued";
    settle();
    ASSERT_EQ(sheriff.source(), HEMS);

    std::atomic<int> step{0};
    std::unique_ptr<QThread> secc(QThread::create([&] {
        sheriff.requestTariffInformation();
        step = 1;
        stationtest::waitFor([&] { return sheriff.state() == cTariffSheriff::Available; }, 5000);
        QJsonArray tariff;
        QJsonArray power;
        if (sheriff.getTariffInformation(tariff) && sheriff.getPowerTable(power))
            step = 2;
        sheriff.reset(true);
        sheriff.startTariffWriteableTimeout();
        step = 3;
    }));
    secc->setObjectName("SECC");
    secc->start();
    ASSERT_TRUE(stationtest::waitFor([&] { return step >= 1; }, 5000));
    // The request queued the timer start for the main thread, so the timer becomes active only
    // while this wait lets events run. The tables are written after that, with the gate open.
    ASSERT_TRUE(stationtest::waitFor([&] { return sheriff.updateTimer().isActive(); }, 5000));
    db.setHEMSPowerTable(kPowerTable);
    db.setHEMSTariffTable(kTariffTable);
    ASSERT_TRUE(stationtest::waitFor([&] { return step == 3; }, 5000));
    secc->wait();
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return !sheriff.updateTimer().isActive() && sheriff.writeableTimer().isActive(); }, 5000));
    EXPECT_EQ(sheriff.state(), cTariffSheriff::Idle);
}

} // namespace
