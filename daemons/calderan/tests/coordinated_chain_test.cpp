// The whole road of a power-limit series: a scripted energy manager writes it as SPINE JSON
// into the EV's time series feature on the stand-in's link, the use case publishes the power
// table on "/CoordiatedCharging", and the SECC daemon's HEMS reader, in a thread of its own,
// takes it and the tariff table into its store.
#include "provider/CDatabase.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cCoordinatedChargingUseCase.h"
#include "spine/cFeatureTimeSeries.h"

#include "core/readers/cHemsReader.h"
#include "core/store/cDatabase.h"

#include "SpinePeer.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace zez_datagram;
using namespace zez_spine;

namespace {

// The station is described under the first address, and the scripted energy manager speaks under
// the second.
const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";
// The write is aimed at this address, so it must match the EV entity {1, 1} and the time series
// feature added to it below.
const std::string kTimeSeries = R"({"entity":[1,1]},{"feature":7})";

// Objects are written as arrays of objects with one key each, the form SPINE data takes on a SHIP
// connection. The slots carry a duration but no start time, which leaves the start times to be
// worked out on the way to the store.
std::string powerLimitWrite()
{
    auto slot = [](int id, const char* duration, int maxWatt) {
        return R"([{"timeSeriesSlotId":)" + std::to_string(id) + R"(},{"duration":")" + duration +
               R"("},{"maxValue":[{"number":)" + std::to_string(maxWatt) + R"(},{"scale":0}]}])";
    };
    return R"([{"function":"timeSeriesListData"},{"timeSeriesListData":[{"timeSeriesData":[[{"timeSeriesId":1},)"
           R"({"timeSeriesSlot":[)" +
           slot(1, "PT15M", 11000) + "," + slot(2, "PT15M", 7400) + "," + slot(3, "PT30M", 4200) + "]}]]}]}]";
}

// The two sides use separate bus connections, so the tables really cross the bus. The manager's
// side lives in the test's thread and needs the event processing of waitFor to pass its changes
// on.
TEST(CoordinatedChain, EnergyManagerSeriesReachesTheSeccStore)
{
    stationtest::Station& st = stationtest::station();
    ASSERT_TRUE(st.bus.isRunning());

    // The HEMS manager's side.
    QDBusConnection hemsBus = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("chain-hems"));
    // Taken before the reader starts, so the reader finds the service present.
    ASSERT_TRUE(hemsBus.registerService(QStringLiteral("de.tolvik.HEMS_Mgr")));
    // CDatabase is the HEMS manager's store; cDatabase, which differs only in the case of its
    // first letter, is the SECC daemon's.
    CDatabase db;
    CSimCoordChargUseCase sim(db);
    cCoordinatedChargingUseCase useCase(hemsBus, db, sim);
    useCase.Init();
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &useCase, &cCoordinatedChargingUseCase::onDatabaseDataUpdated);
    auto timeSeries = std::make_shared<cFeatureTimeSeries>(db);
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, timeSeries.get(), &cFeatureTimeSeries::onDatabaseDataUpdated);
    db.SetIncentiveTableWriteable(true);
    db.SetSlotCountMax(24);

    auto link = std::make_shared<SpineLink>();
    DeviceCallbackInterface callbacks;
    auto device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
    auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
    ASSERT_TRUE(entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false)));
    ASSERT_TRUE(entity0->setDeviceClassificationFeature(std::make_shared<DeviceClassificationFeature>()));
    device->setPrimaryDeviceInformationEntity(entity0);
    // The address {1, 1} puts the EV below the EVSE at {1}. Entities and features are all in place
    // before the device is validated and initialized, and the peer connects only after that.
    auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
    auto ev = std::make_shared<Entity>(std::vector<uint32_t>{1, 1}, EntityType::EV, "EV");
    ASSERT_TRUE(device->addEntity(evse));
    ASSERT_TRUE(device->addEntity(ev));
    ASSERT_TRUE(ev->addFeature(timeSeries));
    link->setMainDevice(device);
    ASSERT_TRUE(device->validate());
    ASSERT_TRUE(device->initialize());
    eebustest::SpinePeer peer("ship_1", link->getConnectionHandler(), kPeerDevice);
    peer.open();

    // The SECC daemon's side: its store and HEMS reader in a thread, on a connection of its own.
    QDBusConnection seccBus = QDBusConnection::connectToBus(st.bus.address(), QStringLiteral("chain-secc"));
    ASSERT_TRUE(seccBus.isConnected());
    stationtest::LogCapture log;
    cDatabase store;
    // Has no parent, as moveToThread requires, and is therefore deleted by hand at the end.
    auto* reader = new cHemsReader(store);
    QThread thread;
    reader->moveToThread(&thread);
    thread.start();
    // The reader belongs to the other thread by now, so the call is queued and start() runs there.
    QMetaObject::invokeMethod(reader, [&] { reader->start(seccBus); });
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[cHemsReader] HEMS service started")); },
                                     10000));
    // The condition is never true, so this always lasts the full 300 ms. It lets the readings made
    // at the start pass, so the power table below has to come from the change.
    stationtest::waitFor([] { return false; }, 300); // its first readings

    // The energy manager writes the power limits.
    uint64_t counter = 0;
    peer.sendText(peer.datagram("write", R"({"entity":[0]},{"feature":2})", kTimeSeries, powerLimitWrite(), &counter));
    // Asserted, because the loop below indexes three slots.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.getHEMSPowerTable().size() == 3; }, 10000))
        << log.lines().join('\n').toStdString();
    const QJsonArray power = store.getHEMSPowerTable();
    // Slot ID, duration, start time and maximum. Each start is the sum of the durations before it:
    // 0, 900, then 900 + 900 = 1800.
    const std::vector<std::array<int, 4>> expected{{1, 900, 0, 11000}, {2, 900, 900, 7400}, {3, 1800, 1800, 4200}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject slot = power[i].toObject();
        EXPECT_EQ(slot.value("slotID").toInt(), expected[i][0]);
        EXPECT_EQ(slot.value("duration").toInt(), expected[i][1]);
        EXPECT_EQ(slot.value("startTime").toInt(), expected[i][2]);
        EXPECT_EQ(slot.value("Max").toDouble(), expected[i][3]);
    }

    // The tariff table text arrives unchanged.
    const QString tariff = QStringLiteral(R"([{"startTime":0,"tiers":[{"boundary":0,"scale":0}]}])");
    // Written without spaces and with its keys in alphabetical order, as QJsonObject sorts them.
    // Otherwise the compact text compared below would differ even for equal data.
    db.SetIncentiveTableData(tariff, {});
    ASSERT_TRUE(stationtest::waitFor([&] { return store.getHEMSTariffTable().size() == 1; }, 10000));
    EXPECT_EQ(QJsonDocument(store.getHEMSTariffTable()).toJson(QJsonDocument::Compact), tariff.toUtf8());

    // The reader is destroyed in the thread it lives in, while that still runs its event loop. The
    // blocking call holds quit() back until this is done, and the store outlives the reader.
    QMetaObject::invokeMethod(reader, [reader] { delete reader; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    link->close();
    // Qt keeps a named connection open after the local variable is gone, so the object and the
    // service name are given up explicitly.
    hemsBus.unregisterObject(QStringLiteral("/CoordiatedCharging"));
    hemsBus.unregisterService(QStringLiteral("de.tolvik.HEMS_Mgr"));
}

} // namespace
