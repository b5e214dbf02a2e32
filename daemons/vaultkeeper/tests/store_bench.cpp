// Store costs against raw LMDB on the same kind of environment, measured in one run, each side
// taking turns with its baseline: a batch of updateInt32 plus one commit against the same mdb_put loop
// (target 1.5x), readString against mdb_get (1.7x), and the resident heap over many read/write
// cycles.

#include "lmdb_db/LMDB_DB.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVector>

#include <benchmark/benchmark.h>
#include <lmdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Serves as both the number of keys and the operations in one timed run, so loops up to it index
// the key lists without a bounds check of their own.
constexpr int kBatch = 10000;

QVector<QString> makeKeys(int count)
{
    QVector<QString> keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("config/value_%1").arg(i));
    return keys;
}

// A raw environment with the store's settings.
struct RawEnv
{
    explicit RawEnv(const QString& dir)
    {
        // The directory comes first because mdb_env_open does not create it. The reader and
        // database limits have to be set between create and open; LMDB refuses them on an open
        // environment.
        QDir().mkpath(dir);
        mdb_env_create(&env);
        mdb_env_set_maxreaders(env, 1);
        mdb_env_set_mapsize(env, LMDB_DB::kMapSizeBytes);
        mdb_env_set_maxdbs(env, 32);
        if (mdb_env_open(env, QFile::encodeName(dir).constData(), 0, 0664) != 0)
            std::abort();
    }
    ~RawEnv() { mdb_env_close(env); }
    MDB_env* env = nullptr;
};

double seconds(const std::function<void()>& run)
{
    // The steady clock is monotonic, so setting the system time during a run cannot distort the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// The median of the ratios of runs taken in turns (which first alternating), so that a busy
// spell of the machine falls on both sides of a turn.
double medianRatioInTurns(const std::function<void()>& store, const std::function<void()>& raw, int turns)
{
    std::vector<double> ratios;
    for (int t = 0; t < turns; ++t) {
        double storeSeconds = 0;
        double rawSeconds = 0;
        // Even turns time the store first, odd turns the raw side. With 9 turns the store leads
        // five times and the raw side four.
        if (t % 2 == 0) {
            storeSeconds = seconds(store);
            rawSeconds = seconds(raw);
        } else {
            rawSeconds = seconds(raw);
            storeSeconds = seconds(store);
        }
        // Dividing within a turn compares two neighbouring runs; above 1 the store was slower.
        // Dividing summed times instead would let one slow turn dominate the result.
        ratios.push_back(storeSeconds / rawSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    // The middle element for an odd count: 9 turns give index 4, the fifth smallest ratio, and 41
    // turns give index 20. At least one turn is required, since an empty vector has no element 0.
    return ratios[ratios.size() / 2];
}

// Counts anonymous resident pages only. File-backed pages, such as LMDB's memory map, are not in
// this figure, so a map being paged in does not look like heap growth.
long rssAnonKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can only match at the start of the line. Dropping
        // the eight characters of the label leaves the padded number; stol skips the blanks and
        // stops before the unit.
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    }
    return -1;
}

struct Results
{
    double batchRatio = 0;
    double readRatio = 0;
    // Negative when the process gave memory back between the two samples.
    long heapGrowthKb = 0;
};

Results measure()
{
    // Declared first and so destroyed last, after the raw environment and the store object are
    // gone.
    stationtest::ScratchRoot root;
    const QVector<QString> keys = makeKeys(kBatch);
    // The UTF-8 keys are made ahead of time, so the baseline's timings hold no string conversion,
    // while the store is handed QStrings.
    QVector<QByteArray> rawKeys;
    for (const QString& key : keys)
        rawKeys.append(key.toUtf8());

    LMDB_DB store(1);
    store.initDB();
    RawEnv raw(root.file(QStringLiteral("/media/persistence/raw")));

    const double batchRatio = medianRatioInTurns(
        [&] {
            // Opening the transaction and committing it are inside the timing on both sides. The
            // first turn inserts the keys and the later ones overwrite them.
            store.openTranDB(false);
            for (int i = 0; i < kBatch; ++i)
                store.updateInt32(keys[i], i);
            store.commit();
        },
        [&] {
            MDB_txn* txn = nullptr;
            mdb_txn_begin(raw.env, nullptr, 0, &txn);
            MDB_dbi dbi = 0;
            mdb_dbi_open(txn, nullptr, MDB_CREATE, &dbi);
            for (int i = 0; i < kBatch; ++i) {
                qint32 value = i;
                MDB_val k{std::size_t(rawKeys[i].size()), rawKeys[i].data()};
                MDB_val v{sizeof value, &value};
                // LMDB copies the value into its own page, so pointing at a loop variable is
                // enough. Flags of 0 let an existing key be overwritten, which the repeated turns
                // need.
                mdb_put(txn, dbi, &k, &v, 0);
            }
            mdb_txn_commit(txn);
        },
        9);

    // Text values for the reads.
    store.openTranDB(false);
    // Replaces the integers under the same keys with text, identical on both sides, so that the
    // reads compare equal data. This is outside any timing.
    for (int i = 0; i < kBatch; ++i)
        store.updateString(keys[i], QStringLiteral("value number %1").arg(i));
    store.commit();
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(raw.env, nullptr, 0, &txn);
        MDB_dbi dbi = 0;
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        for (int i = 0; i < kBatch; ++i) {
            const QByteArray value = QStringLiteral("value number %1").arg(i).toUtf8();
            MDB_val k{std::size_t(rawKeys[i].size()), rawKeys[i].data()};
            MDB_val v{std::size_t(value.size()), const_cast<char*>(value.constData())};
            mdb_put(txn, dbi, &k, &v, 0);
        }
        mdb_txn_commit(txn);
    }

    // One transaction on each side spans all 41 turns, so the read ratio contains lookups and no
    // cost of opening or committing.
    store.openTranDB(false);
    // Collects the sizes read by both sides; handing it to DoNotOptimize afterwards keeps the
    // compiler from discarding the reads as unused.
    std::size_t sink = 0;
    MDB_txn* readTxn = nullptr;
    mdb_txn_begin(raw.env, nullptr, 0, &readTxn);
    MDB_dbi readDbi = 0;
    mdb_dbi_open(readTxn, nullptr, 0, &readDbi);
    const double readRatio = medianRatioInTurns(
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                QString value;
                store.readString(keys[i], value);
                sink += std::size_t(value.size());
            }
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                MDB_val k{std::size_t(rawKeys[i].size()), rawKeys[i].data()};
                MDB_val v{};
                // The baseline gets a pointer into the map without copying the text, and that
                // pointer holds only while the transaction is open. The store side fills a
                // QString.
                mdb_get(readTxn, readDbi, &k, &v);
                sink += v.mv_size;
            }
        },
        41);
    mdb_txn_commit(readTxn);
    store.commit();
    benchmark::DoNotOptimize(sink);

    // Read/write cycles over a fixed set of keys, committed in batches.
    auto cycles = [&](int count) {
        store.openTranDB(false);
        for (int i = 0; i < count; ++i) {
            // Reusing 100 keys keeps the amount of stored data steady, so growth in memory cannot
            // be explained by more records.
            const QString& key = keys[i % 100];
            store.updateString(key, QStringLiteral("cycle %1").arg(i));
            QString value;
            store.readString(key, value);
            // Commits after i = 999, 1999 and so on. For 20000 cycles that makes 20 batches, and
            // the commit after the loop then closes a transaction without writes.
            if (i % 1000 == 999) {
                store.commit();
                store.openTranDB(false);
            }
        }
        store.commit();
    };
    cycles(20000); // warm up allocator and LMDB's free pages
    // Both samples follow a commit, so the pages of an open write transaction are in neither of
    // them.
    const long before = rssAnonKb();
    cycles(100000);
    const long after = rssAnonKb();
    store.closeEnv();

    return {batchRatio, readRatio, after - before};
}

