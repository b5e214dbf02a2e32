// The SECC reader: its text rules as tables; against the SECC daemon of the peer fakes through
// the real store and configuration (late start, restart, every followed signal, the write-backs
// and what a stopped daemon leaves); and against the real SECC daemon on the wire.

#include "ServicesFixture.h"

#include "readers/CDBV2GSync.h"

#include "clients/secc/SccDbusInterface.h"
#include "DltReader.h"
#include "stationtest/DbusMonitor.h"

#include <QCoreApplication>

#include <csignal>

using namespace olvtest;

namespace {

TEST(SeccRules, StateOfChargeOfThePowerStatus)
{
    const std::pair<const char*, int> cases[] = {
        {R"({"Soc": 57})", 57},  {R"({"Soc": 150})", 150}, {R"({"Soc": -5})", -1}, {R"({"Soc": -1})", -1},
        {R"({"Soc": 0})", 0},    {R"({"Soc": null})", -1}, {R"({"EVSoc": 3})", -1}, {R"({"Soc": "40"})", -1},
        {R"([{"Soc": 5}])", -1}, {"no json", -1},          {"", -1},
    };
    for (const auto& [text, soc] : cases)
        EXPECT_EQ(CDBV2GSync::SocOf(QString::fromLatin1(text)), soc) << text;
}

TEST(SeccRules, L1OfThePowerLimitReasonOnlyFromAnObject)
{
    EXPECT_EQ(CDBV2GSync::PowerLimitL1Of(QStringLiteral(R"({"L1": 7, "L2": 3})")), std::optional<int>(7));
    EXPECT_EQ(CDBV2GSync::PowerLimitL1Of(QStringLiteral(R"({"L2": 3})")), std::optional<int>(0));
    EXPECT_EQ(CDBV2GSync::PowerLimitL1Of(QStringLiteral(R"({"L1": "7"})")), std::optional<int>(0));
    for (const char* text : {"[7]", "7", "no json", ""})
        EXPECT_EQ(CDBV2GSync::PowerLimitL1Of(QString::fromLatin1(text)), std::nullopt) << text;
}

const QString kCar = QStringLiteral(R"({"brand":"Velmora","model":"V1","EVCCID":"0A0B0C0D0E0F"})");

class V2GReader : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(fakes(), kScc, false));
        ASSERT_TRUE(fakes().clearCalls());
        for (const auto& [property, value] : std::initializer_list<std::pair<const char*, QVariant>>{
                 {"propPowerStatusEVUpdated", QStringLiteral(R"({"Soc": 57})")},
                 {"propHMICurrentLimit", 16},
                 {"propIsV2GPLCEnabled", true},
                 {"propPVExcessMode", 1},
                 {"propSuspendEVSE", true},
                 {"ChargeState", 2},
                 {"propSessionEnergy", 1234.5},
                 {"propSessionEnergyV2G", 10.25},
                 {"json_ConnectedCarDetails", kCar}})
            ASSERT_TRUE(fakes().storeProperty(kScc, QString::fromLatin1(property), value)) << property;
        StoreFixture::SetUp();
        reader = store->v2gReader();
    }

    V2GStatus status() { return store->GetV2GStatus(); }

    CDBV2GSync* reader = nullptr;
};

TEST_F(V2GReader, LateSeccIsReadOnRegistrationAndAgainAfterARestart)
{
    stationtest::LogCapture log;
    store->StartSyncThreads();
    settle(reader);
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBV2GSync] Dbus is available - start reading immediately")));

    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 2; })) << qPrintable(log.dump());
    const V2GStatus read = status();
    EXPECT_EQ(read.Soc, 57);
    EXPECT_EQ(read.SessionEnergy, 1234.5);
    EXPECT_EQ(read.SessionEnergyV2G, 10.25);
    EXPECT_EQ(read.HMICurrentLimit, 16);
    EXPECT_TRUE(read.PLCEnabled);
    EXPECT_EQ(read.PowerLimitL1, 0);
    EXPECT_TRUE(store->IsSuspendEVSE());
    EXPECT_EQ(store->GetConnectedCarDetails().EVCCID, QStringLiteral("0A0B0C0D0E0F"));
    EXPECT_TRUE(waitFor([&] { return noticed(eChargingStatus) == 1; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBV2GSync] Initially read V2G Data")));
    // The three mirrored settings reach the configuration.
    EXPECT_TRUE(waitFor([&] { return configuration->GetPVChargingMode() == 1; }));
    EXPECT_EQ(configuration->GetUserMaxCurrentSelection(), 16);
    EXPECT_TRUE(configuration->GetISO15118PnCEnabled());

    // The restart: the proxy goes, the store keeps every value until the daemon is back.
    ASSERT_TRUE(setRegistered(fakes(), kScc, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBV2GSync] V2G Service was stopped during runtime")); }));
    EXPECT_EQ(status().ChargeState, 2);
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("ChargeState"), 3));
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral(R"({"Soc": 80})")));
    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 3; }));
    EXPECT_EQ(status().Soc, 80);
    // One binding per registration: a signal runs one read step, not one per binding made.
    const int reads = log.count(QStringLiteral("[CDBV2GSync] Initially read V2G Data"));
    EXPECT_EQ(reads, 2);
}

