// The system-controller reader: the connection details of a network profile as a table; against
// the stand-in's system controller through the real store and configuration: the full read and
// its restart, the followed signals, the write-backs with dbus-monitor as the witness of the
// wire, the priority exchange both ways with its loop guard, and no secret in the log.

#include "ServicesFixture.h"

#include "readers/CDBSysCtrlSync.h"

#include "clients/branding/cBranding.h"
#include "stationtest/DbusMonitor.h"

#include <QFile>
#include <QJsonDocument>

using namespace olvtest;

namespace {

const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kLanguage = QStringLiteral("de.Velmora.sysCtrl.LanguageController");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kConfig = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct ProfileCase
{
    const char* name;
    const char* url;
    int version;
    bool tls;
    const char* user;     // of the profile
    const char* password; // of the profile
    const char* serverUrl;
    int port;
    const char* cpId;
    const char* username;
    const char* passwordOut;
    const char* ocppVersion;
};

class ProfileDetails : public ::testing::TestWithParam<ProfileCase>
{
};

TEST_P(ProfileDetails, FollowTheUrlRulesAndKeepTheStoredRest)
{
    const ProfileCase& c = GetParam();
    ocpp::type::NetworkConnectionProfileType profile;
    profile.configurationSlot = 2;
    profile.ocppCsmsUrl = QString::fromUtf8(c.url);
    profile.ocppVersion = c.version;
    profile.useTls = c.tls;
    profile.user = QString::fromUtf8(c.user);
    profile.password = QString::fromUtf8(c.password);
    ocpp::data::OcppConnectionDetails stored;
    stored.EvseId = QStringLiteral("DE*STA*E0001");
    stored.ResponseTimeoutInterval = 45;
    stored.Username = QStringLiteral("old");
    stationtest::LogCapture log;
    const ocpp::data::OcppConnectionDetails d = CDBSysCtrlSync::buildOcppConnectionDetails(profile, stored);
    EXPECT_EQ(d.ServerUrl, QString::fromUtf8(c.serverUrl));
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.CpId, QString::fromUtf8(c.cpId));
    EXPECT_EQ(d.Username, QString::fromUtf8(c.username));
    EXPECT_EQ(d.Password, QString::fromUtf8(c.passwordOut));
    EXPECT_EQ(d.OcppVersion, QString::fromUtf8(c.ocppVersion));
    EXPECT_EQ(d.TlsEnabled, c.tls);
    EXPECT_EQ(d.EvseId, QStringLiteral("DE*STA*E0001"));
    EXPECT_EQ(d.ResponseTimeoutInterval, 45);
    if (c.port == 80 || c.port == 443) {
        EXPECT_TRUE(log.contains(QStringLiteral("[CDBSysCtrlSync] could not find port in csms url. Use port %1 based on "
                                                "isTlsEnabled = %2")
                                     .arg(c.port)
                                     .arg(c.tls ? "true" : "false")))
            << qPrintable(log.dump());
    }
    if (*c.passwordOut)
        EXPECT_FALSE(log.contains(QString::fromUtf8(c.passwordOut)));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileDetails,
    ::testing::Values(
        ProfileCase{"PortAndPercent", "wss://csms.example:8443/ocpp/CP%2001/", 2, true, "", "", "wss://csms.example/ocpp",
                    8443, "CP", "", "", "1.6"},
        ProfileCase{"NoPortWithTls", "wss://csms.example/ocpp/CP1", 2, true, "", "", "wss://csms.example/ocpp", 443, "CP1",
                    "", "", "1.6"},
        ProfileCase{"NoPortWithoutTls", "ws://csms.example/ocpp/CP1", 3, false, "", "", "ws://csms.example/ocpp", 80,
                    "CP1", "", "", "2.0.1"},
        ProfileCase{"CredentialsOfTheUrl", "wss://op%40x:s3cr%3At@csms.example/ocpp/CP2", 2, true, "", "",
                    "wss://csms.example/ocpp", 443, "CP2", "op@x", "s3cr:t", "1.6"},
        ProfileCase{"CredentialsOfTheProfileWin", "wss://op:url@csms.example:9000/CP3", 2, true, "prof", "s3cret",
                    "wss://csms.example", 9000, "CP3", "prof", "s3cret", "1.6"},
        ProfileCase{"NoSlash", "CP4", 2, false, "", "", "", 80, "CP4", "", "", "1.6"}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

const QString kLastUpdate =
    QStringLiteral(R"({"Time":"Thu Jan 1 00:00:00 2026","UpdateSource":0,"Version":"1.0.0","BuildTag":"b1",)"
                   R"("ReleaseNotes":"","ID":%1,"State":13,"OnGoing":0,"IsPWRFlashingRetry":0,"IsRollBack":0,)"
                   R"("LastError":{"dtc":0,"ErrorMsg":""}})");

const QString kSettings =
    QStringLiteral(R"({"port":8443,"ServerUrl":"wss://csms.example/ocpp","Username":"op","Password":"s3cretPw",)"
                   R"("CpId":"CP9","EvseId":"DE*STA*E0009","OcppVersion":"1.6","ResponseTimeoutInterval":30,"TlsEnabled":true})");

class SysCtrlReader : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
        ASSERT_TRUE(outside().clearCalls());
        for (const auto& [interface, property, value] : std::initializer_list<std::tuple<QString, const char*, QVariant>>{
                 {kUpdate, "updateState", 10},
                 {kUpdate, "isUpdateOngoing", true},
                 {kUpdate, "lastUpdate", kLastUpdate.arg(5)},
                 {kUpdate, "autoDownload", true},
                 {kUpdate, "autoUpdate", false},
                 {kLanguage, "currentCountry", QStringLiteral("AT")},
                 {kPower, "powerSaving", true},
                 {kPower, "isOnboarding", true},
                 {kConfig, "ocppConnectionSettings", kSettings},
                 {kConfig, "currentOcppProfileId", 1u},
                 {kConfig, "networkConfigurationPriorityForSync", QStringLiteral("{1,0}")},
                 {kConfig, "completeProfileList", QStringLiteral(R"([{"id":0},{"id":1}])")}})
            ASSERT_TRUE(outside().storeProperty(interface, QString::fromLatin1(property), value)) << property;
        StoreFixture::SetUp();
        reader = store->sysCtrlReader();
    }