const Results& results()
{
    // The static runs the whole measurement once, on the first call. The three benchmarks and main
    // then share the same figures, whichever of them asks first.
    static const Results r = measure();
    return r;
}

void BM_UpdateInt32BatchVsRawPut(benchmark::State& state)
{
    // A single iteration that merely fetches the shared result. The finding is the counter; the
    // time shown for the benchmark is not.
    for (auto _ : state)
        benchmark::DoNotOptimize(results().batchRatio);
    state.counters["ratio"] = results().batchRatio;
}
BENCHMARK(BM_UpdateInt32BatchVsRawPut)->Iterations(1);

void BM_ReadStringVsRawGet(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(results().readRatio);
    state.counters["ratio"] = results().readRatio;
}
BENCHMARK(BM_ReadStringVsRawGet)->Iterations(1);

void BM_HeapGrowthOver100kCycles(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(results().heapGrowthKb);
    state.counters["growth_kB"] = double(results().heapGrowthKb);
}
BENCHMARK(BM_HeapGrowthOver100kCycles)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Measures here if a command-line filter skipped every benchmark, so the verdict does not
    // depend on the selection.
    const Results& r = results();
    bool ok = stationtest::reportRatioOf("updateInt32_batch_commit", r.batchRatio, "raw_mdb_put_commit", 1.0, 1.5,
                                         "(median of 9 turns)");
    // The call stands left of the && so that this ratio is reported even after the first one
    // missed its target.
    ok = stationtest::reportRatioOf("readString", r.readRatio, "raw_mdb_get", 1.0, 1.7, "(median of 41 turns)") && ok;
    // Growth is no timing: beyond the allowance the store leaks, and that fails. The smallest
    // block leaked per cycle would show 3 MB.
    const bool flat = r.heapGrowthKb <= 1024;
    std::printf("resident heap growth over 100000 cycles: %ld kB (allowance 1024 kB) %s\n", r.heapGrowthKb,
                flat ? "met" : "missed");
    return ok && flat ? 0 : 1;
}
