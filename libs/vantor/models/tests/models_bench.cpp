// The models against the bare Qt JSON calls doing the same work, in the same run:
// - the list reader on 1,000 texts within 2 times a bare QJsonArray loop;
// - reading and writing OAIEnabled within 3 times QJsonObject::value().toBool() and insert.

#include "vantor/models/Models.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <benchmark/benchmark.h>

namespace {

QJsonArray thousandTexts()
{
    QJsonArray array;
    for (int i = 0; i < 1000; ++i)
        array.append(QStringLiteral("text-%1").arg(i));
    return array;
}

void BM_BareArrayLoop(benchmark::State& state)
{
    const QJsonValue json = thousandTexts();
    for (auto _ : state) {
        QList<QString> texts;
        const QJsonArray array = json.toArray();
        texts.reserve(array.size());
        for (const QJsonValue& entry : array)
            texts.append(entry.toString());
        benchmark::DoNotOptimize(texts);
    }
}

void BM_ListReader(benchmark::State& state)
{
    const QJsonValue json = thousandTexts();
    for (auto _ : state) {
        QList<QString> texts;
        const bool ok = OpenAPI::fromJsonValue(texts, json);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(texts);
    }
}

void BM_BareBool(benchmark::State& state)
{
    const QJsonObject in{{"enabled", true}};
    for (auto _ : state) {
        const bool enabled = in.value(QLatin1String("enabled")).toBool();
        QJsonObject out;
        out.insert(QLatin1String("enabled"), enabled);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Enabled(benchmark::State& state)
{
    const QJsonObject in{{"enabled", true}};
    for (auto _ : state) {
        OpenAPI::OAIEnabled model;
        model.fromJsonObject(in);
        QJsonObject out = model.asJsonObject();
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_BareArrayLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBool);
BENCHMARK(BM_Enabled);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "BM_ListReader", "BM_BareArrayLoop", 2.0);
    ok &= stationtest::reportRatio(times, "BM_Enabled", "BM_BareBool", 3.0);
    return ok ? 0 : 1;
}
