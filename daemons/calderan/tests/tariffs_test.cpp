// Plans, tariffs and bills on the stand-in's SPINE link: a scripted energy manager writes time
// series, tier descriptions, incentive tables and bills as hand-written SPINE JSON into the
// EV's time series and incentive table features and the EVSE's bill feature, all on a real
// provider, and reads the answers and notifications with its own parser.
#include "provider/CDatabase.h"
#include "spine/CBillEVSE_Server.h"
#include "spine/cFeatureIncentiveTable.h"
#include "spine/cFeatureTimeSeries.h"

#include "ManualLpcClock.h"
#include "SpinePeer.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zez_datagram;
using namespace zez_spine;
using eebustest::json;

namespace {

// Drives the time series, incentive table and bill features through SPINE text. Small builders
// nest JSON fragments into commands, the fixture sends them from a scripted peer and waits for the
// matching answer, and the checks look at that answer, the provider, the log or a later
// notification. The provider holds the shared state and its update signal tells the features of
// changes; a test that changes it directly has to let that signal arrive, by settle() or by
// waiting for a notification, before it checks a feature. The bill tests also use a manual clock,
// so minutes pass by advance().
const std::string kOwnDevice = "d:_i:48213_B-A1";
const std::string kPeerDevice = "d:_i:47110_HEMS-1";
// An address without its device and without the enclosing brackets, ready to be spliced in by the
// peer's datagram(). The feature numbers are not assigned in SetUp(); they have to match those the
// features bring along.
const std::string kTimeSeries = R"({"entity":[1,1]},{"feature":7})";
const std::string kIncentives = R"({"entity":[1,1]},{"feature":8})";
const std::string kBill = R"({"entity":[1]},{"feature":6})";

// A value is number times ten to the power of scale: scaled(125, -1) stands for 12.5. As in the
// rest of these texts, an object is written as a list of objects with one key each.
std::string scaled(long long number, int scale)
{
    return R"([{"number":)" + std::to_string(number) + R"(},{"scale":)" + std::to_string(scale) + "}]";
}

// ---- SPINE texts of the energy manager ----

std::string seriesList(const std::string& series)
{
    return R"([{"function":"timeSeriesListData"},{"timeSeriesListData":[{"timeSeriesData":[)" + series + "]}]}]";
}
// One series with a single slot of 15 minutes. The limit has scale 0, so the stored number is the
// watt value itself and a test can compare it directly.
std::string series(int id, int maxWatt)
{
    return R"([{"timeSeriesId":)" + std::to_string(id) +
           R"(},{"timeSeriesSlot":[[{"timeSeriesSlotId":1},{"duration":"PT15M"},{"maxValue":)" + scaled(maxWatt, 0) +
           "}]]}]";
}

// Boundary id 1 is the one that tierDescription() describes. boundary(37, 2) starts a tier at 3700
// W.
std::string boundary(long long number, int scale)
{
    return R"([{"boundaryId":1},{"lowerBoundaryValue":)" + scaled(number, scale) + "}]";
}
// The id selects the entry of the tier's description that gives the price its type and currency;
// the text written here has neither.
std::string incentive(int id, long long number, int scale)
{
    return R"([{"incentiveId":)" + std::to_string(id) + R"(},{"value":)" + scaled(number, scale) + "}]";
}
std::string join(const std::vector<std::string>& parts)
{
    // No parts give an empty string, so a caller's brackets close around nothing: tier(1, {}, ...)
    // writes "boundary":[] and tableWrite({}) writes "incentiveTable":[]. Those are the inputs of
    // the cases for empty lists.
    std::string s;
    for (const std::string& p : parts)
        s += (s.empty() ? "" : ",") + p;
    return s;
}
std::string tier(int id, const std::vector<std::string>& boundaries, const std::vector<std::string>& incentives)
{
    // Neither the ids nor the number of boundaries and incentives are checked here, so that cases
    // can write tiers the feature has to reject.
    return R"([{"tier":[{"tierId":)" + std::to_string(id) + R"(}]},{"boundary":[)" + join(boundaries) +
           R"(]},{"incentive":[)" + join(incentives) + "]}]";
}
// A slot from start to end (relative durations; empty leaves them out).
std::string slot(const std::string& start, const std::string& end, const std::vector<std::string>& tiers)
{
    // Collected on its own, because the comma before the end time is needed only when a start was
    // written. With both left out the interval is present but empty, which differs from a slot
    // without the timeInterval element; cases for the latter write their slot by hand.
    std::string interval;
    if (!start.empty())
        interval += R"({"startTime":[{"relative":")" + start + R"("}]})";
    if (!end.empty())
        interval += std::string(interval.empty() ? "" : ",") + R"({"endTime":[{"relative":")" + end + R"("}]})";
    return R"([{"timeInterval":[)" + interval + R"(]},{"tier":[)" + join(tiers) + "]}]";
}
std::string table(const std::vector<std::string>& slotList)
{
    // The tariff id 1 is the one the feature itself reports, so a stored table can be compared as
    // a whole with what a read returns.
    return R"([{"tariff":[{"tariffId":1}]},{"incentiveSlot":[)" + join(slotList) + "]}]";
}
std::string tableWrite(const std::vector<std::string>& tables)
{
    return R"([{"function":"incentiveTableData"},{"incentiveTableData":[{"incentiveTable":[)" + join(tables) + "]}]}]";
}
// One tier description per tier id: a power boundary in W, incentives 1-3 as absolute cost,
// relative cost and CO2, the first in the currency given.
std::string tierDescription(int id, const char* currency)
{
    // The price with incentive id 2 gets no currency here, and the currency argument applies to id
    // 1 alone. kThreeTiers uses this to make tier 3 differ from the other two.
    return R"([{"tierDescription":[{"tierId":)" + std::to_string(id) +
           R"(},{"tierType":"dynamicCost"}]},{"boundaryDescription":[[{"boundaryId":1},{"boundaryType":"powerBoundary"},{"boundaryUnit":"W"}]]},)"
           R"({"incentiveDescription":[[{"incentiveId":1},{"incentiveType":"absoluteCost"},{"currency":")" +
           currency + R"("}],[{"incentiveId":2},{"incentiveType":"relativeCost"}],[{"incentiveId":3},{"incentiveType":"co2Emission"},{"currency":"EUR"}]]}])";
}
std::string descriptionWrite(const std::string& descriptions)
{
    // The argument is the inside of the description data, so an empty string makes a write whose
    // data is there but has no elements.
    return R"([{"function":"incentiveTableDescriptionData"},{"incentiveTableDescriptionData":[)" + descriptions + "]}]";
}
// Tariff id 9 and the writeable flag false contradict what the feature reports (id 1, true), which
// makes it visible if a write took them over. Tier 3 in CHF shows that the tiers keep their order
// and their own currency.
const std::string kThreeTiers = descriptionWrite(
    R"({"incentiveTableDescription":[[{"tariffDescription":[{"tariffId":9},{"tariffWriteable":false}]},{"tier":[)" +
    join({tierDescription(1, "EUR"), tierDescription(2, "EUR"), tierDescription(3, "CHF")}) + "]}]]}");

