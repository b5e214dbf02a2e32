// The energy manager's supervision and the device features on the stand-in's SPINE link: a
// scripted energy manager (hand-written datagrams) serves its heartbeat, state and
// manufacturer data, subscribes, binds and writes; the watchdog runs on a manual clock.
#include "SupervisionRig.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;
using namespace calderantest;

namespace {

class SupervisionTest : public ::testing::Test, protected SupervisionRig
{
protected:
    void SetUp() override { ASSERT_TRUE(build()); }
    void connect(const std::string& peerDiscovery = kEnergyManager) { ASSERT_TRUE(connectPeer(peerDiscovery)); }
    void sync() { ASSERT_TRUE(syncPeer()) << "station silent"; }
    void supervised()
    {
        ASSERT_TRUE(supervise());
        ASSERT_EQ(heartbeat->supervisedServers(), QStringList{QString::fromStdString(kPeerDevice) + ":[1]:1"});
    }
    void sendHeartbeat(const std::string& timeout = "PT4S", const std::string& source = kPeerDiagnosis,
                       uint64_t counter = 1)
    {
        peer->sendText(heartbeatText(timeout, source, counter));
        sync();
    }
    static std::pair<int, std::string> result(const std::optional<json>& answer) { return eebustest::resultOf(answer); }
    // The energy manager subscribes its feature (entity 1) to one of the station's.
    bool subscribeTo(const std::string& entity, int number, const std::string& type, int clientFeature = 3,
                     const std::string& kind = "subscription")
    {
        const std::string server =
            R"([{"device":")" + kOwnDevice + R"("},{"entity":)" + entity + R"(},{"feature":)" + std::to_string(number) + "}]";
        const std::string client = R"([{"device":")" + kPeerDevice + R"("},{"entity":[1]},{"feature":)" +
                                   std::to_string(clientFeature) + "}]";
        const std::string element = kind == "subscription" ? "subscriptionRequest" : "bindingRequest";
        const std::string data =
            kind == "subscription" ? "nodeManagementSubscriptionRequestCall" : "nodeManagementBindingRequestCall";
        const std::string cmd = R"([{")" + data + R"(":[{")" + element + R"(":[{"clientAddress":)" + client +
                                R"(},{"serverAddress":)" + server + R"(},{"serverFeatureType":")" + type + R"("}]}]}])";
        return result(ask("call", kNodeManagement, cmd, 3000, kNodeManagement)).first == 0;
    }
    std::optional<json> nextNotify(int timeoutMs = 3000)
    {
        return peer->waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; }, timeoutMs);
    }
    // Advances in 100 ms steps until the predicate holds; the time it took, -1 when it never did.
    qint64 advanceUntil(const std::function<bool()>& done, qint64 limitMs)
    {
        const qint64 start = clock->nowMs();
        while (clock->nowMs() - start < limitMs) {
            clock->advance(100);
            if (done())
                return clock->nowMs() - start;
        }
        return -1;
    }
};

// ---- heartbeat supervision ----

TEST_F(SupervisionTest, DiscoveryReadsTheStateAndSubscribesEachDiagnosisServer)
{
    stationtest::LogCapture log;
    connect();
    const auto read = peer->waitFor([](const json& d) {
        return eebustest::classifier(d) == "read" && eebustest::dataName(d) == "deviceDiagnosisStateData";
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(*eebustest::element(*eebustest::header(*read), "addressDestination"),
              json::parse(R"([{"device":")" + kPeerDevice + R"("},{"entity":[1]},{"feature":1}])"));
    EXPECT_EQ(*eebustest::element(*eebustest::header(*read), "addressSource"),
              json::parse(R"([{"device":")" + kOwnDevice + R"("},{"entity":[1]},{"feature":5}])"));
    peer->sendText(peer->datagram("reply", kPeerDiagnosis, kHeartbeatClient,
                                  R"([{"deviceDiagnosisStateData":[{"operatingState":"failure"}]}])", nullptr,
                                  eebustest::msgCounter(*read)));
    ASSERT_TRUE(answerSubscription());
    EXPECT_TRUE(log.contains(QStringLiteral("[cDeviceDescriptionHeartbeat] Operating State Failure from HEMS  2")))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("' to server '") + QString::fromStdString(kPeerDevice) +
                             QStringLiteral(":[1]:1' accepted.")));
    EXPECT_EQ(heartbeat->supervisedServers().size(), 1);
}

