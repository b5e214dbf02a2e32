// The server core started as the process starts it: the real persistency and trouble-code
// daemons, the co-processor of the peer fakes, and the node SHIP peer as the energy manager
// connecting to the fixed SHIP port (so the binary has its own network namespace). The peer
// reads the published device before, during and after a car, and again after a factory reset.
#include "ProcessRig.h"

#include "core/cEEBusServer.h"
#include "ship/TrustStore.h"
#include "ship/cShipControl.h"

#include "ShipPeer.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace shiptest;
using nlohmann::json;

namespace {

const QString kService = QStringLiteral("de.tolvik.HEMS_Mgr");
// The node peer's SPINE device.
const std::string kPeerDevice = "d:_i:47110_HEMS-1";

json address(const std::string& device, const std::vector<uint32_t>& entity, uint32_t feature)
{
    return json::array({{{"device", device}}, {{"entity", entity}}, {{"feature", feature}}});
}

// A feature fed by the provider: the change and what the feature then notifies.
struct Fed
{
    std::vector<uint32_t> entity;
    uint32_t feature;
    const char* type;
    std::function<void(CDatabase&)> change;
    const char* notified;
};

using OpState = IEEBusDataProvider::OpState;

OpState otherState(OpState state)
{
    return state == OpState::failure ? OpState::standby : OpState::failure;
}

void newCar(CDatabase& db)
{
    scc::data::CConnectedCarDetails car;
    db.GetConnectedCarInfo(car);
    car.brand += QStringLiteral("x");
    car.EVCCID = QStringLiteral("0A1B2C3D4E5F");
    db.SetConnectedCarInfo(car);
}

const std::vector<Fed> kFed{
    {{1}, 2, "DeviceDiagnosis",
     [](CDatabase& db) { db.SetDeviceDiagnosisOperatingStateEVSE(otherState(db.GetDeviceDiagnosisOperatingStateEVSE())); },
     "deviceDiagnosisStateData"},
    {{1}, 8, "Measurement", [](CDatabase& db) { db.SetVASAvailable(!db.GetVASAvailable()); },
     "measurementDescriptionListData"},
    {{1}, 9, "ElectricalConnection", [](CDatabase& db) { db.SetVASMinPower(db.GetVASMinPower() + 100); },
     "electricalConnectionPermittedValueSetListData"},
    {{1, 1}, 2, "ElectricalConnection", [](CDatabase& db) { db.SetVASMinPower(db.GetVASMinPower() + 100); },
     "electricalConnectionPermittedValueSetListData"},
    {{1, 1}, 3, "Measurement", [](CDatabase& db) { db.SetVASSoc(db.GetVASSoc() % 100 + 1); }, "measurementListData"},
    {{1, 1}, 5, "DeviceConfiguration",
     [](CDatabase& db) { db.SetPVExcessMode(scc::data::PVExcessMode(db.GetPVExcessMode().value + 1)); },
     "deviceConfigurationKeyValueListData"},
    {{1, 1}, 6, "DeviceClassification", newCar, "deviceClassificationManufacturerData"},
    {{1, 1}, 10, "Identification", newCar, "identificationListData"},
    {{1, 1}, 9, "DeviceDiagnosis",
     [](CDatabase& db) { db.SetDeviceDiagnosisOperatingStateEV(otherState(db.GetDeviceDiagnosisOperatingStateEV())); },
     "deviceDiagnosisStateData"},
    {{1, 1}, 8, "IncentiveTable", [](CDatabase& db) { db.SetSlotCountMax(db.GetSlotCountMax() + 1); },
     "incentiveTableConstraintsData"},
    {{1, 1}, 7, "TimeSeries", [](CDatabase& db) { db.SetAcPowerMaxWritable(zez_datagram::TimeSeriesData()); },
     "timeSeriesListData"},
};

// What the peer saw of the station's device, in discovery order: the address, type and role
// of each feature.
struct SeenFeature
{
    std::vector<uint32_t> entity;
    uint32_t feature;
    std::string type;
    std::string role;
    bool operator==(const SeenFeature& other) const
    {
        return entity == other.entity && feature == other.feature && type == other.type && role == other.role;
    }
    friend std::ostream& operator<<(std::ostream& out, const SeenFeature& f)
    {
        out << '[';
        for (uint32_t part : f.entity)
            out << part << ' ';
        return out << "] " << f.feature << ' ' << f.type << ' ' << f.role;
    }
};
using Seen = std::vector<SeenFeature>;

Seen seen(const json& discovery)
{
    Seen out;
    for (const json& feature : discovery["features"])
        out.push_back({feature["entity"].get<std::vector<uint32_t>>(), feature["feature"].get<uint32_t>(),
                       feature["type"].get<std::string>(), feature["role"].get<std::string>()});
    return out;
}

// The features in the order they are added, each at its own address.
const Seen kWithoutCar{
    {{0}, 0, "NodeManagement", "special"},
    {{0}, 1, "DeviceClassification", "server"},
    {{1}, 1, "DeviceClassification", "server"},
    {{1}, 3, "DeviceClassification", "client"},
    {{1}, 2, "DeviceDiagnosis", "server"},
    {{1}, 5, "DeviceDiagnosis", "client"},
    {{1}, 6, "Bill", "server"},
    {{1}, 7, "LoadControl", "server"},
    {{1}, 8, "Measurement", "server"},
    {{1}, 9, "ElectricalConnection", "server"},
    {{1}, 4, "DeviceConfiguration", "server"},
};

Seen withCar()
{
    Seen features = kWithoutCar;
    features.insert(features.end(), {
                                        {{1, 1}, 1, "LoadControl", "server"},
                                        {{1, 1}, 2, "ElectricalConnection", "server"},
                                        {{1, 1}, 3, "Measurement", "server"},
                                        {{1, 1}, 5, "DeviceConfiguration", "server"},
                                        {{1, 1}, 6, "DeviceClassification", "server"},
                                        {{1, 1}, 10, "Identification", "server"},
                                        {{1, 1}, 9, "DeviceDiagnosis", "server"},
                                        {{1, 1}, 8, "IncentiveTable", "server"},
                                        {{1, 1}, 7, "TimeSeries", "server"},
                                    });
    return features;
}
const Seen kWithCar = withCar();

} // namespace

