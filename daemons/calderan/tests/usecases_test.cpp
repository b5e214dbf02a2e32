// The server core's use cases: the lists the station builds from the provider's values, the
// announcement a remote energy manager receives on the stand-in's loopback link, and the
// energy manager's use cases turned into the provider's support flags.
#include "core/cEEBusServer.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "vaultclient/iVaultClient.h"

#include "SpinePeer.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;
namespace names = jsonkeys_HEMS_Mgr::json_useCaseInfo;

namespace {

// The announcement test expects this address back in the "device" part of a record, so the
// server's configuration and the device description are both built from this one constant.
const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";

const std::string kLoadControl = names::useCaseNameLoadControl.toStdString();
const std::string kSelfConsumption = names::useCaseNameSelfConsumption.toStdString();
const std::string kCoordinated = names::useCaseNameCoordinatedCharging.toStdString();
const std::string kBilling = names::useCaseNameFinalEVCharging.toStdString();
// Written out as a literal, unlike the names above it, so the tests also pin the spelling of this
// use case name.
const std::string kLpc = "limitationOfPowerConsumption";

// No persistency: the use cases never store anything.
class NoVault : public PersClient::iVaultClient
{
public:
    // Every read reports failure and leaves its output argument untouched, and every store reports
    // failure too. Whatever a test finds in the database was therefore put there by the running
    // code or by the test itself.
    bool isConnected() const override { return false; }
    bool read(const QString&, QString&, const QString&) override { return false; }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString&, int&, const int&) override { return false; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString&, const QString&, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool deleteRecord(const QString&) override { return false; }
    bool factoryReset(bool) override { return false; }
    bool registerApp(const QString&) override { return false; }
};

// The server core off the bus with the device run() would build: entity 0 and the EVSE entity.
class Server : public cEEBusServer
{
public:
    // Both connections are named by an empty string instead of being opened on a session or system
    // bus, so the tests need no bus daemon. The vault has to exist before the base class
    // constructor runs, and a non-static member of this class would be constructed only after it.
    explicit Server(const std::string& deviceAddress)
        : cEEBusServer(QDBusConnection(QString()), QDBusConnection(QString()), vault)
    {
        configuration().m_deviceAddress = QString::fromStdString(deviceAddress);
    }
    using cEEBusServer::attachDevice;
    using cEEBusServer::setEvDescriptor;

private:
    // Static for the sake of the base constructor, and shared by all Server objects. Sharing is
    // harmless because NoVault keeps no state.
    static NoVault vault;
};
NoVault Server::vault;

// Keeps the order of the list, so comparing the result with a vector checks the sequence as well
// as the content.
std::vector<std::string> namesOf(const QList<UseCaseSupport>& list)
{
    std::vector<std::string> result;
    for (const UseCaseSupport& entry : list)
        result.push_back(entry.getUseCaseName());
    return result;
}

// An empty optional leaves the "available" field unset, which is a different input from false: the
// transfer table below expects an absent field to switch a flag on and false to switch it off.
UseCaseSupport remote(const std::string& name, std::optional<bool> available)
{
    UseCaseSupport support;
    support.setUseCaseName(name);
    if (available)
        support.setUseCaseAvailable(*available);
    return support;
}

// An empty optional means the actor carries no use case list at all. The server reports that case
// and clears the support flags, see the test of absent, empty and missing lists.
UseCaseInformationData actor(const std::string& name, std::optional<std::vector<UseCaseSupport>> useCases)
{
    UseCaseInformationData data;
    data.setActor(name);
    if (useCases)
        data.setUseCaseSupport(*useCases);
    return data;
}

// Distinguishes data that was never set (empty optional) from a list that is set but has no
// records. The server treats the two differently: the first leaves the flags alone, the second
// resets them.
UseCaseDiscovery discovery(std::optional<std::vector<UseCaseInformationData>> records)
{
    NodeManagementUseCaseData data;
    if (records)
        data.setUseCaseInformation(*records);
    return UseCaseDiscovery(data);
}

// The tests fill this struct by position with plain bools, so the member order is part of every
// expected value. Reordering members still compiles but silently changes what the tables mean;
// flags() must follow the same order.
struct Flags
{
    bool loadControl, selfConsumption, coordinated, coordinatedAvailable, billing, lpc;
    bool operator==(const Flags& o) const
    {
        return loadControl == o.loadControl && selfConsumption == o.selfConsumption && coordinated == o.coordinated &&
               coordinatedAvailable == o.coordinatedAvailable && billing == o.billing && lpc == o.lpc;
    }
};

// Lets GoogleTest print a failed comparison with readable names, each flag as 0 or 1. It has to
// stay in the namespace of Flags to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Flags& f)
{
    return out << "lc=" << f.loadControl << " sc=" << f.selfConsumption << " cc=" << f.coordinated
               << " ccAvail=" << f.coordinatedAvailable << " bill=" << f.billing << " lpc=" << f.lpc;
}

class UseCasesTest : public ::testing::Test
{
protected:
    Flags flags()
    {
        return {db.GetLoadControlHemsSupport(),         db.GetSelfConsumptionHemsSupport(),
                db.GetCoordinatedChargingHemsSupport(), db.GetCoordinatedChargingAvailable(),
                db.GetBillingHemsSupport(),             db.GetLPCSupport()};
    }
    // Gives a test a known starting point. Starting from true makes a flag that gets cleared
    // visible, starting from false one that gets set.
    void setAll(bool value)
    {
        db.SetLoadControlHemsSupport(value);
        db.SetSelfConsumptionHemsSupport(value);
        db.SetCoordinatedChargingHemsSupport(value);
        db.SetCoordinatedChargingAvailable(value);
        db.SetBillingHemsSupport(value);
        db.SetLPCSupport(value);
    }

