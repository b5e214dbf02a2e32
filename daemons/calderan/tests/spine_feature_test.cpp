// The generic server feature on the stack stand-in's link: a scripted energy manager on a
// loopback connection reads, writes, binds and subscribes with hand-written datagrams.
#include "provider/CDatabase.h"
#include "spine/CGenericServerFeature.h"
#include "spine/cLoadControlEVSE.h"
#include "spine/cLoadControl.h"
#include "provider/LoadLimitationsProvisioning.h"

#include "SpinePeer.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;

namespace {

// The two device addresses differ so that a datagram shows its direction. Subscriptions and
// bindings name the client by kPeerDevice, the same string the peer is built with, and this is how
// a subscriber counts as connected in the notify tests.
const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";
// An address without its outer brackets, as datagram() takes it. Entity 1, feature 7 is where the
// EVSE load control description puts itself; ResultDataAndDescriptions pins those numbers.
const std::string kFeature = R"({"entity":[1]},{"feature":7})";
const std::string kReadLimits = R"([{"function":"loadControlLimitListData"},{"loadControlLimitListData":[]}])";
// A value is number times ten to the scale, so this asks for 4200 on limit 10.
const std::string kWriteLimits =
    R"([{"function":"loadControlLimitListData"},{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":10},{"isLimitActive":true},{"value":[{"number":4200},{"scale":0}]}]]}]}])";

// Serves the limit list; writes succeed as told; binding allowed.
class LimitsFeature : public CGenericServerFeature
{
public:
    // The description is complete when the constructor ends, because SetUp reads the entity path
    // from it before the feature is added to an entity.
    LimitsFeature()
    {
        NetworkManagementFeatureDescriptionData d;
        GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::LoadControl, true, FeatureType::LoadControl,
                                                    QStringLiteral("Load Control"));
        FunctionProperty limits;
        limits.setFunction(Function(Function::loadControlLimitListData));
        PossibleOperations operations;
        // Read and write are both declared for the limit list, the only function this feature
        // supports.
        operations.setRead(PossibleOperationsRead{});
        operations.setWrite(PossibleOperationsWrite{});
        limits.setPossibleOperations(operations);
        d.setSupportedFunction({limits});
        setFeatureDescription(d);
    }
    Cmd GenericFeature_onRead(CmdData::Type type, const DatagramRecord&) override
    {
        // An empty Cmd means there is nothing to serve. The base class then logs it and leaves the
        // read unanswered, as ReadIsAnsweredWithTheFeaturesData checks with measurement data.
        if (type != CmdData::loadControlLimitListData)
            return {};
        // Limit 10 goes out without a value, which is enough here: the tests that use this feature
        // look only at the name of the data.
        LoadControlLimitData limit;
        limit.setLimitId(10);
        limit.setIsLimitActive(false);
        LoadControlLimitListData list;
        list.setLoadControlLimitData({limit});
        return Cmd(list);
    }
    bool GenericFeature_onWrite(CmdData::Type, const DatagramRecord&) override
    {
        // Counted before the verdict, so refused writes count too. A write turned away for another
        // client's binding does not get this far, and the counter is how the tests tell the two
        // refusals apart.
        ++writes;
        return acceptWrites;
    }
    // Agrees to any client, so a test can put a binding in place and then watch what it does to
    // writes from others.
    bool allowBinding(const FeatureAddress&) override { return true; }
    // Atomic because the test thread sets and reads these while datagrams are handled on the
    // link's side.
    std::atomic<bool> acceptWrites{true};
    std::atomic<int> writes{0};
};

