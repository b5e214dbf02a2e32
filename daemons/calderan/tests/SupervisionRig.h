/*
 * Builds a charging station device in memory, ties its features to one CDatabase and one manual
 * clock, and plays the energy manager through a SpinePeer that sends JSON text. build() has to
 * succeed first; supervise() then connects the peer and accepts the heartbeat subscription, or a
 * test takes these steps one by one with connectPeer() and answerSubscription(). What the features
 * report by signal is collected in timeouts and emsInformation.
 */
#pragma once
// The station's supervision features on the stand-in's SPINE link with a scripted energy
// manager (hand-written datagrams) behind a loopback connection, on a manual clock: shared by
// the supervision tests, their fuzz target and their benchmark.
#include "provider/CDatabase.h"
#include "spine/cDeviceClassification.h"
#include "spine/cDeviceConfiguration.h"
#include "spine/cDeviceDescriptionHeartbeat.h"
#include "spine/cDeviceDiagnosis.h"

#include "ManualLpcClock.h"
#include "SpinePeer.h"
#include "clients/branding/cBranding.h"

#include <QJsonObject>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace calderantest {

using eebustest::json;

inline const std::string kOwnDevice = "d:_i:48213_B-A1";
// Goes into the discovery text and into SpinePeer, so the peer's datagrams and its announced
// entities carry the same device address.
inline const std::string kPeerDevice = "d:_i:47110_HEMS-1";
// These address fragments are list elements without the outer brackets and without a device;
// SpinePeer::datagram takes them as source or destination.
inline const std::string kNodeManagement = R"({"entity":[0]},{"feature":0})";
inline const std::string kPeerDiagnosis = R"({"entity":[1]},{"feature":1})";
// The station's end of the heartbeat: heartbeatText() addresses its notification here, by default
// from kPeerDiagnosis.
inline const std::string kHeartbeatClient = R"({"entity":[1]},{"feature":5})";
inline const std::string kEvseDiagnosis = R"({"entity":[1]},{"feature":2})";
inline const std::string kEvseClassification = R"({"entity":[1]},{"feature":1})";
inline const std::string kEvseConfiguration = R"({"entity":[1]},{"feature":4})";
// The EV is a child of the EVSE entity [1], hence the two-level address.
inline const std::string kEvDiagnosis = R"({"entity":[1,1]},{"feature":9})";
inline const std::string kEvClassification = R"({"entity":[1,1]},{"feature":6})";
inline const std::string kEvIdentification = R"({"entity":[1,1]},{"feature":10})";
inline const std::string kEvConfiguration = R"({"entity":[1,1]},{"feature":5})";

inline std::string feature(const std::string& device, const std::string& entity, int number, const std::string& type,
                    const std::string& role)
{
    // Objects are written as lists of one-member objects, the EEBUS form of JSON, which keeps the
    // elements in order. The entity is pasted in as raw JSON, so it has to be a list such as
    // "[1]".
    return R"([{"description":[{"featureAddress":[{"device":")" + device + R"("},{"entity":)" + entity +
           R"(},{"feature":)" + std::to_string(number) + R"(}]},{"featureType":")" + type + R"("},{"role":")" + role +
           R"("}]}])";
}

