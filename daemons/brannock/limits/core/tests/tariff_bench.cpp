// Reading a full-size tariff table into the vehicle's entry list against Qt parsing the same
// text, and the resident memory of many reads (every list is freed on the next read).

#include "limits/core/cSalesTariffConverter.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <sys/resource.h>

#include <cstdio>

namespace {

// 1024 entries of 3 tiers with 3 values each, the ISO maximum.
const QByteArray& tableText()
{
    static const QByteArray text = [] {
        QJsonArray table;
        for (int e = 0; e < 1024; ++e) {
            QJsonArray tiers;
            for (int t = 0; t < 3; ++t) {
                QJsonArray values;
                for (const char* type : {"relativeCost", "co2Emission", "renewableEnergyPercentage"})
                    values.append(QJsonObject{{"type", type}, {"value", 10 + e % 90}, {"scale", -1}, {"currency", "EUR"}});
                tiers.append(QJsonObject{{"boundary", t * 3700}, {"scale", 0}, {"boundaryType", "power"},
                                         {"boundaryUnit", "W"}, {"values", values}});
            }
            table.append(QJsonObject{{"slotId", e}, {"startTime", e * 900}, {"endTime", e * 900 + 900},
                                     {"tierType", "dynamicCost"}, {"tiers", tiers}});
        }
        return QJsonDocument(table).toJson(QJsonDocument::Compact);
    }();
    return text;
}

void BM_QtParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(tableText()).array());
}

void BM_ReadTariffEntries(benchmark::State& state)
{
    QJsonArray table = QJsonDocument::fromJson(tableText()).array();
    cSalesTariffConverter converter;
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.readTariffEntries(table));
}

BENCHMARK(BM_QtParse)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadTariffEntries)->MinTime(stationtest::minTime(0.1))->Repetitions(3)->ReportAggregatesOnly(true);

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A list left behind per read would add some 400 kB each time.
bool residentMemoryFlat()
{
    QJsonArray table = QJsonDocument::fromJson(tableText()).array();
    cSalesTariffConverter converter;
    for (int i = 0; i < 5; ++i)
        converter.readTariffEntries(table);
    const long before = peakResidentKb();
    for (int i = 0; i < 100; ++i)
        converter.readTariffEntries(table);
    const long growth = peakResidentKb() - before;
    const bool met = growth < 4096;
    std::printf("readTariffEntries x100: peak resident growth %ld kB (target < 4096 kB) %s\n", growth,
                met ? "met" : "missed");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One warning line per read would measure the console, not the conversion.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const bool fast = stationtest::reportRatio(times, "BM_ReadTariffEntries/min_time:0.100/repeats:3_median",
                                               "BM_QtParse/min_time:0.100/repeats:3_median", 0.73);
    const bool flat = residentMemoryFlat();
    return fast && flat ? 0 : 1;
}
