// Typed reads (GetValue, ToInt, ExceedsThreshold) of every value type count their heap
// allocations (none allowed); a full inventory report against nlohmann building and dumping
// the same report data (report_bench.cpp, target 0.83); a changed persistent int written into the settings file
// against the bare prepared REPLACE of that row (target 1.4). Both wait for the disk, so
// they run half a second each to even out the sync times.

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

void BareReplace(benchmark::State& state)
{
    Files& f = files();
    if (!f.open) {
        state.SkipWithError("settings file not opened");
        return;
    }
    const QByteArray key("OCPPCommCtrlr-HeartbeatInterval");
    int value = 0;
    for (auto _ : state) {
        if (!f.store.Replace(key, QByteArray::number(++value))) {
            state.SkipWithError("replace failed");
            break;
        }
    }
}

void PersistedSetValue(benchmark::State& state)
{
    Files& f = files();
    if (!f.open) {
        state.SkipWithError("settings file not opened");
        return;
    }
    RecordingObserver observer;
    TestComponent comm(QStringLiteral("OCPPCommCtrlr"), QString(), &observer, &f.store);
    IntRWP heartbeat(&comm, 0, QStringLiteral("HeartbeatInterval"), kChars);
    int value = 0;
    for (auto _ : state)
        heartbeat.SetValue(++value, false);
}

BENCHMARK(TypedReads);
BENCHMARK(BareReplace)->MinTime(stationtest::minTime(0.5));
BENCHMARK(PersistedSetValue)->MinTime(stationtest::minTime(0.5));

} // namespace

void printModelConstruction();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    std::printf("TypedReads heap allocations: %ld (target 0) %s\n", g_readAllocations,
                g_readAllocations == 0 ? "met" : "missed");
    bool ok = g_readAllocations == 0;
    ok = stationtest::reportRatio(times, "PersistedSetValue", "BareReplace", 1.4) && ok;
    ok = stationtest::reportRatio(times, "FullInventoryReport", "NlohmannReport", 0.83) && ok;
    printModelConstruction();
    return ok ? 0 : 1;
}
