// The store's costs against the bare library doing the same work: an "on change" text setter
// with its emission (no listener) against a mutex-guarded QString assign and a signal emission
// of the same argument type; the plugged-vehicle JSON getter against parsing its two texts with
// QJsonDocument, each taking turns with its baseline in batches. Info output is off in both, as
// in a daemon whose info level is disabled.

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    cDatabase store;
    int setterTurn = 0;
    Bare bare;
    QMutex mutex;
    QString stored;
    int bareTurn = 0;
    // Runs of tens of nanoseconds: the two sides take turns in batches, so a busy spell of the
    // machine falls on both.
    const stationtest::AlternatedPair setter(
        "BM_StoreTextSetter", "BM_BareMutexAssignEmit",
        [&] {
            benchmark::DoNotOptimize(store.SetV2GGridConfiguration(kTexts[++setterTurn & 1]));
            return true;
        },
        [&] {
            bool changed = false;
            {
                QMutexLocker lock(&mutex);
                const QString& text = kTexts[++bareTurn & 1];
                changed = stored != text;
                stored = text;
            }
            if (changed)
                Q_EMIT bare.sigUpdated(IDatabase::UPID_V2gConfigurationUpdated);
            benchmark::DoNotOptimize(changed);
            return true;
        });

    cDatabase plugged;
    plugged.SetConnectedCarDetails(kCarDetails);
    plugged.SetConnectedCarWhitelistItem(kWhitelistItem);
    const stationtest::AlternatedPair json(
        "BM_StorePluggedVehicleJson", "BM_BareParseTwoTexts",
        [&] {
            benchmark::DoNotOptimize(plugged.GetConnectedCarDetailsJson());
            return true;
        },
        [] {
            benchmark::DoNotOptimize(QJsonDocument::fromJson(kWhitelistItem.toUtf8()).object());
            benchmark::DoNotOptimize(QJsonDocument::fromJson(kCarDetails.toUtf8()).object());
            return true;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = setter.report("", 2.8);
    ok = json.report("", 3.0) && ok;
    return ok ? 0 : 1;
}

#include "store_bench.moc"