    QString controller(const QString& interface, const char* property)
    {
        return outside().property(interface, QString::fromLatin1(property)).toString();
    }
    int calls(const QString& member) { return outside().callCount(kConfig, member); }

    CDBSysCtrlSync* reader = nullptr;
};

TEST_F(SysCtrlReader, LateControllerIsReadFullyAndAgainAfterARestart)
{
    stationtest::LogCapture log;
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    store->StartSyncThreads();
    settle(reader);
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBSysCtrlSync] Dbus is available - start reading immediately")));
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    ASSERT_TRUE(waitFor([&] { return store->GetOcppConnectionDetails().CpId == QLatin1String("CP9"); })) << qPrintable(log.dump());

    EXPECT_TRUE(log.contains(QStringLiteral("[CDBSysCtrlSync] Starting late")));
    EXPECT_EQ(store->GetUpdateState(), 10);
    EXPECT_TRUE(store->IsUpdateOngoing());
    EXPECT_EQ(store->GetLastUpdate().ID, 5);
    EXPECT_TRUE(store->IsPowerSaving());
    EXPECT_TRUE(store->IsAutoDownloadEnabled());
    EXPECT_FALSE(store->IsAutoUpdateEnabled());
    EXPECT_EQ(store->GetOcppConnectionDetails(), ocpp::data::OcppConnectionDetails::FromString(kSettings));
    EXPECT_EQ(store->GetCurrentOcppProfileId(), 1);
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Private_Key")), 100);
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("[CDBSysCtrlSync] New AutoDownloadEnabled value true")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBSysCtrlSync] New Update State Downloading")));
    // Country, onboarding and power saving reach the configuration; the priority {1,0} comes
    // back through it as the store's list (2, 1) and, being the reader's own, is not sent back.
    EXPECT_TRUE(waitFor([&] { return configuration->GetValue(ocpp::CountryCode).toString() == QLatin1String("AT"); }));
    EXPECT_TRUE(configuration->GetValue(ocpp::IsOnboarding).toBool());
    EXPECT_TRUE(configuration->GetValue(ocpp::PowerSavingEnabled).toBool());
    ASSERT_TRUE(waitFor([&] { return store->GetNetworkProfilePriorityList() == QList<int>{2, 1}; }));
    EXPECT_TRUE(waitFor([&] { return stored(QStringLiteral("NetworkConfigurationPriority")).contains(QStringLiteral("2, 1")); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(propertyCalls(monitor, "Set", "networkConfigurationPriorityForSync").isEmpty());
    // The settings carry the CSMS password: no line shows them.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cretPw"))) << qPrintable(log.dump());

    // The restart: proxies released, values kept, then everything read again; a last update
    // with ID -1 is logged, not stored.
    ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBSysCtrlSync] Service was stopped during runtime")); }));
    EXPECT_EQ(store->GetUpdateState(), 10);
    ASSERT_TRUE(outside().storeProperty(kUpdate, QStringLiteral("updateState"), 13));
    ASSERT_TRUE(outside().storeProperty(kUpdate, QStringLiteral("lastUpdate"), kLastUpdate.arg(-1)));
    ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("currentOcppProfileId"), 0u));
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    ASSERT_TRUE(waitFor([&] { return store->GetUpdateState() == 13; }));
    ASSERT_TRUE(waitFor([&] { return store->GetCurrentOcppProfileId() == 0; }));
    EXPECT_EQ(store->GetSecureKeyPath(QStringLiteral("Private_Key")), 89);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBSysCtrlSync] last update has ID -1")));
    EXPECT_EQ(store->GetLastUpdate().ID, 5);
    EXPECT_EQ(log.count(QStringLiteral("[CDBSysCtrlSync] Starting late")), 2);
}

