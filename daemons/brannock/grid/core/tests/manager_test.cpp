// The grid-settings manager on the real store with the real persistency daemon on a private
// bus, and the branding files in the scratch root.

#include "GridFixtures.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "grid/core/cGridSettingsManager.h"
#include "grid/core/iGridSettingsMQTT.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace V2G::GridSettings;
using namespace gridtest;

namespace {

// Used both as the service name and as the interface name in the busctl calls; the object path
// there is "/".
const QString kPmng = QStringLiteral("de.tolvik.PMNG");
const QString kConfigPath = QStringLiteral("/etc/config/branding/GridConfigurations.json");
const QString kDefaultsPath = QStringLiteral("/etc/config/branding/GridDefaults.json");
// Factory reset methods as the store keeps them. Together with onboarding, 2, 3 and 4 lead to the
// first-onboarding boot, while 1 and also 0 are treated as a normal reboot.
constexpr int kByWeb = 1, kByUds = 2, kByRotarySwitch = 3, kByInstaller = 4;

// Counts the calls the manager makes, so a test can tell the one-time set-up from a later publish
// without a broker.
struct RecordingMqtt : iGridSettingsMQTT
{
    int setups = 0;
    int publishes = 0;
    void setupMQTT() override { ++setups; }
    void publishGridCodeSettings() override { ++publishes; }
};

// Runs as a separate process against the private bus, so what it reads has really left this
// process. A timeout of ten seconds or a non-zero exit gives an empty string, which fails the
// prefix and equality checks of the callers.
QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A value of the daemon's database read by an outside client: busctl's reply line.
QString storedByBusctl(const QString& method, const QString& key)
{
    // A read needs a handle, so the outside client first registers under the same application name
    // as the manager's client. The reply is split into words and has to be exactly three, of which
    // the last is the handle.
    const QStringList registered =
        busctl({"call", kPmng, "/", kPmng, "registerToDB", "s", "Brannock"}).split(QLatin1Char(' '));
    if (registered.size() != 3)
        return QString();
    // The signature "us" sends the handle as an unsigned integer and the key as a string. The
    // reply starts with its own signature: "is" for a text read and "ii" for an integer read, each
    // followed by a status number and the value.
    return busctl({"call", kPmng, "/", kPmng, method, "us", registered.at(2), key});
}

// Holds the persistency daemon's process for the suite. running() tells whether a runner is held,
// not whether the process is alive, so stop() has to drop the runner for the next SetUp to start a
// new one.
class VaultKeeper
{
public:
    bool start()
    {
        return stationtest::startVaultKeeper(runner);
    }
    void stop()
    {
        runner->terminate();
        // Terminating is asynchronous. Waiting until the bus name is gone makes sure that the next
        // call of a test meets an absent service and not one that is still shutting down.
        stationtest::waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000);
        runner.reset();
    }
    bool running() const { return runner != nullptr; }
    std::unique_ptr<stationtest::DaemonRunner> runner;
};

