// Typed reads (GetValue, ToInt, ExceedsThreshold) of every value type count their heap
// allocations (none allowed); a full inventory report against nlohmann building and dumping
// the same report data (report_bench.cpp, target 0.87); a changed persistent int written into
// the settings file against the bare prepared REPLACE of that row (target 1.3). Each of the two
// takes turns with its baseline in short batches: the writes wait for the disk, whose latency
// swings.

#include "ModelFixture.h"
#include "SqliteModelStore.h"
#include "VariableClasses.h"

#include "stationtest/Allocations.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace dmtest;

namespace {

const auto kChars = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::integer));

struct Catalogue
{
    RecordingObserver observer;
    RecordingProvider provider;
    TestComponent owner{QStringLiteral("Bench"), QString(), &observer, &provider};
    IntRWP i{&owner, 7, "I", kChars};
    UIntRWP u{&owner, 4294967295u, "U", kChars};
    DoubleRWP d{&owner, 2.9, "D", kChars};
    BoolRWP b{&owner, true, "B", kChars};
    StringRWP s{&owner, QStringLiteral("text"), "S", kChars};
    IntListRW il{&owner, QVector<int>{1, 2}, "IL", kChars};
    StringListRO sl{&owner, QVector<QString>{"a"}, "SL", kChars};
    ConnectorStatusROP e{&owner, Option<type::ConnectorStatusEnum>(1), "E", kChars};
    CachePolicyRWP o{&owner, Options<type::AuthCachePolicyOption>{Option<type::AuthCachePolicyOption>(2), {}}, "O", kChars};
    MeasurandsRWP m{&owner, Members<type::MeasurandEnum>{{Option<type::MeasurandEnum>(3)}, {}}, "M", kChars};
    TimeSourcesRWP t{&owner, TimeSources{{Option<type::TimeSource>(1)}, {}}, "T", kChars};
    ClockVariable clock{&owner, [] { return ocpp::type::DateTime(QDateTime()); }, "C", kChars};
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

long g_readAllocations = -1;

void TypedReads(benchmark::State& state)
{
    Catalogue& c = catalogue();
    const long before = stationtest::allocationCount();
    for (auto _ : state) {
        long sum = 0;
        int n = 0;
        sum += c.i.GetValue() + static_cast<long>(c.u.GetValue()) + static_cast<long>(c.d.GetValue()) + c.b.GetValue();
        sum += c.s.GetValue().size() + c.il.GetValue().size() + c.sl.GetValue().size();
        sum += c.e.GetValue().number() + c.o.GetValue().selected.number() + c.m.GetValue().selected.size() +
               c.t.GetValue().selected.size();
        for (const IVariable* v : {static_cast<const IVariable*>(&c.i), static_cast<const IVariable*>(&c.u),
                                   static_cast<const IVariable*>(&c.d), static_cast<const IVariable*>(&c.b),
                                   static_cast<const IVariable*>(&c.s), static_cast<const IVariable*>(&c.il),
                                   static_cast<const IVariable*>(&c.sl), static_cast<const IVariable*>(&c.e),
                                   static_cast<const IVariable*>(&c.o), static_cast<const IVariable*>(&c.m),
                                   static_cast<const IVariable*>(&c.t), static_cast<const IVariable*>(&c.clock)}) {
            benchmark::DoNotOptimize(v);
            if (v->ToInt(n))
                sum += n;
            sum += v->ExceedsThreshold(true, 1.5);
        }
        benchmark::DoNotOptimize(sum);
    }
    g_readAllocations = stationtest::allocationCount() - before;
    state.counters["allocations"] = static_cast<double>(g_readAllocations);
}

struct Files
{
    stationtest::ScratchRoot root;
    SqliteModelStore store;
    bool open = store.Open(root.path());
};

Files& files()
{
    static Files f;
    return f;
}

int g_value = 0;

bool bareReplace()
{
    return files().store.Replace(QByteArray("OCPPCommCtrlr-HeartbeatInterval"), QByteArray::number(++g_value));
}

BENCHMARK(TypedReads);

} // namespace

void printModelConstruction();
bool nlohmannReport();
bool fullInventoryReport();

int main(int argc, char** argv)
{
    if (!files().open) {
        std::fprintf(stderr, "settings file not opened\n");
        return 1;
    }
    // Each side and its baseline take turns in short batches, so that the disk's latency and
    // the machine's busy spells fall on both.
    RecordingObserver observer;
    TestComponent comm(QStringLiteral("OCPPCommCtrlr"), QString(), &observer, &files().store);
    IntRWP heartbeat(&comm, 0, QStringLiteral("HeartbeatInterval"), kChars);
    const stationtest::AlternatedPair persisted("PersistedSetValue", "BareReplace", [&] {
        heartbeat.SetValue(++g_value, false);
        return heartbeat.GetValue() == g_value;
    }, bareReplace);
    const stationtest::AlternatedPair report("FullInventoryReport", "NlohmannReport", fullInventoryReport, nlohmannReport);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    std::printf("TypedReads heap allocations: %ld (target 0) %s\n", g_readAllocations,
                g_readAllocations == 0 ? "met" : "missed");
    bool ok = g_readAllocations == 0;
    ok = persisted.report("", 1.3) && ok;
    ok = report.report("", 0.87) && ok;
    printModelConstruction();
    return ok ? 0 : 1;
}
