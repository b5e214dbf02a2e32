// The authorization state machine: the transition table with its effects in order, the state
// texts and transition lines, the authorize operations, the answers and the timer.
#include "AuthFixture.h"

using namespace olvedoauth;
using ocpp::type::Reason;

namespace {

// Local, Other and EVDisconnected all go through Deauthorize() and differ only in the reason,
// which is 4, 5 and 2.
enum class Event { ByCache, ByList, Remote, Plugged, Unplugged, Local, Other, EVDisconnected, RemoveBit, VehicleCheck };

// One row of the table: reach() brings the machine to fromBits, apply() raises the event, and the
// recorded effects and the end bits are compared. The value 1 in the bits means authorized and 2
// means a plugged vehicle, so 3 is an authorized and plugged connector.
struct Transition
{
    const char* name;
    int fromBits;
    // Read only when fromBits is 1 or 3. For 0 and 2 reach() authorizes nothing, so the Cached in
    // those rows has no influence.
    AuthorizationType fromType;
    Event event;
    // Applies to the event alone, not to the way to fromBits. With 1 a plug-in authorizes by
    // itself under the tag "free"; with 3 it asks for a card with RFIDNeeded.
    int accessMode;
    // Order counts, as the lists are compared whole. "start:TAG/1" ends in the authorization type,
    // here 1 for Cached, and "stop:TAG/8/4" ends in the reason, here 4 for Local. An "auth:"
    // without a tag is the authorization being cleared.
    QStringList effects;
    int toBits;
};

class AuthTransitions : public AuthFixture, public ::testing::WithParamInterface<Transition>
{
protected:
    // Brings the machine to the bits, authorized by the type (Cached or Remotely).
    void reach(int bits, AuthorizationType type)
    {
        // TAG marks the authorization that was there before the event, while apply() uses NEW. An
        // effect thus shows which of the two it belongs to: a plug at bits 1 starts TAG, a card at
        // bits 2 starts NEW.
        const auto authorize = [&] {
            if (type == AuthorizationType::Remotely)
                sm->AuthorizeRemotely(remote("TAG"));
            else
                sm->AuthorizeByCache(entry("TAG"), false, false);
        };
        // Bits 0 match no branch here, since a fresh machine already stands there.
        if (bits == 1)
            authorize();
        if (bits == 2)
            sm->OnV2GStateChanged(1);
        // A remote start is given before the plug and the cached card after it. Both ways end at
        // 3, and the effects of the way are dropped below.
        if (bits == 3 && type == AuthorizationType::Remotely) {
            authorize();
            sm->OnV2GStateChanged(1);
        } else if (bits == 3) {
            sm->OnV2GStateChanged(1);
            authorize();
        }
        ASSERT_EQ(sm->authBits(), bits);
        // Empties the record, so that the row's list holds the effects of its event and nothing
        // from the way there.
        take();
    }
    void apply(Event event)
    {
        switch (event) {
        case Event::ByCache: sm->AuthorizeByCache(entry("NEW"), false, false); break;
        case Event::ByList: sm->AuthorizeByLocalAuthList(entry("NEW"), false, false); break;
        case Event::Remote: sm->AuthorizeRemotely(remote("NEW")); break;
        // A charge state of 0 is an unplugged vehicle and 1 a plugged one, whatever the bits were
        // before.
        case Event::Plugged: sm->OnV2GStateChanged(1); break;
        case Event::Unplugged: sm->OnV2GStateChanged(0); break;
        case Event::Local: sm->Deauthorize(Reason{4}); break;
        case Event::Other: sm->Deauthorize(Reason{5}); break;
        case Event::EVDisconnected: sm->Deauthorize(Reason{2}); break;
        // Hands the machine its own current data, so the removal concerns the authorization it
        // holds now.
        case Event::RemoveBit: sm->onRemoveAuthBit(sm->authData()); break;
        case Event::VehicleCheck:
            config.SetConnectionTimeOut(60);
            // 61000 ms are 61 whole seconds, one more than the limit of 60, so this tick is the
            // first that can end an authorization without a vehicle.
            monoMs += 61000;
            tick();
            break;
        }
    }
};

TEST_P(AuthTransitions, EffectsInOrderAndEndBits)
{
    const Transition& row = GetParam();
    reach(row.fromBits, row.fromType);
    // Must follow reach(). With access mode 1 set earlier, the plug on the way to bits 2 would
    // already authorize for free charging and end at 3, and the row 2_plugged_free_charging could
    // not be reached.
    setKey(ocpp::ConfigurationKey::AccessMode, QString::number(row.accessMode));
    apply(row.event);
    EXPECT_EQ(take(), row.effects);
    EXPECT_EQ(sm->authBits(), row.toBits);
    // Cache, list and remote start bring their decision with them, so an Authorize on the wire
    // would mean an event took the wrong path.
    EXPECT_TRUE(sent().isEmpty()) << "no source of this table asks the CSMS";
}

constexpr auto Cached = AuthorizationType::Cached;
constexpr auto Remotely = AuthorizationType::Remotely;

// Some rows hold rules that are easy to break. A new authorization at bits 1 or 3 replaces the
// data but gives no LED and no second start. A remote authorization raises no start on either side
// of the plug. An unplug at bits 3 emits its stop twice, with reason 2, and asks for no card, as
// no vehicle is left. Reason 2 without an unplug also leaves out RFIDNeeded, while reasons 4 and 5
// bring it; of these only 4 confirms with RFIDCheckOk.
const Transition kTransitions[] = {
    {"0_authorized", 0, Cached, Event::ByCache, 3, {"auth:NEW", "led:RFIDCheckOk", "state:1"}, 1},
    {"0_authorized_remotely", 0, Cached, Event::Remote, 3, {"auth:NEW", "state:1"}, 1},
    {"0_plugged_free_charging", 0, Cached, Event::Plugged, 1, {"led:RFIDNotNeeded", "start:free/6"}, 3},
    {"0_plugged", 0, Cached, Event::Plugged, 3, {"led:RFIDNeeded"}, 2},
    {"0_deauthorized", 0, Cached, Event::Local, 3, {}, 0},
    {"0_unplugged_ignored", 0, Cached, Event::Unplugged, 3, {}, 0},
    {"1_authorized_again", 1, Cached, Event::ByList, 3, {"auth:NEW"}, 1},
    {"1_plugged", 1, Cached, Event::Plugged, 3, {"start:TAG/1"}, 3},
    {"1_remote_plugged", 1, Remotely, Event::Plugged, 3, {}, 3},
    {"1_deauthorized_local", 1, Cached, Event::Local, 3, {"auth:", "led:RFIDCheckOk", "state:0", "led:RFIDNotNeeded"}, 0},
    {"1_deauthorized_other", 1, Cached, Event::Other, 3, {"auth:", "state:0", "led:RFIDNotNeeded"}, 0},
    {"1_auth_bit_removed", 1, Cached, Event::RemoveBit, 3, {"auth:", "state:0", "led:RFIDNotNeeded"}, 0},
    {"1_vehicle_connection_timeout", 1, Cached, Event::VehicleCheck, 3, {"auth:", "state:0", "led:RFIDNotNeeded"}, 0},
    {"2_authorized", 2, Cached, Event::ByCache, 3, {"auth:NEW", "led:RFIDCheckOk", "start:NEW/1"}, 3},
    {"2_authorized_remotely", 2, Cached, Event::Remote, 3, {"auth:NEW"}, 3},
    {"2_plugged", 2, Cached, Event::Plugged, 3, {"led:RFIDNeeded"}, 2},
    {"2_plugged_free_charging", 2, Cached, Event::Plugged, 1, {"led:RFIDNotNeeded", "start:free/6"}, 3},
    {"2_unplugged", 2, Cached, Event::Unplugged, 3, {"led:RFIDNotNeeded"}, 0},
    {"2_deauthorized", 2, Cached, Event::Local, 3, {}, 2},
    {"3_authorized_again", 3, Cached, Event::ByList, 3, {"auth:NEW"}, 3},
    {"3_plugged_again", 3, Cached, Event::Plugged, 3, {"start:TAG/1"}, 3},
    {"3_remote_plugged_again", 3, Remotely, Event::Plugged, 3, {}, 3},
    {"3_deauthorized_local", 3, Cached, Event::Local, 3, {"auth:", "led:RFIDCheckOk", "stop:TAG/8/4", "led:RFIDNeeded"}, 2},
    {"3_deauthorized_other", 3, Cached, Event::Other, 3, {"auth:", "stop:TAG/8/5", "led:RFIDNeeded"}, 2},
    {"3_deauthorized_ev_disconnected", 3, Cached, Event::EVDisconnected, 3, {"auth:", "stop:TAG/8/2"}, 2},
    {"3_unplugged", 3, Cached, Event::Unplugged, 3, {"auth:", "stop:TAG/8/2", "stop:TAG/8/2", "led:RFIDNotNeeded"}, 0},
    {"3_remote_unplugged", 3, Remotely, Event::Unplugged, 3, {"auth:", "stop:TAG/0/2", "stop:TAG/0/2", "led:RFIDNotNeeded"}, 0},
    {"3_vehicle_check_only_at_bits_1", 3, Cached, Event::VehicleCheck, 3, {}, 3},
};

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Table, AuthTransitions, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

using OlvedoAuthSM = AuthFixture;

// Walks one machine through its states without resetting it, so each expectation rests on the
// calls before it. The text combines two things: the source of the authorization and whether a
// vehicle is plugged.
TEST_F(OlvedoAuthSM, StartsUnknownOfflineWithoutReasonAndStateTextsFollowBitsAndType)
{
    EXPECT_EQ(sm->authType(), AuthorizationType::UnknowOfflineAuth);
    EXPECT_EQ(sm->reason().value, -1);
    EXPECT_EQ(sm->authData(), ocpp::type::AuthorizationData());
    EXPECT_EQ(sm->stateName(), "Not-Authorized");
    // State 3 counts as plugged just as 1 does; the state 0 further down is the unplug.
    sm->OnV2GStateChanged(3);
    EXPECT_EQ(sm->stateName(), "Not-Authorized but connected");
    // The last argument tells that the hit was made online, which turns the source into CSMS. The
    // same call with false, further down, reads "by Cache".
    sm->AuthorizeByCache(entry("A"), false, true);
    EXPECT_EQ(sm->stateName(), "Fully-Authorized by CSMS and connected");
    sm->AuthorizeByLocalAuthList(entry("A"), false, false);
    EXPECT_EQ(sm->stateName(), "Fully-Authorized by LocalAuthList and connected");
    // An offline authorization replaces the one from the list even though the machine is already
    // fully authorized.
    sm->AuthorizeOffline("A", false);
    EXPECT_EQ(sm->stateName(), "Unknown-Authorized and connected");
    // The unplug also takes the authorization away, so the cache hit that follows begins from bits
    // 0 and reads "but not connected".
    sm->OnV2GStateChanged(0);
    sm->AuthorizeByCache(entry("A"), false, false);
    EXPECT_EQ(sm->stateName(), "Authorized by Cache but not connected");
    sm->AuthorizeOffline("A", false);
    EXPECT_EQ(sm->stateName(), "Unknown-Authorized but not connected");
    sm->AuthorizeRemotely(remote("R"));
    EXPECT_EQ(sm->stateName(), "Remotely-Authorized but not connected");
}

// The list is compared line by line, so an added, missing or reordered log line fails as well.
// Spellings such as "Deauthorized" beside "DeAuthorized" belong to the expected text and must not
// be evened out on one side only.
TEST_F(OlvedoAuthSM, TransitionLinesAndBitsAreLoggedVerbatim)
{
    stationtest::LogCapture log;
    sm->AuthorizeByCache(entry("A"), false, false);
    sm->OnV2GStateChanged(1);
    sm->OnV2GStateChanged(0);
    sm->OnV2GStateChanged(1);
    sm->OnV2GStateChanged(0);
    // The unplug of an authorized connector takes two steps in the log: 0x3 to 0x2 drops the
    // authorization, then 0x2 to 0x0 drops the vehicle. The second plug and unplug run without an
    // authorization and change one bit each.
    const QStringList expected = {
        "[AuthSM] Authorize to StartTransaction via Cache, while Not-Authorized",
        "[AuthSM] Going to set AuthType in Database to Cached with enum ID 1",
        "[AuthSM] [STATE] Deauthorized",
        "[AuthSM] [TRANSITION] Deauthorized____AUTHORIZED____authorized",
        "[AuthSM] [ACTION]",
        "[AuthSM] connector 1, auth bits 0x0 to 0x1",
        "[AuthSM] [STATE] Authorized",
        "[AuthSM] [TARGETLESS_TRANSITION] AUTHORIZED____PLUGGED",
        "[AuthSM] connector 1, auth bits 0x1 to 0x3",
        "[AuthSM] [STATE] Authorized",
        "[AuthSM] [TARGETLESS_TRANSITION] AUTHORIZED____UNPLUGGED",
        "[CPermiraSM] Authorization state Deauthorized",
        "[AuthSM] connector 1, auth bits 0x3 to 0x2",
        "[AuthSM] connector 1, auth bits 0x2 to 0x0",
        "[AuthSM] [STATE] DeAuthorized",
        "[AuthSM] [TARGETLESS_TRANSITION] DEAUTHORIZED____PLUGGED",
        "[AuthSM] connector 1, auth bits 0x0 to 0x2",
        "[AuthSM] [STATE] DeAuthorized",
        "[AuthSM] [TARGETLESS_TRANSITION] DEAUTHORIZED____UNPLUGGED",
        "[AuthSM] connector 1, auth bits 0x2 to 0x0",
    };
    EXPECT_EQ(log.lines(), expected);

    log.clear();
    sm->AuthorizeByCache(entry("A"), false, false);
    // Clears the lines of the cache authorization, which is here only to give the list hit an
    // authorized machine to meet.
    log.clear();
    sm->AuthorizeByLocalAuthList(entry("B"), false, false);
    // No line about the auth bits appears, because replacing one authorization by another leaves
    // them at 0x1.
    EXPECT_EQ(log.lines(), (QStringList{
                               "[AuthSM] Authorize to StartTransaction via LocalAuthList, while Authorized by Cache but not connected",
                               "[AuthSM] Going to set AuthType in Database to LocalAuthList with enum ID 2",
                               "[AuthSM] [STATE] Authorized",
                               "[AuthSM] [TARGETLESS_TRANSITION] Authorized____AUTHORIZED",
                               "[AuthSM] [ACTION]",
                           }));
}

// Both the tag and the token are the text "free", and the type 6 reaches the start signal as well
// as the store.
TEST_F(OlvedoAuthSM, FreeChargingAuthorizesOnPlugInWithoutAskingAnyone)
{
    setKey(ocpp::ConfigurationKey::AccessMode, "1");
    sm->OnV2GStateChanged(1);
    EXPECT_EQ(take(), (QStringList{"led:RFIDNotNeeded", "start:free/6"}));
    EXPECT_EQ(sm->authBits(), 3);
    EXPECT_EQ(sm->authType(), AuthorizationType::FreeCharging);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).idTag, "free");
    EXPECT_EQ(started.at(0).idToken, "free");
    EXPECT_EQ(started.at(0).idTokenType, ocpp::type::token::NoAuthorization);
    EXPECT_EQ(records.types, (QList<int>{6}));
    EXPECT_TRUE(sent().isEmpty());
    // Every further charge state report of a plugged vehicle starts again.
    sm->OnV2GStateChanged(3);
    // Three reports follow the plug-in but only two starts are expected, so one of these state
    // values does not raise a start. The LED is not repeated either, as the connector was
    // authorized before.
    sm->OnV2GStateChanged(5);
    sm->OnV2GStateChanged(4);
    EXPECT_EQ(take(), (QStringList{"start:free/6", "start:free/6"}));
}

