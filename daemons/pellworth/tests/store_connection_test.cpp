// The store's connection side in process: the network records, the overall network state and
// its log lines, the WLAN and LTE rules, and the reader threads with probe readers under the
// 23 thread names, started, held back, blocking at exit and writing from 23 threads at once.

#include "store/cDatabase.h"

#include <stationtest/LogCapture.h>
#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <random>

namespace {

using Id = IDatabase::eDatabasePropertyId;

// Text that does not parse, or whose root is not an object, yields an empty object, so a typing
// error in an expected text compares as {}.
QJsonObject object(const char* text) { return QJsonDocument::fromJson(text).object(); }

// The category function hands out a const reference, hence the cast. The switch holds for the
// whole process, so a test that turns the info lines on turns them off again when it is done.
void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }

// Records the emitted ids in order. The slot runs in whichever thread emits, so appending takes
// the mutex; the tests read `ids` without it and may do so only when no other thread is emitting.
// The slot captures `this`, so the object must exist for as long as the store can emit.
struct Emitted
{
    explicit Emitted(cDatabase& store)
    {
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store,
                         [this](Id id) {
                             std::lock_guard<std::mutex> lock(mutex);
                             ids.append(id);
                         },
                         Qt::DirectConnection);
    }
    std::mutex mutex;
    QList<Id> ids;
};

// ---- records ----

TEST(NetworkRecords, WifiConfigComparesElevenValues)
{
    const char* const full = R"({"ssid":"home","ipV4":"10.0.0.2","ipV4Subnetmask":"255.0.0.0","ipV4GatewayAddress":"10.0.0.1",
        "ipV6":"fe80::2","ipV6PrefixLength":"64","ipV6GatewayAddress":"fe80::1","dhcpActive":false,
        "dnsServerAddress":"10.0.0.1","macAddress":"00:11:22:33:44:55","signalStrength":-60})";
    // The record writes all its keys even when nothing was ever set, so the comparison needs every
    // key with its starting value.
    const QJsonObject empty = object(R"({"ssid":"","ipV4":"","ipV4Subnetmask":"","ipV4GatewayAddress":"","ipV6":"",
        "ipV6PrefixLength":"","ipV6GatewayAddress":"","dhcpActive":false,"dnsServerAddress":"","macAddress":"",
        "signalStrength":0})");

    cWifinetworkStatus wifi;
    EXPECT_EQ(wifi.accessPointJson(), empty) << "the IPv6 prefix length starts empty";
    // Neither text holds an object, so every value reads as its default. The fresh record already
    // has those defaults, which makes this no change.
    EXPECT_FALSE(wifi.setAccessPointConfiguration("[]"));
    EXPECT_FALSE(wifi.setAccessPointConfiguration(""));

    stationtest::LogCapture log;
    EXPECT_TRUE(wifi.setAccessPointConfiguration(full));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "setWifiConfig QJsonDocument({")) << qPrintable(log.dump());
    EXPECT_EQ(wifi.accessPointJson(), object(full));
    // The second call parses the same text to the same values: the comparison is by content, not
    // by call.
    EXPECT_FALSE(wifi.setAccessPointConfiguration(full));

    // Only the boolean differs from the stored record, which shows that a single differing value
    // is enough to count as a change.
    QJsonObject dhcp = object(full);
    dhcp.insert("dhcpActive", true);
    EXPECT_TRUE(wifi.setAccessPointConfiguration(QJsonDocument(dhcp).toJson()));
    EXPECT_EQ(wifi.accessPointJson(), dhcp);

    // A set replaces the whole record instead of merging into it: the ten values missing from this
    // text fall back to their defaults.
    EXPECT_TRUE(wifi.setAccessPointConfiguration(R"({"ssid":"other"})"));
    QJsonObject ssidOnly = empty;
    ssidOnly.insert("ssid", "other");
    EXPECT_EQ(wifi.accessPointJson(), ssidOnly);

    // The same text that changed nothing on the fresh record is a change now, because it clears
    // the stored ssid.
    EXPECT_TRUE(wifi.setAccessPointConfiguration("[]"));
    EXPECT_EQ(wifi.accessPointJson(), empty);
}

TEST(NetworkRecords, ConnectionStateAndDisconnect)
{
    cWifinetworkStatus wifi;
    stationtest::LogCapture log;
    // The state starts at 0, so setting 0 is no change and writes no line.
    EXPECT_FALSE(wifi.setConnectionState(0));
    EXPECT_EQ(log.size(), 0);
    EXPECT_TRUE(wifi.setConnectionState(3));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[cWifinetworkStatus ] m_WlanConnectedState =  3")) << qPrintable(log.dump());
    log.clear();
    // Unlike setConnectionState, this reports a change and logs on each of the two calls, although
    // the second finds 5 already stored.
    EXPECT_TRUE(wifi.setDisconnected());
    EXPECT_TRUE(wifi.setDisconnected());
    EXPECT_EQ(log.count("[cWifinetworkStatus ] m_WlanConnectedState =  5"), 2) << qPrintable(log.dump());
    EXPECT_EQ(wifi.connectionState(), 5);
    // No scan flag was set in this test, so this is its starting value.
    EXPECT_TRUE(wifi.scanPending());

    // The address record has no `connected` key; the link state is read through connectedJson
    // alone.
    cEthernetStatus ethernet;
    EXPECT_EQ(ethernet.json(), object(R"({"macAddress":"","ipV4":"","ipV4Subnetmask":"","ipV4GatewayAddress":"","ipV6":"",
        "ipV6PrefixLength":"","ipV6GatewayAddress":"","dhcpActive":false,"hostname":"","dnsServerAddress":""})"));
    EXPECT_EQ(ethernet.connectedJson(), object(R"({"connected":false})"));
}

