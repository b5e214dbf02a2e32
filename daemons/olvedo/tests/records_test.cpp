// The reservation record and the local transaction counter in the real persistency service.

#include "OlvedoStation.h"

#include "core/ReservationData.h"
#include "messages/Received.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "vaultclient/VaultClient.h"

namespace {

using ocpp16::LocalTransactionId;
using ocpp16::ReservationData;

// A client of the persistency daemon with an application of its own.
struct Vault
{
    explicit Vault(const QString& application)
        : bus(station::connectPrivateBus(QStringLiteral("records-") + application))
        , proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), bus)
        , link(proxy)
        , client(link)
    {
        olvtest::Neighbours::get();
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor. A failed registration is reported and the test goes on.
        EXPECT_TRUE(client.registerApp(application));
    }
    QString text(const char* key)
    {
        QString value;
        // The default stands out from any stored text, so a test can tell a missing key from an
        // empty value.
        client.read(QLatin1String(key), value, QStringLiteral("<none>"));
        return value;
    }
    void store(const char* key, const QString& value)
    {
        client.storeValue(QLatin1String(key), value, true, true, PersClient::MetadataSurviveFlagType(0));
    }
    // The order of these members matters: each is built from the one before it, and destruction
    // runs in reverse, so the client goes first and the connection last.
    QDBusConnection bus;
    PersistencyDbusInterface proxy;
    cBusLink link;
    PersClient::VaultClient client;
};

TEST(Records, ReservationStoredLoadedAndCleared)
{
    Vault vault(QStringLiteral("records-reservation"));
    ReservationData empty;
    // Loading with nothing stored must leave the record as constructed: no id, and a null tag
    // rather than merely an empty one.
    empty.load(vault.client);
    EXPECT_FALSE(empty.reservationId.set);
    EXPECT_TRUE(empty.idTag.isNull());

    ocpp::ReserveNow_Req req;
    req.reservationId = ocpp::type::OptionalInt::of(12);
    req.idTag = QStringLiteral("TAG-1");
    req.parentIdTag = QStringLiteral("PARENT");
    req.expiryDate = ocpp::type::DateTime(QDateTime::fromString(QStringLiteral("2026-12-18T12:00:00Z"), Qt::ISODate));
    ReservationData made(req);
    made.store(vault.client);
    // Compared as exact text. QJsonObject sorts its keys and capitals come first, so IdTag leads;
    // the date gains milliseconds, from 12:00:00Z to 12:00:00.000Z.
    EXPECT_EQ(vault.text("ReservationTag"),
              QStringLiteral(R"({"IdTag":"TAG-1","expiryDate":"2026-12-18T12:00:00.000Z","parentIdTag":"PARENT","reservationId":12})"));

    ReservationData loaded;
    loaded.load(vault.client);
    EXPECT_EQ(loaded.reservationId, ocpp::type::OptionalInt::of(12));
    EXPECT_EQ(loaded.idTag, QStringLiteral("TAG-1"));
    EXPECT_EQ(loaded.parentIdTag, QStringLiteral("PARENT"));
    EXPECT_EQ(loaded.expiryDate, made.expiryDate);

    // Clearing removes the stored key and resets the id and both tags, but the expiry date stays
    // in the object. Code that reads the date afterwards must check the id first.
    loaded.clear(vault.client);
    EXPECT_FALSE(loaded.reservationId.set);
    EXPECT_TRUE(loaded.idTag.isNull());
    EXPECT_TRUE(loaded.parentIdTag.isNull());
    EXPECT_EQ(loaded.expiryDate, made.expiryDate);
    EXPECT_EQ(vault.text("ReservationTag"), QStringLiteral("<none>"));

    ReservationData noId;
    // Storing an empty record still writes one, with a null id and empty strings; only clear()
    // makes the key go away.
    noId.store(vault.client);
    EXPECT_EQ(vault.text("ReservationTag"),
              QStringLiteral(R"({"IdTag":"","expiryDate":"","parentIdTag":"","reservationId":null})"));
}