// The online flag decides the type the machine reports, not the one it stores: A is reported as
// CSMS but stored as 1 for Cached, B is reported as CSMS but stored as 2 for LocalAuthList.
TEST_F(OlvedoAuthSM, CacheAndListHitsOnlineCountAsCsmsButTheStoreKeepsTheirSource)
{
    sm->AuthorizeByCache(entry("A"), false, true);
    EXPECT_EQ(sm->authType(), AuthorizationType::CSMS);
    sm->AuthorizeByLocalAuthList(entry("B"), false, true);
    EXPECT_EQ(sm->authType(), AuthorizationType::CSMS);
    sm->AuthorizeByLocalAuthList(entry("C"), false, false);
    EXPECT_EQ(sm->authType(), AuthorizationType::LocalAuthList);
    EXPECT_EQ(records.types, (QList<int>{1, 2, 2}));
    // A stop through the list or the cache only drops what waits.
    sm->AuthorizeByCache(entry("C"), true, true);
    // The second argument marks a stop. It writes no type to the store and leaves the connector
    // authorized.
    EXPECT_EQ(records.types.size(), 3);
    EXPECT_EQ(sm->authBits(), 1);
}

// Each operation writes its type to the store before it looks at the state, so 0, 5 and 4 are
// stored although the cache authorization of A keeps all three from taking effect.
TEST_F(OlvedoAuthSM, StoreWritesComeBeforeTheChecksOfEachOperation)
{
    sm->AuthorizeByCache(entry("A"), false, false);
    records.types.clear();
    sm->AuthorizeByCSMS(*proxy, {"B", ocpp::type::token::RFID}, false);
    sm->AuthorizeRemotely(remote("R"));
    sm->AuthorizeByPnC(*proxy, "EMAID", QString());
    EXPECT_EQ(records.types, (QList<int>{0, 5, 4}));
    // The token list was not cleared above, so a single entry also proves that neither the cache
    // hit nor the remote or Plug and Charge call stores a token.
    ASSERT_EQ(records.tokens.size(), 1);
    EXPECT_EQ(records.tokens.at(0), (ocpp::type::IdTokenType{"B", ocpp::type::token::RFID}));
    EXPECT_TRUE(sm->attempts().empty()) << "authorized by the cache: no new start";
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(sm->authType(), AuthorizationType::Cached);
    EXPECT_EQ(sm->authData().idTag, "A");
}

