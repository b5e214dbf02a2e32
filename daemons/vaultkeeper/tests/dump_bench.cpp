// Dump of 20 applications with 500 records each, and the fill of that dump, each against the
// bare libraries doing the same work in the same run: LMDB cursor reads into the same JSON,
// AES-256-CBC through OpenSSL's EVP and Base64 (dump); Base64, EVP decryption, JSON parsing
// and LMDB puts with one durable commit per application (fill). The bare side works on
// environments of its own holding the same records. Prints the ratios (targets 1.3x for the
// dump, 3x for the fill).
// Fills commit durably, so their
// wall time also holds the disk's flushes: the fill is judged by its processor time, its wall
// time is printed beside it.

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

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    benchmark::RegisterBenchmark("bare_dump", [&](benchmark::State& state) {
        for (auto _ : state)
            bareWrapper = bareDump(bare);
    });
    bool bareFilled = false;
    benchmark::RegisterBenchmark("bare_fill", [&](benchmark::State& state) {
        for (auto _ : state)
            bareFilled = bareFill(bare, bareWrapper);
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

    if (filled != 1 || !bareFilled) {
        std::fprintf(stderr, "benchmark incomplete (fill answered %d, bare fill %s)\n", filled,
                     bareFilled ? "done" : "failed");
        return 1;
    }
    const bool dumpOk =
        stationtest::reportRatioOf("dump", reporter.times["dump"], "bare_dump", reporter.times["bare_dump"], 1.3);
    char wall[96] = "";
    if (reporter.times["bare_fill"] > 0)
        std::snprintf(wall, sizeof wall, "(processor time; wall time with flushes %.3f)",
                      reporter.times["fill"] / reporter.times["bare_fill"]);
    const bool fillOk = stationtest::reportRatioOf("fill", reporter.cpuTimes["fill"], "bare_fill",
                                                   reporter.cpuTimes["bare_fill"], 3.0, wall);
    return dumpOk && fillOk ? 0 : 1;
}
