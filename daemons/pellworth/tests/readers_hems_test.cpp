// The HEMS reader against the peer fake of "de.tolvik.HEMS_Mgr" ("/ShipController") on the
// private bus: own identity, the found and paired device lists, and which paired device is
// connected now.

#include "ReaderHarness.h"

#include "readers/cCalderanReader.h"

#include "stationtest/DbusMonitor.h"
#include "stationtest/LogCapture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kHems = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString kShip = QStringLiteral("de.tolvik.HEMS_Mgr.ShipController");
const QString kPaired = QStringLiteral(R"([{"ski":"A","id":"EmsA"},{"ski":"B","id":"EmsB"},{"ski":"C","id":"EmsC"}])");

standin::StandinClient& fakes()
{
    return sharedPeers({}, QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
}

bool setRegistered(bool on)
{
    return setServiceOnBus(fakes(), kHems, on);
}

QList<sEEBusPairedDevice> paired(std::initializer_list<std::pair<const char*, bool>> entries)
{
    QList<sEEBusPairedDevice> devices;
    for (const auto& [ski, connected] : entries)
        devices.append({QString::fromLatin1(ski), QStringLiteral("Ems") + QLatin1String(ski), connected});
    return devices;
}

struct HemsReaderTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(sim.isRunning());
        ASSERT_TRUE(setRegistered(true));
        ASSERT_TRUE(sim.storeProperty(kShip, "ownDeviceName", QStringLiteral("Station-1")));
        ASSERT_TRUE(sim.storeProperty(kShip, "ownSKI", QStringLiteral("0a1b")));
        ASSERT_TRUE(sim.storeProperty(kShip, "json_foundServicesList",
                                      QStringLiteral(R"([{"ski":"s1","id":"Ems1","brand":"x"},{"ski":"s2"}])")));
        ASSERT_TRUE(sim.storeProperty(kShip, "json_trustStoreDeviceList", kPaired));
        ASSERT_TRUE(sim.storeProperty(kShip, "json_connectedDevice", QStringLiteral(R"({"ski":"A","id":"EmsA"})")));
    }

    // The calls for everything signalled before: the marker list sent last is handled last.
    QStringList settled()
    {
        const QString marker = QStringLiteral("SetAvailableEEBusDevicesList(m/marker)");
        if (!sim.emitSignal(kShip, "foundServicesListChanged", {QStringLiteral(R"([{"ski":"m","id":"marker"}])")})
            || !stationtest::waitFor([&] { return store.calls().contains(marker); }, 5000))
            return {QStringLiteral("no marker")};
        QStringList calls = store.calls();
        calls.removeAll(marker);
        return calls;
    }

    stationtest::LogCapture log;
    standin::StandinClient& sim = fakes();
    cRecordingDatabase store;
};

TEST_F(HemsReaderTest, ReadsIdentityAndListsAskingForTheConnectedDeviceOncePerPairedEntry)
{
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    cReaderThread<cCalderanReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cCalderanReader] no new connected device detected"); },
                                     5000));
    EXPECT_EQ(store.calls(), (QStringList{"SetEEBusName(Station-1)", "SetEEBusSKI(0a1b)",
                                          "SetAvailableEEBusDevicesList(s1/Ems1 s2/)",
                                          "SetPairedEEBusDevicesList(A/EmsA/1 B/EmsB/0 C/EmsC/0)"}));
    EXPECT_TRUE(log.contains("Interface name is de.tolvik.HEMS_Mgr"));
    EXPECT_TRUE(log.contains("[cCalderanReader] readOwnSKI: 0a1b"));
    EXPECT_EQ(store.GetEEBusConfigurationJson(), (QJsonObject{{"name", "Station-1"}, {"ski", "0a1b"}}));
    // Name and SKI twice each (log, then store); the connected device once per paired entry and
    // once for the update.
    const QStringList gets = monitor.arguments("Get").filter(kShip);
    EXPECT_EQ(gets.filter("\"ownSKI\"").size(), 2) << qPrintable(gets.join('\n'));
    EXPECT_EQ(gets.filter("\"json_connectedDevice\"").size(), 4) << qPrintable(gets.join('\n'));

    // Texts that are no arrays give empty lists, with the store's line.
    store.clear();
    ASSERT_TRUE(sim.emitSignal(kShip, "trustStoreDeviceListChanged", {QStringLiteral("{\"ski\":\"A\"}")}));
    EXPECT_EQ(settled(), QStringList{"SetPairedEEBusDevicesList()"});
    EXPECT_TRUE(log.contains("[cEEBusStatus] could not convert string to array!"));
    EXPECT_TRUE(store.GetPairedEEBusDevicesList().isEmpty());

    // Gone: the lists stay. Back: all read again, connected flags from the peer.
    ASSERT_TRUE(sim.storeProperty(kShip, "json_connectedDevice", QStringLiteral(R"({"ski":"C","id":"EmsC"})")));
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cCalderanReader] Service was stopped during runtime"); },
                                     5000));
    store.clear();
    ASSERT_TRUE(setRegistered(true));
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetPairedEEBusDevicesList").size() == 1; }, 5000));
    EXPECT_EQ(settled().filter("SetPairedEEBusDevicesList"),
              QStringList{"SetPairedEEBusDevicesList(A/EmsA/0 B/EmsB/0 C/EmsC/1)"});
    const QList<sEEBusPairedDevice> stored = store.GetPairedEEBusDevicesList();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_TRUE(stored.at(2).connected);
    EXPECT_EQ(stored.at(2).name, "EmsC");
}