// sent() hands over the frames since its last call, so each count below covers only the requests
// made in between.
TEST_F(OlvedoAuthSM, CsmsStartsAreSentOnlyWhenUnauthorizedOrUnknownOffline)
{
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    QList<Sent> frames = sent();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).action, "Authorize");
    EXPECT_EQ(frames.at(0).payload, (QJsonObject{{"idTag", "A"}})) << "no type without the feature";
    // A second start replaces the first.
    sm->AuthorizeByCSMS(*proxy, {"B", ocpp::type::token::RFID}, false);
    ASSERT_EQ(sm->attempts().size(), 1u);
    // Both requests went out, but only the attempt for B is kept; an answer to the request for A
    // would find no attempt.
    EXPECT_EQ(sm->attempts().front()->data.idTag, "B");
    sent();

    sm->AuthorizeOffline("U", false);
    // An offline authorization ends the attempt that was still open for B.
    EXPECT_TRUE(sm->attempts().empty());
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, false);
    EXPECT_EQ(sm->attempts().size(), 1u) << "an unknown offline tag is asked about again";
    records.startTransactionExt = true;
    // Does more than authorize again: it drops the open RFID attempt for U. With that one open,
    // the MAC start below would wait and not be sent.
    sm->AuthorizeOffline("U", false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::MAC}, false);
    frames = sent();
    ASSERT_EQ(frames.size(), 2);
    // With the feature on, the payload names the token type. The first of the two frames is the
    // RFID start from before the feature was switched on.
    EXPECT_EQ(frames.at(1).payload, (QJsonObject{{"idTag", "U"}, {"idTokenType", "MAC"}}));
}

