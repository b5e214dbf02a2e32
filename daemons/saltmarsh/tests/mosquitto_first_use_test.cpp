// A program that opens libmosquitto on first use, as Saltmarsh does: neither libmosquitto nor
// the OpenSSL it brings is mapped before the first call, concurrent first calls of many threads
// all reach the real function, and a first call with an argument on the stack (publish's
// retain flag) reaches the broker as given.
#include "MqttTestBed.h"

#include "stationtest/ResidentMemory.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QProcess>

#include <mosquitto.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPlainPort = 1883;

bool mapped(const std::string& library)
{
    return stationtest::mapsFile(::getpid(), library);
}

struct Match
{
    const char* subscription;
    const char* topic;
    bool matches;
};

const Match kMatches[] = {
    {"wallbox/#", "wallbox/a/b", true},   {"wallbox/+/b", "wallbox/a/b", true},
    {"wallbox/+", "wallbox/a/b", false},  {"wallbox/a", "wallbox/b", false},
    {"#", "any/thing", true},             {"+/+", "one/two", true},
    {"wallbox/a/#", "wallbox/a", true},   {"wallbox/a/+", "wallbox/a", false},
};

} // namespace

TEST(MosquittoFirstUse, OpenedByTheFirstCallOfManyThreadsAtOnce)
{
    ASSERT_FALSE(mapped("libmosquitto.so")) << "libmosquitto was loaded at start";
    ASSERT_FALSE(mapped("libssl.so"));

    std::atomic<bool> go{false};
    std::vector<int> results(32, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&go, &results, i] {
            while (!go.load())
                std::this_thread::yield();
            const Match& m = kMatches[i % std::size(kMatches)];
            bool matches = !m.matches; // the real function overwrites it
            if (mosquitto_topic_matches_sub(m.subscription, m.topic, &matches) == MOSQ_ERR_SUCCESS)
                results[i] = matches;
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    for (size_t i = 0; i < results.size(); ++i) {
        const Match& m = kMatches[i % std::size(kMatches)];
        EXPECT_EQ(results[i], int(m.matches)) << m.subscription << " " << m.topic;
    }
    EXPECT_TRUE(mapped("libmosquitto.so"));
}

TEST(MosquittoFirstUse, FirstPublishKeepsItsArgumentsOnTheStack)
{
    mqtttest::TestPki pki;
    ASSERT_TRUE(pki.ok());
    mqtttest::Broker broker;
    mqtttest::BrokerListeners listeners;
    listeners.plainPort = kPlainPort;
    ASSERT_TRUE(broker.start(pki, 8883, listeners));

    ASSERT_EQ(mosquitto_lib_init(), MOSQ_ERR_SUCCESS);
    std::atomic<int> acknowledged{0};
    mosquitto* client = mosquitto_new(nullptr, true, &acknowledged);
    ASSERT_NE(client, nullptr);
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* counter, int) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); });
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", kPlainPort, 30), MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_loop_start(client), MOSQ_ERR_SUCCESS);

    // The first publish of the process, not retained: retain is its seventh argument, passed on
    // the stack. Had the first call lost it, the broker would hand "passing" to a later
    // subscriber as retained.
    int id = 0;
    ASSERT_EQ(mosquitto_publish(client, &id, "first/use", 7, "passing", 1, false), MOSQ_ERR_SUCCESS);
    EXPECT_GT(id, 0);
    ASSERT_TRUE(stationtest::waitFor([&] { return acknowledged.load() > 0; }, 10000));

    // An independent subscriber prints the retain flag, QoS, topic and payload of the first
    // message it gets: a later live one if nothing was retained.
    QProcess subscriber;
    subscriber.start(QStringLiteral("mosquitto_sub"), {"-h", "127.0.0.1", "-p", QString::number(kPlainPort), "-t",
                                                       "first/use", "-F", "%r %q %t %p", "-C", "1"});
    ASSERT_TRUE(subscriber.waitForStarted(stationtest::scaled(5000)));
    ASSERT_TRUE(stationtest::waitFor([&] {
        mosquitto_publish(client, nullptr, "first/use", 4, "live", 0, false);
        return subscriber.waitForFinished(200);
    }, 10000));
    EXPECT_EQ(subscriber.readAllStandardOutput().trimmed().toStdString(), "0 0 first/use live");

    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
}
