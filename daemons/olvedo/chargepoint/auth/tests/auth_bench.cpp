// The cache and the list as an overhead over one write of the text they store through our own
// persistency client, measured in one run on the real persistency daemon, each taking turns with
// its write, one run each, so that the disk's flushes fall on both:
//   Update of a 5000-entry cache                   vs  one vaultclient write of its stored text  (1.7x)
//   Merge of 100 entries into a 1000-entry list     vs  one vaultclient write of the stored list  (1.7x)

#include "BenchTurns.h"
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

struct Cache
{
    Cache()
    {
        fillCache(cache);
        fillCache(written);
        text = ocpp::AuthorizationArrayText(written.Entries());
    }
    ocpp::CAuthorizationCache cache{nullptr, g_vault, [] { return kNow; }};
    ocpp::CAuthorizationCache written{nullptr, g_vault, [] { return kNow; }};
    QString text;
    int next = 0;
};

bool cacheUpdate(Cache& c)
{
    // The oldest tag answered again: the list keeps its size and moves by one.
    c.cache.Update(tag(c.next), futureAnswer(30));
    c.next = (c.next + 1) % ocpp::CAuthorizationCache::kMaxEntries;
    return c.cache.Entries().size() == ocpp::CAuthorizationCache::kMaxEntries;
}

bool vaultCacheWrite(const Cache& c)
{
    g_vault->storeValue(QStringLiteral("BenchCache"), c.text, true, true, PersClient::SurviveFlagUnchanged);
    return true;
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

struct List
{
    List()
    {
        fillList(list);
        fillList(written);
        text = QStringLiteral("{\"ver\":1,\"list\":") + ocpp::AuthorizationArrayText(written.Entries()) + '}';
    }
    // 100 entries spread over the list change their status, every round anew.
    void prepare()
    {
        update.clear();
        for (int i = 0; i < 100; ++i)
            update << listEntry(i * 10 + round % 10, round % 2);
    }
    ocpp::CChargePointConfiguration config{nullptr};
    ocpp::CLocalAuthorizationList list{&config, g_vault, [] { return kNow; }};
    ocpp::CLocalAuthorizationList written{&config, g_vault, [] { return kNow; }};
    QString text;
    QList<ocpp::type::AuthorizationData> update;
    int round = 0;
};

bool listMerge(List& l)
{
    return l.list.Merge(l.update, ocpp::type::OptionalInt::of(2 + l.round++));
}

bool vaultListWrite(const List& l)
{
    g_vault->storeValue(QStringLiteral("BenchList"), l.text, true, true, PersClient::SurviveFlagUnchanged);
    return true;
}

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

    Cache cache;
    olvtest::BenchTurns update("CacheUpdate", "VaultCacheWrite", 15, [&] { return cacheUpdate(cache); },
                               [&] { return vaultCacheWrite(cache); });
    List list;
    olvtest::BenchTurns merge("ListMerge", "VaultListWrite", 21, [&] { return listMerge(list); },
                              [&] { return vaultListWrite(list); }, [&] { list.prepare(); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = update.report("overhead ", 1.7);
    ok = merge.report("overhead ", 1.7) && ok;
    return ok ? 0 : 1;
}
