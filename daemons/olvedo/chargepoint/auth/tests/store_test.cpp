// The authorization cache and the local list against the real persistency daemon on a private
// bus: what they store, what a restart of the charge point reads back, and foreign texts.
#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "config/CChargePointConfiguration.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ocpp::type::AuthorizationData;
using ocpp::type::IdTagInfo;
using ocpp::type::OptionalInt;

const QString kPmng = QStringLiteral("de.tolvik.PMNG");
const QString kCacheKey = QStringLiteral("AuthCacheList");
const QString kListKey = QStringLiteral("OCPPLocalList");

class OlvedoAuthStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(stationtest::startVaultKeeper(vaultkeeper));
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("olvedo-auth")));
        proxy = std::make_shared<PersistencyDbusInterface>(kPmng, QStringLiteral("/"), *bus);
        link = std::make_shared<cBusLink>(*proxy);
        restart();
        // Each test starts from an empty store.
        client->deleteRecord(kCacheKey);
        client->deleteRecord(kListKey);
        restart();
    }
    void TearDown() override { vaultkeeper->terminate(); }

    // A fresh client, cache and list, as after a restart of the daemon; both loaded.
    void restart()
    {
        list.reset();
        cache.reset();
        client = std::make_unique<PersClient::VaultClient>(*link);
        ASSERT_TRUE(client->registerApp(QStringLiteral("OCPP")));
        cache = std::make_unique<ocpp::CAuthorizationCache>(&config, client.get(), [this] { return now; });
        list = std::make_unique<ocpp::CLocalAuthorizationList>(&config, client.get(), [this] { return now; });
        cache->Load();
        list->Load();
    }
    QString stored(const QString& key)
    {
        QString text;
        client->read(key, text, QStringLiteral("<none>"));
        return text;
    }
    void store(const QString& key, const QString& text)
    {
        ASSERT_TRUE(client->storeValue(key, text, true, true, PersClient::SurviveFlagUnchanged));
    }
    IdTagInfo answer(int status, int expiryDays = 0, const QString& parent = QString()) const
    {
        IdTagInfo info;
        info.status = status;
        info.parentIdTag = parent;
        if (expiryDays != 0)
            info.expiryDate = ocpp::type::DateTime(now.addDays(expiryDays));
        return info;
    }
    static AuthorizationData listEntry(const QString& idTag, int status = 0)
    {
        AuthorizationData entry;
        entry.idTag = idTag;
        entry.status = status;
        return entry;
    }
    QStringList cachedTags() const
    {
        QStringList tags;
        for (const AuthorizationData& entry : cache->Entries())
            tags << entry.idTag;
        return tags;
    }
    QStringList listedTags() const
    {
        QStringList tags;
        for (const AuthorizationData& entry : list->Entries())
            tags << entry.idTag;
        return tags;
    }
    // The stored cache text of count future entries T0..T<count-1>.
    QString futureCache(int count) const
    {
        QJsonArray array;
        for (int i = 0; i < count; ++i) {
            array.append(QJsonObject{{"idTag", QStringLiteral("T%1").arg(i)},
                                     {"idTagInfo", QJsonObject{{"status", "Accepted"},
                                                               {"expiryDate", now.addDays(30).toString(Qt::ISODate)}}}});
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    ocpp::CChargePointConfiguration config{nullptr};
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<PersistencyDbusInterface> proxy;
    std::shared_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> client;
    std::unique_ptr<ocpp::CAuthorizationCache> cache;
    std::unique_ptr<ocpp::CLocalAuthorizationList> list;
};

TEST_F(OlvedoAuthStore, CacheUpdatesMoveTheTagToTheEndAndSurviveARestart)
{
    cache->Update(QString(), answer(0));
    EXPECT_EQ(stored(kCacheKey), "<none>") << "an empty idTag stores nothing";
    cache->Update("ABC", answer(0, 0, "G"));
    cache->Update("other", answer(1, 5));
    cache->Update("abc", answer(0, 2));
    EXPECT_EQ(cachedTags(), (QStringList{"other", "abc"}));
    const QJsonArray array = QJsonDocument::fromJson(stored(kCacheKey).toUtf8()).array();
    EXPECT_EQ(array, (QJsonArray{QJsonObject{{"idTag", "other"},
                                             {"idTagInfo", QJsonObject{{"status", "Blocked"},
                                                                       {"expiryDate", "2024-05-06T10:00:00Z"}}}},
                                 QJsonObject{{"idTag", "abc"},
                                             {"idTagInfo", QJsonObject{{"status", "Accepted"},
                                                                       {"expiryDate", "2024-05-03T10:00:00Z"}}}}}));
    EXPECT_FALSE(stored(kCacheKey).contains(' ')) << "compact";

    restart();
    EXPECT_EQ(cachedTags(), (QStringList{"other", "abc"}));
    IdTagInfo found;
    ASSERT_TRUE(cache->FindAuthorization("ABC", found));
    EXPECT_EQ(found.status, 0);
    EXPECT_TRUE(found.parentIdTag.isEmpty()) << "the new answer replaced the old one";
    EXPECT_EQ(found.expiryDate.toString(), "2024-05-03T10:00:00Z");
    EXPECT_FALSE(cache->FindAuthorization("nobody", found));
}

TEST_F(OlvedoAuthStore, AnAcceptedEntryTurnsExpiredAtTheNextUpdateAndIsUnusableAsSoonAsItPassed)
{
    cache->Update("A", answer(0, 1));
    cache->Update("Forever", answer(0));
    now = now.addDays(2);
    IdTagInfo found;
    ASSERT_TRUE(cache->FindAuthorization("A", found));
    EXPECT_EQ(found.status, 0);
    EXPECT_FALSE(ocpp::IsUsable("A", found, now)) << "unusable before any update marks it";
    cache->Update("B", answer(0));
    ASSERT_TRUE(cache->FindAuthorization("A", found));
    EXPECT_EQ(found.status, ocpp::type::status::Expired);
    ASSERT_TRUE(cache->FindAuthorization("Forever", found));
    EXPECT_TRUE(ocpp::IsUsable("Forever", found, now.addYears(50))) << "no expiry: usable without limit";
    EXPECT_FALSE(ocpp::IsUsable(QString(), found, now));
    EXPECT_FALSE(ocpp::IsUsable("Forever", answer(ocpp::type::status::Blocked), now));
    const IdTagInfo exact = answer(0, 0);
    IdTagInfo atNow = exact;
    atNow.expiryDate = ocpp::type::DateTime(now);
    EXPECT_FALSE(ocpp::IsUsable("A", atNow, now)) << "an expiry equal to now has passed";
}

TEST_F(OlvedoAuthStore, The5001stTagPrunesTheFirstOrTheOneWithoutExpiry)
{
    store(kCacheKey, futureCache(5000));
    restart();
    ASSERT_EQ(cache->Entries().size(), 5000);
    cache->Update("NEW", answer(0, 10));
    ASSERT_EQ(cache->Entries().size(), 5000);
    EXPECT_EQ(cache->Entries().first().idTag, "T1");
    EXPECT_EQ(cache->Entries().last().idTag, "NEW");
    restart();
    EXPECT_EQ(cache->Entries().size(), 5000);
    EXPECT_EQ(cache->Entries().first().idTag, "T1");

    // One entry without expiry goes first, wherever it stands.
    cache->Update("T17", answer(0));
    cache->Update("T4000", answer(0, 10));
    EXPECT_EQ(cache->Entries().size(), 5000);
    cache->Update("NEWER", answer(0, 10));
    EXPECT_EQ(cache->Entries().size(), 5000);
    IdTagInfo found;
    EXPECT_FALSE(cache->FindAuthorization("T17", found));
    EXPECT_EQ(cache->Entries().first().idTag, "T1");
}

TEST_F(OlvedoAuthStore, CacheLoadIsAllOrNothingAndClearSavesTheEmptyList)
{
    cache->Update("A", answer(0));
    const QString good = stored(kCacheKey);
    struct Foreign
    {
        const char* name;
        QString text;
        QStringList tags;
    };
    const Foreign foreign[] = {
        {"one element without idTag or idToken",
         R"([{"idTag":"X","idTagInfo":{"status":"Accepted"}},{"idTagInfo":{"status":"Accepted"}}])", {}},
        {"a bad status", R"([{"idTag":"X","idTagInfo":{"status":"Fine"}}])", {}},
        {"a token object", R"([{"idToken":{"idToken":"T","type":"rfid"}},{"idTag":"Y"}])", {"", "Y"}},
        {"no JSON", "not json", {}},
        {"an object", R"({"idTag":"X"})", {}},
        {"the good list", good, {"A"}},
    };
    for (const Foreign& row : foreign) {
        store(kCacheKey, row.text);
        restart();
        EXPECT_EQ(cachedTags(), row.tags) << row.name;
    }
    ASSERT_EQ(cache->Entries().size(), 1);
    cache->Clear();
    EXPECT_EQ(stored(kCacheKey), "[]");
    restart();
    EXPECT_TRUE(cache->Entries().isEmpty());
}

TEST_F(OlvedoAuthStore, ListReplaceKeepsDuplicatesAndAnEmptyListSetsVersionZero)
{
    EXPECT_EQ(list->version, OptionalInt::of(0)) << "before any update: 0, set";
    ASSERT_TRUE(list->Replace({listEntry("abc"), listEntry("ABC", 1), listEntry("x")}, OptionalInt::of(4)));
    EXPECT_EQ(listedTags(), (QStringList{"abc", "ABC", "x"}));
    IdTagInfo found;
    ASSERT_TRUE(list->FindAuthorization("Abc", found));
    EXPECT_EQ(found.status, 0) << "the first of the two";

    EXPECT_FALSE(list->Replace({listEntry("y"), listEntry("z", -1)}, OptionalInt::of(5)));
    EXPECT_FALSE(list->Replace({listEntry("")}, OptionalInt::of(5)));
    EXPECT_EQ(list->version, OptionalInt::of(4));
    EXPECT_EQ(listedTags(), (QStringList{"abc", "ABC", "x"}));

    ASSERT_TRUE(list->Replace({}, OptionalInt::of(9)));
    EXPECT_EQ(list->version, OptionalInt::of(0));
    EXPECT_EQ(QJsonDocument::fromJson(stored(kListKey).toUtf8()).object(),
              (QJsonObject{{"ver", 0}, {"list", QJsonArray()}}));
}

TEST_F(OlvedoAuthStore, ListMergeChangesRemovesAndAddsByTheFirstMatch)
{
    ASSERT_EQ(config.GetLocalAuthListMaxLength(), 100);
    ASSERT_TRUE(list->Replace({listEntry("ABC"), listEntry("gone"), listEntry("stays")}, OptionalInt::of(1)));
    AuthorizationData changed = listEntry("abc", ocpp::type::status::Blocked);
    changed.parentIdTag = "P";
    ASSERT_TRUE(list->Merge({changed, listEntry("GONE", -1), listEntry("unknown", -1)}, OptionalInt::of(2)));
    EXPECT_EQ(listedTags(), (QStringList{"ABC", "stays"})) << "the stored case stays";
    IdTagInfo found;
    ASSERT_TRUE(list->FindAuthorization("abc", found));
    EXPECT_EQ(found.status, ocpp::type::status::Blocked);
    EXPECT_EQ(found.parentIdTag, "P");
    EXPECT_EQ(list->version, OptionalInt::of(2));

    // Only the update is bounded: 100 more entries grow the list beyond 100.
    QList<AuthorizationData> additions, removals;
    for (int i = 0; i < 100; ++i) {
        additions << listEntry(QStringLiteral("n%1").arg(i));
        removals << listEntry(QStringLiteral("N%1").arg(i), -1);
    }
    ASSERT_TRUE(list->Merge(additions, OptionalInt::of(3)));
    EXPECT_EQ(list->Entries().size(), 102);
    const QString before = stored(kListKey);
    EXPECT_FALSE(list->Merge(removals + QList<AuthorizationData>{listEntry("ABC", -1)}, OptionalInt::of(4)))
        << "101 removals exceed the maximum";
    EXPECT_FALSE(list->Merge({listEntry("n1", -1), listEntry("", 0)}, OptionalInt::of(4)));
    EXPECT_EQ(list->Entries().size(), 102);
    EXPECT_EQ(list->version, OptionalInt::of(3));
    EXPECT_EQ(stored(kListKey), before) << "a refused update writes nothing";
    ASSERT_TRUE(list->Merge(removals, OptionalInt::of(4)));
    EXPECT_EQ(listedTags(), (QStringList{"ABC", "stays"}));
}

// A tag listed twice, or named twice in one update: each update entry takes the first match
// that is still there, in the update's order, and additions go to the end.
TEST_F(OlvedoAuthStore, ListMergeAppliesRepeatedTagsInTurn)
{
    using ocpp::type::status::Blocked;
    ASSERT_TRUE(list->Replace({listEntry("A"), listEntry("b"), listEntry("a"), listEntry("d")}, OptionalInt::of(1)));
    ASSERT_TRUE(list->Merge({listEntry("A", -1), listEntry("a", Blocked), listEntry("B", -1), listEntry("b", 1),
                             listEntry("c"), listEntry("C", -1), listEntry("a", -1), listEntry("A", 2)},
                            OptionalInt::of(2)));
    EXPECT_EQ(listedTags(), (QStringList{"d", "b", "A"}));
    QList<int> statuses;
    for (const AuthorizationData& entry : list->Entries())
        statuses << entry.status;
    EXPECT_EQ(statuses, (QList<int>{0, 1, 2}));
    list->Load();
    EXPECT_EQ(listedTags(), (QStringList{"d", "b", "A"})) << "the stored list is the merged one";
}

TEST_F(OlvedoAuthStore, ARestartKeepsListAndVersionAndAnUnsetVersionReadsBackAsZero)
{
    ASSERT_TRUE(list->Replace({listEntry("A"), listEntry("B", 3)}, OptionalInt::of(7)));
    restart();
    EXPECT_EQ(list->version, OptionalInt::of(7));
    EXPECT_EQ(listedTags(), (QStringList{"A", "B"}));
    IdTagInfo found;
    ASSERT_TRUE(list->FindAuthorization("b", found));
    EXPECT_EQ(found.status, 3);

    ASSERT_TRUE(list->Replace({listEntry("C")}, OptionalInt()));
    EXPECT_FALSE(list->version.set);
    EXPECT_EQ(QJsonDocument::fromJson(stored(kListKey).toUtf8()).object().value("ver"), QJsonValue(0));
    restart();
    EXPECT_EQ(list->version, OptionalInt::of(0));
    EXPECT_EQ(listedTags(), (QStringList{"C"}));
}

TEST_F(OlvedoAuthStore, ForeignStoredListsLeaveTheListAsItWas)
{
    ASSERT_TRUE(list->Replace({listEntry("A")}, OptionalInt::of(5)));
    const QString good = stored(kListKey);
    const char* const foreign[] = {
        R"({"ver":-1,"list":[]})",
        R"({"ver":2.5,"list":[]})",
        R"({"ver":"2","list":[]})",
        R"({"list":[]})",
        R"({"ver":2})",
        R"({"ver":2,"list":{}})",
        R"({"ver":2,"list":[{"idTag":"X"},{"idTagInfo":{"status":"Accepted"}}]})",
        "[]",
        "garbage",
    };
    for (const char* text : foreign) {
        store(kListKey, good);
        restart();
        ASSERT_EQ(listedTags(), QStringList{"A"});
        store(kListKey, QString::fromUtf8(text));
        list->Load();
        EXPECT_EQ(listedTags(), QStringList{"A"}) << text;
        EXPECT_EQ(list->version, OptionalInt::of(5)) << text;
    }
    store(kListKey, R"({"ver":0,"list":[{"idToken":{"idToken":"T","type":"eMAID"},"idTagInfo":{"status":"Blocked"}}]})");
    list->Load();
    ASSERT_EQ(list->Entries().size(), 1);
    EXPECT_EQ(list->Entries().at(0).idToken, "T");
    EXPECT_EQ(list->Entries().at(0).idTokenType, ocpp::type::token::eMAID);
    EXPECT_EQ(list->version, OptionalInt::of(0));
}

TEST_F(OlvedoAuthStore, ListUsabilityNeedsTagAcceptedAndAFutureOrNoExpiry)
{
    AuthorizationData record = listEntry("A");
    EXPECT_TRUE(list->IsUsable(record));
    record.expiryDate = ocpp::type::DateTime(now.addSecs(1));
    EXPECT_TRUE(list->IsUsable(record));
    record.expiryDate = ocpp::type::DateTime(now);
    EXPECT_FALSE(list->IsUsable(record));
    EXPECT_FALSE(list->IsUsable(listEntry("A", 2)));
    EXPECT_FALSE(list->IsUsable(listEntry("")));
}

} // namespace
