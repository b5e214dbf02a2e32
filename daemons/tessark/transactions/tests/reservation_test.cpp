// The reservation: its stored form in the settings, restarts through the settings file, expiry
// under a settable clock and the token and group-token matches.

#include "core/COcpp2Persistency.h"
#include "core/CReservation.h"
#include "core/SettingKey.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

// The one setting these tests read and write. The store is shared by the suite, so SetUp removes
// this key to keep one test's reservation out of the next.
const int kKey = static_cast<int>(ocpp2::SettingKey::Connector1Reservation);

// Builds a token from plain text. A type name that fromString refuses leaves the number at -1, the
// value a new reservation's tokens have: tok("G", "bogus") is a token with a text but an unset
// type.
ocpp2::type::IdToken tok(const char* text, const char* type)
{
    ocpp2::type::IdToken t;
    t.idToken = QString::fromUtf8(text);
    if (!t.type.fromString(QString::fromLatin1(type)))
        t.type.setNumber(-1);
    return t;
}

// One set of SQLite files for the suite: creating them costs more than all the checks.
class Reservation : public ::testing::Test
{
protected:
    // The scratch root is made before the store is opened and deleted after the store is closed,
    // so the database files are in use only while the root exists.
    static void SetUpTestSuite()
    {
        root = new stationtest::ScratchRoot;
        ASSERT_TRUE(reopen());
    }
    static void TearDownTestSuite()
    {
        store.reset();
        delete root;
        root = nullptr;
    }
    void SetUp() override { store->RemoveSetting(kKey); }
    // A restart: the files are opened anew.
    static bool reopen()
    {
        // The new object is constructed before the assignment destroys the old one, so two stores
        // exist for a moment; Init runs when the old one is gone.
        store = std::make_unique<COcpp2Persistency>();
        return store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
    }

    // The clock lambda reads the fixture's now at the time of the call, so a test moves time for
    // existing reservations by changing now. It holds this, so the reservation must not outlive
    // the test.
    CReservation make() { return CReservation([this] { return now; }); }
    // Makes a reservation with id 7 that expires 600 s after the current now, 12:10:00 with the
    // default clock. The expiry is fixed here; moving now later does not shift it.
    CReservation reserved(std::optional<ocpp2::type::IdToken> group = std::nullopt)
    {
        ocpp2::message::ReserveNowRequest request;
        request.id = 7;
        request.expiryDateTime = ocpp::type::DateTime(now.addSecs(600));
        request.idToken = tok("AbCd01", "ISO14443");
        request.groupIdToken = group;
        return CReservation(request, [this] { return now; });
    }
    QByteArray stored()
    {
        QByteArray text;
        std::int64_t number = -1;
        if (!store->ReadSetting(kKey, text, number))
            return QByteArray("<none>");
        EXPECT_EQ(number, 0);
        return text;
    }

