// The energy-manager reader: three start reads in order, records built even from bad text,
// every signal stored, and the hub's meter reset when the service stops.

#include "PeripheralFixture.h"

#include "readers/CDBCemSync.h"

using namespace readertest;

namespace {

// The address data sits in the nested "modbustcp" object; the tests expect its host, port and
// address as flat fields of the hub's record.
const char* const kCemTcpDetails =
    R"({"comiface":"modbustcp","phaserotation":"RTS","tag":"grid","modbustcp":{"host":"10.0.0.7","port":502,"address":3}})";
// The adjacent literals join into one JSON object. Its phase1 becomes L1 in the hub's record, with
// 230 V times 6 A giving the 1380 W that the first test checks.
const char* const kCemMeasurement =
    R"({"energyImportedInKilowattHours":12.5,"energyExportedInKilowattHours":1,"frequencyInHertz":50,)"
    R"("phase1":{"voltageInVolts":230,"currentInAmperes":6,"powerInWatts":1380},)"
    R"("phase2":{"voltageInVolts":231,"currentInAmperes":0,"powerInWatts":0},)"
    R"("phase3":{"voltageInVolts":229,"currentInAmperes":0,"powerInWatts":0}})";

// Holds the reader under test and two markers of its progress: started tells that Init has
// returned, available counts the announcements that the service's data has been read. Tests wait
// on these before they look at the hub.
class CemReader : public PeripheralFixture
{
protected:
    void start()
    {
        reader = startReader<CDBCemSync>(EReader::Cem, [this](CDBCemSync& r) {
            // Connected before Init, so that an announcement made while Init is still running is
            // counted. The direct connection counts in the emitting thread, without needing an
            // event loop on the receiving side.
            QObject::connect(&r, &CDBCemSync::sigCemServiceAvailable, &r, [this] { ++available; },
                             Qt::DirectConnection);
            r.Init();
            started = true;
        });
    }
    void storeMeter(bool connected, const QString& details, const QString& measurement)
    {
        ASSERT_TRUE(sim->storeProperty(kCemService, "isExternalConsumptionEnergyMeterConnected", connected));
        ASSERT_TRUE(sim->storeProperty(kCemService, "externalConsumptionEnergyMeterConnectionDetails", details));
        ASSERT_TRUE(sim->storeProperty(kCemService, "externalConsumptionEnergyMeterMeasurements", measurement));
    }
    void expectReset()
    {
        EXPECT_FALSE(hub->IsEnergyMeterConnected());
        const auto details = hub->GetEnergyMeterConnectionDetails();
        // The reset record is not the blank one: comiface is "proprietaryUrl" and phaserotation
        // "RST". Text that cannot be parsed leaves comiface empty instead, which the signal test
        // checks.
        EXPECT_EQ(details.comiface, "proprietaryUrl");
        EXPECT_EQ(details.phaserotation, "RST");
        EXPECT_TRUE(details.tag.isEmpty());
        EXPECT_TRUE(details.host.isEmpty());
        EXPECT_EQ(details.port, 0);
        EXPECT_EQ(details.address, 0);
        const auto m = hub->GetEnergyMeterMeasurement();
        for (double value : {m.energyImportedInKilowattHours, m.energyExportedInKilowattHours, m.frequencyInHertz,
                             m.L1.voltageInVolts, m.L1.currentInAmperes, m.L1.powerInWatts, m.L2.voltageInVolts,
                             m.L3.voltageInVolts})
            EXPECT_EQ(value, 0.0);
    }
    CDBCemSync* reader = nullptr;
    // Atomic because the reader's callbacks write them while the test thread polls.
    std::atomic<int> available{0};
    std::atomic<bool> started{false};
};

} // namespace

