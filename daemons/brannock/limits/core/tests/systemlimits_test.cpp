// The HMI current range and setting against the real persistency daemon on a private bus, and
// the whole road on that bus: the co-processor fake feeding the store through its iCAN reader,
// the HMI setting clamped, stored and consolidated, read back with busctl, and the limits the
// fake receives watched with dbus-monitor.

#include "LimitsFixture.h"

#include "core/readers/PeerServices.h"
#include "core/tests/ManualTimers.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "limits/core/cSystemLimits.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "jsonkeys/jsonkeys_Brannock.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Serves both as the destination and as the interface name in the busctl calls below.
const QString kPmng = PersistencyPeer::service;
const QString kKey = QStringLiteral("hmiLimitKey");
const QString kApp = PersistencyPeer::app;
const QString kIcan = QStringLiteral("de.Velmora.RPMsg.iCan");

// Blocks for up to 10 s and returns standard output only. A program that can't be started gives an
// empty string, so a failure shows up as a mismatch in the caller's comparison.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The address option points busctl at the test's private bus instead of the machine's own.
QString busctl(const QStringList& arguments)
{
    return run(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
}

// The persisted text as an outside client reads it from the persistency daemon.
QString persistedFromOutside()
{
    // Reading takes two calls: registration answers with signature iu, and the number after the 1
    // is the id that readMsgFromDB wants as its first argument.
    const QString reg = busctl({"call", kPmng, "/", kPmng, "registerToDB", "s", kApp});
    const auto m = QRegularExpression(QStringLiteral("^iu 1 (\\d+)$")).match(reg);
    // The raw reply goes into the returned text, so a failed comparison prints what the daemon
    // answered.
    if (!m.hasMatch())
        return QStringLiteral("no registration: ") + reg;
    return busctl({"call", kPmng, "/", kPmng, "readMsgFromDB", "us", m.captured(1), kKey});
}

// Argument order is max, min, current, while published() and RangeCase use min, max, current.
// QJsonObject keeps its keys sorted and the output is compact, so the result can be compared with
// the persisted record as plain text.
QString setting(int max, int min, int current)
{
    namespace keys = jsonkeys_Brannock::json_currentHMILimitSetting;
    return QString::fromUtf8(QJsonDocument(QJsonObject{{keys::jsonkey_maxValue, max}, {keys::jsonkey_minValue, min},
                                                       {keys::jsonkey_currentValue, current}})
                                 .toJson(QJsonDocument::Compact));
}

// The persistency daemon and its client are shared by the whole suite; the store and the log
// capture are new for each test. What a test leaves in the daemon therefore outlives it, until
// SetUp deletes the record.
class SystemLimits : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        // The tests look for svc warnings and info lines in the captured log, so both levels have
        // to be switched on.
        QLoggingCategory::setFilterRules(QStringLiteral("svc.warning=true\nsvc.info=true"));
        peer = new PersistencyPeer;
        ASSERT_TRUE(peer->start());
        client = peer->client.get();
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }
    // Restarts the same peer in the middle of a test. The client pointer is not fetched again, so
    // tests go on using the one taken in SetUpTestSuite.
    static bool startVaultKeeper() { return peer->start(); }
    static void stopVaultKeeper() { peer->stop(); }

    void SetUp() override
    {
        client->deleteRecord(kKey);
        // cSystemLimits::init refuses a system state of 0, so tests start from a state that lets
        // it pass.
        db.setICanSystemState(1);
    }
    // Only fills the store. Tests that change the limit after init pass the news on themselves by
    // calling onDatabaseUpdate.
    void powerBoard(int hardwareVariant, int rotarySwitch)
    {
        iCan::data::CICanCurrentLimit ican;
        ican.HWLimit = hardwareVariant;
        ican.UserSettingLimit = rotarySwitch;
        ican.SystemLimit = hardwareVariant;
        db.setICanCurrentLimit(ican);
    }
    // Gives nullopt when the read fails, which is what the tests expect once the record has been
    // deleted.
    std::optional<QString> persisted()
    {
        QString text;
        if (!client->read(kKey, text, QString()))
            return std::nullopt;
        return text;
    }
    std::vector<int> published() const
    {
        return {db.getHmiCurrentMinLimit(), db.getHmiCurrentMaxLimit(), db.getHMICurrentLimit()};
    }

    static PersistencyPeer* peer;
    // Belongs to peer, so it is not deleted here.
    static PersClient::VaultClient* client;

    // Declared before db, so it is constructed first and destroyed last and also captures what the
    // store logs at either end of its life.
    stationtest::LogCapture log;
    cDatabase db;
};