class CoreTest : public VaultTest
{
protected:
    static void SetUpTestSuite()
    {
        // No mDNS daemon in here: discovery is absent and retried, the rest goes on.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        VaultTest::SetUpTestSuite();
        troubleCodes = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(troubleCodes->startFaultwarden());
        // The fakes stand in for this daemon too: not here. Nor the SECC daemon: the car comes
        // and goes as the tests set it.
        fakes = new standin::StandinClient({QStringLiteral("--without"), kService, QStringLiteral("--without"),
                                            QStringLiteral("de.tolvik.SCC")},
                                           QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        delete fakes;
        delete troubleCodes;
        VaultTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        VaultTest::SetUp();
        ASSERT_TRUE(directory.isValid());
        installOwnCredentials(credentials("hemsmgr"));
        peerCredentials = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
        ASSERT_FALSE(peerCredentials.ski.empty());
        trustPeer();
    }
    void TearDown() override
    {
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("calderan-core"));
        QDBusConnection::disconnectFromBus(QStringLiteral("calderan-core-readers"));
    }

    void trustPeer() { trustEnergyManager(*vault, peerCredentials); }

    void createServer()
    {
        server = std::make_unique<cEEBusServer>(station::connectPrivateBus(QStringLiteral("calderan-core")),
                                                station::connectPrivateBus(QStringLiteral("calderan-core-readers")),
                                                vault->client());
    }
    CDatabase& db() { return server->database(); }

    // The start as the process drives it, past the wait for the essential data.
    void start()
    {
        server->persistencyInitialized();
        db().SetImportantDataInitialized();
        ASSERT_TRUE(stationtest::waitForEvents([&] { return server->shipControl() != nullptr; }, 5000));
        ASSERT_TRUE(stationtest::waitForEvents([&] { return shipListening(); }, 10000));
    }
    // start() of the controller has run in its thread.
    bool shipListening()
    {
        cShipControl* control = server->shipControl();
        if (!control || control->findChildren<QTimer*>().size() < 2)
            return false;
        QMetaObject::invokeMethod(control, [] {}, Qt::BlockingQueuedConnection);
        return true;
    }

    bool connectPeer(eebustest::ShipPeer& peer)
    {
        return peer.start({"--cert", peerCredentials.certificateFile, "--key", peerCredentials.keyFile, "--trust",
                           credentials("hemsmgr").ski, "--connect", "wss://127.0.0.1:4711/ship/"});
    }
    // The peer's next reading of the device, the event loop running meanwhile.
    std::optional<Seen> discovery(eebustest::ShipPeer& peer, bool ask = true)
    {
        if (ask)
            peer.command({{"cmd", "read"}, {"entity", {0}}, {"feature", 0},
                          {"function", "nodeManagementDetailedDiscoveryData"}});
        std::optional<json> event;
        stationtest::waitForEvents([&] { return bool(event = peer.waitEvent("discovery", {}, 50)); }, 15000);
        if (!event)
            return std::nullopt;
        return seen(*event);
    }