// ---- the station with the three features on one link ----

class TariffsTest : public ::testing::Test
{
protected:
    // The order counts: features and their signal connections first, then the device tree, then
    // validate() and initialize(), and only then the peer that talks to it. A fatal failure here
    // skips the test body but not TearDown().
    void SetUp() override
    {
        clock = std::make_shared<calderantest::ManualClock>();
        timeSeries = std::make_shared<cFeatureTimeSeries>(db);
        incentives = std::make_shared<cFeatureIncentiveTable>(db);
        bill = std::make_shared<CBillEVSE_Server>(db, nullptr, clock);
        // Without these connections a change in the provider reaches none of the features and the
        // notification and car tests would wait in vain. The bill test at the end of the file
        // leaves them out on purpose, as it needs only the state at construction.
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, timeSeries.get(), &cFeatureTimeSeries::onDatabaseDataUpdated);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, incentives.get(), &cFeatureIncentiveTable::onDatabaseDataUpdated);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, bill.get(), &CBillEVSE_Server::onUpdateDatabaseData);

        // Created before the first ASSERT of SetUp(), so TearDown() has a link to close even when
        // a later step fails.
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
        // The bill belongs to the charging station's entity [1], the two tariff features to the
        // car's entity [1,1]; the destination constants at the top depend on this placement.
        ASSERT_TRUE(evse->addFeature(bill));
        ASSERT_TRUE(ev->addFeature(timeSeries));
        ASSERT_TRUE(ev->addFeature(incentives));
        link->setMainDevice(device);
        ASSERT_TRUE(device->validate());
        ASSERT_TRUE(device->initialize());
        peer = std::make_unique<eebustest::SpinePeer>("ship_1", link->getConnectionHandler(), kPeerDevice);
        peer->open();
        // Writes are refused while this is false, and a slot count maximum of 0 leaves no slot of
        // a table. Both are set before the tests write; tests that need other values change them
        // again.
        db.SetIncentiveTableWriteable(true);
        db.SetSlotCountMax(24);
        // Delivers the updates of the two calls above, so that they do not reach the features in
        // the middle of a test.
        settle();
    }
    void TearDown() override { link->close(); }

    // Lets queued provider updates reach the features.
    void settle()
    {
        // The condition never holds, so this takes the full 50 ms each time. It is a wait for
        // queued work, not for a certain event; where a test can name the event, waiting for that
        // is quicker.
        stationtest::waitFor([] { return false; }, 50);
    }

    // Sends one command from the peer's feature [0] 2 and returns the answer that refers to it.
    // The peer hands out the message counter through the pointer, and other traffic, such as a
    // notify sent in between, is passed over because its counter reference does not match. Empty
    // when no answer came within 3 s.
    std::optional<json> ask(const std::string& cls, const std::string& destination, const std::string& cmd)
    {
        uint64_t counter = 0;
        peer->sendText(peer->datagram(cls, R"({"entity":[0]},{"feature":2})", destination, cmd, &counter));
        auto answer = peer->waitFor(
            [&](const json& d) {
                const json* h = eebustest::header(d);
                const json* ref = h ? eebustest::element(*h, "msgCounterReference") : nullptr;
                return ref && *ref == counter;
            },
            3000);
        // A write changes the provider, and the features hear of it through queued signals.
        // Settling here lets the caller check their state directly after the answer.
        settle();
        return answer;
    }
    // The error number of the write's result; -1 without one.
    int write(const std::string& destination, const std::string& cmd)
    {
        // 0 means accepted and a positive number refused. The -1 keeps a missing answer apart from
        // a refusal, so a check for 1 or for more than 0 does not pass on silence.
        const auto answer = ask("write", destination, cmd);
        if (!answer || eebustest::classifier(*answer) != "result")
            return -1;
        return eebustest::element(*eebustest::data(*answer), "errorNumber")->get<int>();
    }
    // The pointer returned leads into lastReply and is valid until the next read() replaces that;
    // copy what is needed longer, as value() does. Null when there was no answer, when it carries
    // other data than asked for, or when the element is missing.
    const json* read(const std::string& destination, const std::string& name, const std::string& element)
    {
        lastReply = ask("read", destination, R"([{"function":")" + name + R"("},{")" + name + R"(":[]}])");
        if (!lastReply || eebustest::dataName(*lastReply) != name)
            return nullptr;
        return eebustest::element(*eebustest::data(*lastReply), element);
    }
    bool subscribe(const std::string& serverEntity, int feature, const char* type)
    {
        // The request goes to feature 0 of entity [0], not to the feature subscribed to, which is
        // named only as the server address in the command. A test that waits for notifications has
        // to do this first.
        const std::string server = R"([{"device":")" + kOwnDevice + R"("},{"entity":)" + serverEntity +
                                   R"(},{"feature":)" + std::to_string(feature) + "}]";
        const std::string client = R"([{"device":")" + kPeerDevice + R"("},{"entity":[0]},{"feature":2}])";
        const std::string cmd =
            R"([{"nodeManagementSubscriptionRequestCall":[{"subscriptionRequest":[{"clientAddress":)" + client +
            R"(},{"serverAddress":)" + server + R"(},{"serverFeatureType":")" + type + R"("}]}]}])";
        const auto answer = ask("call", R"({"entity":[0]},{"feature":0})", cmd);
        return answer && eebustest::classifier(*answer) == "result" &&
               *eebustest::element(*eebustest::data(*answer), "errorNumber") == 0;
    }
    // The next notify of that data, within the time.
    std::optional<json> notified(const std::string& name, int timeoutMs = 3000)
    {
        // The outer wait repeats looks of 5 ms until one finds a match or the time is up.
        // Notifications with other data do not end it. Tests also use it to show that nothing
        // comes, with a short time of 200 ms, since such a check takes its whole timeout.
        std::optional<json> found;
        stationtest::waitFor(
            [&] {
                found = peer->waitFor(
                    [&](const json& d) { return eebustest::classifier(d) == "notify" && eebustest::dataName(d) == name; }, 5);
                return found.has_value();
            },
            timeoutMs);
        return found;
    }
    QString tariffText()
    {
        QString text;
        db.GetIncentiveTableData(text);
        return text;
    }

    // First of the members and so destroyed last, after the features, the device and the link that
    // were built with it.
    CDatabase db;
    std::shared_ptr<calderantest::ManualClock> clock;
    std::shared_ptr<cFeatureTimeSeries> timeSeries;
    std::shared_ptr<cFeatureIncentiveTable> incentives;
    std::shared_ptr<CBillEVSE_Server> bill;
    DeviceCallbackInterface callbacks;
    std::shared_ptr<SpineLink> link;
    std::shared_ptr<SmartDevice> device;
    std::unique_ptr<eebustest::SpinePeer> peer;
    // Owns the JSON that the pointers returned by read() lead into.
    std::optional<json> lastReply;
};

