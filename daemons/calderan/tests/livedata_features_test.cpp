// The measurement and electrical-connection features of the EVSE and EV entities: the lists
// they build from the provider, and on the stack stand-in's link a scripted energy manager
// that reads, subscribes and collects the notifications.
#include "LiveDataFakes.h"

#include "spine/cElectricalConnection.h"
#include "spine/cPhaseMeasurement.h"

#include "SpinePeer.h"
#include "stationtest/LogCapture.h"

#include <QElapsedTimer>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;

namespace {

const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";

// The map the co-processor reader builds for the detected phases.
QList<cCurrentMeasurementId> idMap(int phases)
{
    const QString names[] = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    QList<cCurrentMeasurementId> map;
    for (int i = 0; i < phases; ++i) {
        map.append({eMeasurementIds(eCurrentL1 + i), names[i], QStringLiteral("current"), QStringLiteral("A"),
                    QStringLiteral("acCurrent"), 6, 30});
        map.append({eMeasurementIds(ePowerL1 + i), names[i], QStringLiteral("power"), QStringLiteral("W"),
                    QStringLiteral("acPower"), 65534, 65534});
    }
    const QString set = phases == 1 ? QStringLiteral("L1") : phases == 2 ? QStringLiteral("L12") : QStringLiteral("L123");
    map.append({eChargedEnergy, set, QStringLiteral("energy"), QStringLiteral("Wh"), QStringLiteral("charge"), 65534, 65534});
    map.append({eAcPowerTotal, set, QStringLiteral("power"), QStringLiteral("W"), QStringLiteral("acPowerTotal"), 65534, 65534});
    return map;
}

class Provider : public CDatabase
{
public:
    Provider() : CDatabase(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>()) {}
    // A station of that many phases at 230 V on L1, 16 A accumulated maximum, no car minimum.
    void station(int phases)
    {
        SetElectricalConnectionIdMap(idMap(phases));
        SetNumberOfConnectedPhases(phases);
        SetVoltsL1(230);
        SetSystemCurrentMax(16);
        SetCarCurrentMinMax(-1, 30);
    }
};

// A copy: the lists are walked after the command is gone.
template <typename Data>
Data dataOf(const Cmd& cmd)
{
    auto data = cmd.getDataAs<Data>();
    EXPECT_TRUE(data);
    return data ? *data : Data();
}

double number(const ScaledNumber& n)
{
    return ZezScaledNumber(n).toDouble();
}

// ---- measurements, as built ----

std::vector<uint32_t> descriptionIds(cMeasurementFeature& feature)
{
    std::vector<uint32_t> ids;
    const auto list = dataOf<MeasurementDescriptionListData>(feature.createDescriptionListResponse());
    for (const auto& d : list.getMeasurementDescriptionData())
        ids.push_back(d.getMeasurementId());
    return ids;
}

std::map<uint32_t, MeasurementData> entries(cMeasurementFeature& feature)
{
    std::map<uint32_t, MeasurementData> all;
    const auto list = dataOf<MeasurementListData>(feature.createListDataResponse());
    for (const auto& d : list.getMeasurementData())
        all[d.getMeasurementId()] = d;
    return all;
}

TEST(Measurements, EvDescribesEveryMapEntryWithTotalPowerAs20AndSocWhileAvailable)
{
    Provider db;
    cPhaseMeasurement ev(db);
    db.station(3);
    EXPECT_EQ(descriptionIds(ev), (std::vector<uint32_t>{1, 4, 2, 5, 3, 6, 7, 20}));
    db.SetVASAvailable(true);
    EXPECT_EQ(descriptionIds(ev), (std::vector<uint32_t>{1, 4, 2, 5, 3, 6, 7, 20, 9}));
    const auto soc = dataOf<MeasurementDescriptionListData>(ev.createDescriptionListResponse())
                         .getMeasurementDescriptionData()
                         .back();
    EXPECT_EQ(soc.getMeasurementType(), MeasurementType::percentage);
    EXPECT_EQ(soc.getUnit(), UnitOfMeasurement::pct);
    EXPECT_EQ(soc.getScopeType(), ScopeType::stateOfCharge);
    db.station(1);
    db.SetVASAvailable(false);
    EXPECT_EQ(descriptionIds(ev), (std::vector<uint32_t>{1, 4, 7, 20}));

    cPhaseMeasurementEvse evse(db);
    EXPECT_EQ(descriptionIds(evse), (std::vector<uint32_t>{8}));
    const auto total = dataOf<MeasurementDescriptionListData>(evse.createDescriptionListResponse())
                           .getMeasurementDescriptionData()
                           .front();
    EXPECT_EQ(total.getScopeType(), ScopeType::acPowerTotal);
    EXPECT_EQ(total.getUnit(), UnitOfMeasurement::W);
    db.SetElectricalConnectionIdMap({});
    EXPECT_TRUE(descriptionIds(evse).empty());
}

TEST(Measurements, ValuesStateOfChargeAndTimestamps)
{
    Provider db;
    db.station(3);
    db.SetMeasurementList({cMeasurement(1, 11.5), cMeasurement(4, 2645), cMeasurement(8, 7935.25)});
    cPhaseMeasurement ev(db);
    cPhaseMeasurementEvse evse(db);

    const auto evseEntries = entries(evse);
    ASSERT_EQ(evseEntries.size(), 1u);
    const MeasurementData& total = evseEntries.at(8);
    EXPECT_EQ(number(total.getValue()), 7935.25);
    EXPECT_EQ(total.getValueSource(), MeasurementValueSource::measuredValue);
    EXPECT_EQ(total.getValueState(), MeasurementValueState::normal);

    auto evEntries = entries(ev);
    EXPECT_EQ(evEntries.count(8), 0u);
    EXPECT_EQ(number(evEntries.at(20).getValue()), 7935.25);
    EXPECT_EQ(evEntries.at(1).getValue().getNumber(), 115);
    EXPECT_EQ(evEntries.at(1).getValue().getScale(), -1);
    EXPECT_FALSE(evEntries.at(1).isValueStateSet());
    QList<cMeasurement> stored;
    db.GetMeasurementList(stored);
    EXPECT_EQ(evEntries.at(1).getTimestamp(),
              stored.at(0).timestamp().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString());

    struct Row
    {
        int soc;
        bool available;
        bool listed;
    };
    for (const Row& row : {Row{-1, true, false}, Row{0, true, true}, Row{100, true, true}, Row{101, true, false},
                           Row{50, false, false}}) {
        db.SetVASAvailable(row.available);
        db.SetVASSoc(row.soc);
        evEntries = entries(ev);
        EXPECT_EQ(evEntries.count(9), row.listed ? 1u : 0u) << row.soc;
        if (row.listed) {
            EXPECT_EQ(number(evEntries.at(9).getValue()), row.soc);
            EXPECT_EQ(evEntries.at(9).getValueSource(), MeasurementValueSource::calculatedValue);
        }
    }
}

// ---- electrical connection, as built ----

struct ValueSet
{
    uint32_t parameter;
    double min, max, discrete;
};

std::vector<ValueSet> valueSets(cElectricalConnectionFeature& feature)
{
    std::vector<ValueSet> sets;
    const auto list = dataOf<ElectricalConnectionPermittedValueSetListData>(feature.createPermittedValueListResponse());
    for (const auto& s : list.getElectricalConnectionPermittedValueSetData()) {
        EXPECT_EQ(s.getElectricalConnectionId(), 0u);
        const auto& set = s.getPermittedValueSet().at(0);
        sets.push_back({s.getParameterId(), number(set.getRange().at(0).getMin()), number(set.getRange().at(0).getMax()),
                        number(set.getValue().at(0))});
    }
    return sets;
}

std::string text(const std::vector<ValueSet>& sets)
{
    std::string out;
    for (const ValueSet& s : sets)
        out += std::to_string(s.parameter) + ":" + std::to_string(s.min) + "-" + std::to_string(s.max) + "/" +
               std::to_string(s.discrete) + " ";
    return out;
}

struct PermittedCase
{
    const char* name;
    double carMin;     // negative: none
    double vasMin;     // negative: none
    bool phaseSwitch;
    const char* evse;  // expected sets
    const char* ev;
};

class Permitted : public ::testing::TestWithParam<PermittedCase>
{
};

TEST_P(Permitted, CurrentsPerPhaseAndThePowerFrame)
{
    const PermittedCase& c = GetParam();
    Provider db;
    db.station(3);
    db.SetCarCurrentMinMax(c.carMin, 30);
    db.SetVASMinPower(c.vasMin);
    db.SetPhaseSwitchEnabled(c.phaseSwitch);
    db.SetCarMinLimitValue(0.1);
    cElectricalConnectionEvse evse(db);
    cElectricalConnection ev(db);
    EXPECT_EQ(text(valueSets(evse)), c.evse);
    EXPECT_EQ(text(valueSets(ev)), c.ev);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Permitted,
    ::testing::Values(
        PermittedCase{"plain", -1, -1, false,
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "8:4140.000000-11040.000000/0.100000 ",
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "20:4140.000000-11040.000000/0.100000 "},
        PermittedCase{"phaseSwitch", -1, -1, true,
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "8:4140.000000-11040.000000/0.100000 ",
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "20:1380.000000-11040.000000/0.100000 "},
        PermittedCase{"vasMinimum", -1, 2000, false,
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "8:2000.000000-11040.000000/0.100000 ",
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "20:2000.000000-11040.000000/0.100000 "},
        PermittedCase{"vasMinimumWithPhaseSwitch", -1, 2000, true,
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "8:2000.000000-11040.000000/0.100000 ",
                      "1:6.000000-16.000000/0.100000 3:6.000000-16.000000/0.100000 5:6.000000-16.000000/0.100000 "
                      "20:1380.000000-11040.000000/0.100000 "},
        PermittedCase{"carMinimum", 8, -1, false,
                      "1:8.000000-16.000000/0.100000 3:8.000000-16.000000/0.100000 5:8.000000-16.000000/0.100000 "
                      "8:5520.000000-11040.000000/0.100000 ",
                      "1:8.000000-16.000000/0.100000 3:8.000000-16.000000/0.100000 5:8.000000-16.000000/0.100000 "
                      "20:5520.000000-11040.000000/0.100000 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ElectricalConnection, DescriptionsParametersAndCharacteristics)
{
    Provider db;
    db.station(3);
    cElectricalConnectionEvse evse(db);
    cElectricalConnection ev(db);

    const auto description = dataOf<ElectricalConnectionDescriptionListData>(ev.createDescriptionListResponse())
                                 .getElectricalConnectionDescriptionData();
    ASSERT_EQ(description.size(), 1u);
    EXPECT_EQ(description[0].getAcConnectedPhases(), 3u);
    EXPECT_EQ(description[0].getPowerSupplyType(), ElectricalConnectionVoltageType::ac);
    EXPECT_EQ(description[0].getPositiveEnergyDirection(), EnergyDirection::consume);

    auto parameters = [](cElectricalConnectionFeature& f) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const auto list = dataOf<ElectricalConnectionParameterDescriptionListData>(f.createParameterListResponse());
        for (const auto& p : list.getElectricalConnectionParameterDescriptionData())
            out.emplace_back(p.getParameterId(), p.getMeasurementId());
        return out;
    };
    EXPECT_EQ(parameters(evse), (std::vector<std::pair<uint32_t, uint32_t>>{{8, 8}}));
    EXPECT_EQ(parameters(ev), (std::vector<std::pair<uint32_t, uint32_t>>{
                                  {1, 1}, {2, 4}, {3, 2}, {4, 5}, {5, 3}, {6, 6}, {7, 7}, {20, 20}}));
    const auto evseTotal = dataOf<ElectricalConnectionParameterDescriptionListData>(evse.createParameterListResponse())
                               .getElectricalConnectionParameterDescriptionData()[0];
    EXPECT_EQ(evseTotal.getScopeType(), ScopeType::acPowerTotal);
    EXPECT_EQ(evseTotal.getAcMeasuredPhases(), ElectricalConnectionPhaseName::abc);
    const auto scenario4 = dataOf<ElectricalConnectionParameterDescriptionListData>(ev.createParameterListResponse())
                               .getElectricalConnectionParameterDescriptionData()
                               .back();
    EXPECT_EQ(scenario4.getAcMeasuredPhases(), ElectricalConnectionPhaseName::abc);
    EXPECT_FALSE(scenario4.isScopeTypeSet());

    const auto characteristics =
        dataOf<ElectricalConnectionCharacteristicListData>(cElectricalConnectionFeature::createCharacteristicsListResponse(db));
    ASSERT_EQ(characteristics.getElectricalConnectionCharacteristicData().size(), 2u);
    for (const auto& c : characteristics.getElectricalConnectionCharacteristicData()) {
        EXPECT_EQ(number(c.getValue()), 11040.0);
        EXPECT_EQ(c.getElectricalConnectionId(), 1u);
        EXPECT_EQ(c.getParameterId(), 1u);
        EXPECT_TRUE(c.getCharacteristicId() == 1 ? c.getCharacteristicType() == ElectricalConnectionCharacteristicType::powerConsumptionNominalMax
                                                 : c.getCharacteristicType() == ElectricalConnectionCharacteristicType::contractualConsumptionNominalMax);
    }

    // One phase: scenario 4 is measured on phase a, the connection has one phase.
    db.station(1);
    EXPECT_EQ(dataOf<ElectricalConnectionParameterDescriptionListData>(ev.createParameterListResponse())
                  .getElectricalConnectionParameterDescriptionData()
                  .back()
                  .getAcMeasuredPhases(),
              ElectricalConnectionPhaseName::a);
    EXPECT_EQ(dataOf<ElectricalConnectionDescriptionListData>(evse.createDescriptionListResponse())
                  .getElectricalConnectionDescriptionData()[0]
                  .getAcConnectedPhases(),
              1u);
    // Without a map only the power frame is left.
    db.SetElectricalConnectionIdMap({});
    EXPECT_EQ(text(valueSets(evse)), "8:0.000000-0.000000/0.100000 ");
}

// ---- on the link, with a scripted energy manager ----

class FeaturesOnLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        link = std::make_shared<SpineLink>();
        device = std::make_shared<SmartDevice>(eebustest::chargingStationDescription(kOwnDevice), &callbacks);
        auto entity0 = std::make_shared<PrimaryDeviceInformationEntity>();
        ASSERT_TRUE(entity0->setNodeManagementFeature(std::make_shared<PrimaryNodeManagementFeature>(false)));
        ASSERT_TRUE(entity0->setDeviceClassificationFeature(std::make_shared<DeviceClassificationFeature>()));
        device->setPrimaryDeviceInformationEntity(entity0);
        auto evse = std::make_shared<Entity>(std::vector<uint32_t>{1}, EntityType::EVSE, "EVSE");
        auto ev = std::make_shared<Entity>(std::vector<uint32_t>{1, 1}, EntityType::EV, "EV");
        ASSERT_TRUE(device->addEntity(evse));
        ASSERT_TRUE(device->addEntity(ev));
        evseMeasurement = std::make_shared<cPhaseMeasurementEvse>(db);
        evseConnection = std::make_shared<cElectricalConnectionEvse>(db);
        evMeasurement = std::make_shared<cPhaseMeasurement>(db);
        evConnection = std::make_shared<cElectricalConnection>(db);
        ASSERT_TRUE(evse->addFeature(evseMeasurement));
        ASSERT_TRUE(evse->addFeature(evseConnection));
        ASSERT_TRUE(ev->addFeature(evConnection));
        ASSERT_TRUE(ev->addFeature(evMeasurement));
        for (QObject* f : std::initializer_list<QObject*>{evseMeasurement.get(), evseConnection.get(),
                                                          evMeasurement.get(), evConnection.get()})
            QObject::connect(&db, SIGNAL(sigUpdatedDatabaseData(int)), f, SLOT(onUpdateDatabaseData(int)));
        link->setMainDevice(device);
        ASSERT_TRUE(device->validate());
        ASSERT_TRUE(device->initialize());
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
        peer->open();
        db.station(3);
    }
    void TearDown() override { link->close(); }

    std::optional<json> ask(const std::string& cls, const std::string& destination, const std::string& cmd,
                            int waitMs = 3000)
    {
        uint64_t counter = 0;
        peer->sendText(peer->datagram(cls, R"({"entity":[1]},{"feature":2})", destination, cmd, &counter));
        return peer->waitFor(
            [&](const json& d) {
                const json* h = eebustest::header(d);
                const json* ref = h ? eebustest::element(*h, "msgCounterReference") : nullptr;
                return ref && *ref == counter;
            },
            waitMs);
    }
    // A node-management call (subscription or binding) for the station's feature; its error number.
    int nodeManagement(const std::string& kind, const std::string& entity, int feature, const std::string& type)
    {
        const std::string server = R"([{"device":")" + kOwnDevice + R"("},{"entity":)" + entity + R"(},{"feature":)" +
                                   std::to_string(feature) + "}]";
        const std::string client = R"([{"device":")" + kPeerDevice + R"("},{"entity":[1]},{"feature":2}])";
        const bool subscription = kind == "subscription";
        const std::string cmd = std::string(R"([{")") +
                                (subscription ? "nodeManagementSubscriptionRequestCall" : "nodeManagementBindingRequestCall") +
                                R"(":[{")" + (subscription ? "subscriptionRequest" : "bindingRequest") +
                                R"(":[{"clientAddress":)" + client + R"(},{"serverAddress":)" + server +
                                R"(},{"serverFeatureType":")" + type + R"("}]}]}])";
        const auto answer = ask("call", R"({"entity":[0]},{"feature":0})", cmd);
        if (!answer || eebustest::classifier(*answer) != "result")
            return -1;
        const json* n = eebustest::element(*eebustest::data(*answer), "errorNumber");
        return n ? n->get<int>() : -2;
    }
    int notifications(const std::string& name) const
    {
        int n = 0;
        for (const json& d : peer->received())
            n += eebustest::classifier(d) == "notify" && eebustest::dataName(d) == name;
        return n;
    }
    bool waitNotifications(const std::string& name, int count, int timeoutMs = 3000)
    {
        return stationtest::waitFor([&] { return notifications(name) >= count; }, timeoutMs);
    }

    Provider db;
    DeviceCallbackInterface callbacks;
    std::shared_ptr<SpineLink> link;
    std::shared_ptr<SmartDevice> device;
    std::shared_ptr<cPhaseMeasurementEvse> evseMeasurement;
    std::shared_ptr<cElectricalConnectionEvse> evseConnection;
    std::shared_ptr<cPhaseMeasurement> evMeasurement;
    std::shared_ptr<cElectricalConnection> evConnection;
    std::unique_ptr<eebustest::SpinePeer> peer;
};

TEST_F(FeaturesOnLink, ReadsAreAnsweredAndWritesAndBindingsRefused)
{
    db.SetMeasurementList({cMeasurement(8, 11040)});
    const auto answer = ask("read", R"({"entity":[1]},{"feature":8})",
                            R"([{"function":"measurementListData"},{"measurementListData":[]}])");
    ASSERT_TRUE(answer);
    EXPECT_EQ(eebustest::classifier(*answer), "reply");
    const json* list = eebustest::element(*eebustest::data(*answer), "measurementData");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(*eebustest::element((*list)[0], "measurementId"), 8);
    EXPECT_EQ(*eebustest::element((*list)[0], "valueSource"), "measuredValue");
    EXPECT_EQ(*eebustest::element((*list)[0], "valueState"), "normal");
    EXPECT_EQ(*eebustest::element(*eebustest::element((*list)[0], "value"), "number"), 11040);

    const auto characteristics = ask("read", R"({"entity":[1,1]},{"feature":2})",
        R"([{"function":"electricalConnectionCharacteristicListData"},{"electricalConnectionCharacteristicListData":[]}])");
    ASSERT_TRUE(characteristics);
    EXPECT_EQ(eebustest::dataName(*characteristics), "electricalConnectionCharacteristicListData");

    const auto write = ask("write", R"({"entity":[1,1]},{"feature":3})",
                           R"([{"function":"measurementListData"},{"measurementListData":[]}])");
    ASSERT_TRUE(write);
    EXPECT_EQ(*eebustest::element(*eebustest::data(*write), "errorNumber"), 1);

    stationtest::LogCapture log;
    EXPECT_NE(nodeManagement("binding", "[1]", 9, "ElectricalConnection"), 0);
    EXPECT_NE(nodeManagement("binding", "[1,1]", 3, "Measurement"), 0);
    EXPECT_EQ(log.count(QStringLiteral("Binding not supported:  \"") + QString::fromStdString(kPeerDevice) + QStringLiteral("\"")), 2);
    EXPECT_EQ(nodeManagement("subscription", "[1]", 9, "ElectricalConnection"), 0);
}

TEST_F(FeaturesOnLink, MeasurementUpdatesAtMostOncePerSecondStateOfChargeAtOnce)
{
    ASSERT_EQ(nodeManagement("subscription", "[1]", 8, "Measurement"), 0);
    const std::string name = "measurementListData";
    // The throttle starts with the feature: wait until it has existed a second.
    QElapsedTimer clock;
    clock.start();
    stationtest::waitFor([&] { return clock.elapsed() > 1100; }, 2000);
    db.SetMeasurementList({cMeasurement(8, 1000)});
    ASSERT_TRUE(waitNotifications(name, 1));
    clock.restart();
    stationtest::waitFor([&] { return clock.elapsed() >= 300; }, 1000);
    db.SetMeasurementList({cMeasurement(8, 1100)}); // 300 ms later: dropped
    db.SetVASSoc(40);                                // not throttled
    ASSERT_TRUE(waitNotifications(name, 2));
    stationtest::waitFor([&] { return clock.elapsed() >= 1200; }, 2000);
    EXPECT_EQ(notifications(name), 2); // the dropped update was not sent later
    db.SetMeasurementList({cMeasurement(8, 1200)}); // 1200 ms after the first: sent
    ASSERT_TRUE(waitNotifications(name, 3));

    // A storm for 1.5 s: at most one more notification per started second.
    QElapsedTimer storm;
    storm.start();
    int n = 0;
    while (storm.elapsed() < 1500) {
        db.SetMeasurementList({cMeasurement(8, 1300 + n++)});
        QCoreApplication::processEvents();
    }
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_LE(notifications(name), 5) << n << " updates";
    EXPECT_GE(notifications(name), 4);
}

TEST_F(FeaturesOnLink, ElectricalConnectionNotifiesItsListsOnTheirUpdates)
{
    ASSERT_EQ(nodeManagement("subscription", "[1,1]", 2, "ElectricalConnection"), 0);
    stationtest::LogCapture log;
    db.SetSystemCurrentMax(10);
    ASSERT_TRUE(waitNotifications("electricalConnectionPermittedValueSetListData", 1));
    EXPECT_TRUE(log.contains(QStringLiteral("[cElectricalConnection] Accumulated Min/Max changed")));
    db.SetAsymmectricalChargingSupported(true);
    ASSERT_TRUE(waitNotifications("electricalConnectionPermittedValueSetListData", 2));
    db.SetElectricalConnectionIdMap(idMap(2));
    ASSERT_TRUE(waitNotifications("electricalConnectionPermittedValueSetListData", 3));
    EXPECT_EQ(notifications("electricalConnectionDescriptionListData"), 1);
    EXPECT_EQ(notifications("electricalConnectionParameterDescriptionListData"), 1);
    EXPECT_EQ(notifications("electricalConnectionCharacteristicListData"), 0);
}

} // namespace