TEST_F(SupervisionTest, HeartbeatsKeepTheEnergyManagerAliveUntilTheyStop)
{
    supervised();
    stationtest::LogCapture log;
    db.SetHemsHeartbeatTimeout(true);
    for (int i = 0; i < 8; ++i) {
        sendHeartbeat("PT4S", kPeerDiagnosis, uint64_t(i));
        clock->advance(4000);
    }
    EXPECT_TRUE(db.GetHeartbeatRunning());
    EXPECT_FALSE(db.GetHemsHeartbeatTimeout());
    EXPECT_FALSE(log.contains(QStringLiteral("timed out")));
    EXPECT_TRUE(timeouts.empty());

    sendHeartbeat("PT4S", kPeerDiagnosis, 8);
    std::vector<qint64> misses;
    const qint64 dead = advanceUntil(
        [&] {
            while (int(misses.size()) < log.count(QStringLiteral("[cDeviceDescriptionHeartbeat] timed out")))
                misses.push_back(clock->nowMs());
            return !timeouts.empty();
        },
        30000);
    const qint64 last = clock->nowMs() - dead;
    ASSERT_GE(dead, 16000) << "declared dead too early";
    EXPECT_LE(dead, 20000);
    ASSERT_EQ(misses.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(log.contains(QStringLiteral("[cDeviceDescriptionHeartbeat] timed out  %1").arg(i + 1)));
    qint64 previous = last;
    for (qint64 at : misses) {
        EXPECT_GE(at - previous, 4000);
        EXPECT_LE(at - previous, 5000);
        previous = at;
    }
    EXPECT_EQ(timeouts.front().first, QString::fromStdString(kPeerDevice) + ":[1]:1");
    EXPECT_TRUE(db.GetHemsHeartbeatTimeout());
    EXPECT_TRUE(log.contains(QStringLiteral("\"") + timeouts.front().first +
                             QStringLiteral("\" [cDeviceDescriptionHeartbeat] has timed out - removing subscription!")));
}

TEST_F(SupervisionTest, TimedOutStaysTimedOutUntilTheConnectionEnds)
{
    supervised();
    sendHeartbeat("PT1S");
    ASSERT_GT(advanceUntil([&] { return !timeouts.empty(); }, 10000), 0);
    // A late heartbeat re-arms the deadline, yet the entry keeps reporting, every tick.
    sendHeartbeat("PT60S");
    EXPECT_TRUE(db.GetHeartbeatRunning());
    timeouts.clear();
    clock->advance(3000);
    EXPECT_EQ(timeouts.size(), 3u);

    stationtest::LogCapture log;
    heartbeat->hemsDisconnect(QStringLiteral("ship_1"), QStringLiteral("ski"));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDeviceDescriptionHeartbeat] HEMS Disconnected - clear Heartbeat map")));
    EXPECT_FALSE(db.GetHeartbeatRunning());
    EXPECT_TRUE(heartbeat->supervisedServers().isEmpty());
    timeouts.clear();
    clock->advance(5000);
    EXPECT_TRUE(timeouts.empty());
}

TEST_F(SupervisionTest, LostEnergyManagerIsReportedAndStaysSupervisedUntilDisconnect)
{
    supervised();
    stationtest::LogCapture log;
    peer->close();
    const QString line = QStringLiteral("[cDeviceDescriptionHeartbeat] Device ") + QString::fromStdString(kPeerDevice) +
                         QStringLiteral(" was disconnected while subscription is still active");
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(line); }, 3000)) << log.dump().toStdString();
    EXPECT_EQ(log.count(line), 1);
    // Only the SHIP control's hemsDisconnect ends the supervision.
    EXPECT_EQ(heartbeat->supervisedServers().size(), 1);
    EXPECT_GT(advanceUntil([&] { return !timeouts.empty(); }, 130000), 119000);
}