    // The EVSE entity's heartbeat client, [1] 5.
    std::shared_ptr<cDeviceDescriptionHeartbeat> heartbeat() const
    {
        for (const auto& entity : server->device()->getEntities()) {
            if (entity->getEntity() == std::vector<uint32_t>{1})
                return std::dynamic_pointer_cast<cDeviceDescriptionHeartbeat>(entity->getFeature(5));
        }
        return nullptr;
    }
    // A datagram of the peer's feature at (entity, feature) to the station's.
    json datagram(const char* cls, const std::vector<uint32_t>& sourceEntity, uint32_t sourceFeature,
                  const std::vector<uint32_t>& entity, uint32_t feature, const json& cmd)
    {
        const json header = json::array(
            {{{"specificationVersion", "1.3.0"}},
             {{"addressSource", address(kPeerDevice, sourceEntity, sourceFeature)}},
             {{"addressDestination", address(server->configuration().m_deviceAddress.toStdString(), entity, feature)}},
             {{"msgCounter", ++counter}},
             {{"cmdClassifier", cls}}});
        return {{"datagram", json::array({{{"header", header}}, {{"payload", json::array({{{"cmd", json::array({cmd})}}})}}})}};
    }
    // The peer's diagnosis server [1] 1 notifies a heartbeat to the station's client [1] 5.
    json heartbeatNotify()
    {
        return datagram("notify", {1}, 1, {1}, 5,
                        json::array({{{"function", "deviceDiagnosisHeartbeatData"}},
                                     {{"deviceDiagnosisHeartbeatData",
                                       json::array({{{"heartbeatCounter", 0}}, {{"heartbeatTimeout", "PT60S"}}})}}}));
    }
    // The peer's client [1] 2 subscribes to the station's feature; true once accepted.
    bool subscribe(eebustest::ShipPeer& peer, const std::vector<uint32_t>& entity, uint32_t feature,
                   const std::string& type)
    {
        const json request = json::array(
            {{{"clientAddress", address(kPeerDevice, {1}, 2)}},
             {{"serverAddress", address(server->configuration().m_deviceAddress.toStdString(), entity, feature)}},
             {{"serverFeatureType", type}}});
        const json cmd = json::array({{{"nodeManagementSubscriptionRequestCall",
                                        json::array({{{"subscriptionRequest", request}}})}}});
        if (!peer.command({{"cmd", "send"}, {"datagram", datagram("call", {1}, 2, {0}, 0, cmd)}}))
            return false;
        std::optional<json> answer;
        const uint64_t sent = counter;
        stationtest::waitForEvents(
            [&] {
                return bool(answer = peer.waitEvent(
                                "datagram",
                                [&](const json& e) {
                                    return e.value("cls", "") == "result" &&
                                           e["datagram"].dump().find("\"msgCounterReference\":" + std::to_string(sent)) !=
                                               std::string::npos;
                                },
                                50));
            },
            10000);
        return answer && answer->dump().find("\"errorNumber\":0") != std::string::npos;
    }

    static stationtest::TroubleCodeDaemons* troubleCodes;
    static standin::StandinClient* fakes;
    QTemporaryDir directory;
    uint64_t counter = 9000;
    eebustest::PemCredentials peerCredentials;
    std::unique_ptr<cEEBusServer> server;
    stationtest::LogCapture log;
};

stationtest::TroubleCodeDaemons* CoreTest::troubleCodes = nullptr;
standin::StandinClient* CoreTest::fakes = nullptr;

