// The authorization state machine over the real CSMS link: every way to authorize with its
// guard, the answers of the CSMS, failures, silence and the attempt time-out.

#include "AuthFixture.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

using namespace authtest;
using nlohmann::json;
using Trigger = ocpp2_enum_decl::TriggerReasonEnum;
using Reason = ocpp2_enum_decl::ReasonEnum;
using Kind = AuthorizationKind;

namespace {

// Gives each test its own harness with state machine, CSMS link and cache. The log capture is
// declared before the harness, so it already listens while the machine is built and outlives it.
class AuthSM : public ::testing::Test
{
protected:
    // The index must be below the number of attempts, as nothing here checks it. Read the id
    // before the answer arrives: an answered attempt leaves the list and later ones move up.
    QString attemptId(std::size_t i = 0) const
    {
        auto it = h.sm.GetAttempts().begin();
        std::advance(it, i);
        return it->messageId;
    }
    // Authorizes at once without asking the CSMS; the false argument means start, true would mean
    // stop.
    void offlineStart(const char* text = "tag-1") { h.sm.AuthorizeOffline(token(text), false, {}); }
    // Only sends the request: the machine stays as it was until the test answers the attempt.
    void csmsStart(const char* text = "tag-1", PermiraExtraData extra = {})
    {
        h.sm.AuthorizeByCSMS(h.proxy, token(text), false, extra);
    }

    stationtest::LogCapture log;
    Harness h;
};

// The values 77 and 5 are markers the tests look for again in the extra data. With a group the
// machine gains token information to keep; without one it has none.
ocpp2::message::RequestStartTransactionRequest remoteStart(const char* text, bool withGroup)
{
    ocpp2::message::RequestStartTransactionRequest r;
    r.idToken = idToken(text, "Central");
    r.remoteStartId = 77;
    if (withGroup)
        r.groupIdToken = idToken("group-a", "Central");
    ocpp2::type::ChargingProfile profile;
    profile.id = 5;
    r.chargingProfile = profile;
    return r;
}

} // namespace

// Kinds outside 0 to 6 share one fallback text, tried on both sides with 7 and -1. When the flag
// is false the kind does not matter.
TEST(AuthorizationKinds, StateTexts)
{
    const std::pair<int, const char*> cases[] = {{0, "CSMS-Authorized"},
                                                 {1, "Authorized by Cache"},
                                                 {2, "Authorized by LocalAuthList"},
                                                 {3, "UnknownOffline-Authorized"},
                                                 {4, "PnC-Authorized"},
                                                 {5, "Remotely-Authorized"},
                                                 {6, "Free-Charging-Authorized"},
                                                 {7, "Authorized by unspecified means"},
                                                 {-1, "Authorized by unspecified means"}};
    for (const auto& [kind, text] : cases)
        EXPECT_STREQ(AuthorizationText(true, Kind(kind)), text) << kind;
    EXPECT_STREQ(AuthorizationText(false, Kind::Cache), "Not-Authorized");
}

// An empty text is valid only together with the NoAuthorization type, and a type number of 8
// spoils even a token with text. For the full data an expiry must lie strictly after now: one
// second later is valid, now itself is not.
TEST(TokenValidity, IdTokenAndAuthorizationData)
{
    auto noAuth = idToken("", "NoAuthorization");
    auto badType = idToken("x");
    badType.type.setNumber(8);
    EXPECT_TRUE(idToken("a").IsValid());
    EXPECT_TRUE(noAuth.IsValid());
    EXPECT_FALSE(idToken("", "ISO14443").IsValid());
    EXPECT_FALSE(badType.IsValid());

    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    struct Case
    {
        const char* name;
        ocpp2::type::AuthorizationData data;
        std::optional<QDateTime> expiry;
        bool allowNoExpiry;
        bool valid;
    };
    const Case cases[] = {
        {"no token information", token("a"), std::nullopt, true, false},
        {"accepted without expiry", token("a", "ISO14443", "Accepted"), std::nullopt, true, true},
        {"accepted without expiry, not allowed", token("a", "ISO14443", "Accepted"), std::nullopt, false, false},
        {"blocked", token("a", "ISO14443", "Blocked"), std::nullopt, true, false},
        {"invalid token", token("", "ISO14443", "Accepted"), std::nullopt, true, false},
        {"expiry in the future", token("a", "ISO14443", "Accepted"), now.addSecs(1), true, true},
        {"expiry equal to now", token("a", "ISO14443", "Accepted"), now, true, false},
        {"expiry past", token("a", "ISO14443", "Accepted"), now.addSecs(-1), true, false},
    };
    // Each case is copied because the expiry is written into it. A row with an expiry must also
    // have a status, since the token information is dereferenced unchecked.
    for (auto c : cases) {
        if (c.expiry)
            c.data.idTokenInfo->cacheExpiryDateTime = ocpp::type::DateTime(*c.expiry);
        EXPECT_EQ(c.data.IsValid(c.allowNoExpiry, now), c.valid) << c.name;
    }
}