TEST_F(V2GReader, EveryFollowedSignalRunsTheWholeReadStep)
{
    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    Recorder<int> hmi(reader, &CDBV2GSync::sigUserMaxCurrentSelectionConfig);
    Recorder<bool> plc(reader, &CDBV2GSync::sigPLCIso15118EnableConfig);
    Recorder<int> pv(reader, &CDBV2GSync::sigPVChargingModeConfig);
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 2 && pv.count() == 1; }));

    // A changed PV mode alone starts no read; it travels with the next read step.
    ASSERT_TRUE(fakes().setProperty(kScc, QStringLiteral("propPVExcessMode"), 2));
    const struct
    {
        const char* signal;
        QVariantList args;
    } followed[] = {{"chargingStateChanged", {2}},
                    {"sigSessionEnergyChanged", {1234.5}},
                    {"sigPowerStatusEVChanged", {}},
                    {"sigPropHMICurrentLimitChanged", {20}},
                    {"sigIsV2GPLCEnabledChanged", {false}}};
    int steps = 1;
    for (const auto& f : followed) {
        SCOPED_TRACE(f.signal);
        ASSERT_TRUE(fakes().emitSignal(kScc, QString::fromLatin1(f.signal), f.args));
        ++steps;
        ASSERT_TRUE(waitFor([&] { return pv.count() == steps; }));
        EXPECT_EQ(pv.at(steps - 1).at(0).toInt(), 2);
    }
    // The HMI and PLC signals hand their own value on first, then the read values follow.
    EXPECT_EQ(hmi.count(), 7);
    EXPECT_EQ(hmi.at(4).at(0).toInt(), 20);
    EXPECT_EQ(hmi.at(5).at(0).toInt(), 16);
    EXPECT_EQ(plc.count(), 7);
    EXPECT_FALSE(plc.at(5).at(0).toBool());
    EXPECT_TRUE(plc.at(6).at(0).toBool());

    // Charge state 0 clears the connected car first; the car read right after comes back.
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("ChargeState"), 0));
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), QStringLiteral("{}")));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 0; }));
    EXPECT_EQ(store->GetConnectedCarDetails(), scc::data::CConnectedCarDetails());
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), kCar));
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("ChargeState"), 1));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("chargingStateChanged"), {1}));
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 1; }));
    EXPECT_EQ(store->GetConnectedCarDetails().brand, QStringLiteral("Velmora"));

    // A car text that is no object leaves the stored car, with its line.
    stationtest::LogCapture log;
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), QStringLiteral("[1]")));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigPowerStatusEVChanged"), {}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBV2GSync] returned JSON is not an object or NULL")); }));
    EXPECT_EQ(store->GetConnectedCarDetails().brand, QStringLiteral("Velmora"));
}

