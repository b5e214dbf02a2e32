// Heartbeats of the energy manager, 100 at a time, through the link into the supervision (watchdog
// re-armed, provider flags set, the provider's announcements delivered), against the same link
// handing as many such notifies to a feature that ignores them: an overhead over the stack itself.
#include "SupervisionRig.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <sched.h>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

// A run is 100 heartbeats: long against one answer, short against the scheduler's tick.
constexpr int kHeartbeats = 100;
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
bool run(eebustest::SpinePeer& peer, const std::vector<std::string>& heartbeats)
{
    for (const std::string& text : heartbeats)
        peer.sendText(text);
    uint64_t counter = 0;
    peer.sendText(peer.datagram("read", R"({"entity":[1]},{"feature":1})", kNowhere,
                                R"([{"deviceDiagnosisStateData":[]}])", &counter));
    const auto answer = peer.answerTo(counter);
    QCoreApplication::processEvents();
    return bool(answer);
}

struct IntoSupervision
{
    bool start()
    {
        if (!rig.build() || !rig.supervise())
            return false;
        for (int i = 0; i < kHeartbeats; ++i)
            heartbeats.push_back(rig.heartbeatText("PT60S", calderantest::kPeerDiagnosis, uint64_t(i)));
        return true;
    }
    bool run() { return ::run(*rig.peer, heartbeats) && rig.db.GetHeartbeatRunning(); }
    calderantest::SupervisionRig rig;
    std::vector<std::string> heartbeats;
};

struct IntoIgnoringFeature
{
    bool start()
    {
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false));
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
        device->addEntity(evse);
        evse->addFeature(std::make_shared<IgnoringFeature>());
        link->setMainDevice(device);
        device->validate();
        device->initialize();
        peer.open();
        if (!peer.answerRead("nodeManagementDetailedDiscoveryData", calderantest::kEnergyManager) ||
            !peer.answerRead("nodeManagementUseCaseData", calderantest::kUseCases))
            return false;
        for (int i = 0; i < kHeartbeats; ++i)
            heartbeats.push_back(peer.datagram("notify", calderantest::kPeerDiagnosis, calderantest::kHeartbeatClient,
                                               calderantest::heartbeatCmd(R"({"heartbeatCounter":)" + std::to_string(i) +
                                                                          R"(},{"heartbeatTimeout":"PT60S"})")));
        return true;
    }
    ~IntoIgnoringFeature() { link->close(); }
    bool run() { return ::run(peer, heartbeats); }
    std::shared_ptr<SpineLink> link = std::make_shared<SpineLink>();
    DeviceCallbackInterface callbacks;
    std::shared_ptr<SmartDevice> device =
        std::make_shared<SmartDevice>(eebustest::chargingStationDescription(calderantest::kOwnDevice), &callbacks);
    eebustest::SpinePeer peer{"ship_1", link->getConnectionHandler(), calderantest::kPeerDevice};
    std::vector<std::string> heartbeats;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // One core for this thread and every thread started from here on: the link's thread and the
    // sender then take turns on it in both rows alike, wherever the scheduler would have put
    // the threads of each, and the figure is the work each row does.
    // The core it runs on now: benchmarks started side by side stay apart.
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    bool ok = false;
    {
        IntoSupervision supervision;
        IntoIgnoringFeature ignoring;
        const bool up = supervision.start() && ignoring.start();
        if (!up)
            std::fprintf(stderr, "no supervised energy manager or no discovery\n");
        // The two rows' batches alternate, so a busy spell of the machine falls on both.
        const stationtest::AlternatedPair pair("HeartbeatsIntoSupervision", "HeartbeatsIntoIgnoringFeature",
                                               [&] { return up && supervision.run(); },
                                               [&] { return up && ignoring.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("overhead ", 1.8);
    }
    return ok ? 0 : 1;
}