// Follows one start from request to signal. Sending authorizes nothing; the answer changes the
// state immediately, while the signal waits in the queue until deliver() runs. The cached entry is
// then found under a differently cased text.
TEST_F(AuthSM, CsmsStartAcceptedAuthorizesWithTheAnswerAndCachesIt)
{
    h.cacheCtrlr.Enabled.SetValueFromString(QStringLiteral("true"), true);
    csmsStart("tag-1");
    ASSERT_EQ(h.calls(), 1u);
    // The whole payload is compared, so any extra field in the request fails the test.
    EXPECT_EQ(h.lastPayload(), json({{"idToken", {{"idToken", "tag-1"}, {"type", "ISO14443"}}}}));
    EXPECT_FALSE(h.sm.IsAuthorized());

    h.answer(attemptId(), {{"idTokenInfo", {{"status", "Accepted"}, {"language1", "de"}}}});
    EXPECT_TRUE(h.sm.IsAuthorized());
    EXPECT_EQ(h.sm.GetAuthorizationKind(), Kind::CSMS);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_TRUE(h.emitted.empty()) << "delivered queued";
    h.deliver();
    ASSERT_EQ(h.emitted.size(), 1u);
    EXPECT_TRUE(h.emitted[0].authorized);
    EXPECT_EQ(h.emitted[0].trigger, Trigger::Authorized);
    EXPECT_EQ(h.emitted[0].token.idTokenInfo->language1, QStringLiteral("de"));
    // No remote start id was given, which also is why the trigger is Authorized and not
    // RemoteStart.
    EXPECT_FALSE(h.emitted[0].extra.remoteStartId);

    ocpp2::type::AuthorizationData cached;
    EXPECT_TRUE(h.cache.Find(idToken("TAG-1"), cached));
    EXPECT_EQ(cached.idTokenInfo->language1, QStringLiteral("de"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Try to CSMS-Authorize to StartTransaction, while Not-Authorized")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Authorization token Accepted")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Successful CSMS authorization attempt to start transaction")));
}

// A card shown and the vehicle's address from its session a moment later: the card's start is
// kept and answered, the address asks nothing.
TEST_F(AuthSM, TheVehiclesAddressLeavesAPendingStartAlone)
{
    csmsStart("tag-1");
    ASSERT_EQ(h.calls(), 1u);
    const QString card = attemptId();
    h.sm.AuthorizeByCSMS(h.proxy, token("02:00:00:00:00:E5", "MacAddress"), false, {});
    EXPECT_EQ(h.calls(), 1u);
    ASSERT_EQ(h.sm.GetAttempts().size(), 1u);
    // An unchanged id shows that the card's attempt was kept, not replaced by a new one of the
    // same count.
    EXPECT_EQ(attemptId(), card);
    h.answer(card, {{"idTokenInfo", {{"status", "Accepted"}}}});
    EXPECT_TRUE(h.sm.IsAuthorized());

    // With nothing pending the address is tried as any identifier is.
    Harness fresh;
    fresh.sm.AuthorizeByCSMS(fresh.proxy, token("02:00:00:00:00:E5", "MacAddress"), false, {});
    EXPECT_EQ(fresh.calls(), 1u);
}

// All three changes happen before anything is delivered. Were the signal to refer to the machine's
// current state, every entry would show the token "free"; so each must carry its own copy of
// token, trigger and reason.
TEST_F(AuthSM, SignalsCarryTheValuesOfTheirEmission)
{
    h.sm.AuthorizeByLocalAuthList(token("tag-1", "ISO14443", "Accepted"), false, {});
    h.sm.Deauthorize(Trigger::RemoteStop, Reason::Remote);
    h.sm.AuthorizeFreeCharging(token("free"), false, {});
    h.deliver();
    ASSERT_EQ(h.emitted.size(), 3u);
    EXPECT_EQ(h.emitted[0].trigger, Trigger::Authorized);
    EXPECT_EQ(h.emitted[0].token.idToken.idToken, QStringLiteral("tag-1"));
    EXPECT_FALSE(h.emitted[1].authorized);
    EXPECT_EQ(h.emitted[1].trigger, Trigger::RemoteStop);
    EXPECT_EQ(h.emitted[1].reason, Reason::Remote);
    // The end signal still names the token that was authorized, although the machine has dropped
    // the authorization by then.
    EXPECT_EQ(h.emitted[1].token.idToken.idToken, QStringLiteral("tag-1"));
    EXPECT_EQ(h.emitted[2].token.idToken.idToken, QStringLiteral("free"));
}

// A local authorization is final for further starts: neither the CSMS nor the contract way sends a
// request, and the pending stop attempt survives both.
TEST_F(AuthSM, StartWhileAuthorizedOnlyLogsAndKeepsAttempts)
{
    // A stop attempt outstanding while authorized by the cache, then a start.
    h.sm.AuthorizeByCache(token("tag-1", "ISO14443", "Accepted"), false, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-2"), true, {});
    ASSERT_EQ(h.sm.GetAttempts().size(), 1u);
    // Taken after the stop request went out, so the comparison below counts only what the two
    // starts send.
    const std::size_t sent = h.calls();
    csmsStart("tag-3");
    h.sm.AuthorizeByPnC(h.proxy, token("emaid", "eMAID"), QStringLiteral("PEM"));
    EXPECT_EQ(h.calls(), sent);
    EXPECT_EQ(h.sm.GetAttempts().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Try to CSMS-Authorize to StartTransaction, while Authorized by Cache")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Try to PnC-Authorize to StartTransaction, while Authorized by Cache")));
}

