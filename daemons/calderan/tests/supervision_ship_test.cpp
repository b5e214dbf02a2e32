// The supervision end to end over real SHIP: the station's SPINE device served over TLS
// websockets on loopback, the node energy manager (platform/sim/shippeer) connecting to it,
// subscribing, sending its manufacturer data and heartbeats with a 60 s period, the first one
// period after the subscription; the watchdog on a manual clock.
#include "SupervisionRig.h"

#include "ShipPeer.h"
#include "SpineOverShip.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calderantest;
using eebustest::json;

namespace {

class SupervisionOverShip : public ::testing::Test, protected SupervisionRig
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        station = eebustest::makePemCredentials(directory.path().toStdString(), "station");
        manager = eebustest::makePemCredentials(directory.path().toStdString(), "manager");
        ASSERT_FALSE(station.ski.empty());
        ASSERT_FALSE(manager.ski.empty());
        ASSERT_TRUE(build());
        zez_ship::ShipConfiguration configuration;
        configuration.shipId = "VelmoraKRO-Wallbox-B-A1";
        stack = std::make_unique<zez_ship::ShipStack>(
            configuration,
            std::make_shared<eebustools::FixedSecurity>(eebustools::certificateFileDer(station.certificateFile),
                                                        eebustools::privateKeyFileDer(station.keyFile)),
            std::make_shared<eebustools::SpineShipFactory>(std::set<std::string>{manager.ski},
                                                           link->getConnectionHandler()));
        ASSERT_EQ(stack->initialize(), 0);
        ASSERT_TRUE(stack->initializeServer({"::1"}, 0, "/ship/"));
        ASSERT_TRUE(stack->startServer());
        ASSERT_TRUE(hems.start({"--cert", manager.certificateFile, "--key", manager.keyFile, "--trust", station.ski,
                                "--connect", "wss://[::1]:" + std::to_string(stack->getServerPort()) + "/ship/"}));
    }
    void TearDown() override
    {
        hems.stop();
        if (stack)
            stack->shutdown();
    }
    // A heartbeat notify of the energy manager's diagnosis server, then a read of the station
    // that comes back only after the link handled the notify.
    bool sendHeartbeat(uint64_t counter)
    {
        const json header = json::parse(
            R"([{"specificationVersion":"1.3.0"},{"addressSource":[{"device":")" + kPeerDevice +
            R"("},{"entity":[1]},{"feature":1}]},{"addressDestination":[{"device":")" + kOwnDevice +
            R"("},{"entity":[1]},{"feature":5}]},{"msgCounter":)" + std::to_string(9000 + counter) +
            R"(},{"cmdClassifier":"notify"}])");
        const json cmd = json::parse(heartbeatCmd(R"({"heartbeatCounter":)" + std::to_string(counter) +
                                                  R"(},{"heartbeatTimeout":"PT60S"})"));
        json datagram = {{"datagram", json::array({{{"header", header}}, {{"payload", json::array({{{"cmd", json::array({cmd})}}})}}})}};
        if (!hems.command({{"cmd", "send"}, {"datagram", datagram}}))
            return false;
        hems.command({{"cmd", "read"}, {"entity", json::array({1})}, {"feature", 2}, {"function", "deviceDiagnosisStateData"}});
        return hems
            .waitEvent("datagram", [](const json& e) { return e.value("cls", "") == "reply" &&
                                                              e.value("data", "") == "deviceDiagnosisStateData"; })
            .has_value();
    }

    QTemporaryDir directory;
    eebustest::PemCredentials station, manager;
    std::unique_ptr<zez_ship::ShipStack> stack;
    eebustest::ShipPeer hems;
};

TEST_F(SupervisionOverShip, HeartbeatsOnePeriodAfterTheSubscriptionKeepTheConnection)
{
    ASSERT_TRUE(stationtest::waitFor([&] { return heartbeat->supervisedServers().size() == 1; }, 20000))
        << "no accepted heartbeat subscription";
    EXPECT_EQ(heartbeat->supervisedServers().front(), QString::fromStdString(kPeerDevice) + ":[1]:1");
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !emsInformation.empty();
        },
        10000));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(QJsonDocument(emsInformation.front()).toJson(QJsonDocument::Compact),
                  QByteArray(R"({"brand":"Testbrand","name":"Test HEMS","serialNumber":"HEMS-1"})"));
    }

    for (uint64_t counter = 0; counter < 4; ++counter) {
        clock->advance(60000);
        ASSERT_TRUE(sendHeartbeat(counter));
        EXPECT_TRUE(db.GetHeartbeatRunning());
    }
    EXPECT_TRUE(timeouts.empty());
    EXPECT_FALSE(db.GetHemsHeartbeatTimeout());

    // Silent from now on: dead at the fourth missed period.
    const qint64 last = clock->nowMs();
    while (timeouts.empty() && clock->nowMs() - last < 300000)
        clock->advance(1000);
    ASSERT_FALSE(timeouts.empty());
    EXPECT_GE(timeouts.front().second - last, 240000);
    EXPECT_LE(timeouts.front().second - last, 245000); // each expiry is seen at the next whole tick
    EXPECT_TRUE(db.GetHemsHeartbeatTimeout());
}

} // namespace
