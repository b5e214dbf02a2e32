// A limit write entering the SPINE link until LPCLimitUpdate reaches a bus client, against the
// bare work: nlohmann-json parsing the same datagram and a bare QtDBus signal from one
// connection to another.
#include "provider/CDatabase.h"
#include "provider/LoadLimitationsProvisioning.h"
#include "spine/cLoadControlEVSE.h"

#include "SpinePeer.h"
#include "clients/hems/HemsLoadControlDbusInterface.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";

// Each level is an array of one-key objects, so the fields of one limit stand side by side rather
// than in one object. For 4001 the value part reads "number":4001 followed by "scale":0, that is
// 4001 times ten to the power 0.
std::string writeCmd(int watt)
{
    return R"([{"function":"loadControlLimitListData"},{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":10},{"isLimitActive":true},{"value":[{"number":)" +
           std::to_string(watt) + R"(},{"scale":0}]}]]}]}])";
}

// A real QObject with a slot is needed because QDBusConnection::connect takes its target as a
// SLOT() string and finds it through the meta-object; the .moc include at the end of the file
// supplies that.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void onSignal(const QString&) { ++count; }
};

// The SPINE link with the load-control feature, the provider and the bus service, a client
// following LPCLimitUpdate.
struct LimitWrite
{
    // Has to succeed before the first run(): it builds the device tree, opens the peer and returns
    // true once a first LPCLimitUpdate has come through the bus to the proxy.
    bool start()
    {
        service.registerService(QStringLiteral("de.tolvik.HEMS_Mgr"));
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LoadLimitationsProvisioning::onUpdateDatabaseData);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, feature.get(), &cLoadControlEVSE::onUpdateDatabaseData);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false));
        entity0->setDeviceClassificationFeature(std::make_shared<DeviceClassificationFeature>());
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
        device->addEntity(evse);
        evse->addFeature(feature);
        link->setMainDevice(device);
        device->validate();
        device->initialize();
        peer.open();
        // The lambda holds this, so the struct must stay where it was built once start() has run.
        QObject::connect(&proxy, &HemsLoadControlDbusInterface::LPCLimitUpdate, &proxy, [this](const QString&) { ++updates; });
        // A running heartbeat together with LPC support takes the state machine out of Init, and
        // entering the new state sends the first LPCLimitUpdate without any limit having been
        // written.
        db.SetHeartbeatRunning(true);
        db.SetLPCSupport(true);
        return stationtest::waitForEvents([&] { return updates >= 1; }, 5000);
    }
    // The body runs while all members still exist, so the link is closed and the object path and
    // name leave the bus before lpc, feature and peer are destroyed.
    ~LimitWrite()
    {
        link->close();
        service.unregisterObject(QStringLiteral("/LoadControl"));
        service.unregisterService(QStringLiteral("de.tolvik.HEMS_Mgr"));
    }
    // One round: remember the count, send one write, run the event loop until the count has grown.
    // Returns false if nothing arrives within five seconds.
    bool run()
    {
        const int before = updates;
        // The value goes up with each write (4001, 4002 and so on), so no round repeats the limit
        // of the one before. Entity 1 is the one start() added to the device.
        peer.sendText(peer.datagram("write", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":7})",
                                    writeCmd(++watt)));
        return stationtest::waitForEvents([&] { return updates > before; }, 5000);
    }
    // Two connections under different names: connectToBus hands back the existing connection for a
    // name already in use, and the signal has to cross the bus daemon to count as delivered.
    QDBusConnection service =
        QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("bench-service"));
    QDBusConnection client =
        QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("bench-client"));
    // Declaration order matters from here on: lpc and feature are built from db, and peer asks
    // link for its handler, so db and link must come first and are destroyed later.
    CDatabase db;
    LoadLimitationsProvisioning lpc{db, service};
    std::shared_ptr<cLoadControlEVSE> feature = std::make_shared<cLoadControlEVSE>(db);
    std::shared_ptr<SpineLink> link = std::make_shared<SpineLink>();
    DeviceCallbackInterface callbacks;
    std::shared_ptr<SmartDevice> device =
        std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
    eebustest::SpinePeer peer{"ship_1", link->getConnectionHandler(), kPeerDevice};
    HemsLoadControlDbusInterface proxy{QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/LoadControl"), client};
    int updates = 0;
    int watt = 4000;
};

// nlohmann parsing the same datagram, then a bare signal from one connection to another.
struct BareParseAndBusSignal
{
    bool start()
    {
        // The empty service name accepts the signal from any sender, so the other connection needs
        // no registered name.
        client.connect(QString(), QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"), QStringLiteral("Update"),
                       &receiver, SLOT(onSignal(QString)));
        // Let the match rule settle.
        QDBusMessage probe = QDBusMessage::createSignal(QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"),
                                                        QStringLiteral("Update"));
        probe << QStringLiteral("{}");
        service.send(probe);
        // Leaves the count at one or more and the subscription proven, so a run() that times out
        // does not do so for want of a match rule.
        return stationtest::waitForEvents([&] { return receiver.count >= 1; }, 5000);
    }
    // The parse and the signal run one after the other, as the sum that LimitWrite is held
    // against.
    bool run()
    {
        const int before = receiver.count;
        benchmark::DoNotOptimize(nlohmann::json::parse(datagram));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"),
                                                         QStringLiteral("Update"));
        // The same JSON shape that LPCLimitUpdate carries, so both rows move a payload of about
        // the same size.
        signal << QStringLiteral(R"({"active":true,"value":4200})");
        service.send(signal);
        return stationtest::waitForEvents([&] { return receiver.count > before; }, 5000);
    }
    QDBusConnection service =
        QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("bare-service"));
    QDBusConnection client =
        QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("bare-client"));
    Receiver receiver;
    // Built once with the struct, so composing the text is not part of a round. This peer is there
    // just to format the datagram; it has no handler and is not opened.
    const std::string datagram = eebustest::SpinePeer("ship_x", nullptr, kPeerDevice)
                                     .datagram("write", R"({"entity":[1]},{"feature":2})",
                                               R"({"entity":[1]},{"feature":7})", writeCmd(4200));
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops all Qt log output, so that writing it does not count towards a row. The messages of
    // this program use stdio and still appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    bool ok = false;
    {
        // The inner scope destroys both rigs, and with them their use of the private bus, before
        // shutdownStation() takes the station down.
        LimitWrite write;
        BareParseAndBusSignal bare;
        // If write.start() fails, bare.start() is not tried. The rows also test up first, so after
        // a failed start they return false at once rather than waiting five seconds per round.
        const bool up = write.start() && bare.start();
        if (!up)
            std::fprintf(stderr, "no LPCLimitUpdate or no bare signal\n");
        // The two rows' batches alternate, so a busy spell of the bus or the machine falls on both.
        const stationtest::AlternatedPair pair("LimitWriteToBusClient", "BareParseAndBusSignal",
                                               [&] { return up && write.run(); }, [&] { return up && bare.run(); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("", 2.25);
    }
    stationtest::shutdownStation();
    // The exit code carries the outcome of the comparison, so a test runner can judge it without
    // reading the output.
    return ok ? 0 : 1;
}

#include "lpc_bench.moc"