// The stored status is translated when it is read. With versions 0/1, 0/2 and 0/4 the text comes
// through, except that "registered" reads as "connected"; the other versions tried give
// "notEquipped" whatever was stored.
TEST(NetworkRecords, LteStatusNeedsAModemVariant)
{
    struct Case
    {
        int major, minor;
        const char* status;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, "registered", "connected"}, {0, 2, "fallbackTo2G", "fallbackTo2G"}, {0, 1, "notConnected", "notConnected"},
        {0, 4, "connected", "connected"},  {1, 0, "connected", "notEquipped"},     {0, 3, "connected", "notEquipped"},
        {-1, -1, "connected", "notEquipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "/" << c.minor << " " << c.status);
        cDatabase store;
        // The -1 row leaves both versions unset, so it covers a store that has not been told its
        // hardware version yet.
        if (c.major >= 0) {
            store.SetRvkMajorVersion(c.major);
            store.SetRvkMinorVersion(c.minor);
        }
        store.SetConnectionLteStatusJson(c.status);
        stationtest::LogCapture log;
        // Read twice on purpose: the getter itself writes the warning, so an unequipped variant
        // must log two lines for two reads.
        EXPECT_EQ(store.GetConnectionLteStatusJson(), (QJsonObject{{"status", c.expected}}));
        EXPECT_EQ(store.GetConnectionLteStatusJson(), (QJsonObject{{"status", c.expected}}));
        const bool equipped = QLatin1String(c.expected) != QLatin1String("notEquipped");
        EXPECT_EQ(log.count("[cLteInformation] Unknown RVK Value"), equipped ? 0 : 2) << "warned on every read";
    }
}

TEST(NetworkRecords, LteSignalNetworkApnAndHotspot)
{
    // The pairs sit on the borders of the ranges: 0 and 1 are fairToPoor, 2 to 30 good, and from
    // 31 on excellent. 99 is cut out of that last range as noSignal, which is why both 98 and 100
    // are listed.
    const std::pair<unsigned, const char*> rawValues[] = {
        {99, "noSignal"}, {0, "fairToPoor"}, {1, "fairToPoor"}, {2, "good"}, {30, "good"}, {31, "excellent"},
        {98, "excellent"}, {100, "excellent"}};
    for (const auto& [raw, quality] : rawValues) {
        cLteInfromation lte;
        // Stores a different value first, so that the next set is a change whatever the record
        // starts with. For 99 itself the other value is 5.
        lte.setRawSignal(raw == 99 ? 5 : 99);
        EXPECT_TRUE(lte.setRawSignal(raw));
        EXPECT_FALSE(lte.setRawSignal(raw));
        EXPECT_EQ(lte.signalQualityText(), QLatin1String(quality)) << raw;
    }

    cLteInfromation lte;
    lte.setRawSignal(20);
    lte.setLteOperatorName("op");
    // A raw signal of 20 and an operator name are stored, yet both are withheld while the status
    // is not a connected one. Setting the fallback status below makes the same stored values
    // appear, with 20 read as "good".
    EXPECT_EQ(lte.connectedNetworkJson(), object(R"({"signalStrength":"noSignal","name":""})"));
    lte.setConnectionLteStatus("fallbackTo2G");
    EXPECT_EQ(lte.connectedNetworkJson(), object(R"({"signalStrength":"good","name":"op"})"));
    EXPECT_TRUE(lte.setScanPending(false));
    EXPECT_TRUE(lte.setScanPending(false)) << "every set is a change";
    EXPECT_EQ(lte.networkTypeJson(), object(R"({"networkType":"automatic"})"));
    EXPECT_EQ(lte.autoNetworkJson(), object(R"({"enabled":true})"));

    // The lines counted below are info lines of the service category, which must be enabled before
    // the setters run.
    setServiceInfo(true);
    stationtest::LogCapture log;
    EXPECT_TRUE(lte.setConnectionLteAPNInformationJson(R"({"apnName":"web","apnUsername":"u","password":"p1"})"));
    EXPECT_FALSE(lte.setConnectionLteAPNInformationJson(R"({"apnName":"web","apnUsername":"u","password":"p1"})"));
    // Only the password differs from the previous call. It has to count as a change even though
    // the logged line, with name and user alone, looks the same as the first one; hence two equal
    // lines for three calls.
    EXPECT_TRUE(lte.setConnectionLteAPNInformationJson(R"({"apnName":"web","apnUsername":"u","password":"p2"})"));
    EXPECT_EQ(log.count("setConnectionLteAPNInformationJson : Lte APN Info is changed to :  \"web\" \"u\""), 2)
        << qPrintable(log.dump());
    EXPECT_FALSE(log.dump().contains("p1") || log.dump().contains("p2")) << qPrintable(log.dump());
    EXPECT_EQ(lte.apnJson(), object(R"({"apnName":"web","apnUsername":"u"})"));
    // An array has no APN values, so the stored ones are cleared, and that is a change.
    EXPECT_TRUE(lte.setConnectionLteAPNInformationJson("[]"));
    EXPECT_EQ(lte.apnJson(), object(R"({"apnName":"","apnUsername":""})"));
    setServiceInfo(false);

    cHotspotStatus hotspot;
    // "wpa2" is only the starting value. A text without the encryption key stores an empty
    // encryption, so naming it explicitly as "" afterwards is no change.
    EXPECT_EQ(hotspot.json(), object(R"({"password":"","ssid":"","encryption":"wpa2"})"));
    EXPECT_TRUE(hotspot.setFromJson(R"({"ssid":"station","password":"secret"})"));
    EXPECT_EQ(hotspot.json(), object(R"({"password":"secret","ssid":"station","encryption":""})"));
    EXPECT_FALSE(hotspot.setFromJson(R"({"ssid":"station","password":"secret","encryption":""})"));
    // Text that cannot be parsed is not rejected: it clears all three values and reports a change,
    // because the record held some before.
    EXPECT_TRUE(hotspot.setFromJson("not json"));
    EXPECT_EQ(hotspot.json(), object(R"({"password":"","ssid":"","encryption":""})"));
}

