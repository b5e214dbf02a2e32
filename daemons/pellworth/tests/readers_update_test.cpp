// The update-controller reader against the stand-in's "/UpdateController" on the private bus:
// the read order at service start, the progress shown per update state, the state texts and
// the two update records.

#include "ReaderHarness.h"

#include "readers/cUpdateControllerReader.h"

#include "stationtest/LogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The service name and the interface name differ here: this one is put on and off the bus, while
// kUpdate addresses the properties and signals.
const QString kSysCtrl = QStringLiteral("de.Velmora.systemController");
const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");

// The peers come from the harness and outlive a single test, so what one test stores is still
// served in the next until SetUp stores its own values.
standin::StandinClient& outside()
{
    return sharedPeers();
}

bool setRegistered(bool on)
{
    return setServiceOnBus(outside(), kSysCtrl, on);
}

// Builds the record of available files, varying only the fields the tests turn on. Source 1 makes
// the update a manual one, and an empty path means there is nothing to install. The remaining
// fields are there so that the record is complete, as one with missing keys is refused.
QString filesInfo(int source, const QString& path, const QString& version, const QString& notes)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"DownloadTime", "2026-03-01T10:00:00Z"},
                                                       {"DownloadSource", source},
                                                       {"PathToFiles", path},
                                                       {"Version", version},
                                                       {"BuildTag", "b7"},
                                                       {"ReleaseNotes", notes},
                                                       {"backwardsCompatible", 1}})
                                 .toJson(QJsonDocument::Compact));
}

// The calls of a service start with valid records: ongoing, the state with both records, its
// progress, the two switches, both records again.
constexpr int kStartCalls = 13;

// Time is written as a plain date text and must reach the store in ISO form: "Sun Feb 1 08:30:00
// 2026" becomes "2026-02-01T08:30:00Z". Of the other fields, only the version and the notes show
// up in the recorded calls.
const QString kLastUpdate = QStringLiteral(
    R"({"Time":"Sun Feb 1 08:30:00 2026","UpdateSource":3,"Version":"1.4.0","BuildTag":"b5","ReleaseNotes":"fixes",)"
    R"("ID":4,"State":13,"OnGoing":0,"IsPWRFlashingRetry":0,"IsRollBack":0,"LastError":{"dtc":0,"ErrorMsg":""}})");

// The calls made for everything signalled before: the marker signal sent last is handled last.
QStringList settled(cRecordingDatabase& store)
{
    // The served autoUpdate is false, so a read of the property records "(false)" and cannot be
    // taken for the marker. The store must have been cleared since the last use, or the old marker
    // would end the wait at once.
    const QString marker = QStringLiteral("SetSwUpdateAutoUpdate(true)");
    // The function returns a list and so cannot use a fatal assertion. A signal that was not sent,
    // or not seen within 5 s, comes back as a text that shows up in the caller's failed
    // comparison.
    if (!outside().emitSignal(kUpdate, "autoUpdateChanged", {true})
        || !stationtest::waitFor([&] { return store.calls().contains(marker); }, 5000))
        return {QStringLiteral("no marker")};
    QStringList calls = store.calls();
    // Without the marker, callers compare just the calls they caused themselves.
    calls.removeAll(marker);
    return calls;
}

// Starts the reader with the service on the bus and waits for its reads.
struct UpdateReaderTest : ::testing::Test
{
    // Puts the service up and serves an idle controller with both switches off and two valid
    // records. The reader is created in each test body, after the test has changed whatever the
    // first read should meet.
    void SetUp() override
    {
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(setRegistered(true));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "isUpdateOngoing", false));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "autoUpdate", false));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "updateState", 0));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "swUpdateProgress", 0));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "autoDownload", false));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "updateFilesInfo", filesInfo(3, "/data/up", "2.0.0", "new")));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "lastUpdate", kLastUpdate));
    }

    stationtest::LogCapture log;
    // Bound while the fixture is built, so the peers are fetched before SetUp runs.
    standin::StandinClient& sim = outside();
    cRecordingDatabase store;
};

