// The co-processor reader against the co-processor daemon's iCAN and EEPROM objects served by
// the peer fakes: the full read, the signals, the power estimate, LTE, region and unlock.

#include "ReaderFixture.h"

#include "readers/CDBICanSync.h"

#include "stationtest/DaemonRunner.h"

#include <QDir>
#include <QJsonDocument>

#include <atomic>
#include <memory>

using namespace readertest;

namespace {

// Takes a type that converts to QJsonObject, as CICanCurrentLimit does in Limits(), and gives its
// JSON on one line.
QString Text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString StateCharging(int l1, int l2, int l3, int hz = 50)
{
    iCan::data::CICanStateCharging state;
    state.PhaseDetected_L1 = l1;
    state.PhaseDetected_L2 = l2;
    state.PhaseDetected_L3 = l3;
    state.Grid_Hz = hz;
    return state.ToString();
}

// Each phase gets the current, the product of current and voltage, and the voltage. With the
// default 16 A, 230 V makes 3680 W.
QString Measurements(double volts1, double volts2, double volts3, double ampere = 16.0)
{
    iCan::data::ElCurrenMeasurements m;
    m.L1 = {ampere, ampere * volts1, volts1};
    m.L2 = {ampere, ampere * volts2, volts2};
    m.L3 = {ampere, ampere * volts3, volts3};
    return m.ToString();
}

// The two limits go separate ways: hwLimit feeds the estimate of the maximum power, userSetting
// becomes the hub's current limit.
QString Limits(int hwLimit, int userSetting = 16)
{
    iCan::data::CICanCurrentLimit limit;
    limit.HWLimit = hwLimit;
    limit.UserSettingLimit = userSetting;
    return Text(limit);
}

// Serves a full set of co-processor properties from the fakes and runs CDBICanSync on it. SetUp()
// stores the values but registers no name, so a test decides whether the service is there before
// the reader, comes later or reports itself as not initialized. The write of the EVSE state serves
// as the end mark, both for the first full read in startRead() and for earlier signals in drain().
class ICanReader : public ReaderFixture
{
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        // The scratch root is shared by the tests, and the region test leaves a directory under
        // this path. It has to go before a file can be written there.
        QDir(root().file(QStringLiteral("/etc/default/region"))).removeRecursively();
        root().writeFile(QStringLiteral("/etc/default/region"), "2\n");
        const QList<QPair<const char*, QVariant>> ican = {
            {"propIcanIsInitialized", true},
            {"propjIcanStateCharging", StateCharging(1, 1, 1)},
            {"propjIcanPwrIdentSW", R"({"SwVerChar1":"A","SwVerChar2":"0","SwVerChar3":"1","SwVerChar4":"2","SwVerChar5":"3"})"},
            {"oemSWVersion", "OEM-4.2"},
            // As the co-processor daemon serves them: the measurements under the property its
            // change signal carries, the hardware current-limit message under the other.
            {"propjIcanEnergy", Measurements(230, 230, 230)},
            {"propjIcanCurrent", R"({"HwCurrentLimitmessage":{"HwCurrLimFP_Lx":32}})"},
            {"propjIcanCurrentLimit", Limits(32)},
            {"propjIcanTempChanged", R"({"InputPathTemp":31,"InternalMCUTemp":40,"OutputPathTemp":32,"RelayPathTemp":33,"SocketOutletTemp":34})"},
            {"propIcanStateGroundMoni", true},
            {"propIcanSocketLockConfig", 1u},
            {"propjIcanCable", R"({"CarCable":{"CurrentLimitFP_CarCable":20},"GridCable":{"CurrentSelection":16,"NetSelection":7,"NumPhaseTerminals":3,"PPSDomain":0}})"},
            {"propIcanStateEVSE", 3u},
            {"propIcanSocketoutletLockState", 1u},
        };
        for (const auto& [name, value] : ican)
            ASSERT_TRUE(fakes->storeProperty(kICan, name, value)) << name;
        const QList<QPair<const char*, QVariant>> eeprom = {
            {"propjIcanKomIdentHW", R"({"HwRvkMajor":0,"HwRvkMinor":1})"},
            {"propEepSysKoramIdentification", "KORAM-1"},
            {"propEepSysPartNumber", "PART-9"},
            {"propEepCustomerPartNumber", "CUST-3"},
            {"propEepSysEcuHardwareVersionNumber", "HW-07"},
            {"propEepSysTimestamp", "2026-01-02"},
            {"propEepSysSerialNumber", "SER-123"},
        };
        for (const auto& [name, value] : eeprom)
            ASSERT_TRUE(fakes->storeProperty(kEeprom, name, value)) << name;
        ASSERT_TRUE(fakes->replyDefault(kICan, "methLockUnlockConnector"));
    }