TEST(NetworkRecords, EEBusListsAndTexts)
{
    cEEBusStatus eebus;
    // The message depends on whether the text holds an array, not on whether the result is empty:
    // "[]" gives an empty array silently, while "{}" gives an empty array and one message.
    const std::pair<const char*, int> texts[] = {{"[]", 0}, {"{}", 1}, {"", 1}, {"[1,\"a\"]", 0}, {"{broken", 1}};
    for (const auto& [text, messages] : texts) {
        stationtest::LogCapture log;
        const QJsonArray array = eebus.toJsonArray(text);
        EXPECT_EQ(array, QJsonDocument::fromJson(text).array()) << text;
        EXPECT_EQ(log.count("[cEEBusStatus] could not convert string to array!"), messages) << text;
    }
    EXPECT_EQ(eebus.configurationJson(), object(R"({"name":"","ski":""})"));
    EXPECT_FALSE(eebus.setName(""));
    EXPECT_EQ(sEEBusPairedDevice().json(), object(R"({"name":"","ski":"","connected":false})"));

    cDatabase store;
    Emitted emitted(store);
    // The members are initialised in the order ski, name, connected, whereas the JSON names the
    // device first.
    QList<sEEBusPairedDevice> paired{{"ski1", "hems", true}};
    store.SetPairedEEBusDevicesList(paired);
    // List setters announce without comparing: handing the store its own list back emits a second
    // time, and so does setting an empty list of available devices.
    store.SetPairedEEBusDevicesList(store.GetPairedEEBusDevicesList());
    store.SetAvailableEEBusDevicesList({});
    // Changes the caller's list after the set. The store must still answer "hems", as it keeps its
    // own value and not a reference to the caller's.
    paired.first().name = "changed after";
    EXPECT_EQ(cEEBusStatus::listJson(store.GetPairedEEBusDevicesList()),
              QJsonDocument::fromJson(R"([{"name":"hems","ski":"ski1","connected":true}])").array());
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_EEBusPairedDevices, IDatabase::UPID_EEBusPairedDevices,
                                      IDatabase::UPID_EEBusAvailableDevicesUpdate}));
    store.SetEEBusName("wallbox");
    store.SetEEBusSKI("abc");
    store.SetEEBusSKI("abc");
    EXPECT_EQ(store.GetEEBusConfigurationJson(), object(R"({"name":"wallbox","ski":"abc"})"));
    // Name and SKI share one id. The name and the first SKI emit it once each, and the repeated
    // SKI adds nothing, which gives 2.
    EXPECT_EQ(emitted.ids.count(IDatabase::UPID_EEBusConfigurationUpdate), 2);
}

// Both setters log what changed, so the info lines are enabled here to prove that the texts appear
// without the password. The word "secret" is part of both passwords, so one search covers both.
TEST(ConnectionStore, PasswordsStayOutOfTheLog)
{
    setServiceInfo(true);
    cDatabase store;
    Emitted emitted(store);
    stationtest::LogCapture log;
    EXPECT_TRUE(store.SetHotspotInfo(R"({"ssid":"s","password":"hot-secret"})"));
    EXPECT_TRUE(store.SetConnectionLteAPNInformationJson(R"({"apnName":"web","apnUsername":"u","password":"apn-secret"})"));
    // Repeats the first set, so it may not add a third id to the list checked below.
    EXPECT_FALSE(store.SetHotspotInfo(R"({"ssid":"s","password":"hot-secret"})"));
    setServiceInfo(false);
    EXPECT_FALSE(log.dump().contains("secret")) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains("SetHotspotInfo : HotSpot Info is changed to :")) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains("virtual bool cDatabase::SetConnectionLteAPNInformationJson(QString)  Connection Lte APN Info "
                             "is changed to :"))
        << qPrintable(log.dump());
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_HotspotUpdate, IDatabase::UPID_LteApnSettingsUpdate}));
    // Only the log leaves the password out; the JSON getter still returns it.
    EXPECT_EQ(store.GetHotspotInfoJson().value("password").toString(), QString("hot-secret"));
}

TEST(ConnectionStore, LteOperations)
{
    cDatabase store;
    Emitted emitted(store);
    // The status getter checks the hardware version. Without 0/1 here, the check further down
    // would read "notEquipped" instead of "connected". The two version setters emit nothing, so
    // the expected ids start with the LTE switch.
    store.SetRvkMajorVersion(0);
    store.SetRvkMinorVersion(1);
    store.SetConnectionLteEnabled(true);
    store.SetLteRssi(25);
    store.SetLteOperatorName("op");
    store.SetConnectionLteStatusJson("connected");
    // A scan flag emits on both sets, although the value is the same. Together with the list set
    // after them, this makes three emissions of the same id in a row.
    store.SetScanPendingState(true);
    store.SetScanPendingState(true);
    store.SetConnectionLteNetworkConnectionsAvailableJson(R"([{"name":"op"}])");
    store.SetConnectionLteAccessData("i1", "i2", "i3");
    // The same three numbers again are no change, so the access data id appears once in the
    // expected list.
    store.SetConnectionLteAccessData("i1", "i2", "i3");
    store.SetConnectionLteNetworkConnectionsSelected("op", "lte");
    store.SetConnectionLteNetworkTypeJason("lte");
    store.SetConnectionLteAutoNetworkConnectionsEnabledJason(false);
    EXPECT_EQ(emitted.ids,
              (QList<Id>{IDatabase::UPID_LteEnabledUpdate, IDatabase::UPID_LteInfoUpdate, IDatabase::UPID_LteInfoUpdate,
                         IDatabase::UPID_LteStatusUpdate, IDatabase::UPID_LteNetworkConnectionsAvailableUpdate,
                         IDatabase::UPID_LteNetworkConnectionsAvailableUpdate,
                         IDatabase::UPID_LteNetworkConnectionsAvailableUpdate, IDatabase::UPID_LteAccessDataUpdate,
                         IDatabase::UPID_LteSelectedNetworkConnectionUpdate, IDatabase::UPID_LteNetworkTypeUpdate,
                         IDatabase::UPID_LteAutoNetworkConnectionsUpdate}));
    EXPECT_EQ(store.GetConnectionLteStatusJson(), object(R"({"status":"connected"})"));
    EXPECT_EQ(store.GetLteInfoJson(), object(R"({"signalStrength":"good","name":"op"})"));
    EXPECT_TRUE(store.GetScanPendingState());
    EXPECT_EQ(store.GetConnectionLteNetworkConnectionsAvailable(), QJsonDocument::fromJson(R"([{"name":"op"}])").array());
    EXPECT_EQ(store.GetConnectionLteAccessDataJson(), object(R"({"imsi":"i1","imei":"i2","iccid":"i3"})"));
    EXPECT_EQ(store.GetConnectionLteNetworkConnectionsSelectedJson(), object(R"({"name":"op","type":"lte"})"));
    EXPECT_EQ(store.GetConnectionLteNetworkTypeJson(), object(R"({"networkType":"lte"})"));
    EXPECT_EQ(store.GetConnectionLteAutoNetworkConnectionsEnabledJson(), object(R"({"enabled":false})"));
    EXPECT_EQ(store.GetConnectionLteEnabledJson(), object(R"({"enabled":true})"));
    // Nothing sets the overall state directly here: the LTE status "connected" alone raises it.
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), object(R"({"connected":true})"));
}