TEST_F(SysCtrlReader, FollowsTheControllersSignals)
{
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return store->GetOcppConnectionDetails().CpId == QLatin1String("CP9"); }));
    stationtest::LogCapture log;

    ASSERT_TRUE(outside().emitSignal(kUpdate, QStringLiteral("swUpdateProgressChanged"), {42}));
    ASSERT_TRUE(waitFor([&] { return store->GetUpdateDownloadProgress() == 42; }));
    ASSERT_TRUE(outside().emitSignal(kUpdate, QStringLiteral("updateStateChanged"), {17}));
    ASSERT_TRUE(waitFor([&] { return store->GetUpdateState() == 17; }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[CDBSysCtrlSync] New Update State "))) << qPrintable(log.dump());
    ASSERT_TRUE(outside().emitSignal(kUpdate, QStringLiteral("isUpdateOngoingChanged"), {false}));
    ASSERT_TRUE(waitFor([&] { return !store->IsUpdateOngoing(); }));
    ASSERT_TRUE(outside().emitSignal(kUpdate, QStringLiteral("autoUpdateChanged"), {true}));
    ASSERT_TRUE(waitFor([&] { return store->IsAutoUpdateEnabled(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("[CDBSysCtrlSync] New AutoUpdateEnabled value true")));

    ASSERT_TRUE(outside().emitSignal(kLanguage, QStringLiteral("currentCountryChanged"), {QStringLiteral("FR")}));
    ASSERT_TRUE(outside().emitSignal(kPower, QStringLiteral("isOnboardingChanged"), {false}));
    ASSERT_TRUE(outside().emitSignal(kPower, QStringLiteral("powerSavingChanged"), {false}));
    ASSERT_TRUE(waitFor([&] { return !store->IsPowerSaving(); }));
    EXPECT_TRUE(waitFor([&] { return configuration->GetValue(ocpp::CountryCode).toString() == QLatin1String("FR"); }));
    EXPECT_TRUE(waitFor([&] { return !configuration->GetValue(ocpp::IsOnboarding).toBool(); }));
    EXPECT_TRUE(waitFor([&] { return !configuration->GetValue(ocpp::PowerSavingEnabled).toBool(); }));

    // Settings that are no JSON still store a record, with every field empty.
    ASSERT_TRUE(outside().emitSignal(kConfig, QStringLiteral("onOcppConnectionSettingsChanged"), {QStringLiteral("no json")}));
    ASSERT_TRUE(waitFor([&] { return store->GetOcppConnectionDetails() == ocpp::data::OcppConnectionDetails(); }));
}

TEST_F(SysCtrlReader, StoreChangesAreWrittenBackOnTheWire)
{
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return store->GetOcppConnectionDetails().CpId == QLatin1String("CP9"); }));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    stationtest::LogCapture log;

    store->SetAutoUpdateEnabled(true);
    ASSERT_TRUE(waitFor([&] { return outside().property(kUpdate, QStringLiteral("autoUpdate")).toBool(); }));
    store->SetAutoDownloadEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !outside().property(kUpdate, QStringLiteral("autoDownload")).toBool(); }));
    store->RequestNginxRestart();
    ASSERT_TRUE(outside().waitForCalls(kConfig, QStringLiteral("onRestartNginx"), 1, 5000));

    // The profile: deleted, then saved, under the system controller's number, as indented JSON.
    ocpp::type::NetworkConnectionProfileType profile;
    profile.configurationSlot = 1;
    profile.ocppCsmsUrl = QStringLiteral("wss://op:pr0fileSecret@csms.example/ocpp/CP5");
    profile.ocppVersion = 2;
    profile.useTls = true;
    store->SetNetworkConnectionProfile(profile);
    ASSERT_TRUE(outside().waitForCalls(kConfig, QStringLiteral("saveOcppProfile"), 1, 5000));
    const QJsonArray deleted = outside().calls(kConfig, QStringLiteral("deleteOcppProfile")).at(0).toObject().value("args").toArray();
    EXPECT_EQ(deleted, QJsonArray{0});
    const QJsonArray saved = outside().calls(kConfig, QStringLiteral("saveOcppProfile")).at(0).toObject().value("args").toArray();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).toInt(), 0);
    const QString text = saved.at(1).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n    \""))) << qPrintable(text); // indented
    const ocpp::data::OcppConnectionDetails details = ocpp::data::OcppConnectionDetails::FromString(text);
    EXPECT_EQ(details.ServerUrl, QStringLiteral("wss://csms.example/ocpp"));
    EXPECT_EQ(details.port, 443);
    EXPECT_EQ(details.CpId, QStringLiteral("CP5"));
    EXPECT_EQ(details.Username, QStringLiteral("op"));
    EXPECT_EQ(details.Password, QStringLiteral("pr0fileSecret"));
    EXPECT_EQ(details.EvseId, QStringLiteral("DE*STA*E0009")); // from the stored record
    EXPECT_EQ(details.OcppVersion, QStringLiteral("1.6"));
    // Key paths and the system controller's root slot follow one profile, counted from 0.
    EXPECT_TRUE(waitFor([&] { return store->GetCurrentOcppProfileId() == 0; }));
    // The store takes connection details only from the system controller.
    EXPECT_EQ(store->GetOcppConnectionDetails().CpId, QStringLiteral("CP9"));

    ASSERT_TRUE(monitor.waitFor(QStringLiteral("saveOcppProfile")));
    EXPECT_LT(monitor.text().indexOf(QStringLiteral("member=deleteOcppProfile")),
              monitor.text().indexOf(QStringLiteral("member=saveOcppProfile")));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("deleteOcppProfile")), QStringLiteral("u"));
    EXPECT_EQ(monitor.signatureOf(QStringLiteral("saveOcppProfile")), QStringLiteral("us"));
    EXPECT_FALSE(log.contains(QStringLiteral("pr0fileSecret"))) << qPrintable(log.dump());

    // Other store ids are not written back.
    const int before = outside().callCount();
    const int sets = monitor.arguments(QStringLiteral("Set")).size();
    store->SetUpdateState(4);
    store->SetPowerSaving(!store->IsPowerSaving());
    store->SetCurrentOcppProfileId(3);
    store->SetAutoUpdateEnabled(true); // unchanged: no notice
    QCoreApplication::processEvents();
    store->RequestNginxRestart(); // a marker behind them
    ASSERT_TRUE(outside().waitForCalls(kConfig, QStringLiteral("onRestartNginx"), 2, 5000));
    EXPECT_EQ(outside().callCount(), before + 1);
    EXPECT_EQ(monitor.arguments(QStringLiteral("Set")).size(), sets);
}