// With nothing authorized there is nothing to stop, so the stop sends no request and instead
// cancels the pending start. The call count stays at 1, and the late Accepted for the cancelled
// attempt is ignored.
TEST_F(AuthSM, StopWhileNotAuthorizedDiscardsEveryAttempt)
{
    csmsStart("tag-1");
    ASSERT_EQ(h.sm.GetAttempts().size(), 1u);
    const QString first = attemptId();
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-1"), true, {});
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_EQ(h.calls(), 1u);
    h.answerStatus(first, "Accepted");
    EXPECT_FALSE(h.sm.IsAuthorized()) << "a late answer finds no attempt";
}

// An offline authorization allows a CSMS start to go out as a re-check, which gives a pending
// start while authorized. The first stop removes it, but the second stop leaves the first alone,
// so two stop attempts remain.
TEST_F(AuthSM, StopDropsOnlyThePendingStartAttempts)
{
    offlineStart("tag-1");
    csmsStart("tag-1");
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-2"), true, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-3"), true, {});
    ASSERT_EQ(h.sm.GetAttempts().size(), 2u);
    for (const auto& a : h.sm.GetAttempts())
        EXPECT_EQ(a.purpose, AttemptPurpose::StopTransaction);
}

// An accepted stop ends the authorization when its text equals the authorizing one, ignoring case
// and token type, or when both belong to the same group, also ignoring case. The signal carries
// the authorizing token after a text match ("TAG-1" delivers "tag-1") but the stopping token after
// a group match ("tag-9").
TEST_F(AuthSM, StopAnswersMatchByTextOrGroup)
{
    struct Case
    {
        const char* name;
        const char* stopText;
        const char* stopType;
        json answer;
        bool ends;
        const char* deliveredToken;
    };
    const json group = {{"idToken", "GROUP-A"}, {"type", "Central"}};
    const Case cases[] = {
        {"same text in other case", "TAG-1", "ISO14443", {{"status", "Accepted"}}, true, "tag-1"},
        {"same text, other type", "tag-1", "KeyCode", {{"status", "Accepted"}}, true, "tag-1"},
        {"other text, same group", "tag-9", "ISO14443", {{"status", "Accepted"}, {"groupIdToken", group}}, true,
         "tag-9"},
        {"other text, no group", "tag-9", "ISO14443", {{"status", "Accepted"}}, false, nullptr},
        {"other text, other group", "tag-9", "ISO14443",
         {{"status", "Accepted"}, {"groupIdToken", {{"idToken", "group-b"}, {"type", "Central"}}}}, false, nullptr},
        {"same text, refused", "tag-1", "ISO14443", {{"status", "Blocked"}}, false, nullptr},
    };
    for (const auto& c : cases) {
        // A new harness per row, because a row that ends the authorization would change the start
        // of the next.
        Harness h2;
        auto authorizing = token("tag-1", "ISO14443", "Accepted");
        authorizing.idTokenInfo->groupIdToken = idToken("group-a", "Central");
        h2.sm.AuthorizeByLocalAuthList(authorizing, false, {});
        h2.sm.AuthorizeByCSMS(h2.proxy, token(c.stopText, c.stopType), true, {});
        h2.answer(h2.sm.GetAttempts().front().messageId, {{"idTokenInfo", c.answer}});
        h2.deliver();
        EXPECT_EQ(h2.sm.IsAuthorized(), !c.ends) << c.name;
        // The attempt is gone whether or not its answer ended anything.
        EXPECT_TRUE(h2.sm.GetAttempts().empty()) << c.name;
        // The start itself is the first signal, so an ended authorization has two and an
        // unaffected one has one.
        ASSERT_EQ(h2.emitted.size(), c.ends ? 2u : 1u) << c.name;
        if (!c.ends)
            continue;
        EXPECT_EQ(h2.emitted[1].trigger, Trigger::StopAuthorized) << c.name;
        EXPECT_EQ(h2.emitted[1].reason, Reason::Local) << c.name;
        EXPECT_EQ(h2.emitted[1].token.idToken.idToken, QString::fromLatin1(c.deliveredToken)) << c.name;
    }
}

