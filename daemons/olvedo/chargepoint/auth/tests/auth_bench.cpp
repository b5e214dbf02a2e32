// The cache and the list as an overhead over one write of the text they store through our own
// persistency client, measured in one run on the real persistency daemon:
//   Update of a 5000-entry cache                   vs  one vaultclient write of its stored text  (1.5x)
//   Merge of 100 entries into a 1000-entry list     vs  one vaultclient write of the stored list  (1.5x)

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"

#include "config/CChargePointConfiguration.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Station.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

PersClient::iVaultClient* g_vault = nullptr;
const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

ocpp::type::IdTagInfo futureAnswer(int days)
{
    ocpp::type::IdTagInfo info;
    info.status = ocpp::type::status::Accepted;
    info.expiryDate = ocpp::type::DateTime(kNow.addDays(days));
    info.parentIdTag = QStringLiteral("FLEET");
    return info;
}

QString tag(int i)
{
    return QStringLiteral("04A2%1").arg(i, 10, 10, QLatin1Char('0'));
}

void fillCache(ocpp::CAuthorizationCache& cache)
{
    QList<ocpp::type::AuthorizationData> entries;
    for (int i = 0; i < ocpp::CAuthorizationCache::kMaxEntries; ++i) {
        ocpp::type::AuthorizationData entry;
        entry.idTag = tag(i);
        const ocpp::type::IdTagInfo info = futureAnswer(30);
        entry.expiryDate = info.expiryDate;
        entry.parentIdTag = info.parentIdTag;
        entry.status = info.status;
        entries << entry;
    }
    g_vault->storeValue(QStringLiteral("AuthCacheList"), ocpp::AuthorizationArrayText(entries), true, true,
                        PersClient::SurviveFlagUnchanged);
    cache.Load();
}

void CacheUpdate(benchmark::State& state)
{
    ocpp::CAuthorizationCache cache(nullptr, g_vault, [] { return kNow; });
    fillCache(cache);
    int next = 0;
    for (auto _ : state) {
        // The oldest tag answered again: the list keeps its size and moves by one.
        cache.Update(tag(next), futureAnswer(30));
        next = (next + 1) % ocpp::CAuthorizationCache::kMaxEntries;
    }
    if (cache.Entries().size() != ocpp::CAuthorizationCache::kMaxEntries)
        state.SkipWithError("size changed");
}

void VaultCacheWrite(benchmark::State& state)
{
    ocpp::CAuthorizationCache cache(nullptr, g_vault, [] { return kNow; });
    fillCache(cache);
    const QString text = ocpp::AuthorizationArrayText(cache.Entries());
    for (auto _ : state)
        g_vault->storeValue(QStringLiteral("BenchCache"), text, true, true, PersClient::SurviveFlagUnchanged);
}

ocpp::type::AuthorizationData listEntry(int i, int status)
{
    ocpp::type::AuthorizationData entry;
    entry.idTag = tag(i);
    entry.status = status;
    entry.expiryDate = ocpp::type::DateTime(kNow.addDays(365));
    return entry;
}

void fillList(ocpp::CLocalAuthorizationList& list)
{
    QList<ocpp::type::AuthorizationData> entries;
    for (int i = 0; i < 1000; ++i)
        entries << listEntry(i, 0);
    list.Replace(entries, ocpp::type::OptionalInt::of(1));
}

void ListMerge(benchmark::State& state)
{
    ocpp::CChargePointConfiguration config(nullptr);
    ocpp::CLocalAuthorizationList list(&config, g_vault, [] { return kNow; });
    fillList(list);
    int round = 0;
    for (auto _ : state) {
        // 100 entries spread over the list change their status, every round anew.
        state.PauseTiming();
        QList<ocpp::type::AuthorizationData> update;
        for (int i = 0; i < 100; ++i)
            update << listEntry(i * 10 + round % 10, round % 2);
        state.ResumeTiming();
        if (!list.Merge(update, ocpp::type::OptionalInt::of(2 + round++)))
            state.SkipWithError("refused");
    }
}

void VaultListWrite(benchmark::State& state)
{
    ocpp::CChargePointConfiguration config(nullptr);
    ocpp::CLocalAuthorizationList list(&config, g_vault, [] { return kNow; });
    fillList(list);
    const QString text = QStringLiteral("{\"ver\":1,\"list\":") + ocpp::AuthorizationArrayText(list.Entries()) + '}';
    for (auto _ : state)
        g_vault->storeValue(QStringLiteral("BenchList"), text, true, true, PersClient::SurviveFlagUnchanged);
}

BENCHMARK(CacheUpdate);
BENCHMARK(VaultCacheWrite);
BENCHMARK(ListMerge);
BENCHMARK(VaultListWrite);

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::BenchVault vault(QStringLiteral("olvedo-auth-bench"), QStringLiteral("OCPP"));
    if (!vault.ready())
        return 1;
    g_vault = &vault.client();
    qInstallMessageHandler(silent);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportOverhead(times, "CacheUpdate", "VaultCacheWrite", 1.5);
    ok = stationtest::reportOverhead(times, "ListMerge", "VaultListWrite", 1.5) && ok;
    return ok ? 0 : 1;
}