// The car's MAC address given while the user's card waits for the CSMS's answer (a restarted
// daemon sends both at once): the card's Authorize stays the one that counts.
TEST_F(OlvedoAuthSM, TheCarsMacAddressLeavesTheCardsOpenAuthorizeInPlace)
{
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    // The attempt is found again by the id of its request, so the id must be taken from the frame
    // now; the next sent() no longer holds it.
    const quint64 id = sent().at(0).id.toULongLong();
    take();
    stationtest::LogCapture log;
    sm->AuthorizeByCSMS(*proxy, {"02:00:00:00:00:E5", ocpp::type::token::MAC}, false);
    EXPECT_TRUE(sent().isEmpty());
    ASSERT_EQ(sm->attempts().size(), 1u);
    // A later RFID start would replace this attempt; a MAC address neither replaces it nor is
    // queued beside it.
    EXPECT_EQ(sm->attempts().front()->data.idTag, "A");
    EXPECT_TRUE(log.contains("[AuthSM] The car's MAC address waits: the Authorize of the user's token is still open"));
    sm->processAuthorizeResponse(id, info(0));
    EXPECT_EQ(take(), (QStringList{"auth:A", "led:RFIDCheckOk", "state:1"}));
    EXPECT_EQ(sm->authData().idTag, "A");
    // Once the card was refused, the MAC address is asked about.
    sm->Deauthorize(Reason{4});
    sm->AuthorizeByCSMS(*proxy, {"B", ocpp::type::token::RFID}, false);
    const quint64 refused = sent().at(0).id.toULongLong();
    sm->processAuthorizeResponse(refused, info(ocpp::type::status::Invalid));
    sm->AuthorizeByCSMS(*proxy, {"02:00:00:00:00:E5", ocpp::type::token::MAC}, false);
    EXPECT_EQ(sent().size(), 1);
}