TEST(Records, StoredReservationTextsLoadByTheirRules)
{
    Vault vault(QStringLiteral("records-texts"));
    const QDateTime before = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);
    // Expected fields after loading each text over a record that holds id 3, tag OLD and the date
    // in before. Text that is no JSON object changes nothing. In an object, an id that is no whole
    // int becomes unset instead of keeping 3: 12.5 is not cut to 12, and 4294967296 (2^32) is not
    // wrapped to 0. A tag of the wrong type becomes empty, while a missing or unreadable date
    // keeps the old one.
    const struct
    {
        const char* name;
        QString stored;
        bool idSet;
        int id;
        QString idTag;
        QDateTime expiry;
    } cases[] = {
        {"not found", QStringLiteral("KeyNotFound"), true, 3, QStringLiteral("OLD"), before},
        {"not an object", QStringLiteral("[1,2]"), true, 3, QStringLiteral("OLD"), before},
        {"whole id", QStringLiteral(R"({"reservationId":12,"IdTag":"A","expiryDate":"2026-12-18T12:00:00Z"})"), true,
         12, QStringLiteral("A"), QDateTime::fromString(QStringLiteral("2026-12-18T12:00:00Z"), Qt::ISODate)},
        {"fraction", QStringLiteral(R"({"reservationId":12.5,"IdTag":"B"})"), false, 0, QStringLiteral("B"), before},
        {"beyond int", QStringLiteral(R"({"reservationId":4294967296,"IdTag":"C"})"), false, 0, QStringLiteral("C"),
         before},
        {"bad date", QStringLiteral(R"({"reservationId":1,"IdTag":7,"expiryDate":"tomorrow"})"), true, 1, QString(),
         before},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same key, so the cases need no cleanup between them.
        vault.store("ReservationTag", c.stored);
        ReservationData record;
        // Filled before the load, so that a field left alone can be told from one that was
        // overwritten.
        record.reservationId = ocpp::type::OptionalInt::of(3);
        record.idTag = QStringLiteral("OLD");
        record.expiryDate = before;
        record.load(vault.client);
        EXPECT_EQ(record.reservationId.set, c.idSet) << c.name;
        // The id in the table is only a filler where none is expected, so it is compared only when
        // one is set.
        if (c.idSet)
            EXPECT_EQ(record.reservationId.value, c.id) << c.name;
        EXPECT_EQ(record.idTag, c.idTag) << c.name;
        EXPECT_EQ(record.expiryDate, c.expiry) << c.name;
    }
}

TEST(Records, LocalTransactionCounterSurvivesAndCarriesIntoTheHighWord)
{
    Vault vault(QStringLiteral("records-counter"));
    LocalTransactionId fresh(vault.client);
    // No load() is needed for a first use: the count starts at 0 and next() returns the raised
    // value.
    EXPECT_EQ(fresh.next(), 1u);
    fresh.reset();
    // The count goes on after reset(): 2 follows, not 1, so an id already handed out is not
    // repeated.
    EXPECT_EQ(fresh.next(), 2u);

    // A second object on the same client sees 2 only because next() stored it; nothing here saves
    // the count explicitly.
    LocalTransactionId again(vault.client);
    again.load();
    EXPECT_EQ(again.value(), 2u);

    // The largest 32-bit value, cast to quint64 to pick the 64-bit overload of storeValue; the
    // plain literal would pick the uint one.
    vault.client.storeValue(QStringLiteral("localTransactionId"), quint64(4294967295u), true, true,
                            PersClient::MetadataSurviveFlagType(0));
    LocalTransactionId wide(vault.client);
    wide.load();
    // One more must carry to 4294967296; a 32-bit count would wrap to 0.
    EXPECT_EQ(wide.next(), 4294967296ull);
    // Read back through a fresh object to show that the stored value keeps its high word too, not
    // just the one in memory.
    LocalTransactionId reread(vault.client);
    reread.load();
    EXPECT_EQ(reread.value(), 4294967296ull);
}

} // namespace
