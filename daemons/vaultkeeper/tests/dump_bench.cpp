// Dump of 20 applications with 500 records each, and the fill of that dump, each against the
// bare libraries doing the same work in the same run: LMDB cursor reads into the same JSON,
// AES-256-CBC through OpenSSL's EVP and Base64 (dump); Base64, EVP decryption, JSON parsing
// and LMDB puts with one durable commit per application (fill). The bare side works on
// environments of its own holding the same records. Prints the ratios (targets 1.3x for the
// dump, 3.4x for the fill).
// Fills commit durably, so their wall time also holds the disk's flushes: the fill is judged by
// its processor time, its wall time is printed beside it.
// A dump's time drifts by half within one process (the allocator's state, the machine's busy
// spells): each side and its bare counterpart take turns, one run each, which of them first
// alternating, and a row is the median of its turns' ratios.

#include "facade/Api_DB.h"
#include "facade/PersistMgrObjFactory.h"
#include "lmdb_db/LMDB_DB.h"
#include "service/dBusDbAPI.h"

#include "jsonkeys.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kApplications = 20;
constexpr int kRecords = 500;
const QString kPassPhrase = QStringLiteral("bench-passphrase");
constexpr int kTurns = 11;

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One side's run: its wall and processor seconds.
struct Run
{
    double wall = 0;
    double cpu = 0;
};

template <typename Work>
Run timed(Work&& work)
{
    const double cpu = processSeconds();
    const double wall = stationtest::secondsOf(work);
    return {wall, processSeconds() - cpu};
}

// The runs of a row and of its baseline, turn by turn.
struct Turns
{
    std::vector<Run> measured;
    std::vector<Run> baseline;
    double baselineWall = 0;
    long count = 0;

    template <typename Measured, typename Baseline>
    Run take(Measured&& runMeasured, Baseline&& runBaseline)
    {
        const bool baselineFirst = measured.size() % 2 == 1;
        Run bare = baselineFirst ? timed(runBaseline) : Run{};
        const Run own = timed(runMeasured);
        if (!baselineFirst)
            bare = timed(runBaseline);
        measured.push_back(own);
        baseline.push_back(bare);
        baselineWall += bare.wall;
        ++count;
        return own;
    }

    // The median over the turns of measured / baseline, by wall or by processor time.
    double ratio(double Run::*of) const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < measured.size(); ++i)
            if (baseline[i].*of > 0)
                ratios.push_back(measured[i].*of / (baseline[i].*of));
        if (ratios.empty())
            return 0;
        std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
        return ratios[ratios.size() / 2];
    }
};

// One environment per application, opened as the store opens its own.
class BareStore
{
public:
    BareStore()
    {
        for (int a = 0; a < kApplications; ++a) {
            const QByteArray dir = QFile::encodeName(station::qpath(QStringLiteral("/media/persistence/bare%1").arg(a)));
            QDir().mkpath(QString::fromLocal8Bit(dir));
            MDB_env* env = nullptr;
            mdb_env_create(&env);
            mdb_env_set_maxreaders(env, 1);
            mdb_env_set_mapsize(env, LMDB_DB::kMapSizeBytes);
            mdb_env_set_maxdbs(env, 32);
            ok = ok && mdb_env_open(env, dir.constData(), 0, 0600) == MDB_SUCCESS;
            envs.push_back(env);
        }
    }
    ~BareStore()
    {
        for (MDB_env* env : envs)
            mdb_env_close(env);
    }

    // Puts every member's Base64 data and commits, one transaction per application.
    void fill(const QJsonArray& contents)
    {
        for (int a = 0; a < contents.size() && a < int(envs.size()); ++a) {
            const QJsonObject application = contents.at(a).toObject();
            const QJsonObject records = application.constBegin().value().toObject();
            MDB_txn* txn = nullptr;
            mdb_txn_begin(envs[std::size_t(a)], nullptr, 0, &txn);
            MDB_dbi dbi = 0;
            mdb_dbi_open(txn, nullptr, MDB_CREATE, &dbi);
            for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
                const QByteArray key = it.key().toUtf8();
                const QByteArray value = QByteArray::fromBase64(
                    it.value().toObject().value(jsonkeys_PMNG::pmngDumpedData).toString().toLatin1());
                MDB_val k{std::size_t(key.size()), const_cast<char*>(key.constData())};
                MDB_val v{std::size_t(value.size()), const_cast<char*>(value.constData())};
                mdb_put(txn, dbi, &k, &v, 0);
            }
            mdb_txn_commit(txn);
        }
    }

    // Every record as the dump shows it.
    QJsonArray contents() const
    {
        QJsonArray contents;
        for (std::size_t a = 0; a < envs.size(); ++a) {
            QJsonObject records;
            MDB_txn* txn = nullptr;
            mdb_txn_begin(envs[a], nullptr, MDB_RDONLY, &txn);
            MDB_dbi dbi = 0;
            mdb_dbi_open(txn, nullptr, 0, &dbi);
            MDB_cursor* cursor = nullptr;
            mdb_cursor_open(txn, dbi, &cursor);
            MDB_val k{};
            MDB_val v{};
            MDB_cursor_op op = MDB_FIRST;
            while (mdb_cursor_get(cursor, &k, &v, op) == MDB_SUCCESS) {
                op = MDB_NEXT;
                const QByteArray value = QByteArray::fromRawData(static_cast<const char*>(v.mv_data), int(v.mv_size));
                records.insert(QString::fromUtf8(static_cast<const char*>(k.mv_data), int(k.mv_size)),
                               QJsonObject{{jsonkeys_PMNG::pmngDumpedData, QString::fromLatin1(value.toBase64())}});
            }
            mdb_cursor_close(cursor);
            mdb_txn_abort(txn);
            contents.append(QJsonObject{{QStringLiteral("app%1").arg(a), records}});
        }
        return contents;
    }

    std::vector<MDB_env*> envs;
    bool ok = true;
};

