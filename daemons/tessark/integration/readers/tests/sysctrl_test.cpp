// The system-controller reader against the outside-services stand-in: the initial read,
// the values it follows, a restart of the service, and the hub's changes written back
// (time zone, active profile, priority list, a profile set by the CSMS).

#include "ReaderFixture.h"

#include "ocpp/LedInterfaces.h"
#include "readers/CDBSysCtrlSync.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QJsonObject>
#include <QVector>

using namespace readertest;

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kLanguage = QStringLiteral("de.Velmora.sysCtrl.LanguageController");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kTimeSync = QStringLiteral("de.Velmora.sysCtrl.TimeSync");
const QString kSysCtrlConfig = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
const QString kRfidNotNeeded = QStringLiteral("[CAbstractLedInterface] RFIDLed Waiting To Send LedEvent : RFIDNotNeeded");
const QString kSecret = QStringLiteral("s3cret");

QString Compact(const QJsonValue& value)
{
    return value.isArray() ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
                           : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

QString Profile(int id, const QString& cpId)
{
    return Compact(QJsonObject{{"id", id},
                               {"profile", QJsonObject{{"ServerUrl", "wss://csms.example/ocpp"},
                                                       {"CpId", cpId},
                                                       {"port", 443},
                                                       {"Username", "user"},
                                                       {"Password", kSecret}}}});
}

// A complete update history entry, as the system controller writes it.
QString LastUpdate(int id)
{
    return Compact(QJsonObject{{"Time", "Thu Jan 1 00:00:00 2026"},
                               {"UpdateSource", 0},
                               {"Version", "1.0.0"},
                               {"BuildTag", "b1"},
                               {"ReleaseNotes", ""},
                               {"ID", id},
                               {"State", 13},
                               {"OnGoing", 0},
                               {"IsPWRFlashingRetry", 0},
                               {"IsRollBack", 0},
                               {"LastError", QJsonObject{{"dtc", 0}, {"ErrorMsg", ""}}}});
}

QString ProfileList(const QStringList& profiles)
{
    return QLatin1Char('[') + profiles.join(QLatin1Char(',')) + QLatin1Char(']');
}

class SysCtrlReader : public ReaderFixture
{
protected:
    static void SetUpTestSuite()
    {
        ReaderFixture::SetUpTestSuite();
        // The queue belongs to the thread that uses it first; here, as the charge point's.
        leds::CRFIDLedInterface::instance();
        standin = new standin::StandinClient();
        ASSERT_TRUE(standin->start()) << standin->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete standin;
        standin = nullptr;
        ReaderFixture::TearDownTestSuite();
    }

    void SetUp() override
    {
        ReaderFixture::SetUp();
        standin->setServiceRegistered(kService, true); // refused when it is on already
        settings = QJsonObject{{"port", 8443},         {"ServerUrl", "wss://csms.example/ocpp"},
                               {"Username", "user"},   {"Password", kSecret},
                               {"CpId", "CP7"},        {"EvseId", "E7"},
                               {"OcppVersion", "1.6"}, {"ResponseTimeoutInterval", 30},
                               {"TlsEnabled", true}};
        store(kSysCtrlConfig, "ocppConnectionSettings", Compact(settings));
        store(kSysCtrlConfig, "completeProfileList", ProfileList({Profile(0, "A"), Profile(1, "B"), Profile(0, "C")}));
        store(kSysCtrlConfig, "currentOcppProfileId", 1u);
        store(kSysCtrlConfig, "networkConfigurationPriorityForSync", "{1,0}");
        store(kLanguage, "timeZonesList", R"(["Europe/Berlin","UTC"])");
        store(kLanguage, "timeZoneId", "Europe/Berlin");
        store(kLanguage, "currentCountry", "DE");
        store(kUpdate, "updateState", 3);
        store(kUpdate, "isUpdateOngoing", true);
        store(kUpdate, "lastUpdate", LastUpdate(4));
        ASSERT_TRUE(standin->clearCalls());
    }

    static void store(const QString& interface, const char* property, const QVariant& value)
    {
        ASSERT_TRUE(standin->storeProperty(interface, QString::fromLatin1(property), value)) << property;
    }
    CDBSysCtrlSync* start()
    {
        auto* reader = startReader<CDBSysCtrlSync>(EReader::SysCtrl, [](CDBSysCtrlSync& r) { r.Init(); });
        EXPECT_TRUE(waitFor([&] { return hub->GetOcppConnectionDetails().CpId == QLatin1String("CP7"); }))
            << log.dump().toStdString();
        return reader;
    }
    // Every change posted to the reader before now has been handled once this returns: a
    // signal of the system controller reaches the reader's queue behind them.
    void settle()
    {
        const QString format = QStringLiteral("settled %1").arg(++m_settles);
        ASSERT_TRUE(standin->emitSignal(kTimeSync, "sigDateFormatChanged", {format}));
        ASSERT_TRUE(waitFor([&] { return hub->GetDateFormat() == format; }));
    }
    int calls(const char* method) { return standin->callCount(kSysCtrlConfig, QString::fromLatin1(method)); }
    QJsonArray args(const QString& interface, const char* method, int index = 0)
    {
        const QJsonArray all = standin->calls(interface, QString::fromLatin1(method));
        return all.at(index).toObject()["args"].toArray();
    }
    QString signature(const QString& interface, const char* method)
    {
        return standin->calls(interface, QString::fromLatin1(method)).at(0).toObject()["signature"].toString();
    }

    static standin::StandinClient* standin;
    QJsonObject settings;
    int m_settles = 0;
};

standin::StandinClient* SysCtrlReader::standin = nullptr;

TEST_F(SysCtrlReader, InitialReadFillsTheHubWithoutShowingThePassword)
{
    CDBSysCtrlSync* reader = start();
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] Dbus is available - start reading immediately"));
    // The list reaches the hub by a queued call to the hub's thread, after the connection details.
    EXPECT_TRUE(waitFor([&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{2, 1}; }))
        << hub->GetNetworkProfilePriorityList().size();
    EXPECT_EQ(hub->GetTimeZonesList(), (QStringList{"Europe/Berlin", "UTC"}));
    EXPECT_TRUE(reader->IsUpdateOngoing());
    EXPECT_TRUE(hub->IsUpdateOngoing());
    EXPECT_EQ(hub->GetUpdateState(), 3);
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] New Update State Verified"));
    EXPECT_EQ(hub->GetLastUpdate().ID, 4);
    EXPECT_EQ(hub->GetCurrentCountry(), QStringLiteral("DE"));
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] New country  \"DE\"")) << log.dump().toStdString();
    EXPECT_EQ(hub->GetCurrentTimeZone(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(hub->GetDateFormat(), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(hub->GetTemperatureUnit(), QStringLiteral("celsius"));
    EXPECT_EQ(hub->GetActiveConfigurationSlot(), 2);
    EXPECT_EQ(hub->GetOcppConnectionDetails().Password, kSecret);
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] received current active connection details with profile id  1"));
    const NetworkProfileMap map = hub->GetNetworkConnectionProfiles();
    ASSERT_EQ(map.keys(), (QList<int>{1, 2}));
    EXPECT_TRUE(map[1].ocppCsmsUrl.endsWith(QLatin1String("/ocpp/C"))) << "the later id 0 wins";
    EXPECT_EQ(log.count(kRfidNotNeeded), 1);
    EXPECT_FALSE(log.dump().contains(kSecret));
    // The values it took come back from the hub and end at the comparisons: no write.
    EXPECT_EQ(noticeCount(IdActiveConfigurationSlot), 1);
    settle();
    EXPECT_EQ(standin->callCount(kSysCtrlConfig, QString()), 0);
    EXPECT_EQ(standin->callCount(kLanguage, "Set"), 0);
}

TEST_F(SysCtrlReader, UnreadableValuesAtStartCountAsEmptyAndZero)
{
    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    ASSERT_TRUE(standin->failPropertyRead(kLanguage, "currentCountry", denied));
    ASSERT_TRUE(standin->failPropertyRead(kSysCtrlConfig, "currentOcppProfileId", denied));
    hub->SetCurrentCountry(QStringLiteral("XX"));
    start();
    ASSERT_TRUE(standin->failPropertyRead(kLanguage, "currentCountry", QString()));
    ASSERT_TRUE(standin->failPropertyRead(kSysCtrlConfig, "currentOcppProfileId", QString()));
    EXPECT_EQ(hub->GetCurrentCountry(), QString());
    EXPECT_EQ(hub->GetActiveConfigurationSlot(), 1);
    EXPECT_EQ(hub->GetCurrentLanguage(), QStringLiteral("de"));
}

TEST_F(SysCtrlReader, RestartReadsAgainKeepsTheLedProxyAndPostsNoSecondEvent)
{
    start();
    ASSERT_TRUE(standin->setServiceRegistered(kService, false));
    ASSERT_TRUE(waitForLog("[CDBSysCtrlSync] Service was stopped during runtime"));
    store(kLanguage, "currentCountry", "AT");
    hub->SetCurrentTimeZone(QStringLiteral("UTC"));
    EXPECT_TRUE(waitForLog("[CDBSysCtrlSync] LanguageControl IF interface not yet valid!"));
    hub->SetActiveConfigurationSlot(3);
    EXPECT_TRUE(waitForLog("[CDBSysCtrlSync] ConfigController interface not yet valid!"));

    ASSERT_TRUE(standin->setServiceRegistered(kService, true));
    ASSERT_TRUE(waitFor([&] { return hub->GetCurrentCountry() == QLatin1String("AT"); }));
    EXPECT_EQ(log.count("[CDBSysCtrlSync] Starting late"), 2);
    EXPECT_EQ(log.count(kRfidNotNeeded), 1);
    EXPECT_EQ(calls("switchOcppProfile"), 0) << "a write-back while absent is not retried";
}

TEST_F(SysCtrlReader, FollowsUpdateStatesAndStoresOnlyValidLastUpdates)
{
    start();
    struct Case
    {
        int state;
        QString lastUpdate;
        const char* stateLine;
        const char* idLine;
        int storedId;
    };
    const Case cases[] = {
        // Each state differs from the one before, so the hub's state tells the handler is done.
        {17, LastUpdate(-1), "[CDBSysCtrlSync] New Update State ", "[CDBSysCtrlSync] last update has ID -1", 4},
        {3, LastUpdate(0), "[CDBSysCtrlSync] New Update State Verified", "[CDBSysCtrlSync] last update has ID 0", 0},
        {10, "[1]", "[CDBSysCtrlSync] New Update State Downloading", nullptr, 0},
        {12, R"({"ID":7})", "[CDBSysCtrlSync] New Update State Update available for install", nullptr, 0},
    };
    for (const Case& c : cases) {
        store(kUpdate, "lastUpdate", c.lastUpdate);
        log.take();
        ASSERT_TRUE(standin->emitSignal(kUpdate, "updateStateChanged", {c.state}));
        ASSERT_TRUE(waitFor([&] { return hub->GetUpdateState() == c.state; })) << c.state;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.stateLine))) << log.dump().toStdString();
        EXPECT_EQ(hub->GetLastUpdate().ID, c.storedId) << c.lastUpdate.toStdString();
        if (c.idLine)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.idLine))) << log.dump().toStdString();
        else
            EXPECT_FALSE(log.dump().contains(QLatin1String("last update has ID")));
    }
    ASSERT_TRUE(standin->emitSignal(kUpdate, "isUpdateOngoingChanged", {false}));
    ASSERT_TRUE(waitFor([&] { return !hub->IsUpdateOngoing(); }));
    ASSERT_TRUE(standin->emitSignal(kUpdate, "swUpdateProgressChanged", {42}));
    ASSERT_TRUE(waitFor([&] { return hub->GetUpdateDownloadProgress() == 42; }));
    ASSERT_TRUE(standin->setProperty(kPower, "powerSaving", true));
    ASSERT_TRUE(standin->emitSignal(kPower, "powerSavingChanged", {true}));
    ASSERT_TRUE(waitFor([&] { return hub->GetPowerSaving(); }));
    ASSERT_TRUE(standin->emitSignal(kTimeSync, "sigDateFormatChanged", {"yyyy-MM-dd"}));
    ASSERT_TRUE(waitFor([&] { return hub->GetDateFormat() == QLatin1String("yyyy-MM-dd"); }));
}

