// The link against a scripted energy manager on a loopback connection: what it publishes,
// what it answers, what it reports, and how it fails.

#include "SpinePeer.h"

#include "zez/zez_spine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;

namespace {

// The same text is spelled out inside the JSON of subscriptionCall() and of several expected
// addresses, so a change here has to be made there too.
const std::string kOwnDevice = "d:_i:48213_B-A1";
// This address also appears literally in kPeerDiscovery and kPeerUseCases. The recorder's events
// are compared against it, so the constant and the two JSON texts must agree or connect() waits
// for an event that never comes.
const std::string kPeerDevice = "d:_i:47110_HEMS-1";
// These are the members of an address array without the brackets and without a device, the form
// the peer's datagram() calls take for source and destination. It names entity 0, feature 0 on
// either side, so it serves as the station's address and as the peer's own.
const std::string kNodeManagement = R"({"entity":[0]},{"feature":0})";

// The energy manager's detailed discovery: entity 0, and a CEM entity with a heartbeat
// server and a load-control client.
const std::string kPeerDiscovery = R"([{"function":"nodeManagementDetailedDiscoveryData"},
 {"nodeManagementDetailedDiscoveryData":[
  {"specificationVersionList":[{"specificationVersion":["1.3.0"]}]},
  {"deviceInformation":[{"description":[{"deviceAddress":[{"device":"d:_i:47110_HEMS-1"}]},
     {"deviceType":"EnergyManagementSystem"},{"networkFeatureSet":"smart"}]}]},
  {"entityInformation":[
     [{"description":[{"entityAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[0]}]},{"entityType":"DeviceInformation"}]}],
     [{"description":[{"entityAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]}]},{"entityType":"CEM"}]}]]},
  {"featureInformation":[
     [{"description":[{"featureAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[0]},{"feature":0}]},
        {"featureType":"NodeManagement"},{"role":"special"}]}],
     [{"description":[{"featureAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":1}]},
        {"featureType":"DeviceDiagnosis"},{"role":"server"},
        {"supportedFunction":[[{"function":"deviceDiagnosisHeartbeatData"},{"possibleOperations":[{"read":[]}]}]]}]}],
     [{"description":[{"featureAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":2}]},
        {"featureType":"LoadControl"},{"role":"client"}]}]]}]}])";

// The two supports differ on purpose. The first is complete and available, while the second leaves
// out the version and says available is false. The first test uses them to tell an element that is
// absent from one that is present with the value false.
const std::string kPeerUseCases = R"([{"function":"nodeManagementUseCaseData"},
 {"nodeManagementUseCaseData":[{"useCaseInformation":[
   [{"address":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]}]},{"actor":"CEM"},
    {"useCaseSupport":[
      [{"useCaseName":"limitationOfPowerConsumption"},{"useCaseVersion":"1.0.0"},{"useCaseAvailable":true},{"scenarioSupport":[1,2,3,4]}],
      [{"useCaseName":"coordinatedEvCharging"},{"useCaseAvailable":false},{"scenarioSupport":[1]}]]}]]}]}])";

// Turns each callback into one line of text and keeps the lines in order of arrival. The callbacks
// run on the stack's thread while the test reads on its own, so the lists and the stored discovery
// data are guarded by the mutex.
struct Recorder : DeviceCallbackInterface
{
    // Mutable because count() and snapshot() are const and still have to lock.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Grows in step with events: entry i is the thread that delivered event i.
    std::vector<std::thread::id> threads;
    DetailedDiscovery discovery;
    UseCaseDiscovery useCases;

    // The lock ends before the notification, so a waiter that wakes up can take the mutex at once
    // instead of blocking on it again.
    void add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    // Connection events carry the connection id, such as "connected ship_1". Events about a device
    // carry its address, such as "new d:_i:47110_HEMS-1". A failed discovery is reported by
    // connection id, since no device is known yet.
    void onConnected(const std::string& id) override { add("connected " + id); }
    void onDisconnect(const std::string& id) override { add("disconnect " + id); }
    void onDetailedDiscoveryFailed(const std::string& id) override { add("discoveryFailed " + id); }
    // Only the first device of the list is recorded, and at() throws if the list is empty.
    void onNewDevices(const std::vector<std::string>& devices) override { add("new " + devices.at(0)); }
    void onRemovedDevices(const std::vector<std::string>& devices) override { add("removed " + devices.at(0)); }
    void onDetailedDiscovery(const std::string& device, const DetailedDiscovery& d) override
    {
        {
            // The data is stored before the event is added, so a test that has waited for
            // "discovery ..." finds it in place. The inner block is needed because add() locks the
            // same mutex, which is not recursive: holding it across the call would deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            discovery = d;
        }
        add("discovery " + device);
    }
    void onDetailedDiscoveryPartial(const std::string& device, const DetailedDiscoveryPartial&) override
    {
        // The content of the partial discovery is not kept, only the fact that it came and for
        // which device.
        add("partial " + device);
    }
    void onUseCaseDiscovery(const std::string& device, const UseCaseDiscovery& d) override
    {
        {
            // Same order and same separate lock scope as in onDetailedDiscovery(): data first,
            // event second.
            std::lock_guard<std::mutex> lock(mutex);
            useCases = d;
        }
        add("useCases " + device);
    }
    // Searches everything recorded so far, so an event that came before the call counts and
    // returns true at once. It therefore cannot wait for a second occurrence of the same text;
    // count() serves for that. Returns false when the time runs out.
    bool waitFor(const std::string& event, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    int count(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(events.begin(), events.end(), event));
    }
    // Returns a copy, so the caller can search or compare it without holding the lock while
    // further events arrive.
    std::vector<std::string> snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// The device part of the address stays empty. It is filled in once the feature hangs below a
// device: getFullFeatureAddress() then gives "d:_i:48213_B-A1:[1]:1" for feature 1, and ":[1]:1"
// after the entity has been removed.
NetworkManagementFeatureDescriptionData describe(std::vector<uint32_t> entity, uint32_t number, FeatureType type,
                                                 Role role)
{
    NetworkManagementFeatureDescriptionData description;
    description.setFeatureAddress(FeatureAddress({}, entity, number));
    description.setFeatureType(type);
    description.setRole(role);
    return description;
}

// A server feature that records what the stack asks of it.
class TestServer : public ServerFeature
{
public:
    // The address is fixed to entity [1], so the feature can be added only to an entity with that
    // address. ValidationAndBookkeeping relies on this when it offers one to entity [1,1].
    TestServer(uint32_t number, FeatureType type) { setFeatureDescription(describe({1}, number, type, Role::server)); }
    bool allowSubscription(const FeatureAddress& client) override
    {
        // The question is noted before the decision is returned, so a refused request shows up in
        // the list as well.
        asked.push_back("subscription " + client.toString());
        return allowSubscriptions;
    }
    bool allowBinding(const FeatureAddress& client) override
    {
        asked.push_back("binding " + client.toString());
        return allowBindings;
    }
    // Receives what does not answer a request of this feature. An answer to a pending request goes
    // to handlePendingDatagramResponse() instead, and a test checks that it does not turn up here
    // too.
    bool handleDatagram(const DatagramRecord& record) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        handled.push_back(record);
        return true;
    }
    // Keeps the answer together with the memo of the request it belongs to, so a test can compare
    // the memo's counter and command type with what went over the wire.
    bool handlePendingDatagramResponse(const DatagramRecord& record, const DatagramMemo& memo) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        responses.emplace_back(record, memo);
        return true;
    }
    // Every call adds an entry, which lets a test see that one request times out once and not
    // repeatedly.
    bool timeoutHandler(const DatagramMemo& memo) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        timeouts.push_back(memo);
        return true;
    }
    // Features are told of a removed device as well as the device's owner. This records the
    // feature's side, while Recorder records the owner's.
    void onRemovedDevices(const std::vector<std::string>& devices) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        removedSeen = devices.at(0);
    }
    void onDetailedDiscoveryPartial(const std::string& device, const DetailedDiscoveryPartial&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        partialSeen = device;
    }
    // Any argument other than "removed" selects the partial discovery. The result is empty until
    // the matching callback has run, so callers poll it with eventually().
    std::string seen(const std::string& which)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return which == "removed" ? removedSeen : partialSeen;
    }

    // Atomic, so that a test can change the answer while the stack may be asking from its own
    // thread.
    std::atomic<bool> allowSubscriptions{true};
    std::atomic<bool> allowBindings{true};
    std::vector<std::string> asked;
    std::mutex mutex;
    std::vector<DatagramRecord> handled;
    std::vector<std::pair<DatagramRecord, DatagramMemo>> responses;
    std::vector<DatagramMemo> timeouts;
    std::string removedSeen, partialSeen;
};