// ---- store operations ----

TEST(ConnectionStore, WlanIdRules)
{
    // Each case runs on a store of its own. `ids` is the exact sequence of emissions the calls may
    // cause, and `state` the WLAN state left afterwards, so a case fails on an extra emission as
    // well as on a missing one.
    struct Case
    {
        const char* name;
        std::function<void(cDatabase&)> calls;
        QList<Id> ids;
        int state;
    };
    // Three setters share one state but announce differently. SetNewWlanConnectionStatus announces
    // 3 once and 5 not at all. SetWlanStatusDisconnect stores 5 whatever it is given, and
    // announces on each call with -1 or 5 but not with 2. SetNewWlanStatusConnected stays silent
    // for 3 and announces 5 only when the state was not 5 before.
    const Case cases[] = {
        {"connection status 5 stays silent", [](cDatabase& s) { s.SetNewWlanConnectionStatus(5); }, {}, 5},
        {"connection status 3 twice",
         [](cDatabase& s) {
             s.SetNewWlanConnectionStatus(3);
             s.SetNewWlanConnectionStatus(3);
         },
         {IDatabase::UPID_WlanAccessPointUpdate}, 3},
        {"disconnect -1 and 5 twice",
         [](cDatabase& s) {
             s.SetWlanStatusDisconnect(-1);
             s.SetWlanStatusDisconnect(5);
             s.SetWlanStatusDisconnect(5);
         },
         {IDatabase::UPID_WifiDisconnectedStatus, IDatabase::UPID_WifiDisconnectedStatus,
          IDatabase::UPID_WifiDisconnectedStatus},
         5},
        {"disconnect 2 stores 5 silently", [](cDatabase& s) { s.SetWlanStatusDisconnect(2); }, {}, 5},
        {"connected 3 never announces",
         [](cDatabase& s) {
             s.SetNewWlanStatusConnected(3);
             s.SetNewWlanStatusConnected(3);
         },
         {}, 3},
        {"connected then 5 twice",
         [](cDatabase& s) {
             s.SetNewWlanStatusConnected(3);
             s.SetNewWlanStatusConnected(5);
             s.SetNewWlanStatusConnected(5);
         },
         {IDatabase::UPID_WifiDisconnectedStatus}, 5},
        {"connection failed always",
         [](cDatabase& s) {
             s.SetWlanAccessPointConnectionFailed();
             s.SetWlanAccessPointConnectionFailed();
         },
         {IDatabase::UPID_WlanAccessPointConnectionFailed, IDatabase::UPID_WlanAccessPointConnectionFailed}, 0},
        {"scan pending starts true",
         [](cDatabase& s) {
             // The flag is already true, so this first call emits nothing and the single id
             // expected comes from the set to false.
             s.SetWifiScanPendingState(true);
             s.SetWifiScanPendingState(false);
         },
         {IDatabase::UPID_WlanAvailableAccessPointsUpdate}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cDatabase store;
        Emitted emitted(store);
        c.calls(store);
        EXPECT_EQ(emitted.ids, c.ids);
        EXPECT_EQ(store.GetNewWlanConnectionStatus(), c.state);
    }
    cDatabase store;
    stationtest::LogCapture log;
    store.SetWlanAccessPointConnectionFailed();
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "Emiting : wlanAccessPointConnectionFailed event"));
    EXPECT_EQ(store.GetWifiConfigJson().value("ssid").toString(), QString(""));
}