// Contrasts two endings. Deauthorize discards the open stop attempts, so a late answer leaves no
// stop token. An accepted stop leaves the other stop attempts open, so the second answer is still
// handled and replaces "tag-9" by "tag-8" although nothing is authorized any more.
TEST_F(AuthSM, GroupStopTokenIsKeptEvenWhenNoLongerAuthorizedAndReset)
{
    auto authorizing = token("tag-1", "ISO14443", "Accepted");
    authorizing.idTokenInfo->groupIdToken = idToken("group-a", "Central");
    h.sm.AuthorizeByLocalAuthList(authorizing, false, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-9"), true, {});
    const QString id = attemptId();
    h.sm.Deauthorize(Trigger::EVConnectTimeout, Reason::Other);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    // Discarded: the answer finds nothing. A fresh stop attempt while authorized again:
    h.answerStatus(id, "Accepted");
    EXPECT_FALSE(h.sm.GetStopIdToken().idToken.IsValid());

    h.sm.AuthorizeByLocalAuthList(authorizing, false, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-9"), true, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("tag-8"), true, {});
    ASSERT_EQ(h.sm.GetAttempts().size(), 2u);
    // Read before the first answer, which removes attempt 0 and would shift this one to the front.
    const QString second = attemptId(1);
    h.answer(attemptId(0), {{"idTokenInfo", {{"status", "Accepted"}, {"groupIdToken", {{"idToken", "group-a"}, {"type", "Central"}}}}}});
    EXPECT_FALSE(h.sm.IsAuthorized());
    h.answer(second, {{"idTokenInfo", {{"status", "Accepted"}, {"groupIdToken", {{"idToken", "group-a"}, {"type", "Central"}}}}}});
    EXPECT_EQ(h.sm.GetStopIdToken().idToken.idToken, QStringLiteral("tag-8")) << "copied after the end, too";
    // The first reset has a token to clear and returns true; the second finds none and returns
    // false.
    EXPECT_TRUE(h.sm.ResetAuthorizedIdToken());
    EXPECT_FALSE(h.sm.ResetAuthorizedIdToken());
}

// A NoAuthorization token is valid even with an empty text. Validity therefore cannot tell whether
// this kind of stop token has been reset; the return value can.
TEST_F(AuthSM, ResetOfANoAuthorizationStopTokenLeavesItValid)
{
    auto authorizing = token("tag-1", "ISO14443", "Accepted");
    authorizing.idTokenInfo->groupIdToken = idToken("group-a", "Central");
    h.sm.AuthorizeByLocalAuthList(authorizing, false, {});
    h.sm.AuthorizeByCSMS(h.proxy, token("", "NoAuthorization"), true, {});
    h.answer(attemptId(), {{"idTokenInfo", {{"status", "Accepted"}, {"groupIdToken", {{"idToken", "group-a"}, {"type", "Central"}}}}}});
    EXPECT_TRUE(h.sm.ResetAuthorizedIdToken());
    EXPECT_TRUE(h.sm.GetStopIdToken().idToken.IsValid());
}

// The CSMS re-checks a token that was let in offline. Accepted changes the kind to CSMS and takes
// over the extra data, here remote start id 4, but keeps the offline token and sends no second
// signal. Any refusal listed here ends the authorization with trigger Deauthorized and reason
// Other.
TEST_F(AuthSM, OfflineThenOnline)
{
    struct Case
    {
        const char* name;
        const char* status;
        bool staysAuthorized;
    };
    const Case cases[] = {{"accepted: the CSMS takes over silently", "Accepted", true},
                          {"invalid: deauthorized", "Invalid", false},
                          {"blocked: deauthorized", "Blocked", false}};
    for (const auto& c : cases) {
        // A capture per row keeps a line logged for one status from satisfying the check for
        // another.
        stationtest::LogCapture lines;
        Harness h2;
        h2.sm.AuthorizeOffline(token("offline-tag"), false, {});
        PermiraExtraData extra;
        extra.remoteStartId = 4;
        // A different token text is used so that the later check can tell which of the two the
        // machine kept.
        h2.sm.AuthorizeByCSMS(h2.proxy, token("online-tag"), false, extra);
        ASSERT_EQ(h2.calls(), 1u) << c.name;
        h2.answerStatus(h2.sm.GetAttempts().front().messageId, c.status);
        h2.deliver();
        EXPECT_EQ(h2.sm.IsAuthorized(), c.staysAuthorized) << c.name;
        if (c.staysAuthorized) {
            EXPECT_EQ(h2.sm.GetAuthorizationKind(), Kind::CSMS) << c.name;
            EXPECT_EQ(h2.sm.GetAuthorizationData().idToken.idToken, QStringLiteral("offline-tag")) << c.name;
            EXPECT_EQ(h2.sm.GetExtraData().remoteStartId, 4) << c.name;
            EXPECT_EQ(h2.emitted.size(), 1u) << c.name;
        } else {
            ASSERT_EQ(h2.emitted.size(), 2u) << c.name;
            EXPECT_EQ(h2.emitted[1].trigger, Trigger::Deauthorized) << c.name;
            EXPECT_EQ(h2.emitted[1].reason, Reason::Other) << c.name;
            EXPECT_TRUE(lines.contains(QStringLiteral("[AuthSM] De-Authorize current Unknown Authorized Tag after "
                                                      "receiving %1 from CSMS for a re-authorization attempt")
                                           .arg(QLatin1String(c.status))))
                << c.name;
        }
    }
}

// Covers both orders. Once free charging is on, a CSMS start sends nothing. When the start came
// first, free charging discards its attempt, so even an Accepted answer finds nothing to change
// and the kind stays FreeCharging.
TEST_F(AuthSM, FreeChargingIsUpgradedSilentlyAndARefusalLeavesIt)
{
    h.sm.AuthorizeFreeCharging(token("free"), false, {});
    csmsStart("tag-1");
    EXPECT_EQ(h.calls(), 0u) << "free charging is no re-authorization";
    // The upgrade path: a start attempt from before free charging began.
    Harness h2;
    h2.sm.AuthorizeByCSMS(h2.proxy, token("tag-1"), false, {});
    // Saved now because the attempt, and with it the id, disappears on the next line.
    const QString id = h2.sm.GetAttempts().front().messageId;
    h2.sm.AuthorizeFreeCharging(token("free"), false, {});
    EXPECT_TRUE(h2.sm.GetAttempts().empty()) << "free charging discards the attempts";
    h2.answerStatus(id, "Accepted");
    EXPECT_EQ(h2.sm.GetAuthorizationKind(), Kind::FreeCharging);
}

// A remote start id in the extra data is enough to change the trigger from Authorized to
// RemoteStart, even though the start goes through the ordinary CSMS request. The id travels with
// the attempt and comes out in the signal.
TEST_F(AuthSM, RemoteStartIdMakesTheTriggerRemoteStart)
{
    PermiraExtraData extra;
    extra.remoteStartId = 12;
    csmsStart("tag-1", extra);
    h.answerStatus(attemptId(), "Accepted");
    h.deliver();
    ASSERT_EQ(h.emitted.size(), 1u);
    EXPECT_EQ(h.emitted[0].trigger, Trigger::RemoteStart);
    EXPECT_EQ(h.emitted[0].extra.remoteStartId, 12);
}

// The certificate goes into the request unchanged, line breaks included, and the answer makes the
// kind PnC. An empty certificate leaves the field out altogether instead of sending an empty
// string.
TEST_F(AuthSM, PlugAndChargeSendsTheCertificate)
{
    h.sm.AuthorizeByPnC(h.proxy, token("EMAID1", "eMAID"), QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n"));
    EXPECT_EQ(h.lastPayload(), json({{"idToken", {{"idToken", "EMAID1"}, {"type", "eMAID"}}},
                                     {"certificate", "-----BEGIN CERTIFICATE-----\nMIIB\n"}}));
    h.answer(attemptId(), {{"idTokenInfo", {{"status", "Accepted"}}}, {"certificateStatus", "Accepted"}});
    EXPECT_EQ(h.sm.GetAuthorizationKind(), Kind::PnC);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Authorization token Accepted, certificate status Accepted")));

    // While offline-authorized the contract is checked again; an empty certificate stays out.
    Harness h2;
    h2.sm.AuthorizeOffline(token("EMAID1", "eMAID"), false, {});
    h2.sm.AuthorizeByPnC(h2.proxy, token("EMAID1", "eMAID"), QString());
    EXPECT_EQ(h2.lastPayload(), json({{"idToken", {{"idToken", "EMAID1"}, {"type", "eMAID"}}}}));
    // The attempt remembers by which way it was made, which lets the later answer set the right
    // kind.
    EXPECT_EQ(h2.sm.GetAttempts().front().authorizationKind, Kind::PnC);
    EXPECT_FALSE(h2.sm.GetAttempts().front().extraData.remoteStartId);
}

// For the list and the cache a stop means only "drop what is pending": it neither authorizes nor
// ends anything. A start takes effect at once, and repeating it sends no second signal.
TEST_F(AuthSM, LocalWaysAuthorizeAtOnceAndTheirStopsOnlyDiscard)
{
    struct Case
    {
        const char* name;
        std::function<void(CPermiraSM&, bool)> way;
        Kind kind;
        const char* line;
    };
    const auto entry = token("tag-1", "ISO14443", "Accepted");
    const Case cases[] = {
        {"local list", [&](CPermiraSM& sm, bool stop) { sm.AuthorizeByLocalAuthList(entry, stop, {}); },
         Kind::LocalAuthList, "[AuthSM] Authorize to StartTransaction via LocalAuthList, while Not-Authorized"},
        {"cache", [&](CPermiraSM& sm, bool stop) { sm.AuthorizeByCache(entry, stop, {}); }, Kind::Cache,
         "[AuthSM] Authorize to StartTransaction via Cache, while Not-Authorized"},
    };
    for (const auto& c : cases) {
        stationtest::LogCapture lines;
        Harness h2;
        // Leaves a start attempt pending, so that the stop on the next line has something to
        // discard.
        h2.sm.AuthorizeByCSMS(h2.proxy, token("x"), false, {});
        c.way(h2.sm, true);
        EXPECT_TRUE(h2.sm.GetAttempts().empty()) << c.name;
        EXPECT_FALSE(h2.sm.IsAuthorized()) << c.name;
        // The filter matches only lines that begin an actual authorization; the earlier CSMS start
        // logs "Try to" after the tag and is not caught.
        EXPECT_TRUE(lines.lines().filter(QStringLiteral("[AuthSM] Authorize")).isEmpty()) << c.name;
        c.way(h2.sm, false);
        c.way(h2.sm, false);
        h2.deliver();
        EXPECT_EQ(h2.sm.GetAuthorizationKind(), c.kind) << c.name;
        EXPECT_EQ(h2.emitted.size(), 1u) << c.name;
        EXPECT_TRUE(h2.emitted[0].token.idTokenInfo.has_value()) << c.name;
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.line))) << c.name;
        c.way(h2.sm, true);
        EXPECT_TRUE(h2.sm.IsAuthorized()) << c.name << ": a stop by this way ends nothing";
    }
}