    Server server{kOwnDevice};
    // Refers to the database inside the server above, so the server must be declared first.
    CDatabase& db{server.database()};
    stationtest::LogCapture log;
};

// PV excess mode, self consumption requested, VAS available -> the EV list.
struct EvListCase
{
    int pvMode;
    bool selfConsumption;
    bool vas;
    // Names in the exact order in which the server is expected to list them.
    std::vector<std::string> expected;
};

TEST_F(UseCasesTest, EvListFollowsPvModeSelfConsumptionAndVas)
{
    const std::string measurement = "measurementOfElectricityDuringEvCharging";
    const std::string commissioning = names::useCaseNameCommissioningConfiguration.toStdString();
    const std::string soc = "evStateOfCharge";
    // Measurement, load control, coordinated charging and commissioning appear in each row. State
    // of charge follows the VAS value. Self consumption appears in mode 2 even without a request,
    // but in mode 0 it takes both the request and VAS: the third row has it, while the last row,
    // with the request but without VAS, does not.
    const EvListCase cases[] = {
        {1, false, true, {measurement, kLoadControl, kCoordinated, commissioning, soc}},
        {0, false, false, {measurement, kLoadControl, kCoordinated, commissioning}},
        {0, true, true, {measurement, kSelfConsumption, kLoadControl, kCoordinated, commissioning, soc}},
        {2, false, false, {measurement, kSelfConsumption, kLoadControl, kCoordinated, commissioning}},
        {0, true, false, {measurement, kLoadControl, kCoordinated, commissioning}},
    };
    for (const EvListCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pv " << c.pvMode << " sc " << c.selfConsumption << " vas " << c.vas);
        // A new server for each row, so that no value set for one row can influence the next.
        Server core{kOwnDevice};
        CDatabase& fresh = core.database();
        // The table holds the mode as a plain number; the cast turns it into the enum the database
        // takes.
        fresh.SetPVExcessMode(scc::data::PVExcessMode(c.pvMode));
        fresh.SetSelfConsumptionRequested(c.selfConsumption);
        fresh.SetVASAvailable(c.vas);
        QList<UseCaseSupport> list;
        core.fillSupportedEvUseCaseList(list);
        EXPECT_EQ(namesOf(list), c.expected);
        for (const UseCaseSupport& entry : list) {
            EXPECT_TRUE(entry.getUseCaseAvailable());
            EXPECT_EQ(entry.getUseCaseDocumentSubRevision(), "release");
        }
    }
}

TEST_F(UseCasesTest, UpdateStoresBothListsAndAnnouncesTwice)
{
    QList<int> ids;
    // Connected before the update, since a signal emitted earlier would be missed. Without a
    // receiver object the lambda runs directly inside the emit, so the ids can be checked
    // afterwards without running an event loop.
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, [&](int id) { ids << id; });
    server.updateUseCaseInformation();
    QList<UseCaseSupport> evse;
    db.GetSupportedEvseUseCases(evse);
    // Must be an ASSERT: the lines below index into the list and may not run when it is shorter.
    ASSERT_EQ(evse.size(), 2);
    EXPECT_EQ(evse[0].getUseCaseName(), names::useCaseNameEVSECommissioningConfiguration.toStdString());
    EXPECT_EQ(evse[0].getUseCaseVersion(), "1.0.1");
    EXPECT_EQ(evse[0].getScenarioSupport(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(evse[1].getUseCaseName(), kBilling);
    EXPECT_EQ(evse[1].getUseCaseVersion(), "1.0.0");
    QList<UseCaseSupport> ev;
    db.GetSupportedEvUseCases(ev);
    // The test set nothing in the database. Four entries are as many as the table above expects
    // for mode 0 without request and VAS.
    EXPECT_EQ(ev.size(), 4);
    EXPECT_EQ(db.GetUseCaseVersion(), QStringLiteral("1.0.1"));
    // Checks only that both ids occur, not their order, and tolerates further signals. The number
    // of received signals is printed on failure.
    EXPECT_TRUE(ids.contains(87668) && ids.contains(87667)) << ids.size();
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Is use case evChargingSummary available: true")));
}

// The announcement as a remote energy manager receives it: three records without a car, the
// EV record at [1, 1] while the EV descriptor is set.
class AnnouncementTest : public UseCasesTest
{
protected:
    void SetUp() override
    {
        // Created before the first assertion, because GoogleTest still calls TearDown() when
        // SetUp() ends early, and TearDown() uses the link.
        link = std::make_shared<SpineLink>();
        device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &server);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        nodeManagement = std::make_shared<PrimaryNodeManagementFeature>(false);
        ASSERT_TRUE(entity0->setNodeManagementFeature(nodeManagement));
        ASSERT_TRUE(entity0->setDeviceClassificationFeature(std::make_shared<DeviceClassificationFeature>()));
        device->setPrimaryDeviceInformationEntity(entity0);
        ASSERT_TRUE(device->addEntity(std::make_shared<Entity>(cEEBusServer::kEvseEntity, EntityType::EVSE, "EVSE")));
        link->setMainDevice(device);
        ASSERT_TRUE(device->validate());
        // Only with a device attached can the server publish its records; the test without a
        // device shows the announcement being computed but not sent. The device is attached after
        // it has been completed and validated.
        server.attachDevice(device, nodeManagement);
        // The peer talks through the link's own connection handler, so the tests exchange real
        // datagrams without a network.
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
        peer->open();
    }
    void TearDown() override { link->close(); }

    // The peer announces its own use cases; the station learns the peer's device from it.
    void peerAnnounces(const std::string& useCaseInformation)
    {
        // The argument is pasted in unescaped, so it must be the text of one complete JSON object.
        // In this wire form a structure is an array of objects with one key each, which explains
        // the nested brackets in the callers.
        const std::string cmd = R"([{"function":"nodeManagementUseCaseData"},{"nodeManagementUseCaseData":[)" +
                                useCaseInformation + "]}]";
        peer->sendText(peer->datagram("notify", R"({"entity":[0]},{"feature":0})", R"({"entity":[0]},{"feature":0})",
                                      cmd, nullptr));
    }
    // A use-case notify with that many records.
    std::optional<json> announcement(std::size_t records)
    {
        // The record count is part of the condition, so an earlier notify with three records
        // cannot be mistaken for the one with four that is sent once a car is present.
        return peer->waitFor([&](const json& d) {
            return eebustest::classifier(d) == "notify" && eebustest::dataName(d) == "nodeManagementUseCaseData" &&
                   actors(d).size() == records;
        });
    }
    // Returns one pair of actor name and address for each record, in the order received. A
    // datagram without use case information gives an empty vector. A record lacking a part still
    // gives a pair, with an empty name or a null address, so the size always equals the number of
    // records.
    static std::vector<std::pair<std::string, json>> actors(const json& datagram)
    {
        std::vector<std::pair<std::string, json>> result;
        const json* data = eebustest::data(datagram);
        const json* information = data ? eebustest::element(*data, "useCaseInformation") : nullptr;
        if (!information)
            return result;
        for (const json& record : *information) {
            const json* name = eebustest::element(record, "actor");
            const json* address = eebustest::element(record, "address");
            result.emplace_back(name ? name->get<std::string>() : "", address ? *address : json());
        }
        return result;
    }

    // Members are released in reverse order, the peer first and the link last. The server, whose
    // address was given to the device, belongs to the base fixture and is destroyed after them.
    std::shared_ptr<SpineLink> link;
    std::shared_ptr<SmartDevice> device;
    std::shared_ptr<PrimaryNodeManagementFeature> nodeManagement;
    std::unique_ptr<eebustest::SpinePeer> peer;
};

TEST_F(AnnouncementTest, PeerReceivesThreeRecordsWithoutCarAndTheEvRecordWithIt)
{
    // The entry has no "available" field, which counts as available, so the LPC flag turns true.
    peerAnnounces(R"({"useCaseInformation":[[{"actor":"CEM"},{"useCaseSupport":[[{"useCaseName":")" + kLpc +
                  R"("}]]}]]})");
    // The peer's datagram is handled asynchronously. The flag is the visible sign that the station
    // has processed it, and only then does the test ask for an announcement.
    ASSERT_TRUE(stationtest::waitForEvents([&] { return db.GetLPCSupport(); }, 5000));
    server.updateUseCaseInformation();

    server.onSetUCData();
    auto announced = announcement(3);
    ASSERT_TRUE(announced);
    auto records = actors(*announced);
    ASSERT_EQ(records.size(), 3u) << announced->dump();
    EXPECT_EQ(records[0].first, "EVSE");
    EXPECT_EQ(records[1].first, "ControllableSystem");
    EXPECT_EQ(records[2].first, "MonitoredUnit");
    const json* entity = eebustest::element(records[0].second, "entity");
    ASSERT_TRUE(entity);
    // Entity 1 is the EVSE. The EV record checked further down has [1, 1], an entity below it.
    EXPECT_EQ(*entity, json::array({1}));
    const json* deviceAddress = eebustest::element(records[2].second, "device");
    ASSERT_TRUE(deviceAddress);
    EXPECT_EQ(*deviceAddress, kOwnDevice);

    // The descriptor alone is not what the test waits for: the announcement is requested again,
    // and the new one must contain the EV record in addition to the three before, at the end.
    server.setEvDescriptor(true);
    server.onSetUCData();
    announced = announcement(4);
    ASSERT_TRUE(announced);
    records = actors(*announced);
    ASSERT_EQ(records.size(), 4u) << announced->dump();
    EXPECT_EQ(records[3].first, names::useCaseNameActorEV.toStdString());
    // Looked up again because assigning to records replaced the JSON that the earlier pointer came
    // from.
    entity = eebustest::element(records[3].second, "entity");
    ASSERT_TRUE(entity);
    EXPECT_EQ(*entity, json::array({1, 1}));
    EXPECT_TRUE(log.contains(QStringLiteral("[cEEBusServer] Add EV UC ") + names::useCaseNameLoadControl +
                             QStringLiteral(" as supported")));
    // The records carry the texts the node management holds.
    EXPECT_EQ(nodeManagement->getUseCaseData().getUseCaseInformation().size(), 4u);
}

