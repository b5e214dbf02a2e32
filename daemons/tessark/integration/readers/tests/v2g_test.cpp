// The SECC reader: its start read against the SECC daemon's object served by the peer fakes,
// its text handlers, the offered values and the write-backs of hub changes.

#include "ReaderFixture.h"

#include "readers/CDBV2GSync.h"

#include "clients/secc/SccDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/VaultKeeper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <optional>

using namespace readertest;

namespace {

class V2GReader : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        const QList<QPair<const char*, QVariant>> scc = {
            {"ChargeState", 3},
            {"propSessionEnergy", 1234.5},
            {"propPowerStatusEVUpdated", R"({"Soc":80})"},
            {"propIsV2GPLCEnabled", true},
            {"propPVExcessMode", 2},
            {"propConsolidatedMaxCurrentLimit", 16.0},
            {"json_powerLimitReason", R"({"L1":0,"L2":12,"L3":4})"},
            {"propHMICurrentLimit", 10},
            {"propHmiCurrentMaxLimit", 32u},
            {"propHmiCurrentMinLimit", 6u},
        };
        for (const auto& [name, value] : scc)
            ASSERT_TRUE(fakes->storeProperty(kScc, name, value)) << name;
    }

    // The reader in its hub thread, with the hub's bindings.
    void start()
    {
        startReader<CDBV2GSync>(EReader::V2G, [](CDBV2GSync& reader) { reader.Init(); });
    }
    void startRead()
    {
        ASSERT_TRUE(registerService(kSccService, true));
        start();
        ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));
    }
    // Hub changes reach the reader in order: a PV mode change after them marks them handled.
    void drainWriteBacks()
    {
        const int writes = fakes->callCount(kScc, "Set");
        hub->SetPvExcessMode(hub->GetPvExcessMode() + 1);
        ASSERT_TRUE(waitFor([&] { return fakes->callCount(kScc, "Set") > writes; }));
    }
    int calls(const char* method) { return fakes->callCount(kScc, QString::fromUtf8(method)); }
    QJsonArray setCalls(const char* property)
    {
        QJsonArray found;
        for (const QJsonValue& call : fakes->calls(kScc, "Set"))
            if (call.toObject()["args"].toArray().at(1).toString() == QLatin1String(property))
                found.append(call.toObject()["args"].toArray().at(2));
        return found;
    }

    // A reader without bus, in this thread, for the text handlers.
    CDBV2GSync& local()
    {
        if (!m_local)
            m_local = std::make_unique<CDBV2GSync>(*hub);
        return *m_local;
    }

private:
    std::unique_ptr<CDBV2GSync> m_local;
};

} // namespace

TEST_F(V2GReader, StartReadFillsTheHubAndAsksForTheProfiles)
{
    int profileRequests = 0;
    QObject::connect(hub.get(), &CDatabase::requireSendProfilesToV2G, hub.get(), [&] { ++profileRequests; });
    startRead();
    EXPECT_TRUE(log.contains("[CDBV2GSync] V2G dbus service is available"));
    EXPECT_TRUE(log.contains("[CDBV2GSync] Starting late"));
    EXPECT_TRUE(log.contains("[CDBV2GSync] HMI Current Limit is : 10"));
    const V2GStatus status = hub->GetV2GStatus();
    EXPECT_EQ(status.v2gState, 3);
    EXPECT_EQ(status.soc, 80);
    EXPECT_DOUBLE_EQ(status.sessionEnergy, 1234.5);
    EXPECT_TRUE(hub->IsPlcEnabled());
    EXPECT_EQ(hub->GetPvExcessMode(), 2);
    EXPECT_EQ(hub->calls("MarkPowerStatusReady"), 1);
    EXPECT_DOUBLE_EQ(hub->GetV2GCurrentLimit(), 16.0);
    EXPECT_EQ(hub->GetPowerLimitReason(), 4);
    EXPECT_EQ(hub->GetHmiCurrentMaxLimit(), 32);
    EXPECT_EQ(hub->GetHmiCurrentMinLimit(), 6);
    EXPECT_EQ(hub->GetHmiCurrent(), 10);
    EXPECT_TRUE(waitFor([&] { return profileRequests == 1; }));

    // A charge-state change reads the status afresh; Unplugged drops the vehicle's needs.
    hub->SetEVChargingNeeds(scc::data::CEVChargingNeeds());
    ASSERT_TRUE(fakes->storeProperty(kScc, "ChargeState", 0));
    ASSERT_TRUE(fakes->storeProperty(kScc, "propPowerStatusEVUpdated", R"({"Soc":null})"));
    ASSERT_TRUE(fakes->emitSignal(kScc, "chargingStateChanged", {0}));
    ASSERT_TRUE(waitForCalls("MarkPowerStatusReady", 2));
    EXPECT_EQ(hub->GetV2GStatus().v2gState, 0);
    EXPECT_EQ(hub->GetV2GStatus().soc, -1);
    scc::data::CEVChargingNeeds needs;
    EXPECT_FALSE(hub->GetEVChargingNeeds(needs));
}