// Here a stop does end the authorization, and without any comparison of tokens: "tag-2" stops what
// "tag-1" started. The repeated stop finds nothing authorized and sends no signal, so the total
// stays at two.
TEST_F(AuthSM, FreeChargingAndOfflineStopsEndLocally)
{
    struct Case
    {
        const char* name;
        // Both methods share one signature, so a member pointer is enough to run the same steps on
        // each.
        void (CPermiraSM::*way)(const ocpp2::type::AuthorizationData&, bool, const PermiraExtraData&);
        Kind kind;
        const char* mode;
    };
    const Case cases[] = {{"free charging", &CPermiraSM::AuthorizeFreeCharging, Kind::FreeCharging, "Free-Charging"},
                          {"offline", &CPermiraSM::AuthorizeOffline, Kind::UnknownOffline, "Offline"}};
    for (const auto& c : cases) {
        stationtest::LogCapture lines;
        Harness h2;
        (h2.sm.*c.way)(token("tag-1"), false, {});
        EXPECT_EQ(h2.sm.GetAuthorizationKind(), c.kind) << c.name;
        (h2.sm.*c.way)(token("tag-2"), true, {});
        (h2.sm.*c.way)(token("tag-2"), true, {});
        h2.deliver();
        ASSERT_EQ(h2.emitted.size(), 2u) << c.name;
        EXPECT_EQ(h2.emitted[1].trigger, Trigger::StopAuthorized) << c.name;
        EXPECT_EQ(h2.emitted[1].reason, Reason::Local) << c.name;
        const QString text = QStringLiteral("[AuthSM] Authorize %1 in %2 mode, while %3");
        EXPECT_TRUE(lines.contains(text.arg(QStringLiteral("Start"), QLatin1String(c.mode), QStringLiteral("Not-Authorized"))))
            << c.name;
        EXPECT_TRUE(lines.contains(
            text.arg(QStringLiteral("Stop"), QLatin1String(c.mode), QString::fromLatin1(AuthorizationText(true, c.kind)))))
            << c.name;
    }
}