struct sConnection
{
    const char* what;
    QList<sEEBusPairedDevice> before;
    QString property; // json_connectedDevice while the signal is handled
    QString signal;
    QStringList writes; // SetPairedEEBusDevicesList calls
    bool noNewDevice; // "no new connected device detected" logged
};

TEST_F(HemsReaderTest, ConnectedDeviceUpdatesWriteOnlyWhatChanged)
{
    const QString a = QStringLiteral(R"({"ski":"A","id":"EmsA"})");
    const QString b = QStringLiteral(R"({"ski":"B","id":"EmsB"})");
    const QString stranger = QStringLiteral(R"({"ski":"X","id":"EmsX"})");
    const sConnection cases[] = {
        {"B connects while A is marked", paired({{"A", true}, {"B", false}, {"C", false}}), b, b,
         {"SetPairedEEBusDevicesList(A/EmsA/0 B/EmsB/1 C/EmsC/0)"}, false},
        {"the same device again", paired({{"A", false}, {"B", true}, {"C", false}}), b, b, {}, true},
        {"an unpaired device clears the others", paired({{"A", true}, {"B", false}}), stranger, stranger,
         {"SetPairedEEBusDevicesList(A/EmsA/0 B/EmsB/0)"}, false},
        {"an unpaired device alone", paired({{"A", false}, {"B", false}}), stranger, stranger, {}, true},
        {"empty text, the peer still names a device", paired({{"A", true}, {"B", false}}), a, "", {}, false},
        {"empty text and no device", paired({{"A", true}, {"B", false}}), "", "",
         {"SetPairedEEBusDevicesList(A/EmsA/0 B/EmsB/0)"}, false},
        {"empty text, nothing connected: written all the same", paired({{"A", false}}), "", "",
         {"SetPairedEEBusDevicesList(A/EmsA/0)"}, false},
        {"not an object", paired({{"A", true}, {"B", false}}), "", "[\"B\"]", {}, false},
        {"no list at all", {}, b, b, {}, true},
    };
    cReaderThread<cCalderanReader> reader(store);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("[cCalderanReader] no new connected device detected"); },
                                     5000));
    for (const sConnection& c : cases) {
        SCOPED_TRACE(c.what);
        store.SetPairedEEBusDevicesList(c.before);
        ASSERT_TRUE(sim.storeProperty(kShip, "json_connectedDevice", c.property));
        store.clear();
        const int quiet = log.count("[cCalderanReader] no new connected device detected");
        ASSERT_TRUE(sim.emitSignal(kShip, "connectedDeviceChanged", {c.signal}));
        EXPECT_EQ(settled(), c.writes);
        EXPECT_EQ(log.count("[cCalderanReader] no new connected device detected"), quiet + (c.noNewDevice ? 1 : 0));
    }
    EXPECT_TRUE(log.contains("[cCalderanReader] got new connected device: [\"B\"]"));
    EXPECT_TRUE(log.contains("[cCalderanReader] received connectedDevice is either empty or not an object"));
}

TEST_F(HemsReaderTest, AnInvalidProxyEndsTheStartBeforeAnyRead)
{
    ASSERT_TRUE(setRegistered(false));
    EXPECT_EQ(linesOfInvalidStart<cCalderanReader>(store, "[cCalderanReader]"),
              QStringList{"[cCalderanReader] Got service started from HEMS but ShipController interface is not valid"});
    EXPECT_EQ(store.count(), 0);
}

} // namespace