// A signal still queued when the SECC daemon dies is read against a daemon that is gone: its
// failed reads are no unplug.
TEST_F(V2GReader, ReadsThatFailAreNoUnplug)
{
    startRead();
    const char* const properties[] = {"ChargeState", "propSessionEnergy", "propPowerStatusEVUpdated",
                                      "propIsV2GPLCEnabled", "propPVExcessMode"};
    for (const char* property : properties)
        ASSERT_TRUE(fakes->failPropertyRead(kScc, QString::fromLatin1(property),
                                            QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), "gone"));
    ASSERT_TRUE(fakes->emitSignal(kScc, "chargingStateChanged", {0}));
    ASSERT_TRUE(waitFor([&] { return log.contains("[CDBV2GSync] ChargeState not readable"); }));
    EXPECT_EQ(hub->GetV2GStatus().v2gState, 3);
    EXPECT_EQ(hub->GetV2GStatus().soc, 80);
    EXPECT_TRUE(hub->IsPlcEnabled());
    EXPECT_EQ(hub->calls("MarkPowerStatusReady"), 1);

    for (const char* property : properties)
        ASSERT_TRUE(fakes->failPropertyRead(kScc, QString::fromLatin1(property), QString()));
    ASSERT_TRUE(fakes->storeProperty(kScc, "ChargeState", 0));
    ASSERT_TRUE(fakes->emitSignal(kScc, "chargingStateChanged", {0}));
    ASSERT_TRUE(waitForCalls("MarkPowerStatusReady", 2));
    EXPECT_EQ(hub->GetV2GStatus().v2gState, 0);
}

TEST_F(V2GReader, StateOfChargeOfThePowerStatus)
{
    const std::pair<const char*, int> cases[] = {
        {R"({"Soc":80})", 80},  {R"({"Soc":null})", -1}, {R"({"Soc":-7})", -1},  {R"({"Soc":-1})", -1},
        {R"({"Soc":0})", 0},    {R"({"Soc":"80"})", -1}, {R"({"EVLedState":1})", -1}, {"not json", -1},
        {R"({"Soc":1e300})", -1}, {R"({"Soc":55.9})", 55},
    };
    for (const auto& [text, soc] : cases)
        EXPECT_EQ(CDBV2GSync::SocOf(QString::fromUtf8(text)), soc) << text;
}

