// The tariff text the incentive table feature writes, read by the SECC daemon's tariff source:
// the same tiers and prices arrive on the other side.
#include "provider/CDatabase.h"
#include "spine/cFeatureIncentiveTable.h"

#include "core/store/cDatabase.h"
#include "libCommon/ITimeProvider.h"
#include "limits/core/TariffSources.h"

#include <gtest/gtest.h>

using namespace zez_datagram;

namespace {

// Carries one tariff from SPINE JSON through the incentive table feature into text, and that text
// into the SECC daemon's tariff source, to show that writer and reader agree on keys, units and
// scales. The written() helper parses the hand-made commands, the feature converts the tables with
// the tier descriptions stored in its provider, and the source is then asked for prices at chosen
// times and powers. The clock here stands still, so the relative slot starts turn into absolute
// times the test can name.
struct FixedClock : libCommon::ITimeProvider
{
    QDateTime getCurrentTime() const override { return QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::LocalTime); }
    qint64 getCurrentTimeSecs() const override { return 5000000; }
};

// The command data of a hand-written SPINE write.
template <typename T>
std::shared_ptr<T> written(const std::string& cmd)
{
    // Only the cmd part differs between the writes, so the header with its addresses and counter
    // is fixed here and cmd is spliced in as one complete command list.
    const std::string text =
        R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":"d:_i:1_HEMS"},{"entity":[0]},{"feature":2}]},)"
        R"({"addressDestination":[{"device":"d:_i:2_CS"},{"entity":[1,1]},{"feature":8}]},{"msgCounter":5},{"cmdClassifier":"write"}]},)"
        R"({"payload":[{"cmd":[)" + cmd + "]}]}]}";
    // The Datagram is a temporary; the shared pointer is what the caller keeps, and it has to be
    // checked before use.
    return Datagram::fromJson(text).getCmd().getDataAs<T>();
}

TEST(TariffText, SeccTariffSourceReadsTheSameTiersAndPrices)
{
    CDatabase db;
    db.SetSlotCountMax(24);
    cFeatureIncentiveTable feature(db);
    const auto descriptions = written<IncentiveTableDescriptionData>(
        R"([{"function":"incentiveTableDescriptionData"},{"incentiveTableDescriptionData":[{"incentiveTableDescription":[[{"tier":[)"
        R"([{"tierDescription":[{"tierId":1}]},{"boundaryDescription":[[{"boundaryId":1},{"boundaryType":"powerBoundary"},{"boundaryUnit":"W"}]]},{"incentiveDescription":[[{"incentiveId":1},{"incentiveType":"absoluteCost"},{"currency":"EUR"}]]}],)"
        R"([{"tierDescription":[{"tierId":2}]},{"boundaryDescription":[[{"boundaryId":1},{"boundaryType":"powerBoundary"},{"boundaryUnit":"W"}]]},{"incentiveDescription":[[{"incentiveId":1},{"incentiveType":"absoluteCost"},{"currency":"EUR"}]]}])"
        R"(]}]]}]}])");
    ASSERT_TRUE(descriptions);
    // Stored before the conversion, which takes the currency, type and unit of each tier from
    // here.
    db.SetIncentiveTableTierDescriptions(descriptions->getIncentiveTableDescription()[0].getTier());

    // Two hours: 0.30 EUR below 3.7 kW and 0.25 above, then 0.40 flat.
    const std::string tier1 = R"([{"tier":[{"tierId":1}]},{"boundary":[[{"boundaryId":1},{"lowerBoundaryValue":[{"number":0},{"scale":0}]}]]},{"incentive":[[{"incentiveId":1},{"value":[{"number":30},{"scale":-2}]}]]}])";
    // 37 with scale 2 puts the second tier's lower boundary at 3700 W; 25 with scale -2 is 0.25
    // EUR.
    const std::string tier2 = R"([{"tier":[{"tierId":2}]},{"boundary":[[{"boundaryId":1},{"lowerBoundaryValue":[{"number":37},{"scale":2}]}]]},{"incentive":[[{"incentiveId":1},{"value":[{"number":25},{"scale":-2}]}]]}])";
    // Tier id 1 again, as this is the only tier of the second slot. 4 with scale -1 is 0.40 EUR, a
    // scale other than that of the first slot's prices.
    const std::string tier3 = R"([{"tier":[{"tierId":1}]},{"boundary":[[{"boundaryId":1},{"lowerBoundaryValue":[{"number":0},{"scale":0}]}]]},{"incentive":[[{"incentiveId":1},{"value":[{"number":4},{"scale":-1}]}]]}])";
    const auto tables = written<zez_datagram::IncentiveTableData>(
        R"([{"function":"incentiveTableData"},{"incentiveTableData":[{"incentiveTable":[[{"incentiveSlot":[)"
        R"([{"timeInterval":[{"startTime":[{"relative":"PT0S"}]}]},{"tier":[)" + tier1 + "," + tier2 + R"(]}],)"
        R"([{"timeInterval":[{"startTime":[{"relative":"PT1H"}]},{"endTime":[{"relative":"PT2H"}]}]},{"tier":[)" + tier3 + R"(]}])"
        R"(]}]]}]}])");
    ASSERT_TRUE(tables);
    QString text;
    ASSERT_TRUE(feature.tariffTableToJsonString(tables->getIncentiveTable(), text));

    cDatabase seccDb;
    FixedClock clock;
    tariff::sources::cHEMSTariffSource source(seccDb);
    source.setTimeProvider(&clock);
    ASSERT_TRUE(source.setTable(text)) << text.toStdString();
    ASSERT_EQ(source.table().size(), 2u);
    // Keys are the clock's seconds plus the slot's relative start: 5000000 + 0 and 5000000 + 3600.
    EXPECT_EQ(source.table().begin()->first, 5000000);
    EXPECT_EQ(source.table().rbegin()->first, 5003600);
    EXPECT_EQ(source.table().begin()->second.size(), 2u);
    // Prices in 10^-5 EUR as the SECC daemon keeps them: 0.30 EUR is 30000.
    const struct
    {
        qint64 time;
        unsigned watt;
        double price;
    } cases[] = {{5000000, 2000, 30000}, {5000000, 3700, 30000}, {5000000, 11000, 25000}, {5003600, 11000, 40000}};
    // 3700 W exactly still costs the first tier's price; the second tier counts only above its
    // boundary. In the second slot 11000 W falls into the flat tier.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(source.getPriceAt(c.time, c.watt).get(false), c.price) << c.time << " " << c.watt;
}

} // namespace
