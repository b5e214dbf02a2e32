// The grid-code settings between the station's client and the provider backend across the
// real path: mqttservicesim on the service's port, Debian's mosquitto over TLS and the npm
// mqtt backend, which checks every correlation id with uuid-validate.

#include "GridFixture.h"
#include "MqttTestBed.h"

using namespace V2G::GridSettings;
using namespace gridtest;

namespace {

constexpr int kTlsPort = 8883;
const QString kSettings = kBase + "/v1";

// The certificates and the broker are shared by the whole suite, while the service simulator, the
// backend and the station are new for each test.
class GridBroker : public GridMqttFixture
{
protected:
    // Runs once, before the first test's SetUp. The certificates come first because the broker is
    // started with them.
    static void SetUpTestSuite()
    {
        pki = new mqtttest::TestPki;
        broker = new mqtttest::Broker;
        ASSERT_TRUE(pki->ok());
        ASSERT_TRUE(broker->start(*pki, kTlsPort));
    }
    static void TearDownTestSuite()
    {
        delete broker;
        delete pki;
    }
    // SetUp asks for this while building the station, by which time the suite's set-up has filled
    // pki.
    QString brokerConfig() const override { return mqtttest::brokerFeature(*pki, kTlsPort); }

    // Service and backend up, the station set up until its first settings message arrived.
    void ready(const QStringList& serviceOptions = {})
    {
        // Service and backend start before setupMQTT, so the first announcement finds both there.
        // The client keeps its default service address, so the simulator has to listen on that
        // port.
        ASSERT_TRUE(sim.start(serviceOptions));
        ASSERT_TRUE(backend.start(*pki, kTlsPort));
        db.setKoramId("AB.12.C");
        client->setupMQTT();
        ASSERT_TRUE(backend.waitFor(kSettings, 1)) << sim.output().toStdString();
        // The backend can hold the message before the client has begun waiting for its
        // acknowledgement. The running ack timer shows that the wait has begun, so a test may
        // acknowledge at once.
        ASSERT_TRUE(stationtest::waitFor([&] { return ack->isActive(); }, 5000));
    }
    QString id(const mqtttest::Message& m) const { return object(m.data).value("CorrelationId").toString(); }
    // Repeats the message's own correlation id, which ties the acknowledgement to the message in
    // flight.
    void acknowledge(const mqtttest::Message& m, const QString& status)
    {
        backend.publish(kBase + "/ack/v1", QString(R"({"CorrelationId":"%1","Status":"%2"})").arg(id(m), status));
    }
    // Messages on the topics the station publishes to, in arrival order.
    std::vector<mqtttest::Message> fromStation()
    {
        std::vector<mqtttest::Message> found;
        // The suffix lets /update/ack/v1 and /get/ack/v1 through. The plain /ack/v1 topic ends the
        // same way but carries the backend's own acknowledgements, so it is excluded by name.
        for (const auto& m : backend.messages())
            if (m.topic == kSettings || (m.topic.endsWith("/ack/v1") && m.topic != kBase + "/ack/v1"))
                found.push_back(m);
        return found;
    }

    static mqtttest::TestPki* pki;
    static mqtttest::Broker* broker;
    mqtttest::ServiceSim sim;
    mqtttest::Backend backend;
};

mqtttest::TestPki* GridBroker::pki = nullptr;
mqtttest::Broker* GridBroker::broker = nullptr;

TEST_F(GridBroker, UpdateWithTheNextRevisionIsAcceptedAnnouncedAndAcknowledged)
{
    // An ASSERT inside ready() only leaves ready(); this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(ready());
    const mqtttest::Message first = backend.on(kSettings).front();
    EXPECT_EQ(object(first.data).value("Revision"), QJsonValue("4"));
    EXPECT_EQ(first.uuid, QJsonValue(true));
    acknowledge(first, "Rejected");  // ends the wait, raises nothing
    // The message leaves the queue once its wait is over, so the update below starts with nothing
    // in flight.
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 0; }, 5000));

    QJsonObject update = object(manager->settings().SerializeToMQTTString());
    update["CorrelationId"] = kId;
    update["EVSE_Country_Info"] = "AT";
    // Wrong revisions first: had they been answered, the answers would come before the right one's.
    for (const char* revision : {"4", "6", "5"}) {
        // The vault still holds 4, as the rejection raised nothing: 4 repeats it, 6 skips one, and
        // 5 is the next.
        update["Revision"] = revision;
        backend.publish(kBase + "/update/v1", QJsonDocument(update).toJson());
    }
    ASSERT_TRUE(backend.waitFor(kSettings, 2));
    const std::vector<mqtttest::Message> answers = fromStation();
    // The first announcement, one update acknowledgement and the new announcement; an answer to
    // revision 4 or 6 would make it more.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.at(1).topic, kBase + "/update/ack/v1");
    EXPECT_EQ(id(answers.at(1)), kId);
    EXPECT_EQ(object(answers.at(1).data).value("Status"), QJsonValue("Accepted"));
    const mqtttest::Message& announced = answers.at(2);
    EXPECT_EQ(object(announced.data).value("Revision"), QJsonValue("5"));
    EXPECT_EQ(object(announced.data).value("EVSE_Country_Info"), QJsonValue("AT"));
    EXPECT_EQ(announced.uuid, QJsonValue(true));
    // An announcement gets a fresh id of its own, whereas the acknowledgement above repeats the
    // update's.
    EXPECT_NE(id(announced), id(first));

    // Accepting an announcement raises the stored revision by one, here from 5 to 6, unlike the
    // rejection at the start.
    acknowledge(announced, "Accepted");
    ASSERT_TRUE(stationtest::waitFor([&] { return revision() == "6"; }, 5000));
    // The brand's broker password went to the service, into no log.
    EXPECT_FALSE(log.contains("station-secret"));
    EXPECT_FALSE(sim.output().contains("station-secret"));
}