    static stationtest::ScratchRoot* root;
    static std::unique_ptr<COcpp2Persistency> store;
    stationtest::LogCapture log;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

stationtest::ScratchRoot* Reservation::root = nullptr;
std::unique_ptr<COcpp2Persistency> Reservation::store;

TEST_F(Reservation, NewObjectHasNoReservationAndUnsetTokens)
{
    const CReservation r = make();
    // Starts as true so that the false expected below proves IsActive wrote to it: having no
    // reservation is not the same as having an expired one.
    bool expired = true;
    EXPECT_FALSE(r.IsActive(&expired));
    EXPECT_FALSE(expired);
    EXPECT_FALSE(r.expiryDateTime.isValid());
    EXPECT_EQ(r.idToken.type.number(), -1);
    EXPECT_EQ(r.groupIdToken.type.number(), -1);
    EXPECT_FALSE(r.MatchesIdToken(ocpp2::type::AuthorizationData{tok("", "NoAuthorization"), std::nullopt}));
}

TEST_F(Reservation, SavedAsCompactJsonWithSortedKeys)
{
    reserved(tok("Group1", "Central")).Save(*store);
    // Compared byte for byte, so added whitespace or another key order fails. The expiry is noon
    // plus 600 s.
    EXPECT_EQ(stored(), QByteArray("{\"expData\":\"2026-03-01T12:10:00Z\","
                                   "\"groupIdToken\":{\"idToken\":\"Group1\",\"type\":\"Central\"},"
                                   "\"id\":7,\"idToken\":{\"idToken\":\"AbCd01\",\"type\":\"ISO14443\"}}"));
}

TEST_F(Reservation, GroupTokenWrittenOnlyWhenValid)
{
    struct Case
    {
        const char* name;
        std::optional<ocpp2::type::IdToken> group;
        bool written;
    };
    // A group needs a known type and a text to be written; NoAuthorization is the exception that
    // is valid with an empty text.
    const Case cases[] = {
        {"no group", std::nullopt, false},
        {"empty text", tok("", "Central"), false},
        {"NoAuthorization, empty text", tok("", "NoAuthorization"), true},
        {"type unset", tok("G", "bogus"), false},
        {"plain", tok("G", "KeyCode"), true},
    };
    for (const Case& c : cases) {
        reserved(c.group).Save(*store);
        const auto j = nlohmann::json::parse(stored().toStdString());
        EXPECT_EQ(j.contains("groupIdToken"), c.written) << c.name;
    }
}

TEST_F(Reservation, SurvivesRestartAndExpiresAfterIt)
{
    reserved(tok("Group1", "Central")).Save(*store);
    ASSERT_TRUE(reopen());
    // Starts without an id or tokens, so the values checked below can come only from the reopened
    // file.
    CReservation r = make();
    r.Load(*store);
    ASSERT_TRUE(r.id);
    EXPECT_EQ(*r.id, 7);
    EXPECT_EQ(r.idToken.idToken, QStringLiteral("AbCd01"));
    EXPECT_EQ(r.groupIdToken.idToken, QStringLiteral("Group1"));
    bool expired = true;
    EXPECT_TRUE(r.IsActive(&expired));
    EXPECT_FALSE(expired);

    // Restored after its expiry: loaded all the same, then reported as expired.
    now = now.addSecs(600);
    CReservation late = make();
    late.Load(*store);
    ASSERT_TRUE(late.id);
    EXPECT_FALSE(late.IsActive(&expired));
    EXPECT_TRUE(expired);
}

TEST_F(Reservation, WithoutGroupKeyLoadsUnsetGroup)
{
    store->StoreSetting(kKey,
                        "{\"expData\":\"2026-03-01T12:10:00Z\",\"id\":3,"
                        "\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
                        0);
    CReservation r = make();
    // A leftover group from before the load: Load has to reset it when the key is absent, or the
    // old group could still match.
    r.groupIdToken = tok("Old", "Central");
    r.Load(*store);
    ASSERT_TRUE(r.id);
    EXPECT_EQ(r.groupIdToken.type.number(), -1);
    EXPECT_TRUE(r.groupIdToken.idToken.isEmpty());
}

TEST_F(Reservation, BrokenSettingLeavesNoReservation)
{
    // In order: no JSON, no object, id missing, id as text, as a fraction, far out of range, and
    // 4294967296, which is 2^32 and would become 0 if cut to 32 bits; then expiry missing, unknown
    // token type, token missing.
    const char* broken[] = {
        "{not json",
        "[]",
        "{\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":\"3\",\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":3.5,\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":1e30,\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":4294967296,\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":3,\"idToken\":{\"idToken\":\"X\",\"type\":\"Local\"}}",
        "{\"id\":3,\"expData\":\"2026-03-01T12:10:00Z\",\"idToken\":{\"idToken\":\"X\",\"type\":\"Nope\"}}",
        "{\"id\":3,\"expData\":\"2026-03-01T12:10:00Z\"}",
    };
    for (const char* text : broken) {
        // Cleared per text so that the count of 1 below belongs to this text alone.
        log.clear();
        store->StoreSetting(kKey, text, 0);
        // Starts with id 7, so the missing id below shows that a failed load drops the reservation
        // held before.
        CReservation r = reserved();
        r.Load(*store);
        EXPECT_FALSE(r.id) << text;
        EXPECT_FALSE(r.IsActive()) << text;
        EXPECT_EQ(log.count(QStringLiteral("[Reservation] Failed to deserialize reservation from JSON: ")), 1) << text;
        EXPECT_TRUE(log.contains(QStringLiteral("In void CReservation::Load(COcpp2Persistency&)"))) << text;
        EXPECT_EQ(stored(), QByteArray(text)) << "the stored text stays";
    }
}

TEST_F(Reservation, MissingOrEmptySettingChangesNothing)
{
    CReservation r = reserved();
    r.Load(*store);
    EXPECT_TRUE(r.id);
    // An empty text is treated like an absent key: the reservation in memory stays and no critical
    // line is logged, unlike the broken texts above.
    store->StoreSetting(kKey, QByteArray(), 0);
    r.Load(*store);
    EXPECT_TRUE(r.id);
    EXPECT_TRUE(log.lines(QtCriticalMsg).isEmpty());
}

TEST_F(Reservation, ClearKeepsTypesAndExpiry)
{
    CReservation r = reserved(tok("Group1", "Central"));
    // Added so that the check after Clear covers the additional info too; tok() leaves it empty.
    r.idToken.additionalInfo.push_back({QStringLiteral("x"), QStringLiteral("y")});
    r.Save(*store);
    r.Clear(*store);
    EXPECT_FALSE(r.id);
    EXPECT_EQ(stored(), QByteArray("<none>"));
    EXPECT_TRUE(r.idToken.idToken.isEmpty());
    EXPECT_TRUE(r.idToken.additionalInfo.empty());
    EXPECT_TRUE(r.groupIdToken.idToken.isEmpty());
    EXPECT_EQ(r.idToken.type.toString(), QStringLiteral("ISO14443"));
    EXPECT_EQ(r.groupIdToken.type.toString(), QStringLiteral("Central"));
    EXPECT_TRUE(r.expiryDateTime.isValid());

    // Without a reservation the stored setting is not touched.
    store->StoreSetting(kKey, "kept", 0);
    // The id went with the first Clear, so this call has nothing to clear and must leave the
    // setting alone.
    r.Clear(*store);
    EXPECT_EQ(stored(), QByteArray("kept"));
    // Saving without an id removes it.
    r.Save(*store);
    EXPECT_EQ(stored(), QByteArray("<none>"));
}

TEST_F(Reservation, SaveFailureLogsAndStoresNothing)
{
    CReservation r = reserved();
    // A type number without a name cannot be written as text, which makes the serialization fail.
    r.idToken.type.setNumber(42);
    r.Save(*store);
    EXPECT_EQ(stored(), QByteArray("<none>"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Reservation] Failed to serialize reservation to JSON: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("In void CReservation::Save(COcpp2Persistency&)")));
}