// The vehicle's records in the form the SECC daemon publishes them reach the hub as valid records.
TEST_F(V2GReader, VehicleRecordsInTheSeccsFormReachTheHub)
{
    startRead();
    ASSERT_TRUE(fakes->storeProperty(
        kScc, "propPowerStatusEVUpdated",
        R"({"ChargingRate":11,"DepartTime":"2026-12-17T17:30:00+01:00","EVLedColour":2,"EVLedState":"flash",)"
        R"("EndOfChargeTime":"2026-12-17T16:00:00+01:00","Soc":55,"curPowerRange":11000,"timerCharging":true})"));
    ASSERT_TRUE(fakes->emitSignal(kScc, "sigPowerStatusEVChanged", {}));
    ASSERT_TRUE(waitFor([&] { return hub->GetPowerStatusEV().isValid(); }));
    const scc::data::PowerStatusEV status = hub->GetPowerStatusEV();
    EXPECT_EQ(status.Soc, 55);
    EXPECT_EQ(status.currentPowerRange, 11000);
    EXPECT_EQ(status.chargingRate, 11);
    EXPECT_EQ(status.EVLedState, 4);
    EXPECT_TRUE(status.timerCharging);
    EXPECT_EQ(status.endOfChargeTime, QDateTime(QDate(2026, 12, 17), QTime(15, 0), Qt::UTC));
    EXPECT_EQ(status.departureTime, QDateTime(QDate(2026, 12, 17), QTime(16, 30), Qt::UTC));

    ASSERT_TRUE(fakes->emitSignal(
        kScc, "sigChargeParamEVUpdated",
        {QStringLiteral(R"({"EVMinPower":1380,"EVNumCurrentPhases":1,"EVOwnCurrentReq":true,)"
                        R"("EVTargetEnergyReq":40000,"EVTargetSoc":80})")}));
    ASSERT_TRUE(waitFor([&] { return hub->GetChargeParameter().isValid(); }));
    const scc::data::CChargeParameter parameter = hub->GetChargeParameter();
    EXPECT_EQ(parameter.targetEnergyRequest, 40000);
    EXPECT_EQ(parameter.targetSoc, 80);
    EXPECT_EQ(parameter.minPower, 1380);
    EXPECT_EQ(parameter.numberOfPhases, 1);
    EXPECT_TRUE(parameter.ownCurrentRequest);
}

