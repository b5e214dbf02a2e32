// The authorization cache with its SQLite mirror: matching, the age from last use under a fake
// UTC clock, the size limit, storing while disabled, and a restart on the same files.

#include "AuthFixture.h"
#include "StoreFixture.h"

#include "core/CAuthorizationCache.h"

using namespace authtest;

namespace {

class Cache : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        cache.Load(store.get());
    }
    void setLifeTime(const char* seconds) { ASSERT_TRUE(ctrlr.LifeTime.SetValueFromString(QString::fromLatin1(seconds), true)); }
    bool find(const char* text, const char* type = "ISO14443")
    {
        ocpp2::type::AuthorizationData out;
        return cache.Find(idToken(text, type), out);
    }

    QDateTime utc = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    devicemodel::CAuthCacheCtrlr ctrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache{ctrlr, [this] { return utc; }};
};

} // namespace

TEST_F(Cache, DisabledFindsNothingButStillStores)
{
    ASSERT_TRUE(ctrlr.Enabled.SetValueFromString(QStringLiteral("false"), true));
    cache.Update(token("tag-1", "ISO14443", "Accepted"));
    EXPECT_FALSE(find("tag-1"));
    EXPECT_EQ(cachedRows(), QStringList{QStringLiteral("tag-1")});
    ASSERT_TRUE(ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true));
    EXPECT_TRUE(find("tag-1"));
    ASSERT_TRUE(ctrlr.Available.SetValueFromString(QStringLiteral("false"), true));
    EXPECT_FALSE(find("tag-1"));
}

TEST_F(Cache, MatchesByTypeAndCaseBlindText)
{
    cache.Update(token("ABCDEF", "ISO14443", "Accepted"));
    const struct
    {
        const char* text;
        const char* type;
        bool found;
    } cases[] = {{"abcdef", "ISO14443", true}, {"AbCdEf", "ISO14443", true}, {"abcdef", "ISO15693", false},
                 {"ABCDE", "ISO14443", false}};
    for (const auto& c : cases)
        EXPECT_EQ(find(c.text, c.type), c.found) << c.text << ' ' << c.type;
}

TEST_F(Cache, AgeCountsFromLastUse)
{
    cache.Update(token("tag-1", "ISO14443", "Accepted"));
    utc = utc.addSecs(86399);
    EXPECT_TRUE(find("tag-1")) << "one second short of a day";
    utc = utc.addSecs(86399);
    EXPECT_TRUE(find("tag-1")) << "the age restarted at the last find";
    utc = utc.addSecs(86400);
    EXPECT_FALSE(find("tag-1")) << "exactly a day";
    EXPECT_TRUE(cache.Entries().empty());
    EXPECT_TRUE(cachedRows().isEmpty());
}

TEST_F(Cache, FindRefreshesTheRow)
{
    cache.Update(token("tag-1", "ISO14443", "Accepted"));
    utc = utc.addSecs(600);
    ASSERT_TRUE(find("TAG-1"));
    ASSERT_TRUE(reopen());
    cache.Load(store.get());
    ASSERT_EQ(cache.Entries().size(), 1u);
    EXPECT_EQ(cache.Entries()[0].lastUse, utc);
}

TEST_F(Cache, LifeTimeBelowOneOrMissingSwitchesTheAgeOff)
{
    for (const char* lifeTime : {"0", "-5"}) {
        setLifeTime(lifeTime);
        cache.Clear();
        cache.Update(token("old", "ISO14443", "Accepted"));
        utc = utc.addDays(400);
        cache.Update(token("new", "ISO14443", "Accepted"));
        EXPECT_EQ(cache.Entries().size(), 2u) << lifeTime;
        EXPECT_TRUE(find("old")) << lifeTime;
        EXPECT_EQ(cachedRows().size(), 2) << lifeTime;
    }
    // A component without LifeTime reads -1.
    devicemodel::CLocalAuthListCtrlr noLifeTime{nullptr, nullptr, nullptr};
    ASSERT_TRUE(noLifeTime.Enabled.SetValueFromString(QStringLiteral("true"), true));
    ocpp2::CAuthorizationCache other(noLifeTime, [this] { return utc; });
    other.Update(token("tag", "ISO14443", "Accepted"));
    utc = utc.addDays(400);
    ocpp2::type::AuthorizationData out;
    EXPECT_TRUE(other.Find(idToken("tag"), out));
}

TEST_F(Cache, UpdatePrunesByAgeFirst)
{
    cache.Update(token("old", "ISO14443", "Accepted"));
    utc = utc.addSecs(3600);
    cache.Update(token("mid", "ISO14443", "Accepted"));
    utc = utc.addSecs(86400 - 3600 + 1);
    cache.Update(token("new", "ISO14443", "Accepted"));
    ASSERT_EQ(cache.Entries().size(), 2u);
    EXPECT_EQ(cache.Entries()[0].authorizationData.idToken.idToken, QStringLiteral("mid"));
    EXPECT_EQ(cachedRows(), (QStringList{QStringLiteral("mid"), QStringLiteral("new")}));
}