struct PriorityCase
{
    const char* name;
    unsigned current;        // "currentOcppProfileId"
    const char* profileList; // "completeProfileList"
    const char* storeList;   // key 66 as the CSMS sets it
    const char* written;     // "networkConfigurationPriorityForSync" afterwards
    int switchedTo;          // switchOcppProfile's argument, -1: none
    bool rearranged;         // the moved list handed back to the store
    QList<int> storeAfter;   // the store's list afterwards
};

class SysCtrlPriority : public SysCtrlReader, public ::testing::WithParamInterface<PriorityCase>
{
};

TEST_P(SysCtrlPriority, TheStoresListReachesTheController)
{
    const PriorityCase& c = GetParam();
    ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("currentOcppProfileId"), c.current));
    ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("completeProfileList"), QString::fromLatin1(c.profileList)));
    ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("networkConfigurationPriorityForSync"), QStringLiteral("{2}")));
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    Recorder<QList<int>> rearranged(reader, &CDBSysCtrlSync::sigRearangedNetworkConfigurationPriority);
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return store->GetNetworkProfilePriorityList() == QList<int>{3}; }));
    // The reader reads the store's list when the notice reaches it, not the list of the notice.
    settle(reader);
    ASSERT_TRUE(outside().clearCalls());

    ASSERT_TRUE(configuration->SetValueFromText(ocpp::NetworkConfigurationPriority, QString::fromLatin1(c.storeList), true));
    ASSERT_TRUE(waitFor([&] { return controller(kConfig, "networkConfigurationPriorityForSync") != QLatin1String("{2}"); }))
        << qPrintable(monitor.text());
    EXPECT_EQ(controller(kConfig, "networkConfigurationPriorityForSync"), QString::fromLatin1(c.written));
    ASSERT_TRUE(waitFor([&] { return store->GetNetworkProfilePriorityList() == c.storeAfter; }));
    if (c.switchedTo < 0) {
        EXPECT_EQ(calls(QStringLiteral("switchOcppProfile")), 0);
    } else {
        ASSERT_EQ(calls(QStringLiteral("switchOcppProfile")), 1);
        EXPECT_EQ(outside().calls(kConfig, QStringLiteral("switchOcppProfile")).at(0).toObject().value("args").toArray(),
                  QJsonArray{c.switchedTo});
        EXPECT_EQ(monitor.signatureOf(QStringLiteral("switchOcppProfile")), QStringLiteral("u"));
    }
    ASSERT_TRUE(waitFor([&] { return rearranged.count() == (c.rearranged ? 2 : 1); })); // 1: the import at the read
    if (c.rearranged)
        EXPECT_EQ(rearranged.at(1).at(0).value<QList<int>>(), c.storeAfter);
    // On the wire: one Set of the text; the list that came back is the reader's own and is not
    // written again.
    QCoreApplication::processEvents();
    const QStringList sets = propertyCalls(monitor, "Set", "networkConfigurationPriorityForSync");
    ASSERT_EQ(sets.size(), 1) << qPrintable(monitor.text());
    EXPECT_TRUE(sets.at(0).endsWith(QStringLiteral("string \"%1\"").arg(QString::fromLatin1(c.written)))) << qPrintable(sets.at(0));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SysCtrlPriority,
    ::testing::Values(PriorityCase{"FirstIsCurrent", 0, R"([{"id":0},{"id":1}])", "1, 2", "{0,1}", -1, false, {1, 2}},
                      PriorityCase{"FirstUnknown", 0, R"([{"id":0},{"id":1}])", "3, 1, 2", "{0,2,1}", 0, true, {1, 3, 2}},
                      PriorityCase{"FirstKnownButNotCurrent", 0, R"([{"id":0},{"id":1},{"id":2}])", "3, 1, 2", "{2,0,1}", 2,
                                   false, {3, 1, 2}}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

TEST_F(SysCtrlReader, PriorityTextsTheReaderRefusesAndANoIdKnownListWritesNothing)
{
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    Recorder<QList<int>> rearranged(reader, &CDBSysCtrlSync::sigRearangedNetworkConfigurationPriority);
    const struct
    {
        const char* text;
        const char* warning;
        QList<int> taken; // empty: none
    } cases[] = {{"{}", "[CDBSysCtrlSync] error during conversion of  to int", {}},
                 {"{1,,2}", "[CDBSysCtrlSync] error during conversion of  to int", {}},
                 {"{1,x}", "[CDBSysCtrlSync] error during conversion of x to int", {}},
                 {"", "[CDBSysCtrlSync] network configuration priority is empty!", {}},
                 {"{2,0}", nullptr, {3, 1}}};
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return rearranged.count() == 1; })); // {1,0} of the set-up
    ASSERT_TRUE(waitFor([&] { return noticed(eOcppConnectionDetails) == 1; }));
    int emitted = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("networkConfigurationPriorityForSync"),
                                            QString::fromLatin1(c.text)));
        ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
        const int reads = noticed(eOcppConnectionDetails); // the last item of a read step
        log.take();
        ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
        ASSERT_TRUE(waitFor([&] { return noticed(eOcppConnectionDetails) == reads + 1; }));
        if (c.warning)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << qPrintable(log.dump());
        else
            ++emitted;
        ASSERT_TRUE(waitFor([&] { return rearranged.count() == emitted; }));
        if (!c.taken.isEmpty())
            EXPECT_EQ(rearranged.at(emitted - 1).at(0).value<QList<int>>(), c.taken);
    }
    // Taken again on the controller's return although it equals the last list.
    ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    ASSERT_TRUE(waitFor([&] { return rearranged.count() == emitted + 1; }));

    // No id of the store's list is on the device: nothing switched, nothing written.
    ASSERT_TRUE(waitFor([&] { return store->GetNetworkProfilePriorityList() == QList<int>{3, 1}; }));
    ASSERT_TRUE(outside().clearCalls());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    // A profile list that is no JSON array counts as an empty one.
    ASSERT_TRUE(outside().storeProperty(kConfig, QStringLiteral("completeProfileList"), QStringLiteral("no json")));
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::NetworkConfigurationPriority, QStringLiteral("3, 2"), true));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[CQJsonHelper] could not find object in array containing")) == 2; }))
        << qPrintable(log.dump());
    // An empty list ends the write-back at once.
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::NetworkConfigurationPriority, QString(), true));
    ASSERT_TRUE(waitFor([&] { return store->GetNetworkProfilePriorityList().isEmpty(); }));
    settle(reader);
    QCoreApplication::processEvents();
    EXPECT_TRUE(propertyCalls(monitor, "Set", "networkConfigurationPriorityForSync").isEmpty());
    EXPECT_EQ(calls(QStringLiteral("switchOcppProfile")), 0);
    EXPECT_EQ(log.count(QStringLiteral("[CQJsonHelper] could not find object in array containing")), 2);
}