// Builds a station with one served feature and a peer talking to it over the link. Tests send
// through ask() or callNodeManagement(), which match the answer by message counter, and then look
// at the answer, the log and the feature or provider behind it. Derived fixtures replace the
// feature by overriding served().
class GenericFeatureTest : public ::testing::Test
{
protected:
    // Assembles the device from the inside out: entity 0 with its two features, the EVSE entity,
    // the served feature, then the link, validation and initialisation. A derived fixture must
    // create its own feature before calling this, since served() is used here several times.
    void SetUp() override
    {
        link = std::make_shared<SpineLink>();
        // The device gets a pointer to callbacks, which is declared before it in the fixture and
        // therefore destroyed after it.
        device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        ASSERT_TRUE(entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false)));
        ASSERT_TRUE(entity0->setDeviceClassificationFeature(std::make_shared<DeviceClassificationFeature>()));
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
        ASSERT_TRUE(device->addEntity(evse));
        feature = std::make_shared<LimitsFeature>();
        // The feature's own description decides where it lives. A path of {1} has size 1 and goes
        // on the EVSE entity with the default destination; a path of {1, 1} has size 2, so an EV
        // entity is added below the EVSE and ask() is redirected to feature 1 there.
        if (served()->getFeatureDescription().getFeatureAddress().getEntity().size() == 2) {
            auto ev = std::make_shared<Entity>(std::vector<uint32_t>{1, 1}, EntityType::EV, "EV");
            ASSERT_TRUE(device->addEntity(ev));
            ASSERT_TRUE(ev->addFeature(served()));
            destination = R"({"entity":[1,1]},{"feature":1})";
        } else {
            ASSERT_TRUE(evse->addFeature(served()));
        }
        link->setMainDevice(device);
        ASSERT_TRUE(device->validate());
        ASSERT_TRUE(device->initialize());
        // The peer connects last, so its first datagram meets a device that is validated and
        // initialised.
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
        peer->open();
    }
    // Closing here rather than in a destructor stops the traffic while the members still exist.
    // The database and features of the derived fixtures are destroyed before this class's link, so
    // waiting for the link's destructor would be too late.
    void TearDown() override { link->close(); }
    // The feature under test. It must return the same object on every call, because SetUp inspects
    // one result and adds another to the entity.
    virtual std::shared_ptr<Feature> served() { return feature; }

    // Sends from the peer's feature (entity 1) and returns the station's answer to it, if any.
    std::optional<json> ask(const std::string& cls, const std::string& cmd, int fromFeature = 2, int waitMs = 3000)
    {
        // datagram() fills in the counter it gave the message, and answerTo() looks for the answer
        // that refers to it. No answer within waitMs gives an empty optional. Tests that expect
        // silence spend the full wait, hence their shorter times.
        uint64_t counter = 0;
        // The sending feature's number is what tells clients on the one connection apart: the
        // tests use 2 and 3 as two clients.
        const std::string source = R"({"entity":[1]},{"feature":)" + std::to_string(fromFeature) + "}";
        peer->sendText(peer->datagram(cls, source, destination, cmd, &counter));
        return peer->answerTo(counter, waitMs);
    }
    // Error number and description of a result; success is (0, "").
    static std::pair<int, std::string> result(const std::optional<json>& answer) { return eebustest::resultOf(answer); }
    // Asks the station's node management for a subscription or binding and returns whether the
    // result was error number 0. Any kind other than "subscription" is sent as a binding.
    bool callNodeManagement(const std::string& kind, int clientFeature, const std::string& clientDevice = kPeerDevice)
    {
        // The server address is fixed to entity 1, feature 7 and does not follow destination, so
        // this cannot bind or subscribe to the EV feature.
        const std::string server = R"([{"device":")" + kOwnDevice + R"("},{"entity":[1]},{"feature":7}])";
        // The client's device is a parameter because a subscription may name a device other than
        // the one that sends the request.
        const std::string client =
            R"([{"device":")" + clientDevice + R"("},{"entity":[1]},{"feature":)" + std::to_string(clientFeature) + "}]";
        const std::string element = kind == "subscription" ? "subscriptionRequest" : "bindingRequest";
        const std::string data =
            kind == "subscription" ? "nodeManagementSubscriptionRequestCall" : "nodeManagementBindingRequestCall";
        const std::string cmd = R"([{")" + data + R"(":[{")" + element + R"(":[{"clientAddress":)" + client +
                                R"(},{"serverAddress":)" + server + R"(},{"serverFeatureType":"LoadControl"}]}]}])";
        uint64_t counter = 0;
        // Node management is feature 0 of entity 0 on both sides, so the request cannot go through
        // ask(), which sends from entity 1 to the served feature.
        peer->sendText(peer->datagram("call", R"({"entity":[0]},{"feature":0})", R"({"entity":[0]},{"feature":0})",
                                      cmd, &counter));
        const auto answer = peer->waitFor([&](const json& d) {
            const json* h = eebustest::header(d);
            // Datagrams without a header or a reference, such as notifies, can arrive in between
            // and are passed over.
            const json* ref = h ? eebustest::element(*h, "msgCounterReference") : nullptr;
            return ref && *ref == counter;
        });
        return result(answer).first == 0;
    }

    DeviceCallbackInterface callbacks;
    // Changed by SetUp when the served feature belongs to the EV.
    std::string destination = kFeature;
    std::shared_ptr<SpineLink> link;
    std::shared_ptr<SmartDevice> device;
    std::shared_ptr<LimitsFeature> feature;
    std::unique_ptr<eebustest::SpinePeer> peer;
};