// Starts and stops share one list of attempts. A stop removes the waiting starts but leaves other
// stops, so U and V both remain. Three requests were sent in all, as dropping an attempt does not
// take back its frame.
TEST_F(OlvedoAuthSM, CsmsStopWhileAuthorizedDropsOnlyTheWaitingStarts)
{
    sm->AuthorizeOffline("U", false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, true);
    sm->AuthorizeByCSMS(*proxy, {"V", ocpp::type::token::RFID}, true);
    ASSERT_EQ(sm->attempts().size(), 2u);
    for (const auto& attempt : sm->attempts())
        EXPECT_EQ(attempt->purpose, AttemptPurpose::Stop);
    EXPECT_EQ(sent().size(), 3);

    sm->Deauthorize(Reason{4});
    EXPECT_TRUE(sm->attempts().empty());
    // Now the connector is unauthorized, so there is nothing to stop: the stop removes the start
    // for U, adds no attempt of its own and sends nothing. The single frame counted below is that
    // of the start.
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, true);
    EXPECT_TRUE(sm->attempts().empty()) << "a stop while not authorized drops every attempt";
    EXPECT_EQ(sent().size(), 1);
}

// A card other than the one that started may stop when both belong to the same group; this row
// holds the two groups and the stopping card.
struct StopCase
{
    const char* name;
    // Group of Card1, which authorized the connector.
    QString authorizedParent;
    // Group the CSMS names in its answer for the stopping card.
    QString answeredParent;
    QString stopTag;
    bool stops;
};

class AuthStops : public AuthFixture, public ::testing::WithParamInterface<StopCase>
{
};

// The CSMS accepts the stop card in each row, yet that alone is not enough: the token must equal
// the authorized one, or both groups must be equal and not empty. Either way the answer uses up
// its attempt.
TEST_P(AuthStops, AnAcceptedStopNeedsTheGroupOrTheToken)
{
    const StopCase& row = GetParam();
    sm->OnV2GStateChanged(1);
    sm->AuthorizeByCache(entry("Card1", row.authorizedParent), false, true);
    take();
    sm->AuthorizeByCSMS(*proxy, {row.stopTag, ocpp::type::token::RFID}, true);
    const quint64 id = sent().at(0).id.toULongLong();
    sm->processAuthorizeResponse(id, info(ocpp::type::status::Accepted, row.answeredParent));
    EXPECT_TRUE(sm->attempts().empty());
    if (row.stops) {
        // The stop signal names the card that was held up to stop, not the one that started: for
        // the row with CARD1 it carries CARD1 although Card1 was authorized. The reason is 4, as
        // for a local stop.
        EXPECT_EQ(take(), (QStringList{"auth:", "led:RFIDCheckOk",
                                       QStringLiteral("stop:%1/8/4").arg(row.stopTag), "led:RFIDNeeded"}));
        EXPECT_EQ(sm->authBits(), 2);
    } else {
        EXPECT_TRUE(take().isEmpty());
        EXPECT_EQ(sm->authBits(), 3);
    }
}

// Tokens and groups are compared without regard to case: CARD1 stops Card1, and fleet matches
// Fleet. Two empty groups are not a match; otherwise a card without a group could stop the
// charging of another one without a group.
const StopCase kStops[] = {
    {"same_token", "", "", "Card1", true},
    {"same_token_other_case", "", "", "CARD1", true},
    {"same_group", "Fleet", "fleet", "Card2", true},
    {"other_group", "Fleet", "Other", "Card2", false},
    {"no_group_answered", "Fleet", "", "Card2", false},
    {"both_groups_empty", "", "", "Card2", false},
};