const json& at(const json* list, std::size_t i)
{
    // Static, because a reference is returned. A null list, something that is no array, or an
    // index past the end all give this null value, so a bad answer shows as a failed comparison
    // instead of ending the test program.
    static const json none;
    return list && list->is_array() && list->size() > i ? (*list)[i] : none;
}
json value(const json& record, const char* name)
{
    // Gives a null value for a record that is no list or lacks the name, so lookups can be nested.
    // Tests also use the null to show that an element was left out of an answer.
    const json* v = record.is_array() ? eebustest::element(record, name) : nullptr;
    return v ? *v : json();
}

// ---- all three ----

TEST_F(TariffsTest, WrongDataIsRefusedAndBindingIsAllowed)
{
    db.SetIncentiveTableWriteable(true);
    const struct
    {
        // Each pair sends data of one feature to another, except the last: it goes to the right
        // feature, but its descriptions are not for clients to write.
        const std::string& feature;
        std::string cmd;
    } wrong[] = {
        {kTimeSeries, tableWrite({table({slot("PT0S", "", {})})})},
        {kIncentives, seriesList(series(1, 1000))},
        {kBill, seriesList(series(1, 1000))},
        {kTimeSeries, R"([{"function":"timeSeriesDescriptionListData"},{"timeSeriesDescriptionListData":[{"timeSeriesDescriptionData":[[{"timeSeriesId":1}]]}]}])"},
    };
    // Any positive error number will do. The -1 of a missing answer fails here as well.
    for (const auto& w : wrong)
        EXPECT_GT(write(w.feature, w.cmd), 0) << w.cmd;
    // A refusal has to leave no trace in the provider: no limits, no tariff text and a bill change
    // counter still at 0.
    TimeSeriesData limits;
    db.GetAcPowerMaxWritable(limits);
    EXPECT_TRUE(limits.getTimeSeriesSlot().empty());
    EXPECT_TRUE(tariffText().isEmpty());
    EXPECT_EQ(db.GetBillDataChangedId(), 0u);

    // The features allow any client to bind; the stack keeps one binding per feature. The
    // bound client (the energy manager's [0] 2) still writes.
    for (const auto& [entity, feature, type] :
         {std::make_tuple("[1,1]", 7, "TimeSeries"), std::make_tuple("[1,1]", 8, "IncentiveTable"), std::make_tuple("[1]", 6, "Bill")})
        for (const std::string client : {R"({"entity":[0]},{"feature":2})", R"({"entity":[1]},{"feature":3})"}) {
            const std::string server = R"([{"device":")" + kOwnDevice + R"("},{"entity":)" + entity + R"(},{"feature":)" +
                                       std::to_string(feature) + "}]";
            const std::string cmd = R"([{"nodeManagementBindingRequestCall":[{"bindingRequest":[{"clientAddress":[{"device":")" +
                                    kPeerDevice + R"("},)" + client + R"(]},{"serverAddress":)" + server +
                                    R"(},{"serverFeatureType":")" + type + R"("}]}]}])";
            const auto answer = ask("call", R"({"entity":[0]},{"feature":0})", cmd);
            ASSERT_TRUE(answer) << type;
            // The client on entity [0] asks first and gets the binding with result 0. The one on
            // entity [1] comes second for the same feature and is refused with 7, so the order of
            // the two clients matters.
            const bool first = client.find("[0]") != std::string::npos;
            EXPECT_EQ(value(*eebustest::data(*answer), "errorNumber"), first ? 0 : 7) << type << " " << client;
            if (!first)
                EXPECT_EQ(value(*eebustest::data(*answer), "description"), "Another client has binding") << type;
        }
    // The write comes from [0] 2, the client that holds the binding, and is accepted with the
    // binding in place.
    EXPECT_EQ(write(kTimeSeries, seriesList(series(1, 4000))), 0);
}

// ---- time series ----

TEST_F(TariffsTest, TimeSeriesReadsComeFreshFromTheProvider)
{
    const json* descriptions = read(kTimeSeries, "timeSeriesDescriptionListData", "timeSeriesDescriptionData");
    ASSERT_TRUE(descriptions && descriptions->size() == 3);
    const struct
    {
        int id;
        const char* type;
        bool writeable;
        const char* unit;
    } expected[] = {{1, "constraints", true, "W"}, {2, "plan", false, "W"}, {3, "singleDemand", false, "Wh"}};
    // The descriptions come in the order of their ids, 1 to 3, and only series 1 is writeable.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(value(at(descriptions, i), "timeSeriesId"), expected[i].id);
        EXPECT_EQ(value(at(descriptions, i), "timeSeriesType"), expected[i].type);
        EXPECT_EQ(value(at(descriptions, i), "timeSeriesWriteable"), expected[i].writeable);
        EXPECT_EQ(value(at(descriptions, i), "unit"), expected[i].unit);
        // Only the power limits carry the update-required flag.
        EXPECT_EQ(value(at(descriptions, i), "updateRequired").is_null(), i != 0) << i;
    }
    const json* constraints = read(kTimeSeries, "timeSeriesConstraintsListData", "timeSeriesConstraintsData");
    ASSERT_TRUE(constraints && constraints->size() == 1);
    EXPECT_EQ(value(at(constraints, 0), "timeSeriesId"), 1);
    // The 24 is the slot count maximum from SetUp(), so the constraints follow the provider.
    EXPECT_EQ(value(at(constraints, 0), "slotCountMax"), 24);

    // After a reset every series is sent with its id and nothing else.
    db.ResetTimeSeries();
    // The whole record is compared, so a slot list or time left over from before the reset would
    // fail here, and so would an added empty element.
    const json* list = read(kTimeSeries, "timeSeriesListData", "timeSeriesData");
    ASSERT_TRUE(list && list->size() == 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(list, i), json::parse(R"([{"timeSeriesId":)" + std::to_string(i + 1) + "}]")) << at(list, i).dump();
}