TEST_F(SupervisionTest, ANewSubscriptionReplacesTheWatchdog)
{
    supervised();
    sendHeartbeat("PT1S");
    ASSERT_GT(advanceUntil([&] { return !timeouts.empty(); }, 10000), 0);
    // The energy manager announces a changed diagnosis server: read and subscribed again.
    peer->sendText(peer->datagram("notify", kNodeManagement, kNodeManagement,
                                  R"([{"nodeManagementDetailedDiscoveryData":[{"featureInformation":[)" +
                                      feature(kPeerDevice, "[1]", 1, "DeviceDiagnosis", "server") + "]}]}]"));
    ASSERT_TRUE(answerSubscription());
    timeouts.clear();
    clock->advance(5000);
    EXPECT_TRUE(timeouts.empty()) << "the fresh watchdog waits for its first heartbeat";
    EXPECT_EQ(heartbeat->supervisedServers().size(), 1);
}

struct FirstHeartbeatCase
{
    const char* name;
    qint64 firstHeartbeatMs; // -1: never
    qint64 deadFromMs, deadToMs; // -1: stays alive
};

class FirstHeartbeat : public SupervisionTest, public ::testing::WithParamInterface<FirstHeartbeatCase>
{
};

TEST_P(FirstHeartbeat, SilenceAfterTheSubscriptionIsGivenTwoPeriods)
{
    const FirstHeartbeatCase& c = GetParam();
    supervised();
    const qint64 accepted = clock->nowMs();
    if (c.firstHeartbeatMs >= 0) {
        clock->advance(c.firstHeartbeatMs);
        ASSERT_TRUE(timeouts.empty());
        for (int i = 0; i < 4; ++i) {
            sendHeartbeat("PT60S", kPeerDiagnosis, uint64_t(i));
            clock->advance(60000);
        }
        EXPECT_TRUE(timeouts.empty());
        EXPECT_TRUE(db.GetHeartbeatRunning());
        EXPECT_FALSE(db.GetHemsHeartbeatTimeout());
        return;
    }
    ASSERT_GT(advanceUntil([&] { return !timeouts.empty(); }, 200000), 0);
    const qint64 dead = timeouts.front().second - accepted;
    EXPECT_GE(dead, c.deadFromMs);
    EXPECT_LE(dead, c.deadToMs);
    EXPECT_TRUE(db.GetHemsHeartbeatTimeout());
}