INSTANTIATE_TEST_SUITE_P(Table, AuthStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Group, expiry date and status come from the answer and the tag from the attempt, since the
// answer carries no tag of its own.
TEST_F(OlvedoAuthSM, AcceptedStartAuthorizesWithTheAnswer)
{
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    const quint64 id = sent().at(0).id.toULongLong();
    // An answer with a foreign id must not use up the attempt; the right answer further down would
    // then find nothing.
    sm->processAuthorizeResponse(id + 1, info(0));
    EXPECT_EQ(sm->attempts().size(), 1u) << "another id leaves the attempt";
    ocpp::type::IdTagInfo answer = info(0, "Group");
    answer.expiryDate = ocpp::type::DateTime(utc.addDays(1));
    stationtest::LogCapture log;
    sm->processAuthorizeResponse(id, answer);
    EXPECT_EQ(take(), (QStringList{"auth:A", "led:RFIDCheckOk", "state:1"}));
    EXPECT_EQ(sm->authType(), AuthorizationType::CSMS);
    EXPECT_EQ(sm->authData().parentIdTag, "Group");
    EXPECT_EQ(sm->authData().expiryDate, answer.expiryDate);
    EXPECT_EQ(sm->authData().status, 0);
    EXPECT_TRUE(log.contains("[AuthSM] Authorization Accepted"));
    EXPECT_TRUE(log.contains("[CAuthorizationAttempt] Authorization successful with type 0"));
    EXPECT_TRUE(log.contains("[AuthSM] successful CSMS authorization attempt to start transaction"));
    // An answer arriving once the attempt ended changes nothing.
    sm->processAuthorizeResponse(id, info(3));
    EXPECT_TRUE(take().isEmpty());
}

// A tag accepted offline as unknown already charges while the CSMS is asked, so the answer either
// confirms the running transaction or ends it.
TEST_F(OlvedoAuthSM, UnknownOfflineTagIsReplacedOrWithdrawnByTheCsmsAnswer)
{
    sm->OnV2GStateChanged(1);
    sm->AuthorizeOffline("U", false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, false);
    quint64 id = sent().at(0).id.toULongLong();
    take();
    sm->processAuthorizeResponse(id, info(0));
    // The transaction began with the offline authorization. A second start signal here would open
    // another one for the same vehicle.
    EXPECT_EQ(take(), (QStringList{"auth:U"})) << "accepted: data and type replaced, no second start";
    EXPECT_EQ(sm->authType(), AuthorizationType::CSMS);
    EXPECT_EQ(sm->authBits(), 3);

    sm->Deauthorize(Reason{4});
    sm->AuthorizeOffline("U", false);
    sm->AuthorizeByCSMS(*proxy, {"U", ocpp::type::token::RFID}, false);
    id = sent().at(0).id.toULongLong();
    take();
    stationtest::LogCapture log;
    sm->processAuthorizeResponse(id, info(ocpp::type::status::Invalid));
    // Two sequences follow each other: first the authorization is withdrawn with reason 5 and a
    // card is asked for, then the refusal itself is shown, which asks for a card once more.
    EXPECT_EQ(take(), (QStringList{"auth:", "stop:U/8/5", "led:RFIDNeeded", "led:RFIDCheckNok", "led:RFIDNeeded"}));
    EXPECT_EQ(sm->authBits(), 2);
    EXPECT_TRUE(log.contains("[AuthSM] De-Authorize current Unknown Authorized Tag after receiving Invalid from CSMS "
                             "for a re-authorization attempt"));
    EXPECT_TRUE(log.contains("[AuthSM] unsuccessful CSMS authorization attempt to start transaction"));
}

struct RefusalCase
{
    const char* name;
    // Status of the CSMS's answer. Of the refusals in the table only 4, the concurrent
    // transaction, gives no LED.
    int status;
    // Type given with the start. MAC silences the LEDs for a refusal that an RFID or Central token
    // would show, since no user held up a card.
    int tokenType;
    QStringList leds;
};

class AuthRefusals : public AuthFixture, public ::testing::WithParamInterface<RefusalCase>
{
};

// The vehicle is plugged first because RFIDNeeded follows the failed check only on a connected and
// unauthorized connector. The LEDs differ from row to row, but the attempt ends and the bits stay
// at 2 in each of them.
TEST_P(AuthRefusals, RefusedTagsShowTheCheckUnlessMacOrConcurrent)
{
    const RefusalCase& row = GetParam();
    sm->OnV2GStateChanged(1);
    take();
    sm->AuthorizeByCSMS(*proxy, {"T", row.tokenType}, false);
    sm->processAuthorizeResponse(sent().at(0).id.toULongLong(), info(row.status));
    EXPECT_EQ(take(), row.leds);
    EXPECT_EQ(sm->authBits(), 2);
    EXPECT_TRUE(sm->attempts().empty());
}

const RefusalCase kRefusals[] = {
    {"blocked", 1, ocpp::type::token::RFID, {"led:RFIDCheckNok", "led:RFIDNeeded"}},
    {"expired", 2, ocpp::type::token::RFID, {"led:RFIDCheckNok", "led:RFIDNeeded"}},
    {"invalid", 3, ocpp::type::token::Central, {"led:RFIDCheckNok", "led:RFIDNeeded"}},
    {"concurrent", 4, ocpp::type::token::RFID, {}},
    {"blocked_mac", 1, ocpp::type::token::MAC, {}},
    {"invalid_mac", 3, ocpp::type::token::MAC, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, AuthRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Runs the same signal at bits 0, 2 and 3. The failed check shows each time, but only at 2 is
// there a vehicle waiting for a card.
TEST_F(OlvedoAuthSM, SignalTagRejectedAsksForACardOnlyWhileConnectedAndUnauthorized)
{
    sm->signalTagRejected();
    EXPECT_EQ(take(), (QStringList{"led:RFIDCheckNok"}));
    sm->OnV2GStateChanged(1);
    take();
    sm->signalTagRejected();
    EXPECT_EQ(take(), (QStringList{"led:RFIDCheckNok", "led:RFIDNeeded"}));
    sm->AuthorizeOffline("A", false);
    take();
    sm->signalTagRejected();
    EXPECT_EQ(take(), (QStringList{"led:RFIDCheckNok"}));
}

// With these three settings the contract id travels as a plain Authorize of type PCID, and the
// certificate chain does not appear in the payload. The attempt still counts as Plug and Charge,
// so type 4 is stored and passed to the start.
TEST_F(OlvedoAuthSM, PlugAndChargeWithOperatorAccessModeGoesAsAuthorizeForThePcid)
{
    setKey(ocpp::ConfigurationKey::AccessMode, "2");
    setKey(ocpp::ConfigurationKey::ISO15118PnCExtension, "iso15118");
    records.startTransactionExt = true;
    sm->OnV2GStateChanged(1);
    take();
    sm->AuthorizeByPnC(*proxy, "PCID0001", "CHAIN");
    const QList<Sent> frames = sent();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).action, "Authorize");
    EXPECT_EQ(frames.at(0).payload, (QJsonObject{{"idTag", "PCID0001"}, {"idTokenType", "PCID"}}));
    ASSERT_EQ(sm->attempts().size(), 1u);
    EXPECT_EQ(sm->attempts().front()->type, AuthorizationType::PlugAndCharge);
    sm->processAuthorizeResponse(frames.at(0).id.toULongLong(), info(0));
    EXPECT_EQ(take(), (QStringList{"auth:PCID0001", "led:RFIDCheckOk", "start:PCID0001/4"}));
    EXPECT_EQ(records.types, (QList<int>{4}));
}

// Without the settings of the test before, the request goes out as a DataTransfer. The conf status
// is 0 both times; the decision lies in the idTokenInfo inside the data text, whose
// cacheExpiryDateTime becomes the expiry date.
TEST_F(OlvedoAuthSM, PlugAndChargeDataTransferAcceptedAuthorizesAndARefusalIsSilent)
{
    sm->AuthorizeByPnC(*proxy, "EMAID1", "");
    QList<Sent> frames = sent();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.at(0).action, "DataTransfer");
    EXPECT_EQ(frames.at(0).payload.value("vendorId").toString(), "org.openchargealliance.iso15118pnc");
    ocpp::DataTransfer_Conf conf;
    conf.status = 0;
    conf.data = R"({"idTokenInfo":{"status":"Invalid"}})";
    sm->processDataTransferResponse(frames.at(0).id.toULongLong(), conf);
    EXPECT_TRUE(take().isEmpty()) << "a refused Plug and Charge shows nothing";
    EXPECT_TRUE(sm->attempts().empty());

    sm->AuthorizeByPnC(*proxy, "EMAID1", "");
    frames = sent();
    conf.data = R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":"2030-01-01T00:00:00Z"}})";
    sm->processDataTransferResponse(frames.at(0).id.toULongLong(), conf);
    EXPECT_EQ(take(), (QStringList{"auth:EMAID1", "led:RFIDCheckOk", "state:1"}));
    EXPECT_EQ(sm->authType(), AuthorizationType::PlugAndCharge);
    EXPECT_EQ(sm->authData().idTokenType, ocpp::type::token::PCID);
    EXPECT_EQ(sm->authData().expiryDate.toString(), "2030-01-01T00:00:00Z");
}