// The overall state is the OR of WLAN, Ethernet and LTE, so losing one medium matters only when no
// other is up. In the first sequence the store stays connected when WLAN drops to 5, because
// Ethernet is still up, and turns disconnected with "eth 0".
TEST(ConnectionStore, OverallStateFollowsTheThreeMedia)
{
    struct Step
    {
        const char* call; // "wifi N", "eth 0/1", "lte TEXT"
        bool overall;
    };
    // WLAN state 3 switches the medium on and 5 off, while 2 and 4 keep what held before: after 3,
    // a 2 still reads connected, and after 5 it does not. For LTE the text must match exactly, so
    // "Connected" with a capital counts as down. "registered" does not raise the overall state
    // either, although the status getter may show it as "connected".
    const std::vector<std::vector<Step>> sequences = {
        {{"eth 1", true}, {"wifi 5", true}, {"eth 0", false}},
        {{"lte connected", true}, {"eth 0", true}, {"lte notConnected", false}},
        {{"lte fallbackTo2G", true}, {"lte Connected", false}},
        {{"wifi 3", true}, {"wifi 2", true}, {"wifi 4", true}, {"wifi 5", false}, {"wifi 2", false}},
        {{"lte registered", false}, {"wifi 3", true}, {"eth 1", true}, {"wifi 5", true}},
    };
    for (const auto& sequence : sequences) {
        // One store serves a whole sequence, since each step depends on the state that the earlier
        // steps left.
        cDatabase store;
        for (const Step& step : sequence) {
            SCOPED_TRACE(step.call);
            const QString call = QString::fromLatin1(step.call);
            // Everything after the first space, so "wifi 5" gives "5" and "lte fallbackTo2G" gives
            // "fallbackTo2G".
            const QString argument = call.section(' ', 1);
            // A fresh capture for each step, so the counts below cover this one call.
            stationtest::LogCapture log;
            if (call.startsWith("wifi"))
                store.SetNewWlanStatusConnected(argument.toInt());
            else if (call.startsWith("eth"))
                store.SetEthernetConnectionstate(argument == "1");
            else
                store.SetConnectionLteStatusJson(argument);
            EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), (QJsonObject{{"connected", step.overall}}));
            const QString overall = step.overall ? "Over all state is Connected" : "Over all state is Disconnected";
            // Expected once per step even when the overall state stays the same, as with "wifi 2"
            // after "wifi 3": the line is written at each evaluation, not at each change.
            EXPECT_EQ(log.count(overall), 1) << qPrintable(log.dump());
            // The line with the three single states comes from the WLAN and Ethernet setters; the
            // LTE setter does not write it.
            EXPECT_EQ(log.count(": Wifi state is"), call.startsWith("lte") ? 0 : 1) << qPrintable(log.dump());
        }
    }
}

TEST(ConnectionStore, OverallStateLogLinesAndIds)
{
    cDatabase store;
    Emitted emitted(store);
    stationtest::LogCapture log;
    store.SetEthernetConnectionstate(true);
    // The repeated set adds no id to the list below.
    store.SetEthernetConnectionstate(true);
    store.SetConnectionLteStatusJson("connected");
    // The overall state has no id of its own here: though it becomes true, only the media that
    // changed are announced.
    EXPECT_EQ(emitted.ids, (QList<Id>{IDatabase::UPID_EthConnectionState, IDatabase::UPID_LteStatusUpdate}));
    const QStringList lines = log.lines(QtInfoMsg, "default");
    EXPECT_TRUE(lines.contains("virtual bool cDatabase::SetEthernetConnectionstate(bool) : Wifi state is false Ethernet "
                               "state is true LTE state is false"))
        << qPrintable(log.dump());
    EXPECT_TRUE(lines.contains("virtual bool cDatabase::SetEthernetConnectionstate(bool) Over all state is Connected"));
    EXPECT_TRUE(lines.contains(
        "virtual bool cDatabase::SetConnectionLteStatusJson(QString)  Connection Lte Status is changed to :  \"connected\""));
    EXPECT_TRUE(lines.contains(
        "virtual bool cDatabase::SetConnectionNetworkConnectedJson(bool)  Connection Network Status is changed to :  true"));
    EXPECT_EQ(store.GetEthernetConnectionstateJson(), object(R"({"connected":true})"));
    EXPECT_FALSE(store.GetEthernetJson().contains("connected"));
}