// A download that fails at once: Downloading and Downloading Failed announced back to back, the
// property already at the last. The hub derives a status from each announced state, in order.
TEST_F(SysCtrlReader, BackToBackUpdateStatesEachGiveTheirFirmwareStatus)
{
    start();
    QObject context;
    QVector<int> statuses;
    QObject::connect(hub.get(), &CDatabase::sigFirmwareStatusChanged, &context,
                     [&](int status) { statuses.append(status); }, Qt::QueuedConnection);
    store(kUpdate, "updateState", 11);
    ASSERT_TRUE(standin->emitSignal(kUpdate, "updateStateChanged", {10}));
    ASSERT_TRUE(standin->emitSignal(kUpdate, "updateStateChanged", {11}));
    settle();
    QCoreApplication::sendPostedEvents(&context);
    EXPECT_EQ(statuses, (QVector<int>{2, 1}));
}

TEST_F(SysCtrlReader, TimeZoneSetInTheDaemonIsWrittenOnce)
{
    start();
    hub->SetCurrentTimeZone(QStringLiteral("UTC"));
    ASSERT_TRUE(standin->waitForCalls(kLanguage, "Set", 1, 5000));
    EXPECT_EQ(args(kLanguage, "Set"), (QJsonArray{kLanguage, "timeZoneId", "UTC"}));
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] Going to set new time zone to  \"UTC\""));
    // The system controller reports the same text back: the hub finds it unchanged.
    ASSERT_TRUE(standin->emitSignal(kLanguage, "currentTimeZoneIdChanged", {"UTC"}));
    ASSERT_TRUE(waitForLog("[CDBSysCtrlSync] New time zone id  \"UTC\""));
    settle();
    EXPECT_EQ(standin->callCount(kLanguage, "Set"), 1);
}