    static stationtest::ScratchRoot& root() { return stationtest::station().root; }

    // Returns once the reader watches the co-processor's name: a registration while it was still
    // starting would be seen twice, by its look and by its watcher.
    void start()
    {
        // The callback owns a share of the flag. If the wait gives up and start() returns first,
        // the callback can still write to it without touching a dead local.
        auto watching = std::make_shared<std::atomic<bool>>(false);
        startReader<CDBICanSync>(EReader::ICan, [watching](CDBICanSync& reader) {
            reader.Init();
            *watching = true;
        });
        ASSERT_TRUE(waitFor([watching] { return watching->load(); }));
    }
    // Service up, reader started, first full read done.
    void startRead()
    {
        // Registered before the reader starts, so the read is set off by the reader's own look and
        // not by its watcher.
        ASSERT_TRUE(registerService(kCoprocessorService, true));
        start();
        ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    }
    void emitText(const char* signal, const QString& text) { ASSERT_TRUE(fakes->emitSignal(kICan, signal, {text})); }
    // Signals reach the reader in order: the EVSE state after others marks them all handled.
    void drain()
    {
        // Counted before the signal, as the full read and earlier drains have already written the
        // state.
        const int before = hub->calls("SetEvseState");
        ASSERT_TRUE(fakes->emitSignal(kICan, "sigIcanStateEVSE", {4u}));
        ASSERT_TRUE(waitForCalls("SetEvseState", before + 1));
    }
};

} // namespace

TEST_F(ICanReader, ServiceAlreadyThereIsReadOnceInFull)
{
    // Replaces the "2" from SetUp() and must come before the start, because the region is read
    // along with the rest.
    root().writeFile(QStringLiteral("/etc/default/region"), "1");
    startRead();
    // Leaves time for a second full read to show; the counts of 1 below would otherwise prove only
    // that the first one had come.
    drain();
    EXPECT_TRUE(log.contains("[CDBICanSync] Starting ICAN Processing"));
    EXPECT_EQ(log.count("[CDBICanSync] Dbus is available - start reading immediately"), 1);
    EXPECT_EQ(hub->calls("SetStationIdentification"), 1);

    // The order is fixed, and the region test relies on the region being at index 8. "A0123" is
    // put together from SwVerChar1 to SwVerChar5.
    const StationIdentification expected = {"OEM-4.2", "HW-07", "A0123", "HW-07", "PART-9", "CUST-3",
                                             "KORAM-1", "SER-123", "CHINA", "Ocpp2ChargePoint_v0", "2026-01-02"};
    EXPECT_EQ(hub->GetStationIdentification(), expected);
    EXPECT_EQ(hub->GetNumberOfPhases(), 3);
    EXPECT_EQ(hub->GetMeterValues().frequency, 50);
    // The hardware limit times the sum of the phase voltages: 32 * (230 + 230 + 230) = 22080.
    EXPECT_DOUBLE_EQ(hub->GetMaxPower(), 32.0 * 690.0);
    EXPECT_EQ(hub->GetICanCurrentLimit(), 16);
    EXPECT_DOUBLE_EQ(hub->GetPowerBoardTemperatures().SocketOutletTemp, 34.0);
    EXPECT_TRUE(hub->GetGroundMonitoring());
    EXPECT_TRUE(hub->IsSocketLockConfigured());
    EXPECT_EQ(hub->GetGridNetSelection(), 7);
    EXPECT_TRUE(hub->IsLteAvailable());
    EXPECT_TRUE(log.contains("[CDBICanSync] LTE Available"));
    // The first full read publishes what it read: a transaction that begins before the
    // co-processor's next change shows the grid's voltage, not 0 V.
    const MeterValues initial = hub->GetMeterValues();
    EXPECT_EQ(initial.voltageL1, 230.0);
    EXPECT_EQ(initial.voltageL2, 230.0);
    EXPECT_EQ(initial.voltageL3, 230.0);
    EXPECT_EQ(initial.currentL1, 16.0);
    EXPECT_EQ(initial.powerL3, 16.0 * 230.0);
    EXPECT_EQ(noticeCount(IdMeterValuesPower), 1);

    // Each phase has its own voltage, so mixed-up phases would show. Phase 2 gives 10 * 232 =
    // 2320.
    emitText("sigjIcanCurrentChanged", Measurements(231, 232, 233, 10.0));
    ASSERT_TRUE(waitFor([&] { return hub->GetMeterValues().voltageL3 == 233.0; }));
    const MeterValues values = hub->GetMeterValues();
    EXPECT_EQ(values.currentL1, 10.0);
    EXPECT_EQ(values.powerL2, 2320.0);
    // The measurement text carries no frequency, so the value from the charging state must survive
    // the update.
    EXPECT_EQ(values.frequency, 50);
    // One notice for the full read and one for this change.
    EXPECT_EQ(noticeCount(IdMeterValuesPower), 2);
}