TEST(ConnectionStore, SettersReturnEmitAndLog)
{
    // `changed` is the result of the last call a case makes and `ids` covers all of its calls. A
    // "twice" case therefore expects false together with a single id: the first call emitted, the
    // second changed nothing.
    struct Case
    {
        const char* name;
        std::function<bool(cDatabase&)> call;
        bool changed;
        QList<Id> ids;
        const char* line; // null: no line naming the operation
    };
    const auto twice = [](std::function<bool(cDatabase&)> call) {
        return [call](cDatabase& store) {
            call(store);
            return call(store);
        };
    };
    // Emission, result and log line are independent of each other. SetEthIpV6 emits but has no
    // line, while SetRvkMajorVersion, SetConnectionNetworkConnectedJson and
    // SetOcppStandardVersions report a change and log it without emitting an id.
    const Case cases[] = {
        {"plc", [](cDatabase& s) { return s.SetConnectionPlcEnabled(true); }, true, {IDatabase::UPID_PlcEnabledUpdate},
         "SetConnectionPlcEnabled : Connection PLC Status is changed to :  true"},
        {"mac twice", twice([](cDatabase& s) { return s.SetEthMacAddress("00:11"); }), false, {IDatabase::UPID_EthernetUpdate},
         "SetEthMacAddress : Eth Mac Address is changed "},
        {"ipv6 silent", [](cDatabase& s) { return s.SetEthIpV6("fe80::1"); }, true, {IDatabase::UPID_EthernetUpdate}, nullptr},
        {"dhcp", [](cDatabase& s) { return s.SetEthDhcpActive(true); }, true, {IDatabase::UPID_EthernetUpdate},
         "SetEthDhcpActive : Eth Dhcp Status is changed to :  true"},
        {"wifi config", [](cDatabase& s) { return s.SetWifiConfig(R"({"ssid":"a"})"); }, true,
         {IDatabase::UPID_WlanAccessPointUpdate}, "SetWifiConfig : Wifi Configuration is changed "},
        {"ap list", [](cDatabase& s) { return s.SetWlanApAvailableString("[1]"); }, true,
         {IDatabase::UPID_WlanAvailableAccessPointsUpdate},
         "virtual bool cDatabase::SetWlanApAvailableString(QString)  Wlan Available is changed to :  \"[1]\""},
        {"wlan enabled", [](cDatabase& s) { return s.SetConnectionWlanEnabled(true); }, true,
         {IDatabase::UPID_WlanEnabledUpdate}, "SetConnectionWlanEnabled : Wlan Status is changed to :  true"},
        {"cem", twice([](cDatabase& s) { return s.SetCemEnabledStatus(true); }), false, {IDatabase::UPID_CemEnabledUpdate},
         "SetCemEnabledStatus : Cem Status is changed to :  true"},
        {"field bridge", [](cDatabase& s) { return s.SetFieldBridgeEnabledStatus(true); }, true,
         {IDatabase::UPID_UpdateFieldBridgeEnabled}, "SetFieldBridgeEnabledStatus : FieldBridge Status is changed to :  true"},
        {"rvk major", [](cDatabase& s) { return s.SetRvkMajorVersion(0); }, true, {},
         "SetRvkMajorVersion : RVK Major Version is changed "},
        {"network connected", [](cDatabase& s) { return s.SetConnectionNetworkConnectedJson(true); }, true, {},
         "virtual bool cDatabase::SetConnectionNetworkConnectedJson(bool)  Connection Network Status is changed to :  true"},
        {"ocpp enabled twice", twice([](cDatabase& s) { return s.SetOcppEnabledStatus(true); }), false,
         {IDatabase::UPID_OcppEnabledUpdate}, nullptr},
        {"ocpp connected", [](cDatabase& s) { return s.SetOcppConnectionStatus(true); }, true,
         {IDatabase::UPID_OcppConnectedUpdate}, "SetOcppConnectionStatus : Ocpp Connection Status is changed to :  true"},
        {"ocpp settings silent", twice([](cDatabase& s) { return s.SetOcppSettings(R"({"Password":"pw"})"); }), false,
         {IDatabase::UPID_OcppUpdate}, nullptr},
        {"ocpp versions", [](cDatabase& s) { return s.SetOcppStandardVersions(R"(["ocpp1.6"])"); }, true, {},
         "SetOcppStandardVersions : Ocpp Standard Versions are changed to :  \"[\\\"ocpp1.6\\\"]\""},
    };
    // Part of the expected lines belong to the service category and would be missing if its info
    // level were off.
    setServiceInfo(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cDatabase store;
        Emitted emitted(store);
        stationtest::LogCapture log;
        EXPECT_EQ(c.call(store), c.changed);
        EXPECT_EQ(emitted.ids, c.ids);
        QStringList lines;
        // Keeps the lines that begin with a setter's name or signature and drops what else the
        // call logs, so the first one kept is the setter's own.
        for (const QString& line : log.lines(QtInfoMsg)) {
            if (line.startsWith("Set") || line.startsWith("virtual bool cDatabase::Set"))
                lines.append(line);
        }
        if (!c.line) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(log.dump());
            continue;
        }
        ASSERT_FALSE(lines.isEmpty()) << qPrintable(log.dump());
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.line));
    }
    setServiceInfo(false);

    cDatabase store;
    EXPECT_EQ(store.GetWlanApAvailable(), QJsonArray());
    // The text is accepted as it is and only judged when read: an object in place of a list reads
    // back as an empty array.
    store.SetWlanApAvailableString(R"({"not":"a list"})");
    EXPECT_EQ(store.GetWlanApAvailable(), QJsonArray());
    store.SetWlanApAvailableString(R"([{"ssid":"a"}])");
    EXPECT_EQ(store.GetWlanApAvailable(), (QJsonArray{QJsonObject{{"ssid", "a"}}}));
    EXPECT_EQ(store.GetCemEnabledStatusJson(), object(R"({"enabled":false})"));
    store.SetOcppStandardVersions(R"(["ocpp1.6","ocpp2.0.1"])");
    EXPECT_EQ(store.GetOcppStandardVersions(), (QJsonArray{"ocpp1.6", "ocpp2.0.1"}));
    // An unsuitable text also replaces the earlier versions, so the two set before are gone.
    store.SetOcppStandardVersions("{}");
    EXPECT_EQ(store.GetOcppStandardVersions(), QJsonArray());
    EXPECT_EQ(store.GetOcppEnabledJson(), object(R"({"enabled":false})"));
    EXPECT_EQ(store.GetOcppConnectionStatusJson(), object(R"({"connected":false})"));
    EXPECT_EQ(store.GetFieldBridgeEnabledStatusJson(), object(R"({"enabled":false})"));
    EXPECT_EQ(store.GetWlanApAvailableEventName(), QString("wlanAvailableAccessPointsUpdate"));
    EXPECT_EQ(store.GetWlanConnectionFailedEventName(), QString("wlanAccessPointConnectionFailed"));
}

// ---- reader threads ----

// Stands in for a reader: remembers the thread its Init ran in and writes from there.
class cProbeReader : public QObject
{
    Q_OBJECT
public:
    // The object is built in the thread that calls the factory and is moved later, so the
    // constructor takes no thread into account; Init is what records where the reader really runs.
    cProbeReader(IDatabase& store, int blockMs) : m_store(store), m_blockMs(blockMs) {}

    // Polled by the main thread while the reader's thread writes. It also guards `initThreadName`,
    // a plain string that may be read only once this has been seen above 0.
    std::atomic<int> inits{0};
    std::atomic<QThread*> initThread{nullptr};
    QString initThreadName;

public Q_SLOTS:
    void Init()
    {
        initThread = QThread::currentThread();
        initThreadName = QThread::currentThread()->objectName();
        // All the probes write this same value and each writes its own name as host name, so the
        // store gets equal and differing writes from many threads at once.
        m_store.SetCemEnabledStatus(true);
        m_store.SetEthHostname(initThreadName);
        // Counted after the name is stored and before the sleep: a test that sees 1 can read the
        // name and knows that a blocking reader is now inside Init.
        ++inits;
        if (m_blockMs > 0)
            QThread::msleep(m_blockMs);
    }

private:
    IDatabase& m_store;
    int m_blockMs;
};

// Takes the names and start flags of the real table and puts a probe behind each name. The
// factories capture `this` and fill `readers`, so the object must outlive the store that uses the
// table. The map only observes: each probe is handed out as a unique_ptr, and its pointer is valid
// only as long as the receiver keeps the probe.
struct ProbeTable
{
    explicit ProbeTable(int blockMs = 0, const char* blocking = nullptr)
    {
        for (const sReaderEntry& entry : readerTable()) {
            const QString name = QString::fromLatin1(entry.threadName);
            // Without a name to block, or for the other names, the probe returns from Init at
            // once.
            const int block = blocking && name == QLatin1String(blocking) ? blockMs : 0;
            table.push_back({entry.threadName,
                             [this, name, block](IDatabase& store) {
                                 auto reader = std::make_unique<cProbeReader>(store, block);
                                 readers[name] = reader.get();
                                 return reader;
                             },
                             entry.startedByStartReaders});
        }
    }
    tReaderTable table;
    std::map<QString, cProbeReader*> readers;
};

