// 1000 heartbeats of the energy manager through the link into the supervision (watchdog
// re-armed, provider flags set, the provider's announcements delivered), against the same link
// handing 1000 such notifies to a feature that ignores them: an overhead over the stack itself.
#include "SupervisionRig.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

constexpr int kHeartbeats = 1000;
// The stack answers a request to an unknown feature itself: the same answer in both runs.
const std::string kNowhere = R"({"entity":[7]},{"feature":7})";

class IgnoringFeature : public ClientFeature
{
public:
    IgnoringFeature()
    {
        NetworkManagementFeatureDescriptionData d;
        d.setFeatureAddress(FeatureAddress({}, {1}, 5));
        d.setRole(Role(Role::client));
        d.setFeatureType(FeatureType::DeviceDiagnosis);
        setFeatureDescription(d);
    }
    bool handleDatagram(const DatagramRecord&) override { return false; }
};

// Sends the heartbeats and waits until the link answered what came after them.
void run(benchmark::State& state, eebustest::SpinePeer& peer, const std::vector<std::string>& heartbeats)
{
    for (auto _ : state) {
        for (const std::string& text : heartbeats)
            peer.sendText(text);
        uint64_t counter = 0;
        peer.sendText(peer.datagram("read", R"({"entity":[1]},{"feature":1})", kNowhere,
                                    R"([{"deviceDiagnosisStateData":[]}])", &counter));
        const auto answer = peer.answerTo(counter);
        QCoreApplication::processEvents();
        if (!answer) {
            state.SkipWithError("the link did not answer");
            break;
        }
    }
}

void HeartbeatsIntoSupervision(benchmark::State& state)
{
    calderantest::SupervisionRig rig;
    if (!rig.build() || !rig.supervise()) {
        state.SkipWithError("no supervised energy manager");
        return;
    }
    std::vector<std::string> heartbeats;
    for (int i = 0; i < kHeartbeats; ++i)
        heartbeats.push_back(rig.heartbeatText("PT60S", calderantest::kPeerDiagnosis, uint64_t(i)));
    run(state, *rig.peer, heartbeats);
    if (!rig.db.GetHeartbeatRunning())
        state.SkipWithError("heartbeats not taken");
}

void HeartbeatsIntoIgnoringFeature(benchmark::State& state)
{
    auto link = std::make_shared<SpineLink>();
    DeviceCallbackInterface callbacks;
    auto device =
        std::make_shared<SmartDevice>(eebustest::chargingStationDescription(calderantest::kOwnDevice), &callbacks);
    auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
    entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false));
    device->setPrimaryDeviceInformationEntity(entity0);
    auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
    device->addEntity(evse);
    evse->addFeature(std::make_shared<IgnoringFeature>());
    link->setMainDevice(device);
    device->validate();
    device->initialize();
    eebustest::SpinePeer peer("ship_1", link->getConnectionHandler(), calderantest::kPeerDevice);
    peer.open();
    if (!peer.answerRead("nodeManagementDetailedDiscoveryData", calderantest::kEnergyManager) ||
        !peer.answerRead("nodeManagementUseCaseData", calderantest::kUseCases)) {
        state.SkipWithError("no discovery");
        link->close();
        return;
    }
    std::vector<std::string> heartbeats;
    for (int i = 0; i < kHeartbeats; ++i)
        heartbeats.push_back(peer.datagram("notify", calderantest::kPeerDiagnosis, calderantest::kHeartbeatClient,
                                           calderantest::heartbeatCmd(R"({"heartbeatCounter":)" + std::to_string(i) +
                                                                      R"(},{"heartbeatTimeout":"PT60S"})")));
    run(state, peer, heartbeats);
    link->close();
}

BENCHMARK(HeartbeatsIntoSupervision)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HeartbeatsIntoIgnoringFeature)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return stationtest::reportOverhead(times, "HeartbeatsIntoSupervision", "HeartbeatsIntoIgnoringFeature", 1.7) ? 0 : 1;
}