TEST_F(ICanReader, NotInitializedAtStartReadsOnItsSignal)
{
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", false));
    ASSERT_TRUE(registerService(kCoprocessorService, true));
    start();
    ASSERT_TRUE(waitForLog("[CDBICanSync] Got service started from iCAN but interface is not valid"));
    EXPECT_EQ(hub->calls("SetStationIdentification"), 0);
    // The stored property is still false, so it is the signal itself that starts the full read.
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigiCANInitialized"));
    ASSERT_TRUE(waitForCalls("SetStationIdentification", 1));
    EXPECT_EQ(hub->GetNumberOfPhases(), 3);
}

TEST_F(ICanReader, PhasesFrequencyAndAnEstimateThatOnlyGrows)
{
    startRead();
    hub->resetCalls();
    struct Case
    {
        const char* name;
        QString state;
        QString limits;
        int phaseCalls;   // SetNumberOfPhases calls by this case
        int phases;       // the hub's count afterwards
        int maxPowerCalls;
        double maxPower;
    };
    // Each case starts from the state the one before left, at first three phases, 32 A and 22080
    // W. Two phases at 48 A give 48 * 460 = 22080, which is equal and not written; 50 A give
    // 23000. Back on three phases the kept 50 A give 34500 without a new limit, and 20 A would
    // give 13800, which is ignored. With no phase detected the count stays at 3.
    const Case cases[] = {
        {"no phase detected", StateCharging(0, 0, 0, 49), QString(), 0, 3, 0, 22080.0},
        {"two phases, equal estimate", StateCharging(1, 0, 1, 51), Limits(48), 1, 2, 0, 22080.0},
        {"two phases, higher limit", StateCharging(1, 0, 1, 51), Limits(50), 1, 2, 1, 50 * 460.0},
        {"three phases with the kept limit", StateCharging(1, 1, 1, 50), QString(), 1, 3, 1, 50 * 690.0},
        {"a lower limit never lowers", StateCharging(1, 1, 1, 50), Limits(20), 1, 3, 0, 50 * 690.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub->resetCalls();
        log.clear();
        // The phases go first. Sent the other way round, 48 A would meet three phases and raise
        // the maximum to 48 * 690 = 33120, which nothing lowers again.
        emitText("sigjIcanStateCharging", c.state);
        if (!c.limits.isEmpty())
            emitText("sigjIcanCurrentLimitChanged", c.limits);
        drain();
        EXPECT_EQ(hub->calls("SetNumberOfPhases"), c.phaseCalls);
        EXPECT_EQ(hub->GetNumberOfPhases(), c.phases);
        EXPECT_GE(hub->calls("SetGridFrequency"), 1);
        EXPECT_EQ(hub->calls("SetMaxPower"), c.maxPowerCalls);
        EXPECT_DOUBLE_EQ(hub->GetMaxPower(), c.maxPower);
    }
    // The log line names the count, also 0.
    emitText("sigjIcanStateCharging", StateCharging(0, 0, 0));
    drain();
    EXPECT_TRUE(log.lines(QtInfoMsg).contains("[CDBICanSync] Number of phases is: 0")) << log.dump().toStdString();
    EXPECT_EQ(hub->GetMeterValues().frequency, 50);
}

TEST_F(ICanReader, MalformedTextsLeaveTheHubAsItWas)
{
    startRead();
    hub->resetCalls();
    const int limit = hub->GetICanCurrentLimit();
    struct Case
    {
        const char* signal;
        const char* text;
        const char* line; // empty: no line
    };
    // Two kinds of bad input: text that holds no JSON object, and objects with missing or wrongly
    // typed members. The first kind passes silently for the charging state and the limit but is
    // logged for the current and the temperatures.
    const Case cases[] = {
        {"sigjIcanStateCharging", "not json", ""},
        {"sigjIcanStateCharging", R"({"Grid_Hz":"fifty"})", "[CDBICanSync] Invalid format of iCAN StateCharging"},
        {"sigjIcanCurrentChanged", "[1,2]", "[CDBICanSync] Received invalid JSON from iCAN for property Current"},
        {"sigjIcanCurrentChanged", R"({"L1":{"Volts":1}})",
         "[CDBICanSync] Received JSON with wrong format of property Current"},
        {"sigjIcanCurrentLimitChanged", "7", ""},
        {"sigjIcanCurrentLimitChanged", R"({"HWLimit":"x"})", "[CDBICanSync] Invalid format of iIcanCurrentLimit"},
        {"sigjIcanPwrTempChanged", "{", "[CDBICanSync] Invalid format of IcanPwrTemp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " " + c.text);
        // Cleared for each case, because two of them can differ only in their line and a count of
        // 1 must belong to the current text.
        log.clear();
        emitText(c.signal, QString::fromUtf8(c.text));
        drain();
        if (*c.line) {
            EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1);
        }
    }
    // Checked after all cases: a rejected text must not reach a setter at all, not even with
    // default values.
    EXPECT_EQ(hub->calls("SetGridFrequency"), 0);
    EXPECT_EQ(hub->calls("SetNumberOfPhases"), 0);
    EXPECT_EQ(hub->calls("SetPowerBoardTemperatures"), 0);
    EXPECT_EQ(hub->GetICanCurrentLimit(), limit);
    EXPECT_EQ(hub->GetMeterValues().currentL1, 16.0) << "what the full read published";
}

TEST_F(ICanReader, LteFromTheCommunicationBoardRevision)
{
    struct Case
    {
        const char* identification;
        int calls; // SetLteAvailable calls at the service start
        bool available;
    };
    // The order matters for the empty text: it makes no call, so the hub still shows true from the
    // case before. In the second case 256 * 256 = 65536 is 0 in its low 16 bits and counts like
    // revision 0.0.
    const Case cases[] = {
        {R"({"HwRvkMajor":0,"HwRvkMinor":0})", 1, false},
        {R"({"HwRvkMajor":256,"HwRvkMinor":0})", 1, false}, // 65536 as 16 bits
        {R"({"HwRvkMajor":0,"HwRvkMinor":1})", 1, true},
        {"", 0, true},
        {"not json", 1, false},
    };
    // Keeps the full read from starting, so that each registration does little more than judge the
    // board's revision.
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", false));
    // The co-processor's name of the test before can outlast this one's set-up; a start that
    // still finds it reads once more, outside the cases' counts.
    ASSERT_TRUE(waitFor([] { return !stationtest::busNameOwned(kCoprocessorService); }));
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identification);
        hub->resetCalls();
        log.clear();
        ASSERT_TRUE(fakes->storeProperty(kEeprom, "propjIcanKomIdentHW", QString::fromUtf8(c.identification)));
        ASSERT_TRUE(registerService(kCoprocessorService, true));
        ASSERT_TRUE(waitForLog("[CDBICanSync] Got service started from iCAN but interface is not valid"));
        // Checked right after the log line without a wait of its own, so the reader has to set LTE
        // before it finds the interface not initialized.
        EXPECT_EQ(hub->calls("SetLteAvailable"), c.calls);
        EXPECT_EQ(hub->IsLteAvailable(), c.available);
        ASSERT_TRUE(registerService(kCoprocessorService, false));
        // The log was cleared at the start of the case, so both lines belong to it. Waiting for
        // the second keeps it from arriving in the next case.
        ASSERT_TRUE(waitForLog("[CDBICanSync] ICan Service was stopped during runtime", 2));
    }
}

