// The charge point against the bare libraries doing the same work, measured in one run:
//   20 idle seconds of the initialised charge point (CPU time)  vs  a bare QCoreApplication
//       running the same three timers (1382, 1000, 1000 ms)                              (3x)
//   NextSequenceNumber  vs  a bare SQLite REPLACE of the setting on the same file          (1.5x)

#include "BenchStation.h"

#include "core/SettingKey.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace {

constexpr int kIdleMs = 20000;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the process while the event loop runs for the idle period, once what the start
// left queued has settled.
double idleCpu()
{
    runFor(2000);
    QEventLoop loop;
    QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
    const double start = cpuSeconds();
    loop.exec();
    return cpuSeconds() - start;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    cpbench::BenchStation station;
    if (!station.ready)
        return 1;
    COcpp2Persistency& store = station.store;
    sqlite3* settings = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store.FilePath(ocpp2::DatabaseFile::Settings)).constData(), &settings,
                        SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    CDatabase& hub = station.hub;
    cptest::NoErrors& errors = station.errors;
    ocpp::CWSGateway& gateway = station.gateway;
    std::unique_ptr<CChargePointImpl>& cp = station.cp;

    benchmark::RegisterBenchmark("IdleChargePoint", [&](benchmark::State& state) {
        for (auto _ : state)
            state.SetIterationTime(idleCpu());
    })->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark("IdleBareTimers", [&](benchmark::State& state) {
        for (auto _ : state) {
            // The charge point's timers stop: only the bare three run in this period.
            cp->Shutdown(0);
            cp.reset();
            gateway.RequestExit();
            QTimer a, b, c;
            a.start(1382);
            b.start(1000);
            c.start(1000);
            state.SetIterationTime(idleCpu());
        }
    })->UseManualTime()->Iterations(1);

    // Writes wait for the disk, whose latency swings: both take turns, one number at a time.
    CChargePointImpl* sequenceSource = nullptr;
    std::unique_ptr<CChargePointImpl> sequenceOwner;
    double baselineSeconds = 0;
    long rounds = 0;
    benchmark::RegisterBenchmark("NextSequenceNumber", [&](benchmark::State& state) {
        ocpp::CWSGateway quiet(QStringLiteral("ocpp2.0.1"));
        sequenceOwner = std::make_unique<CChargePointImpl>(quiet, hub, QDBusConnection(QString()), errors, store);
        sequenceSource = sequenceOwner.get();
        const int key = static_cast<int>(ocpp2::SettingKey::SequenceNumber);
        static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, NULL, ?3);";
        int sink = 0;
        for (auto _ : state) {
            const double own = stationtest::secondsOf([&] { sink += sequenceSource->NextSequenceNumber(); });
            baselineSeconds += stationtest::secondsOf([&] {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(settings, sql, sizeof sql, &s, nullptr);
                sqlite3_bind_int(s, 1, key);
                sqlite3_bind_text(s, 2, "SequenceNumber", -1, SQLITE_STATIC);
                sqlite3_bind_int64(s, 3, rounds + 1);
                sqlite3_step(s);
                sqlite3_finalize(s);
            });
            ++rounds;
            state.SetIterationTime(own);
        }
        benchmark::DoNotOptimize(sink);
        sequenceOwner.reset();
    })->UseManualTime()->Iterations(300);
    stationtest::registerMeanBaseline("SqliteReplace", baselineSeconds, rounds);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    sqlite3_close(settings);
    bool ok = stationtest::reportRatio(times, "IdleChargePoint", "IdleBareTimers", 3.0);
    ok = stationtest::reportRatio(times, "NextSequenceNumber", "SqliteReplace", 1.5) && ok;
    return ok ? 0 : 1;
}
