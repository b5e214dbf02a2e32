// The store against SQLite's C API doing the same statements on the same file with the same
// pragmas, measured in one run:
//   StoreMessage + RemoveMessage      vs  the INSERT and DELETE prepared, stepped, finalized  (1.4x)
//   StoreSettingNumber                vs  the REPLACE prepared, stepped, finalized             (1.4x)
//   LoadMessageIds + LoadMessage x 10,000 rows  vs  the same SELECTs                          (1.6x)

#include "core/COcpp2Persistency.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
// Writes of each side in the write comparisons.
constexpr int kWrites = 150;

const char kInsert[] = "INSERT INTO `tbl_proxymsg` (`msgid`, `packid`, `action`, `timeoutseconds`, `isrequest`, `msg`, "
                       "`tcreate` , `retrycounter`) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";
const char kDelete[] = "DELETE FROM `tbl_proxymsg` WHERE `msgid`=?1;";
const char kReplace[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, NULL, ?3);";
const char kSelectIds[] = "SELECT `msgid` FROM `tbl_proxymsg` ORDER BY ROWID ASC;";
const char kSelectOne[] = "SELECT `packid`, `action`, `timeoutseconds`, `isrequest`, `msg` , `retrycounter` FROM "
                          "`tbl_proxymsg` WHERE `msgid`=?1;";
const QByteArray kFrame = "[2,\"bench\",\"TransactionEvent\",{\"eventType\":\"Updated\",\"seqNo\":1,\"timestamp\":"
                          "\"2026-01-01T00:00:00Z\",\"triggerReason\":\"MeterValuePeriodic\",\"transactionInfo\":{"
                          "\"transactionId\":\"tx-1\"}}]";

sqlite3* openRaw(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SqlDB::kOpenExisting, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

// One statement from prepare to finalize, as the store runs each of its own.
template <typename Bind>
int runOnce(sqlite3* db, const char* sql, int length, Bind bind)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, length, &statement, nullptr);
    bind(statement);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc;
}

void rawInsert(sqlite3* db, const std::string& id)
{
    runOnce(db, kInsert, sizeof kInsert, [&](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, 0);
        sqlite3_bind_text(s, 3, "TransactionEvent", -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 4, 30);
        sqlite3_bind_int(s, 5, 1);
        sqlite3_bind_text(s, 6, kFrame.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 7, "2026-01-01T00:00:00Z", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 8, 3);
    });
}

// A run of the measured side whose counter "baseline" holds the baseline's time per
// iteration, both taken operation by operation in turn.
void registerPair(const char* name, const std::function<void(long)>& measured, const std::function<void(long)>& baseline)
{
    benchmark::RegisterBenchmark(name, [=](benchmark::State& state) {
        long i = 0;
        double baselineSeconds = 0;
        for (auto _ : state) {
            double own = 0;
            if (i % 2 == 0) {
                baselineSeconds += stationtest::secondsOf([&] { baseline(i); });
                own = stationtest::secondsOf([&] { measured(i); });
            } else {
                own = stationtest::secondsOf([&] { measured(i); });
                baselineSeconds += stationtest::secondsOf([&] { baseline(i); });
            }
            state.SetIterationTime(own);
            ++i;
        }
        state.counters["baseline"] = benchmark::Counter(baselineSeconds / double(i));
    })->UseManualTime()->Iterations(kWrites);
}

// Keeps the "baseline" counters besides the times.
class PairTimes : public stationtest::BenchTimes
{
public:
    using stationtest::BenchTimes::BenchTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto counter = run.counters.find("baseline");
            if (!run.error_occurred && counter != run.counters.end())
                m_baseline[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] = counter->second.value;
        }
        stationtest::BenchTimes::ReportRuns(runs);
    }
    // Seconds per iteration of the baseline of a pair; 0 when it did not run.
    double baseline(const std::string& name) const
    {
        const auto it = m_baseline.find(name);
        return it == m_baseline.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_baseline;
};

bool reportPair(const PairTimes& times, const char* measured, const char* baselineName, double target)
{
    // The times are in nanoseconds, the baseline counters in seconds.
    return stationtest::reportRatioOf(measured, times.at(measured), baselineName, times.baseline(measured) * 1e9,
                                      target);
}

} // namespace