PersistencyPeer* SystemLimits::peer = nullptr;
PersClient::VaultClient* SystemLimits::client = nullptr;

// One row of the range test. The text in stored goes to the daemon unparsed, which allows broken
// JSON; valid is false where getCurrentLimit should give -2; a null line skips the log check.
struct RangeCase
{
    const char* name;
    int hardwareVariant;
    int rotarySwitch;
    const char* stored; // nullptr: nothing persisted
    std::vector<int> published; // min, max, current
    bool valid;
    const char* line;
};

TEST_F(SystemLimits, RangeFromThePowerBoardAndThePersistedSetting)
{
    const QString tenOf16 = setting(16, 6, 10);
    const QString swapped = setting(10, 16, 12);
    // Named arrays keep the bytes alive, because the rows hold bare pointers into them until the
    // loop ends.
    const QByteArray tenText = tenOf16.toUtf8(), swappedText = swapped.toUtf8();
    const RangeCase cases[] = {
        {"no setting: the range maximum", 32, 16, nullptr, {6, 16, 16}, true, nullptr},
        {"stored 10 A in 6..16", 32, 16, tenText.constData(), {6, 16, 10}, true, nullptr},
        {"stored 10 A above a 8 A rotary switch", 32, 8, tenText.constData(), {6, 8, 8}, true, nullptr},
        {"rotary switch below 6 A", 32, 5, nullptr, {0, 0, 0}, true, "[cHMICurrentSetting] Max Value smaller than Min - Use Min 0"},
        {"hardware variant 6534 A", 6534, 16, nullptr, {0, 0, -2}, false, nullptr},
        {"hardware variant 0 A", 0, 16, nullptr, {0, 0, -2}, false, nullptr},
        {"persisted max below min", 32, 16, swappedText.constData(), {6, 16, 6}, true,
         "[cHMICurrentSetting] Current Value is bigger than Max - limit"},
        {"persisted text not JSON", 32, 16, "{max", {6, 16, 16}, true, nullptr},
        {"persisted record without current", 32, 16, R"({"maxValue":16,"minValue":6})", {6, 16, 16}, true,
         "[cHMICurrentSetting] Could not read current value"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per row; without this a row with nothing stored would read
        // the record of the row before.
        client->deleteRecord(kKey);
        if (c.stored) {
            ASSERT_TRUE(client->storeValue(kKey, QString::fromUtf8(c.stored), true, true, PersClient::SurviveFlagCleared));
        }
        cDatabase fresh;
        fresh.setICanSystemState(1);
        iCan::data::CICanCurrentLimit ican;
        ican.HWLimit = c.hardwareVariant;
        ican.UserSettingLimit = c.rotarySwitch;
        fresh.setICanCurrentLimit(ican);
        // Cleared just before construction, so an expected line can't be left over from an earlier
        // row.
        log.clear();
        cSystemLimits limits(&fresh, client);
        // True even for the hardware variants of 0 and 6534 A: an unusable range shows in the
        // current value of -2, not in the result of init.
        EXPECT_TRUE(limits.init());
        EXPECT_EQ((std::vector<int>{fresh.getHmiCurrentMinLimit(), fresh.getHmiCurrentMaxLimit(), fresh.getHMICurrentLimit()}),
                  c.published);
        // A current of 0, as with the 5 A rotary switch, still counts as valid; only -2 does not.
        EXPECT_EQ(limits.getCurrentLimit() != -2, c.valid);
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.dump().toStdString();
        }
    }
}

TEST_F(SystemLimits, HmiSettingIsClampedStoredAndPublished)
{
    powerBoard(32, 16);
    cSystemLimits limits(&db, client);
    ASSERT_TRUE(limits.init());
    // 20 A is above the range 6..16, so 16 is published and stored, while the warning names the 20
    // that was asked for.
    limits.setHMILimit(20);
    EXPECT_EQ(published(), (std::vector<int>{6, 16, 16}));
    EXPECT_EQ(persisted(), setting(16, 6, 16));
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "[cSystemLimits] New HMI Limit: 20"));
    limits.setHMILimit(10);
    EXPECT_EQ(limits.getCurrentLimit(), 10);
    EXPECT_EQ(limits.getLimitsJson(), QJsonDocument::fromJson(setting(16, 6, 10).toUtf8()).object());

    // The rotary switch turned down to 8 A takes the setting with it.
    powerBoard(32, 8);
    // The setting of 10 no longer fits the new range 6..8 and drops to 8.
    limits.onDatabaseUpdate(iDatabase::UPID_ICanCurrentLimit);
    EXPECT_TRUE(log.contains("[cSystemLimits] Hardware limit changed - reinitialize"));
    EXPECT_EQ(published(), (std::vector<int>{6, 8, 8}));

    // The store's HMI value written from outside comes back clamped.
    db.setHMICurrentLimit(3);
    // 3 A lies below the minimum, so the handler writes 6 back into the same store field.
    limits.onDatabaseUpdate(iDatabase::UPID_HMICurrentLimit);
    EXPECT_EQ(db.getHMICurrentLimit(), 6);
}