TEST_F(CoreTest, StartWaitsForTheEssentialDataThenPublishesTheDeviceAndTheService)
{
    createServer();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-core"));
    server->persistencyInitialized();
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Configuration is intialized - run the server")));
    EXPECT_TRUE(stationtest::waitForEvents(
        [&] { return log.count(QStringLiteral("[EEBus Server] Waiting for the important data - please standby")) >= 2; },
        5000));
    // Waiting passes build nothing and register nothing.
    EXPECT_EQ(server->device(), nullptr);
    EXPECT_EQ(server->shipControl(), nullptr);
    EXPECT_FALSE(bus.interface()->isServiceRegistered(kService));

    db().SetImportantDataInitialized();
    ASSERT_TRUE(stationtest::waitForEvents([&] { return server->shipControl() != nullptr; }, 5000));
    ASSERT_TRUE(server->device());
    EXPECT_TRUE(server->device()->validate());
    EXPECT_TRUE(bus.interface()->isServiceRegistered(kService));
    EXPECT_TRUE(stationtest::waitForEvents([&] { return shipListening(); }, 10000));
    EXPECT_TRUE(stationtest::threadNames(getpid()).contains(QStringLiteral("ShipControlThre")));
    EXPECT_EQ(server->shipControl()->thread(), &server->shipThread());
    // Without a car the forced tear-down finds no EV entity.
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Cant remove EV entitiy - no device or entity")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Ship and Spine are up and Running - Launch DBus Interface!")));
    EXPECT_FALSE(server->evFeaturesSet());
    EXPECT_EQ(db().GetOwnDeviceName(), server->configuration().m_shipId);
    CDatabase::ManufacturerData manufacturer;
    db().GetEVSEManufacturerData(manufacturer);
    EXPECT_EQ(manufacturer.getBrandName(), server->configuration().m_brand.toStdString());
    EXPECT_EQ(manufacturer.getVendorCode(), server->configuration().getIanaPenString().toStdString());
}

TEST_F(CoreTest, PeerReadsTheDeviceWithoutACarWithOneAndAfterIt)
{
    createServer();
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    auto first = discovery(peer, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, kWithoutCar);

    db().SetCarConnected(true);
    EXPECT_TRUE(server->evFeaturesSet());
    auto withCar = discovery(peer);
    ASSERT_TRUE(withCar);
    EXPECT_EQ(*withCar, kWithCar);

    // Another update with the car still there rebuilds the EV part, never doubles it.
    server->updateDeviceDescriptor();
    auto rebuilt = discovery(peer);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, kWithCar);

    db().SetCarConnected(false);
    EXPECT_FALSE(server->evFeaturesSet());
    auto after = discovery(peer);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, kWithoutCar);
}

TEST_F(CoreTest, StartWithACarPublishesTheEvEntityAtOnce)
{
    createServer();
    db().SetCarConnected(true);
    start();
    EXPECT_TRUE(server->evFeaturesSet());
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    auto first = discovery(peer, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, kWithCar);
}

TEST_F(CoreTest, SimulationCarAndStopInAnyOrderLeaveOneEvEntity)
{
    createServer();
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(discovery(peer, false));

    server->startStopSimulationMode(true);
    server->startStopSimulationMode(true);
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Run simulation mode")), 1);
    db().SetCarConnected(true);
    db().SetCarConnected(false); // simulated: rebuilt, not removed
    auto simulated = discovery(peer);
    ASSERT_TRUE(simulated);
    EXPECT_EQ(*simulated, kWithCar);

    server->startStopSimulationMode(false);
    server->startStopSimulationMode(false);
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Stop simulation mode")), 1);
    auto stopped = discovery(peer);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, kWithoutCar);
}

TEST_F(CoreTest, AfterFactoryResetAndStopANewRunServesThePeerAgainAndEachUpdateOnce)
{
    createServer();
    start();
    {
        eebustest::ShipPeer peer;
        ASSERT_TRUE(connectPeer(peer));
        ASSERT_TRUE(discovery(peer, false));
        server->resetToFactory();
        // Clearing the trust store closes the energy manager's connection.
        EXPECT_TRUE(stationtest::waitForEvents([&] { return peer.waitExit(10) != -2; }, 15000));
    }
    server->stop();
    EXPECT_EQ(server->shipControl(), nullptr);
    EXPECT_EQ(server->device(), nullptr);
    EXPECT_FALSE(server->configuration().isInitialized());
    EXPECT_TRUE(server->shipThread().isRunning());

    trustPeer();
    EXPECT_EQ(log.count(QStringLiteral("[cErrorHandler] Error Handler ready")), 0);
    server->persistencyInitialized();
    ASSERT_TRUE(server->shipControl());
    // The new run hands the error handler its bus again; it keeps the proxy it has.
    EXPECT_EQ(log.count(QStringLiteral("[cErrorHandler] Error Handler ready")), 1);
    ASSERT_TRUE(stationtest::waitForEvents([&] { return shipListening(); }, 10000));
    eebustest::ShipPeer again;
    ASSERT_TRUE(connectPeer(again));
    auto seenAgain = discovery(again, false);
    ASSERT_TRUE(seenAgain);
    EXPECT_EQ(*seenAgain, kWithoutCar);

    // Every receiver of the provider's updates was connected once.
    QSignalSpy useCases(server.get(), &cEEBusServer::sigJsonHemsUseCaseInfoChanged);
    db().SetLoadControlHemsSupport(!db().GetLoadControlHemsSupport());
    EXPECT_EQ(useCases.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("[EEBus Server] Stop")), 1);
}