TEST_F(TariffsTest, TimeSeriesWritesStoreTheFirstPowerLimitSeriesOnly)
{
    struct Case
    {
        const char* name;
        std::string series;
        bool writeable;
        int error;
        int storedWatt; // max value of the stored series 1, 0 for none
    };
    // The cases share one provider and build on each other. The first three are refused before
    // anything was stored, so 0 W remain; the last is refused after the case with 6000 W, which is
    // therefore still the stored value. Moving a case changes what the later ones have to expect.
    const std::vector<Case> cases{
        {"only series 2", series(2, 5000), true, 1, 0},
        {"only series 3", series(3, 5000), true, 1, 0},
        {"empty list", "", true, 1, 0},
        {"series 2 then 1", series(2, 5000) + "," + series(1, 7400), true, 0, 7400},
        {"two series 1, the first counts", series(1, 6000) + "," + series(1, 9000), true, 0, 6000},
        {"not writeable", series(1, 3000), false, 1, 6000},
    };
    stationtest::LogCapture log;
    for (const Case& c : cases) {
        db.SetIncentiveTableWriteable(c.writeable);
        EXPECT_EQ(write(kTimeSeries, seriesList(c.series)), c.error) << c.name;
        TimeSeriesData stored;
        db.GetAcPowerMaxWritable(stored);
        // The slot list is empty until a limit was accepted, hence the check before its first
        // entry is read. series() writes scale 0, so the number alone is the limit in W.
        const int watt = stored.getTimeSeriesSlot().empty() ? 0 : int(stored.getTimeSeriesSlot()[0].getMaxValue().getNumber());
        EXPECT_EQ(watt, c.storedWatt) << c.name;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[TimeSeries] Received new tables but tariff is not writeable")));
    // Stored unchanged: the slot's duration and id come back on a read.
    const json* list = read(kTimeSeries, "timeSeriesListData", "timeSeriesData");
    // Entry 0 of the answer is series 1, the power limits. The copy is needed because at() takes a
    // pointer to a list that has to stay in place.
    const json slotList = value(at(list, 0), "timeSeriesSlot");
    const json slot = at(&slotList, 0);
    EXPECT_EQ(value(slot, "duration"), "PT15M");
    EXPECT_EQ(value(slot, "timeSeriesSlotId"), 1);
}

TEST_F(TariffsTest, TimeSeriesNotifiesPartialListsAndAsksForTariffsOnADemand)
{
    ASSERT_TRUE(subscribe("[1,1]", 7, "TimeSeries"));
    TimeSeriesData limits;
    limits.setTimeSeriesId(1);
    // Set in the provider, not written by the peer: its update signal is what makes the feature
    // notify. Only the changed series is sent, which the partial filter tells the receiver.
    db.SetAcPowerMaxWritable(limits);
    auto notify = notified("timeSeriesListData");
    ASSERT_TRUE(notify);
    EXPECT_EQ(value(*eebustest::command(*notify), "function"), "timeSeriesListData");
    EXPECT_EQ(value(*eebustest::command(*notify), "filter"), json::parse(R"([[{"cmdControl":[{"partial":[]}]}]])"));
    const json* sent = eebustest::element(*eebustest::data(*notify), "timeSeriesData");
    ASSERT_TRUE(sent && sent->size() == 1);
    EXPECT_EQ(value(at(sent, 0), "timeSeriesId"), 1);

    // An empty demand is still announced, but asks for nothing.
    stationtest::LogCapture log;
    db.SetAcEnergySingleDemandData(TimeSeriesData{});
    notify = notified("timeSeriesListData");
    ASSERT_TRUE(notify);
    EXPECT_EQ(value(at(eebustest::element(*eebustest::data(*notify), "timeSeriesData"), 0), "timeSeriesId"), 3);
    settle();
    EXPECT_FALSE(db.GetIncentiveTableUpdateRequiredFlag());
    // Nothing is expected, so the full 200 ms pass. The flag in the provider is checked first, as
    // the notification of the descriptions depends on it.
    EXPECT_FALSE(notified("timeSeriesDescriptionListData", 200));
    // The notify was sent pending: the energy manager's result comes back to the feature.
    peer->sendText(peer->datagram("result", R"({"entity":[0]},{"feature":2})", kTimeSeries,
                                  R"([{"resultData":[{"errorNumber":0}]}])", nullptr, eebustest::msgCounter(*notify)));
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[TimeSeries] Pending Datagram Response - not implemented yet! wait for notification response here!!!! true")); },
        3000)) << log.dump().toStdString();

    // A valid demand raises the flag once and the descriptions follow with it.
    TimeSeriesData demand;
    // A slot with an id and a value is enough to make the demand count as valid; the demand
    // without slots above did not raise the flag.
    TimeSeriesSlot slot;
    slot.setTimeSeriesSlotId(1);
    slot.setValue(ZezScaledNumber(20000, 0).toScaledNumber());
    demand.setTimeSeriesSlot({slot});
    db.SetAcEnergySingleDemandData(demand);
    ASSERT_TRUE(notified("timeSeriesListData"));
    // Two notifications follow one demand: first the series list with the demand itself, then the
    // descriptions, whose first entry now says that an update is required.
    notify = notified("timeSeriesDescriptionListData");
    ASSERT_TRUE(notify);
    EXPECT_EQ(value(at(eebustest::element(*eebustest::data(*notify), "timeSeriesDescriptionData"), 0), "updateRequired"), true);
    EXPECT_TRUE(log.contains(QStringLiteral("[cFeatureTimeSeries] New valid Single demand!")));
    EXPECT_TRUE(db.GetIncentiveTableUpdateRequiredFlag());
    // The same demand again is announced as a series, but the flag is already true and so no
    // change of it is left to send.
    db.SetAcEnergySingleDemandData(demand);
    ASSERT_TRUE(notified("timeSeriesListData"));
    EXPECT_FALSE(notified("timeSeriesDescriptionListData", 200)) << "the flag was already set";

    // The slot count maximum goes out as the full constraints.
    db.SetSlotCountMax(12);
    notify = notified("timeSeriesConstraintsListData");
    ASSERT_TRUE(notify);
    // No filter, in contrast to the partial series lists above: the constraints replace what the
    // client had.
    EXPECT_TRUE(value(*eebustest::command(*notify), "filter").is_null());
    EXPECT_EQ(value(at(eebustest::element(*eebustest::data(*notify), "timeSeriesConstraintsData"), 0), "slotCountMax"), 12);
}

// ---- incentive table ----

TEST_F(TariffsTest, TierDescriptionWritesKeepTheFirstDescriptionsTiers)
{
    stationtest::LogCapture log;
    // The three writes fail at different depths: no element in the data, an empty list of
    // descriptions, and one description without tiers. All of them answer with error 1.
    const struct
    {
        std::string cmd;
        const char* critical; // null: refused without a line
    } refused[] = {
        {descriptionWrite(""), "[FeatureIncentiveTable] Got empty description data in WriteIncentiveDescription"},
        {descriptionWrite(R"({"incentiveTableDescription":[]})"),
         "[FeatureIncentiveTable] Not enough or too many elements in the incentive table description"},
        {descriptionWrite(R"({"incentiveTableDescription":[[{"tariffDescription":[{"tariffId":1}]}]]})"), nullptr},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(write(kIncentives, r.cmd), 1) << r.cmd;
        if (r.critical)
            EXPECT_TRUE(log.contains(QString::fromLatin1(r.critical))) << r.critical;
    }
    std::vector<IncentiveTableDescriptionTier> tiers;
    db.GetIncentiveTableTierDescriptions(tiers);
    // Still empty after the three refusals, so none of them stored a part of its data.
    EXPECT_TRUE(tiers.empty());
    // The wrong data type never reaches the writer; called directly it is refused.
    EXPECT_FALSE(incentives->handleWriteIncentiveDescriptionData(DatagramRecord()));
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Got Null Pointer in WriteIncentiveDescription")));

    ASSERT_EQ(write(kIncentives, kThreeTiers), 0);
    db.GetIncentiveTableTierDescriptions(tiers);
    ASSERT_EQ(tiers.size(), 3u);
    // The third tier is the only one in CHF, so this shows both that the order was kept and that
    // the currency belongs to its own tier.
    EXPECT_EQ(tiers[2].getIncentiveDescription()[0].getCurrency().toString(), "CHF");
    // The written tariff description is not ours: id 1 and the SECC daemon's flags stay.
    const json* read = this->read(kIncentives, "incentiveTableDescriptionData", "incentiveTableDescription");
    const json tariff = value(at(read, 0), "tariffDescription");
    EXPECT_EQ(value(tariff, "tariffId"), 1);
    EXPECT_EQ(value(tariff, "tariffWriteable"), true);
    EXPECT_EQ(value(tariff, "scopeType"), "simpleIncentiveTable");
    // The three tiers do come from the write, while the tariff description around them is the
    // feature's own.
    EXPECT_EQ(value(at(read, 0), "tier").size(), 3u);
    const json* constraints = this->read(kIncentives, "incentiveTableConstraintsData", "incentiveTableConstraints");
    EXPECT_EQ(value(at(constraints, 0), "tariffConstraints"),
              json::parse(R"([{"maxTiersPerTariff":3},{"maxBoundariesPerTier":1},{"maxIncentivesPerTier":3}])"));
    // Follows the provider's slot count maximum, while the limits per tariff and tier are compared
    // as fixed numbers.
    EXPECT_EQ(value(value(at(constraints, 0), "incentiveSlotConstraints"), "slotCountMax"), 24);
}