TEST_F(SystemLimits, SystemStateZeroRefusesUntilALaterInit)
{
    db.setICanSystemState(0);
    powerBoard(32, 16);
    cSystemLimits limits(&db, client);
    EXPECT_FALSE(limits.init());
    EXPECT_TRUE(log.contains("[cSystemLimits] SystemLimits already initialized or wrong system State init: IsInitialized = false  SystemState = 0"))
        << log.dump().toStdString();
    limits.evaluate();
    EXPECT_TRUE(log.contains("[cSystemLimits] Cannot evaluate SystemLimits - not initialized"));
    EXPECT_EQ(limits.getCurrentLimit(), -2);
    db.setICanSystemState(3);
    // No explicit init follows: the update for a non-zero state is enough to initialize, and with
    // nothing persisted the current becomes the range maximum of 16.
    limits.onDatabaseUpdate(iDatabase::UPID_ICanSystemState);
    EXPECT_EQ(limits.getCurrentLimit(), 16);
    // Before a range is known a setting is not clamped to nothing.
    cSystemLimits early(&db, client);
    early.setHMILimit(12);
    // Also shows that the initialization of limits above published its 16 A without persisting it.
    EXPECT_EQ(persisted(), std::nullopt);
}

TEST_F(SystemLimits, FactoryResetForgetsTheSettingAndNeedsAnotherInit)
{
    powerBoard(32, 16);
    cSystemLimits limits(&db, client);
    ASSERT_TRUE(limits.init());
    limits.setHMILimit(10);
    ASSERT_TRUE(persisted().has_value());
    // Deletes the record, puts the store back to the range maximum and drops the initialized
    // state, so evaluate refuses until init runs again.
    limits.factoryReset();
    EXPECT_EQ(persisted(), std::nullopt);
    EXPECT_EQ(db.getHMICurrentLimit(), 16);
    log.clear();
    limits.evaluate();
    EXPECT_TRUE(log.contains("[cSystemLimits] Cannot evaluate SystemLimits - not initialized"));
    EXPECT_TRUE(limits.init());
    EXPECT_EQ(limits.getCurrentLimit(), 16);
}

TEST_F(SystemLimits, PersistencyDownStillPublishesAndKeepsTheOldSetting)
{
    powerBoard(32, 16);
    cSystemLimits limits(&db, client);
    ASSERT_TRUE(limits.init());
    limits.setHMILimit(10);
    // From here until the restart the checks are EXPECTs, which don't leave the test on failure;
    // an ASSERT could return early and leave the shared daemon down for later tests.
    stopVaultKeeper();
    limits.setHMILimit(12);
    EXPECT_TRUE(log.contains("svc", QtWarningMsg, "[cSystemLimits] Could not store current limit"));
    EXPECT_EQ(db.getHMICurrentLimit(), 12);

    // A second store with the same range plays a restart. With the daemon down neither 10 nor 12
    // can be read, so the current falls back to the maximum of 16.
    cDatabase other;
    other.setICanSystemState(1);
    other.setICanCurrentLimit(db.getICanCurrentLimit());
    cSystemLimits restarted(&other, client);
    EXPECT_TRUE(restarted.init());
    EXPECT_TRUE(log.contains("[cSystemLimits] Could not read from Persistency"));
    EXPECT_EQ(restarted.getCurrentLimit(), 16);
    ASSERT_TRUE(startVaultKeeper());
    // The daemon kept what it had before it went down.
    EXPECT_EQ(persisted(), setting(16, 6, 10));
}