TEST_F(GenericFeatureTest, ReadIsAnsweredWithTheFeaturesData)
{
    const auto answer = ask("read", kReadLimits);
    ASSERT_TRUE(answer);
    EXPECT_EQ(eebustest::classifier(*answer), "reply");
    EXPECT_EQ(eebustest::dataName(*answer), "loadControlLimitListData");
    stationtest::LogCapture log;
    // Data the feature does not have gets silence, not an error result; only the log tells of it.
    EXPECT_FALSE(ask("read", R"([{"function":"measurementListData"},{"measurementListData":[]}])", 2, 500));
    EXPECT_TRUE(log.contains(QStringLiteral("[Generic Feature] Could not create a cmd pointer for read")));
}

TEST_F(GenericFeatureTest, EveryWriteIsAnswered)
{
    // No binding exists yet, and the write is accepted: the binding rule applies only once some
    // client is bound.
    EXPECT_EQ(result(ask("write", kWriteLimits)), std::make_pair(0, std::string()));
    feature->acceptWrites = false;
    stationtest::LogCapture log;
    EXPECT_EQ(result(ask("write", kWriteLimits)), std::make_pair(1, std::string("Write failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Generic Feature] Write rejected at feature")));
    // Both writes reached the feature, the refused one included.
    EXPECT_EQ(feature->writes, 2);
}

TEST_F(GenericFeatureTest, BoundClientOnlyMayWrite)
{
    ASSERT_TRUE(callNodeManagement("binding", 2));
    stationtest::LogCapture log;
    // Feature 3 is refused before GenericFeature_onWrite is called, so the counter stays at 0
    // until the bound feature 2 writes.
    EXPECT_EQ(result(ask("write", kWriteLimits, 3)), std::make_pair(1, std::string("Another client has binding")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Generic Feature] Write rejected because another client has binding on at feature")));
    EXPECT_EQ(feature->writes, 0);
    EXPECT_EQ(result(ask("write", kWriteLimits, 2)), std::make_pair(0, std::string()));
    EXPECT_EQ(feature->writes, 1);
}

TEST_F(GenericFeatureTest, OtherClassifiersAreDroppedSilently)
{
    // The command is the same valid read throughout, so the classifier alone causes the silence.
    // Each pass waits out its 300 ms.
    for (const char* cls : {"reply", "notify", "call", "result"})
        EXPECT_FALSE(ask(cls, kReadLimits, 2, 300)) << cls;
    EXPECT_EQ(feature->writes, 0);
}

TEST_F(GenericFeatureTest, NotifyGoesToTheFirstConnectedSubscriber)
{
    // Called directly with an empty datagram to get a valid Cmd; the override does not look at the
    // datagram.
    const Cmd cmd = feature->GenericFeature_onRead(CmdData::loadControlLimitListData, {});
    EXPECT_FALSE(feature->GenericFeature_notifyClients(cmd, false)); // nobody subscribed
    ASSERT_TRUE(callNodeManagement("subscription", 2));
    ASSERT_TRUE(callNodeManagement("subscription", 3));
    // An empty Cmd is not sent even with subscribers present. A notify sent here would also upset
    // the count of one below.
    EXPECT_FALSE(feature->GenericFeature_notifyClients(Cmd(), false));
    EXPECT_TRUE(feature->GenericFeature_notifyClients(cmd, false));
    const auto notify = peer->waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; });
    ASSERT_TRUE(notify);
    EXPECT_EQ(eebustest::dataName(*notify), "loadControlLimitListData");
    // Only one of the two subscribers got it.
    EXPECT_FALSE(peer->waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; }, 300));
}

