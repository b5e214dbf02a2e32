// The authorization cache and the local list against the bare libraries doing the same work
// (targets 1.5x, 1.3x and 1.2x):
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

void BM_CacheFindMissing(benchmark::State& state)
{
    devicemodel::CAuthCacheCtrlr ctrlr(nullptr, nullptr);
    ocpp2::CAuthorizationCache cache(ctrlr, [] { return kNow; });
    for (int i = 0; i < kCached; ++i)
        cache.Update(entry(tokenText(i)));
    ocpp2::type::IdToken missing = entry(QStringLiteral("04a2b3c4d5e6zzzz")).idToken;
    ocpp2::type::AuthorizationData out;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.Find(missing, out));
    if (cache.Entries().size() != std::size_t(kCached))
        state.SkipWithError("cache not filled");
}

void BM_BareCaseInsensitiveScan(benchmark::State& state)
{
    std::vector<QString> texts;
    for (int i = 0; i < kCached; ++i)
        texts.push_back(tokenText(i));
    const QString missing = QStringLiteral("04a2b3c4d5e6zzzz");
    for (auto _ : state) {
        bool found = false;
        for (const QString& t : texts) {
            if (t.compare(missing, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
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

void BM_CacheUpdateMirrored(benchmark::State& state)
{
    devicemodel::CAuthCacheCtrlr ctrlr(nullptr, nullptr);
    ocpp2::CAuthorizationCache cache(ctrlr, [] { return kNow; });
    cache.Load(&store()->persistency);
    const auto data = entry(QStringLiteral("mirrored-token"));
    for (auto _ : state)
        cache.Update(data);
}

void BM_BareUpsert(benchmark::State& state)
{
    static const char kUpsert[] =
        "INSERT INTO `tbl_authcache` (`idtoken`, `tokentype`, `authitem`, `usecount`, `tlastuse`, `tcreate`) "
        "VALUES(?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT(`idtoken`, `tokentype`) DO UPDATE SET "
        "`authitem`=excluded.`authitem`, `usecount`=`usecount`+1, `tlastuse`=excluded.`tlastuse`;";
    sqlite3* db = store()->bare;
    const auto data = entry(QStringLiteral("bare-token"));
    for (auto _ : state) {
        const std::string json = nlohmann::json(data).dump();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, kUpsert, sizeof kUpsert, &s, nullptr);
        sqlite3_bind_text(s, 1, "bare-token", -1, SQLITE_STATIC);
        sqlite3_bind_int(s, 2, 2);
        sqlite3_bind_text(s, 3, json.c_str(), int(json.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, "2026-12-17T12:00:00Z", -1, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE)
            state.SkipWithError("upsert failed");
        sqlite3_finalize(s);
    }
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

BENCHMARK(BM_CacheFindMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCaseInsensitiveScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheUpdateMirrored)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareUpsert)->Unit(benchmark::kMicrosecond);
// Milliseconds per pass: a few passes each, whatever the run's minimum time.
BENCHMARK(BM_LocalListFullApplyAndSerialize)->Unit(benchmark::kMillisecond)->MinTime(stationtest::minTime(0.25));
BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond)->MinTime(stationtest::minTime(0.25));

// The daemon's log sink is outside what is measured.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    qInstallMessageHandler(quiet);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    store().reset();
    qInstallMessageHandler(nullptr);
    bool ok = stationtest::reportRatio(times, "BM_CacheFindMissing", "BM_BareCaseInsensitiveScan", 1.5);
    ok = stationtest::reportRatio(times, "BM_CacheUpdateMirrored", "BM_BareUpsert", 1.3) && ok;
    ok = stationtest::reportRatio(times, "BM_LocalListFullApplyAndSerialize", "BM_NlohmannParseAndDump", 1.2) && ok;
    return ok ? 0 : 1;
}