// A remote start needs no answer from the CSMS. When the request brings a group token, the machine
// builds token information with status Accepted to hold it; without a group the information stays
// unset, as the second harness shows.
TEST_F(AuthSM, RemoteAuthorization)
{
    h.sm.AuthorizeRemotely(remoteStart("remote-1", true));
    h.deliver();
    ASSERT_EQ(h.emitted.size(), 1u);
    EXPECT_EQ(h.emitted[0].trigger, Trigger::RemoteStart);
    EXPECT_EQ(h.emitted[0].extra.remoteStartId, 77);
    ASSERT_TRUE(h.emitted[0].extra.chargingProfile);
    EXPECT_EQ(h.emitted[0].extra.chargingProfile->id, 5);
    ASSERT_TRUE(h.emitted[0].token.idTokenInfo);
    EXPECT_EQ(h.emitted[0].token.idTokenInfo->status, ocpp2_enum_decl::AuthorizationStatusEnum::Accepted);
    EXPECT_EQ(h.emitted[0].token.idTokenInfo->groupIdToken->idToken, QStringLiteral("group-a"));
    // Only status and group are filled in; the language stays empty.
    EXPECT_FALSE(h.emitted[0].token.idTokenInfo->language1.size());

    Harness h2;
    h2.sm.AuthorizeRemotely(remoteStart("remote-1", false));
    EXPECT_FALSE(h2.sm.GetAuthorizationData().idTokenInfo);
}

// The remote start takes over an offline authorization in place. Kind and remote start id change
// and the pending CSMS check is dropped, but the token and the first trigger stay, so listeners
// get no second signal.
TEST_F(AuthSM, RemoteStartTurnsUnknownOfflineIntoRemoteWithoutSignal)
{
    offlineStart("offline-tag");
    csmsStart("offline-tag");
    h.sm.AuthorizeRemotely(remoteStart("remote-1", false));
    h.deliver();
    EXPECT_EQ(h.emitted.size(), 1u);
    EXPECT_EQ(h.sm.GetAuthorizationKind(), Kind::Remote);
    EXPECT_EQ(h.sm.GetExtraData().remoteStartId, 77);
    EXPECT_EQ(h.sm.GetAuthorizationData().idToken.idToken, QStringLiteral("offline-tag"));
    // The trigger remains that of the original start, not RemoteStart.
    EXPECT_EQ(h.sm.GetTriggerReason(), Trigger::Authorized);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
}

// Unlike the offline kind, the five other ways of being authorized resist a remote start: kind and
// extra data stay, and the only trace is a log line.
TEST_F(AuthSM, RemoteStartWhileAuthorizedOtherwiseOnlyLogs)
{
    const std::function<void(Harness&)> ways[] = {
        [](Harness& x) { x.sm.AuthorizeByCache(token("t", "ISO14443", "Accepted"), false, {}); },
        [](Harness& x) { x.sm.AuthorizeByLocalAuthList(token("t", "ISO14443", "Accepted"), false, {}); },
        [](Harness& x) { x.sm.AuthorizeFreeCharging(token("t"), false, {}); },
        [](Harness& x) {
            x.sm.AuthorizeByCSMS(x.proxy, token("t"), false, {});
            x.answerStatus(x.sm.GetAttempts().front().messageId, "Accepted");
        },
        [](Harness& x) {
            x.sm.AuthorizeByPnC(x.proxy, token("t", "eMAID"), QStringLiteral("pem"));
            x.answerStatus(x.sm.GetAttempts().front().messageId, "Accepted");
        },
    };
    for (const auto& way : ways) {
        Harness h2;
        way(h2);
        // Read from the machine rather than listed per way, so a new way can be added without
        // stating its kind.
        const Kind before = h2.sm.GetAuthorizationKind();
        h2.sm.AuthorizeRemotely(remoteStart("remote-1", true));
        h2.deliver();
        EXPECT_EQ(h2.sm.GetAuthorizationKind(), before);
        EXPECT_EQ(h2.emitted.size(), 1u);
        EXPECT_FALSE(h2.sm.GetExtraData().remoteStartId);
    }
    // One line for each of the five ways, all caught by the fixture's capture.
    EXPECT_GE(log.count(QStringLiteral("[AuthSM] Try to Remotely Authorize to StartTransaction, while ")), 5);
}