TEST_F(GridBroker, GetIsAnsweredWithAckThenSettingsBothWithItsId)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    // One message is in flight at a time, so the first has to be acknowledged before the settings
    // asked for can follow.
    acknowledge(backend.on(kSettings).front(), "Accepted");
    backend.publish(kBase + "/get/v1", QString(R"({"CorrelationId":"%1"})").arg(kId));
    ASSERT_TRUE(backend.waitFor(kSettings, 2));
    const std::vector<mqtttest::Message> answers = fromStation();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.at(1).topic, kBase + "/get/ack/v1");
    EXPECT_EQ(id(answers.at(1)), kId);
    EXPECT_EQ(answers.at(2).topic, kSettings);
    EXPECT_EQ(id(answers.at(2)), kId);
}

TEST_F(GridBroker, RestartedServiceGetsOneFreshSettingsMessage)
{
    ASSERT_NO_FATAL_FAILURE(ready());
    const mqtttest::Message first = backend.on(kSettings).front();
    acknowledge(first, "Accepted");
    ASSERT_TRUE(stationtest::waitFor([&] { return client->queued() == 0; }, 5000));

    sim.stop();
    // Waits until the client has noticed the loss, so that what follows is a new connection
    // sequence and not the rest of the old one.
    ASSERT_TRUE(stationtest::waitFor([&] { return client->state() == StateUnknown; }, 5000));
    ASSERT_TRUE(sim.start());
    // The test neither calls setupMQTT again nor fires the retry timer: the client comes back by
    // itself.
    ASSERT_TRUE(backend.waitFor(kSettings, 2, 10000)) << sim.output().toStdString();
    const mqtttest::Message fresh = backend.on(kSettings).at(1);
    EXPECT_NE(id(fresh), id(first));
    EXPECT_EQ(fresh.uuid, QJsonValue(true));

    // A get answered behind it (its ack, then its own settings) shows that nothing else was
    // announced in between.
    acknowledge(fresh, "Accepted");
    backend.publish(kBase + "/get/v1", QString(R"({"CorrelationId":"%1"})").arg(kId));
    ASSERT_TRUE(backend.waitFor(kBase + "/get/ack/v1", 1));
    ASSERT_TRUE(backend.waitFor(kSettings, 3, 10000));
    // First, fresh and the answer to the get. One more announcement would have arrived ahead of
    // that answer, raising the count and moving the answer from index 2.
    EXPECT_EQ(backend.on(kSettings).size(), 3u);
    EXPECT_EQ(id(backend.on(kSettings).at(2)), kId);
    EXPECT_EQ(sim.count("[MqttServiceSim] Request connectToBroker"), 1);
}

TEST_F(GridBroker, RefusedSubscriptionsAreTriedOncePerRetryTimer)
{
    // No backend is started, since the sequence stops before anything is published.
    ASSERT_TRUE(sim.start({"--refuse", "subscribeTopic"}));
    db.setKoramId("AB.12.C");
    client->setupMQTT();
    const char* const attempt = "[MqttServiceSim] Request subscribeTopic";
    // The log text is matched letter by letter, spelling included. Three errors stand for one
    // round, one for each topic the client subscribes to.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("'Subscription' Error Response Recieved for") == 3; }, 5000));
    // Still three after all the refusals came in, so a refusal does not itself trigger another
    // attempt.
    EXPECT_EQ(sim.count(attempt), 3);
    EXPECT_TRUE(retry->isActive());
    EXPECT_EQ(retry->interval(), 3000);
    EXPECT_TRUE(retry->isSingleShot());

    // The manual timer fires only when told to, so the 3000 ms are not waited out; one firing
    // brings one more round, 3 + 3 = 6.
    retry->fire();
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("'Subscription' Error Response Recieved for") == 6; }, 5000));
    EXPECT_EQ(sim.count(attempt), 6);
    EXPECT_NE(client->state(), StateReadyToPublish);
}

TEST_F(GridBroker, UnansweredSubscriptionsEndAtTheirTimeOutAndWaitForTheRetryTimer)
{
    // The service takes the requests but does not answer them, so each ends through its own
    // time-out, which has to fall within the 5000 ms allowed below.
    ASSERT_TRUE(sim.start({"--silent", "subscribeTopic"}));
    db.setKoramId("AB.12.C");
    client->setupMQTT();
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count("'Subscription' Undifined Response Recieved for") == 3; },
                                     5000));
    // The retry timer is armed but not fired here, so the number of attempts stays at three.
    EXPECT_TRUE(retry->isActive());
    EXPECT_EQ(sim.count("[MqttServiceSim] Request subscribeTopic"), 3);
}

} // namespace