TEST_F(V2GReader, PowerLimitReasonTakesTheFirstPhaseWithAReason)
{
    struct Case
    {
        const char* text;
        std::optional<int> reason; // none: the text fails with the critical line
    };
    const Case cases[] = {
        {R"({"L1":0,"L2":12,"L3":4})", 4},
        {R"({"L1":3,"L2":5})", 3},
        {R"({"L1":10,"L2":0,"L3":0})", 0},
        {R"({"L1":10})", 0},
        {R"({"L2":true})", 1},
        {R"({"L3":7.9})", 7},
        {R"({"L1":-3,"L3":9})", 9},
        {R"([1,2,3])", 0},
        {R"({"L1":"2"})", std::nullopt},
        {R"({"L1":null})", std::nullopt},
        {"{not json", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hub->SetPowerLimitReason(-5);
        hub->resetCalls();
        log.clear();
        local().onV2GSig_powerLimitReasonChanged(QString::fromUtf8(c.text));
        if (c.reason) {
            EXPECT_EQ(hub->GetPowerLimitReason(), *c.reason);
        } else {
            EXPECT_EQ(hub->calls("SetPowerLimitReason"), 0);
            EXPECT_EQ(hub->GetPowerLimitReason(), -5);
            EXPECT_EQ(log.count("[CDBV2GSync] Got powerLimitReason from V2G, but failed to deserialize payload: "), 1);
        }
    }
    hub->resetCalls();
    local().onV2GSig_powerLimitReasonChanged(QString());
    EXPECT_EQ(hub->calls("SetPowerLimitReason"), 0);
}

TEST_F(V2GReader, NeedsScheduleAndCarDetailsKeepTheHubOnBadText)
{
    local().onV2GSig_EVChargingNeeds(R"({"departureTime":3600,"amount":20000,"maxEntries":12,"minCurrent":6,"maxCurrent":32,"maxVoltage":400})");
    scc::data::CEVChargingNeeds needs;
    ASSERT_TRUE(hub->GetEVChargingNeeds(needs)) << log.dump().toStdString();
    EXPECT_EQ(needs.maxCurrent, 32);

    local().onV2GSig_EVChargingNeeds("{\"amount\":");
    EXPECT_EQ(log.count("[CDBV2GSync] Got EVChargingNeeds from V2G, but failed to deserialize payload: "), 1);
    EXPECT_TRUE(hub->GetEVChargingNeeds(needs));
    local().onV2GSig_EVChargingNeeds(QString());
    EXPECT_TRUE(log.contains("[CDBV2GSync] V2G signaled empty EV charging needs"));
    EXPECT_FALSE(hub->GetEVChargingNeeds(needs));

    local().onV2GSig_EVChargeSchedule(R"({"id":5,"chargingRateUnit":0,"chargingSchedulePeriod":[{"startPeriod":0,"limit":16.0}]})");
    EXPECT_EQ(hub->GetEVChargeSchedule().id, 5) << log.dump().toStdString();
    local().onV2GSig_EVChargeSchedule("[");
    EXPECT_EQ(log.count("[CDBV2GSync] Got EVChargingSchedule from V2G, but failed to deserialize payload: "), 1);
    EXPECT_EQ(hub->GetEVChargeSchedule().id, 5);
    local().onV2GSig_EVChargeSchedule(QString());
    EXPECT_TRUE(log.contains("[CDBV2GSync] V2G signaled empty EV charging schedule"));
    EXPECT_EQ(hub->GetEVChargeSchedule().id, -1);

    local().onV2Gsig_ConnectedCarDetailsChanged(R"({"brand":"B","EVCCID":"0A1B"})");
    EXPECT_EQ(hub->GetConnectedCarDetails().EVCCID, "0A1B");
    for (const char* bad : {"not json", "{}", "[\"brand\"]"}) {
        local().onV2Gsig_ConnectedCarDetailsChanged(QString::fromUtf8(bad));
        EXPECT_EQ(hub->GetConnectedCarDetails().brand, "B") << bad;
    }
    EXPECT_EQ(log.count("[CDBV2GSync] Failed Deserialization for ConnectedCar Details Json"), 3);
    EXPECT_EQ(hub->calls("SetConnectedCarDetails"), 1);
}

TEST_F(V2GReader, OfferedValuesFollowPhasesAndLimitWithoutTakingBackMeasurements)
{
    hub->SetV2GCurrentLimit(32.0);
    local().onV2GSig_PhaseSwitchInfoChanged(R"({"CurrentUsedNumberOfPhases":1})");
    MeterValues values = hub->GetMeterValues();
    EXPECT_DOUBLE_EQ(values.offeredPower, 7360.0);
    EXPECT_DOUBLE_EQ(values.offeredCurrentL3, 32.0);

    // A text without the key keeps the count; a limit change recomputes.
    local().onV2GSig_PhaseSwitchInfoChanged(R"({"other":3})");
    hub->SetV2GCurrentLimit(16.0);
    local().OnDatabaseDataUpdated(IdV2GCurrentLimit);
    EXPECT_DOUBLE_EQ(hub->GetMeterValues().offeredPower, 3680.0);

    // The power board's measurements stay as the other writer stored them.
    MeterValues measured;
    measured.powerL1 = 1000.0;
    measured.currentL2 = 4.5;
    hub->SetMeasuredValues(measured);
    local().onV2GSig_PhaseSwitchInfoChanged(R"({"CurrentUsedNumberOfPhases":3})");
    values = hub->GetMeterValues();
    EXPECT_DOUBLE_EQ(values.offeredPower, 11040.0);
    EXPECT_DOUBLE_EQ(values.powerL1, 1000.0);
    EXPECT_DOUBLE_EQ(values.currentL2, 4.5);
}

TEST_F(V2GReader, UnknownPhaseCountOffersNoNegativePower)
{
    // The hub's count is -1 until the power board told one.
    hub->SetV2GCurrentLimit(16.0);
    local().OnDatabaseDataUpdated(IdV2GCurrentLimit);
    EXPECT_DOUBLE_EQ(hub->GetMeterValues().offeredPower, 0.0);
    // Nor is a negative count in the SECC daemon's phase information.
    local().onV2GSig_PhaseSwitchInfoChanged(R"({"CurrentUsedNumberOfPhases":-2})");
    EXPECT_DOUBLE_EQ(hub->GetMeterValues().offeredPower, 0.0);
    hub->SetNumberOfPhases(3);
    local().OnDatabaseDataUpdated(IdV2GCurrentLimit);
    EXPECT_DOUBLE_EQ(hub->GetMeterValues().offeredPower, 11040.0);
}

// The SECC daemon switches its PLC while the reader still holds its old value: that value,
// the daemon's own, is not written back over the new one.
TEST_F(V2GReader, TheSeccsOwnPlcValueIsNotWrittenBackAfterItMovedOn)
{
    startRead();
    ASSERT_TRUE(fakes->clearCalls());
    ASSERT_TRUE(fakes->storeProperty(kScc, "propIsV2GPLCEnabled", false)); // its signal not yet handled
    hub->SetPlcEnabled(true);
    hub->SetPlcEnabled(false);
    hub->SetPlcEnabled(true);
    drainWriteBacks();
    EXPECT_EQ(calls("methSetIsV2GPLCEnabled"), 0);
}

TEST_F(V2GReader, HubChangesAreWrittenBack)
{
    startRead();
    ASSERT_TRUE(fakes->clearCalls());

    // 58: the SECC daemon already has the value: no call; another value: one call.
    hub->SetPlcEnabled(true);
    drainWriteBacks();
    EXPECT_EQ(calls("methSetIsV2GPLCEnabled"), 0);
    hub->SetPlcEnabled(false);
    ASSERT_TRUE(fakes->waitForCalls(kScc, "methSetIsV2GPLCEnabled", 1, 5000));
    EXPECT_EQ(fakes->calls(kScc, "methSetIsV2GPLCEnabled")[0].toObject()["args"].toArray(), QJsonArray{false});
    EXPECT_TRUE(log.contains("[CDBV2GSync] Going to set new value for PLC enabled to  false"));

    // 64: power to current, 3 phases or else 1; only while the HMI current is within limits.
    struct Case
    {
        int phases;
        int watts;
        int current;
    };
    for (const Case& c : {Case{3, 11000, 15}, Case{2, 11000, 47}, Case{1, 4600, 20}}) {
        SCOPED_TRACE(c.phases);
        hub->SetHmiCurrentMinLimit(0);
        hub->SetHmiCurrentMaxLimit(100);
        hub->SetNumberOfPhases(c.phases);
        hub->RequestHmiPowerLimit(0); // the same power twice is no change
        ASSERT_TRUE(waitFor([&] { return hub->GetHmiCurrent() == 0; }));
        hub->RequestHmiPowerLimit(c.watts);
        ASSERT_TRUE(waitFor([&] { return hub->GetHmiCurrent() == c.current; }));
        EXPECT_EQ(setCalls("propHMICurrentLimit").last().toInt(), c.current);
        EXPECT_EQ(fakes->property(kScc, "propHMICurrentLimit").toInt(), c.current);
    }
    const int hmiWrites = setCalls("propHMICurrentLimit").size();
    hub->SetHmiCurrentMaxLimit(5); // the current 20 is beyond: the gate is shut
    hub->RequestHmiPowerLimit(7000);
    drainWriteBacks();
    EXPECT_EQ(setCalls("propHMICurrentLimit").size(), hmiWrites);
    EXPECT_EQ(hub->GetHmiCurrent(), 20);

    // 67: the hub's mode goes to the SECC daemon.
    hub->SetPvExcessMode(5);
    ASSERT_TRUE(waitFor([&] { return fakes->property(kScc, "propPVExcessMode").toInt() == 5; }));
}

// The hub's power follows the SECC daemon's own limit (the charge point converts it): that
// change is never written back, since the SECC may have taken a newer limit meanwhile. A limit
// of the daemon's own goes out once, also when a followed value came after it.
TEST_F(V2GReader, OnlyTheDaemonsOwnLimitIsWrittenToTheSecc)
{
    startRead();
    ASSERT_TRUE(fakes->clearCalls());
    hub->SetNumberOfPhases(1);
    for (int amperes : {14, 16, 7, 13})
        hub->SetHmiPowerLimit(amperes * 230);
    drainWriteBacks();
    EXPECT_EQ(setCalls("propHMICurrentLimit"), QJsonArray{});

    hub->RequestHmiPowerLimit(2760);
    hub->SetHmiPowerLimit(2530);
    drainWriteBacks();
    EXPECT_EQ(setCalls("propHMICurrentLimit"), QJsonArray{12});
    EXPECT_EQ(fakes->property(kScc, "propHMICurrentLimit").toInt(), 12);
}

TEST_F(V2GReader, ProfilesGoOutOnlyWhileTheSeccDaemonIsThere)
{
    start();
    const QString stack = QStringLiteral(R"([{"id":1}])");
    emit hub->triggerNotifyV2GOfOcppProfilesChange(stack);
    ASSERT_TRUE(waitForLog("[CDBV2GSync] Can't send smart charging profiles to V2G. Interface not yet valid!"));
    EXPECT_EQ(calls("SetOCPPChargingScheduleStack"), 0);

    ASSERT_TRUE(registerService(kSccService, true));
    ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));
    emit hub->triggerNotifyV2GOfOcppProfilesChange(stack);
    ASSERT_TRUE(fakes->waitForCalls(kScc, "SetOCPPChargingScheduleStack", 1, 5000));
    EXPECT_EQ(fakes->calls(kScc, "SetOCPPChargingScheduleStack")[0].toObject()["args"].toArray(), QJsonArray{stack});

    // Write-backs while the daemon is gone: the critical lines, no calls.
    ASSERT_TRUE(registerService(kSccService, false));
    ASSERT_TRUE(waitForLog("[CDBV2GSync] V2G Service was stopped during runtime"));
    hub->SetPlcEnabled(false);
    hub->SetPvExcessMode(9);
    ASSERT_TRUE(waitForLog("[CDBV2GSync] V2G DBus is not valid yet!"));
    EXPECT_TRUE(waitForLog("[CDBV2GSync] V2G IF interface not yet valid!"));
}