// This fixture never attaches a device, so there is nothing to publish to. The result can still be
// read from the server and has the three records expected without a car.
TEST_F(UseCasesTest, AnnouncementWithoutDeviceIsComputedAndDropped)
{
    server.onSetUCData();
    EXPECT_EQ(server.useCaseAnnouncement().getUseCaseInformation().size(), 3u);
}

// One remote use case, with "available" present or absent, into the flags.
struct TransferCase
{
    std::string name;
    std::optional<bool> available;
    Flags expected; // from all flags false, or all true when available is false
    // A null pointer means that the log is not checked for this row.
    const char* line;
};

TEST_F(UseCasesTest, EachRemoteUseCaseSetsItsOwnFlags)
{
    // In the second row all flags start true and only load control may drop; in the first all
    // start false and only load control may rise. Coordinated charging is the one name that moves
    // two flags, support and availability. The unknown name in the last row changes nothing and is
    // only logged.
    const TransferCase cases[] = {
        {kLoadControl, std::nullopt, {true, false, false, false, false, false}, "[EEBus Server] Load Control HEMS available"},
        {kLoadControl, false, {false, true, true, true, true, true},
         "[EEBus Server] Load Control HEMS Availability Changed to false"},
        {kSelfConsumption, std::nullopt, {false, true, false, false, false, false}, nullptr},
        {kSelfConsumption, true, {false, true, false, false, false, false},
         "[EEBus Server] Self Consumption HEMS Availability Changed to true"},
        {kLpc, std::nullopt, {false, false, false, false, false, true}, "[EEBus Server] LPC Availability Changed to true"},
        {kLpc, false, {true, true, true, true, true, false}, "[EEBus Server] LPC Availability Changed to false"},
        {kCoordinated, std::nullopt, {false, false, true, true, false, false}, nullptr},
        {kCoordinated, false, {true, true, false, false, true, true},
         "[EEBus Server] Coordinated Charging HEMS Availability Changed to false"},
        {kBilling, true, {false, false, false, false, true, false}, "[EEBus Server] Billing HEMS Availability Changed to true"},
        {"monitoringOfPowerConsumption", true, {false, false, false, false, false, false},
         "[EEBus Server] Not a known or interesting Use Case Name monitoringOfPowerConsumption"},
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name + (c.available ? (*c.available ? " true" : " false") : " absent"));
        // True only when the optional holds false; an absent value compares unequal. Writing
        // !c.available instead would also start the "absent" rows from true, where a flag being
        // switched on could not be seen.
        setAll(c.available == false);
        // Otherwise a line logged for an earlier row could satisfy the check of this one.
        log.clear();
        server.onUseCaseDiscovery("any", discovery(std::vector{actor("CEM", std::vector{remote(c.name, c.available)})}));
        EXPECT_EQ(flags(), c.expected);
        if (c.line)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << qPrintable(log.dump());
    }
}