// The daemon, the bus connection and the client are shared by the suite because starting them is
// slow, while the store, the recorder and the manager are new for each test. Store updates reach
// the manager through a queued connection, so a test writes to the store, calls settle() and then
// checks.
class Manager : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        stationtest::station();
        vault = new VaultKeeper;
        ASSERT_TRUE(vault->start());
        bus = new QDBusConnection(station::connectPrivateBus(QStringLiteral("grid")));
        proxy = new PersistencyDbusInterface(kPmng, QStringLiteral("/"), *bus);
        link = new cBusLink(*proxy);
        client = new PersClient::VaultClient(*link);
        // Registration needs a service that answers, so the link must have seen the daemon on the
        // bus first.
        ASSERT_TRUE(stationtest::waitFor([] { return link->isServiceAvailable(); }, 5000));
        ASSERT_TRUE(client->registerApp(QStringLiteral("Brannock")));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the client works on the link, the link on the proxy and the
        // proxy on the bus connection. The daemon goes last, when nobody talks to it any more.
        delete client;
        delete link;
        delete proxy;
        delete bus;
        vault->stop();
        delete vault;
    }

    void SetUp() override
    {
        // A test may have stopped the daemon to provoke write failures. The new process does not
        // know the client yet, so it has to be registered again.
        if (!vault->running()) {
            ASSERT_TRUE(vault->start());
            ASSERT_TRUE(stationtest::waitFor([] { return link->isServiceAvailable(); }, 5000));
            ASSERT_TRUE(client->registerApp(QStringLiteral("Brannock")));
        }
        // The daemon keeps its records from one test to the next. A left-over
        // CustomGridConfigurations, for example, would break the tests that expect no stored
        // record.
        for (const char* key : {"CustomGridConfigurations", "GridSettingsEnabled", "RevisionID"})
            client->deleteRecord(QString::fromLatin1(key));
        files(true, true);
        manager = make(db);
    }

    // Also used to build a second manager on another store, which plays the next process or the
    // next table row. The manager is the receiver of the connection, so the connection ends with
    // it.
    std::unique_ptr<cGridSettingsManager> make(cDatabase& store)
    {
        auto m = std::make_unique<cGridSettingsManager>(store, *client, kConfigPath, kDefaultsPath);
        m->setMqttClient(&mqtt);
        QObject::connect(&store, &iDatabase::sigUpdatedDatabaseData, m.get(), &cGridSettingsManager::onDatabaseUpdate,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        return m;
    }

    // Both files are removed first, so a false flag really means a missing file and no text from
    // an earlier test survives. An empty configurationText selects the fixture file and therefore
    // cannot be used to write an empty file.
    static void files(bool configurations, bool defaults, const QByteArray& configurationText = {})
    {
        const auto& root = stationtest::station().root;
        QFile::remove(root.file(kConfigPath));
        QFile::remove(root.file(kDefaultsPath));
        root.makeDir(QStringLiteral("/etc/config/branding"));
        if (configurations)
            root.writeFile(kConfigPath, configurationText.isEmpty() ? dataFile("GridConfigurations.json") : configurationText);
        if (defaults)
            root.writeFile(kDefaultsPath, dataFile("GridDefaults.json"));
    }

    // Runs the queued store updates through.
    static void settle()
    {
        // Several rounds leave room for updates that a handler queues while it is itself being
        // run.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    void boot(cDatabase& store, bool onboarding, int method)
    {
        // With the queued connection, both values are in the store before the manager handles the
        // first notification, so it never decides on the onboarding flag with an old reset method.
        store.setFactoryResetMethodStored(method);
        store.setOnBoarding(onboarding);
        settle();
    }

    // Starts from the manager's current settings and replaces one key, so a refusal or a change
    // can be traced to that key alone. The manager itself is not touched.
    QString settingsWith(const QString& key, const QJsonValue& value) const
    {
        QJsonObject json = object(manager->settings().SerializeToString());
        json[key] = value;
        return compact(json);
    }

    static VaultKeeper* vault;
    static QDBusConnection* bus;
    static PersistencyDbusInterface* proxy;
    static cBusLink* link;
    static PersClient::VaultClient* client;

    stationtest::LogCapture log;
    RecordingMqtt mqtt;
    cDatabase db;
    // Declared last and so destroyed first, while the store and the recorder it refers to still
    // exist.
    std::unique_ptr<cGridSettingsManager> manager;
};

VaultKeeper* Manager::vault = nullptr;
QDBusConnection* Manager::bus = nullptr;
PersistencyDbusInterface* Manager::proxy = nullptr;
cBusLink* Manager::link = nullptr;
PersClient::VaultClient* Manager::client = nullptr;

TEST_F(Manager, BootKindFollowsOnboardingAndTheStoredResetMethod)
{
    struct Row
    {
        bool onboarding;
        int method;
        eGridSettingsBootKind kind;
        const char* line;
    };
    // Onboarding alone is not enough: with method 0 or 1 the boot counts as a normal one. The last
    // row shows that a stored method without onboarding does not count either.
    const Row rows[] = {
        {true, kByUds, FirstOnboarding, "Factory Reset by Rotary Switch/UDS/Installer"},
        {true, kByRotarySwitch, FirstOnboarding, "Factory Reset by Rotary Switch/UDS/Installer"},
        {true, kByInstaller, FirstOnboarding, "Factory Reset by Rotary Switch/UDS/Installer"},
        {true, 0, NormalReboot, "Factory Reset by Web"},
        {true, kByWeb, NormalReboot, "Factory Reset by Web"},
        {false, kByUds, NormalReboot, "No Factory Reset"},
    };
    for (const Row& row : rows) {
        // A new store and manager for each row, so the boot kind decided for one row cannot leak
        // into the next.
        cDatabase store;
        auto m = make(store);
        log.clear();
        boot(store, row.onboarding, row.method);
        EXPECT_EQ(m->bootKind(), row.kind) << row.onboarding << " " << row.method;
        EXPECT_TRUE(log.contains("void V2G::GridSettings::cGridSettingsManager::onDatabaseUpdate(int) " + QString(row.line)))
            << log.dump().toStdString();
    }
}

TEST_F(Manager, FirstOnboardingShowsTheFileSettingsAndPicksTheCountrysDefaults)
{
    // Before any boot the defaults are a fixed placeholder text and not an empty one.
    EXPECT_EQ(manager->getGridDefaultSettings(), QStringLiteral("[{\"No_Content\":\"noContent\"}]"));
    boot(db, true, kByUds);
    ASSERT_TRUE(manager->isInitialized());
    EXPECT_TRUE(db.getGridSettingsToBeDisplayed());
    EXPECT_TRUE(db.getV2GGridConfigurationsUpdated());
    EXPECT_EQ(manager->settings(), loadedRecord());
    EXPECT_EQ(manager->getGridConfigurationSettings(), loadedRecord().SerializeToConfigurationSettingsString());
    // On first onboarding the settings come from the file and are offered for display; MQTT is not
    // set up at this point.
    EXPECT_EQ(mqtt.setups, 0);
    EXPECT_EQ(manager->getObservationTimeStartupCheck(), 60);

    // NL has no key of its own in the country table and maps to "Other". That entry is shared by
    // many countries, so both of its records must come out carrying the selected code, in "code"
    // as well as in "evseCountryInfo".
    db.setCurrentCountry("NL");
    settle();
    const QJsonArray other = QJsonDocument::fromJson(manager->getGridDefaultSettings().toUtf8()).array();
    ASSERT_EQ(other.size(), 2);
    for (const QJsonValue& entry : other) {
        EXPECT_EQ(entry["code"], QJsonValue("NL"));
        EXPECT_EQ(entry["defaults"]["evseCountryInfo"], QJsonValue("NL"));
        EXPECT_EQ(entry["defaults"]["pfSet"], QJsonValue(1));
    }
    // Parsing and writing the text again must give the same bytes, which pins the compact form
    // without blanks.
    EXPECT_EQ(manager->getGridDefaultSettings(), QString::fromUtf8(QJsonDocument(other).toJson(QJsonDocument::Compact)));

    db.setCurrentCountry("SE");
    settle();
    const QJsonArray sweden = QJsonDocument::fromJson(manager->getGridDefaultSettings().toUtf8()).array();
    // Sweden has its own key, so its array is handed out exactly as it stands in the defaults
    // file.
    EXPECT_EQ(sweden, object(dataFile("GridDefaults.json")).value("Sweden").toArray());

    // An unknown code and a known one in lower case both clear the defaults. Sweden's array from
    // the step before must not stay behind for the wrong country.
    for (const char* code : {"US", "de"}) {
        db.setCurrentCountry(code);
        settle();
        EXPECT_TRUE(manager->getGridDefaultSettings().isEmpty()) << code;
        EXPECT_TRUE(log.contains(QStringLiteral("The selected country is not included: ") + code));
    }
}

TEST_F(Manager, CountryTableIsExactAndCaseSensitive)
{
    QString key = "unchanged";
    log.clear();
    EXPECT_FALSE(cGridSettingsManager::mapCountry(key, "se"));
    // On failure the output argument keeps its old value, so a caller has to look at the return
    // value and not at the key.
    EXPECT_EQ(key, "unchanged");
    EXPECT_EQ(log.lines(QtWarningMsg),
              QStringList{"bool V2G::GridSettings::cGridSettingsManager::mapCountry(QString&, QString) "
                          "The selected country is not included: se"});
    EXPECT_TRUE(cGridSettingsManager::mapCountry(key, "GB"));
    EXPECT_EQ(key, "GreatBritain");
    // These 22 codes share one key. After the first pass the key already reads "Other", so it is
    // the returned true that proves the later codes are really in the table.
    for (const char* code : {"BG", "HR", "CY", "CZ", "EE", "FI", "GR", "HU", "IE", "LV", "LT", "LU", "MT", "NL", "PL",
                             "PT", "RO", "SK", "SI", "CH", "LI", "IS"}) {
        EXPECT_TRUE(cGridSettingsManager::mapCountry(key, code));
        EXPECT_EQ(key, "Other") << code;
    }
}

TEST_F(Manager, CountryMissingFromTheDefaultsFileEmptiesTheDefaults)
{
    boot(db, true, kByUds);
    // DK is a known code and maps to "Denmark", but the defaults file has no such key. This is a
    // different failure from an unknown code, with its own log lines and the same empty result.
    db.setCurrentCountry("DK");
    settle();
    EXPECT_TRUE(manager->getGridDefaultSettings().isEmpty());
    EXPECT_TRUE(log.contains("The Country not found Denmark"));
    EXPECT_TRUE(log.contains("Could not deserialize grid defaults string"));
}

TEST_F(Manager, MissingBrandingFileLeavesTheManagerUninitialised)
{
    // SetUp has already built the manager with both files present. Removing one now still has an
    // effect, because the files are read during the boot and not in the constructor.
    files(true, false);
    boot(db, true, kByInstaller);
    EXPECT_FALSE(manager->isInitialized());
    EXPECT_FALSE(db.getGridSettingsToBeDisplayed());
    EXPECT_TRUE(log.contains("default", QtCriticalMsg, "Could not open grid defaults file"));
    EXPECT_TRUE(log.contains("Error while reading grid settings files - cGridSettingsManager not initialized"));
    // Without initialisation an update is refused before its content matters: the text passed here
    // is the manager's own serialised state.
    EXPECT_FALSE(manager->updateGridConfigurations(manager->settings().SerializeToString()));
    EXPECT_TRUE(log.contains("cGridSettingsManager is not initialized"));
}

TEST_F(Manager, UnreadableConfigurationFileStillInitialises)
{
    // This is valid JSON with a number where the country text belongs, so opening the file works
    // and the conversion fails. Only a file that cannot be opened blocks initialisation; here the
    // manager starts with default-constructed settings.
    files(true, true, "{\"evseCountryInfo\": 1}");
    boot(db, true, kByUds);
    EXPECT_TRUE(manager->isInitialized());
    EXPECT_TRUE(db.getGridSettingsToBeDisplayed());
    EXPECT_EQ(manager->settings(), cGridSettings());
    EXPECT_TRUE(log.contains("Could not deserialize grid configurations string"));
}

TEST_F(Manager, CustomSettingsAreStoredAndComeBackAtANormalReboot)
{
    boot(db, true, kByUds);
    db.setGridSettingsEnabled(true);
    settle();
    // The text carries -0.25 for qSet, within its range of -0.5 to 0.5. The new value must show up
    // in the record, in the published text and in the daemon's database.
    ASSERT_TRUE(manager->updateGridConfigurations(settingsWith("qSet", -0.25)));
    EXPECT_EQ(manager->settings().qSet.value, -0.25);
    EXPECT_EQ(mqtt.setups, 1);
    EXPECT_EQ(object(manager->getGridConfigurationSettings()).value("qSet")["value"], QJsonValue(-0.25));

    const QString stored = storedByBusctl("readMsgFromDB", "CustomGridConfigurations");
    // Status 1 marks a value that was found; a missing record answers with a negative status, seen
    // elsewhere as "is -".
    EXPECT_TRUE(stored.startsWith("is 1 ")) << stored.toStdString();
    // The record is JSON inside a quoted busctl string, so each quote appears escaped. The keys
    // come out in alphabetical order, as QJsonObject keeps them.
    EXPECT_TRUE(stored.contains("\\\"qSet\\\":{\\\"max\\\":0.5,\\\"min\\\":-0.5,\\\"resolution\\\":0.01,\\\"unit\\\":"
                                "\\\"pu\\\",\\\"value\\\":-0.25}"))
        << stored.toStdString();
    EXPECT_EQ(storedByBusctl("readIntFromDB", "GridSettingsEnabled"), "ii 1 1");

    // The next process: a new store and manager, no onboarding.
    cDatabase next;
    // The second manager gets its own recorder before it boots, so the set-up already counted for
    // the first one cannot be mistaken for its own.
    RecordingMqtt nextMqtt;
    auto reboot = make(next);
    reboot->setMqttClient(&nextMqtt);
    boot(next, false, 0);
    ASSERT_TRUE(reboot->isInitialized());
    // A normal reboot restores the stored record and not the branding file: qSet is still -0.25
    // although the file has another value.
    EXPECT_EQ(reboot->settings(), manager->settings());
    EXPECT_TRUE(next.getGridSettingsEnabled());
    EXPECT_FALSE(next.getGridSettingsToBeDisplayed());
    EXPECT_EQ(nextMqtt.setups, 1);
    // The published country is taken from the store, and the new store has none yet. The settings
    // record itself is unaffected, as the comparison above shows.
    EXPECT_EQ(object(reboot->getGridConfigurationSettings()).value("evseCountryInfo"), QJsonValue(""));
}

TEST_F(Manager, NormalRebootWithoutStoredSettingsStaysUninitialisedButSetsUpMqtt)
{
    // Only the enabled flag is in the database, without a settings record. The flag alone is
    // enough for the MQTT set-up, while the missing record keeps the manager uninitialised.
    ASSERT_TRUE(client->storeValue("GridSettingsEnabled", 1, true, true, PersClient::SurviveFlagSet));
    boot(db, false, 0);
    EXPECT_FALSE(manager->isInitialized());
    EXPECT_FALSE(db.getGridSettingsToBeDisplayed());
    EXPECT_EQ(mqtt.setups, 1);
    EXPECT_TRUE(log.contains("Couldn't read grid configurations from persistency"));
}

TEST_F(Manager, ChangesThatCannotBeStoredAreRolledBack)
{
    boot(db, true, kByUds);
    const cGridSettings before = manager->settings();
    const QString published = manager->getGridConfigurationSettings();

    // No settle() is needed, because the manager asks the store for this flag at the moment of the
    // update.
    db.setFactoryResetOngoing(true);
    EXPECT_FALSE(manager->updateGridConfigurations(settingsWith("pfSet", 0.9)));
    EXPECT_TRUE(log.contains("Factory reset Ongoing and cannot store gridSettings data into persistency"));
    EXPECT_EQ(manager->settings(), before);
    // The refusal comes before the write: the daemon still has no record under this key.
    EXPECT_EQ(storedByBusctl("readMsgFromDB", "CustomGridConfigurations").left(4), "is -");
    db.setFactoryResetOngoing(false);

    QJsonObject message = mqttMessage();
    // toObject() returns a copy, so the changed inner object has to be put back into the message.
    QJsonObject inner = message["GridcodeSettings"].toObject();
    inner["PF_Set"] = 0.9;
    message["GridcodeSettings"] = inner;

    // From here on writes fail at the daemon. The request with 0.9 is the same as before, so the
    // other log line shows that a different branch refused it.
    vault->stop();
    EXPECT_FALSE(manager->updateGridConfigurations(settingsWith("pfSet", 0.9)));
    EXPECT_TRUE(log.contains("Persistency couldn't store grid configurations"));
    EXPECT_FALSE(manager->updateGridConfigurationsFromMQTT(compact(message)));
    // Neither the direct update nor the one from MQTT may leave 0.9 behind, neither in the record
    // nor in the published text. Otherwise the station would run on values that are lost at the
    // next reboot.
    EXPECT_EQ(manager->settings(), before);
    EXPECT_EQ(manager->getGridConfigurationSettings(), published);
    EXPECT_FALSE(db.getGridCodeV2GParametersChanged());
    // A revision that cannot be read gives -1, which stays distinct from the 0 given for a stored
    // text that is no number.
    EXPECT_EQ(manager->getRevision(), -1);
    EXPECT_TRUE(log.contains("Couldn't read RevisionID from persistency"));
}

TEST_F(Manager, RefusedSettingsLeaveEverything)
{
    boot(db, true, kByUds);
    const cGridSettings before = manager->settings();
    // controlMode has to be a whole number, so 1.5 is refused during conversion and the running
    // record is never replaced.
    EXPECT_FALSE(manager->updateGridConfigurations(settingsWith("controlMode", 1.5)));
    EXPECT_TRUE(log.contains("[cGridSettings] DeserializeFromJSONObject controlMode is not an integer"));
    EXPECT_TRUE(log.contains("bool V2G::GridSettings::cGridSettingsManager::updateGridConfigurations(const QString&) "
                             "Could not deserialize grid configurations string"));
    EXPECT_EQ(manager->settings(), before);
    EXPECT_EQ(mqtt.setups, 0);
}

TEST_F(Manager, GridSettingsEnabledPatchesOnlyThePublishedCountry)
{
    boot(db, true, kByUds);
    db.setCurrentCountry("AT");
    db.setGridSettingsEnabled(false);
    settle();
    // When disabled, the published country is a single blank and not an empty text.
    EXPECT_EQ(object(manager->getGridConfigurationSettings()).value("evseCountryInfo"), QJsonValue(" "));
    EXPECT_EQ(storedByBusctl("readIntFromDB", "GridSettingsEnabled"), "ii 1 0");
    db.setGridSettingsEnabled(true);
    settle();
    EXPECT_EQ(object(manager->getGridConfigurationSettings()).value("evseCountryInfo"), QJsonValue("AT"));
    // The published text now shows AT from the store, while the record keeps the DE it was loaded
    // with. The patch is applied to the output only.
    EXPECT_EQ(manager->settings().evseCountryInfo, "DE");
    EXPECT_EQ(storedByBusctl("readIntFromDB", "GridSettingsEnabled"), "ii 1 1");
}

TEST_F(Manager, GridAllowanceSetsServiceUnavailableAndAnnouncesItWhenEnabled)
{
    boot(db, true, kByUds);
    struct Row
    {
        bool charging, discharging, unavailable;
    };
    // The service is unavailable only when neither charging nor discharging is allowed; one
    // permission is enough to keep it available.
    const Row rows[] = {{true, false, false}, {false, false, true}, {false, true, false}, {true, true, false}};
    for (bool enabled : {false, true}) {
        db.setGridSettingsEnabled(enabled);
        settle();
        for (const Row& row : rows) {
            const bool previous = manager->settings().evseServiceUnavailable;
            const int publishes = mqtt.publishes;
            GridAllowance allowance;
            allowance.chargingAllowed = row.charging;
            allowance.dischargingAllowed = row.discharging;
            allowance.bptAllowed = !db.getGridAllowance().bptAllowed;  // always a change for the store
            db.setGridAllowance(allowance);
            settle();
            EXPECT_EQ(manager->settings().evseServiceUnavailable, row.unavailable);
            // A publish needs both the enabled flag and a changed value. In the enabled pass the
            // rows give false, true, false, false after a starting value of false, so the second
            // and third row publish once each. In the disabled pass the value follows silently.
            EXPECT_EQ(mqtt.publishes - publishes, enabled && previous != row.unavailable ? 1 : 0)
                << enabled << row.charging << row.discharging;
        }
    }
}

TEST_F(Manager, RevisionIsADecimalText)
{
    ASSERT_TRUE(manager->setRevision(7));
    EXPECT_EQ(manager->getRevision(), 7);
    EXPECT_EQ(storedByBusctl("readMsgFromDB", "RevisionID"), "is 1 \"7\"");
    // A text that is no number reads as 0 and not as a failure, since the record itself was found.
    ASSERT_TRUE(client->storeValue("RevisionID", QStringLiteral("abc"), true, true, PersClient::SurviveFlagSet));
    EXPECT_EQ(manager->getRevision(), 0);
}

TEST_F(Manager, MqttCorrelationDataAndMessage)
{
    struct Row
    {
        const char* message;
        int revision;
        bool valid;
    };
    // The CorrelationId decides whether a message is valid. The revision may be a number or a
    // text; 3.5, "x" or no revision at all become 0 in a valid message, while an invalid one
    // reports -1.
    const Row rows[] = {
        {R"({"CorrelationId":"a","Revision":3})", 3, true},
        {R"({"CorrelationId":"a","Revision":"3"})", 3, true},
        {R"({"CorrelationId":"a","Revision":3.5})", 0, true},
        {R"({"CorrelationId":"a","Revision":"x"})", 0, true},
        {R"({"CorrelationId":"a"})", 0, true},
        {R"({"Revision":3})", -1, false},
        {R"([1])", -1, false},
    };
    for (const Row& row : rows) {
        const MQTTMsgSettings read = manager->ValidateMQTTGridSettings(row.message);
        EXPECT_EQ(read.revision, row.revision) << row.message;
        EXPECT_EQ(read.valid, row.valid) << row.message;
    }
    EXPECT_TRUE(log.contains("the grid settings are not valid, No CorrelationId"));
    const MQTTMsgSettings timed = manager->ValidateMQTTGridSettings(R"({"CorrelationId":"id","Time":"t1"})");
    EXPECT_EQ(timed.correlationId, "id");
    EXPECT_EQ(timed.time, "t1");

    boot(db, true, kByUds);
    MQTTMsgSettings correlation;
    correlation.correlationId = "c-1";
    correlation.time = "2026-01-01T00:00:00.000+00:00";
    correlation.revision = 4;
    QString message;
    ASSERT_TRUE(manager->createMQTTGridSettingsMessage(correlation, message));
    // The revision is read as number or text but written as text, and the message is indented by
    // four blanks.
    EXPECT_TRUE(message.contains("\n    \"Revision\": \"4\",\n")) << message.toStdString();
    const QJsonObject json = object(message);
    EXPECT_EQ(json.value("CorrelationId"), QJsonValue("c-1"));
    EXPECT_EQ(json.value("GridcodeSettings")["Q_Set"], QJsonValue(0));
    EXPECT_EQ(json.value("EVSE_Service_Unavailable"), QJsonValue(false));
}

TEST_F(Manager, MqttUpdateIsStoredAndAnnouncedOnlyWhenSomethingChanged)
{
    boot(db, true, kByUds);
    db.setGridCodeV2GParametersChanged(false);
    // The message repeats the loaded settings. It succeeds, yet nothing is written and the change
    // flag stays down, so a repeated broker message costs no write and starts no follow-up.
    EXPECT_TRUE(manager->updateGridConfigurationsFromMQTT(compact(mqttMessage())));
    EXPECT_FALSE(db.getGridCodeV2GParametersChanged());
    EXPECT_TRUE(storedByBusctl("readMsgFromDB", "CustomGridConfigurations").startsWith("is -"));

    QJsonObject message = mqttMessage();
    message["EVSE_Country_Info"] = "AT";
    EXPECT_TRUE(manager->updateGridConfigurationsFromMQTT(compact(message)));
    EXPECT_TRUE(db.getGridCodeV2GParametersChanged());
    EXPECT_EQ(manager->settings().evseCountryInfo, "AT");
    EXPECT_TRUE(storedByBusctl("readMsgFromDB", "CustomGridConfigurations").contains("\\\"evseCountryInfo\\\":\\\"AT\\\""));

    QJsonObject refused = mqttMessage();
    QJsonObject inner = refused["GridcodeSettings"].toObject();
    inner["Control_Mode"] = 1.5;
    refused["GridcodeSettings"] = inner;
    // The refused message still carries its original country, so AT afterwards shows that not even
    // the acceptable part of it was taken over.
    EXPECT_FALSE(manager->updateGridConfigurationsFromMQTT(compact(refused)));
    EXPECT_TRUE(log.contains("[cGridSettings] DeserializeFromMQTTJSONObject Control_Mode is not an integer"));
    EXPECT_EQ(manager->settings().evseCountryInfo, "AT");
}

TEST_F(Manager, KeysSurviveAFactoryResetOfThePersistencyService)
{
    boot(db, true, kByUds);
    db.setGridSettingsEnabled(true);
    settle();
    // The direct update stores even unchanged settings, unlike the MQTT path, so this creates the
    // record the test needs.
    ASSERT_TRUE(manager->updateGridConfigurations(manager->settings().SerializeToString()));
    ASSERT_TRUE(manager->setRevision(12));
    // The counterpart without the survive flag. Its disappearance proves that the reset really
    // deleted something; otherwise the checks on the surviving keys would mean nothing.
    ASSERT_TRUE(client->storeValue("Scratch", QStringLiteral("gone"), true, true, PersClient::SurviveFlagCleared));

    ASSERT_TRUE(client->factoryReset(false));
    EXPECT_TRUE(storedByBusctl("readMsgFromDB", "Scratch").startsWith("is -"));
    EXPECT_TRUE(storedByBusctl("readMsgFromDB", "CustomGridConfigurations").startsWith("is 1 "));
    EXPECT_EQ(storedByBusctl("readIntFromDB", "GridSettingsEnabled"), "ii 1 1");
    EXPECT_EQ(storedByBusctl("readMsgFromDB", "RevisionID"), "is 1 \"12\"");
}

} // namespace