TEST_F(SysCtrlReader, ActiveSlotOfTheHubSwitchesTheProfileUnlessCurrent)
{
    start();
    hub->SetActiveConfigurationSlot(2); // the current profile 1
    hub->SetActiveConfigurationSlot(3);
    ASSERT_TRUE(standin->waitForCalls(kSysCtrlConfig, "switchOcppProfile", 1, 5000));
    EXPECT_EQ(args(kSysCtrlConfig, "switchOcppProfile"), QJsonArray{2});
    EXPECT_EQ(signature(kSysCtrlConfig, "switchOcppProfile"), QStringLiteral("u"));
    settle();
    EXPECT_EQ(calls("switchOcppProfile"), 1);
}

TEST_F(SysCtrlReader, PriorityListOfTheHubIsWrittenOrItsHeadCorrected)
{
    start();
    // The list read at start reaches the hub by a queued call: landing after the changes
    // below, it would stand in for them.
    ASSERT_TRUE(waitFor([&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{2, 1}; }));
    // Empty, then equal to the list taken at start: nothing.
    hub->SetNetworkProfilePriorityList({});
    hub->SetNetworkProfilePriorityList({2, 1});
    // Heads with the current profile (id 1): the text only.
    hub->SetNetworkProfilePriorityList({2, 3});
    ASSERT_TRUE(standin->waitForCalls(kSysCtrlConfig, "Set", 1, 5000));
    EXPECT_EQ(args(kSysCtrlConfig, "Set"), (QJsonArray{kSysCtrlConfig, "networkConfigurationPriorityForSync", "{1,2}"}));
    EXPECT_EQ(calls("switchOcppProfile"), 0);

    // The system controller holds ids 1 and 2; the hub's head 4 (id 3) is unknown.
    store(kSysCtrlConfig, "completeProfileList", ProfileList({Profile(1, "B"), Profile(2, "C")}));
    store(kSysCtrlConfig, "currentOcppProfileId", 0u);
    ASSERT_TRUE(standin->clearCalls());
    hub->SetNetworkProfilePriorityList({4, 2, 3});
    ASSERT_TRUE(waitFor([&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{2, 4, 3}; }));
    EXPECT_EQ(args(kSysCtrlConfig, "switchOcppProfile"), QJsonArray{1});
    EXPECT_EQ(args(kSysCtrlConfig, "Set"), (QJsonArray{kSysCtrlConfig, "networkConfigurationPriorityForSync", "{1,3,2}"}));
    EXPECT_TRUE(log.contains("[CDBSysCtrlSync] need to update networkConfigurationPriority! First id not found in "
                             "the profile list on the device. Moving id 1 to first place in list and update list!"));
    // The corrected list comes back from the hub and ends at the comparison.
    settle();
    EXPECT_EQ(calls("Set"), 1);
    EXPECT_EQ(calls("switchOcppProfile"), 1);

    // No entry known: no call at all.
    ASSERT_TRUE(standin->clearCalls());
    hub->SetNetworkProfilePriorityList({7, 8});
    ASSERT_TRUE(waitForLog("[CQJsonHelper] could not find object in array containing \"id\" and value 7"));
    EXPECT_TRUE(log.contains("[CQJsonHelper] could not find object in array containing \"id\" and value 6"));
    settle();
    EXPECT_EQ(standin->callCount(kSysCtrlConfig, QString()), 0);
}

