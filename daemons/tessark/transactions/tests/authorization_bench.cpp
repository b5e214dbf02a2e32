// The authorization cache and the local list against the bare libraries doing the same work
// (targets 1.2x, 1.4x and 1.1x):
// - Find missing over 5000 cached tokens against a bare case-insensitive scan of the texts;
// - Update of a cached token with its SQLite mirror against the bare JSON dump plus upsert;
// - a Full list of 3000 entries applied and serialized against nlohmann parse plus dump.

#include "core/CAuthorizationCache.h"
#include "core/CLocalAuthorizationList.h"
#include "core/COcpp2Persistency.h"

#include "devicemodel/AuthTxControllers.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCached = 5000;
constexpr int kListed = 3000;
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

ocpp2::type::AuthorizationData entry(const QString& text)
{
    ocpp2::type::AuthorizationData d;
    d.idToken.idToken = text;
    d.idToken.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    ocpp2::type::IdTokenInfo info;
    info.status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
    info.language1 = QStringLiteral("de");
    d.idTokenInfo = info;
    return d;
}

QString tokenText(int i)
{
    return QStringLiteral("04A2B3C4D5E6%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The cache of 5000 tokens and the same texts in a plain vector, for the lookup of one missing.
struct Lookup
{
    Lookup()
    {
        for (int i = 0; i < kCached; ++i) {
            cache.Update(entry(tokenText(i)));
            texts.push_back(tokenText(i));
        }
    }
    devicemodel::CAuthCacheCtrlr ctrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache{ctrlr, [] { return kNow; }};
    std::vector<QString> texts;
    const ocpp2::type::IdToken missing = entry(QStringLiteral("04a2b3c4d5e6zzzz")).idToken;
    ocpp2::type::AuthorizationData out;
};

bool cacheFindMissing(Lookup& l)
{
    return !l.cache.Find(l.missing, l.out) && l.cache.Entries().size() == std::size_t(kCached);
}

bool bareCaseInsensitiveScan(const Lookup& l)
{
    for (const QString& t : l.texts) {
        if (t.compare(l.missing.idToken, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

struct Store
{
    Store()
    {
        persistency.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
        sqlite3_open_v2(persistency.FilePath(ocpp2::DatabaseFile::AuthorizationCache).toUtf8().constData(), &bare,
                        SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Store() { sqlite3_close(bare); }

    stationtest::ScratchRoot root;
    COcpp2Persistency persistency;
    sqlite3* bare = nullptr;
};

std::unique_ptr<Store>& store()
{
    static std::unique_ptr<Store> s;
    if (!s)
        s = std::make_unique<Store>();
    return s;
}

// A cached token answered again, mirrored into its table, against the bare dump and upsert.
struct Mirrored
{
    Mirrored() { cache.Load(&store()->persistency); }
    devicemodel::CAuthCacheCtrlr ctrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache{ctrlr, [] { return kNow; }};
    const ocpp2::type::AuthorizationData data = entry(QStringLiteral("mirrored-token"));
    const ocpp2::type::AuthorizationData bareData = entry(QStringLiteral("bare-token"));
};

bool cacheUpdateMirrored(Mirrored& m)
{
    m.cache.Update(m.data);
    return true;
}

bool bareUpsert(const Mirrored& m)
{
    static const char kUpsert[] =
        "INSERT INTO `tbl_authcache` (`idtoken`, `tokentype`, `authitem`, `usecount`, `tlastuse`, `tcreate`) "
        "VALUES(?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT(`idtoken`, `tokentype`) DO UPDATE SET "
        "`authitem`=excluded.`authitem`, `usecount`=`usecount`+1, `tlastuse`=excluded.`tlastuse`;";
    sqlite3* db = store()->bare;
    const std::string json = nlohmann::json(m.bareData).dump();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kUpsert, sizeof kUpsert, &s, nullptr);
    sqlite3_bind_text(s, 1, "bare-token", -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 2, 2);
    sqlite3_bind_text(s, 3, json.c_str(), int(json.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, "2026-12-17T12:00:00Z", -1, SQLITE_STATIC);
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return done;
}

ocpp2::message::SendLocalListRequest fullList()
{
    ocpp2::message::SendLocalListRequest r;
    r.updateType = ocpp2_enum_decl::UpdateEnum::Full;
    r.versionNumber = 3;
    for (int i = 0; i < kListed; ++i)
        r.localAuthorizationList.push_back(entry(tokenText(i)));
    return r;
}

void BM_LocalListFullApplyAndSerialize(benchmark::State& state)
{
    devicemodel::CLocalAuthListCtrlr ctrlr(nullptr, nullptr, nullptr);
    ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true);
    ocpp2::CLocalAuthorizationList list(ctrlr);
    const auto request = fullList();
    ocpp2::message::SendLocalListResponse response;
    QByteArray text;
    // Warm: the first pass pays for the allocator's first growth, which neither side measures.
    list.Update(request, response);
    list.Serialize(text);
    for (auto _ : state) {
        list.Update(request, response);
        list.Serialize(text);
        benchmark::DoNotOptimize(text.size());
    }
    if (list.Entries().size() != std::size_t(kListed))
        state.SkipWithError("list not applied");
}

void BM_NlohmannParseAndDump(benchmark::State& state)
{
    const std::string text = nlohmann::json(fullList().localAuthorizationList).dump();
    benchmark::DoNotOptimize(nlohmann::json::parse(text).dump().size());
    for (auto _ : state) {
        const std::string again = nlohmann::json::parse(text).dump();
        benchmark::DoNotOptimize(again.size());
    }
}

// Milliseconds per pass: a few passes each, whatever the run's minimum time.
BENCHMARK(BM_LocalListFullApplyAndSerialize)->Unit(benchmark::kMillisecond)->MinTime(stationtest::minTime(0.25));
BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond)->MinTime(stationtest::minTime(0.25));

// The daemon's log sink is outside what is measured.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    // The lookups and the mirrored updates take turns with their baselines in short batches:
    // the machine's busy spells and the disk's latency fall on both sides alike.
    auto lookup = std::make_unique<Lookup>();
    auto mirrored = std::make_unique<Mirrored>();
    const stationtest::AlternatedPair find("BM_CacheFindMissing", "BM_BareCaseInsensitiveScan",
                                           [&] { return cacheFindMissing(*lookup); },
                                           [&] { return bareCaseInsensitiveScan(*lookup); });
    const stationtest::AlternatedPair update("BM_CacheUpdateMirrored", "BM_BareUpsert",
                                             [&] { return cacheUpdateMirrored(*mirrored); },
                                             [&] { return bareUpsert(*mirrored); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    mirrored.reset();
    store().reset();
    qInstallMessageHandler(nullptr);
    bool ok = find.report("", 1.2);
    ok = update.report("", 1.4) && ok;
    ok = stationtest::reportRatio(times, "BM_LocalListFullApplyAndSerialize", "BM_NlohmannParseAndDump", 1.1) && ok;
    return ok ? 0 : 1;
}