TEST_F(SysCtrlReader, WritesWhileTheControllerIsAwayAreDroppedWithTheirLines)
{
    store->StartSyncThreads();
    settle(reader);
    stationtest::LogCapture log;
    store->SetAutoDownloadEnabled(false);
    store->SetAutoDownloadEnabled(true);
    store->RequestNginxRestart();
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::NetworkConfigurationPriority, QStringLiteral("2, 1"), true));
    invoke(reader, "onSetCurrentCountry", Q_ARG(QString, QStringLiteral("FR")));
    invoke(reader, "onSetPowerSaving", Q_ARG(bool, true));
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[CDBSysCtrlSync] PowerController interface not yet valid!")) == 1; }))
        << qPrintable(log.dump());
    ASSERT_TRUE(waitFor([&] { return log.count(QStringLiteral("[CDBSysCtrlSync] ConfigController interface not yet valid!")) == 2; }))
        << qPrintable(log.dump());
    EXPECT_EQ(log.count(QStringLiteral("[CDBSysCtrlSync] UpdateController interface not yet valid!")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[CDBSysCtrlSync] LanguageController interface not yet valid!")), 1);
    EXPECT_EQ(outside().callCount(), 0);

    // A read step without the controller stops at its first proxy, with that proxy's line.
    log.take();
    invoke(reader, "onSysCtrlServiceStarted");
    settle(reader);
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBSysCtrlSync] UpdateControl IF interface not yet valid!"))) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBSysCtrlSync] LanguageController interface not yet valid!")));
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBSysCtrlSync] New Update State")));
    EXPECT_EQ(store->GetOcppConnectionDetails(), ocpp::data::OcppConnectionDetails());
}