// A failure with another id, here id + 7, leaves the attempt alone, and the matching one removes
// it without LED or state change. The second argument false is a failure other than a time-out.
TEST_F(OlvedoAuthSM, FailedRequestsDropTheirAttemptSilently)
{
    sm->OnV2GStateChanged(1);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    const quint64 id = sent().at(0).id.toULongLong();
    take();
    sm->processFailedRequest(id + 7, false);
    EXPECT_EQ(sm->attempts().size(), 1u);
    sm->processFailedRequest(id, false);
    EXPECT_TRUE(sm->attempts().empty());
    sm->processAuthorizeResponse(id, info(0));
    EXPECT_TRUE(take().isEmpty()) << "a late answer finds no attempt";
    EXPECT_EQ(sm->authBits(), 2);
}

// The age is cut to whole seconds and must exceed the limit: 60999 ms count as 60 and stay, 61000
// ms count as 61 and end the authorization with reason 5.
TEST_F(OlvedoAuthSM, VehicleConnectionCheckCountsWholeSecondsStrictly)
{
    config.SetConnectionTimeOut(60);
    sm->AuthorizeByCache(entry("A"), false, false);
    take();
    monoMs += 60999;
    tick();
    EXPECT_EQ(sm->authBits(), 1) << "60 whole seconds keep the authorization";
    monoMs += 1;
    tick();
    EXPECT_EQ(take(), (QStringList{"auth:", "state:0", "led:RFIDNotNeeded"}));
    EXPECT_EQ(sm->authBits(), 0);
    EXPECT_EQ(sm->reason().value, 5);

    // Each authorization restarts the count.
    sm->AuthorizeByCache(entry("A"), false, false);
    monoMs += 50000;
    sm->AuthorizeByLocalAuthList(entry("B"), false, false);
    // 100 s have passed since A but only 50 since B. Counted from A, the tick would end the
    // authorization.
    monoMs += 50000;
    tick();
    EXPECT_EQ(sm->authBits(), 1);
}

// Attempts are timed by the utc clock, not by monoMs as the vehicle check is, so only utc is moved
// here. With a limit of 15 the ages 15 s and 15.999 s stay, and 16 s ends the attempt.
TEST_F(OlvedoAuthSM, AttemptsFailOnTheFirstTickPastConnectionTimeOut)
{
    config.SetConnectionTimeOut(15);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    const quint64 id = sent().at(0).id.toULongLong();
    utc = utc.addSecs(15);
    tick();
    EXPECT_EQ(sm->attempts().size(), 1u);
    utc = utc.addMSecs(999);
    tick();
    EXPECT_EQ(sm->attempts().size(), 1u) << "15.999 s are 15 whole seconds";
    utc = utc.addMSecs(1);
    stationtest::LogCapture log;
    tick();
    EXPECT_TRUE(sm->attempts().empty());
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty()) << log.dump().toStdString();
    sm->processAuthorizeResponse(id, info(0));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(sm->authBits(), 0);
}