TEST_F(Reservation, ExpiryBoundary)
{
    const CReservation r = reserved();
    struct Case
    {
        int offset;
        bool active;
    };
    // The expiry instant itself no longer counts as active: with 600 s of validity, 599 is active
    // while 600 and 601 are expired.
    for (const Case c : {Case{599, true}, Case{600, false}, Case{601, false}}) {
        const QDateTime start = now;
        now = now.addSecs(c.offset);
        bool expired = false;
        EXPECT_EQ(r.IsActive(&expired), c.active) << c.offset;
        EXPECT_EQ(expired, !c.active) << c.offset;
        // Put back because the expiry was set from the first now; otherwise the offsets would add
        // up to 599, 1199 and 1800.
        now = start;
    }
}

TEST_F(Reservation, TokenMatches)
{
    // Builds what an authorization yields. The group sits in the token info, so without a group
    // there is no token info at all.
    auto auth = [](ocpp2::type::IdToken token, std::optional<ocpp2::type::IdToken> group) {
        ocpp2::type::AuthorizationData d;
        d.idToken = std::move(token);
        if (group) {
            d.idTokenInfo.emplace();
            d.idTokenInfo->status.fromString(QStringLiteral("Accepted"));
            d.idTokenInfo->groupIdToken = group;
        }
        return d;
    };
    struct Case
    {
        const char* name;
        std::optional<ocpp2::type::IdToken> reservedGroup;
        ocpp2::type::AuthorizationData authorization;
        bool matches;
    };
    // A match needs equal types and texts equal apart from letter case, first for the token, then
    // for the group. An empty or NoAuthorization group in the reservation matches nothing, even
    // when the answer carries the same one; otherwise unrelated users without a group would match
    // each other.
    const Case cases[] = {
        {"same token", std::nullopt, auth(tok("AbCd01", "ISO14443"), std::nullopt), true},
        {"letter case differs", std::nullopt, auth(tok("abcd01", "ISO14443"), std::nullopt), true},
        {"type differs", std::nullopt, auth(tok("AbCd01", "ISO15693"), std::nullopt), false},
        {"text differs", std::nullopt, auth(tok("AbCd02", "ISO14443"), std::nullopt), false},
        {"type differs, group matches", tok("G1", "Central"),
         auth(tok("AbCd01", "ISO15693"), tok("g1", "Central")), true},
        {"group type differs", tok("G1", "Central"), auth(tok("Other", "ISO14443"), tok("G1", "Local")), false},
        {"no group in the answer", tok("G1", "Central"), auth(tok("Other", "ISO14443"), std::nullopt), false},
        {"reserved group empty", tok("", "Central"), auth(tok("Other", "ISO14443"), tok("", "Central")), false},
        {"reserved group NoAuthorization", tok("", "NoAuthorization"),
         auth(tok("Other", "ISO14443"), tok("", "NoAuthorization")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reserved(c.reservedGroup).MatchesIdToken(c.authorization), c.matches) << c.name;

    // An empty token of a type that needs a text matches nothing, not even an empty reserved one.
    CReservation empty = reserved();
    empty.idToken = tok("", "ISO14443");
    EXPECT_FALSE(empty.MatchesIdToken(auth(tok("", "ISO14443"), std::nullopt)));
    // NoAuthorization needs no text, so here two empty tokens do match, in contrast to the same
    // token used as a group above.
    empty.idToken = tok("", "NoAuthorization");
    EXPECT_TRUE(empty.MatchesIdToken(auth(tok("", "NoAuthorization"), std::nullopt)));
}

} // namespace