// A signal still queued when the SECC daemon dies is read against a daemon that is gone: its
// failed reads are no unplug and no switched-off ISO 15118.
TEST_F(V2GReader, ReadsThatFailAreNoUnplug)
{
    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    Recorder<bool> plc(reader, &CDBV2GSync::sigPLCIso15118EnableConfig);
    Recorder<int> pv(reader, &CDBV2GSync::sigPVChargingModeConfig);
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 2 && pv.count() == 1 && noticed(eChargingStatus) == 1; }));

    const char* const properties[] = {"propPowerStatusEVUpdated", "propHMICurrentLimit", "propIsV2GPLCEnabled",
                                      "propPVExcessMode",         "propSuspendEVSE",     "ChargeState",
                                      "propSessionEnergy",        "propSessionEnergyV2G", "json_ConnectedCarDetails"};
    const auto failReads = [&](const char* error) {
        for (const char* property : properties)
            ASSERT_TRUE(fakes().failPropertyRead(kScc, QString::fromLatin1(property), QString::fromLatin1(error), "gone"));
    };
    stationtest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(failReads("org.freedesktop.DBus.Error.ServiceUnknown"));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBV2GSync] ChargeState not readable")); }))
        << qPrintable(log.dump());
    settle(reader);
    EXPECT_EQ(status().ChargeState, 2);
    EXPECT_EQ(status().Soc, 57);
    EXPECT_EQ(store->GetConnectedCarDetails().EVCCID, QStringLiteral("0A0B0C0D0E0F"));
    EXPECT_TRUE(store->IsSuspendEVSE());
    EXPECT_EQ(plc.count(), 1);
    EXPECT_EQ(pv.count(), 1);
    EXPECT_TRUE(configuration->GetISO15118PnCEnabled());

    // Answering again, the next signal reads what the daemon says.
    ASSERT_NO_FATAL_FAILURE(failReads(""));
    ASSERT_TRUE(fakes().storeProperty(kScc, QStringLiteral("ChargeState"), 0));
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("chargingStateChanged"), {0}));
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 0; }));
    EXPECT_TRUE(waitFor([&] { return pv.count() == 2; }));
    // The store noticed the start and this read, nothing of the failed one.
    EXPECT_TRUE(waitFor([&] { return noticed(eChargingStatus) >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(noticed(eChargingStatus), 2);
}

TEST_F(V2GReader, PowerLimitReasonChargeModeAndSuspendFlag)
{
    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    Recorder<int> pv(reader, &CDBV2GSync::sigPVChargingModeConfig);
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return pv.count() == 1; }));

    const struct
    {
        const char* reason;
        bool reads;
        int l1;
    } reasons[] = {{R"({"L1": 11, "L2": 16})", true, 11}, {"[11]", false, 11}, {"not json", false, 11},
                   {R"({"L2": 16})", true, 0}, {R"({"L1": 6})", true, 6}};
    int steps = 1;
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.reason);
        ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("powerLimitReasonChanged"), {QString::fromLatin1(r.reason)}));
        // A marker read behind it tells when the reason was handled.
        ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigPowerStatusEVChanged"), {}));
        steps += r.reads ? 2 : 1;
        ASSERT_TRUE(waitFor([&] { return pv.count() == steps; }));
        EXPECT_EQ(store->GetPowerLimitL1(), r.l1);
    }

    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigEvChargeModeChanged"), {0})); // ignored by the store
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigEvChargeModeChanged"), {3}));
    ASSERT_TRUE(waitFor([&] { return noticed(eDischargeMode) == 1; }));
    EXPECT_EQ(store->GetDischargeMode(), 3);
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigSuspendEVSE"), {false}));
    ASSERT_TRUE(waitFor([&] { return !store->IsSuspendEVSE(); }));
    EXPECT_EQ(pv.count(), steps); // neither starts a read
}

TEST_F(V2GReader, WritesReachTheSeccAndAreDroppedWhileItIsAway)
{
    ASSERT_TRUE(setRegistered(fakes(), kScc, true));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return status().ChargeState == 2; }));

    // Changes of the configuration, as the CSMS makes them, through the store's wiring.
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::UserMaxCurrentSelection, QStringLiteral("10"), true));
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::PVChargingMode, QStringLiteral("2"), true));
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::ISO15118PnCEnabled, QStringLiteral("false"), true));
    ASSERT_TRUE(waitFor([&] { return fakes().property(kScc, QStringLiteral("propHMICurrentLimit")).toInt() == 10; }));
    EXPECT_TRUE(waitFor([&] { return fakes().property(kScc, QStringLiteral("propPVExcessMode")).toInt() == 2; }));
    ASSERT_TRUE(fakes().waitForCalls(kScc, QStringLiteral("methSetIsV2GPLCEnabled"), 1, 5000));
    EXPECT_EQ(fakes().calls(kScc, QStringLiteral("methSetIsV2GPLCEnabled")).at(0).toObject().value(QStringLiteral("args")),
              (QJsonArray{false}));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("methSetIsV2GPLCEnabled")));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("methSetIsV2GPLCEnabled")), QStringLiteral("b"));
    // The fake's change signals of those writes run read steps: a marker that reads nothing
    // comes behind them on the same connection.
    ASSERT_TRUE(fakes().emitSignal(kScc, QStringLiteral("sigEvChargeModeChanged"), {5}));
    ASSERT_TRUE(waitFor([&] { return store->GetDischargeMode() == 5; }));

    // A stop request only checks the link: nothing is sent to the SECC daemon.
    stationtest::LogCapture log;
    const int before = fakes().callCount(kScc);
    store->SetChargingAllowed(false);
    settle(reader); // the request is handled while the SECC is still there
    ASSERT_TRUE(setRegistered(fakes(), kScc, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBV2GSync] V2G Service was stopped during runtime")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBV2GSync] V2G interface not yet valid")));
    EXPECT_EQ(fakes().callCount(kScc), before);

    // Away: the writes and the stop request are dropped with their lines; the values stay.
    invoke(reader, "onSetUserMaxCurrentSelection", Q_ARG(int, 12));
    invoke(reader, "onSetISO15118PnC", Q_ARG(bool, true));
    invoke(reader, "onPVChargingMode", Q_ARG(int, 0));
    store->SetChargingAllowed(true);
    store->SetChargingAllowed(false);
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[CDBV2GSync] V2G interface not yet valid")) == 4; }))
        << qPrintable(log.dump());
    EXPECT_EQ(log.count(QStringLiteral("[CDBV2GSync] V2G interface not yet valid!")), 3);
    EXPECT_EQ(fakes().callCount(kScc), before);
    EXPECT_EQ(fakes().property(kScc, QStringLiteral("propHMICurrentLimit")).toInt(), 10);
    EXPECT_EQ(status().ChargeState, 2);
    EXPECT_EQ(status().Soc, 57);
}