// The client-side counterpart of TestServer, also fixed to entity [1]. It keeps answers to its own
// requests apart from other datagrams, and it is not asked about subscriptions or bindings.
class TestClient : public ClientFeature
{
public:
    TestClient(uint32_t number, FeatureType type) { setFeatureDescription(describe({1}, number, type, Role::client)); }
    bool handleDatagram(const DatagramRecord& record) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        handled.push_back(record);
        return true;
    }
    bool handlePendingDatagramResponse(const DatagramRecord& record, const DatagramMemo& memo) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        responses.emplace_back(record, memo);
        return true;
    }
    std::mutex mutex;
    std::vector<DatagramRecord> handled;
    std::vector<std::pair<DatagramRecord, DatagramMemo>> responses;
};

// Polls a condition that has no notification of its own, such as the contents of a feature's
// lists. The predicate runs on the calling thread without any lock held, so it has to take the
// lock of whatever it reads. It is evaluated at least once, and a condition that already holds
// returns without sleeping.
template <typename Predicate>
bool eventually(Predicate predicate, int timeoutMs = 5000)
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Builds a record with exactly one support, always version 1.0.0 and available. Tests that read a
// record back can therefore look at the first support alone and expect "true" for its
// availability.
UseCaseInformationData useCaseRecord(const std::string& actor, const std::vector<uint32_t>& entity,
                                     const std::string& name, std::vector<uint32_t> scenarios)
{
    UseCaseSupport support;
    support.setUseCaseName(name);
    support.setUseCaseVersion("1.0.0");
    support.setUseCaseAvailable(true);
    support.setScenarioSupport(scenarios);
    support.setUseCaseDocumentSubRevision("release");
    UseCaseInformationData info;
    info.setActor(actor);
    info.setAddress(FeatureAddress(kOwnDevice, entity, 0));
    FeatureAddress address;
    address.setDevice(kOwnDevice);
    address.setEntity(entity);
    info.setAddress(address);
    info.setUseCaseSupport({support});
    return info;
}

// The station as the HEMS manager builds it: entity 0, and the EVSE with nine features.
class SpineLinkTest : public ::testing::Test
{
protected:
    // Builds the device from the inside out, entity 0 first and then the EVSE with its features,
    // and hands it to the link before it is validated and initialized. The peer is created last
    // and stays unconnected until open(), so each test can still change settings such as the
    // response time-out before the first datagram.
    void SetUp() override
    {
        link = std::make_shared<SpineLink>();
        // The device is given a plain pointer to the recorder, which is why the recorder has to
        // outlive it.
        device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &recorder);

        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        nodeManagement = std::make_shared<PrimaryNodeManagementFeature>(false);
        ASSERT_TRUE(entity0->setNodeManagementFeature(nodeManagement));
        NodeManagementUseCaseData useCases;
        // The order of these three records is the order in which the peer is expected to read them
        // back.
        useCases.setUseCaseInformation({useCaseRecord("EVSE", {1}, "evseCommissioningAndConfiguration", {1, 2}),
                                        useCaseRecord("ControllableSystem", {1}, "limitationOfPowerConsumption", {1, 2, 3, 4}),
                                        useCaseRecord("MonitoredUnit", {1}, "monitoringOfPowerConsumption", {1})});
        nodeManagement->setUseCaseData(useCases);
        auto classification = std::make_shared<DeviceClassificationFeature>();
        DeviceClassificationManufacturerData manufacturer;
        // Brand, serial number and vendor code are set in this order, but the reply is expected as
        // serial number, vendor code, brand. The order on the wire does not follow the order of
        // the setters.
        manufacturer.setBrandName("B");
        manufacturer.setSerialNumber("A1");
        manufacturer.setVendorCode("48213");
        classification->setManufacturerData(manufacturer);
        ASSERT_TRUE(entity0->setDeviceClassificationFeature(classification));
        device->setPrimaryDeviceInformationEntity(entity0);

        evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "Electric Vehicle Supply Equipment");
        // The entity joins the device while still empty, and its features are added to it
        // afterwards.
        ASSERT_TRUE(device->addEntity(evse));
        // In the order the HEMS manager adds them.
        classificationServer = std::make_shared<TestServer>(1, FeatureType::DeviceClassification);
        classificationClient = std::make_shared<TestClient>(3, FeatureType::DeviceClassification);
        diagnosis = std::make_shared<TestServer>(2, FeatureType::DeviceDiagnosis);
        heartbeat = std::make_shared<TestClient>(5, FeatureType::DeviceDiagnosis);
        bill = std::make_shared<TestServer>(6, FeatureType::Bill);
        loadControl = std::make_shared<TestServer>(7, FeatureType::LoadControl);
        measurement = std::make_shared<TestServer>(8, FeatureType::Measurement);
        electrical = std::make_shared<TestServer>(9, FeatureType::ElectricalConnection);
        configuration = std::make_shared<TestServer>(4, FeatureType::DeviceConfiguration);
        // The order of this list, not the order of construction or the feature numbers, is what
        // the peer sees in the discovery: 1, 3, 2, 5, 6, 7, 8, 9, 4. The element type is the
        // common base class, so servers and clients can go through one loop.
        for (const std::shared_ptr<Feature>& f : std::vector<std::shared_ptr<Feature>>{
                 classificationServer, classificationClient, diagnosis, heartbeat, bill, loadControl, measurement,
                 electrical, configuration})
            ASSERT_TRUE(evse->addFeature(f));

        link->setMainDevice(device);
        ASSERT_TRUE(device->validate());
        ASSERT_TRUE(device->initialize());
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
    }

    // Closes the link before any member is destroyed, while the recorder and the features that
    // receive callbacks still exist.
    void TearDown() override { link->close(); }

    // The peer connects and answers the station's discovery and use-case reads.
    void connect()
    {
        // The peer has to be open before it can see the station's reads. The discovery is answered
        // first and the use cases second, which is also the order of the events they cause.
        peer->open();
        ASSERT_TRUE(peer->answerRead("nodeManagementDetailedDiscoveryData", kPeerDiscovery));
        ASSERT_TRUE(peer->answerRead("nodeManagementUseCaseData", kPeerUseCases));
        // The use cases are the last of the four events of a complete connection, so once this one
        // is there, "connected", "new" and "discovery" have been recorded too. On failure the
        // message shows how far the exchange got.
        ASSERT_TRUE(recorder.waitFor("useCases " + kPeerDevice)) << ::testing::PrintToString(recorder.snapshot());
    }

    // Sends the request and returns the station's answer to it.
    std::optional<json> ask(const std::string& cls, const std::string& destination, const std::string& cmd)
    {
        // Filled in by datagram() with the counter of the request. The source is always the peer's
        // entity [1], feature 2, which kPeerDiscovery describes as its load-control client.
        uint64_t counter = 0;
        peer->sendText(peer->datagram(cls, R"({"entity":[1]},{"feature":2})", destination, cmd, &counter));
        // Matches on the counter the answer refers to, not on its class, so a reply and a result
        // are both found, and unrelated datagrams from the station are passed over. Nothing is
        // returned if no such answer arrives.
        return peer->waitFor([&](const json& d) {
            const json* h = eebustest::header(d);
            const json* ref = h ? eebustest::element(*h, "msgCounterReference") : nullptr;
            return ref && *ref == counter;
        });
    }

    // Returns the error number of a result. With no answer or an answer of another class it
    // returns 999, and for a result without the element 998. Neither can be mistaken for the 0 of
    // an accepted request or for an error number the tests expect.
    static uint32_t errorNumber(const std::optional<json>& answer)
    {
        if (!answer || eebustest::classifier(*answer) != "result")
            return 999;
        const json* number = eebustest::element(*eebustest::data(*answer), "errorNumber");
        return number ? number->get<uint32_t>() : 998;
    }

    // Declared first and therefore destroyed last, after the link and the device that report to
    // it.
    Recorder recorder;
    std::shared_ptr<SpineLink> link;
    std::shared_ptr<SmartDevice> device;
    std::shared_ptr<PrimaryNodeManagementFeature> nodeManagement;
    std::shared_ptr<Entity> evse;
    // The tests keep their own pointers to the features so that they can steer them and look at
    // what arrived, although the features belong to the EVSE entity.
    std::shared_ptr<TestServer> classificationServer, diagnosis, bill, loadControl, measurement, electrical, configuration;
    std::shared_ptr<TestClient> classificationClient, heartbeat;
    std::unique_ptr<eebustest::SpinePeer> peer;
};

// Builds the command of a subscription or binding request; any kind other than "subscription"
// gives a binding. For ("binding", 7, "LoadControl") it is a nodeManagementBindingRequestCall from
// the peer's [1]/2 to the station's [1]/7. The type is what the caller claims for the server
// feature and may differ from the real one, which the error cases make use of.
std::string subscriptionCall(const std::string& kind, uint32_t serverFeature, const std::string& type,
                             uint32_t clientFeature = 2)
{
    const std::string server = R"([{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":)" + std::to_string(serverFeature) + "}]";
    const std::string client = R"([{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":)" + std::to_string(clientFeature) + "}]";
    const std::string element = kind == "subscription" ? "subscriptionRequest" : "bindingRequest";
    const std::string data = kind == "subscription" ? "nodeManagementSubscriptionRequestCall" : "nodeManagementBindingRequestCall";
    return R"([{")" + data + R"(":[{")" + element + R"(":[{"clientAddress":)" + client + R"(},{"serverAddress":)" + server +
           R"(},{"serverFeatureType":")" + type + R"("}]}]}])";
}