TEST_F(UpdateReaderTest, ReadsAtStartInOrderAndFollowsAScenarioWalkThroughARestart)
{
    // These replace the idle values and must be stored before the reader starts. State 4 with a
    // raw progress of 20 is shown as 18, and source 1 makes the update manual.
    ASSERT_TRUE(sim.storeProperty(kUpdate, "isUpdateOngoing", true));
    ASSERT_TRUE(sim.storeProperty(kUpdate, "updateState", 4));
    ASSERT_TRUE(sim.storeProperty(kUpdate, "swUpdateProgress", 20));
    ASSERT_TRUE(sim.storeProperty(kUpdate, "updateFilesInfo", filesInfo(1, "/data/up", "2.0.0", "new")));
    cReaderThread<cUpdateControllerReader> reader(store);

    // Ongoing, the state (which reads both records), its progress, the switches, both records.
    const QString full = "2.0.0|new|1.4.0|2026-02-01T08:30:00Z|fixes";
    // The records come before the state that caused them to be read, so whoever sees the new state
    // already finds them in the store. State 4 sets no progress of its own; the single 18 comes
    // from the separate progress read.
    const QStringList start{"SetSwUpdateOngoing(true)",
                            "SetUpdateAvailable(true)", "SetSWUpdateInfo(2.0.0|new|||)",
                            "SetSwUpdateSource(manualUpdate)", "SetSWUpdateInfo(" + full + ")",
                            "SetSwUpdateState(installing)",
                            "SetSwUpdateProgress(18)",
                            "SetSwUpdateAutoUpdate(false)",
                            "SetSystemUpdateAutoDownloadEnabledStatus(false)",
                            "SetUpdateAvailable(true)", "SetSWUpdateInfo(" + full + ")", "SetSwUpdateSource(manualUpdate)",
                            "SetSWUpdateInfo(" + full + ")"};
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= start.size(); }, 5000))
        << qPrintable(store.calls().join('\n'));
    EXPECT_EQ(store.calls(), start);

    // The stand-in walks the state and the progress as an update does.
    QTemporaryDir dir;
    QFile scenario(dir.filePath("walk.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    QJsonArray steps;
    int after = 0;
    // The steps fall due 20, 40, 60 and 80 ms after the start, as the counter grows with each one.
    for (const auto& [property, value] : std::initializer_list<std::pair<const char*, int>>{
             {"updateState", 5}, {"swUpdateProgress", 30}, {"updateState", 9}, {"updateState", 13}})
        steps.append(QJsonObject{{"afterMs", after += 20},
                                 {"set", QJsonObject{{"interface", kUpdate}, {"property", property}, {"value", value}}}});
    scenario.write(QJsonDocument(QJsonObject{{"steps", steps}}).toJson());
    // Closing writes out the buffered text, which has to be in the file before the peers load it.
    scenario.close();
    // Cleared before the scenario is loaded, as its first step is due after only 20 ms.
    store.clear();
    ASSERT_TRUE(sim.loadScenario(scenario.fileName())) << qPrintable(sim.lastError());
    // The last step's state is waited for first; settled() then makes sure that the progress set
    // after it is in as well.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return store.calls().contains("SetSwUpdateState(installSucceeded)"); }, 5000));
    // State 5 sets 75 itself, and the raw 30 that follows is shown as 75 again. States 9 and 13
    // bring their own 90 and 100.
    EXPECT_EQ(settled(store).filter(QRegularExpression("^SetSwUpdate(State|Progress)")),
              (QStringList{"SetSwUpdateState(installing)", "SetSwUpdateProgress(75)", "SetSwUpdateProgress(75)",
                           "SetSwUpdateState(rebooting)", "SetSwUpdateProgress(90)",
                           "SetSwUpdateState(installSucceeded)", "SetSwUpdateProgress(100)"}));

    // Gone: the values stay. Back: everything read again, the state now 13.
    store.clear();
    // The log line shows that the reader has noticed the stop, so the status read after it is the
    // one kept past the stop.
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cUpdateControllerReader] Service was stopped during runtime"); }, 5000));
    EXPECT_EQ(store.GetSwUpdateStatusJson(), (QJsonObject{{"state", "installSucceeded"}, {"progress", 100}}));
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls().contains("SetSwUpdateProgress(100)"); }, 5000));
    // Two calls with 100: state 13 sets it itself, and the separate progress read of the service
    // start maps the raw value to 100 once more.
    EXPECT_EQ(settled(store).filter(QRegularExpression("^SetSwUpdate(State|Progress)")),
              (QStringList{"SetSwUpdateState(installSucceeded)", "SetSwUpdateProgress(100)", "SetSwUpdateProgress(100)"}));
}

// One state and what must be seen of it. The progress values are raw numbers signalled after the
// state, and shown holds the state and progress setters with the leading "SetSwUpdate" cut off.
struct sWalk
{
    const char* what;
    bool autoDownload;
    int state;
    QList<int> progress;
    QStringList shown;
};