int main(int argc, char** argv)
{
    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
        return 1;
    sqlite3* cache = openRaw(store.FilePath(ocpp2::DatabaseFile::GatewayCache));
    sqlite3* settings = openRaw(store.FilePath(ocpp2::DatabaseFile::Settings));

    auto rawInsertDelete = [&](long i) {
        const std::string id = "raw-" + std::to_string(i);
        rawInsert(cache, id);
        runOnce(cache, kDelete, sizeof kDelete, [&](sqlite3_stmt* s) {
            sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
        });
    };
    auto storeMessageRemove = [&](long i) {
        const QString id = QStringLiteral("store-%1").arg(i);
        store.StoreMessage(id, 0, "TransactionEvent", true, kFrame, 30, 3);
        store.RemoveMessage(id);
    };
    auto rawReplace = [&](long i) {
        runOnce(settings, kReplace, sizeof kReplace, [&](sqlite3_stmt* s) {
            sqlite3_bind_int(s, 1, 2);
            sqlite3_bind_text(s, 2, "seq", -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 3, i);
        });
    };
    auto storeSetting = [&](long i) { store.StoreSettingNumber(2, i); };
    // Writes wait for the disk, whose latency swings many times over within seconds on a
    // shared machine: store and baseline take turns operation by operation (each going first
    // every other time) in one run, the store's share as the run's time, the baseline's as its
    // counter.
    registerPair("store_message_remove", storeMessageRemove, rawInsertDelete);
    registerPair("store_setting_number", storeSetting, rawReplace);

    // The queue of a long offline time, read back at start.
    sqlite3_exec(cache, "BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i)
        rawInsert(cache, "queued-" + std::to_string(i));
    sqlite3_exec(cache, "COMMIT;", nullptr, nullptr, nullptr);

    benchmark::RegisterBenchmark("raw_select_10000", [&](benchmark::State& state) {
        for (auto _ : state) {
            std::vector<std::string> ids;
            sqlite3_stmt* list = nullptr;
            sqlite3_prepare_v2(cache, kSelectIds, sizeof kSelectIds, &list, nullptr);
            while (sqlite3_step(list) == SQLITE_ROW)
                ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
            sqlite3_finalize(list);
            long bytes = 0;
            for (const std::string& id : ids) {
                sqlite3_stmt* one = nullptr;
                sqlite3_prepare_v2(cache, kSelectOne, sizeof kSelectOne, &one, nullptr);
                sqlite3_bind_text(one, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(one) == SQLITE_ROW) {
                    bytes += sqlite3_column_int(one, 0) + sqlite3_column_int(one, 2) + sqlite3_column_int(one, 3)
                             + sqlite3_column_int(one, 5);
                    bytes += sqlite3_column_bytes(one, 1) + std::string(reinterpret_cast<const char*>(
                                                                sqlite3_column_text(one, 4)))
                                                                .size();
                }
                sqlite3_finalize(one);
            }
            if (ids.size() != std::size_t(kRows))
                state.SkipWithError("rows missing");
            benchmark::DoNotOptimize(bytes);
        }
    });
    benchmark::RegisterBenchmark("store_load_10000", [&](benchmark::State& state) {
        for (auto _ : state) {
            QStringList ids;
            store.LoadMessageIds(ids);
            long bytes = 0;
            for (const QString& id : ids) {
                ocpp2::QueuedMessage message;
                store.LoadMessage(id, message);
                bytes += message.msg.size();
            }
            if (ids.size() != kRows)
                state.SkipWithError("rows missing");
            benchmark::DoNotOptimize(bytes);
        }
    });

    benchmark::Initialize(&argc, argv);
    PairTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    sqlite3_close_v2(cache);
    sqlite3_close_v2(settings);

    const bool storeOk = reportPair(times, "store_message_remove", "raw_insert_delete", 1.4);
    const bool settingOk = reportPair(times, "store_setting_number", "raw_replace_setting", 1.4);
    const bool loadOk = stationtest::reportRatio(times, "store_load_10000", "raw_select_10000", 1.6);
    return storeOk && settingOk && loadOk ? 0 : 1;
}