// Two changes of the hub before the reader runs: both notices find the same list, and the
// second comes while the hub has not yet taken the reader's correction of it.
TEST_F(SysCtrlReader, ANoticeQueuedBehindTheCorrectionLeavesTheListItHandled)
{
    CDBSysCtrlSync* reader = start();
    ASSERT_TRUE(waitFor([&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{2, 1}; }));
    store(kSysCtrlConfig, "completeProfileList", ProfileList({Profile(1, "B"), Profile(2, "C")}));
    store(kSysCtrlConfig, "currentOcppProfileId", 0u);
    settle();
    ASSERT_TRUE(standin->clearCalls());

    QSemaphore go;
    QSemaphore done;
    QMetaObject::invokeMethod(reader, [&] { go.acquire(); }, Qt::QueuedConnection);
    hub->SetNetworkProfilePriorityList({5});
    hub->SetNetworkProfilePriorityList({4, 2, 3});
    QMetaObject::invokeMethod(reader, [&] { done.release(); }, Qt::QueuedConnection);
    go.release();
    // This thread, the hub's, takes no event until the reader has read both notices.
    ASSERT_TRUE(done.tryAcquire(1, 10000));
    ASSERT_TRUE(waitFor([&] { return hub->GetNetworkProfilePriorityList() == QVector<int>{2, 4, 3}; }));
    settle();
    EXPECT_EQ(calls("switchOcppProfile"), 1);
    EXPECT_EQ(calls("Set"), 1);
    EXPECT_EQ(args(kSysCtrlConfig, "Set"), (QJsonArray{kSysCtrlConfig, "networkConfigurationPriorityForSync", "{1,3,2}"}));
}

