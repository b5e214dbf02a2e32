// Reading the texts of the largest tables (Unit, MeasurandEnum, ConnectorEnum) through the
// case-insensitive table scan, against an exact-case hash-map lookup of the same texts, the two
// taking turns in short batches. Prints the ratio (target 3.1).
#include "messages/Enums.h"

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ocpp2::type;

// The order of values is what both lookups rely on: all Unit texts first, then MeasurandEnum, then
// ConnectorEnum, each in number order. They are stored as ready JSON strings so that building them
// is not part of the measured reading.
struct Texts
{
    std::vector<nlohmann::json> values;
    std::unordered_map<std::string, int> map;
};

// Built on the first call and shared by both lookups afterwards.
const Texts& texts()
{
    static const Texts t = [] {
        Texts t;
        for (const EnumTable* table : {&enumTable<ocpp2_enum_decl::Unit>(), &enumTable<ocpp2_enum_decl::MeasurandEnum>(),
                                       &enumTable<ocpp2_enum_decl::ConnectorEnum>()}) {
            for (int i = 0; i < table->count; ++i) {
                t.values.emplace_back(table->texts[i]);
                // The table name is part of the key because all three tables share one map, and
                // emplace would keep only the first of two equal keys.
                t.map.emplace(std::string(table->name) + ":" + table->texts[i], i);
            }
        }
        return t;
    }();
    return t;
}

// Chooses the wrapper type from the position alone. With 34 units and 25 measurands, positions 0
// to 33 are read as Unit, 34 to 58 as MeasurandEnum and the rest as ConnectorEnum.
bool tableScan()
{
    const Texts& t = texts();
    const int units = Unit::count();
    const int measurands = MeasurandEnum::count();
    int sum = 0;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        if (i < static_cast<std::size_t>(units)) {
            Unit u;
            from_json(t.values[i], u);
            sum += u.number();
        } else if (i < static_cast<std::size_t>(units + measurands)) {
            MeasurandEnum m;
            from_json(t.values[i], m);
            sum += m.number();
        } else {
            ConnectorEnum c;
            from_json(t.values[i], c);
            sum += c.number();
        }
    }
    // Keeps the compiler from dropping the loop, whose sum nothing else reads.
    benchmark::DoNotOptimize(sum);
    return true;
}

bool hashMapLookup()
{
    const Texts& t = texts();
    const int units = Unit::count();
    const int measurands = MeasurandEnum::count();
    static std::string key;
    int sum = 0;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        const char* table = i < static_cast<std::size_t>(units) ? "Unit:"
                            : i < static_cast<std::size_t>(units + measurands) ? "MeasurandEnum:"
                                                                                : "ConnectorEnum:";
        // The static key reuses its buffer between lookups. The prefix must match the table's name
        // field, since the result of find is dereferenced directly.
        key.assign(table);
        key += t.values[i].get_ref<const std::string&>();
        sum += t.map.find(key)->second;
    }
    benchmark::DoNotOptimize(sum);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const stationtest::AlternatedPair pair("TableScan", "HashMapLookup", tableScan, hashMapLookup);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report("", 3.1) ? 0 : 1;
}