TEST_F(GenericFeatureTest, NotifySkipsSubscribersWhoseDeviceIsNotConnected)
{
    const Cmd cmd = feature->GenericFeature_onRead(CmdData::loadControlLimitListData, {});
    // A subscription may name a device other than the connection's; none is connected under it.
    ASSERT_TRUE(callNodeManagement("subscription", 2, "d:_i:47111_HEMS-2"));
    stationtest::LogCapture log;
    EXPECT_FALSE(feature->GenericFeature_notifyClients(cmd, false));
    // Both values of the flag have to end the same way when no subscriber is connected.
    EXPECT_FALSE(feature->GenericFeature_notifyClients(cmd, true));
    EXPECT_FALSE(peer->waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; }, 300));
    // Passed over before any send is tried: no failed send to report.
    EXPECT_FALSE(log.contains(QStringLiteral("[Generic Feature] Failed to notify client")));

    // Behind it, the connected subscriber gets the notify.
    ASSERT_TRUE(callNodeManagement("subscription", 3));
    // The unconnected subscriber is still first in line, so the search has to go on past it
    // instead of giving up.
    EXPECT_TRUE(feature->GenericFeature_notifyClients(cmd, false));
    const auto notify = peer->waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; });
    ASSERT_TRUE(notify);
    EXPECT_EQ(eebustest::dataName(*notify), "loadControlLimitListData");
}

// The EVSE load control on the same link, its data in a real provider.
class EvseLoadControlTest : public GenericFeatureTest
{
protected:
    // The feature has to exist before the base SetUp asks served() for it. The base also makes a
    // LimitsFeature, but that one is not added to the device, so its counters mean nothing here.
    void SetUp() override
    {
        evseFeature = std::make_shared<cLoadControlEVSE>(db);
        // Changes in the provider come back to the feature through this signal, and the feature
        // announces them to its subscriber. Without the connection a write would still be stored
        // but no notify would follow.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evseFeature.get(), &cLoadControlEVSE::onUpdateDatabaseData);
        GenericFeatureTest::SetUp();
        // Limits are refused while no heartbeat is running, so every write test depends on this.
        db.SetHeartbeatRunning(true);
    }
    std::shared_ptr<Feature> served() override { return evseFeature; }
    // Wraps one or more entry() texts, joined by commas, into a write marked as partial.
    std::string write(const std::string& entries)
    {
        return R"([{"function":"loadControlLimitListData"},{"filter":[[{"cmdControl":[{"partial":[]}]}]]},)"
               R"({"loadControlLimitListData":[{"loadControlLimitData":[)" + entries + "]}]}]";
    }
    // One limit as JSON. A null active leaves out isLimitActive and an empty end leaves out the
    // time period, so a test for a blank end has to pass a space. The value is number times ten to
    // the scale: 110009 with scale -1 is 11000.9.
    static std::string entry(int id, const char* active, long long number, int scale, const std::string& end = {})
    {
        std::string e = R"([{"limitId":)" + std::to_string(id) + "}";
        if (active)
            e += std::string(R"(,{"isLimitActive":)") + active + "}";
        if (!end.empty())
            e += R"(,{"timePeriod":[{"endTime":")" + end + R"("}]})";
        e += R"(,{"value":[{"number":)" + std::to_string(number) + R"(},{"scale":)" + std::to_string(scale) + "}]}]";
        return e;
    }
    CDatabase db;
    std::shared_ptr<cLoadControlEVSE> evseFeature;
};

// Waits for a notify that a provider signal sets off. Qt delivers a signal raised in another
// thread through the receiver's event loop, so this polls in slices of 10 ms inside
// stationtest::waitFor, up to 3000 ms, instead of blocking in one long peer wait.
std::optional<json> waitNotify(eebustest::SpinePeer& peer)
{
    std::optional<json> found;
    stationtest::waitFor(
        [&] {
            found = peer.waitFor([](const json& d) { return eebustest::classifier(d) == "notify"; }, 10);
            return found.has_value();
        },
        3000);
    return found;
}

TEST_F(EvseLoadControlTest, LimitWithRelativeEndIsStoredAndNotified)
{
    // Subscribed before the write, since a notify goes only to clients that are subscribed when it
    // is sent.
    ASSERT_TRUE(callNodeManagement("subscription", 2));
    stationtest::LogCapture log;
    EXPECT_EQ(result(ask("write", write(entry(10, "true", 11000, 0, "PT1H")))), std::make_pair(0, std::string()));
    const EEBus::Data::ActiveStateValue got = db.GetActivePowerConsumptionLimitWatt();
    EXPECT_TRUE(got.active);
    EXPECT_EQ(got.value, 11000.0);
    // PT1H is 3600 s, or 3600000 ms. The provider holds the length of the period, not a point in
    // time.
    EXPECT_EQ(got.expiryTime, 3600000);
    EXPECT_TRUE(log.contains(QStringLiteral("[cLoadControlEVSE] Limit will expire in  3600000  ms"))) << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[LPC] New limit  true 11000")));
    // The stored-back list is announced; the subscriber gets the limit without time period.
    const auto notify = waitNotify(*peer);
    ASSERT_TRUE(notify);
    EXPECT_EQ(eebustest::dataName(*notify), "loadControlLimitListData");
    const json* limits = eebustest::element(*eebustest::data(*notify), "loadControlLimitData");
    ASSERT_TRUE(limits && limits->is_array() && limits->size() == 1);
    EXPECT_FALSE(eebustest::element((*limits)[0], "timePeriod"));
    EXPECT_EQ(*eebustest::element(*eebustest::element((*limits)[0], "value"), "number"), 11000);
}

