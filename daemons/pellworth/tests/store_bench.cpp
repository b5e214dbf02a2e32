// The store's costs against the bare library doing the same work: an "on change" text setter
// with its emission (no listener) against a mutex-guarded QString assign and a signal emission
// of the same argument type; the plugged-vehicle JSON getter against parsing its two texts with
// QJsonDocument. Info output is off in both, as in a daemon whose info level is disabled.

#include "store/cDatabase.h"

#include <stationtest/BenchTimes.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

const QString kTexts[2] = {QStringLiteral("{\"grid\":\"TN\",\"phases\":3,\"limit\":11000}"),
                           QStringLiteral("{\"grid\":\"TT\",\"phases\":1,\"limit\":3680}")};
const QString kCarDetails = QStringLiteral("{\"brand\":\"Brand\",\"model\":\"Model\",\"UserDefinedName\":\"Mine\",\"EVCCID\":\"0A1B2C\"}");
const QString kWhitelistItem = QStringLiteral("{\"id\":3,\"image\":\"img://car/3\",\"brand\":\"Brand\",\"model\":\"Model\"}");

class Bare : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void sigUpdated(IDatabase::eDatabasePropertyId id);
};

void BM_StoreTextSetter(benchmark::State& state)
{
    cDatabase store;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.SetV2GGridConfiguration(kTexts[++i & 1]));
}

void BM_BareMutexAssignEmit(benchmark::State& state)
{
    Bare bare;
    QMutex mutex;
    QString stored;
    int i = 0;
    for (auto _ : state) {
        bool changed = false;
        {
            QMutexLocker lock(&mutex);
            const QString& text = kTexts[++i & 1];
            changed = stored != text;
            stored = text;
        }
        if (changed)
            Q_EMIT bare.sigUpdated(IDatabase::UPID_V2gConfigurationUpdated);
        benchmark::DoNotOptimize(changed);
    }
}

void BM_StorePluggedVehicleJson(benchmark::State& state)
{
    cDatabase store;
    store.SetConnectedCarDetails(kCarDetails);
    store.SetConnectedCarWhitelistItem(kWhitelistItem);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.GetConnectedCarDetailsJson());
}

void BM_BareParseTwoTexts(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(kWhitelistItem.toUtf8()).object());
        benchmark::DoNotOptimize(QJsonDocument::fromJson(kCarDetails.toUtf8()).object());
    }
}

BENCHMARK(BM_StoreTextSetter);
BENCHMARK(BM_BareMutexAssignEmit);
BENCHMARK(BM_StorePluggedVehicleJson);
BENCHMARK(BM_BareParseTwoTexts);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "BM_StoreTextSetter", "BM_BareMutexAssignEmit", 2.9);
    ok = stationtest::reportRatio(times, "BM_StorePluggedVehicleJson", "BM_BareParseTwoTexts", 3.0) && ok;
    return ok ? 0 : 1;
}

#include "store_bench.moc"