// The log line is written even when nothing is authorized, but no signal follows. Numbers outside
// the two enumerations, 99 and -1, have no text and are printed as a question mark.
TEST_F(AuthSM, DeauthorizeLogsTheTextsOrAQuestionMark)
{
    h.sm.Deauthorize(Trigger::RemoteStop, Reason::Remote);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Deauthorze trigger=RemoteStop, reason=Remote")));
    h.deliver();
    EXPECT_TRUE(h.emitted.empty()) << "nothing to end";
    h.sm.Deauthorize(ocpp2::type::TriggerReasonEnum::fromNumber(99), ocpp2::type::ReasonEnum::fromNumber(-1));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Deauthorze trigger=?, reason=?")));
}

// An error or silence on the link is no refusal: the attempt goes, but the offline authorization
// it was checking stays, unlike after an Invalid or Blocked answer.
TEST_F(AuthSM, CallErrorAndLinkTimeoutRemoveTheAttemptOnly)
{
    offlineStart("tag-1");
    csmsStart("tag-1");
    h.callError(attemptId());
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_TRUE(h.sm.IsAuthorized());

    csmsStart("tag-1");
    // One second beyond the link's own time-out, so the link and not the machine's tick reports
    // the failure.
    h.linkTimeoutsAt(h.linkSecond + h.proxy.defaultTimeout + 1);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_TRUE(h.sm.IsAuthorized());
    EXPECT_EQ(h.sm.GetAuthorizationKind(), Kind::UnknownOffline);
    h.deliver();
    // Only the offline start was signalled; neither failure added anything.
    EXPECT_EQ(h.emitted.size(), 1u);
}

// Feeds answers and failures under ids that are empty, unknown, too long, too short or in another
// case. None may touch the attempt, so the one real answer still authorizes.
TEST_F(AuthSM, UnknownAndDuplicatedAnswersChangeNothing)
{
    csmsStart("tag-1");
    const QString id = attemptId();
    h.sm.processAuthorizeResponse(QStringLiteral("no-such-id"), {});
    h.sm.processAuthorizeResponse(QString(), {});
    h.sm.processFailedRequest(QString(), false);
    h.sm.processFailedRequest(id + "x", false);
    ocpp2::message::AuthorizeResponse accepted;
    accepted.idTokenInfo = info("Accepted");
    h.sm.processAuthorizeResponse(id.left(id.size() - 1), accepted);
    // An id without lower-case letters equals its upper-case form and would rightly match, so this
    // part is skipped then.
    if (id.toUpper() != id) {
        h.sm.processAuthorizeResponse(id.toUpper(), accepted);
        h.sm.processFailedRequest(id.toUpper(), false);
    }
    EXPECT_EQ(h.sm.GetAttempts().size(), 1u) << "ids compare exactly";
    EXPECT_FALSE(h.sm.IsAuthorized());
    h.answerStatus(id, "Accepted");
    // The first answer removed the attempt, so the duplicate sends no second signal.
    h.answerStatus(id, "Accepted");
    h.deliver();
    EXPECT_EQ(h.emitted.size(), 1u);
}

// A status number without a text counts as not accepted and is logged as <undefined>; an unknown
// certificate status is logged as Unknown. With an offline authorization in place the odd status
// therefore ends it, as any refusal would.
TEST_F(AuthSM, StatusesOutsideTheEnumeration)
{
    offlineStart("tag-1");
    csmsStart("tag-1");
    ocpp2::message::AuthorizeResponse odd;
    odd.idTokenInfo.status.setNumber(12);
    odd.certificateStatus = ocpp2::type::AuthorizeCertificateStatusEnum::fromNumber(9);
    // Handed to the machine directly, because such numbers have no text that an answer on the link
    // could carry.
    h.sm.processAuthorizeResponse(attemptId(), odd);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Authorization token NOT ACCEPTED, certificate status Unknown")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthSM] Unsuccessful CSMS authorization attempt to start transaction")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[AuthSM] De-Authorize current Unknown Authorized Tag after receiving <undefined> from CSMS for a "
        "re-authorization attempt")));
    EXPECT_FALSE(h.sm.IsAuthorized());

    // A status text the link cannot read comes as a refusal: the attempt goes, nothing else.
    csmsStart("tag-2");
    h.answerStatus(attemptId(), "Maybe");
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_FALSE(h.sm.IsAuthorized());
    h.deliver();
    // The offline start and its end; the refusal of "tag-2" found nothing authorized and stayed
    // silent.
    EXPECT_EQ(h.emitted.size(), 2u);
}