TEST_F(ICanReader, RegionFromTheRegionFile)
{
    startRead();
    struct Case
    {
        const char* content; // null: no file
        const char* region;
        const char* warning;
    };
    // Only a 1, with white space around it ignored, selects "CHINA"; any other content, even the
    // word itself, falls back to "RDW". The last two cases depend on their order, as the directory
    // can only be made once the file is gone.
    const Case cases[] = {
        {" 1\n", "CHINA", nullptr},
        {"2", "RDW", nullptr},
        {"china", "RDW", nullptr},
        {"", "RDW", nullptr},
        {nullptr, "RDW", "[CDBICanSync] Region file doesn't exist"},
        {"(a directory)", "RDW", "[CDBICanSync] Failed to open region file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        log.clear();
        const int reads = hub->calls("SetStationIdentification");
        const QString region = root().file(QStringLiteral("/etc/default/region"));
        if (!c.content)
            ASSERT_TRUE(QFile::remove(region));
        else if (c.warning)
            ASSERT_TRUE(QDir().mkpath(region)); // exists, does not open
        else
            ASSERT_TRUE(root().writeFile(QStringLiteral("/etc/default/region"), c.content));
        // The signal repeats the full read and the region file is read again with it, so a new
        // content counts without a restart of the reader.
        ASSERT_TRUE(fakes->emitSignal(kICan, "sigiCANInitialized"));
        ASSERT_TRUE(waitForCalls("SetStationIdentification", reads + 1));
        EXPECT_EQ(hub->GetStationIdentification()[8], QString::fromUtf8(c.region));
        if (c.warning) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.warning)));
        }
    }
}