INSTANTIATE_TEST_SUITE_P(Supervision, FirstHeartbeat,
                         ::testing::Values(FirstHeartbeatCase{"after58s", 58000, -1, -1},
                                           FirstHeartbeatCase{"after119s", 119000, -1, -1},
                                           FirstHeartbeatCase{"never", -1, 122000, 124000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadHeartbeatCase
{
    const char* name;
    std::string source;
    std::string cmd;
    QString warning; // empty: dropped without a line of ours
};

class BadHeartbeat : public SupervisionTest, public ::testing::WithParamInterface<BadHeartbeatCase>
{
};

TEST_P(BadHeartbeat, IsRefusedAndChangesNoFlag)
{
    const BadHeartbeatCase& c = GetParam();
    supervised();
    db.SetHemsHeartbeatTimeout(true);
    stationtest::LogCapture log;
    peer->sendText(peer->datagram("notify", c.source, kHeartbeatClient, c.cmd));
    sync();
    if (!c.warning.isEmpty())
        EXPECT_TRUE(log.contains(c.warning)) << log.dump().toStdString();
    EXPECT_FALSE(db.GetHeartbeatRunning());
    EXPECT_TRUE(db.GetHemsHeartbeatTimeout());
    // The watchdog still runs on the grace of the subscription: no heartbeat was taken.
    EXPECT_GT(advanceUntil([&] { return !timeouts.empty(); }, 130000), 119000);
}

INSTANTIATE_TEST_SUITE_P(
    Supervision, BadHeartbeat,
    ::testing::Values(
        BadHeartbeatCase{"unsubscribedFeature", R"({"entity":[1]},{"feature":7})",
                         heartbeatCmd(R"({"heartbeatCounter":1},{"heartbeatTimeout":"PT4S"})"),
                         QStringLiteral("Could not find a suitable subscription")},
        BadHeartbeatCase{"withoutTimeout", kPeerDiagnosis, heartbeatCmd(R"({"heartbeatCounter":1})"),
                         QStringLiteral("No Heartbeat Timeout given - can't reset timeout")},
        BadHeartbeatCase{"zeroTimeout", kPeerDiagnosis,
                         heartbeatCmd(R"({"heartbeatCounter":1},{"heartbeatTimeout":"PT0S"})"),
                         QStringLiteral("Could not find ") + QString::fromStdString(kPeerDevice) +
                             QStringLiteral("In subscription list")},
        BadHeartbeatCase{"negativeTimeout", kPeerDiagnosis,
                         heartbeatCmd(R"({"heartbeatCounter":1},{"heartbeatTimeout":"-PT4S"})"),
                         QStringLiteral("In subscription list")},
        BadHeartbeatCase{"wrongDataClass", kPeerDiagnosis,
                         R"([{"measurementListData":[{"measurementData":[[{"measurementId":1}]]}]}])", QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisionTest, RejectedSubscriptionIsNotSupervised)
{
    connect();
    stationtest::LogCapture log;
    ASSERT_TRUE(answerSubscription(7));
    EXPECT_TRUE(log.contains(QStringLiteral("[cDeviceDescriptionHeartbeat] Subscription from ") +
                             QString::fromStdString(kPeerDevice) + QStringLiteral(" rejected")))
        << log.dump().toStdString();
    EXPECT_TRUE(heartbeat->supervisedServers().isEmpty());
    clock->advance(200000);
    EXPECT_TRUE(timeouts.empty());
}

TEST_F(SupervisionTest, EnergyManagerWithoutDiagnosisOrClassificationGetsNoRequest)
{
    stationtest::LogCapture log;
    connect(discovery({feature(kPeerDevice, "[1]", 3, "DeviceConfiguration", "client")}));
    sync();
    EXPECT_TRUE(log.contains(QStringLiteral("[cDeviceDescriptionHeartbeat] Contains no Device Diagnosis Feature - skip")));
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceClassificationEMS] EMS does not support DeviceClassification!")));
    for (const json& d : peer->received()) {
        if (eebustest::classifier(d) == "reply")
            continue; // the answer to sync()
        EXPECT_NE(eebustest::dataName(d), "nodeManagementSubscriptionRequestCall");
        EXPECT_NE(eebustest::dataName(d), "deviceDiagnosisStateData");
        EXPECT_NE(eebustest::dataName(d), "deviceClassificationManufacturerData");
    }
}

// ---- the station's diagnosis ----

TEST_F(SupervisionTest, StationHeartbeatCountsItsNotifiesFromZero)
{
    connect();
    const auto readCounter = [&] {
        const auto reply = ask("read", kEvseDiagnosis, R"([{"deviceDiagnosisHeartbeatData":[]}])");
        EXPECT_TRUE(reply);
        return reply ? *eebustest::data(*reply) : json();
    };
    const json first = readCounter();
    EXPECT_EQ(*eebustest::element(first, "heartbeatCounter"), 0);
    EXPECT_EQ(*eebustest::element(first, "heartbeatTimeout"), "PT60S");
    const QDateTime stamp = QDateTime::fromString(
        QString::fromStdString(eebustest::element(first, "timestamp")->get<std::string>()), Qt::ISODateWithMs);
    EXPECT_LT(std::llabs(stamp.secsTo(QDateTime::currentDateTimeUtc())), 5);
    // Reads and ticks without subscriber leave the counter alone.
    clock->advance(60000);
    EXPECT_EQ(*eebustest::element(readCounter(), "heartbeatCounter"), 0);
    EXPECT_FALSE(nextNotify(200));

    ASSERT_TRUE(subscribeTo("[1]", 2, "DeviceDiagnosis"));
    for (int expected : {0, 1}) {
        clock->advance(60000);
        const auto notify = nextNotify();
        ASSERT_TRUE(notify);
        EXPECT_EQ(eebustest::dataName(*notify), "deviceDiagnosisHeartbeatData");
        EXPECT_EQ(*eebustest::element(*eebustest::data(*notify), "heartbeatCounter"), expected);
    }
    EXPECT_EQ(*eebustest::element(readCounter(), "heartbeatCounter"), 2);
}

TEST_F(SupervisionTest, OperatingStatesAreNotifiedByTheirOwnFeature)
{
    connect();
    ASSERT_TRUE(subscribeTo("[1]", 2, "DeviceDiagnosis"));
    ASSERT_TRUE(subscribeTo("[1,1]", 9, "DeviceDiagnosis", 4));
    stationtest::LogCapture log;
    db.SetDeviceDiagnosisOperatingStateEVSE(DeviceDiagnosisOperatingState::failure);
    auto notify = nextNotify();
    ASSERT_TRUE(notify);
    EXPECT_EQ(*eebustest::element(*eebustest::header(*notify), "addressSource"),
              json::parse(R"([{"device":")" + kOwnDevice + R"("},{"entity":[1]},{"feature":2}])"));
    EXPECT_EQ(*eebustest::data(*notify), json::parse(R"([{"operatingState":"failure"}])"));
    EXPECT_FALSE(nextNotify(200)) << "one notify, from the EVSE only";
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceDiagEVSE] New op State: 2")));

    db.SetDeviceDiagnosisOperatingStateEV(DeviceDiagnosisOperatingState::standby);
    notify = nextNotify();
    ASSERT_TRUE(notify);
    EXPECT_EQ(*eebustest::element(*eebustest::header(*notify), "addressSource"),
              json::parse(R"([{"device":")" + kOwnDevice + R"("},{"entity":[1,1]},{"feature":9}])"));
    EXPECT_EQ(*eebustest::data(*notify), json::parse(R"([{"operatingState":"standby"}])"));
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceDiagEV] New op State: 1")));

    const auto state = ask("read", kEvDiagnosis, R"([{"deviceDiagnosisStateData":[]}])");
    ASSERT_TRUE(state);
    EXPECT_EQ(*eebustest::data(*state), json::parse(R"([{"operatingState":"standby"}])"));
    EXPECT_FALSE(ask("read", kEvDiagnosis, R"([{"deviceDiagnosisHeartbeatData":[]}])", 300)) << "the car has none";
}

// ---- classification and identification ----

struct ManufacturerCase
{
    const char* name;
    std::string elements;
    const char* json; // nullptr: no signal
};

class EnergyManagerClassification : public SupervisionTest, public ::testing::WithParamInterface<ManufacturerCase>
{
};

TEST_P(EnergyManagerClassification, ManufacturerDataBecomesTheDeviceInformation)
{
    const ManufacturerCase& c = GetParam();
    stationtest::LogCapture log;
    connect();
    ASSERT_TRUE(peer->answerRead("deviceClassificationManufacturerData",
                                 R"([{"deviceClassificationManufacturerData":[)" + c.elements + "]}]"));
    sync();
    std::lock_guard<std::mutex> lock(mutex);
    if (!c.json) {
        EXPECT_TRUE(emsInformation.empty());
        EXPECT_TRUE(log.contains(QStringLiteral("[DeviceClassificationEMS] Got insufficient classification data")));
        return;
    }
    ASSERT_EQ(emsInformation.size(), 1u);
    EXPECT_EQ(QJsonDocument(emsInformation.front()).toJson(QJsonDocument::Compact).toStdString(), c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Classification, EnergyManagerClassification,
    ::testing::Values(
        ManufacturerCase{"serialOnly", R"({"serialNumber":"4711"})", R"({"serialNumber":"4711"})"},
        ManufacturerCase{"allSix",
                         R"({"deviceName":"Box"},{"deviceCode":"X1"},{"serialNumber":"4711"},{"softwareRevision":"2.1"},)"
                         R"({"hardwareRevision":"B"},{"vendorName":"Acme"},{"vendorCode":"47110"},{"brandName":"Ems"})",
                         R"({"brand":"Ems","hwRev":"B","name":"Box","serialNumber":"4711","swRev":"2.1","vendor":"Acme"})"},
        ManufacturerCase{"noneOfTheSix", R"({"vendorCode":"47110"},{"powerSource":"mains3Phase"})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisionTest, EnergyManagerReplyOfAnotherTypeIsIgnored)
{
    connect();
    const auto read = peer->waitFor([](const json& d) {
        return eebustest::classifier(d) == "read" && eebustest::dataName(d) == "deviceClassificationManufacturerData";
    });
    ASSERT_TRUE(read);
    peer->sendText(peer->datagram("reply", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":3})",
                                  R"([{"deviceDiagnosisStateData":[{"operatingState":"normalOperation"}]}])", nullptr,
                                  eebustest::msgCounter(*read)));
    sync();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(emsInformation.empty());
}

TEST_F(SupervisionTest, StationManufacturerDataIsReadNotNotified)
{
    connect();
    ASSERT_TRUE(subscribeTo("[1]", 1, "DeviceClassification"));
    DeviceClassificationManufacturerData data;
    data.setBrandName("VelmoraKRO");
    data.setVendorCode("48213");
    stationtest::LogCapture log;
    db.SetEVSEManufacturerData(data);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[DeviceClassificationEVSEServer] Received an update for EVSE Device Classification - not handled")));
    EXPECT_FALSE(nextNotify(200));
    const auto reply = ask("read", kEvseClassification, R"([{"deviceClassificationManufacturerData":[]}])");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*eebustest::data(*reply), json::parse(R"([{"vendorCode":"48213"},{"brandName":"VelmoraKRO"}])"));
}

TEST_F(SupervisionTest, CarIdentityIsServedFromTheCarDetails)
{
    connect();
    auto read = [&](const std::string& destination, const std::string& name) {
        const auto reply = ask("read", destination, R"([{")" + name + R"(":[]}])");
        return reply ? *eebustest::data(*reply) : json();
    };
    // Before the SECC reported the car: empty texts, one identification entry.
    EXPECT_EQ(read(kEvClassification, "deviceClassificationManufacturerData"),
              json::parse(R"([{"deviceName":""},{"deviceCode":""},{"brandName":""},{"powerSource":"mains3Phase"}])"));
    EXPECT_EQ(read(kEvIdentification, "identificationListData"),
              json::parse(R"([{"identificationData":[[{"identificationId":0},{"identificationType":"eui48"},)"
                          R"({"identificationValue":""}]]}])"));

    ASSERT_TRUE(subscribeTo("[1,1]", 6, "DeviceClassification"));
    ASSERT_TRUE(subscribeTo("[1,1]", 10, "Identification", 4));
    scc::data::CConnectedCarDetails car;
    car.brand = QStringLiteral("Brand");
    car.model = QStringLiteral("Model S");
    car.OEMId = QStringLiteral("OEM-7");
    car.EVCCID = QStringLiteral("00:11:22:33:44:55");
    db.SetConnectedCarInfo(car);
    std::map<std::string, json> notified;
    for (int i = 0; i < 2; ++i) {
        const auto notify = nextNotify();
        ASSERT_TRUE(notify);
        notified[eebustest::dataName(*notify)] = *eebustest::data(*notify);
    }
    EXPECT_EQ(notified["deviceClassificationManufacturerData"],
              json::parse(R"([{"deviceName":"Model S"},{"deviceCode":"OEM-7"},{"brandName":"Brand"},)"
                          R"({"powerSource":"mains3Phase"}])"));
    EXPECT_EQ(notified["identificationListData"],
              json::parse(R"([{"identificationData":[[{"identificationId":0},{"identificationType":"eui48"},)"
                          R"({"identificationValue":"00:11:22:33:44:55"}]]}])"));
}

// ---- device configuration ----

std::string keyValues(const std::string& entries)
{
    return R"([{"function":"deviceConfigurationKeyValueListData"},{"deviceConfigurationKeyValueListData":[)"
           R"({"deviceConfigurationKeyValueData":[)" + entries + "]}]}]";
}

std::string limitEntry(long long watts, int key = 1)
{
    return R"([{"keyId":)" + std::to_string(key) + R"(},{"value":[{"scaledNumber":[{"number":)" + std::to_string(watts) +
           R"(},{"scale":0}]}]}])";
}

std::string durationEntry(const std::string& duration, int key = 2)
{
    return R"([{"keyId":)" + std::to_string(key) + R"(},{"value":[{"duration":")" + duration + R"("}]}])";
}

TEST_F(SupervisionTest, FailsafeValuesStartAt22kWForTwoHours)
{
    connect();
    db.SetFailsafeLimits({});
    cDeviceConfigurationEVSE fresh(db);
    const auto values = ask("read", kEvseConfiguration, R"([{"deviceConfigurationKeyValueListData":[]}])");
    ASSERT_TRUE(values);
    EXPECT_EQ(*eebustest::data(*values), json::parse(R"([{"deviceConfigurationKeyValueData":[
        [{"keyId":1},{"value":[{"scaledNumber":[{"number":22000},{"scale":0}]}]},{"isValueChangeable":true}],
        [{"keyId":2},{"value":[{"duration":"PT7200S"}]},{"isValueChangeable":true}]]}])"));
    const auto descriptions =
        ask("read", kEvseConfiguration, R"([{"deviceConfigurationKeyValueDescriptionListData":[]}])");
    ASSERT_TRUE(descriptions);
    EXPECT_EQ(*eebustest::data(*descriptions), json::parse(R"([{"deviceConfigurationKeyValueDescriptionData":[
        [{"keyId":1},{"keyName":"failsafeConsumptionActivePowerLimit"},{"valueType":"scaledNumber"},{"unit":"W"}],
        [{"keyId":2},{"keyName":"failsafeDurationMinimum"},{"valueType":"duration"}]]}])"));
}

struct FailsafeWriteCase
{
    const char* name;
    std::string cmd;
    int error;
    double watts;
    unsigned long long seconds;
};

class FailsafeWrite : public SupervisionTest, public ::testing::WithParamInterface<FailsafeWriteCase>
{
};

TEST_P(FailsafeWrite, StoresAllOrNothing)
{
    const FailsafeWriteCase& c = GetParam();
    connect();
    db.SetLPCSupport(true);
    db.SetHeartbeatRunning(true);
    const auto answer = ask("write", kEvseConfiguration, c.cmd);
    EXPECT_EQ(result(answer), std::make_pair(c.error, std::string(c.error ? "Write failed" : "")));
    const EEBus::Data::CFailsafeLimitsDesr stored = db.GetFailsafeLimits();
    EXPECT_EQ(stored.GetConsumeLimit().ToDouble(), c.watts);
    EXPECT_EQ(stored.GetDurationSeconds(), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Configuration, FailsafeWrite,
    ::testing::Values(
        FailsafeWriteCase{"limitAndDuration", keyValues(limitEntry(15000) + "," + durationEntry("PT3H")), 0, 15000,
                          10800},
        FailsafeWriteCase{"limitOnly", keyValues(limitEntry(11000)), 0, 11000, 7200},
        FailsafeWriteCase{"lastLimitDecides", keyValues(limitEntry(9000) + "," + limitEntry(8000)), 0, 8000, 7200},
        FailsafeWriteCase{"negativeLimit", keyValues(limitEntry(-100)), 1, 22000, 7200},
        FailsafeWriteCase{"durationOnly", keyValues(durationEntry("PT7200S")), 1, 22000, 7200},
        FailsafeWriteCase{"zeroWithTooShortDuration", keyValues(limitEntry(0) + "," + durationEntry("PT3600S")), 1,
                          22000, 7200},
        FailsafeWriteCase{"limitWithTooLongDuration", keyValues(limitEntry(5000) + "," + durationEntry("P2D")), 1,
                          22000, 7200},
        FailsafeWriteCase{"limitAsDuration", keyValues(durationEntry("PT3H", 1)), 1, 22000, 7200},
        FailsafeWriteCase{"durationAsNumber", keyValues(limitEntry(15000) + "," + limitEntry(10800, 2)), 1, 22000, 7200},
        FailsafeWriteCase{"unknownKeyOnly", keyValues(durationEntry("PT3H", 9)), 1, 22000, 7200},
        FailsafeWriteCase{"emptyList", keyValues(""), 1, 22000, 7200},
        FailsafeWriteCase{"descriptionList",
                          R"([{"deviceConfigurationKeyValueDescriptionListData":[{"deviceConfigurationKeyValueDescriptionData":[[{"keyId":1}]]}]}])",
                          1, 22000, 7200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisionTest, FailsafeWriteNeedsLpcAndARunningHeartbeat)
{
    connect();
    for (const auto& [lpc, running, line] :
         std::vector<std::tuple<bool, bool, const char*>>{{true, false, "LPC is supported  and  HB is inactive"},
                                                          {false, true, "LPC is unsupported  and  HB is active"}}) {
        db.SetLPCSupport(lpc);
        db.SetHeartbeatRunning(running);
        stationtest::LogCapture log;
        EXPECT_EQ(result(ask("write", kEvseConfiguration, keyValues(limitEntry(15000)))).second, "Write failed");
        EXPECT_TRUE(log.contains(QStringLiteral("[DeviceConfigurationEvse] Ignored failsafe write  ") +
                                 QString::fromLatin1(line)))
            << log.dump().toStdString();
        EXPECT_EQ(db.GetFailsafeLimits().GetConsumeLimit().ToDouble(), 22000.0);
    }
}

TEST_F(SupervisionTest, OnlyOneEnergyManagerMayBindTheFailsafeValues)
{
    connect();
    db.SetLPCSupport(true);
    db.SetHeartbeatRunning(true);
    stationtest::LogCapture log;
    ASSERT_TRUE(subscribeTo("[1]", 4, "DeviceConfiguration", 3, "binding"));
    EXPECT_FALSE(subscribeTo("[1]", 4, "DeviceConfiguration", 6, "binding"));
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceConfigurationEvse] Deny binding of client ") +
                             QString::fromStdString(kPeerDevice)));
    EXPECT_EQ(result(ask("write", kEvseConfiguration, keyValues(limitEntry(3000)), 3000, R"({"entity":[1]},{"feature":6})")),
              std::make_pair(1, std::string("Another client has binding")));
    EXPECT_EQ(result(ask("write", kEvseConfiguration, keyValues(limitEntry(3000)))), std::make_pair(0, std::string()));
    EXPECT_EQ(db.GetFailsafeLimits().GetConsumeLimit().ToDouble(), 3000.0);
}

TEST_F(SupervisionTest, CarConfigurationIsReadOnlyWithBrandedKeyNames)
{
    connect();
    const auto descriptions = ask("read", kEvConfiguration, R"([{"deviceConfigurationKeyValueDescriptionListData":[]}])");
    ASSERT_TRUE(descriptions);
    EXPECT_EQ(*eebustest::data(*descriptions), json::parse(R"([{"deviceConfigurationKeyValueDescriptionData":[
        [{"keyId":1},{"keyName":"asymmetricChargingSupported"},{"valueType":"boolean"}],
        [{"keyId":2},{"keyName":"communicationsStandard"},{"valueType":"string"}],
        [{"keyId":3},{"keyName":"d:_i:99999_pvMode"},{"valueType":"string"}],
        [{"keyId":4},{"keyName":"d:_i:99999_pvSurplusThreshold"},{"valueType":"scaledNumber"},{"unit":"W"}]]}])"));
    EXPECT_EQ(result(ask("write", kEvConfiguration, keyValues(limitEntry(1)))).second, "Write failed");

    Branding none{QString()};
    EXPECT_EQ(cDeviceConfigurationEV(db, nullptr, &none).enterpriseNumber(), QStringLiteral("48213"));
}