TEST_F(EvseLoadControlTest, WrittenLimitTakesEffectInTheStateMachine)
{
    // The road of one limit: a write on the link, the provider, the LPC state machine.
    QDBusConnection none(QStringLiteral("none"));
    // The connection name belongs to no open bus, so the state machine runs here without D-Bus.
    LoadLimitationsProvisioning lpc(db, none);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LoadLimitationsProvisioning::onUpdateDatabaseData);
    QStringList updates;
    QObject::connect(&lpc, &LoadLimitationsProvisioning::LPCLimitUpdate, &lpc, [&](const QString& t) { updates << t; });
    db.SetLPCSupport(true);
    // The controlled state without a limit has to be reached first, so that Limited afterwards can
    // only come from the write.
    ASSERT_TRUE(stationtest::waitFor([&] { return lpc.getLPCState() == LoadLimitationsProvisioning::UnlimitedControlled; }, 3000));
    EXPECT_EQ(result(ask("write", write(entry(10, "true", 7400, 0)))).first, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return lpc.getLPCState() == LoadLimitationsProvisioning::Limited; }, 3000));
    EXPECT_EQ(updates.last(), QStringLiteral(R"({"active":true,"value":7400})"));
    db.SetNumberOfConnectedPhases(3);
    // 7400 W over three phases at 230 V is 7400 / 690 = 10.7246 A.
    EXPECT_NEAR(lpc.GetLPCLimitInAmpere(db.GetActivePowerConsumptionLimitWatt()), 10.7246, 1e-4);
}

