// The tariff conversion of a full table (24 slots, 3 tiers, 3 incentives each) against bare Qt
// parsing that tariff text and writing it again.
#include "provider/CDatabase.h"
#include "spine/cFeatureIncentiveTable.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace zez_datagram;

namespace {

// Times the incentive table feature's conversion of a full table into JSON text against
// QJsonDocument reading and writing the same text. The fixture stores the tier descriptions and
// builds the slots once; main() converts once to get the text, keeps its bytes as the baseline's
// fixed input and then runs the two callables as an alternated pair. The descriptions have to be
// stored before a conversion, since the feature takes the currency, type and unit it writes from
// them. The exit code carries the pair's verdict.
struct Table
{
    Table()
    {
        db.SetSlotCountMax(24);
        std::vector<IncentiveTableDescriptionTier> descriptions;
        for (uint32_t t = 1; t <= 3; ++t) {
            IncentiveTableDescriptionTier d;
            TierDescriptionData tier;
            tier.setTierId(t);
            d.setTierDescription(tier);
            TierBoundaryDescriptionData b;
            b.setBoundaryId(1);
            b.setBoundaryType(TierBoundaryType(TierBoundaryType::powerBoundary));
            b.setBoundaryUnit(UnitOfMeasurement(UnitOfMeasurement::W));
            d.setBoundaryDescription({b});
            std::vector<IncentiveDescriptionData> incentives;
            for (uint32_t i = 1; i <= 3; ++i) {
                IncentiveDescriptionData inc;
                inc.setIncentiveId(i);
                inc.setIncentiveType(IncentiveType(IncentiveType::absoluteCost));
                inc.setCurrency(Currency(Currency::EUR));
                incentives.push_back(inc);
            }
            d.setIncentiveDescription(incentives);
            descriptions.push_back(d);
        }
        db.SetIncentiveTableTierDescriptions(descriptions);

        IncentiveTable table;
        std::vector<IncentiveTableIncentiveSlot> slotList;
        for (int s = 0; s < 24; ++s) {
            IncentiveTableIncentiveSlot slot;
            TimeTableData interval;
            AbsoluteOrRecurringTime start;
            // Slots start on full hours, from 0 to 23 * 3600 = 82800 s, and set no end time.
            start.setRelative(ZezDuration(uint64_t(s) * 3600, 0, false));
            interval.setStartTime(start);
            slot.setTimeInterval(interval);
            std::vector<IncentiveTableTier> tiers;
            for (uint32_t t = 1; t <= 3; ++t) {
                IncentiveTableTier tier;
                TierData id;
                id.setTierId(t);
                tier.setTier(id);
                TierBoundaryData b;
                b.setBoundaryId(1);
                // With scale 2 the tiers start at 0, 37 and 74 hundreds, that is 0, 3700 and 7400
                // W.
                b.setLowerBoundaryValue(ZezScaledNumber(int64_t(t - 1) * 37, 2).toScaledNumber());
                tier.setBoundary({b});
                std::vector<IncentiveData> incentives;
                for (uint32_t i = 1; i <= 3; ++i) {
                    IncentiveData inc;
                    inc.setIncentiveId(i);
                    // The first price is 20 + 0 + 1 + 1 = 22 with scale -2, so 0.22 EUR; the last
                    // is 20 + 23 + 3 + 3 = 49, so 0.49 EUR.
                    inc.setValue(ZezScaledNumber(int64_t(20 + s + t + i), -2).toScaledNumber());
                    incentives.push_back(inc);
                }
                tier.setIncentive(incentives);
                tiers.push_back(tier);
            }
            slot.setTier(tiers);
            slotList.push_back(slot);
        }
        table.setIncentiveSlot(slotList);
        tables = {table};
    }
    // Declared before feature, which is constructed from it; both exist before the constructor
    // body fills db.
    CDatabase db;
    cFeatureIncentiveTable feature{db};
    std::vector<IncentiveTable> tables;
};

Table& fixture()
{
    // Built on the first call, which main() makes after creating the QCoreApplication.
    static Table t;
    return t;
}

// The conversion of the table into its text.
bool convert(Table& t, QString& text)
{
    const bool converted = t.feature.tariffTableToJsonString(t.tables, text);
    benchmark::DoNotOptimize(text);
    return converted;
}

// Qt parsing that text and writing it again.
bool reparse(const QByteArray& bytes)
{
    // Text that does not parse gives a null document and from it an empty array, which the return
    // value reports as failure.
    const QByteArray again = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact);
    benchmark::DoNotOptimize(again);
    return !again.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Messages are dropped, so that printing log lines does not count into the measured time.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Table& t = fixture();
    QString text;
    if (!convert(t, text))
        return 1;
    // Encoded once, outside the timed code. convert() keeps overwriting text during the runs,
    // while the baseline goes on reading these bytes.
    const QByteArray bytes = text.toUtf8();
    // Each row's batches alternate with its baseline's, so a busy spell of the machine or a
    // frequency step falls on both; a run takes some 100 us, so the batches are a few runs long.
    const stationtest::AlternatedPair pair("ConvertTariffTable", "BareQtReparse", [&] { return convert(t, text); },
                                           [&] { return reparse(bytes); }, stationtest::PairShape{151, 400e-6});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report("", 2.1) ? 0 : 1;
}