TEST_F(UseCasesTest, LaterEntryWinsAndUnmentionedFlagsStay)
{
    db.SetBillingHemsSupport(true);
    server.onUseCaseDiscovery(
        "any", discovery(std::vector{actor("CEM", std::vector{remote(kLoadControl, true), remote(kLpc, true)}),
                                     actor("GridGuard", std::vector{remote(kLoadControl, false)})}));
    // Load control is switched on by the first actor and off by the second, so it ends false: the
    // flags are shared by all actors and entries are applied in order. LPC stays on from the first
    // actor, and billing keeps the value set before the discovery because no entry names it.
    EXPECT_EQ(flags(), (Flags{false, false, false, false, true, true}));
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] GridGuard")));
}

TEST_F(UseCasesTest, HemsSupportJsonFollowsTheDiscovery)
{
    server.onUseCaseDiscovery("any", discovery(std::vector{actor("CEM", std::vector{remote(kCoordinated, true),
                                                                                   remote(kBilling, std::nullopt)})}));
    // Compared as exact text, so key order and compact formatting count. Billing was sent without
    // "available" and still reads true; the two use cases the peer did not mention read false.
    EXPECT_EQ(server.propJsonHemsUseCaseInfo(),
              QStringLiteral("{\"coordinatedEvCharging\":true,\"evChargingSummary\":true,"
                             "\"optimizationOfSelfConsumptionDuringEvCharging\":false,"
                             "\"overloadProtectionByEvChargingCurrentCurtailment\":false}"));
}