TEST_F(CoreTest, LoadControlWithdrawnByTheConnectedEnergyManagerBecomesATroubleCodeAndASignal)
{
    ASSERT_TRUE(troubleCodes->waitRestored());
    troubleCodes->proxy().PurgeDTCs().waitForFinished();
    createServer();
    server->errorHandler().setGraceInterval(300);
    QSignalSpy blackout(server.get(), &cEEBusServer::sigErrorBlackoutProtectionFailed);
    QSignalSpy connected(&server->shipController(), &cDBusShipController::connectedDeviceChanged);
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(discovery(peer, false));
    // The controller's connected device reaches the supervision queued through the SHIP object.
    ASSERT_TRUE(stationtest::waitForEvents(
        [&] { return !connected.isEmpty() && !connected.last().at(0).toString().isEmpty(); }, 10000));
    QCoreApplication::sendPostedEvents();

    db().SetLoadControlHemsSupport(true);
    db().SetLoadControlHemsSupport(false);
    ASSERT_TRUE(stationtest::waitForEvents([&] { return blackout.size() >= 1; }, 5000));
    EXPECT_TRUE(troubleCodes->waitListed("active_dtcs", 0x401028));
    EXPECT_EQ(blackout.size(), 1);
}

TEST_F(CoreTest, EnergyManagersIdentityAndHeartbeatAreTakenAndItsDepartureClearsTheHeartbeatOnce)
{
    createServer();
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(discovery(peer, false));
    // The EVSE entity's classification client reads the peer's manufacturer data.
    ASSERT_TRUE(stationtest::waitForEvents([&] { return db().GetEMSDeviceInfo().contains("Testbrand"); }, 15000));
    EXPECT_TRUE(db().GetEMSDeviceInfo().contains("Test HEMS"));

    // Its heartbeat client subscribes to the peer's diagnosis server and takes its heartbeat.
    auto supervision = heartbeat();
    ASSERT_TRUE(supervision);
    ASSERT_TRUE(stationtest::waitForEvents([&] { return supervision->supervisedServers().size() == 1; }, 15000));
    EXPECT_EQ(supervision->supervisedServers().front(), QString::fromStdString(kPeerDevice) + ":[1]:1");
    ASSERT_TRUE(peer.command({{"cmd", "send"}, {"datagram", heartbeatNotify()}}));
    ASSERT_TRUE(stationtest::waitForEvents([&] { return db().GetHeartbeatRunning(); }, 15000));

    const QString cleared = QStringLiteral("[cDeviceDescriptionHeartbeat] HEMS Disconnected - clear Heartbeat map");
    peer.stop();
    ASSERT_TRUE(stationtest::waitForEvents([&] { return log.count(cleared) >= 1; }, 15000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.count(cleared), 1);
    EXPECT_FALSE(db().GetHeartbeatRunning());
    EXPECT_TRUE(supervision->supervisedServers().isEmpty());
}

TEST_F(CoreTest, TimedOutHeartbeatMarksTheProviderAndClosesTheEnergyManagersConnection)
{
    createServer();
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(discovery(peer, false));
    ASSERT_FALSE(db().GetHemsHeartbeatTimeout());

    auto supervision = heartbeat();
    ASSERT_TRUE(supervision);
    emit supervision->subscriberTimedOut(QString::fromStdString(kPeerDevice) + ":[1]:1");
    EXPECT_TRUE(db().GetHemsHeartbeatTimeout());
    EXPECT_TRUE(stationtest::waitForEvents([&] { return peer.waitExit(10) != -2; }, 15000));
}

TEST_F(CoreTest, EachFeatureIsFedByTheProviderAndNotifiesItsSubscriber)
{
    createServer();
    db().SetCarConnected(true);
    start();
    eebustest::ShipPeer peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(discovery(peer, false));
    for (const Fed& fed : kFed) {
        SCOPED_TRACE(json(fed.entity).dump() + " " + std::to_string(fed.feature) + " " + fed.type);
        ASSERT_TRUE(subscribe(peer, fed.entity, fed.feature, fed.type));
        fed.change(db());
        std::optional<json> notify;
        stationtest::waitForEvents(
            [&] {
                return bool(notify = peer.waitEvent(
                                "datagram",
                                [&](const json& e) {
                                    return e.value("cls", "") == "notify" && e.value("data", "") == fed.notified &&
                                           e["source"]["entity"] == json(fed.entity) &&
                                           e["source"]["feature"] == fed.feature;
                                },
                                50));
            },
            10000);
        EXPECT_TRUE(notify);
    }
}