// The rows run in order against one database, and a refused row expects what the row before it
// left: the negative value and limit 11 both still find 7000. An expiry of -1 means none.
TEST_F(EvseLoadControlTest, WriteTable)
{
    struct Case
    {
        const char* name;
        std::string entries;
        int error;
        double value;
        bool active;
        long long expiry;
    };
    // Of two entries for limit 10 the first one counts. An inactive limit is stored as 0 whatever
    // value it carried, and an end in the past is accepted as a limit without expiry.
    const std::vector<Case> cases{
        {"first of two limit 10", entry(10, "true", 7000, 0) + "," + entry(10, "true", 8000, 0), 0, 7000.0, true, -1},
        {"negative refused, previous kept", entry(10, "true", -100, 0), 1, 7000.0, true, -1},
        {"only limit 11", entry(11, "true", 3000, 0), 1, 7000.0, true, -1},
        {"inactive keeps value 0", entry(10, "false", 5000, 0), 0, 0.0, false, -1},
        {"end in the past", entry(10, "true", 6000, 0, "2001-01-01T00:00:00Z"), 0, 6000.0, true, -1},
        {"fraction", entry(10, "true", 110009, -1), 0, 11000.9, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(result(ask("write", write(c.entries))).first, c.error) << c.name;
        const EEBus::Data::ActiveStateValue got = db.GetActivePowerConsumptionLimitWatt();
        EXPECT_EQ(got.value, c.value) << c.name;
        EXPECT_EQ(got.active, c.active) << c.name;
        EXPECT_EQ(got.expiryTime, c.expiry) << c.name;
    }
    // 11000.9 W reads back as 11000 with scale 0.
    const auto reply = ask("read", kReadLimits);
    ASSERT_TRUE(reply);
    const json* limits = eebustest::element(*eebustest::data(*reply), "loadControlLimitData");
    ASSERT_TRUE(limits && limits->size() == 1);
    const json* value = eebustest::element((*limits)[0], "value");
    // The fraction is cut off; rounding would give 11001.
    EXPECT_EQ(*eebustest::element(*value, "number"), 11000);
    EXPECT_EQ(*eebustest::element(*value, "scale"), 0);
}

TEST_F(EvseLoadControlTest, HostileWritesAreRefusedAndTheLimitInForceStays)
{
    // The limit in force: 7000 W for an hour.
    ASSERT_EQ(result(ask("write", write(entry(10, "true", 7000, 0, "PT1H")))).first, 0);
    // Value, active flag and expiry are compared together, so a refused write that changed just
    // one of them would show.
    const auto inForce = [this] {
        const EEBus::Data::ActiveStateValue got = db.GetActivePowerConsumptionLimitWatt();
        return got.active && got.value == 7000.0 && got.expiryTime == 3600000;
    };
    ASSERT_TRUE(inForce());
    // Takes the value as raw JSON, for shapes that entry() cannot produce, such as an empty list
    // or a scale without a number.
    const auto withValue = [](const char* active, const std::string& value, const std::string& end = {}) {
        std::string e = std::string(R"([{"limitId":10},{"isLimitActive":)") + active + "}";
        if (!end.empty())
            e += R"(,{"timePeriod":[{"endTime":")" + end + R"("}]})";
        return e + R"(,{"value":)" + value + "}]";
    };
    struct Case
    {
        const char* name;
        std::string entries;
    };
    // Two inactive rows show that a malformed value or end is refused even when the limit would
    // not apply. 999999999 years of 365 days are about 3.15e19 ms, past the 9.22e18 of a signed
    // 64-bit count, and 1 with scale 400 is past the largest double, about 1.8e308.
    const std::vector<Case> cases{
        {"empty value", withValue("true", "[]")},
        {"empty value, inactive", withValue("false", "[]")},
        {"scale without number", withValue("true", R"([{"scale":0}])")},
        {"end no duration nor date", entry(10, "true", 5000, 0, "not-a-duration")},
        {"negative inside", entry(10, "true", 5000, 0, "PT-5S")},
        {"negative duration", entry(10, "true", 5000, 0, "-PT5S")},
        {"years beyond the reader", entry(10, "true", 5000, 0, "P99999999999Y")},
        {"years beyond a millisecond count", entry(10, "true", 5000, 0, "P999999999Y")},
        {"empty end", entry(10, "true", 5000, 0, " ")},
        {"bad end on an inactive limit", entry(10, "false", 5000, 0, "not-a-duration")},
        {"value beyond a double", entry(10, "true", 1, 400)},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps the expiry message of the first, valid write out of
        // the check.
        stationtest::LogCapture log;
        EXPECT_EQ(result(ask("write", write(c.entries))), std::make_pair(1, std::string("Write failed"))) << c.name;
        EXPECT_TRUE(inForce()) << c.name;
        EXPECT_FALSE(log.contains(QStringLiteral("Limit will expire"))) << c.name;
    }
    // The checks refuse only what is malformed: a long end is still an end.
    EXPECT_EQ(result(ask("write", write(entry(10, "true", 6000, 0, "P10Y")))).first, 0);
    // A year counts as 365 days without leap days: 3650 days are 315360000000 ms, which needs 64
    // bits.
    EXPECT_EQ(db.GetActivePowerConsumptionLimitWatt().expiryTime, 3650LL * 24 * 3600 * 1000);
}

TEST_F(EvseLoadControlTest, NoHeartbeatNoWriteAndOneBinding)
{
    db.SetHeartbeatRunning(false);
    stationtest::LogCapture log;
    EXPECT_EQ(result(ask("write", write(entry(10, "true", 9000, 0)))).first, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadControl Feature] Received Load Limits but Heartbeat is missing!")));
    // What the provider holds before any limit is stored, so the refused write left no trace.
    EXPECT_EQ(db.GetActivePowerConsumptionLimitWatt().value, -0.01);
    ASSERT_TRUE(callNodeManagement("binding", 2));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadControl Feature] Allow binding of client")));
    // Feature 2 already holds the binding, and the load control grants only one.
    EXPECT_FALSE(callNodeManagement("binding", 3));
    EXPECT_TRUE(log.contains(QStringLiteral("[LoadControl Feature] Deny binding of client")));
    // Called directly while the link stays open, so the binding made above is still there to be
    // reported. The quotes and double space in the expected text come from how QDebug prints a
    // QString.
    evseFeature->onConnectionClosed(QString::fromStdString(kPeerDevice));
    EXPECT_TRUE(log.contains(QStringLiteral("[cLoadControlEVSE] Binding active after connection close:  \"") +
                             QString::fromStdString(kPeerDevice) + QStringLiteral("\"")));
}

