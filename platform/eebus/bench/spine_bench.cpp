// A read through the link against the bare library doing the same text work, in alternated
// pairs of one run:
//   64 reads of a limit list answered through the link on a loopback connection, one at a time
//   vs  nlohmann-json parsing the same 64 requests and dumping the same 64 replies

#include "zez/zez_loopback.h"

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

constexpr int kBatch = 64;
const std::string kPeer = "d:_i:47110_HEMS-1";

// A load-control server that answers reads of its limit list (nine limits, as a station has).
class Limits : public ServerFeature
{
public:
    Limits()
    {
        NetworkManagementFeatureDescriptionData description;
        description.setFeatureAddress(FeatureAddress({}, {1}, 7));
        description.setFeatureType(FeatureType::LoadControl);
        description.setRole(Role::server);
        setFeatureDescription(description);
    }
    bool handleDatagram(const DatagramRecord& record) override
    {
        auto data = std::make_shared<LoadControlLimitListData>();
        std::vector<LoadControlLimitData> limits;
        for (uint32_t id = 1; id <= 9; ++id) {
            LoadControlLimitData limit;
            limit.setLimitId(id);
            limit.setIsLimitChangeable(true);
            limit.setIsLimitActive(id % 3 == 0);
            limit.setValue(ZezScaledNumber::fromDouble(16.0 + id / 10.0, 4).toScaledNumber());
            limits.push_back(limit);
        }
        data->setLoadControlLimitData(limits);
        Header header = record.getDatagram().getHeader();
        header.changeToReply();
        return sendDatagram(Datagram(header, Cmd(std::shared_ptr<CmdData>(data))));
    }
};

struct Station
{
    Station()
    {
        NetworkManagementDeviceDescriptionData description;
        DeviceAddress address;
        address.setDevice("d:_i:48213_B-A1");
        description.setDeviceAddress(address);
        description.setDeviceType(DeviceType::ChargingStation);
        device = std::make_shared<SmartDevice>(description, nullptr);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>());
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE);
        evse->addFeature(std::make_shared<Limits>());
        device->addEntity(evse);
        link.setMainDevice(device);
        connection = std::make_shared<LoopbackConnection>("ship_1", link.getConnectionHandler(),
                                                          [this](const std::string& text) { arrived(text); });
        connection->open();
        // The start-up reads of the link, left unanswered.
        wait(2);
        for (int i = 0; i < kBatch; ++i)
            requests.push_back(R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":")" +
                               kPeer + R"("},{"entity":[1]},{"feature":2}]},{"addressDestination":[{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}]},{"msgCounter":)" +
                               std::to_string(100 + i) +
                               R"(},{"cmdClassifier":"read"}]},{"payload":[{"cmd":[[{"function":"loadControlLimitListData"},{"loadControlLimitListData":[]}]]}]}]})");
    }
    ~Station() { link.close(); }

    void arrived(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            last = text;
            ++count;
        }
        changed.notify_one();
    }
    void wait(long target)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return count >= target; });
    }

    SpineLink link;
    std::shared_ptr<SmartDevice> device;
    std::shared_ptr<LoopbackConnection> connection;
    std::vector<std::string> requests;
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
    std::string last;
};

Station& station()
{
    static Station instance;
    return instance;
}

// 64 reads delivered to the link one after another, each reply awaited before the next read.
bool linkReadReply(Station& s)
{
    for (const std::string& request : s.requests) {
        long target;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            target = s.count + 1;
        }
        s.connection->deliver(request);
        s.wait(target);
    }
    return true;
}

// The same 64 requests parsed and 64 replies dumped by nlohmann alone.
bool jsonParseDump(const Station& s, const nlohmann::json& reply)
{
    std::size_t bytes = 0;
    for (const std::string& request : s.requests) {
        bytes += nlohmann::json::parse(request).size();
        bytes += reply.dump().size();
    }
    benchmark::DoNotOptimize(bytes);
    return bytes > 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The link's threads and this one take turns: on one core the ratio is their work, not how
    // the scheduler spread them.
    stationtest::pinToCurrentCore();
    Station& s = station();
    // A reply of the link, for the size of the baseline's dumps.
    linkReadReply(s);
    std::string replyText;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        replyText = s.last;
    }
    const bool replied = replyText.find("loadControlLimitData") != std::string::npos;
    if (!replied)
        std::fprintf(stderr, "no reply seen\n");
    const nlohmann::json reply = replied ? nlohmann::json::parse(replyText) : nlohmann::json();
    stationtest::AlternatedPair pair("LinkReadReply", "JsonParseDump", [&] { return replied && linkReadReply(s); },
                                     [&] { return replied && jsonParseDump(s, reply); }, {301});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report({}, 1.95) ? 0 : 1;
}
