// The store against SQLite's C API doing the same statements on the same file with the same
// pragmas, measured in one run, each side taking turns with its baseline:
//   StoreMessage + RemoveMessage      vs  the INSERT and DELETE prepared, stepped, finalized  (1.3x)
//   StoreSettingNumber                vs  the REPLACE prepared, stepped, finalized             (1.3x)
//   LoadMessageIds + LoadMessage x 10,000 rows  vs  the same SELECTs                          (1.3x)

#include "core/COcpp2Persistency.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times the store's message queue and settings writes, and the loading of a full queue, against
// hand-written SQLite calls on the same files. main lets the store create the files, opens a raw
// connection to two of them, registers the pairs and the load benchmark, and runs them all at
// once. Store and baseline take turns, and their times are summed separately. The exit code is 0
// only when each of the three ratios is within 1.3.
constexpr int kRows = 10000;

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

// The caller owns the connection and closes it. main calls this after Init, which has created the
// files by then. A failure aborts, since no ratio could be measured without the baseline.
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
    // A failed prepare leaves the statement null. SQLite's step then returns SQLITE_MISUSE, so
    // callers that compare the result with SQLITE_DONE notice this failure as well.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, length, &statement, nullptr);
    bind(statement);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc;
}

int rawInsert(sqlite3* db, const std::string& id)
{
    return runOnce(db, kInsert, sizeof kInsert, [&](sqlite3_stmt* s) {
        // SQLITE_TRANSIENT makes SQLite copy the id. The literals and kFrame outlive the statement
        // and can be bound as SQLITE_STATIC without a copy.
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

} // namespace

int main(int argc, char** argv)
{
    // Declared before the store and therefore destroyed after it.
    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
        return 1;
    sqlite3* cache = openRaw(store.FilePath(ocpp2::DatabaseFile::GatewayCache));
    sqlite3* settings = openRaw(store.FilePath(ocpp2::DatabaseFile::Settings));

    auto rawInsertDelete = [&](long i) {
        const std::string id = "raw-" + std::to_string(i);
        const bool inserted = rawInsert(cache, id) == SQLITE_DONE;
        // The delete stands left of && inserted, so it runs even when the insert failed and the
        // round leaves no row behind.
        return runOnce(cache, kDelete, sizeof kDelete, [&](sqlite3_stmt* s) {
                   sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
               }) == SQLITE_DONE
               && inserted;
    };
    auto storeMessageRemove = [&](long i) {
        const QString id = QStringLiteral("store-%1").arg(i);
        store.StoreMessage(id, 0, "TransactionEvent", true, kFrame, 30, 3);
        store.RemoveMessage(id);
        return true;
    };
    // Each round replaces the row with key 2, as StoreSettingNumber(2, i) does on the other side,
    // so the table does not grow while it is being measured.
    auto rawReplace = [&](long i) {
        return runOnce(settings, kReplace, sizeof kReplace, [&](sqlite3_stmt* s) {
                   sqlite3_bind_int(s, 1, 2);
                   sqlite3_bind_text(s, 2, "seq", -1, SQLITE_STATIC);
                   sqlite3_bind_int64(s, 3, i);
               }) == SQLITE_DONE;
    };
    auto storeSetting = [&](long i) {
        store.StoreSettingNumber(2, i);
        return true;
    };
    // Writes wait for the disk, whose latency swings many times over within seconds on a
    // shared machine: store and baseline take turns in short batches (each going first every
    // other time) in one run.
    long storeRound = 0;
    // Each side has its own counter, which both pairs share and go on counting. The lambdas
    // capture the counters by reference, so these have to live until the benchmarks have run.
    long rawRound = 0;
    const stationtest::AlternatedPair messages(
        "store_message_remove", "raw_insert_delete", [&] { return storeMessageRemove(++storeRound); },
        [&] { return rawInsertDelete(++rawRound); });
    const stationtest::AlternatedPair settingNumbers(
        "store_setting_number", "raw_replace_setting", [&] { return storeSetting(++storeRound); },
        [&] { return rawReplace(++rawRound); });

    // The queue of a long offline time, read back at start.
    sqlite3_exec(cache, "BEGIN;", nullptr, nullptr, nullptr);
    // One transaction around all inserts means a single commit instead of 10,000. It has to be
    // committed before the store reads, because another connection does not see uncommitted rows.
    for (int i = 0; i < kRows; ++i)
        rawInsert(cache, "queued-" + std::to_string(i));
    sqlite3_exec(cache, "COMMIT;", nullptr, nullptr, nullptr);

    // Both read the ids, then the rows in slices of a thousand, taking turns slice by slice (which
    // first alternating), so that a busy spell of the machine falls on both.
    constexpr int kSlice = 1000;
    double loadSeconds = 0;
    double selectSeconds = 0;
    bool loaded = true;
    // LoadMessage stands left of && so that it still runs after an earlier failure; otherwise the
    // remaining rows would cost no time. Once false, loaded stays false. The byte sum gives the
    // results a use.
    const auto load = [&](const QStringList& ids, int from, long& bytes) {
        for (int i = from; i < from + kSlice && i < ids.size(); ++i) {
            ocpp2::QueuedMessage message;
            loaded = store.LoadMessage(ids[i], message) && loaded;
            bytes += message.msg.size();
        }
    };
    // Reads all six selected columns and copies msg into a string, so that the baseline also pays
    // for taking the data out of SQLite. A row that is not found clears the same flag as in load.
    const auto select = [&](const std::vector<std::string>& ids, int from, long& bytes) {
        for (int i = from; i < from + kSlice && i < int(ids.size()); ++i) {
            const std::string& id = ids[std::size_t(i)];
            sqlite3_stmt* one = nullptr;
            sqlite3_prepare_v2(cache, kSelectOne, sizeof kSelectOne, &one, nullptr);
            sqlite3_bind_text(one, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(one) == SQLITE_ROW) {
                bytes += sqlite3_column_int(one, 0) + sqlite3_column_int(one, 2) + sqlite3_column_int(one, 3)
                         + sqlite3_column_int(one, 5);
                bytes += sqlite3_column_bytes(one, 1)
                         + std::string(reinterpret_cast<const char*>(sqlite3_column_text(one, 4))).size();
            } else {
                loaded = false;
            }
            sqlite3_finalize(one);
        }
    };
    benchmark::RegisterBenchmark("store_load_10000", [&](benchmark::State& state) {
        for (auto _ : state) {
            QStringList ids;
            std::vector<std::string> rawIds;
            double own = stationtest::secondsOf([&] { store.LoadMessageIds(ids); });
            selectSeconds += stationtest::secondsOf([&] {
                sqlite3_stmt* list = nullptr;
                sqlite3_prepare_v2(cache, kSelectIds, sizeof kSelectIds, &list, nullptr);
                while (sqlite3_step(list) == SQLITE_ROW)
                    rawIds.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
                sqlite3_finalize(list);
            });
            // The queue must hold exactly the 10,000 rows inserted above. The message pair deletes
            // its own rows in each round and adds nothing to the count.
            if (ids.size() != kRows || rawIds.size() != std::size_t(kRows))
                state.SkipWithError("rows missing");
            long bytes = 0;
            for (int from = 0; from < kRows; from += kSlice) {
                // Slices 0, 2, 4, 6 and 8 start with the store, the odd ones with the baseline.
                // For example, from = 3000 gives slice 3, where the raw SELECTs go first. Each
                // side leads five times out of ten.
                if ((from / kSlice) % 2 == 0) {
                    own += stationtest::secondsOf([&] { load(ids, from, bytes); });
                    selectSeconds += stationtest::secondsOf([&] { select(rawIds, from, bytes); });
                } else {
                    selectSeconds += stationtest::secondsOf([&] { select(rawIds, from, bytes); });
                    own += stationtest::secondsOf([&] { load(ids, from, bytes); });
                }
            }
            benchmark::DoNotOptimize(bytes);
            loadSeconds += own;
            // With manual time the benchmark reports only the store's share of the iteration. The
            // raw share goes into selectSeconds and is reported under the baseline's name.
            state.SetIterationTime(own);
        }
        if (!loaded)
            state.SkipWithError("a row did not load");
    })->UseManualTime()->Iterations(1);
    // Matches Iterations(1) above: the summed baseline time covers one load, so both numbers have
    // to change together. selectSeconds is still 0 here and is filled when runBenchmarks executes
    // the load.
    long loads = 1;
    stationtest::registerMeanBaseline("raw_select_10000", selectSeconds, loads);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    sqlite3_close_v2(cache);
    sqlite3_close_v2(settings);

    bool ok = messages.report("", 1.3);
    // Each report stands left of && ok, so all three ratios are reported even if an earlier one
    // exceeded its limit.
    ok = settingNumbers.report("", 1.3) && ok;
    ok = stationtest::reportRatio(times, "store_load_10000", "raw_select_10000", 1.3) && ok;
    return ok ? 0 : 1;
}