// The limit -4 acts as 1: an age of 1 s is kept and 2 s is too old. In the second part the clock
// goes back by 16 s; the amount without its sign, 16, exceeds 15. A signed comparison would keep
// such an attempt until the clock caught up.
TEST_F(OlvedoAuthSM, NegativeConnectionTimeOutGivesOneSecondAndElapsedTimeIsAbsolute)
{
    config.SetConnectionTimeOut(-4);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    utc = utc.addSecs(1);
    tick();
    EXPECT_EQ(sm->attempts().size(), 1u);
    utc = utc.addSecs(1);
    tick();
    EXPECT_TRUE(sm->attempts().empty());

    config.SetConnectionTimeOut(15);
    sm->AuthorizeByCSMS(*proxy, {"B", ocpp::type::token::RFID}, false);
    utc = utc.addSecs(-16); // the clock was set back
    tick();
    EXPECT_TRUE(sm->attempts().empty());
}

// After 600 s with a limit of 15 the attempt is still there, so for a PCID token it is the failed
// request, here reported with true for a time-out, that clears it away.
TEST_F(OlvedoAuthSM, PcidCsmsAttemptIsNotEndedByTheTimeOutCheck)
{
    config.SetConnectionTimeOut(15);
    sm->AuthorizeByCSMS(*proxy, {"PCID1", ocpp::type::token::PCID}, false);
    const quint64 id = sent().at(0).id.toULongLong();
    utc = utc.addSecs(600);
    tick();
    ASSERT_EQ(sm->attempts().size(), 1u);
    sm->processFailedRequest(id, true);
    EXPECT_TRUE(sm->attempts().empty());
}

TEST_F(OlvedoAuthSM, UnplugCancelsPendingAttemptsWithTheirCount)
{
    sm->OnV2GStateChanged(1);
    sm->AuthorizeByCache(entry("A"), false, false);
    // Stops pile up even for the same token, while a start replaces the start before it. Three
    // calls therefore give the three attempts named in the log line.
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, true);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, true);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, true);
    stationtest::LogCapture log;
    sm->OnV2GStateChanged(0);
    EXPECT_TRUE(log.contains("[CPermiraSM] Car unplugged. Cancel 3 pending authorization attempts."));
    EXPECT_TRUE(sm->attempts().empty());

    sm->OnV2GStateChanged(1);
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    log.clear();
    sm->OnV2GStateChanged(0);
    // A count of one takes the singular "attempt".
    EXPECT_TRUE(log.contains("[CPermiraSM] Car unplugged. Cancel 1 pending authorization attempt."));
    log.clear();
    sm->OnV2GStateChanged(0);
    EXPECT_TRUE(log.lines().isEmpty()) << "an unplug while not connected is ignored";
}

// The attempts go even when there is no authorization to take back. The spelling "Deauthorze" is
// part of the expected log text.
TEST_F(OlvedoAuthSM, DeauthorizeLogsItsReasonAndDropsTheAttempts)
{
    sm->AuthorizeByCSMS(*proxy, {"A", ocpp::type::token::RFID}, false);
    stationtest::LogCapture log;
    sm->Deauthorize(Reason{8});
    EXPECT_TRUE(log.contains("[CPermiraSM] Deauthorze with reason Remote"));
    EXPECT_TRUE(sm->attempts().empty());
    EXPECT_TRUE(take().isEmpty()) << "not authorized: only the log line";

    sm->OnV2GStateChanged(1);
    sm->AuthorizeOffline("A", false);
    take();
    log.clear();
    sm->Deauthorize(Reason{42});
    // Reason 42 has no name, so the line ends after the blank. The whole line is compared, which a
    // search for a part of it would not do. The number itself still reaches the stop signal.
    EXPECT_TRUE(log.lines().contains("[CPermiraSM] Deauthorze with reason ")) << log.dump().toStdString();
    EXPECT_EQ(take(), (QStringList{"auth:", "led:RFIDCheckOk", "stop:A/8/42", "led:RFIDNeeded"}));
}

// Calls the handler directly. At bits 0 it emits a stop made of the machine's unset values, an
// empty tag and -1 twice; at bits 3 it does nothing.
TEST_F(OlvedoAuthSM, VehicleConnectionTimeoutAsksToStopUnlessFullyAuthorized)
{
    sm->onVehicleConnectionTimeout();
    EXPECT_EQ(take(), (QStringList{"stop:/-1/-1"})) << "the stored reason, still unset";
    sm->OnV2GStateChanged(1);
    sm->AuthorizeByCache(entry("A"), false, false);
    take();
    sm->onVehicleConnectionTimeout();
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(sm->authBits(), 3);
}

// A remote start shows no RFIDCheckOk, as no card was held up, and the later plug raises no start
// signal from the machine. The token keeps the type Central.
TEST_F(OlvedoAuthSM, RemoteStartWaitsForThePlugWithoutCardFeedback)
{
    sm->AuthorizeRemotely(remote("R1"));
    EXPECT_EQ(take(), (QStringList{"auth:R1", "state:1"}));
    EXPECT_EQ(sm->currentIdToken(), (ocpp::type::IdTokenType{"R1", ocpp::type::token::Central}));
    sm->OnV2GStateChanged(1);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(sm->authBits(), 3);
    // Offline-unknown gives way to a remote start; any other source does not.
    sm->Deauthorize(Reason{4});
    sm->AuthorizeOffline("U", false);
    sm->AuthorizeRemotely(remote("R2"));
    EXPECT_EQ(sm->authType(), AuthorizationType::Remotely);
    EXPECT_EQ(sm->authData().idTag, "R2");
    // R2 came from a remote start, so R3 finds an authorization that is not an unknown offline one
    // and changes nothing.
    sm->AuthorizeRemotely(remote("R3"));
    EXPECT_EQ(sm->authData().idTag, "R2");
}

} // namespace