TEST(ReaderThreads, TheTableNamesTheTwentyThreeReaders)
{
    // The order of the table is checked at both ends and at index 14, which is the one reader with
    // the flag off; that is why 22 of the 23 are started by StartReaders.
    const tReaderTable& table = readerTable();
    ASSERT_EQ(table.size(), 23u);
    int startedByStartReaders = 0;
    for (const sReaderEntry& entry : table)
        startedByStartReaders += entry.startedByStartReaders ? 1 : 0;
    EXPECT_EQ(startedByStartReaders, 22);
    EXPECT_STREQ(table.front().threadName, "RPMsgReader");
    EXPECT_STREQ(table.at(14).threadName, "OcppStatusReader");
    EXPECT_FALSE(table.at(14).startedByStartReaders);
    EXPECT_STREQ(table.back().threadName, "SystemDeviceTemperaturesReader");
}

TEST(ReaderThreads, StartReadersRunsInitOnceInEachNamedThreadButOcppWaits)
{
    ProbeTable probes;
    cDatabase store(cDatabase::kHeartBeatIntervalMs, probes.table);
    // Holds before StartReaders is called: constructing the store already runs every factory.
    ASSERT_EQ(probes.readers.size(), 23u);
    store.StartReaders(nullptr);

    // Leaves the OCPP reader out, since waiting for it here would run into the timeout.
    const auto othersDone = [&] {
        for (const auto& [name, reader] : probes.readers) {
            if (name != QLatin1String(kOcppReaderThreadName) && reader->inits.load() == 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(stationtest::waitFor(othersDone, 10000));
    for (const auto& [name, reader] : probes.readers) {
        SCOPED_TRACE(qPrintable(name));
        if (name == QLatin1String(kOcppReaderThreadName)) {
            EXPECT_EQ(reader->inits.load(), 0);
            // The reader already belongs to its own thread, which has a name but does not run yet.
            EXPECT_FALSE(reader->thread()->isRunning());
            EXPECT_EQ(reader->thread()->objectName(), name) << "named before it starts";
            continue;
        }
        EXPECT_EQ(reader->inits.load(), 1);
        EXPECT_NE(reader->initThread.load(), QCoreApplication::instance()->thread());
        // Init must run in the thread the reader lives in; being merely off the main thread would
        // not be enough.
        EXPECT_EQ(reader->initThread.load(), reader->thread());
        EXPECT_EQ(reader->initThreadName, name);
        EXPECT_TRUE(reader->thread()->isRunning());
    }

    Emitted emitted(store);
    cProbeReader* ocpp = probes.readers.at(kOcppReaderThreadName);
    store.SetOcppEnabledStatus(true);
    // The second enabling must not start the reader again: its count has to stay at 1.
    store.SetOcppEnabledStatus(true);
    ASSERT_TRUE(stationtest::waitFor([&] { return ocpp->inits.load() == 1; }, 5000));
    EXPECT_EQ(ocpp->initThreadName, QString(kOcppReaderThreadName));
    store.SetOcppEnabledStatus(false);
    EXPECT_TRUE(ocpp->thread()->isRunning()) << "disabling OCPP never stops its reader";
    // Gives a wrongly repeated Init time to show before the count is checked again.
    QThread::msleep(50);
    EXPECT_EQ(ocpp->inits.load(), 1);
    // One for enabling and one for disabling; the repeated enabling in between is no change.
    EXPECT_EQ(emitted.ids.count(IDatabase::UPID_OcppEnabledUpdate), 2);
}

// The configuration reader reports OCPP enabled from its Init while StartReaders may still be
// setting the later readers up. The OCPP reader's thread it starts must carry its reader
// already: moved there, its Init connected and the thread named, or the reader never reads
// and the thread's name is written while the starting thread reads it.
class cOcppEnablingReader : public QObject
{
    Q_OBJECT
public:
    // Takes a reference to the pointer, not its value: the table creates the OCPP reader after
    // this one, so the pointer is still null here and is filled in before Init reads it.
    cOcppEnablingReader(IDatabase& store, QObject*& ocpp) : m_store(store), m_ocpp(ocpp) {}
    std::atomic<bool> done{false};
    std::atomic<bool> ocppReady{false};

public Q_SLOTS:
    void Init()
    {
        // An object not yet moved still reports the main thread, so this is true only when the
        // OCPP reader exists and has left it. It has to be read before the next call, which may
        // start that thread.
        ocppReady = m_ocpp && m_ocpp->thread() != QCoreApplication::instance()->thread();
        m_store.SetOcppEnabledStatus(true);
        // Set last, so whoever sees it true also sees the final `ocppReady`.
        done = true;
    }

private:
    IDatabase& m_store;
    QObject*& m_ocpp;
};

// Holds StartReaders inside its own move to its thread until a reader already started has
// run its Init: the order a loaded machine may give.
class cSlowToMoveReader : public QObject
{
    Q_OBJECT
public:
    // Refers to the test's pointer for the same reason as above, so the value is looked up when
    // the event arrives and not when the reader is built.
    explicit cSlowToMoveReader(const cOcppEnablingReader*& first) : m_first(first) {}
    bool event(QEvent* event) override
    {
        // No events meanwhile: the main thread stays where StartReaders is.
        if (event->type() == QEvent::ThreadChange && m_first && m_first->thread()->isRunning()) {
            // Qt sends ThreadChange from within moveToThread, just before the object changes its
            // thread, so waiting here holds up the caller. It happens only if the first reader's
            // thread is already running; when all readers are moved before any thread starts, the
            // test passes without delay. The 5 seconds keep a failing run from hanging.
            QElapsedTimer waited;
            waited.start();
            while (!m_first->done.load() && waited.elapsed() < 5000)
                QThread::yieldCurrentThread();
        }
        return QObject::event(event);
    }

private:
    const cOcppEnablingReader*& m_first;
};

TEST(ReaderThreads, OcppEnabledDuringStartReadersStartsAReadyOcppReader)
{
    // These are filled by the factories through references and read by the readers, so they are
    // declared before the store and outlive it.
    const cOcppEnablingReader* config = nullptr;
    QObject* ocppObject = nullptr;
    cProbeReader* ocpp = nullptr;
    // The order makes the test: the slow reader is moved after the enabling one and before the
    // OCPP one. If threads were started one by one during the setup, the enabling reader would run
    // while the OCPP reader was still in the main thread.
    const tReaderTable table{
        {"ConfigControllerReader",
         [&](IDatabase& store) {
             auto reader = std::make_unique<cOcppEnablingReader>(store, ocppObject);
             config = reader.get();
             return reader;
         },
         true},
        {"SCCReader", [&](IDatabase&) { return std::make_unique<cSlowToMoveReader>(config); }, true},
        {kOcppReaderThreadName,
         [&](IDatabase& store) {
             auto reader = std::make_unique<cProbeReader>(store, 0);
             ocpp = reader.get();
             ocppObject = ocpp;
             return reader;
         },
         false},
    };
    cDatabase store(cDatabase::kHeartBeatIntervalMs, table);
    store.StartReaders(nullptr);
    ASSERT_TRUE(stationtest::waitFor([&] { return config->done.load(); }, 5000));
    EXPECT_TRUE(config->ocppReady.load()) << "a reader thread started before every reader was in its thread";
    ASSERT_TRUE(stationtest::waitFor([&] { return ocpp->inits.load() == 1; }, 5000)) << "the OCPP reader never read";
    // The probe must not only have run, but have run in its own thread and under its name.
    EXPECT_EQ(ocpp->initThread.load(), ocpp->thread());
    EXPECT_EQ(ocpp->initThreadName, QString(kOcppReaderThreadName));
}

TEST(ReaderThreads, ExitWaitsForABlockingReader)
{
    // Only the SCCReader blocks, for 2 seconds after it has counted its Init.
    ProbeTable probes(2000, "SCCReader");
    QElapsedTimer timer;
    {
        cDatabase store(cDatabase::kHeartBeatIntervalMs, probes.table);
        store.StartReaders(nullptr);
        ASSERT_TRUE(stationtest::waitFor([&] { return probes.readers.at("SCCReader")->inits.load() == 1; }, 5000));
        // Started when Init is known to be running; the closing brace then destroys the store, and
        // the time measured is that of its destructor. The limit of 1500 ms leaves up to 500 ms of
        // the sleep for noticing the count.
        timer.start();
    }
    EXPECT_GE(timer.elapsed(), 1500) << "the store went while a reader still ran";
}

// Three writers own one medium each and set it at the same moment, round after round, while
// twenty more threads write and read around them: after each round the stored state is the OR
// of the three values just set.
TEST(ReaderThreads, ConcurrentWritersKeepTheOverallState)
{
    cDatabase store;
    constexpr int kRounds = 250;
    // A fixed seed gives the same rounds in every run.
    std::mt19937 random(7);
    std::vector<std::array<bool, 3>> values(kRounds);
    for (auto& round : values)
        round = {random() % 2 == 0, random() % 2 == 0, random() % 2 == 0};

    // One semaphore per medium gives each writer exactly one permit a round. With a shared one, a
    // fast writer could take two permits and run ahead into the next round's value.
    QSemaphore start[3];
    QSemaphore done;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<QThread>> threads;
    // Each function switches its medium clearly on or off: WLAN with 3 and 5, LTE with two texts
    // that count as up and down. A state such as 2 would depend on the round before.
    const std::function<void(bool)> writers[] = {
        [&](bool on) { store.SetNewWlanStatusConnected(on ? 3 : 5); },
        [&](bool on) { store.SetEthernetConnectionstate(on); },
        [&](bool on) { store.SetConnectionLteStatusJson(on ? "fallbackTo2G" : "notConnected"); },
    };
    // `medium` is captured by value, because the loop goes on changing it while the threads are
    // being created.
    for (int medium = 0; medium < 3; ++medium) {
        threads.emplace_back(QThread::create([&, medium] {
            for (int round = 0; round < kRounds; ++round) {
                start[medium].acquire();
                writers[medium](values[round][medium]);
                done.release();
            }
        }));
    }
    for (unsigned t = 0; t < 20; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            std::mt19937 noise(100 + t);
            while (!stop.load()) {
                // The noise writes only the host name and the scan flag. It competes for the store
                // but leaves the three media alone, so the expected value of a round still depends
                // on the writers only.
                store.SetEthHostname(QString::number(noise() % 4));
                store.GetConnectionNetworkConnectedJson();
                store.SetWifiScanPendingState(noise() % 2);
                QThread::yieldCurrentThread();
            }
        }));
    }
    for (const auto& thread : threads)
        thread->start();
    int wrong = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Releases the three writers together so that their setters overlap. If WLAN goes off
        // while Ethernet comes on, a setter that combined an outdated Ethernet value and stored
        // its result last would leave the state disconnected.
        for (QSemaphore& medium : start)
            medium.release();
        // Returns only when all three setters have returned, so no writer is active during the
        // comparison, and none starts again before the next release.
        done.acquire(3);
        const bool expected = values[round][0] || values[round][1] || values[round][2];
        // Wrong rounds are counted and reported once at the end instead of one failure per round.
        if (store.GetConnectionNetworkConnectedJson() != QJsonObject{{"connected", expected}})
            ++wrong;
    }
    // The noise threads loop until this is set, so it has to come before the waits.
    stop = true;
    for (const auto& thread : threads)
        ASSERT_TRUE(thread->wait(60000));
    EXPECT_EQ(wrong, 0) << "rounds whose stored state missed a medium";
}

} // namespace

#include "store_connection_test.moc"