// Age is counted in whole seconds and must exceed 30, so failure comes at the first tick from 31 s
// on. With ticks 1021 ms apart, tick 30 falls at 30630 ms and is too early; tick 31 at 31651 ms
// removes the attempt.
TEST_F(AuthSM, UnansweredAttemptFailsBetween31And32Seconds)
{
    csmsStart("tag-1");
    std::int64_t elapsed = 0;
    // The 40 s bound ends the loop if the attempt never fails; the checks below then report it.
    while (!h.sm.GetAttempts().empty() && elapsed < 40000) {
        h.tickAfter(CPermiraSM::kTickMilliseconds);
        elapsed += CPermiraSM::kTickMilliseconds;
    }
    EXPECT_GT(elapsed, 31000);
    EXPECT_LE(elapsed, 32000);
    EXPECT_FALSE(h.sm.IsAuthorized());

    // The boundary: 30.999 s is an age of 30, 31 s fails.
    csmsStart("tag-2");
    h.tickAfter(30999);
    EXPECT_EQ(h.sm.GetAttempts().size(), 1u);
    // One more millisecond brings the total to exactly 31000 ms.
    h.tickAfter(1);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
}

// The attempt is listed even though nothing was sent. Its sending time of 0 sets it apart from a
// waiting one, and a single tick is enough to fail it, far sooner than the usual 31 s.
TEST_F(AuthSM, RequestThatCouldNotBeHandedOverFailsAtTheNextTick)
{
    auto broken = token("tag-1");
    broken.idToken.type.setNumber(42); // cannot be written
    h.sm.AuthorizeByCSMS(h.proxy, broken, false, {});
    ASSERT_EQ(h.sm.GetAttempts().size(), 1u);
    EXPECT_EQ(utils::Timeout::TimespecToMilliseconds(h.sm.GetAttempts().front().sentAt), 0);
    EXPECT_EQ(h.calls(), 0u);
    h.tickAfter(CPermiraSM::kTickMilliseconds);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
}

// Builds an attempt by hand and gives it a kind that never waits for the CSMS. At an age of 1 s
// the 30 s limit is not reached, so the failure can come only from the kind.
TEST_F(AuthSM, AttemptOfAnInvalidKindFailsWithTheCriticalLine)
{
    CAuthorizationAttempt attempt(h.proxy, utils::Timeout(timespec{100, 0}), token("tag-1"),
                                  AttemptPurpose::StartTransaction, {});
    attempt.authorizationKind = Kind::Cache;
    attempt.CheckTimeout(30, utils::Timeout(timespec{101, 0}));
    EXPECT_EQ(attempt.state, AttemptState::Failed);
    const QStringList critical = log.lines(QtCriticalMsg);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_EQ(critical[0], QStringLiteral("[AuthSM] Invalid Type of Authorization Attempt: 1"));
}

// Looks up the token of a pending request by message id. An empty or unknown id gives false, and
// the text comes back in its original case.
TEST_F(AuthSM, TokenOfARequest)
{
    csmsStart("Tag-1");
    ocpp2::type::IdToken out;
    EXPECT_FALSE(h.sm.GetIdTokenOfRequest(QString(), out));
    EXPECT_FALSE(h.sm.GetIdTokenOfRequest(QStringLiteral("other"), out));
    EXPECT_TRUE(h.sm.GetIdTokenOfRequest(attemptId(), out));
    EXPECT_EQ(out.idToken, QStringLiteral("Tag-1"));
}

// The time-out tick wakes the process only while an attempt waits for its answer.
TEST_F(AuthSM, TimerRunsWhileAnAttemptWaits)
{
    // The timer is found as a child of the machine; exactly one is expected, so index 0 is
    // unambiguous.
    const auto timers = h.sm.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 1021);
    EXPECT_FALSE(timers[0]->isActive());
    csmsStart("tag-1");
    EXPECT_TRUE(timers[0]->isActive());
    // This tick fails the only attempt, and the machine must then stop the timer itself; the next
    // start has to switch it on again.
    h.tickAfter(32000);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    EXPECT_FALSE(timers[0]->isActive());
    csmsStart("tag-2");
    EXPECT_TRUE(timers[0]->isActive());
}

// Deauthorize cancels a pending start even when nothing was authorized yet. Otherwise the late
// Accepted would start a charge that had already been called off.
TEST_F(AuthSM, AcceptedStartAfterDeauthorizeFindsNoAttempt)
{
    csmsStart("tag-1");
    const QString id = attemptId();
    h.sm.Deauthorize(Trigger::AbnormalCondition, Reason::Other);
    EXPECT_TRUE(h.sm.GetAttempts().empty());
    h.answerStatus(id, "Accepted");
    h.deliver();
    EXPECT_FALSE(h.sm.IsAuthorized());
    EXPECT_TRUE(h.emitted.empty());
    // This text is part of both the success and the failure line, so its absence shows that the
    // answer was not evaluated at all.
    EXPECT_FALSE(log.contains(QStringLiteral("CSMS authorization attempt")));
}