TEST_F(Cache, The5001stTokenPushesOutTheFirst)
{
    // 5000 rows stored in one go (one statement per row would take seconds), loaded at start.
    ASSERT_TRUE(exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
                     "INSERT INTO tbl_authcache (idtoken, tokentype, authitem, usecount, tlastuse, tcreate) "
                     "SELECT 'tag-' || i, 2, '{\"idToken\":{\"idToken\":\"tag-' || i || "
                     "'\",\"type\":\"ISO14443\"},\"idTokenInfo\":{\"status\":\"Accepted\"}}', 1, "
                     "'2026-12-17T11:00:00Z', 0 FROM n;"));
    cache.Load(store.get());
    ASSERT_EQ(cache.Entries().size(), 5000u);
    EXPECT_EQ(cache.Entries()[0].authorizationData.idToken.idToken, QStringLiteral("tag-0"));
    ASSERT_TRUE(find("tag-0")) << "used recently, still the earliest stored";
    cache.Update(token("tag-5000", "ISO14443", "Accepted"));
    EXPECT_EQ(cache.Entries().size(), 5000u);
    EXPECT_FALSE(find("tag-0"));
    EXPECT_TRUE(find("tag-5000"));
    EXPECT_TRUE(find("tag-1"));
    const QStringList rows = cachedRows();
    EXPECT_EQ(rows.size(), 5000);
    EXPECT_FALSE(rows.contains(QStringLiteral("tag-0")));
}

TEST_F(Cache, UpdateReplacesInPlace)
{
    cache.Update(token("first", "ISO14443", "Accepted"));
    cache.Update(token("Tag-1", "ISO14443", "Accepted"));
    cache.Update(token("last", "ISO14443", "Accepted"));
    cache.Update(token("TAG-1", "ISO14443"));
    ASSERT_EQ(cache.Entries().size(), 3u);
    EXPECT_EQ(cache.Entries()[1].authorizationData.idToken.idToken, QStringLiteral("TAG-1"));
    ocpp2::type::AuthorizationData out;
    ASSERT_TRUE(cache.Find(idToken("tag-1"), out));
    EXPECT_FALSE(out.idTokenInfo) << "the entry without token information is still found";
    EXPECT_FALSE(cache.IsAuthorized(idToken("tag-1")));
    EXPECT_EQ(cachedRows().size(), 3);
}

TEST_F(Cache, WhichTokensAreStored)
{
    cache.Update(token("", "NoAuthorization", "Accepted"));
    cache.Update(token("", "ISO14443", "Accepted"));
    auto outside = token("x", "ISO14443", "Accepted");
    outside.idToken.type.setNumber(8);
    cache.Update(outside);
    ASSERT_EQ(cache.Entries().size(), 1u);
    EXPECT_EQ(cache.Entries()[0].authorizationData.idToken.type, ocpp2_enum_decl::IdTokenEnum::NoAuthorization);
}

TEST_F(Cache, EntriesAreFoundWhateverTheirStatusAndIsAuthorizedJudges)
{
    cache.Update(token("blocked", "ISO14443", "Blocked"));
    auto expired = token("expired", "ISO14443", "Accepted");
    expired.idTokenInfo->cacheExpiryDateTime = ocpp::type::DateTime(utc.addSecs(-1));
    cache.Update(expired);
    cache.Update(token("good", "ISO14443", "Accepted"));
    EXPECT_TRUE(find("blocked"));
    EXPECT_TRUE(find("expired"));
    EXPECT_FALSE(cache.IsAuthorized(idToken("blocked")));
    EXPECT_FALSE(cache.IsAuthorized(idToken("expired")));
    EXPECT_TRUE(cache.IsAuthorized(idToken("good")));
}

TEST_F(Cache, RestartLoadsInStoredOrderAndSkipsBrokenRows)
{
    cache.Update(token("a", "ISO14443", "Accepted"));
    cache.Update(token("b", "KeyCode", "Blocked"));
    cache.Update(token("c", "ISO14443", "Accepted"));
    cache.Update(token("A", "ISO14443", "Invalid"));
    ASSERT_TRUE(exec("UPDATE tbl_authcache SET authitem='{broken' WHERE idtoken='b';"));
    ASSERT_TRUE(reopen());
    cache.Load(store.get());
    ASSERT_EQ(cache.Entries().size(), 2u);
    EXPECT_EQ(cache.Entries()[0].authorizationData.idToken.idToken, QStringLiteral("A"));
    EXPECT_EQ(cache.Entries()[0].authorizationData.idTokenInfo->status, ocpp2_enum_decl::AuthorizationStatusEnum::Invalid);
    EXPECT_EQ(cache.Entries()[1].authorizationData.idToken.idToken, QStringLiteral("c"));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to deserialize AuthorizationData item from cache")));
}

TEST_F(Cache, ClearEmptiesMemoryAndTable)
{
    cache.Update(token("a", "ISO14443", "Accepted"));
    cache.Clear();
    EXPECT_TRUE(cache.Entries().empty());
    EXPECT_TRUE(cachedRows().isEmpty());
}

TEST(CacheWithoutStore, WorksInMemory)
{
    devicemodel::CAuthCacheCtrlr ctrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache(ctrlr);
    cache.Update(token("a", "ISO14443", "Accepted"));
    EXPECT_TRUE(cache.IsAuthorized(idToken("A")));
    cache.Load(nullptr);
    EXPECT_TRUE(cache.Entries().empty());
}