// The whole road on the private bus.
class LimitsOnTheBus : public SystemLimits
{
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base's, and GoogleTest calls only this one, so the base
        // setup must be called by hand.
        SystemLimits::SetUpTestSuite();
        // The co-processor service is left out at first, so its properties are in place before the
        // test registers it. The user setting of 16 then gives the range 6..16.
        fakes = new standin::StandinClient({"--without", brannock::peers::coprocessorService},
                                           "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(fakes->start());
        const QList<QPair<QString, QVariant>> ican = {
            {"propIcanIsInitialized", true},
            {"propIcanStateSystem", 2u},
            {"propIcanStateEVSE", 3u},
            {"propIcanPhaseDetectedL1", true},
            {"propIcanPhaseDetectedL2", true},
            {"propIcanPhaseDetectedL3", true},
            {"propIcanActualPhaseTerminals", 3u},
            {"propjIcanCurrentLimit",
             R"({"CarCableLimit":32,"HWLimit":32,"LimitL1":32,"LimitL2":32,"LimitL3":32,"SystemLimit":32,"UserSettingLimit":16})"},
        };
        for (const auto& [name, value] : ican)
            ASSERT_TRUE(fakes->storeProperty(kIcan, name, value)) << name.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        fakes = nullptr;
        SystemLimits::TearDownTestSuite();
    }
    static standin::StandinClient* fakes;
};

standin::StandinClient* LimitsOnTheBus::fakes = nullptr;

TEST_F(LimitsOnTheBus, HmiSettingReachesStorePersistencyAndThePowerBoard)
{
    QProcess monitor;
    // Started before the co-processor fake appears on the bus, so that its first limit call is not
    // missed.
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), station::qbusAddress(),
                   QStringLiteral("type='method_call',interface='%1',member='methSeccSetMaxCurrent'").arg(kIcan)});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QString seen;
    const auto watched = [&](const QString& pattern) {
        // Output piles up in seen, and each pattern is matched against all of it, so a call split
        // over two reads is still found. It also means that an earlier call can satisfy a later
        // pattern.
        return stationtest::waitFor(
            [&] {
                seen += QString::fromUtf8(monitor.readAllStandardOutput());
                return QRegularExpression(pattern).match(seen).hasMatch();
            },
            8000);
    };
    // dbus-monitor listens once it printed its own name acquisition.
    ASSERT_TRUE(watched(QStringLiteral("NameAcquired|member=")));

    QDBusConnection connection = station::connectPrivateBus(QStringLiteral("limits-road"));
    cDatabase store;
    PhaseSwitch::cAutomaticPhaseSwitch autoSwitch(store, nullptr);
    RecordingBuffer buffer(store);
    V2G::MaxCurrentSheriff sheriff(store, autoSwitch, &buffer);
    cSystemLimits limits(&store, client);
    // Queued delivery means a handler runs from the event loop after the setter has returned, so
    // the results below are waited for rather than read at once.
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    QObject::connect(&store, &iDatabase::sigUpdatedDatabaseData, &sheriff, &V2G::MaxCurrentSheriff::onDatabaseUpdate, queued);
    QObject::connect(&store, &iDatabase::sigUpdatedDatabaseData, &limits, &cSystemLimits::onDatabaseUpdate, queued);
    sheriff.init();
    // What the charging states set from the grid allowance.
    store.setGridSettingsChargingAllowed(true);
    // limits.init is not called here; the system state of 2 arriving through the reader triggers
    // it, as in the system state test.
    store.startReaders(&connection);
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.getHmiCurrentMaxLimit() == 16; }, 8000)) << log.dump().toStdString();

    store.setHMICurrentLimit(20);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.getHMICurrentLimit() == 16; }, 5000));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.getConsolidatedMaxCurrentLimit() == 16.0; }, 5000));
    // busctl prints the signature and escapes quotes inside a string, so the expected text is
    // escaped the same way.
    EXPECT_EQ(persistedFromOutside(), QStringLiteral("is 1 \"%1\"").arg(QString(setting(16, 6, 16)).replace("\"", "\\\"")));

    // Not allowed: one call for all phases at 0 A.
    EXPECT_TRUE(watched(QStringLiteral("member=methSeccSetMaxCurrent\\s+int32 0\\s+double 0")));
    // Looks only at what the last watched call collected. It has to come before the sheriff is
    // allowed, since 16 A is expected right after.
    EXPECT_FALSE(seen.contains(QStringLiteral("double 16")));
    sheriff.onSeccAllowSheriff(true);
    // Phases 1, 2 and 3 each get their own call, in that order; [\s\S]* spans the lines in
    // between, which a plain dot would not.
    EXPECT_TRUE(watched(QStringLiteral("int32 1\\s+double 16[\\s\\S]*int32 2\\s+double 16[\\s\\S]*int32 3\\s+double 16")))
        << seen.toStdString();
    monitor.terminate();
    monitor.waitForFinished(3000);
    // The fake is shared by the suite, so the service is taken off the bus again, as it was at the
    // start.
    ASSERT_TRUE(fakes->setServiceRegistered(brannock::peers::coprocessorService, false));
}

} // namespace
