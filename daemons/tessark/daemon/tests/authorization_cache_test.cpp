// The authorization cache rows: upsert, touches, expiry by time text and loading.

#include "PersistencyFixture.h"

#include <QDateTime>

using ocpp2::DatabaseFile;
using ocpp2::type::AuthorizationData;
using ocpp2::type::IdToken;

namespace {

using persistencytest::at;

// The default type ISO14443 shows up as 2 in the tokentype column, Central as 0.
IdToken token(const char* id, ocpp2_enum_decl::IdTokenEnum type = ocpp2_enum_decl::IdTokenEnum::ISO14443)
{
    IdToken t;
    t.idToken = QString::fromLatin1(id);
    t.type = type;
    return t;
}

// The optional idTokenInfo has to be created before its status can be set.
AuthorizationData data(const IdToken& t, ocpp2_enum_decl::AuthorizationStatusEnum status)
{
    AuthorizationData d;
    d.idToken = t;
    d.idTokenInfo.emplace();
    d.idTokenInfo->status = status;
    return d;
}

class AuthorizationCacheTest : public persistencytest::StoreTest
{
protected:
    // Reads the table through the sqlite3 program, so the tests see what is in the file and not
    // what the store remembers. Columns are joined by "|" and each row ends in a newline; rowid
    // order keeps the expected text stable, and an empty table gives an empty string.
    QString rows()
    {
        return query(DatabaseFile::AuthorizationCache,
                     QStringLiteral("SELECT idtoken, tokentype, usecount, tlastuse, tcreate FROM tbl_authcache ORDER BY "
                                    "rowid;"));
    }
};

TEST_F(AuthorizationCacheTest, UpdateInsertsThenKeepsCreationAndCountsUses)
{
    using Status = ocpp2_enum_decl::AuthorizationStatusEnum;
    ASSERT_TRUE(store->AuthozationCache_Update(data(token("CARD1"), Status::Accepted), at("2026-03-01T10:00:00Z")));
    // Differs from the first token only in case, so it must hit the same row. The time 10:00 at
    // +02:00 is stored as 08:00Z.
    ASSERT_TRUE(store->AuthozationCache_Update(data(token("card1"), Status::Blocked), at("2026-03-02T10:00:00+02:00")));
    // The use count rises from 1 to 2 and the last use moves, while the creation time and the
    // first spelling "CARD1" stay.
    EXPECT_EQ(rows(), QStringLiteral("CARD1|2|2|2026-03-02T08:00:00Z|2026-03-01T10:00:00Z\n"));

    std::vector<ocpp2::AuthorizationCacheEntry> entries;
    ASSERT_TRUE(store->AuthozationCache_Load(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, data(token("card1"), Status::Blocked));
    EXPECT_EQ(entries[0].lastUse.m_time, at("2026-03-02T08:00:00Z").m_time);
}

// The same token text with two types makes two rows. Touching "t" raises only the ISO14443 row
// from 1 use to 2; touching the unknown "other" still returns true but adds no row. Remove
// likewise takes one type and leaves the Central row.
TEST_F(AuthorizationCacheTest, TypesKeepTokensApartAndTouchCountsOnlyCachedOnes)
{
    using Status = ocpp2_enum_decl::AuthorizationStatusEnum;
    ASSERT_TRUE(store->AuthozationCache_Update(data(token("T"), Status::Accepted), at("2026-03-01T10:00:00Z")));
    ASSERT_TRUE(store->AuthozationCache_Update(data(token("T", ocpp2_enum_decl::IdTokenEnum::Central), Status::Accepted),
                                               at("2026-03-01T10:00:01Z")));
    EXPECT_TRUE(store->AuthozationCache_Touch(token("t"), at("2026-03-05T00:00:00Z")));
    EXPECT_TRUE(store->AuthozationCache_Touch(token("other"), at("2026-03-05T00:00:00Z")));
    EXPECT_EQ(rows(), QStringLiteral("T|2|2|2026-03-05T00:00:00Z|2026-03-01T10:00:00Z\n"
                                     "T|0|1|2026-03-01T10:00:01Z|2026-03-01T10:00:01Z\n"));

    EXPECT_TRUE(store->AuthozationCache_Remove(token("t")));
    EXPECT_EQ(rows(), QStringLiteral("T|0|1|2026-03-01T10:00:01Z|2026-03-01T10:00:01Z\n"));
    EXPECT_TRUE(store->AuthozationCache_Clear());
    EXPECT_EQ(rows(), QString());
}

// The bound, 11:00:00 at +01:00, is 10:00:00Z. The row last used at 09:59:59Z goes, the one used
// exactly at the bound stays, and 12:00:01 at +02:00 counts as 10:00:01Z and stays too. Comparing
// the bound's unconverted text would remove all three, since "T10" sorts before "T11".
TEST_F(AuthorizationCacheTest, RemoveExpiredComparesInOneTimeForm)
{
    using Status = ocpp2_enum_decl::AuthorizationStatusEnum;
    const char* uses[] = {"2026-03-01T09:59:59Z", "2026-03-01T10:00:00Z", "2026-03-01T12:00:01+02:00"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store->AuthozationCache_Update(data(token(QByteArray::number(i).constData()), Status::Accepted),
                                                   at(uses[i])));
    // The bound in another zone names the same instant as the second row's last use.
    ASSERT_TRUE(store->AuthozationCache_RemoveExpired(at("2026-03-01T11:00:00+01:00")));
    EXPECT_EQ(rows(), QStringLiteral("1|2|1|2026-03-01T10:00:00Z|2026-03-01T10:00:00Z\n"
                                     "2|2|1|2026-03-01T10:00:01Z|2026-03-01T10:00:01Z\n"));
}

TEST_F(AuthorizationCacheTest, LoadSkipsCorruptRowsAndReadsLastUseLeniently)
{
    // Starts with three entries to prove that Load clears the vector even when the table has no
    // rows.
    std::vector<ocpp2::AuthorizationCacheEntry> entries(3);
    ASSERT_TRUE(store->AuthozationCache_Load(entries));
    EXPECT_TRUE(entries.empty());

    const QString good = QStringLiteral("{\"idToken\":{\"idToken\":\"%1\",\"type\":\"Central\"}}");
    // The rows are inserted by the sqlite3 program, past the store's own serialising, which is how
    // broken JSON and an unreadable time get into the table.
    query(DatabaseFile::AuthorizationCache,
          QStringLiteral("INSERT INTO tbl_authcache VALUES ('a', 0, '%1', 1, '2026-03-01T10:00:00Z', NULL),"
                         "('b', 0, '{\"idToken\":', 1, '2026-03-01T10:00:00Z', NULL),"
                         "('c', 0, '%2', 1, 'yesterday', NULL),"
                         "('d', 0, '%3', 1, '', NULL),"
                         "('e', 0, '', 1, '2026-03-01T10:00:00Z', NULL);")
              .arg(good.arg(QLatin1String("a")), good.arg(QLatin1String("c")), good.arg(QLatin1String("d"))));
    // Row "c" has the time "yesterday" and is expected to load with about the current time as its
    // last use; the second of margin allows for a time cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(store->AuthozationCache_Load(entries));
    // Rows "b" and "e" are dropped without failing the load, and the others keep their order.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].data.idToken.idToken, QStringLiteral("a"));
    EXPECT_EQ(entries[0].lastUse.m_time, at("2026-03-01T10:00:00Z").m_time);
    EXPECT_EQ(entries[1].data.idToken.idToken, QStringLiteral("c"));
    EXPECT_GE(entries[1].lastUse.m_time, before);
    EXPECT_EQ(entries[2].data.idToken.idToken, QStringLiteral("d"));
    EXPECT_FALSE(entries[2].lastUse.isValid());
    // Two rows are dropped, but this message is expected just once.
    EXPECT_EQ(log.count(QStringLiteral("[Ocpp2Persistency] Failed to deserialize AuthorizationData item from cache: ")), 1)
        << qPrintable(log.dump());
}

TEST_F(AuthorizationCacheTest, DataThatCannotBeWrittenIsRefused)
{
    AuthorizationData bad = data(token("x"), ocpp2_enum_decl::AuthorizationStatusEnum::Accepted);
    // A status made from the number 42 cannot be serialised, so the update must return false and
    // leave the table empty.
    bad.idTokenInfo->status = ocpp2::type::AuthorizationStatusEnum::fromNumber(42);
    EXPECT_FALSE(store->AuthozationCache_Update(bad, at("2026-03-01T10:00:00Z")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to serialize AuthorizationData to JSON: ")));
    // Pins the full signature in the log text, so renaming the method or changing its parameter
    // types breaks this check.
    EXPECT_TRUE(log.contains(QStringLiteral("In virtual bool COcpp2Persistency::AuthozationCache_Update(const "
                                            "ocpp2::type::AuthorizationData&, const ocpp::type::DateTime&)")));
    EXPECT_EQ(rows(), QString());
}

} // namespace