// Runs both directions of the first exchange. After connect() the peer reads discovery, use cases
// and manufacturer data as any energy manager might, and then the test checks what the station
// recorded about the peer from the answers given during connect().
TEST_F(SpineLinkTest, PeerReadsTheDeviceBackAndTheStationLearnsThePeer)
{
    connect();

    const auto discovery = ask("read", kNodeManagement, R"([{"nodeManagementDetailedDiscoveryData":[]}])");
    ASSERT_TRUE(discovery);
    EXPECT_EQ(eebustest::classifier(*discovery), "reply");
    const json& data = *eebustest::data(*discovery);
    std::vector<std::string> entities;
    for (const json& info : *eebustest::element(data, "entityInformation")) {
        const json& description = *eebustest::element(info, "description");
        // Joins type and address into one text such as "EVSE [1]", so that a single comparison
        // covers content, order and number of entities.
        entities.push_back(eebustest::element(description, "entityType")->get<std::string>() + " " +
                           eebustest::element(*eebustest::element(description, "entityAddress"), "entity")->dump());
    }
    EXPECT_EQ(entities, (std::vector<std::string>{"DeviceInformation [0]", "EVSE [1]"}));
    std::vector<std::string> features;
    for (const json& info : *eebustest::element(data, "featureInformation")) {
        const json& description = *eebustest::element(info, "description");
        const json& address = *eebustest::element(description, "featureAddress");
        // The features were described without a device, so this shows that the device's address is
        // filled in for each of them on the way out.
        EXPECT_EQ(*eebustest::element(address, "device"), kOwnDevice);
        features.push_back(eebustest::element(address, "entity")->dump() + "/" +
                           eebustest::element(address, "feature")->dump() + " " +
                           eebustest::element(description, "featureType")->get<std::string>() + " " +
                           eebustest::element(description, "role")->get<std::string>());
    }
    // Eleven entries: the two features of entity 0, then the nine of the EVSE in the order SetUp()
    // added them.
    EXPECT_EQ(features, (std::vector<std::string>{
                            "[0]/0 NodeManagement special", "[0]/1 DeviceClassification server",
                            "[1]/1 DeviceClassification server", "[1]/3 DeviceClassification client",
                            "[1]/2 DeviceDiagnosis server", "[1]/5 DeviceDiagnosis client", "[1]/6 Bill server",
                            "[1]/7 LoadControl server", "[1]/8 Measurement server",
                            "[1]/9 ElectricalConnection server", "[1]/4 DeviceConfiguration server"}));
    const json& deviceDescription = *eebustest::element(*eebustest::element(data, "deviceInformation"), "description");
    EXPECT_EQ(*eebustest::element(deviceDescription, "deviceType"), "ChargingStation");
    EXPECT_EQ(*eebustest::element(deviceDescription, "networkFeatureSet"), "smart");

    const auto useCases = ask("read", kNodeManagement, R"([{"nodeManagementUseCaseData":[]}])");
    ASSERT_TRUE(useCases);
    std::vector<std::string> announced;
    for (const json& info : *eebustest::element(*eebustest::data(*useCases), "useCaseInformation")) {
        const json& support = eebustest::element(info, "useCaseSupport")->at(0);
        // Gives lines such as "EVSE evseCommissioningAndConfiguration [1,2] true"; dump() keeps
        // the scenario list and the boolean in their JSON form.
        announced.push_back(eebustest::element(info, "actor")->get<std::string>() + " " +
                            eebustest::element(support, "useCaseName")->get<std::string>() + " " +
                            eebustest::element(support, "scenarioSupport")->dump() + " " +
                            eebustest::element(support, "useCaseAvailable")->dump());
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"EVSE evseCommissioningAndConfiguration [1,2] true",
                                                   "ControllableSystem limitationOfPowerConsumption [1,2,3,4] true",
                                                   "MonitoredUnit monitoringOfPowerConsumption [1] true"}));

    // Goes to the classification feature of entity 0, which answers from the data set in SetUp().
    // The feature of the same type and number in entity [1] is a TestServer that only records.
    const auto manufacturer = ask("read", R"({"entity":[0]},{"feature":1})",
                                  R"([{"deviceClassificationManufacturerData":[]}])");
    ASSERT_TRUE(manufacturer);
    // JSON arrays are compared element by element, so the order of the three fields is checked
    // along with their values.
    EXPECT_EQ(*eebustest::data(*manufacturer),
              json::parse(R"([{"serialNumber":"A1"},{"vendorCode":"48213"},{"brandName":"B"}])"));

    // What the station learnt of the peer, in the order it was told.
    const auto events = recorder.snapshot();
    // Compares the whole list, so an extra or repeated callback fails as much as a missing one.
    // The snapshot is taken after the three reads, which shows that being read causes no callback.
    EXPECT_EQ(events, (std::vector<std::string>{"connected ship_1", "new " + kPeerDevice, "discovery " + kPeerDevice,
                                                "useCases " + kPeerDevice}));
    for (const auto& thread : recorder.threads)
        EXPECT_NE(thread, std::this_thread::get_id()) << "callbacks come from the stack's thread";
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_TRUE(recorder.discovery.containsFeatureType(FeatureType::DeviceDiagnosis));
    // The peer's heartbeat server sits at entity [1], feature 1 in kPeerDiscovery, which prints as
    // "d:_i:47110_HEMS-1:[1]:1".
    EXPECT_EQ(recorder.discovery.getFeaturesByFeatureType({1}, FeatureType::DeviceDiagnosis).at(0).toString(),
              kPeerDevice + ":[1]:1");
    const auto& remote = recorder.useCases.getRemoteUseCaseData().getUseCaseInformation();
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote[0].getActor(), "CEM");
    ASSERT_EQ(remote[0].getUseCaseSupport().size(), 2u);
    EXPECT_EQ(remote[0].getUseCaseSupport()[0].getUseCaseName(), "limitationOfPowerConsumption");
    EXPECT_TRUE(remote[0].getUseCaseSupport()[0].getUseCaseAvailable());
    // The second support was sent with available set to false and without a version. The first
    // must be reported as set and false, the second as not set.
    EXPECT_TRUE(remote[0].getUseCaseSupport()[1].isUseCaseAvailableSet());
    EXPECT_FALSE(remote[0].getUseCaseSupport()[1].getUseCaseAvailable());
    EXPECT_FALSE(remote[0].getUseCaseSupport()[1].isUseCaseVersionSet());
}

// Follows subscriptions and bindings from the request, through the feature's own decision, to
// their end when the connection closes. Error number 0 marks acceptance here and 7 a refusal.
TEST_F(SpineLinkTest, SubscriptionsAndBindingsAreAskedForAndEndWithTheConnection)
{
    connect();
    // The form that FeatureAddress::toString() gives: device, entity list and feature number,
    // separated by colons.
    const std::string client = kPeerDevice + ":[1]:2";

    EXPECT_EQ(errorNumber(ask("call", kNodeManagement, subscriptionCall("subscription", 7, "LoadControl"))), 0u);
    EXPECT_EQ(loadControl->asked, std::vector<std::string>{"subscription " + client});
    ASSERT_EQ(loadControl->getSubscriptions().size(), 1u);
    EXPECT_EQ(loadControl->getSubscriptions()[0].getClientAddress().toString(), client);

    // The feature itself says no. It must have been asked exactly once, the peer gets error 7, and
    // nothing is added to the list of subscriptions.
    measurement->allowSubscriptions = false;
    EXPECT_EQ(errorNumber(ask("call", kNodeManagement, subscriptionCall("subscription", 8, "Measurement"))), 7u);
    EXPECT_EQ(measurement->asked.size(), 1u);
    EXPECT_TRUE(measurement->getSubscriptions().empty());

    // The subscription made above does not stand in the way: the same client may both subscribe to
    // and bind the same server feature.
    EXPECT_EQ(errorNumber(ask("call", kNodeManagement, subscriptionCall("binding", 7, "LoadControl"))), 0u);
    EXPECT_EQ(loadControl->asked.back(), "binding " + client);
    FeatureAddress clientAddress(kPeerDevice, {1}, 2);
    EXPECT_TRUE(loadControl->hasBinding(clientAddress));
    // A second client may not bind the same server feature.
    EXPECT_EQ(errorNumber(ask("call", kNodeManagement, subscriptionCall("binding", 7, "LoadControl", 3))), 7u);
    EXPECT_FALSE(loadControl->hasBinding(FeatureAddress(kPeerDevice, {1}, 3)));
    // Here no other client holds a binding, so the refusal comes from the feature's own answer.
    bill->allowBindings = false;
    EXPECT_EQ(errorNumber(ask("call", kNodeManagement, subscriptionCall("binding", 6, "Bill"))), 7u);
    EXPECT_TRUE(bill->getBindings().empty());

    peer->close();
    // This event comes after the disconnect, so waiting for it guarantees that both can be found
    // in the snapshot.
    ASSERT_TRUE(recorder.waitFor("removed " + kPeerDevice));
    const auto events = recorder.snapshot();
    const auto disconnect = std::find(events.begin(), events.end(), "disconnect ship_1");
    const auto removed = std::find(events.begin(), events.end(), "removed " + kPeerDevice);
    // Both are iterators into the same snapshot, so the comparison is one of position. Had the
    // disconnect not been recorded, its iterator would be the end and the check would fail.
    EXPECT_LT(disconnect, removed);
    // Read without polling: subscriptions and bindings have to be gone by the time the owner hears
    // that the device was removed. The feature's own callback may come a little later, which is
    // why that one is polled.
    EXPECT_TRUE(loadControl->getSubscriptions().empty());
    EXPECT_TRUE(loadControl->getBindings().empty());
    EXPECT_TRUE(eventually([&] { return loadControl->seen("removed") == kPeerDevice; }));
    EXPECT_FALSE(classificationServer->isConnected(kPeerDevice));
}

