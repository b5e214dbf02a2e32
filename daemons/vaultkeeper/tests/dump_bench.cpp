// Dump of 20 applications with 500 records each against reading the same records through the
// store, and the fill of that dump against the dump, measured in the same run. Prints the
// ratios (targets 3x each); fails only far beyond them, since CI machines are loaded. The fill
// commits every application durably, so its wall time also holds the disk's flushes: the
// fill is judged by its processor time, its wall time is printed beside it.

#include "facade/Api_DB.h"
#include "facade/PersistMgrObjFactory.h"
#include "service/dBusDbAPI.h"

#include "jsonkeys.h"
#include "station/runtime.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kApplications = 20;
constexpr int kRecords = 500;
const QString kPassPhrase = QStringLiteral("bench-passphrase");

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

QString withPassPhrase(const QString& wrapper)
{
    QJsonArray array = QJsonDocument::fromJson(wrapper.toUtf8()).array();
    QJsonObject object = array.first().toObject();
    object.insert(jsonkeys_PMNG::pmngPassPhrase, kPassPhrase);
    return QString::fromUtf8(QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    PersistMgrObjFactory factory;
    setProcessObjFactory(&factory);
    dBusDbAPI service(&factory);

    QList<uint> hashes;
    for (int a = 0; a < kApplications; ++a) {
        uint hash = 0;
        service.registerToDB(QStringLiteral("app%1").arg(a), hash);
        hashes.append(hash);
        for (int r = 0; r < kRecords; ++r)
            service.writeMsgToDB(hash, QStringLiteral("key%1").arg(r), QStringLiteral("value of record %1").arg(r),
                                 true, false);
        service.commitDB(hash);
    }

    benchmark::RegisterBenchmark("store_reads", [&](benchmark::State& state) {
        for (auto _ : state) {
            for (const uint hash : hashes) {
                Api_DB* db = Api_DB::getInstance(hash);
                for (int r = 0; r < kRecords; ++r) {
                    QString value;
                    benchmark::DoNotOptimize(db->DB_Read(QStringLiteral("key%1").arg(r), value));
                }
            }
        }
    });
    QString wrapper;
    benchmark::RegisterBenchmark("dump", [&](benchmark::State& state) {
        for (auto _ : state)
            wrapper = service.dumpContents(kPassPhrase);
    });
    int filled = 0;
    benchmark::RegisterBenchmark("fill", [&](benchmark::State& state) {
        const QString input = withPassPhrase(wrapper);
        for (auto _ : state)
            filled = service.fillContents(input);
    });

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double reads = reporter.times["store_reads"];
    const double dump = reporter.times["dump"];
    if (reads <= 0 || dump <= 0 || filled != 1) {
        std::fprintf(stderr, "benchmark incomplete (fill answered %d)\n", filled);
        return 1;
    }
    const double dumpRatio = dump / reads;
    const double fillRatio = reporter.cpuTimes["fill"] / reporter.cpuTimes["dump"];
    std::printf("ratio dump/store reads: %.2f (target 3.0)\n", dumpRatio);
    std::printf("ratio fill/dump, processor time: %.2f (target 3.0); wall time with flushes: %.2f\n", fillRatio,
                reporter.times["fill"] / dump);
    return (dumpRatio > 6.0 || fillRatio > 6.0) ? 1 : 0;
}