// The EV load control: per-phase current limits and limit 20, against a real provider.
class EvLoadControlTest : public EvseLoadControlTest
{
protected:
    // The EV feature is made before the base SetUp for the same reason as the EVSE one. The
    // provider is filled afterwards, and the tests start from these limits.
    void SetUp() override
    {
        evFeature = std::make_shared<cLoadControl>(db);
        EvseLoadControlTest::SetUp();
        QList<cZezCurrentlimit> limits;
        for (int phase = 0; phase < 2; ++phase) {
            // Each phase gets three consecutive ids: 1 to 3 for the first, 4 to 6 for the second.
            const int m = phase + 1, id = phase * 3;
            limits << cZezCurrentlimit(m, id + 1, 1, 0, 37, 0, 32, 0.1, false, 0)
                   << cZezCurrentlimit(m, id + 2, 1, 1, 36, 0, 32, 0.1, false, 0)
                   << cZezCurrentlimit(m, id + 3, 0, 0, 33, 0, 32, 0.1, false, 0);
        }
        db.SetLoadControlLimits(limits);
        // The lower of the system and car maximum applies: with 16 and 32, a limit of 17 is
        // refused and 10 passes.
        db.SetSystemCurrentMax(16);
        db.SetCarCurrentMinMax(6, 32);
        db.SetCarMinLimitValue(0);
    }
    std::shared_ptr<Feature> served() override { return evFeature; }
    // The same list as write() but without the partial filter.
    std::string evWrite(const std::string& entries)
    {
        return R"([{"function":"loadControlLimitListData"},{"loadControlLimitListData":[{"loadControlLimitData":[)" +
               entries + "]}]}]";
    }
    // Returns a copy from the provider. An unknown id gives an inactive entry with id 0 instead of
    // a failure, so compare limitId() where that difference matters.
    cZezCurrentlimit limit(uint32_t id)
    {
        QList<cZezCurrentlimit> limits;
        db.GetLoadControlLimits(limits);
        for (const cZezCurrentlimit& l : limits)
            if (l.limitId() == id)
                return l;
        return cZezCurrentlimit(0, 0, 1, 0, 37, 0, 0, 0, false, -1);
    }
    std::shared_ptr<cLoadControl> evFeature;
};