TEST_F(ICanReader, UnlockAnswersWithTheSameMessageId)
{
    QVector<QPair<QString, bool>> answers;
    QObject::connect(hub.get(), &CDatabase::sigIcanUnlockConnectorResult, hub.get(),
                     [&answers](QString id, bool ok) { answers.append({id, ok}); });
    const auto unlock = [&](const QString& id) {
        // Taken before the request, because with the service absent the answer may already be
        // there when the call returns.
        const int before = answers.size();
        hub->RequestUnlockConnector(id);
        EXPECT_TRUE(waitFor([&] { return answers.size() > before; }));
        return answers.isEmpty() ? QPair<QString, bool>() : answers.last();
    };

    start();
    // Absent: false at once, nothing called.
    EXPECT_EQ(unlock("m-absent"), qMakePair(QStringLiteral("m-absent"), false));

    ASSERT_TRUE(registerService(kCoprocessorService, true));
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    // Changed without a signal, while the full read had seen 1. The answer true without a call
    // shows that the state is read at the time of the request.
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanSocketoutletLockState", 2u));
    EXPECT_EQ(unlock("m-released"), qMakePair(QStringLiteral("m-released"), true));
    EXPECT_EQ(fakes->callCount(kICan, "methLockUnlockConnector"), 0);

    // In state 1 the connector has to be released by a call, and the answer is then the reply's
    // own value.
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanSocketoutletLockState", 1u));
    ASSERT_TRUE(fakes->replyWith(kICan, "methLockUnlockConnector", {true}));
    EXPECT_EQ(unlock("m-called"), qMakePair(QStringLiteral("m-called"), true));
    const QJsonArray calls = fakes->calls(kICan, "methLockUnlockConnector");
    ASSERT_EQ(calls.size(), 1);
    // The method serves both directions; false is the argument that asks for the release.
    EXPECT_EQ(calls[0].toObject()["args"].toArray(), QJsonArray{false});

    // An error reply still leads to an answer with the request's id, so whoever asked is not left
    // waiting.
    ASSERT_TRUE(fakes->replyWithError(kICan, "methLockUnlockConnector", "org.freedesktop.DBus.Error.Failed", "jammed"));
    EXPECT_EQ(unlock("m-error"), qMakePair(QStringLiteral("m-error"), false));
}