// The energy manager's discovery: a CEM entity with the features given.
inline std::string discovery(const std::vector<std::string>& features)
{
    // Node management always comes first, so the comma put before each further feature is right
    // and an empty vector still gives valid JSON.
    std::string list = feature(kPeerDevice, "[0]", 0, "NodeManagement", "special");
    for (const std::string& f : features)
        list += "," + f;
    return R"([{"function":"nodeManagementDetailedDiscoveryData"},{"nodeManagementDetailedDiscoveryData":[
      {"specificationVersionList":[{"specificationVersion":["1.3.0"]}]},
      {"deviceInformation":[{"description":[{"deviceAddress":[{"device":")" +
           kPeerDevice + R"("}]},{"deviceType":"EnergyManagementSystem"}]}]},
      {"entityInformation":[
        [{"description":[{"entityAddress":[{"device":")" +
           kPeerDevice + R"("},{"entity":[0]}]},{"entityType":"DeviceInformation"}]}],
        [{"description":[{"entityAddress":[{"device":")" +
           kPeerDevice + R"("},{"entity":[1]}]},{"entityType":"CEM"}]}]]},
      {"featureInformation":[)" +
           list + "]}]}]";
}

// Feature 1 is the heartbeat server that kPeerDiagnosis names, and feature 3 is the client that
// ask() uses as its default source. The text is built from kPeerDevice during start-up, so it must
// stay below that constant.
inline const std::string kEnergyManager =
    discovery({feature(kPeerDevice, "[1]", 1, "DeviceDiagnosis", "server"),
               feature(kPeerDevice, "[1]", 2, "DeviceClassification", "server"),
               feature(kPeerDevice, "[1]", 3, "DeviceConfiguration", "client")});

// Answers the station's read without announcing a use case.
inline const std::string kUseCases = R"([{"function":"nodeManagementUseCaseData"},{"nodeManagementUseCaseData":[]}])";

inline std::string heartbeatCmd(const std::string& elements)
{
    // The elements are pasted in unchecked, so a test can leave some out or send odd ones.
    return R"([{"function":"deviceDiagnosisHeartbeatData"},{"deviceDiagnosisHeartbeatData":[)" + elements + "]}]";
}

class Branding : public cBranding
{
public:
    explicit Branding(QString pen) : m_pen(std::move(pen)) {}
    // An empty pen makes the feature look absent; features other than IANAPen are reported absent
    // in either case.
    bool checkFeature(eFeatures feature) override { return feature == IANAPen && !m_pen.isEmpty(); }
    QString getFeatureValue(eFeatures feature) override { return feature == IANAPen ? m_pen : QString(); }

private:
    QString m_pen;
};


// The EVSE entity [1] and the EV entity [1, 1] with every feature of the supervision, wired as
// the server core wires them; subscriberTimedOut does what the core's onHeartbeatTimeout does.
struct SupervisionRig
{
    // Has to be spelled out because declaring the copy constructor, even as deleted, removes the
    // implicit default one. Copies are ruled out since the connected lambdas capture this.
    SupervisionRig() = default;
    SupervisionRig(const SupervisionRig&) = delete;
    ~SupervisionRig()
    {
        // Closed before the members go: they are destroyed in reverse order, so mutex and
        // emsInformation, which the direct signal handler uses, would otherwise be gone while the
        // link is still open. link is null when build() never ran.
        if (link)
            link->close();
    }

    // Stops at the first step the stack refuses. peer is created last, so after false it is still
    // null and the methods that use it must not be called.
    bool build()
    {
        using namespace zez_spine;
        using zez_datagram::EntityType;
        link = std::make_shared<SpineLink>();
        device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        if (!entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false)))
            return false;
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
        auto ev = std::make_shared<Entity>(std::vector<uint32_t>{1, 1}, EntityType::EV, "EV");
        if (!device->addEntity(evse) || !device->addEntity(ev))
            return false;

        // heartbeat and evseDiagnosis get the same clock, so one advance() moves time for both.
        heartbeat = cDeviceDescriptionHeartbeat::createDeviceDescriptionHeartbeat(db, clock);
        emsClassification = cDeviceClassificationEMS::createEMSDeviceClassification();
        evseClassification = std::make_shared<CDeviceClassificationEVSE_Server>(db);
        evseDiagnosis = std::make_shared<cDeviceDiagnosisEVSE>(db, nullptr, clock);
        evseConfiguration = std::make_shared<cDeviceConfigurationEVSE>(db);
        evDiagnosis = std::make_shared<cDeviceDiagnosisEV>(db);
        evClassification = std::make_shared<cDeviceClassificationEV>(db);
        evIdentification = std::make_shared<CIdentificationEV_Server>(db);
        evConfiguration = std::make_shared<cDeviceConfigurationEV>(db, nullptr, &branding);
        // The places in this list agree with the address constants above: classification 1,
        // diagnosis 2, configuration 4, heartbeat 5. The EV list below does not work that way: its
        // constants are 5, 6, 9 and 10, in the order of the list.
        for (const std::shared_ptr<Feature>& f : std::vector<std::shared_ptr<Feature>>{
                 evseClassification, evseDiagnosis, emsClassification, evseConfiguration, heartbeat})
            if (!evse->addFeature(f))
                return false;
        for (const std::shared_ptr<Feature>& f : std::vector<std::shared_ptr<Feature>>{
                 evConfiguration, evClassification, evDiagnosis, evIdentification})
            if (!ev->addFeature(f))
                return false;

        // The database signal goes to seven features, each as the receiver, so a connection ends
        // with its feature. heartbeat and emsClassification are not connected to it.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evseDiagnosis.get(),
                         &cDeviceDiagnosisEVSE::onDatabaseDataUpdated);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evDiagnosis.get(),
                         &cDeviceDiagnosisEV::onDatabaseDataUpdated);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evseClassification.get(),
                         &CDeviceClassificationEVSE_Server::onUpdateDatabaseData);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evClassification.get(),
                         &cDeviceClassificationEV::onUpdateDatabaseData);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evIdentification.get(),
                         &CIdentificationEV_Server::onUpdateDatabaseData);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evseConfiguration.get(),
                         &cDeviceConfigurationEVSE::onDatabaseDataUpdated);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, evConfiguration.get(),
                         &cDeviceConfigurationEV::onDatabaseDataUpdated);
        // Stamped with the manual clock, so a test can compare the time of a timeout exactly.
        QObject::connect(heartbeat.get(), &cDeviceDescriptionHeartbeat::subscriberTimedOut, heartbeat.get(),
                         [this](const QString& server) {
                             db.SetHemsHeartbeatTimeout(true);
                             timeouts.push_back({server, clock->nowMs()});
                         });
        QObject::connect(
            emsClassification.get(), &cDeviceClassificationEMS::newEMSDeviceInformation, emsClassification.get(),
            [this](const QJsonObject& info) {
                // The direct connection runs this in whichever thread emits the signal, without
                // waiting for an event loop, so the list is filled under the mutex and a reader
                // has to take it too.
                std::lock_guard<std::mutex> lock(mutex);
                emsInformation.push_back(info);
            },
            Qt::DirectConnection);

        // Set only after the features are added and connected, so signals raised from here on find
        // their receivers.
        link->setMainDevice(device);
        if (!device->validate() || !device->initialize())
            return false;
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
        return true;
    }

    // The energy manager connects and answers the station's discovery reads.
    bool connectPeer(const std::string& peerDiscovery = kEnergyManager)
    {
        peer->open();
        // Discovery is answered before the use cases, and a failure there skips the second answer.
        return peer->answerRead("nodeManagementDetailedDiscoveryData", peerDiscovery) &&
               peer->answerRead("nodeManagementUseCaseData", kUseCases);
    }
    std::optional<json> ask(const std::string& cls, const std::string& destination, const std::string& cmd,
                            int timeoutMs = 3000, const std::string& source = R"({"entity":[1]},{"feature":3})")
    {
        uint64_t counter = 0;
        // datagram() writes the message counter it used into counter, and answerTo() picks the
        // reply by it, so other traffic from the station is not mistaken for the answer. The
        // result is empty when none comes in time.
        peer->sendText(peer->datagram(cls, source, destination, cmd, &counter));
        return peer->answerTo(counter, timeoutMs);
    }
    // Everything the peer sent before is handled once the station answers this read.
    bool syncPeer() { return ask("read", kEvseDiagnosis, R"([{"deviceDiagnosisStateData":[]}])").has_value(); }
    // The station's next subscription request for the energy manager's heartbeat, answered.
    bool answerSubscription(int errorNumber = 0)
    {
        const auto call = peer->waitFor(
            [](const json& d) { return eebustest::dataName(d) == "nodeManagementSubscriptionRequestCall"; });
        if (!call)
            return false;
        // Error number 0 accepts the subscription, another value rejects it. The result refers to
        // the counter of the call found above, which ties it to that one request.
        peer->sendText(peer->datagram("result", kNodeManagement, kNodeManagement,
                                      R"([{"resultData":[{"errorNumber":)" + std::to_string(errorNumber) + "}]}]",
                                      nullptr, eebustest::msgCounter(*call)));
        // Returns only after the station has handled the result, so a test can check its effect at
        // once.
        return syncPeer();
    }
    // Connected and the heartbeat subscription accepted.
    bool supervise() { return connectPeer() && answerSubscription() && heartbeat->supervisedServers().size() == 1; }
    std::string heartbeatText(const std::string& timeout = "PT4S", const std::string& source = kPeerDiagnosis,
                              uint64_t counter = 1)
    {
        // With the defaults the elements read {"heartbeatCounter":1},{"heartbeatTimeout":"PT4S"},
        // the latter being four seconds as an ISO 8601 duration. An empty timeout leaves that
        // element out altogether. The datagram is only returned; the caller sends it.
        std::string elements = R"({"heartbeatCounter":)" + std::to_string(counter) + "}";
        if (!timeout.empty())
            elements += R"(,{"heartbeatTimeout":")" + timeout + R"("})";
        return peer->datagram("notify", source, kHeartbeatClient, heartbeatCmd(elements));
    }

    // branding, db and callbacks are lent to the features and the device in build(), so they are
    // declared before them and destroyed after them.
    Branding branding{QStringLiteral("99999")};
    CDatabase db;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    zez_spine::DeviceCallbackInterface callbacks;
    std::shared_ptr<zez_spine::SpineLink> link;
    std::shared_ptr<zez_spine::SmartDevice> device;
    std::shared_ptr<cDeviceDescriptionHeartbeat> heartbeat;
    std::shared_ptr<cDeviceClassificationEMS> emsClassification;
    std::shared_ptr<CDeviceClassificationEVSE_Server> evseClassification;
    std::shared_ptr<cDeviceDiagnosisEVSE> evseDiagnosis;
    std::shared_ptr<cDeviceConfigurationEVSE> evseConfiguration;
    std::shared_ptr<cDeviceDiagnosisEV> evDiagnosis;
    std::shared_ptr<cDeviceClassificationEV> evClassification;
    std::shared_ptr<CIdentificationEV_Server> evIdentification;
    std::shared_ptr<cDeviceConfigurationEV> evConfiguration;
    std::unique_ptr<eebustest::SpinePeer> peer;
    // The server with the manual time in milliseconds, which starts at 1000000 and moves in hops
    // of at most 100. Advancing from the start, a timer due at 1004050 fires at 1004100, and that
    // is the time recorded.
    std::vector<std::pair<QString, qint64>> timeouts;
    // Guards emsInformation only; timeouts is filled without it, through a default connection to
    // heartbeat.
    std::mutex mutex;
    std::vector<QJsonObject> emsInformation;
};

} // namespace calderantest