TEST_F(SpineLinkTest, SubscriptionsAreBoundedPerConnectionAndInAllAndGoWithTheirConnection)
{
    // Peers on connections of their own, each asking for ever new client addresses of any device.
    const auto subscribe = [](eebustest::SpinePeer& on, const std::string& device, uint32_t feature) {
        // A request is built here because subscriptionCall() always names kPeerDevice as the
        // client, while this test needs arbitrary client devices. The server is always the
        // load-control feature, number 7.
        const std::string server = R"([{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}])";
        const std::string client = R"([{"device":")" + device + R"("},{"entity":[1]},{"feature":)" + std::to_string(feature) + "}]";
        uint64_t counter = 0;
        on.sendText(on.datagram("call", R"({"entity":[1]},{"feature":2})", kNodeManagement,
                                R"([{"nodeManagementSubscriptionRequestCall":[{"subscriptionRequest":[{"clientAddress":)" + client
                                    + R"(},{"serverAddress":)" + server + R"(},{"serverFeatureType":"LoadControl"}]}]}])",
                                &counter));
        return errorNumber(on.answerTo(counter));
    };
    // The bounds are taken from ServerFeature, so the test follows a change of their values. The
    // total has to be a multiple of the bound per connection: with 16 per connection and 64 in
    // all, four peers would fill every place exactly, whereas a remainder would leave the total
    // short.
    const size_t perConnection = ServerFeature::kMaxSubscriptionsPerConnection;
    const size_t peers = ServerFeature::kMaxSubscriptions / perConnection;
    std::vector<std::unique_ptr<eebustest::SpinePeer>> others;
    // One peer more than is needed to fill every place. It holds no subscription itself, so a
    // refusal on its connection can come only from the total. The ids start at 10, which keeps
    // them apart from the fixture's "ship_1" and HEMS-1.
    for (size_t p = 0; p < peers + 1; ++p) {
        others.push_back(std::make_unique<eebustest::SpinePeer>("ship_" + std::to_string(10 + p), link->getConnectionHandler(),
                                                                "d:_i:47110_HEMS-" + std::to_string(10 + p)));
        others.back()->open();
    }
    // Counts up across all peers, so each new request names a client address not used before.
    uint32_t feature = 100;
    for (size_t p = 0; p < peers; ++p) {
        // Named devices that never connect: only the connection asked on can take them away.
        const std::string device = "d:_i:1_Elsewhere-" + std::to_string(p);
        for (size_t i = 0; i < perConnection; ++i)
            ASSERT_EQ(subscribe(*others[p], device, feature++), 0u) << p << " " << i;
        // The counter has moved past the refused request afterwards. With N places and a start at
        // 100, features 100 to 99+N are accepted and 100+N is refused, leaving the counter at
        // 101+N. The counter minus 2 is then 99+N, the last one accepted, and that one is repeated
        // next.
        EXPECT_EQ(subscribe(*others[p], device, feature++), 7u) << "beyond its own bound " << p;
        // Asked again, a subscription held is no new one.
        EXPECT_EQ(subscribe(*others[p], device, feature - 2), 0u);
    }
    // Exactly the bound: neither the refused requests nor the repeated ones added an entry.
    ASSERT_EQ(loadControl->getSubscriptions().size(), ServerFeature::kMaxSubscriptions);
    EXPECT_EQ(subscribe(*others[peers], "d:_i:1_Late", 1), 7u) << "beyond the bound of all";

    // A peer that leaves takes its subscriptions along and frees their places.
    others[0]->close();
    ASSERT_TRUE(eventually([&] { return loadControl->getSubscriptions().size() == ServerFeature::kMaxSubscriptions - perConnection; }));
    // The same request that was refused above is accepted now that the first peer's places are
    // free.
    EXPECT_EQ(subscribe(*others[peers], "d:_i:1_Late", 1), 0u);
    // Starts at 1 because the first peer is closed already, and includes the extra peer with its
    // one late subscription.
    for (size_t p = 1; p < others.size(); ++p)
        others[p]->close();
    EXPECT_TRUE(eventually([&] { return loadControl->getSubscriptions().empty(); }));
    // Node management lists none either.
    connect();
    // Asked by the fixture's own peer, which has not subscribed to anything. An answer without the
    // list and one with an empty list are both accepted as "none".
    const auto listed = ask("read", kNodeManagement, R"([{"nodeManagementSubscriptionData":[]}])");
    ASSERT_TRUE(listed);
    const json* entries = eebustest::element(*eebustest::data(*listed), "subscriptionEntry");
    EXPECT_TRUE(!entries || entries->empty()) << listed->dump();
}