// Rows build on each other as in the EVSE table: the refused value beyond a double still finds the
// 25 stored by the row before.
TEST_F(EvLoadControlTest, WriteTable)
{
    struct Case
    {
        const char* name;
        std::string entries;
        int error;
        uint32_t id;
        double value;
        bool active;
    };
    // An active 3 on limit 2 is below the car minimum of 6: the answer is an error, yet the limit
    // is stored as active with 0. Limit 3 takes the same 3 unchanged, and an inactive limit may
    // exceed the maximum. With two entries the last one decides the answer, while an accepted
    // entry is stored whatever its neighbour's fate.
    const std::vector<Case> cases{
        {"above the maximum", entry(1, "true", 20, 0), 1, 1, 0.0, false},
        {"within", entry(1, "true", 10, 0), 0, 1, 10.0, true},
        {"below car minimum", entry(2, "true", 3, 0), 1, 2, 0.0, true},
        {"discharge below minimum", entry(3, "true", 3, 0), 0, 3, 3.0, true},
        {"inactive any value", entry(1, "false", 25, 0), 0, 1, 25.0, false},
        {"value beyond a double", entry(1, "false", 1, 400), 1, 1, 25.0, false},
        {"refused then accepted", entry(4, "true", 17, 0) + "," + entry(5, "true", 8, 0), 0, 5, 8.0, true},
        {"accepted then refused", entry(6, "true", 8, 0) + "," + entry(4, "true", 17, 0), 1, 6, 8.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(result(ask("write", evWrite(c.entries))).first, c.error) << c.name;
        const cZezCurrentlimit l = limit(c.id);
        EXPECT_EQ(l.currentLimit(), c.value) << c.name;
        EXPECT_EQ(l.getIsLimitActive(), c.active) << c.name;
    }
    EXPECT_FALSE(limit(4).getIsLimitActive());
}

TEST_F(EvLoadControlTest, SelfConsumptionPowerLimitAndDescriptions)
{
    stationtest::LogCapture log;
    // Limit 20 is kept apart from the phase limits and read back through GetOSCEVPowerLimit().
    EXPECT_EQ(result(ask("write", evWrite(entry(20, "true", 2300, 0)))).first, 0);
    EXPECT_EQ(db.GetOSCEVPowerLimit().value, 2300.0);
    EXPECT_TRUE(db.GetOSCEVPowerLimit().active);
    // A null active leaves the flag out of the entry, and without it the power limit is refused
    // and stays at 2300.
    EXPECT_EQ(result(ask("write", evWrite(entry(20, nullptr, 1000, 0)))).first, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[cLoadControl] Active or value not set - omit")));
    EXPECT_EQ(db.GetOSCEVPowerLimit().value, 2300.0);
    // A value beyond a double is no power limit.
    EXPECT_EQ(result(ask("write", evWrite(entry(20, "true", 1, 400)))).first, 1);
    EXPECT_EQ(db.GetOSCEVPowerLimit().value, 2300.0);

    const auto reply = ask("read", R"([{"function":"loadControlLimitDescriptionListData"},{"loadControlLimitDescriptionListData":[]}])");
    ASSERT_TRUE(reply);
    const json* list = eebustest::element(*eebustest::data(*reply), "loadControlLimitDescriptionData");
    // Six phase limits plus limit 20, which comes last.
    ASSERT_TRUE(list && list->size() == 7);
    const json& last = list->back();
    EXPECT_EQ(*eebustest::element(last, "limitId"), 20);
    EXPECT_EQ(*eebustest::element(last, "unit"), "W");
    EXPECT_EQ(*eebustest::element(last, "scopeType"), "selfConsumption");
    // Index 2 is limit 3, the third of the first phase: a minimum, described without a direction.
    EXPECT_EQ(*eebustest::element((*list)[2], "limitType"), "minValueLimit");
    EXPECT_FALSE(eebustest::element((*list)[2], "limitDirection"));
    // Values with up to four decimals.
    QList<cZezCurrentlimit> limits;
    db.GetLoadControlLimits(limits);
    // Index 0 is limit 1. 10.12345 times 10000 is 101234.5, which is rounded up to 101235 and sent
    // with scale -4.
    limits[0].setCurrentLimit(10.12345);
    db.SetLoadControlLimits(limits);
    const auto values = ask("read", kReadLimits);
    ASSERT_TRUE(values);
    const json* entries = eebustest::element(*eebustest::data(*values), "loadControlLimitData");
    const json* v = eebustest::element((*entries)[0], "value");
    EXPECT_EQ(*eebustest::element(*v, "number"), 101235);
    EXPECT_EQ(*eebustest::element(*v, "scale"), -4);
}

// Needs no link or device: result data and descriptions are built by the feature alone.
TEST(GenericFeature, ResultDataAndDescriptions)
{
    LimitsFeature f;
    auto withText = f.GenericFeature_createResultData(0, QStringLiteral("ignored")).getDataAs<ResultData>();
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->getErrorNumber(), 0u);
    // Text given with error number 0 is dropped, which is why successful writes compare equal to
    // an empty description.
    EXPECT_FALSE(withText->isDescriptionSet());
    auto two = f.GenericFeature_createResultData(2, QString()).getDataAs<ResultData>();
    EXPECT_EQ(two->getErrorNumber(), 2u);
    // An empty text leaves the description unset instead of sending an empty one.
    EXPECT_FALSE(two->isDescriptionSet());
    auto failed = f.GenericFeature_createResultData(1, QStringLiteral("Write failed")).getDataAs<ResultData>();
    EXPECT_EQ(failed->getDescription(), "Write failed");

    NetworkManagementFeatureDescriptionData ev;
    CGenericServerFeature::GenericFeature_createBaseFeatureDescription(ev, HEMS::eEVFeatures::LoadControl, true,
                                                                      FeatureType::LoadControl, QStringLiteral("x"));
    // The EV's load control sits at {1, 1}, feature 1. The fixture relies on this path length to
    // choose the entity, and on the numbers for the destination.
    EXPECT_EQ(ev.getFeatureAddress().getEntity(), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(ev.getFeatureAddress().getFeature(), 1u);
    EXPECT_EQ(ev.getRole().number(), Role::server);
    // These have to agree with kFeature and with the server address in callNodeManagement().
    EXPECT_EQ(f.getFeatureDescription().getFeatureAddress().getEntity(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(f.getFeatureNumber(), 7u);
}

} // namespace