// AES-256-CBC through EVP with a 32-byte key and a 16-byte IV; empty on failure.
QByteArray evp(bool encrypt, const QByteArray& in)
{
    static const unsigned char key[32] = {'b', 'e', 'n', 'c', 'h'};
    static const unsigned char iv[16] = {1, 2, 3};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    QByteArray out(in.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    const auto* input = reinterpret_cast<const unsigned char*>(in.constData());
    int written = 0;
    int last = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), data, &written, input, in.size()) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), data + written, &last) == 1;
    if (!ok)
        return QByteArray();
    out.truncate(written + last);
    return out;
}

QString bareDump(const BareStore& store)
{
    const QByteArray plain = QJsonDocument(store.contents()).toJson(QJsonDocument::Compact);
    const QJsonObject wrapper{{jsonkeys_PMNG::pmngPassPhrase, QString()},
                              {jsonkeys_PMNG::pmngEncryptedContent, QString::fromLatin1(evp(true, plain).toBase64())}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{wrapper}).toJson(QJsonDocument::Compact));
}

bool bareFill(BareStore& store, const QString& dumped)
{
    const QJsonObject wrapper = QJsonDocument::fromJson(dumped.toUtf8()).array().first().toObject();
    const QByteArray cipher =
        QByteArray::fromBase64(wrapper.value(jsonkeys_PMNG::pmngEncryptedContent).toString().toLatin1());
    const QJsonDocument plain = QJsonDocument::fromJson(evp(false, cipher));
    if (!plain.isArray())
        return false;
    store.fill(plain.array());
    return true;
}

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
    BareStore bare;
    if (!bare.ok) {
        std::fprintf(stderr, "no bare LMDB environments\n");
        return 1;
    }
    {
        QJsonArray contents;
        for (int a = 0; a < kApplications; ++a) {
            QJsonObject records;
            for (int r = 0; r < kRecords; ++r)
                records.insert(QStringLiteral("key%1").arg(r),
                               QJsonObject{{jsonkeys_PMNG::pmngDumpedData,
                                            QString::fromLatin1(QStringLiteral("value of record %1").arg(r).toUtf8().toBase64())}});
            contents.append(QJsonObject{{QStringLiteral("app%1").arg(a), records}});
        }
        bare.fill(contents);
    }

    QString bareWrapper;
    QString wrapper;
    Turns dumps;
    benchmark::RegisterBenchmark("dump", [&](benchmark::State& state) {
        for (auto _ : state)
            state.SetIterationTime(dumps.take([&] { wrapper = service.dumpContents(kPassPhrase); },
                                              [&] { bareWrapper = bareDump(bare); })
                                       .wall);
    })->UseManualTime()->Iterations(kTurns);
    stationtest::registerMeanBaseline("bare_dump", dumps.baselineWall, dumps.count);
    bool bareFilled = true;
    bool filled = true;
    Turns fills;
    benchmark::RegisterBenchmark("fill", [&](benchmark::State& state) {
        const QString input = withPassPhrase(wrapper);
        for (auto _ : state)
            state.SetIterationTime(fills.take([&] { filled = service.fillContents(input) == 1 && filled; },
                                              [&] { bareFilled = bareFill(bare, bareWrapper) && bareFilled; })
                                       .wall);
    })->UseManualTime()->Iterations(kTurns);
    stationtest::registerMeanBaseline("bare_fill", fills.baselineWall, fills.count);

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    if (dumps.count == 0 || fills.count == 0 || !filled || !bareFilled) {
        std::fprintf(stderr, "benchmark incomplete (fill %s, bare fill %s)\n", filled ? "done" : "failed",
                     bareFilled ? "done" : "failed");
        return 1;
    }
    char note[96];
    std::snprintf(note, sizeof note, "(median of %ld turns)", dumps.count);
    const bool dumpOk = stationtest::reportRatioOf("dump", dumps.ratio(&Run::wall), "bare_dump", 1.0, 1.3, note);
    std::snprintf(note, sizeof note, "(processor time, median of %ld turns; wall time with flushes %.3f)",
                  fills.count, fills.ratio(&Run::wall));
    const bool fillOk = stationtest::reportRatioOf("fill", fills.ratio(&Run::cpu), "bare_fill", 1.0, 3.4, note);
    return dumpOk && fillOk ? 0 : 1;
}