TEST_F(SpineLinkTest, RequestsThatCannotBeServedGetAnErrorResult)
{
    connect();
    // One request and the error number expected for it. The name appears in the message when the
    // check fails, since all cases share one line of code.
    struct Case
    {
        const char* name;
        std::string cls, destination, cmd;
        uint32_t error;
    };
    // The cases vary one thing at a time: the address, the form of the data, the operation and the
    // request itself. A scale of 40000 is a valid JSON number but exceeds 32767, the largest
    // signed 16-bit value, so it has to be refused rather than cut down. Where the subscription
    // names the wrong type, the server feature exists and only the claimed type differs, hence 7
    // and not 4.
    const std::vector<Case> cases = {
        {"unknown entity", "read", R"({"entity":[5]},{"feature":1})", R"([{"loadControlLimitListData":[]}])", 4},
        {"unknown feature", "read", R"({"entity":[1]},{"feature":42})", R"([{"loadControlLimitListData":[]}])", 4},
        {"foreign device", "read", R"({"device":"d:_i:1_other"},{"entity":[1]},{"feature":7})",
         R"([{"loadControlLimitListData":[]}])", 5},
        {"unknown data element", "read", kNodeManagement, R"([{"actuatorLevelData":[]}])", 1},
        {"wrong data type", "write", R"({"entity":[1]},{"feature":7})",
         R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":"ten"}]]}]}])", 1},
        {"scale beyond 16 bits", "write", R"({"entity":[1]},{"feature":7})",
         R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":1},{"value":[{"number":1},{"scale":40000}]}]]}]}])", 1},
        {"write to node management", "write", kNodeManagement, R"([{"nodeManagementDetailedDiscoveryData":[]}])", 6},
        {"read of an unsupported node management type", "read", kNodeManagement, R"([{"measurementListData":[]}])", 6},
        {"subscription to an unknown server", "call", kNodeManagement, subscriptionCall("subscription", 11, "LoadControl"), 4},
        {"subscription to a client feature", "call", kNodeManagement, subscriptionCall("subscription", 3, "DeviceClassification"), 4},
        {"subscription with another type", "call", kNodeManagement, subscriptionCall("subscription", 7, "Measurement"), 7},
    };
    // All cases run over one connection, so each answer also shows that the errors before it did
    // not end the exchange.
    for (const Case& c : cases)
        EXPECT_EQ(errorNumber(ask(c.cls, c.destination, c.cmd)), c.error) << c.name;
    EXPECT_TRUE(loadControl->handled.empty()) << "nothing unreadable reaches a feature";
}

// Sends a row of texts that must be passed over silently, then one good read as a marker. Its
// reply proves that the connection still works, and the counts show that nothing else was sent or
// reported.
TEST_F(SpineLinkTest, UnreadableDatagramsAreDroppedWithoutAnswerOrCallback)
{
    connect();
    const auto before = recorder.snapshot();
    // A read that would reach feature 7 if it were accepted. It is sent below only behind a long
    // run of blanks.
    const std::string valid = peer->datagram("read", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":7})",
                                             R"([{"loadControlLimitListData":[]}])");
    // From no JSON at all, through a wrong shape, a missing destination and an unknown classifier,
    // to an address of the wrong type. Blanks before a JSON text are allowed, so the oversized
    // entry can be turned away for its length only. The last entry is well formed, but it refers
    // to counter 987654, which belongs to no open request.
    const std::vector<std::string> texts = {
        "", "{", "[]", "null", R"({"datagram":{}})", R"({"datagram":[{"payload":[]}]})",
        R"({"datagram":[{"header":{"msgCounter":1}}]})",
        R"({"datagram":[{"header":[{"addressSource":[{"entity":[1]},{"feature":1}]},{"msgCounter":5},{"cmdClassifier":"read"}]},{"payload":[{"cmd":[[{"resultData":[]}]]}]}]})",
        R"({"datagram":[{"header":[{"addressSource":[{"entity":[1]},{"feature":1}]},{"addressDestination":[{"entity":[1]},{"feature":7}]},{"msgCounter":5},{"cmdClassifier":"shout"}]},{"payload":[{"cmd":[[{"resultData":[]}]]}]}]})",
        R"({"datagram":[{"header":[{"addressSource":[{"entity":"one"}]}]}]})",
        std::string(Datagram::kMaxTextSize + 1, ' ') + valid,
        peer->datagram("reply", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":7})",
                       R"([{"loadControlLimitListData":[]}])", nullptr, 987654),
    };
    for (const auto& text : texts)
        peer->sendText(text);
    // A read behind them is answered: nothing before it was.
    const std::size_t sentBefore = peer->receivedCount();
    uint64_t counter = 0;
    peer->sendText(peer->datagram("read", R"({"entity":[1]},{"feature":2})", kNodeManagement,
                                  R"([{"nodeManagementUseCaseData":[]}])", &counter));
    // Any reply will do as a match, because the peer has sent the station no other read in this
    // test that could be answered.
    ASSERT_TRUE(peer->waitFor([&](const json& d) { return eebustest::classifier(d) == "reply"; }));
    EXPECT_EQ(peer->receivedCount(), sentBefore + 1);
    EXPECT_EQ(recorder.snapshot(), before);
    // The unanswered reply reached the feature it was addressed to; the rest reached nobody.
    std::lock_guard<std::mutex> lock(loadControl->mutex);
    // Exactly one entry: had the oversized read been accepted, there would be a second.
    ASSERT_EQ(loadControl->handled.size(), 1u);
    EXPECT_EQ(loadControl->handled[0].getSourceDevice(), kPeerDevice);
}

// Covers two ways for a discovery to fail, a peer that stays silent and a peer that answers with
// an error. Both must lead to the same callback, once for each connection.
TEST_F(SpineLinkTest, DiscoveryWithoutAnswerOrWithAnErrorFails)
{
    // Set before the peer opens, so that it applies to the discovery read sent on connecting.
    link->setResponseTimeout(std::chrono::milliseconds(150));
    peer->open();
    ASSERT_TRUE(recorder.waitFor("discoveryFailed ship_1"));
    // A connection alone does not make a device known; without a discovery it is not announced as
    // new.
    EXPECT_EQ(recorder.count("new " + kPeerDevice), 0);

    auto second = std::make_unique<eebustest::SpinePeer>("ship_2", link->getConnectionHandler(), kPeerDevice);
    second->open();
    // The read has to be caught first, because the error result must refer to its counter to count
    // as the answer.
    const auto read = second->waitFor(
        [](const json& d) { return eebustest::dataName(d) == "nodeManagementDetailedDiscoveryData"; });
    ASSERT_TRUE(read);
    second->sendText(second->datagram("result", R"({"entity":[0]},{"feature":0})", kNodeManagement,
                                      R"([{"resultData":[{"errorNumber":1},{"description":"no"}]}])", nullptr,
                                      eebustest::msgCounter(*read)));
    ASSERT_TRUE(recorder.waitFor("discoveryFailed ship_2"));
    // Each failure is reported once, also after its time-out passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The pause of 300 ms is twice the time-out of 150 ms, so a timer left running for either read
    // would have fired by now and raised a count to 2.
    EXPECT_EQ(recorder.count("discoveryFailed ship_1"), 1);
    EXPECT_EQ(recorder.count("discoveryFailed ship_2"), 1);
}