TEST_F(UseCasesTest, AbsentEmptyAndMissingListsOfRemoteData)
{
    // Starts from true so that the difference between "left alone" and "reset" shows in the
    // comparisons below.
    setAll(true);
    server.onUseCaseDiscovery("any", discovery(std::nullopt));
    EXPECT_EQ(flags(), (Flags{true, true, true, true, true, true}));
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Data not set")));

    // The type is spelled out on purpose: a bare {} would produce an empty optional and repeat the
    // case above instead of passing a list without records.
    server.onUseCaseDiscovery("any", discovery(std::vector<UseCaseInformationData>{}));
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] No Use Case Information Data")));
    // The reset leaves the coordinated-charging-available value alone.
    EXPECT_EQ(flags(), (Flags{false, false, false, true, false, false}));

    // The second actor without a list clears what the first one set.
    server.onUseCaseDiscovery("any", discovery(std::vector{actor("CEM", std::vector{remote(kLpc, true)}),
                                                          actor("EnergyGuard", std::nullopt)}));
    // Proves that the first actor did switch LPC on. Without this check the final false could just
    // as well be left over from the reset in the previous step.
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] LPC Availability Changed to true")));
    EXPECT_TRUE(log.contains(QStringLiteral("[EEBus Server] Supported Use Cases not set for actor EnergyGuard")));
    EXPECT_FALSE(db.GetLPCSupport());
}

} // namespace