// Starts at 0 W with a price of 30 at scale -2, 0.30 EUR. The expected text of most cases below is
// built from this tier.
const std::string kTier1 = tier(1, {boundary(0, 0)}, {incentive(1, 30, -2)});
// Starts at 37 * 100 = 3700 W. Incentive 3 is the CO2 value according to tierDescription(), so
// this tier has two values of different type and scale.
const std::string kTier2 = tier(2, {boundary(37, 2)}, {incentive(1, 25, -2), incentive(3, 120, 0)});

TEST_F(TariffsTest, IncentiveTablesBecomeTheTariffText)
{
    ASSERT_EQ(write(kIncentives, kThreeTiers), 0);
    struct Case
    {
        const char* name;
        // Set anew for each case. 24 is never reached here; 2 cuts four slots down to the first
        // two, which is still accepted; 0 leaves no slot, so the write is refused.
        int slotCountMax;
        std::string write;
        std::string text; // expected tariff text; empty: refused, stored text unchanged
        // Lines that have to be in the log of this case. Accepted writes can have them too, when a
        // part of the table was left out.
        std::vector<const char*> lines;
    };
    // The written scale is the received one plus 5: -2 becomes 3 and, for the CO2 value below, 0
    // becomes 5. Number and scale then give the price in units of 10^-5: 30 * 10^3 = 30000 for
    // 0.30 EUR.
    const std::string v1 = R"({"currency":"EUR","scale":3,"type":"absoluteCost","value":30})";
    // The boundary keeps the scale it came with; the shift by 5 is for the values only.
    const std::string tier1 = R"({"boundary":0,"boundaryType":"powerBoundary","boundaryUnit":"W","scale":0,"values":[)" + v1 + "]}";
    const std::string tier2 =
        R"({"boundary":37,"boundaryType":"powerBoundary","boundaryUnit":"W","scale":2,"values":[{"currency":"EUR","scale":3,"type":"absoluteCost","value":25},{"currency":"EUR","scale":5,"type":"co2Emission","value":120}]})";
    // A bad part is dropped alone as long as something usable remains. A second tier with two
    // boundaries goes and tier 1 stays; four incentives or none leave a tier without values; a
    // price without number goes and its neighbour stays. Times before now become 0, so -PT2H to
    // -PT1H gives start 0 and end 0. If no slot is left, as with the only slot without tiers, the
    // write fails. The other refusals concern the table itself, such as two tables in one write or
    // a table without slots.
    const std::vector<Case> cases{
        {"one slot, end on the last", 24, tableWrite({table({slot("PT0S", "PT1H", {kTier1, kTier2})})}),
         R"([{"endTime":3600,"startTime":0,"tiers":[)" + tier1 + "," + tier2 + "]}]", {}},
        {"two of four slots, no end", 2,
         tableWrite({table({slot("PT0S", "PT1H", {kTier1}), slot("PT1H", "PT2H", {kTier1}), slot("PT2H", "PT3H", {kTier1}),
                            slot("PT3H", "PT4H", {kTier1})})}),
         R"([{"startTime":0,"tiers":[)" + tier1 + R"(]},{"startTime":3600,"tiers":[)" + tier1 + "]}]",
         {"[cFeatureIncentiveTable] reached max Slot count - skipping the rest of the elements - maxSlotCount:  2"}},
        {"second tier with two boundaries", 24,
         tableWrite({table({slot("PT0S", "", {kTier1, tier(2, {boundary(1, 3), boundary(2, 3)}, {incentive(1, 1, 0)})})})}),
         R"([{"startTime":0,"tiers":[)" + tier1 + "]}]",
         {"[FeatureIncentiveTable] Too many or too less Boundary elements  2  - skip"}},
        {"four incentives, tier without values", 24,
         tableWrite({table({slot("PT0S", "", {tier(1, {boundary(0, 0)}, {incentive(1, 1, 0), incentive(2, 2, 0),
                                                                         incentive(3, 3, 0), incentive(1, 4, 0)})})})}),
         std::string(R"([{"startTime":0,"tiers":[{"boundary":0,"boundaryType":"powerBoundary","boundaryUnit":"W","scale":0}]}])"),
         {"[FeatureIncentiveTable] Not enough incentives 4 - skip this element"}},
        {"price without its number left out", 24,
         tableWrite({table({slot("PT0S", "", {tier(1, {boundary(0, 0)},
                                                   {incentive(1, 30, -2), R"([{"incentiveId":2},{"value":[{"scale":0}]}])"})})})}),
         R"([{"startTime":0,"tiers":[)" + tier1 + "]}]", {"[FeatureIncentiveTable] Not enough values"}},
        {"first slot kept when the second has no tiers", 24,
         tableWrite({table({slot("PT0S", "", {kTier1}), R"([{"timeInterval":[{"startTime":[{"relative":"PT1H"}]}]}])"})}),
         R"([{"startTime":0,"tiers":[)" + tier1 + "]}]", {"[FeatureIncentiveTable] << No tiers"}},
        {"past start and end clamped", 24, tableWrite({table({slot("-PT2H", "-PT1H", {kTier1})})}),
         R"([{"endTime":0,"startTime":0,"tiers":[)" + tier1 + "]}]", {}},
        {"slots without interval or start are left out", 24,
         tableWrite({table({R"([{"tier":[)" + kTier1 + "]}]", slot("", "PT1H", {kTier1}), slot("PT5M", "", {kTier1})})}),
         R"([{"startTime":300,"tiers":[)" + tier1 + "]}]",
         {"[FeatureIncentiveTable] No time interval was set", "[FeatureIncentiveTable] Start time not set"}},
        {"only slot without tiers", 24, tableWrite({table({R"([{"timeInterval":[{"startTime":[{"relative":"PT0S"}]}]}])"})}),
         "", {"[FeatureIncentiveTable] << No tiers", "[FeatureIncentiveTable] Could not parse the incentive Table"}},
        {"two tables", 24, tableWrite({table({slot("PT0S", "", {kTier1})}), table({slot("PT0S", "", {kTier1})})}), "",
         {"[FeatureIncentiveTable] Unexpected size of elements! Skip this tariffTable",
          "[FeatureIncentiveTable] Could not parse the incentive Table"}},
        {"table without slots", 24, tableWrite({R"([{"tariff":[{"tariffId":1}]}])"}), "",
         {"[FeatureIncentiveTable] << No slots"}},
        {"slot count 0", 0, tableWrite({table({slot("PT0S", "", {kTier1})})}), "",
         {"[cFeatureIncentiveTable] reached max Slot count - skipping the rest of the elements - maxSlotCount:  0"}},
        {"only tier without boundaries", 24, tableWrite({table({slot("PT0S", "", {tier(1, {}, {incentive(1, 1, 0)})})})}), "",
         {"[FeatureIncentiveTable] Too many or too less Boundary elements  0  - skip"}},
        {"no incentives, tier without values", 24, tableWrite({table({slot("PT0S", "", {tier(1, {boundary(0, 0)}, {})})})}),
         std::string(R"([{"startTime":0,"tiers":[{"boundary":0,"boundaryType":"powerBoundary","boundaryUnit":"W","scale":0}]}])"),
         {"[FeatureIncentiveTable] Not enough incentives 0 - skip this element"}},
        {"first tier without boundary id", 24,
         tableWrite({table({slot("PT0S", "", {tier(1, {R"([{"lowerBoundaryValue":[{"number":1}]}])"}, {incentive(1, 1, 0)})})})}),
         "", {"[FeatureIncentiveTable] Not enough elements in the TierBoundaryData"}},
    };
    // Holds the last accepted text across the cases. A refused case compares against it and so
    // shows that the text of an earlier case was not touched.
    QString stored = tariffText();
    for (const Case& c : cases) {
        db.SetSlotCountMax(c.slotCountMax);
        // Raised before each write, because an accepted table has to clear it and a refused one
        // has to leave it set, as the update is then still required.
        db.SetIncentiveTableUpdateRequiredFlag(true);
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this
        // one's check.
        stationtest::LogCapture log;
        EXPECT_EQ(write(kIncentives, c.write), c.text.empty() ? 1 : 0) << c.name;
        if (!c.text.empty()) {
            stored = tariffText();
            // Parsed documents are compared, so the order of the keys does not matter; that the
            // text is compact is checked on its own below.
            EXPECT_EQ(QJsonDocument::fromJson(stored.toUtf8()), QJsonDocument::fromJson(QByteArray::fromStdString(c.text)))
                << c.name << "\n" << stored.toStdString();
            EXPECT_FALSE(stored.contains(QLatin1Char(' '))) << "compact";
        }
        EXPECT_EQ(tariffText(), stored) << c.name;
        EXPECT_EQ(db.GetIncentiveTableUpdateRequiredFlag(), c.text.empty()) << c.name;
        for (const char* line : c.lines)
            EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << c.name << ": " << line << "\n" << log.dump().toStdString();
    }
}