// The real SECC daemon: what the reader reads and writes is what the daemon serves.
class V2GReaderWithTheSeccDaemon : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(fakes(), kScc, false));
        persistency();
        secc = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")), QStringList{"-i", "eth1"});
        ASSERT_TRUE(secc->start());
        ASSERT_TRUE(secc->waitForBusName(kScc, 15000)) << qPrintable(secc->output());
        bus = station::connectPrivateBus(QStringLiteral("olvedo-secc-test"));
        daemon = std::make_unique<SccDbusInterface>(kScc, QStringLiteral("/"), bus);
        StoreFixture::SetUp();
    }
    void TearDown() override
    {
        StoreFixture::TearDown();
        if (secc)
            secc->terminate(SIGKILL, 5000);
        stationtest::waitFor([] { return !stationtest::busNameOwned(kScc); }, 5000);
    }

    std::unique_ptr<stationtest::DaemonRunner> secc;
    QDBusConnection bus{QString()};
    std::unique_ptr<SccDbusInterface> daemon;
};

TEST_F(V2GReaderWithTheSeccDaemon, ReadsItsStateAndWritesItsSettings)
{
    Recorder<int> hmi(store->v2gReader(), &CDBV2GSync::sigUserMaxCurrentSelectionConfig);
    Recorder<int> pv(store->v2gReader(), &CDBV2GSync::sigPVChargingModeConfig);
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return pv.count() >= 1; }, 10000)) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBV2GSync] V2G interface not yet valid")));
    EXPECT_EQ(hmi.at(0).at(0).toInt(), daemon->propHMICurrentLimit());
    EXPECT_EQ(pv.at(0).at(0).toInt(), daemon->propPVExcessMode());
    EXPECT_EQ(store->GetV2GStatus().ChargeState, daemon->ChargeState());
    EXPECT_EQ(store->IsSuspendEVSE(), daemon->propSuspendEVSE());

    // The writes: the daemon takes the HMI limit (applied within the co-processor's limits,
    // which this test has none of) and the PV mode, and answers the PLC method.
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    invoke(store->v2gReader(), "onSetUserMaxCurrentSelection", Q_ARG(int, 10));
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[SccDBusApp] setPropHMICurrentLimit: 10]"), 10000));
    const int mode = daemon->propPVExcessMode() == 2 ? 1 : 2;
    invoke(store->v2gReader(), "onPVChargingMode", Q_ARG(int, mode));
    ASSERT_TRUE(waitFor([&] { return daemon->propPVExcessMode() == mode; }));
    QDBusPendingReply<> plc = daemon->methSetIsV2GPLCEnabled(daemon->propIsV2GPLCEnabled());
    plc.waitForFinished();
    EXPECT_FALSE(plc.isError()) << qPrintable(plc.error().message());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    invoke(store->v2gReader(), "onSetISO15118PnC", Q_ARG(bool, true));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("methSetIsV2GPLCEnabled")));
    EXPECT_EQ(monitor.arguments(QStringLiteral("methSetIsV2GPLCEnabled")), QStringList{QStringLiteral("true")});
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBV2GSync] V2G interface not yet valid")));
}

} // namespace