TEST_F(SupervisionTest, CarConfigurationNotifiesModeAndStandardButNotTheThreshold)
{
    connect();
    ASSERT_TRUE(subscribeTo("[1,1]", 5, "DeviceConfiguration"));
    db.SetPvSurplusThreshold(1400);
    EXPECT_FALSE(nextNotify(200));
    db.SetPVExcessMode(scc::data::PVExcessMode(2));
    auto notify = nextNotify();
    ASSERT_TRUE(notify);
    const json values = *eebustest::data(*notify);
    EXPECT_EQ(values, json::parse(R"([{"deviceConfigurationKeyValueData":[
        [{"keyId":1},{"value":[{"boolean":false}]}],
        [{"keyId":2},{"value":[{"string":")" + db.GetAsymetricChargingCommunicationStandardString().toStdString() +
                                  R"("}]}],
        [{"keyId":3},{"value":[{"string":"GridSurplusWithThreshold"}]},{"isValueChangeable":false}],
        [{"keyId":4},{"value":[{"scaledNumber":[{"number":1400},{"scale":0}]}]},{"isValueChangeable":false}]]}])"));
    db.SetAsymmectricalChargingSupported(true);
    notify = nextNotify();
    ASSERT_TRUE(notify);
    EXPECT_EQ(*eebustest::element((*eebustest::data(*notify))[0]["deviceConfigurationKeyValueData"][0], "value"),
              json::parse(R"([{"boolean":true}])"));
    db.SetAsymetricChargingCommunicationStandard(!db.GetAsymetricChargingCommunicationStandard());
    EXPECT_TRUE(nextNotify());
}

TEST(DeviceConfiguration, PvModeTexts)
{
    for (const auto& [mode, text] : std::vector<std::pair<int, QString>>{{0, QStringLiteral("GridSurplusOnly")},
                                                                         {1, QStringLiteral("GridSurplusOnly")},
                                                                         {2, QStringLiteral("GridSurplusWithThreshold")},
                                                                         {5, QString()},
                                                                         {-1, QString()}})
        EXPECT_EQ(cDeviceConfigurationEV::pvModeText(mode), text) << mode;
}

} // namespace