namespace {

// The bill powers on a clock stepped by hand.
class BillPowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member now on each call, so update() moves the time by a simple
        // assignment. The clock is set before the reset so that the reference times start at the
        // stepped time; the expected powers are measured from there.
        core.setClock([this] { return now; });
        core.resetBillCalculations();
    }
    // One bill update as the server core runs it: grid power first, then the self-produced
    // power limited by it.
    std::pair<double, double> update(int atSeconds, double grid, double self)
    {
        // Time and both readings must be in place before the calculation. The readings are running
        // totals, and power is their growth scaled to an hour. The first result covers the growth
        // of both readings together, the second that of the self-produced one, with the first
        // result as its upper limit, hence the fixed order of the calls.
        now = start.addSecs(atSeconds);
        db.SetGridElectricPercentage(grid);
        db.SetSelfProducedEnergyPercentage(self);
        const double gridPower = core.calculatePowerFromBill();
        return {gridPower, core.calculateSelfGenPowerFromBill(gridPower)};
    }

    // A fixed time in UTC keeps the results independent of the day and the local time zone.
    const QDateTime start = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    // Declared after start, which initializes it, and before the server, whose clock reads it.
    QDateTime now = start;
    Server core{kOwnDevice};
    CDatabase& db{core.database()};
    stationtest::LogCapture log;
};

TEST_F(BillPowerTest, WorkedExampleThenUnchangedEnergies)
{
    // Half an hour passes and the readings grow by 2000 and 1000. Scaled to an hour that is 3000 *
    // 2 = 6000 in total and 1000 * 2 = 2000 self-produced.
    EXPECT_EQ(update(1800, 2000, 1000), std::make_pair(6000.0, 2000.0));
    // Unchanged energies: no power, both reference times move on.
    EXPECT_EQ(update(3600, 2000, 1000), std::make_pair(0.0, 0.0));
    // Growth of 600 and 300 within the last 1800 s gives 900 * 2 = 1800 and 300 * 2 = 600. Had the
    // reference times stayed at 1800 s, the interval would be an hour and the results only 900 and
    // 300.
    EXPECT_EQ(update(5400, 2600, 1300), std::make_pair(1800.0, 600.0));
}

TEST_F(BillPowerTest, FirstReadingInTheSameSecondGivesNoPowerButIsTakenOver)
{
    // No time has passed since the reset, so there is no interval to divide by and both powers are
    // 0. The readings 500 and 100 nevertheless become the base for the next update, which yields
    // 1000 + 500 = 1500; measured from zero it would be 2100.
    EXPECT_EQ(update(0, 500, 100), std::make_pair(0.0, 0.0));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticPowerCurve] Initial Read of GridPower")));
    // Measured from that reading, not from zero.
    EXPECT_EQ(update(3600, 1500, 600), std::make_pair(1500.0, 500.0));
}

TEST_F(BillPowerTest, SelfProducedPowerIsClampedToTheGridPower)
{
    // All of it self-produced, but the grid share fell back: the total grew by 100 only.
    EXPECT_EQ(update(3600, 1000, 1000), std::make_pair(2000.0, 1000.0));
    // The total goes from 2000 to 2100, which is 100 over one hour. The self-produced reading
    // alone grew by 1100, more than the total, so its power is cut to 100.
    EXPECT_EQ(update(7200, 0, 2100), std::make_pair(100.0, 100.0));
    EXPECT_TRUE(log.contains(QStringLiteral("[ChargeStatisticPowerCurve] Limit converted PV Power Sum to 100")));
}

TEST_F(BillPowerTest, EnergiesBackToZeroRestartFromTheLastPositiveReading)
{
    // Only sets the starting point; its result of 1500 and 500 is not of interest here.
    update(3600, 1000, 500);
    EXPECT_EQ(update(5400, 0, 0), std::make_pair(0.0, 0.0));
    // The reference times stayed at 3600 s; the previous energies are 0 again.
    EXPECT_EQ(update(7200, 300, 100), std::make_pair(400.0, 100.0));
}

} // namespace