// The service is on the bus before the reader starts, so the reads happen at once instead of on a
// later registration.
TEST_F(CemReader, ServiceThereIsReadInOrderAndAnnounced)
{
    storeMeter(true, kCemTcpDetails, kCemMeasurement);
    ASSERT_TRUE(registerOutside(kCemService, true));
    start();
    ASSERT_TRUE(waitFor([&] { return available == 1; }));
    // Plain info lines, none in the service log.
    for (const char* line : {"[CDBCemSync] Dbus is available - start reading immediately", "[CDBCemSync] Starting late",
                             "[CDBCemSync] readed initial isMeterConnected status: true",
                             "[CDBCemSync] readed initial connection details: {",
                             "[CDBCemSync] readed initial measurement: {"})
        EXPECT_TRUE(log.contains("default", QtInfoMsg, QString::fromUtf8(line))) << line << "\n"
                                                                                 << log.dump().toStdString();
    // Comparing the whole list checks the order and also that each setter was called exactly once.
    EXPECT_EQ(peripheral->writes(), QStringList({"SetEnergyMeterConnected", "SetEnergyMeterConnectionDetails",
                                                 "SetEnergyMeterMeasurement"}));
    EXPECT_TRUE(hub->IsEnergyMeterConnected());
    const auto details = hub->GetEnergyMeterConnectionDetails();
    EXPECT_EQ(details.comiface, "modbustcp");
    EXPECT_EQ(details.host, "10.0.0.7");
    EXPECT_EQ(details.port, 502);
    EXPECT_EQ(details.address, 3);
    EXPECT_DOUBLE_EQ(hub->GetEnergyMeterMeasurement().energyImportedInKilowattHours, 12.5);
    EXPECT_DOUBLE_EQ(hub->GetEnergyMeterMeasurement().L1.powerInWatts, 1380.0);
}

// Here the reader starts without the service and reads when it appears. After that only signals
// change the hub.
TEST_F(CemReader, SignalsStoreEveryCallAndBadTextStoresTheEmptyRecord)
{
    start();
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    ASSERT_TRUE(registerOutside(kCemService, true));
    ASSERT_TRUE(waitFor([&] { return available == 1; }));
    // Drops the writes of the start reads, so the counts waited for below begin at zero.
    peripheral->clearWrites();

    // The same flag twice: stored and announced twice.
    const int notices = noticeCount(IdEnergyMeterConnected);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(sim->emitSignal(kCemService, "isExternalConsumptionEnergyMeterConnectedChanged", {true}));
    ASSERT_TRUE(waitForWrites("SetEnergyMeterConnected", 2));
    // Measured against the number taken before the signals, because the start reads may have
    // raised notices of their own.
    EXPECT_EQ(noticeCount(IdEnergyMeterConnected), notices + 2);
    EXPECT_TRUE(log.contains("default", QtInfoMsg,
                             "[CDBCemSync] got new energy meter connection status: isMeterConnected changed to true"))
        << log.dump().toStdString();

    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterConnectionDetailsChanged",
                                {QString::fromUtf8(kCemTcpDetails)}));
    ASSERT_TRUE(waitForWrites("SetEnergyMeterConnectionDetails", 1));
    EXPECT_EQ(hub->GetEnergyMeterConnectionDetails().port, 502);

    // Text of no JSON object: the info line with the text, then the empty record.
    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterConnectionDetailsChanged",
                                {QStringLiteral("not json")}));
    // Counts run on since clearWrites: the valid text was the first write, this is the second.
    ASSERT_TRUE(waitForWrites("SetEnergyMeterConnectionDetails", 2));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[CDBCemSync] got new connection details: not json"))
        << log.dump().toStdString();
    // The bad text replaces the earlier record instead of being skipped, so the port goes from 502
    // back to 0.
    const auto details = hub->GetEnergyMeterConnectionDetails();
    EXPECT_TRUE(details.comiface.isEmpty());
    EXPECT_TRUE(details.host.isEmpty());
    EXPECT_EQ(details.port, 0);
    EXPECT_EQ(details.address, 0);

    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterMeasurementsChanged",
                                {QString::fromUtf8(kCemMeasurement)}));
    ASSERT_TRUE(waitForWrites("SetEnergyMeterMeasurement", 1));
    EXPECT_DOUBLE_EQ(hub->GetEnergyMeterMeasurement().frequencyInHertz, 50.0);
    // An empty text is handled like a bad one: it is still a write, and the frequency falls from
    // 50 to 0.
    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterMeasurementsChanged", {QString()}));
    ASSERT_TRUE(waitForWrites("SetEnergyMeterMeasurement", 2));
    EXPECT_DOUBLE_EQ(hub->GetEnergyMeterMeasurement().frequencyInHertz, 0.0);
}