TEST_F(SysCtrlReader, CountryWritesEndOnboardingWhenTheBrandSaysSo)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    root.writeFile(QStringLiteral("/media/persistence/config/brands/auto/featurelist.json"),
                   R"([{"feature": "OCPP_AutoOnboarding", "enabled": true}])");
    const QString link = root.file(QStringLiteral("/media/persistence/config/branding"));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QStringLiteral("brands/auto"), link));
    delete cBranding::instance().data(); // the next use reads the brand above

    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return store->GetOcppConnectionDetails().CpId == QLatin1String("CP9"); }));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::CountryCode, QStringLiteral("FR"), true));
    ASSERT_TRUE(waitFor([&] { return controller(kLanguage, "currentCountry") == QLatin1String("FR"); }));
    EXPECT_TRUE(waitFor([&] { return !outside().property(kPower, QStringLiteral("isOnboarding")).toBool(); }));

    QFile::remove(root.file(QStringLiteral("/media/persistence/config/brands/auto/featurelist.json")));
    // The brand object was made where it was first asked for: the reader's thread.
    QMetaObject::invokeMethod(reader, [] { delete cBranding::instance().data(); }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(outside().storeProperty(kPower, QStringLiteral("isOnboarding"), true));
    ASSERT_TRUE(configuration->SetValueFromText(ocpp::CountryCode, QStringLiteral("AT"), true));
    ASSERT_TRUE(waitFor([&] { return controller(kLanguage, "currentCountry") == QLatin1String("AT"); }));
    invoke(reader, "onSetPowerSaving", Q_ARG(bool, false)); // a marker behind the country write
    ASSERT_TRUE(waitFor([&] { return propertyCalls(monitor, "Set", "powerSaving").size() == 1; }));
    EXPECT_EQ(propertyCalls(monitor, "Set", "isOnboarding").size(), 1);
    EXPECT_TRUE(outside().property(kPower, QStringLiteral("isOnboarding")).toBool());
}

} // namespace