TEST_F(UpdateReaderTest, ShowsTheProgressAndTheTextOfEachState)
{
    // Some states set a progress on entry, such as 3, 5 and 8; others, such as 1, 4 and 10, show
    // one only when a raw value comes. In state 4 raw values are squeezed into 5 to 50 (20 gives
    // 18, 49 gives 38, 100 stays at 50), states 2 and 5 hold a fixed number, and states 1, 7 and
    // 10 pass the value through. Unknown states give an empty text and pass it through too. State
    // 15 stores no state at all while automatic download is on.
    const sWalk walks[] = {
        {"installing files", false, 4, {0, 20, 49, 50, 100},
         {"State(installing)", "Progress(5)", "Progress(18)", "Progress(38)", "Progress(50)", "Progress(50)"}},
        {"installing, fixed", false, 5, {30}, {"State(installing)", "Progress(75)", "Progress(75)"}},
        {"preparing", false, 2, {40}, {"State(installing)", "Progress(0)", "Progress(0)"}},
        {"unpacking", false, 3, {}, {"State(installing)", "Progress(5)"}},
        {"finishing", false, 6, {}, {"State(installing)", "Progress(75)"}},
        {"install started", false, 1, {33}, {"State(installing)", "Progress(33)"}},
        {"reboot", false, 8, {}, {"State(rebooting)", "Progress(50)"}},
        {"second reboot", false, 9, {}, {"State(rebooting)", "Progress(90)"}},
        {"succeeded", false, 13, {}, {"State(installSucceeded)", "Progress(100)"}},
        {"failed", false, 7, {12}, {"State(installFailed)", "Progress(12)"}},
        {"backend download", false, 10, {61}, {"State(downloadingFromBackend)", "Progress(61)"}},
        {"backend failed", false, 11, {}, {"State(downloadFromBackendFailed)"}},
        {"pending", false, 12, {}, {"State(pending)"}},
        {"postponed", false, 14, {}, {"State(postponed)"}},
        {"ready, downloads itself", true, 15, {}, {}},
        {"ready, waits for the user", false, 15, {}, {"State(readyToDownload)"}},
        {"unknown state", false, 42, {30}, {"State()", "Progress(30)"}},
        {"negative state", false, -1, {}, {"State()"}},
        {"idle", false, 0, {80}, {"State(idle)", "Progress(0)"}},
    };
    cReaderThread<cUpdateControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kStartCalls; }, 5000));
    // Before any state was told, a raw progress shows as in state 0.
    store.clear();
    ASSERT_TRUE(sim.emitSignal(kUpdate, "swUpdateProgressChanged", {37}));
    EXPECT_EQ(settled(store), QStringList{"SetSwUpdateProgress(0)"});

    for (const sWalk& walk : walks) {
        SCOPED_TRACE(walk.what);
        // The switch through its signal, whose argument the reader ignores for the property.
        ASSERT_TRUE(sim.storeProperty(kUpdate, "autoDownload", walk.autoDownload));
        ASSERT_TRUE(sim.emitSignal(kUpdate, "autoDownloadChanged", {!walk.autoDownload}));
        const QString autoDownload =
            QString("SetSystemUpdateAutoDownloadEnabledStatus(%1)").arg(walk.autoDownload ? "true" : "false");
        // The newest call is what counts, as older ones may still be in the store. The switch must
        // have arrived before the clear() and the state signal, because state 15 is shown or left
        // out depending on it.
        ASSERT_TRUE(stationtest::waitFor([&] { return store.calls().endsWith(autoDownload); }, 5000));
        store.clear();
        ASSERT_TRUE(sim.emitSignal(kUpdate, "updateStateChanged", {walk.state}));
        for (int p : walk.progress)
            ASSERT_TRUE(sim.emitSignal(kUpdate, "swUpdateProgressChanged", {p}));
        const QStringList calls = settled(store);
        QStringList shown = calls.filter(QRegularExpression("^SetSwUpdate(State|Progress)\\("));
        // Cuts the common beginning so that the calls match the short form in the table.
        shown.replaceInStrings(QRegularExpression("^SetSwUpdate"), QString());
        EXPECT_EQ(shown, walk.shown) << qPrintable(calls.join('\n'));
        // Both records are read again on every state change.
        EXPECT_EQ(calls.filter("SetSWUpdateInfo(").size(), 2) << qPrintable(calls.join('\n'));
        EXPECT_EQ(calls.filter("SetSwUpdateSource(backendUpdate)").size(), 1) << qPrintable(calls.join('\n'));
    }
}