// Takes the reader through three service starts and two stops, checking the reset after each stop
// and a fresh read after each return.
TEST_F(CemReader, StopWhileConnectedResetsAndEachReturnReadsAfresh)
{
    storeMeter(true, kCemTcpDetails, kCemMeasurement);
    start();
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(registerOutside(kCemService, true));
        ASSERT_TRUE(waitFor([&] { return available == round; }));
        // One more line per round shows that each return causes exactly one read; a second read
        // would put the count ahead of round.
        EXPECT_EQ(log.count("[CDBCemSync] readed initial isMeterConnected status: true"), round);
        EXPECT_TRUE(hub->IsEnergyMeterConnected());
        EXPECT_EQ(hub->GetEnergyMeterConnectionDetails().host, "10.0.0.7");
        // The last round leaves the service on the bus for the signal check after the loop.
        if (round == 3)
            break;
        // Cleared before the name drops, so that the list compared below holds the writes of the
        // reset alone.
        peripheral->clearWrites();
        ASSERT_TRUE(registerOutside(kCemService, false));
        // The log keeps the lines of earlier rounds, so the second stop has to wait for the second
        // occurrence.
        ASSERT_TRUE(waitForLog("[CDBCemSync] CEM Service was stopped during runtime", round));
        // The measurement is the last of the three reset writes; once it is recorded, the other
        // two are as well.
        ASSERT_TRUE(waitForWrites("SetEnergyMeterMeasurement", 1));
        EXPECT_TRUE(log.contains("default", QtCriticalMsg, "[CDBCemSync] CEM Service was stopped during runtime"));
        EXPECT_TRUE(log.contains(
            "default", QtInfoMsg,
            "[CDBCemSync] going to reset energy meter information to default/empty values due to HEMS shutdown"));
        EXPECT_EQ(peripheral->writes(), QStringList({"SetEnergyMeterConnected", "SetEnergyMeterConnectionDetails",
                                                     "SetEnergyMeterMeasurement"}));
        expectReset();
    }
    // After two name drops each signal reaches the hub once.
    peripheral->clearWrites();
    ASSERT_TRUE(sim->emitSignal(kCemService, "isExternalConsumptionEnergyMeterConnectedChanged", {false}));
    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterConnectionDetailsChanged", {QString()}));
    ASSERT_TRUE(sim->emitSignal(kCemService, "externalConsumptionEnergyMeterMeasurementsChanged", {QString()}));
    ASSERT_TRUE(waitForWrites("SetEnergyMeterMeasurement", 1));
    // A marker signal behind them: anything duplicated would have arrived by now.
    ASSERT_TRUE(sim->emitSignal(kCemService, "isExternalConsumptionEnergyMeterConnectedChanged", {true}));
    // Two writes are the false sent first and the true of the marker.
    ASSERT_TRUE(waitForWrites("SetEnergyMeterConnected", 2));
    // Four signals must give four entries in the order sent. A subscription left over from an
    // earlier round would add entries before the marker's.
    EXPECT_EQ(peripheral->writes(), QStringList({"SetEnergyMeterConnected", "SetEnergyMeterConnectionDetails",
                                                 "SetEnergyMeterMeasurement", "SetEnergyMeterConnected"}));
}