namespace {

// The real SECC daemon in place of the fakes' object: the reason record it publishes is the
// one the reader takes apart.
class V2GReaderWithTheSeccDaemon : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        ASSERT_TRUE(stationtest::startVaultKeeper(vault));
        secc = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")), QStringList{"-i", "eth1"});
        ASSERT_TRUE(secc->start());
        ASSERT_TRUE(secc->waitForBusName(kScc, 15000)) << qPrintable(secc->output());
    }
    void TearDown() override
    {
        ReaderFixture::TearDown();
        if (secc)
            secc->terminate(SIGKILL, 5000);
        stationtest::waitFor([] { return !stationtest::busNameOwned(kScc); }, 5000);
        if (vault)
            vault->terminate();
    }

    std::unique_ptr<stationtest::DaemonRunner> vault;
    std::unique_ptr<stationtest::DaemonRunner> secc;
};

} // namespace

TEST_F(V2GReaderWithTheSeccDaemon, TakesTheReasonTheDaemonPublishes)
{
    SccDbusInterface daemon(kScc, QStringLiteral("/"), station::connectPrivateBus(QStringLiteral("v2g-reason-test")));
    ASSERT_TRUE(daemon.isValid());
    // The record is there once the daemon's limits have run once.
    QJsonObject record;
    ASSERT_TRUE(waitFor([&] {
        record = QJsonDocument::fromJson(daemon.json_powerLimitReason().toUtf8()).object();
        return !record.isEmpty();
    }, 10000)) << qPrintable(secc->output().right(2000));
    EXPECT_EQ(record.keys().join(QLatin1Char(',')), QStringLiteral("L1,L2,L3"));
    // The first phase with a reason, in phase order whatever the keys are called.
    int published = 0;
    for (const QJsonValue& reason : record)
        if (published == 0)
            published = reason.toInt();
    ASSERT_NE(published, 0) << "an idle daemon names why it does not charge";

    hub->SetPowerLimitReason(-1);
    hub->resetCalls();
    startReader<CDBV2GSync>(EReader::V2G, [](CDBV2GSync& reader) { reader.Init(); });
    ASSERT_TRUE(waitForCalls("SetPowerLimitReason", 1, 10000)) << qPrintable(log.dump());
    EXPECT_EQ(hub->GetPowerLimitReason(), published);
    EXPECT_FALSE(log.contains("[CDBV2GSync] Got powerLimitReason from V2G, but failed to deserialize payload: "));
}