TEST_F(SysCtrlReader, ProfileOfTheCsmsReplacesTheSystemControllersAndTheListIsReadAgain)
{
    start();
    RequestedNetworkProfile requested;
    requested.configurationSlot = 2;
    requested.connectionData.ocppCsmsUrl = QStringLiteral("wss://u:p%40ss@csms.example:9443/ocpp/CP7%20x/");
    requested.connectionData.ocppVersion = ocpp2_enum_decl::OCPPVersionEnum::OCPP20;
    store(kSysCtrlConfig, "completeProfileList", ProfileList({Profile(1, "NEW")}));
    hub->SetRequestedNetworkProfile(requested);
    ASSERT_TRUE(standin->waitForCalls(kSysCtrlConfig, "saveOcppProfile", 1, 5000));
    const QJsonArray all = standin->calls(kSysCtrlConfig, QString());
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all.at(0).toObject()["member"].toString(), QStringLiteral("deleteOcppProfile"));
    EXPECT_EQ(all.at(0).toObject()["signature"].toString(), QStringLiteral("u"));
    EXPECT_EQ(all.at(0).toObject()["args"].toArray(), QJsonArray{1});
    const QJsonObject save = all.at(1).toObject();
    EXPECT_EQ(save["signature"].toString(), QStringLiteral("us"));
    EXPECT_EQ(save["args"].toArray().at(0).toInt(), 1);
    const QJsonObject saved = QJsonDocument::fromJson(save["args"].toArray().at(1).toString().toUtf8()).object();
    EXPECT_EQ(saved.size(), 9);
    EXPECT_TRUE(save["args"].toArray().at(1).toString().contains(QLatin1Char('\n'))) << "indented";
    EXPECT_EQ(saved["CpId"].toString(), QStringLiteral("CP7"));
    EXPECT_EQ(saved["ServerUrl"].toString(), QStringLiteral("wss://csms.example/ocpp"));
    EXPECT_EQ(saved["Password"].toString(), QStringLiteral("p@ss"));
    EXPECT_EQ(saved["port"].toInt(), 9443);
    EXPECT_EQ(saved["OcppVersion"].toString(), QStringLiteral("2.0.1"));
    EXPECT_EQ(saved["ResponseTimeoutInterval"].toInt(), 30) << "kept from the hub's settings";
    ASSERT_TRUE(waitFor([&] { return hub->GetNetworkConnectionProfiles().keys() == QList<int>{2}; }));
    EXPECT_FALSE(log.dump().contains(QLatin1String("p@ss")));
}

TEST_F(SysCtrlReader, FaultyOrEmptyPriorityIsWarnedAndNotTaken)
{
    struct Case
    {
        const char* text;
        QStringList warnings;
    };
    const Case cases[] = {
        {"{0,x}", {"[CDBSysCtrlSync] error during conversion of \"x\" to int"}},
        {"{}", {"[CDBSysCtrlSync] error during conversion of \"\" to int"}},
        {"", {"[CDBSysCtrlSync] network configuration priority is empty!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        store(kSysCtrlConfig, "networkConfigurationPriorityForSync", c.text);
        start();
        for (const QString& warning : c.warnings)
            EXPECT_TRUE(log.contains(warning)) << log.dump().toStdString();
        EXPECT_TRUE(hub->GetNetworkProfilePriorityList().isEmpty());
        log.take();
    }
}

} // namespace