// Takes the same read through its three possible ends: an answer, a time-out, and the end of the
// connection. In each case the feature must hear of it exactly once.
TEST_F(SpineLinkTest, PendingRequestsEndInTheirAnswerOrOneTimeout)
{
    // Short enough for a quick time-out further down, but it applies to connect() as well, where
    // the peer has to answer the station's reads within it.
    link->setResponseTimeout(std::chrono::milliseconds(200));
    connect();
    const FeatureAddress heartbeatServer(kPeerDevice, {1}, 1);
    // No message counter is given here. The one the peer sees on the wire is compared with the
    // memo's below. The datagram is constant and is sent again for each part of the test.
    const Datagram read(Header(diagnosis->getFullFeatureAddress(), heartbeatServer, CmdClassifier::read),
                        Cmd(CmdData::deviceDiagnosisHeartbeatData));
    // The return value is 1 when the datagram went out and 0 when there was no connection for it,
    // as the last line of the test shows.
    ASSERT_EQ(diagnosis->sendPendingDatagram(read), 1);
    const auto request = peer->waitFor([](const json& d) { return eebustest::dataName(d) == "deviceDiagnosisHeartbeatData"; });
    ASSERT_TRUE(request);
    EXPECT_EQ(*eebustest::element(*eebustest::header(*request), "addressSource"),
              json::parse(R"([{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":2}])"));
    // The reference to the request's counter is what makes this the answer to the pending read
    // rather than an ordinary datagram for the feature.
    peer->sendText(peer->datagram("reply", R"({"entity":[1]},{"feature":1})", R"({"entity":[1]},{"feature":2})",
                                  R"([{"deviceDiagnosisHeartbeatData":[{"heartbeatCounter":7},{"heartbeatTimeout":"PT4S"}]}])",
                                  nullptr, eebustest::msgCounter(*request)));
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> l(diagnosis->mutex); return !diagnosis->responses.empty(); }));
    {
        std::lock_guard<std::mutex> lock(diagnosis->mutex);
        // These refer into the feature's list, so the lock has to be held for as long as they are
        // used.
        const auto& [record, memo] = diagnosis->responses[0];
        EXPECT_EQ(memo.getMsgCounter(), eebustest::msgCounter(*request));
        EXPECT_EQ(memo.getCmdType(), CmdData::deviceDiagnosisHeartbeatData);
        const auto data = record.getDatagram().getCmd().getDataAs<DeviceDiagnosisHeartbeatData>();
        ASSERT_TRUE(data);
        // PT4S is an ISO 8601 duration of four seconds, hence 4000 ms.
        EXPECT_EQ(data->getHeartbeatTimeout().toMilliseconds(), 4000);
        // An answer is delivered once, with its request, and not a second time as an ordinary
        // datagram.
        EXPECT_TRUE(diagnosis->handled.empty());
    }

    // Unanswered: one time-out, however long one waits.
    ASSERT_EQ(diagnosis->sendPendingDatagram(read), 1);
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> l(diagnosis->mutex); return !diagnosis->timeouts.empty(); }));
    // Waits well beyond the 200 ms limit, long enough for a timer that repeats to fire again at
    // least once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        std::lock_guard<std::mutex> lock(diagnosis->mutex);
        EXPECT_EQ(diagnosis->timeouts.size(), 1u);
        EXPECT_EQ(diagnosis->timeouts[0].getCmdType(), CmdData::deviceDiagnosisHeartbeatData);
    }

    // A request still open when the connection ends times out then, once.
    link->setResponseTimeout(std::chrono::milliseconds(60000));
    // With a limit of 60 seconds, a time-out seen within the 5 seconds of eventually() can come
    // only from closing the connection.
    ASSERT_EQ(diagnosis->sendPendingDatagram(read), 1);
    peer->close();
    // Two in all: the one from the unanswered read above and the one caused by the close.
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> l(diagnosis->mutex); return diagnosis->timeouts.size() == 2; }));
    EXPECT_EQ(diagnosis->sendPendingDatagram(read), 0) << "no connection: not sent";
}

// A client feature subscribes at the peer's heartbeat server. The returned counter ties together
// the call on the wire, the peer's result and the stored request.
TEST_F(SpineLinkTest, ClientSubscriptionResultComesBackWithItsRequest)
{
    connect();
    const FeatureAddress server(kPeerDevice, {1}, 1);
    const uint64_t counter = heartbeat->subscribe(server, FeatureType::DeviceDiagnosis, true);
    // The counter doubles as the sign of success: 0 would mean that no call was sent.
    ASSERT_NE(counter, 0u);
    const auto call = peer->waitFor([](const json& d) { return eebustest::dataName(d) == "nodeManagementSubscriptionRequestCall"; });
    ASSERT_TRUE(call);
    EXPECT_EQ(eebustest::classifier(*call), "call");
    EXPECT_EQ(eebustest::msgCounter(*call), counter);
    // The client address is the heartbeat feature's own, [1]/5, with the device filled in,
    // although the feature was described without one.
    EXPECT_EQ(*eebustest::data(*call), json::parse(R"([{"subscriptionRequest":[
        {"clientAddress":[{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":5}]},
        {"serverAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":1}]},
        {"serverFeatureType":"DeviceDiagnosis"}]}])"));
    // Source and destination are both node management, not the client feature. The result still
    // reaches the heartbeat feature, because it refers to the counter of that feature's request.
    peer->sendText(peer->datagram("result", kNodeManagement, kNodeManagement, R"([{"resultData":[{"errorNumber":0}]}])",
                                  nullptr, counter));
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> l(heartbeat->mutex); return !heartbeat->responses.empty(); }));
    {
        std::lock_guard<std::mutex> lock(heartbeat->mutex);
        EXPECT_EQ(heartbeat->responses[0].second.getCmdType(), CmdData::nodeManagementSubscriptionRequestCall);
        EXPECT_TRUE(heartbeat->responses[0].first.getDatagram().isResult());
    }
    // The result alone does not discard the stored request. This call hands it over and forgets
    // it, so the client can learn what was accepted; a second call with the same counter finds
    // nothing.
    const auto request = heartbeat->killPendingSubscription(counter);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->getServerAddress(), server);
    EXPECT_EQ(request->getServerFeatureType(), FeatureType::DeviceDiagnosis);
    EXPECT_FALSE(heartbeat->killPendingSubscription(counter));
}