TEST_F(TariffsTest, TariffWithoutDescriptionsHasEmptyTexts)
{
    stationtest::LogCapture log;
    // Without a description the table is still accepted. Currency, type and unit come out as empty
    // strings, and the scale stays at the received -2 instead of becoming 3.
    ASSERT_EQ(write(kIncentives, tableWrite({table({slot("PT0S", "", {kTier1})})})), 0);
    EXPECT_EQ(QJsonDocument::fromJson(tariffText().toUtf8()),
              QJsonDocument::fromJson(R"([{"startTime":0,"tiers":[{"boundary":0,"boundaryType":"","boundaryUnit":"","scale":0,)"
                                      R"("values":[{"currency":"","scale":-2,"type":"","value":30}]}]}])"));
    // Two lines with different prefixes report the same missing description, and both have to
    // appear.
    for (const char* line : {"[FeatureIncentiveTable] Could not find a suitable description for Incentive ID:  1",
                             "[cCoordinatedChargingUseCase] Could not find a suitable description for Incentive ID:  1"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;

    // A description of the tier without its boundary or incentive lists.
    ASSERT_EQ(write(kIncentives, descriptionWrite(
                                     R"({"incentiveTableDescription":[[{"tier":[[{"tierDescription":[{"tierId":1}]}]]}]]})")),
              0);
    // The tier is now known by its id but has neither a boundary nor an incentive list. The table
    // is accepted again; only the log lines differ from those for an unknown tier.
    ASSERT_EQ(write(kIncentives, tableWrite({table({slot("PT0S", "", {kTier1})})})), 0);
    for (const char* line : {"[FeatureIncentiveTable] Boundary description not set.",
                             "[FeatureIncentiveTable] Incentive description list is not set."})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
}

TEST_F(TariffsTest, StartGivenAsDateTimeCountsFromNow)
{
    // A start as a date-time, not a duration: read against now, never as 0 for a later slot.
    const QDateTime inTwoHours = QDateTime::currentDateTime().addSecs(7200);
    // This format has no fraction of a second, so the start sent can lie up to one second before
    // the intended time.
    const std::string later = inTwoHours.toString(Qt::ISODate).toStdString();
    // Two slots in one string: it closes the first and opens the second itself and goes to table()
    // as if it were one. slot() cannot be used here, as it writes relative times only.
    const std::string interval = R"([{"timeInterval":[{"startTime":[{"dateTime":"2001-01-01T00:00:00Z"}]}]},{"tier":[)" + kTier1 +
                                 R"(]}],[{"timeInterval":[{"startTime":[{"dateTime":")" + later + R"("}]}]},{"tier":[)" + kTier1 + "]}]";
    ASSERT_EQ(write(kIncentives, tableWrite({table({interval})})), 0);
    const QJsonArray written = QJsonDocument::fromJson(tariffText().toUtf8()).array();
    ASSERT_EQ(written.size(), 2);
    // The start in 2001 is long past and is clamped to 0, like the negative durations in the cases
    // above.
    EXPECT_EQ(written[0].toObject().value("startTime").toDouble(), 0.0);
    // Two hours are 7200 s. The tolerance of 2 s covers the dropped fraction and the time that
    // passes until the feature reads its clock.
    EXPECT_NEAR(written[1].toObject().value("startTime").toDouble(), 7200.0, 2.0);
}

TEST_F(TariffsTest, StoredTableIsReadResetAndNotified)
{
    ASSERT_TRUE(subscribe("[1,1]", 8, "IncentiveTable"));
    const std::string written = table({slot("PT0S", "PT1H", {kTier1})});
    // Accepting the table changes the provider, and that change is what sends the notification
    // waited for next.
    ASSERT_EQ(write(kIncentives, tableWrite({written})), 0);
    auto notify = notified("incentiveTableData");
    ASSERT_TRUE(notify);
    const json* tables = read(kIncentives, "incentiveTableData", "incentiveTable");
    ASSERT_TRUE(tables && tables->size() == 1);
    // The read gives the table as it was written, end time and tariff id included, not one rebuilt
    // from the converted text.
    EXPECT_EQ(at(tables, 0), json::parse(written)) << "read back as accepted";

    // Not writeable: refused, nothing changes.
    stationtest::LogCapture log;
    db.SetIncentiveTableWriteable(false);
    ASSERT_TRUE(notified("incentiveTableDescriptionData"));
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Tariff Writeable Changed")));
    const QString before = tariffText();
    // The same empty list that resets the table further down. Here it must not: the check for
    // writeable comes first, so the stored text survives.
    EXPECT_EQ(write(kIncentives, tableWrite({})), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Received new tables but tariff is not writeable")));
    EXPECT_EQ(tariffText(), before);

    // An empty list resets text and tables, answered as failed.
    db.SetIncentiveTableWriteable(true);
    ASSERT_TRUE(notified("incentiveTableDescriptionData"));
    // The reset takes place although the answer is 1, so a client cannot take this error as a sign
    // that nothing changed.
    EXPECT_EQ(write(kIncentives, tableWrite({})), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Empty tariff tables received - resetting internal tables")));
    EXPECT_TRUE(tariffText().isEmpty());
    std::vector<IncentiveTable> zez;
    // The provider keeps the tables in two forms, the converted text and the SPINE structure that
    // reads are built from. Both have to be gone.
    db.GetIncentiveTableDataZez(zez);
    EXPECT_TRUE(zez.empty());
    // Here the data has no table list at all, while the write before had an empty one. It is
    // answered with 1 too, but logs another line.
    EXPECT_EQ(write(kIncentives, R"([{"function":"incentiveTableData"},{"incentiveTableData":[]}])"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Data is empty om in IncentiveTable Descriptions write")));

    // The two changes that follow go out as different data: the slot count with the constraints,
    // the update request with the description.
    db.SetSlotCountMax(5);
    notify = notified("incentiveTableConstraintsData");
    ASSERT_TRUE(notify);
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Update Tariff Constraints because Slot Count changed to  5")));
    db.SetIncentiveTableUpdateRequiredFlag(true);
    notify = notified("incentiveTableDescriptionData");
    ASSERT_TRUE(notify);
    EXPECT_EQ(value(value(at(eebustest::element(*eebustest::data(*notify), "incentiveTableDescription"), 0),
                          "tariffDescription"),
                    "updateRequired"),
              true);
    EXPECT_TRUE(log.contains(QStringLiteral("[FeatureIncentiveTable] Update Tariff Description because Energy was requested:  true")));
}

// ---- bill ----

std::string billWrite(const std::string& bills)
{
    // The builders below make the bills; several joined with commas make a write with more than
    // one bill.
    return R"([{"function":"billListData"},{"billListData":[{"billData":[)" + bills + "]}]}]";
}
std::string position(const char* type, int valuePercent, bool costPercent = true)
{
    // The same percentage is written for value and cost. With costPercent false the cost entry is
    // there but holds only an id, which gives a position whose cost share cannot be read.
    return R"([{"positionType":")" + std::string(type) + R"("},{"value":[[{"valuePercentage":)" + scaled(valuePercent, 0) +
           R"(}]]},{"cost":[[)" + (costPercent ? R"({"costPercentage":)" + scaled(valuePercent, 0) + "}" : R"({"costId":1})") +
           "]]}]";
}
std::string billData(int id, const std::string& total, const std::vector<std::string>& positions)
{
    // Total and positions are left out entirely when empty, not written as empty lists, so a case
    // can test the missing element.
    std::string b = R"([{"billId":)" + std::to_string(id) + "}";
    if (!total.empty())
        b += R"(,{"total":)" + total + "}";
    if (!positions.empty())
        b += R"(,{"position":[)" + join(positions) + "]}";
    return b + "]";
}
// An energy value of 20 and a cost of 125 * 10^-1 = 12.5 EUR.
const std::string kTotal =
    R"([{"value":[[{"value":)" + scaled(20, 0) + R"(}]]},{"cost":[[{"currency":"EUR"},{"cost":)" + scaled(125, -1) + "}]]}]";
// 30 and 70 percent of the total's 20 are 6 and 14, the shares the bill tests look for.
const std::vector<std::string> kShares{position("gridElectricEnergy", 30), position("selfProducedElectricEnergy", 70)};

TEST_F(TariffsTest, BillWritesStoreTotalSharesAndSummary)
{
    struct Case
    {
        const char* name;
        std::string bills;
        int error;
        const char* billList; // the stored bill list object
        // Amounts, not percentages, although the getters are named so: the position's percentage
        // applied to the total's value.
        double grid, self;
        // Goes up by one with each accepted write, even when total or shares could not be set, and
        // stays where it is on a refused one.
        quint32 counter; // change counter after the write
        const char* line;
    };
    // The cases run on one provider in this order. The refused write of bill 2 leaves the shares 6
    // and 14 from the case before it. Two cost entries void the stored total but not the shares,
    // which come from the value of 40: 12 and 28. Without a total there is nothing to take a
    // percentage of, so both are 0. In the last case bill 2 is skipped and the first bill 1
    // counts: 50 percent of 20 is 10.
    const std::vector<Case> cases{
        {"total and shares", billData(1, kTotal, kShares), 0, R"({"cost":12.5,"currency":"EUR","value":20})", 6, 14, 1,
         "[CBillEVSE_Server] Set Grid Produced Energy  6"},
        {"bill 2 only", billData(2, kTotal, {position("gridElectricEnergy", 50)}), 1,
         R"({"cost":12.5,"currency":"EUR","value":20})", 6, 14, 1, nullptr},
        {"two cost entries", billData(1, R"([{"value":[[{"value":)" + scaled(40, 0) + R"(}]]},{"cost":[[{"currency":"EUR"},{"cost":)" +
                                             scaled(1, 0) + R"(}],[{"currency":"EUR"},{"cost":)" + scaled(2, 0) + "}]]}]",
                                         kShares),
         0, "{}", 12, 28, 2, "[CBillEVSE_Server] Could not set Cost from BillListData"},
        {"no total: no shares", billData(1, "", kShares), 0, "{}", 0, 0, 3,
         "[CBillEVSE_Server] No total value - energy shares not set"},
        {"position without cost percentage", billData(1, kTotal, {position("gridElectricEnergy", 30, false)}), 0,
         R"({"cost":12.5,"currency":"EUR","value":20})", 0, 0, 4, "[CBillEVSE_Server] Value and Cost not set!"},
        {"bill 2 then two bills 1, the first counts",
         billData(2, "", {}) + "," + billData(1, kTotal, {position("selfProducedElectricEnergy", 50)}) + "," +
             billData(1, "", {position("selfProducedElectricEnergy", 10)}),
         0, R"({"cost":12.5,"currency":"EUR","value":20})", 0, 10, 5, nullptr},
    };
    for (const Case& c : cases) {
        // Empties the bill list, so a case with the same total as an earlier one has to store it
        // again. The shares are not cleared, which the refused case relies on.
        db.SetBillListData(QJsonObject{});
        // Set before each write to show that the write clears it. The refused write of bill 2
        // clears it as well.
        bill->changeUpdateRequired(true);
        stationtest::LogCapture log;
        EXPECT_EQ(write(kBill, billWrite(c.bills)), c.error) << c.name;
        QJsonObject stored;
        db.GetBillListData(stored);
        if (c.error == 0)
            EXPECT_EQ(stored, QJsonDocument::fromJson(c.billList).object()) << c.name;
        EXPECT_DOUBLE_EQ(db.GetGridElectricPercentage(), c.grid) << c.name;
        EXPECT_DOUBLE_EQ(db.GetSelfProducedEnergyPercentage(), c.self) << c.name;
        EXPECT_EQ(db.GetBillDataChangedId(), c.counter) << c.name;
        EXPECT_FALSE(bill->isUpdateRequired()) << c.name;
        if (c.line)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.name << "\n" << log.dump().toStdString();
    }
    // The stored summary is what a read gets.
    const json* bills = read(kBill, "billListData", "billData");
    ASSERT_TRUE(bills && bills->size() == 1);
    EXPECT_EQ(value(at(bills, 0), "billId"), 1);
    // The last case's first bill 1 had one position, so the read shows the latest bill and not one
    // gathered from several.
    EXPECT_EQ(value(at(bills, 0), "position").size(), 1u);
    stationtest::LogCapture log;
    EXPECT_EQ(write(kBill, R"([{"function":"billListData"},{"billListData":[]}])"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not get data from BillListData")));
    // Called directly with a type that is no bill data, to reach the branch that logs and answers
    // with nothing.
    EXPECT_TRUE(bill->GenericFeature_onRead(CmdData::timeSeriesListData, DatagramRecord()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Bill Feature] Unexpected read  138")));
}

TEST_F(TariffsTest, BillUpdateRequiredCycleOnTheClock)
{
    ASSERT_TRUE(subscribe("[1]", 6, "Bill"));
    ASSERT_EQ(write(kBill, billWrite(billData(1, kTotal, kShares))), 0);
    // A share other than 0 is needed here, or the check after the car connects would show nothing.
    ASSERT_DOUBLE_EQ(db.GetGridElectricPercentage(), 6);

    // A car connects: the last bill goes, and every 120 s an update is required for 84 s.
    stationtest::LogCapture log;
    db.SetCarConnected(true);
    // The bill feature starts its period on the provider's signal. The clock may be advanced only
    // after that has arrived, or the period would start too late.
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("[Bill Feature] Start Notifications")));
    QJsonObject stored;
    db.GetBillListData(stored);
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(db.GetGridElectricPercentage(), 0);
    EXPECT_EQ(db.GetSelfProducedEnergyPercentage(), 0);
    BillData summary;
    db.GetChargingSummaryData(summary);
    EXPECT_EQ(summary, BillData{});

    // 119900 + 100 reach the 120000 ms of the period. The check just before the end shows that it
    // does not fire early; the same is done for the 84000 ms with 83900 + 100.
    clock->advance(119900);
    EXPECT_FALSE(bill->isUpdateRequired());
    clock->advance(100);
    EXPECT_TRUE(bill->isUpdateRequired());
    auto notify = notified("billDescriptionListData");
    ASSERT_TRUE(notify);
    EXPECT_EQ(value(at(eebustest::element(*eebustest::data(*notify), "billDescriptionData"), 0), "updateRequired"), true);
    EXPECT_TRUE(log.contains(QStringLiteral("[CBillEVSE_Server] HEMS update is required:  true")));
    clock->advance(83900);
    EXPECT_TRUE(bill->isUpdateRequired());
    clock->advance(100);
    EXPECT_FALSE(bill->isUpdateRequired());
    ASSERT_TRUE(notified("billDescriptionListData"));

    // A bill write clears it before the fallback.
    clock->advance(36000);
    // 120000 + 84000 + 36000 = 240000 ms since the car connected, so the second request comes one
    // period after the first. The fallback in between did not shift it.
    EXPECT_TRUE(bill->isUpdateRequired());
    EXPECT_EQ(write(kBill, billWrite(billData(1, kTotal, kShares))), 0);
    EXPECT_FALSE(bill->isUpdateRequired());
    settle();
    clock->advance(84000); // the fallback stopped with the write: no change
    // This is 324000 ms after the car connected, before the third period ends at 360000, so a
    // request here could not be explained by the period.
    EXPECT_FALSE(bill->isUpdateRequired());

    // A bill update from the co-processor asks at once and restarts the period.
    db.SignalBillUpdate();
    settle();
    EXPECT_TRUE(bill->isUpdateRequired());
    clock->advance(84000);
    EXPECT_FALSE(bill->isUpdateRequired());
    clock->advance(35900);
    EXPECT_FALSE(bill->isUpdateRequired());
    clock->advance(100);
    EXPECT_TRUE(bill->isUpdateRequired());

    // The car leaves: one last request, then the period ends.
    clock->advance(84000);
    // The advance before this runs out the fallback of the last request, so the one found after
    // the car left is a new one.
    db.SetCarConnected(false);
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("[Bill Feature] Stop Notifications")));
    EXPECT_TRUE(bill->isUpdateRequired());
    clock->advance(84000);
    EXPECT_FALSE(bill->isUpdateRequired());
    // The clock is now 528000 ms past the last bill update. A period still running since then
    // would have fired at 480000, and its request would last until 564000 and be seen here.
    clock->advance(240000);
    EXPECT_FALSE(bill->isUpdateRequired());

    const json* description = read(kBill, "billDescriptionListData", "billDescriptionData");
    // The whole record is compared after the cycle has ended, so the flag in it is false again.
    EXPECT_EQ(at(description, 0), json::parse(R"([{"billId":1},{"billWriteable":true},{"updateRequired":false},{"supportedBillType":["chargingSummary"]}])"));
    const json* constraints = read(kBill, "billConstraintsListData", "billConstraintsData");
    EXPECT_EQ(at(constraints, 0), json::parse(R"([{"billId":1},{"positionCountMin":0},{"positionCountMax":2}])"));
}

TEST(BillFeature, CarAlreadyConnectedStartsThePeriod)
{
    CDatabase db;
    // Set before the feature exists, and no signal is connected in this test. The feature can know
    // of the car only by asking the provider when it is constructed.
    db.SetCarConnected(true);
    auto clock = std::make_shared<calderantest::ManualClock>();
    CBillEVSE_Server bill(db, nullptr, clock);
    // Exactly one period after construction. No settle() is needed, as the state was read directly
    // and the clock is moved by hand.
    clock->advance(120000);
    EXPECT_TRUE(bill.isUpdateRequired());
    // The number that kBill addresses; with another one the writes of the bill tests would not
    // reach this feature.
    EXPECT_EQ(bill.getFeatureNumber(), 6u);
    EXPECT_EQ(bill.getFeatureDescription().getDescription(), "Bill Feature for EVSE");
}

} // namespace
