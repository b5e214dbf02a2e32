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
#include <nlohmann/json.hpp>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";

std::string writeCmd(int watt)
{
    return R"([{"function":"loadControlLimitListData"},{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":10},{"isLimitActive":true},{"value":[{"number":)" +
           std::to_string(watt) + R"(},{"scale":0}]}]]}]}])";
}

class Receiver : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void onSignal(const QString&) { ++count; }
};

void LimitWriteToBusClient(benchmark::State& state)
{
    stationtest::Station& st = stationtest::station();
    QDBusConnection service = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("bench-service"));
    service.registerService(QStringLiteral("de.tolvik.HEMS_Mgr"));
    QDBusConnection client = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("bench-client"));
    CDatabase db;
    LoadLimitationsProvisioning lpc(db, service);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &lpc, &LoadLimitationsProvisioning::onUpdateDatabaseData);
    auto feature = std::make_shared<cLoadControlEVSE>(db);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, feature.get(), &cLoadControlEVSE::onUpdateDatabaseData);

    auto link = std::make_shared<SpineLink>();
    DeviceCallbackInterface callbacks;
    auto device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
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
    eebustest::SpinePeer peer("ship_1", link->getConnectionHandler(), kPeerDevice);
    peer.open();

    HemsLoadControlDbusInterface proxy(QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/LoadControl"), client);
    int updates = 0;
    QObject::connect(&proxy, &HemsLoadControlDbusInterface::LPCLimitUpdate, &proxy, [&](const QString&) { ++updates; });
    db.SetHeartbeatRunning(true);
    db.SetLPCSupport(true);
    stationtest::waitForEvents([&] { return updates >= 1; }, 5000);

    int watt = 4000;
    for (auto _ : state) {
        const int before = updates;
        peer.sendText(peer.datagram("write", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":7})",
                                    writeCmd(++watt)));
        if (!stationtest::waitForEvents([&] { return updates > before; }, 5000)) {
            state.SkipWithError("no LPCLimitUpdate");
            break;
        }
    }
    link->close();
    service.unregisterObject(QStringLiteral("/LoadControl"));
    service.unregisterService(QStringLiteral("de.tolvik.HEMS_Mgr"));
}

void BareParseAndBusSignal(benchmark::State& state)
{
    stationtest::Station& st = stationtest::station();
    QDBusConnection service = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("bare-service"));
    QDBusConnection client = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("bare-client"));
    Receiver receiver;
    client.connect(QString(), QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"), QStringLiteral("Update"),
                   &receiver, SLOT(onSignal(QString)));
    eebustest::SpinePeer text("ship_x", nullptr, kPeerDevice);
    const std::string datagram =
        text.datagram("write", R"({"entity":[1]},{"feature":2})", R"({"entity":[1]},{"feature":7})", writeCmd(4200));
    // Let the match rule settle.
    QDBusMessage probe = QDBusMessage::createSignal(QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"),
                                                    QStringLiteral("Update"));
    probe << QStringLiteral("{}");
    service.send(probe);
    stationtest::waitForEvents([&] { return receiver.count >= 1; }, 5000);
    for (auto _ : state) {
        const int before = receiver.count;
        benchmark::DoNotOptimize(nlohmann::json::parse(datagram));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/Bare"), QStringLiteral("de.tolvik.Bare"),
                                                         QStringLiteral("Update"));
        signal << QStringLiteral(R"({"active":true,"value":4200})");
        service.send(signal);
        if (!stationtest::waitForEvents([&] { return receiver.count > before; }, 5000)) {
            state.SkipWithError("no signal");
            break;
        }
    }
}

BENCHMARK(LimitWriteToBusClient)->UseRealTime();
BENCHMARK(BareParseAndBusSignal)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool ok = stationtest::reportRatio(times, "LimitWriteToBusClient", "BareParseAndBusSignal", 3.0);
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "lpc_bench.moc"