// Changes the device while a peer is connected and has it announce the new state, then lets the
// peer announce a change of its own.
TEST_F(SpineLinkTest, InitializeAnnouncesChangesAndPeersNotifyTheirs)
{
    connect();
    // Replaces the three records of SetUp() by a single one.
    NodeManagementUseCaseData useCases;
    useCases.setUseCaseInformation({useCaseRecord("EV", {1, 1}, "coordinatedEvCharging", {1, 2, 3})});
    nodeManagement->setUseCaseData(useCases);
    // Takes the electrical connection feature out of entity [1]. The second attempt fails because
    // nothing with that number is left.
    ASSERT_TRUE(device->removeFeature({1}, 9));
    EXPECT_FALSE(device->removeFeature({1}, 9));
    // The changes are announced by initializing again; the peer is then expected to receive both
    // notifications below without having asked.
    ASSERT_TRUE(device->initialize());
    const auto discovery = peer->waitFor([](const json& d) {
        return eebustest::classifier(d) == "notify" && eebustest::dataName(d) == "nodeManagementDetailedDiscoveryData";
    });
    ASSERT_TRUE(discovery);
    // Eleven features before, less the one removed.
    EXPECT_EQ(eebustest::element(*eebustest::data(*discovery), "featureInformation")->size(), 10u);
    const auto announced = peer->waitFor([](const json& d) {
        return eebustest::classifier(d) == "notify" && eebustest::dataName(d) == "nodeManagementUseCaseData";
    });
    ASSERT_TRUE(announced);
    EXPECT_EQ(*eebustest::element(eebustest::element(*eebustest::data(*announced), "useCaseInformation")->at(0), "actor"), "EV");
    EXPECT_EQ(*eebustest::element(*eebustest::header(*announced), "addressDestination"),
              json::parse(R"([{"device":"d:_i:47110_HEMS-1"},{"entity":[0]},{"feature":0}])"));

    // The peer adds a feature: a partial discovery for the owner and the features.
    peer->sendText(peer->datagram("notify", kNodeManagement, kNodeManagement, R"([{"nodeManagementDetailedDiscoveryData":[
        {"featureInformation":[[{"description":[{"featureAddress":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":3}]},
        {"featureType":"Bill"},{"role":"client"}]}]]}]}])"));
    ASSERT_TRUE(recorder.waitFor("partial " + kPeerDevice));
    // The owner and the features are told separately, so the owner's event does not prove that the
    // feature has been called; hence the polling.
    EXPECT_TRUE(eventually([&] { return loadControl->seen("partial") == kPeerDevice; }));

    // A notify to a feature reaches it with its source.
    peer->sendText(peer->datagram("notify", R"({"entity":[1]},{"feature":1})", R"({"entity":[1]},{"feature":5})",
                                  R"([{"deviceDiagnosisHeartbeatData":[{"heartbeatCounter":8}]}])"));
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> l(heartbeat->mutex); return !heartbeat->handled.empty(); }));
    std::lock_guard<std::mutex> lock(heartbeat->mutex);
    // The source address in the datagram named no device, yet the record carries the peer's, so a
    // feature can tell who sent it.
    EXPECT_EQ(heartbeat->handled[0].getSourceDevice(), kPeerDevice);
    EXPECT_EQ(heartbeat->handled[0].getDatagram().getCmdDataType(), CmdData::deviceDiagnosisHeartbeatData);
}

// Works on a device without a link or a callback receiver, and checks which combinations the model
// accepts before anything is connected.
TEST(SpineDevice, ValidationAndBookkeeping)
{
    NetworkManagementDeviceDescriptionData description;
    DeviceAddress address;
    address.setDevice(kOwnDevice);
    description.setDeviceAddress(address);
    SmartDevice device(description, nullptr);
    EXPECT_FALSE(device.validate()) << "no entity 0";

    auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
    // The entity is set while still incomplete and gets its node management afterwards. The device
    // shares it, so validate() sees the addition without the entity being set again.
    device.setPrimaryDeviceInformationEntity(entity0);
    EXPECT_FALSE(device.validate()) << "entity 0 without node management";
    ASSERT_TRUE(entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>()));
    EXPECT_TRUE(device.validate());

    auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE);
    EXPECT_TRUE(device.addEntity(evse));
    // Only the address decides, not the type: an EV is refused where the EVSE already sits.
    // Address [0] is refused as well, since that entity is set through
    // setPrimaryDeviceInformationEntity().
    EXPECT_FALSE(device.addEntity(std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EV))) << "address taken";
    EXPECT_FALSE(device.addEntity(std::make_shared<Entity>(std::vector<uint32_t>{0}, EntityType::EV))) << "entity 0";

    auto first = std::make_shared<TestServer>(1, FeatureType::LoadControl);
    EXPECT_TRUE(evse->addFeature(first));
    // Feature numbers are unique within their entity, even for features of different types.
    EXPECT_FALSE(evse->addFeature(std::make_shared<TestServer>(1, FeatureType::Measurement))) << "number taken";
    auto foreign = std::make_shared<TestServer>(2, FeatureType::Measurement);
    auto onEv = std::make_shared<Entity>(std::vector<uint32_t>{1, 1}, EntityType::EV);
    EXPECT_FALSE(onEv->addFeature(foreign)) << "its address names entity [1]";
    // The refused second description changes nothing, so the feature keeps number 1, as the next
    // check confirms.
    EXPECT_FALSE(first->setFeatureDescription(describe({1}, 5, FeatureType::Bill, Role::server))) << "described once";
    EXPECT_EQ(first->getFullFeatureAddress().toString(), kOwnDevice + ":[1]:1");
    EXPECT_TRUE(device.validate());

    EXPECT_TRUE(device.removeEntity({1}));
    EXPECT_FALSE(device.removeEntity({1}));
    // The test's own pointer keeps the feature alive after its entity has left the device. The
    // entity and feature numbers remain, but the device part is empty, and sending from it now
    // fails.
    EXPECT_EQ(first->getFullFeatureAddress().toString(), ":[1]:1") << "detached from the device";
    EXPECT_FALSE(first->sendDatagram(Datagram(Header(first->getFullFeatureAddress(), FeatureAddress(kPeerDevice, {1}, 1),
                                                     CmdClassifier::read),
                                              Cmd(CmdData::loadControlLimitListData))));

    NetworkManagementDeviceDescriptionData noAddress;
    SmartDevice anonymous(noAddress, nullptr);
    // Uses the entity that passed validation before, so the missing device address is the only
    // thing left that can make this one fail.
    anonymous.setPrimaryDeviceInformationEntity(entity0);
    EXPECT_FALSE(anonymous.validate()) << "no device address";
}

} // namespace
