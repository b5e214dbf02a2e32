// Reading a full-size tariff table into the vehicle's entry list against Qt parsing the same
// text, and the resident memory of many reads (every list is freed on the next read).

#include "limits/core/cSalesTariffConverter.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A list left behind would add some 400 kB, once is enough to miss.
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
    const bool met = growth < 400;
    std::printf("readTariffEntries x100: peak resident growth %ld kB (target < 400 kB) %s\n", growth,
                met ? "met" : "missed");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One warning line per read would measure the console, not the conversion.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    QJsonArray table = QJsonDocument::fromJson(tableText()).array();
    cSalesTariffConverter converter;
    // Each iteration is a pair: one read and one parse, which of them first alternating, so
    // that a busy spell of the machine or a frequency step falls on both. The row's figure is
    // the median of the pairs' ratios; a parse takes some 10 ms, so the pairs are few.
    constexpr int kPairs = 41;
    std::vector<double> ratios;
    double parseSeconds = 0;
    benchmark::RegisterBenchmark("BM_ReadTariffEntries", [&](benchmark::State& state) {
        const auto parse = [] {
            return stationtest::secondsOf([] { benchmark::DoNotOptimize(QJsonDocument::fromJson(tableText()).array()); });
        };
        for (auto _ : state) {
            const bool parseFirst = ratios.size() % 2 == 1;
            double parsed = parseFirst ? parse() : 0;
            const double read =
                stationtest::secondsOf([&] { benchmark::DoNotOptimize(converter.readTariffEntries(table)); });
            if (!parseFirst)
                parsed = parse();
            state.SetIterationTime(read);
            parseSeconds += parsed;
            ratios.push_back(read / parsed);
        }
    })->UseManualTime()->Iterations(kPairs);
    long parses = kPairs;
    stationtest::registerMeanBaseline("BM_QtParse", parseSeconds, parses);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    std::sort(ratios.begin(), ratios.end());
    const bool fast = stationtest::reportRatioOf(
        "BM_ReadTariffEntries", ratios.empty() ? 0 : ratios[ratios.size() / 2], "BM_QtParse", 1.0, 0.68,
        "median of " + std::to_string(ratios.size()) + " alternated pairs");
    const bool flat = residentMemoryFlat();
    return fast && flat ? 0 : 1;
}