TEST_F(UpdateReaderTest, TakesTheAvailableAndLastUpdateRecordsOnlyWhenValid)
{
    cReaderThread<cUpdateControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kStartCalls; }, 5000));
    // A state change makes the reader fetch both records again, so this is how a newly stored
    // record is brought in. State 12 suits this because it adds no progress call.
    const auto afterState = [&] {
        store.clear();
        return sim.emitSignal(kUpdate, "updateStateChanged", {12}) ? settled(store) : QStringList{"no signal"};
    };
    // Drops the state call, leaving only what the two records caused.
    const auto records = [](QStringList calls) {
        return calls.filter(QRegularExpression("^Set(UpdateAvailable|SWUpdateInfo|SwUpdateSource)\\("));
    };

    // Only a local file is a manual update; every other source comes from the backend.
    const std::pair<int, const char*> sources[] = {
        {0, "backendUpdate"}, {1, "manualUpdate"}, {2, "backendUpdate"}, {3, "backendUpdate"}};
    for (const auto& [source, text] : sources) {
        ASSERT_TRUE(sim.storeProperty(kUpdate, "updateFilesInfo", filesInfo(source, "/data/up", "2.1.0", "n")));
        EXPECT_EQ(records(afterState()).filter("SetSwUpdateSource("),
                  QStringList{QString("SetSwUpdateSource(%1)").arg(text)}) << source;
    }

    // No files: not available, but version and notes are kept.
    ASSERT_TRUE(sim.storeProperty(kUpdate, "updateFilesInfo", filesInfo(2, "", "2.2.0", "later")));
    EXPECT_EQ(records(afterState()),
              (QStringList{"SetUpdateAvailable(false)", "SetSWUpdateInfo(2.2.0|later|1.4.0|2026-02-01T08:30:00Z|fixes)",
                           "SetSwUpdateSource(backendUpdate)",
                           "SetSWUpdateInfo(2.2.0|later|1.4.0|2026-02-01T08:30:00Z|fixes)"}));
    EXPECT_FALSE(store.GetUpdateAvailable());

    // Texts that are no valid record store nothing; only the last update says so.
    const QString badFiles[] = {"not json", "[]", filesInfo(4, "/data/up", "9.9.9", "x"), "{\"Version\":\"9.9.9\"}"};
    for (const QString& bad : badFiles) {
        ASSERT_TRUE(sim.storeProperty(kUpdate, "updateFilesInfo", bad));
        ASSERT_TRUE(sim.storeProperty(kUpdate, "lastUpdate", bad));
        // The log gathers over the whole test, so the warnings are counted before and after: each
        // bad text must add exactly one.
        const int warnings = log.lines(QtWarningMsg).filter("[cUpdateControllerReader] Could not deserialize last update").size();
        EXPECT_EQ(records(afterState()), QStringList{}) << qPrintable(bad);
        EXPECT_EQ(log.lines(QtWarningMsg).filter("[cUpdateControllerReader] Could not deserialize last update").size(),
                  warnings + 1);
    }
    // Still the values of the last valid records. A 9.9.9 here would mean that part of a refused
    // record had been taken over.
    EXPECT_EQ(store.GetSWUpdateInfo().availableUpdate.version, "2.2.0");
    EXPECT_EQ(store.GetSWUpdateInfo().lastUpdate.version, "1.4.0");
}

TEST_F(UpdateReaderTest, WithoutTheServiceSaysSoTwiceAndReadsOnRegistration)
{
    // Takes down the name that SetUp has just put up, before the reader is created.
    ASSERT_TRUE(setRegistered(false));
    cReaderThread<cUpdateControllerReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.lines(QtWarningMsg).contains("[cUpdateControllerReader] dbus is not registered!!!"); }, 5000));
    // The same text is logged at two levels, once as a warning and once as information. This check
    // does not wait, so the information line must be out by the time the warning is seen.
    EXPECT_TRUE(log.lines(QtInfoMsg).contains("[cUpdateControllerReader] dbus is not registered!!!"));
    EXPECT_EQ(store.count(), 0);
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= kStartCalls; }, 5000));
    EXPECT_EQ(store.calls().first(), "SetSwUpdateOngoing(false)");
    // The state must be read once for the registration, not once for each of the two messages.
    EXPECT_EQ(store.calls().filter("SetSwUpdateState(").size(), 1);
}

TEST_F(UpdateReaderTest, AnInvalidProxyStoresNothingAndEachReadSaysSo)
{
    // Without the service on the bus, the proxy that the reader is started with is not valid.
    ASSERT_TRUE(setRegistered(false));
    // The first line comes from the start slot and the next seven from the single reads, in the
    // order of a normal start. A failed read does not end the sequence. Each record is named only
    // once, as the failed state read does not go on to fetch them.
    EXPECT_EQ(linesOfInvalidStart<cUpdateControllerReader>(store, "[cUpdateControllerReader]"),
              (QStringList{"[cUpdateControllerReader] Got service started from updateInterface but interface is not valid",
                           "[cUpdateControllerReader] readIsUpdateOngoing read problem!",
                           "[cUpdateControllerReader] readSwUpdateState read problem!",
                           "[cUpdateControllerReader] readSwUpdateProgress read problem!",
                           "[cUpdateControllerReader] readAutoInstall - issue with UpdateControllerInterface",
                           "[cUpdateControllerReader] readSystemUpdateAutoDownloadreadproblem!",
                           "[cUpdateControllerReader] readUpdateFilesInfo read problem!",
                           "[cUpdateControllerReader] readLastUpdate read problem!"}));
    EXPECT_EQ(store.count(), 0);
}

} // namespace
