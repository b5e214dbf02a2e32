// Sessions started by people and by the CSMS, end to end against the strict OCPP 1.6 CSMS with
// the charge point's own connector: a card presented then plugged gives Authorize,
// StartTransaction and Charging, the same card stops with Local; the reader's texts and what
// they become; remote starts and stops; reservations and the cache.

#include "ChargePointHost.h"
#include "stationtest/ReservationCases.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CPermiraSM.h"
#include "clients/branding/cBranding.h"

#include <QJsonDocument>

namespace {

using cptest::Host;
using namespace cp16;
namespace token = ocpp::type::token;

// Gives the JSON part of a line the CSMS logged. A START line has the transaction id in between,
// as in "START 17 {...}", so its JSON begins at the third word, that of a STOP line at the second.
// Everything up to the end is taken, spaces included. An empty line gives an empty object, whose
// id reads as 0 and whose texts are empty.
QJsonObject tagPayload(const QString& line)
{
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), line.startsWith(QLatin1String("START")) ? 2 : 1)
                                       .toUtf8())
        .object();
}

// Builds the JSON text the reader sends for a card. With present false the same id stands for a
// card that is not there, which must not lead to an authorization. The timestamp is fixed, so
// equal arguments give equal texts.
QString readerText(const QString& id, bool present)
{
    const QJsonObject tag{{"present", present}, {"id", id}, {"technologyType", 1}, {"technologyName", "ISO14443A"}};
    const QJsonObject json{{"tag", tag}, {"timestamp", "2026-12-17T20:00:00Z"}};
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Changes the charge state alone and keeps the rest of the vehicle's status, by reading it from
// the store first. In these tests 3 brings the connector to Preparing, 5 to Charging and 0 takes
// the vehicle away.
void plug(Host& host, int chargeState)
{
    V2GStatus vehicle = host.store.GetV2GStatus();
    vehicle.ChargeState = chargeState;
    host.store.SetV2GStatus(vehicle);
}

// Starts a host with its own connector and waits for the registration.
void startHost(Host& host)
{
    // Put to a known value before the start, because tests read the type later to see how a
    // session was authorized. Since the ASSERT below ends just this helper, callers check
    // HasFatalFailure() before going on.
    host.store.SetAuthType(0);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
}

// The SECC reports the vehicle before the restarted charge point's start, and the CSMS stays
// away: the vehicle is seen all the same, and a card of the cache starts its transaction offline.
TEST(TagSession, AVehicleReportedBeforeTheStartChargesOfflineByACachedCard)
{
    Host host(QStringLiteral("accept-60-plugbeforestart"), true);
    // These three together leave the cache as the one way in: it may be used offline, and an id it
    // does not know may not start a transaction. A start further down therefore proves that the
    // cached entry was found.
    host.configuration.SetAuthorizationCacheEnabled(true);
    host.configuration.SetLocalAuthorizeOffline(true);
    host.configuration.SetAllowOfflineTxForUnknownId(false);
    host.store.SetAuthType(0);
    // Built but not started, so the vehicle is reported to a charge point that is still
    // Unavailable. The awaited log line shows that the report arrived and was passed over; without
    // the wait it might come after the start and prove nothing.
    host.build();
    plug(host, 1);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QLatin1String("Dont react to V2G States while Unavailable")); }, 5000));
    host.start(false);
    // Called directly on this thread, so its effects are in place when the next line runs.
    QMetaObject::invokeMethod(host.chargePoint.get(), "onNoRouteFound", Qt::DirectConnection);
    CPermiraSM& machine = host.chargePoint->authorization();
    // The vehicle must count as connected without a second report: the start has to pick up the
    // state that was passed over before.
    EXPECT_TRUE(machine.authBits() & CPermiraSM::kConnected);
    ocpp::type::IdTagInfo accepted;
    accepted.status = ocpp::type::status::Accepted;
    // One hour ahead, so that the entry is still valid when the card is presented.
    accepted.expiryDate = ocpp::type::DateTime(QDateTime::currentDateTimeUtc().addSecs(3600));
    host.chargePoint->authorizationCache().Update(QStringLiteral("04C0FFEE"), accepted);
    host.chargePoint->onTagInfo(readerText(QStringLiteral("04C0FFEE"), true));
    // Compared right after onTagInfo() returns and for equality: the cache answers without a round
    // trip, and no bit besides these two may be set.
    EXPECT_EQ(machine.authBits(), CPermiraSM::kAuthorized | CPermiraSM::kConnected) << qPrintable(host.log.dump());
    IConnector& connector = host.chargePoint->connector();
    // Any state but idle will do. The CSMS is away, so the test does not ask for the transaction
    // to be Ongoing.
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() != TransactionIdle; }, 10000))
        << qPrintable(host.log.dump());
    EXPECT_EQ(connector.Transaction().GetIdTag(), QStringLiteral("04C0FFEE"));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("AUTHORIZE")).isEmpty());
}

TEST(TagSession, ACardThenThePlugStartsAndTheSameCardStopsWithLocal)
{
    Host host(QStringLiteral("accept-60-tagsession"), true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    IConnector& connector = host.chargePoint->connector();

    // The card comes before the vehicle. The authorization has to be kept until the plug, and
    // until then no START may go out, although the connector already turns to Preparing.
    host.chargePoint->onTagInfo(readerText(QStringLiteral("04A1B2C3"), true));
    ASSERT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE 04A1B2C3"))
        << qPrintable(host.log.dump());
    CPermiraSM& machine = host.chargePoint->authorization();
    ASSERT_TRUE(stationtest::waitFor([&] { return machine.authBits() & CPermiraSM::kAuthorized; }, 10000));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("START ")).isEmpty());
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.GetStatus() == Preparing; }, 5000)) << connector.GetStatus();

    plug(host, 3);
    const QString started = host.csmsLine(QStringLiteral("START "));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    // The id stands as the second word of the START line. It is kept so that the STOP can be
    // matched with this very transaction.
    const int transactionId = started.section(QLatin1Char(' '), 1, 1).toInt();
    EXPECT_EQ(tagPayload(started).value("idTag").toString(), "04A1B2C3");
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    // The type tells who approved the card. CSMS is right here, since the Authorize was answered
    // by it and not by the cache or a list.
    EXPECT_EQ(host.store.GetAuthType(), int(AuthorizationType::CSMS));
    plug(host, 5);
    EXPECT_FALSE(host.csmsLine(QStringLiteral("STATUS 1 Charging")).isEmpty()) << qPrintable(host.log.dump());

    // The same card, in another case, ends the session without asking the CSMS.
    host.chargePoint->onTagInfo(QStringLiteral("04a1b2c3"));
    // Presenting the card again first withdraws the permission to charge. The STOP is read only
    // after the vehicle has reacted with charge state 4.
    EXPECT_TRUE(stationtest::waitFor([&] { return !host.store.IsChargingAllowed(); }, 5000));
    // The car stops drawing power once charging is no longer allowed.
    plug(host, 4);
    const QJsonObject stopped = tagPayload(host.csmsLine(QStringLiteral("STOP ")));
    // The id must be the one from the START line. Had no STOP come, the payload would be empty and
    // the id 0.
    EXPECT_EQ(stopped.value("transactionId").toInt(), transactionId);
    EXPECT_EQ(stopped.value("reason").toString(), "Local");
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionIdle; }, 10000));
    EXPECT_FALSE(machine.authBits() & CPermiraSM::kAuthorized);
    // One Authorize for two presentations: the second was recognised as the running session's card
    // despite its lower case. One START shows that it did not open a new session either.
    EXPECT_EQ(host.csmsLines(QStringLiteral("AUTHORIZE")).size(), 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("START ")).size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(TagSession, TheReaderTextDecidesTheTokenOrDropsTheEvent)
{
    Host host(QStringLiteral("accept-60-tagtexts"), true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    CPermiraSM& machine = host.chargePoint->authorization();

    struct Case
    {
        QString text;
        const char* idTag; // nullptr: dropped, nothing asked
        int type;
    };
    // Six pairs separated by colons make a MAC address, three are taken as an RFID id, colons
    // included. From the reader's JSON the bare id is used. Dropped are a card that is not
    // present, a text that breaks off and a tag without an id.
    const Case cases[] = {
        {QStringLiteral("AA:BB:CC:DD:EE:FF"), "AA:BB:CC:DD:EE:FF", token::MAC},
        {QStringLiteral("AA:BB:CC"), "AA:BB:CC", token::RFID},
        {readerText(QStringLiteral("0102030405060708"), true), "0102030405060708", token::RFID},
        {readerText(QStringLiteral("0102"), false), nullptr, 0},
        {QStringLiteral("{\"tag\":"), nullptr, 0},
        {QStringLiteral("{\"tag\": {\"present\": true}}"), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.text));
        // Takes back what the previous case was granted. An authorization still standing could
        // make the charge point treat the next text as a stop, or not ask about it at all.
        machine.Deauthorize(ocpp::type::Reason{5});
        const int before = host.csmsLines(QStringLiteral("AUTHORIZE")).size();
        host.chargePoint->onTagInfo(c.text);
        if (!c.idTag) {
            // Checked as soon as onTagInfo() has returned: a dropped text must not even have begun
            // an attempt.
            EXPECT_TRUE(machine.attempts().empty());
            continue;
        }
        EXPECT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE ") + c.idTag);
        // No attempt left means that the CSMS's answer has been worked in; before that the store
        // need not hold the new token yet.
        ASSERT_TRUE(stationtest::waitFor([&] { return machine.attempts().empty(); }, 10000));
        EXPECT_EQ(host.store.GetAuthIdToken(), (ocpp::type::IdTokenType{QString::fromLatin1(c.idTag), c.type}));
        // Exactly one more than before the case, so a text sent twice, once in each reading, would
        // be noticed.
        EXPECT_EQ(host.csmsLines(QStringLiteral("AUTHORIZE")).size(), before + 1);
    }
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The vehicle's MAC address reaches the daemon once its ISO 15118 session has begun, after the
// card that authorized it: it is not sent for authorization, neither before the transaction
// starts nor while it runs.
TEST(TagSession, AVehiclesMacAddressAfterTheCardsAuthorizationIsNotSent)
{
    Host host(QStringLiteral("accept-60-tagmacafter"), true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    CPermiraSM& machine = host.chargePoint->authorization();
    IConnector& connector = host.chargePoint->connector();
    host.chargePoint->onTagInfo(readerText(QStringLiteral("04A1B2C3"), true));
    ASSERT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE 04A1B2C3"));
    ASSERT_TRUE(stationtest::waitFor([&] { return machine.authBits() & CPermiraSM::kAuthorized; }, 10000));
    plug(host, 3);
    // Waits for both bits and nothing else, so that the address below arrives when the card's
    // authorization and the vehicle are both in place but the START line has not been read yet.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return machine.authBits() == (CPermiraSM::kAuthorized | CPermiraSM::kConnected); }, 10000));
    host.chargePoint->onTagInfo(QStringLiteral("02:00:00:00:00:E5"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("START ")).isEmpty()) << qPrintable(host.log.dump());
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    // The second time the transaction is running. Each of the two addresses must be turned away
    // with its own log line, hence the count of 2 below.
    host.chargePoint->onTagInfo(QStringLiteral("02:00:00:00:00:E5"));
    EXPECT_EQ(host.log.dump().count(QLatin1String("Ignored the vehicle's MAC address: the connector is authorized already")), 2)
        << qPrintable(host.log.dump());
    // The complete list of Authorize lines is the card's alone, and the store must still name the
    // card: the address may not replace the token the session runs on.
    EXPECT_EQ(host.csmsLines(QStringLiteral("AUTHORIZE")), QStringList{QStringLiteral("AUTHORIZE 04A1B2C3")});
    EXPECT_EQ(host.store.GetAuthIdToken().idToken, QStringLiteral("04A1B2C3"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(TagSession, ARefusedCardRaisesTheStartErrorButAMacAddressDoesNot)
{
    Host host(QStringLiteral("accept-60-tagrefused"), true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    CPermiraSM& machine = host.chargePoint->authorization();
    // What errors must contain once a start is refused: the error number together with the flag
    // that it was raised, not cleared.
    const QPair<int, bool> raised{ocpp16::StartRefused, true};

    // The id with colons has to go first. Once BLOCKED1 has raised the error it stays in the
    // recorded list, and its absence could no longer be shown.
    host.chargePoint->onTagInfo(QStringLiteral("BLOCKED:0A:0B:0C"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("AUTHORIZE")).isEmpty());
    // The absence of the error means something only after the refusal has been dealt with, so the
    // attempt must be finished before the check.
    ASSERT_TRUE(stationtest::waitFor([&] { return machine.attempts().empty(); }, 10000));
    EXPECT_FALSE(host.errors.contains(raised));

    host.chargePoint->onTagInfo(QStringLiteral("BLOCKED1"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("AUTHORIZE")).isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return host.errors.contains(raised); }, 10000));
    EXPECT_FALSE(machine.authBits() & CPermiraSM::kAuthorized);
}

TEST(TagSession, WhileShuttingDownTagsAreDroppedAndAuthorizationsWithdrawn)
{
    Host host(QStringLiteral("accept-60-tagshutdown"), true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    // From here on both ways in are tried, the reader's text and the contract id of Plug and
    // Charge. Neither may begin an attempt.
    host.chargePoint->onShuttingDown(100);
    host.chargePoint->onTagInfo(QStringLiteral("04A1B2C3"));
    host.chargePoint->onNewPnCDetails(QString(), QStringLiteral("DE-ABC-C12345678-9"));
    CPermiraSM& machine = host.chargePoint->authorization();
    EXPECT_TRUE(machine.attempts().empty());

    // An authorization that still arrives is taken back at once.
    ocpp::type::AuthorizationData data;
    data.idTag = data.idToken = QStringLiteral("LATE-1");
    data.idTokenType = token::RFID;
    data.status = ocpp::type::status::Accepted;
    // The vehicle is reported to the state machine, so that an authorization would have everything
    // it needs to start a transaction. Otherwise the missing plug alone could explain why no START
    // goes out.
    machine.OnV2GStateChanged(3);
    // Handed to the state machine itself, past onTagInfo(), which would drop it. That puts the
    // second barrier to the test: the authorization is granted and then withdrawn.
    machine.AuthorizeByLocalAuthList(data, false, true);
    EXPECT_TRUE(stationtest::waitFor([&] { return !(machine.authBits() & CPermiraSM::kAuthorized); }, 5000));
    EXPECT_TRUE(host.log.dump().contains("Authorized to StartTransaction while ShuttingDown"));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("START ")).isEmpty());
    EXPECT_TRUE(host.csmsLines(QStringLiteral("AUTHORIZE")).isEmpty());
}

// One variant of a remote start. The identity differs between variants because every run brings up
// its own charge point.
struct Remote
{
    const char* identity;
    bool authorizeRemote; // AuthorizeRemoteTxRequests
};

class RemoteSession : public ::testing::TestWithParam<Remote>
{
};

TEST_P(RemoteSession, RemoteStartIsAcceptedAndRemoteStopOnlyForTheRunningId)
{
    const Remote& c = GetParam();
    Host host(QLatin1String(c.identity), true);
    // Set before the start. With true, the idTag of a remote start is put to the CSMS with an
    // Authorize first; with false, it counts as authorized by the call itself.
    host.configuration.SetAuthorizeRemoteTxRequests(c.authorizeRemote);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    IConnector& connector = host.chargePoint->connector();
    // The vehicle is there before the call, so an accepted start can turn into a transaction at
    // once, with no plug to wait for.
    plug(host, 3);
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.GetStatus() == Preparing; }, 5000)) << connector.GetStatus();

    // Refused: connector 0, a connector the station does not have.
    for (const char* connectorId : {"0", "9"}) {
        host.csmsCall(QStringLiteral("RemoteStartTransaction"),
                      QStringLiteral("{\"connectorId\":%1,\"idTag\":\"R-1\"}").arg(QLatin1String(connectorId)));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStartTransaction")),
                  QStringLiteral("CALL RemoteStartTransaction {\"status\":\"Rejected\"}"))
            << connectorId;
    }

    // Connector 1 is the real one. After the two refusals nothing may be left over that would
    // stand in the way of this start.
    host.csmsCall(QStringLiteral("RemoteStartTransaction"), QStringLiteral("{\"connectorId\":1,\"idTag\":\"R-1\"}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStartTransaction")),
              QStringLiteral("CALL RemoteStartTransaction {\"status\":\"Accepted\"}"));
    // The CSMS may log the Authorize before its own call's answer.
    if (c.authorizeRemote)
        EXPECT_TRUE(stationtest::waitFor([&] { return host.csmsLines(QStringLiteral("AUTHORIZE R-1")).size() == 1; }, 10000));
    const QString started = host.csmsLine(QStringLiteral("START "));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    EXPECT_EQ(tagPayload(started).value("idTag").toString(), "R-1");
    const int transactionId = started.section(QLatin1Char(' '), 1, 1).toInt();
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    // Shows which way the idTag went: CSMS when the Authorize was sent, Remotely when the call
    // alone was enough.
    EXPECT_EQ(host.store.GetAuthType(),
              int(c.authorizeRemote ? AuthorizationType::CSMS : AuthorizationType::Remotely));

    // A second start while one runs, and a stop for another id, are refused.
    host.csmsCall(QStringLiteral("RemoteStartTransaction"), QStringLiteral("{\"idTag\":\"R-2\"}"));
    // R-2 named no connector, so the refusal rests on the running transaction and not on a wrong
    // number.
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStartTransaction")),
              QStringLiteral("CALL RemoteStartTransaction {\"status\":\"Rejected\"}"));
    // An id that is certainly not the running one; with transaction 10 it would be 17. The refusal
    // must leave the session running, as the next stop needs it.
    host.csmsCall(QStringLiteral("RemoteStopTransaction"),
                  QStringLiteral("{\"transactionId\":%1}").arg(transactionId + 7));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStopTransaction")),
              QStringLiteral("CALL RemoteStopTransaction {\"status\":\"Rejected\"}"));

    host.csmsCall(QStringLiteral("RemoteStopTransaction"), QStringLiteral("{\"transactionId\":%1}").arg(transactionId));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStopTransaction")),
              QStringLiteral("CALL RemoteStopTransaction {\"status\":\"Accepted\"}"));
    const QJsonObject stopped = tagPayload(host.csmsLine(QStringLiteral("STOP ")));
    EXPECT_EQ(stopped.value("transactionId").toInt(), transactionId);
    // Remote here, where the card's own stop gave Local: the reason has to follow from who ended
    // the session.
    EXPECT_EQ(stopped.value("reason").toString(), "Remote");
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionIdle; }, 10000));
    // A single START for four remote start calls; the three refused ones must not take effect
    // later either.
    EXPECT_EQ(host.csmsLines(QStringLiteral("START ")).size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

INSTANTIATE_TEST_SUITE_P(TagSession, RemoteSession,
                         ::testing::Values(Remote{"accept-60-remotedirect", false},
                                           Remote{"accept-60-remoteauth", true}));

// A fixture of its own, although it holds nothing: an instantiation applies to all tests of its
// fixture, and with RemoteSession's both lists of identities would run through both tests.
class RemoteOnReservation : public ::testing::TestWithParam<Remote>
{
};

// A remote start for the reserved idTag on the plugged-in connector uses the reservation.
TEST_P(RemoteOnReservation, StartsWithTheReservationId)
{
    const Remote& c = GetParam();
    Host host(QLatin1String(c.identity), true);
    host.configuration.SetAuthorizeRemoteTxRequests(c.authorizeRemote);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    host.csmsCall(QStringLiteral("ReserveNow"),
                  QStringLiteral(R"({"connectorId":1,"expiryDate":"%1","idTag":"R-1","reservationId":44})").arg(expiry));
    ASSERT_EQ(host.csmsLine(QStringLiteral("CALL ReserveNow")), QStringLiteral(R"(CALL ReserveNow {"status":"Accepted"})"));
    // The plug changes the reserved connector to Preparing and must not use up the reservation.
    // The line is awaited so that the remote start meets a vehicle already known.
    plug(host, 3);
    ASSERT_FALSE(host.csmsLine(QStringLiteral("STATUS 1 Preparing")).isEmpty()) << qPrintable(host.log.dump());
    host.csmsCall(QStringLiteral("RemoteStartTransaction"), QStringLiteral(R"({"connectorId":1,"idTag":"R-1"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStartTransaction")),
              QStringLiteral(R"(CALL RemoteStartTransaction {"status":"Accepted"})"));
    const QString started = host.csmsLine(QStringLiteral("START "));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    EXPECT_EQ(tagPayload(started).value("idTag").toString(), "R-1");
    // The id of the reservation has to be in the START payload; were it left out, the value would
    // read as 0. That tells the CSMS that the reservation has been used.
    EXPECT_EQ(tagPayload(started).value("reservationId").toInt(), 44) << qPrintable(started);
    EXPECT_FALSE(host.log.contains(QStringLiteral("reservation with a different tag")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

INSTANTIATE_TEST_SUITE_P(TagSession, RemoteOnReservation,
                         ::testing::Values(Remote{"accept-60-reservedremotedirect", false},
                                           Remote{"accept-60-reservedremoteauth", true}));

TEST(TagSession, AReservationExtendsTheCacheAndGuardsRemoteStarts)
{
    Host host(QStringLiteral("accept-60-reserve"), true);
    // Needed for the second half of the name: with the cache on, a reservation also enters its
    // idTag there.
    host.configuration.SetAuthorizationCacheEnabled(true);
    startHost(host);
    ASSERT_FALSE(HasFatalFailure());
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    // Connector 0 without ReserveConnectorZeroSupported, and a connector the station does not
    // have, are not reserved.
    ASSERT_FALSE(host.configuration.GetReserveConnectorZeroSupported());
    for (const char* connectorId : {"0", "9"}) {
        host.csmsCall(QStringLiteral("ReserveNow"),
                      QStringLiteral("{\"connectorId\":%1,\"expiryDate\":\"%2\",\"idTag\":\"RES-1\",\"reservationId\":41}")
                          .arg(QLatin1String(connectorId), expiry));
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ReserveNow")), QStringLiteral("CALL ReserveNow {\"status\":\"Rejected\"}"))
            << connectorId;
        // A refusal has to leave the connector free, or the valid reservation made next would find
        // it taken.
        EXPECT_FALSE(host.chargePoint->connector().HasValidReservation()) << connectorId;
    }
    host.csmsCall(QStringLiteral("ReserveNow"),
                  QStringLiteral("{\"connectorId\":1,\"expiryDate\":\"%1\",\"idTag\":\"RES-1\",\"parentIdTag\":"
                                 "\"GROUP-1\",\"reservationId\":42}")
                      .arg(expiry));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ReserveNow")), QStringLiteral("CALL ReserveNow {\"status\":\"Accepted\"}"));
    ocpp::type::IdTagInfo cached;
    // Looked up in lower case although it was reserved as RES-1, since idTags are compared without
    // regard to case.
    ASSERT_TRUE(host.chargePoint->authorizationCache().FindAuthorization(QStringLiteral("res-1"), cached));
    EXPECT_EQ(cached.status, ocpp::type::status::Accepted);
    // The cached entry is to last as long as the reservation, 7200 seconds from the start of the
    // test. Asking for more than 7000 leaves 200 seconds for the test's own running time.
    EXPECT_GT(cached.expiryDate.m_time, QDateTime::currentDateTimeUtc().addSecs(7000));

    // Another tag may not start remotely; the reservation's group may.
    host.csmsCall(QStringLiteral("RemoteStartTransaction"), QStringLiteral("{\"idTag\":\"OTHER-1\"}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL RemoteStartTransaction")),
              QStringLiteral("CALL RemoteStartTransaction {\"status\":\"Rejected\"}"));
    // The refused start must not have cost the reservation its validity. GROUP-1 is then
    // recognised in lower case as well, like the idTag.
    EXPECT_TRUE(host.chargePoint->connector().HasValidReservation());
    EXPECT_TRUE(host.chargePoint->connector().IsReservedFor(QStringLiteral("group-1")));

    host.csmsCall(QStringLiteral("CancelReservation"), QStringLiteral("{\"reservationId\":42}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL CancelReservation")),
              QStringLiteral("CALL CancelReservation {\"status\":\"Accepted\"}"));
    // The same id once more: the first call removed the reservation, so there is nothing left to
    // cancel.
    host.csmsCall(QStringLiteral("CancelReservation"), QStringLiteral("{\"reservationId\":42}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL CancelReservation")),
              QStringLiteral("CALL CancelReservation {\"status\":\"Rejected\"}"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

} // namespace

namespace calibrationlaw {

using cptest::Host;
using namespace cp16;

const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kEnable = QStringLiteral("methEnableCalibrationLawConfig");

// The brand's feature list with the calibration-law switch, read by the process's branding
// object made afresh; gone again, with that object, at the end.
struct BrandWithCalibrationLaw
{
    // Uses EXPECT because ASSERT contains a return statement and cannot be used in a constructor.
    // The file is closed before the branding object is deleted, since the object made next reads
    // it.
    BrandWithCalibrationLaw()
    {
        QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/config/branding")));
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"([{"feature":"EnabledEichrechtUponAccessMode","enabled":true}])");
        file.close();
        delete cBranding::instance().data();
    }
    // The file goes first. An object made after the deletion then no longer finds the switch, and
    // later tests in the process run without it.
    ~BrandWithCalibrationLaw()
    {
        QFile::remove(path());
        delete cBranding::instance().data();
    }
    static QString path() { return station::qpath(QStringLiteral("/media/persistence/config/branding/featurelist.json")); }
};

// Only with FVK 3 and access mode 2 or 3 is the charge authorization daemon asked; each step
// that may not ask is followed by one that must, so a call too many shows in the count.
TEST(CalibrationLaw, IsSwitchedOnOnlyForFvk3InAccessMode2Or3)
{
    // Declared before the host and therefore destroyed after it, so the host does not outlive the
    // branding object it may be using.
    BrandWithCalibrationLaw brand;
    ASSERT_TRUE(cBranding::instance()->checkFeature(cBranding::EnabledEichrechtUponAccessMode));
    standin::StandinClient& fakes = cptest::peerFakes();
    ASSERT_TRUE(fakes.setServiceRegistered(kPermira, true));
    // The answer is laid down before the host starts, so that even the first question gets a true.
    ASSERT_TRUE(fakes.replyWith(kPermira, kEnable, {true}));
    Host host(QStringLiteral("accept-60-calibration"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    // The fakes are shared by the tests of the process and the start may have asked as well, so
    // only calls after this point are counted.
    const int before = fakes.callCount(kPermira, kEnable);
    struct Step
    {
        int fvk;
        int accessMode;
        int calls; // after the step
    };
    // From one step to the next a single value changes. Going to 3 and 2 asks through the mode (1
    // call), FVK 2 asks nothing in mode 2 or 3 (still 1), and the return to FVK 3 in mode 3 asks
    // through the FVK value (2 calls).
    for (const Step& step : {Step{3, 1, 0}, Step{3, 2, 1}, Step{2, 2, 1}, Step{2, 3, 1}, Step{3, 3, 2}}) {
        // Puts both values into one number for the failure message: mode 2 with FVK 3 shows as 23.
        SCOPED_TRACE(step.accessMode * 10 + step.fvk);
        host.store.SetFvkValue(step.fvk);
        host.store.SetAccessMode(step.accessMode);
        // The store's notices are posted to this thread: each step is handled before the next.
        QCoreApplication::processEvents();
        // The wait is satisfied by the given number or more, so for 0 it would say nothing. A call
        // too many comes out in the exact count after the loop.
        if (step.calls > 0)
            EXPECT_TRUE(fakes.waitForCalls(kPermira, kEnable, before + step.calls, 5000));
    }
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("[CChargePointImpl] Eichrecht is enabled at access mode = 3")); },
        5000));
    ASSERT_TRUE(fakes.replyWith(kPermira, kEnable, {false}));
    // Back from mode 3 to 2 with FVK still 3: allowed, and a change, so the daemon is asked a
    // third time and now declines.
    host.store.SetAccessMode(2);
    EXPECT_TRUE(fakes.waitForCalls(kPermira, kEnable, before + 3, 5000));
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("[CChargePointImpl] Eichrecht couldn't be enabled ")); }, 5000));
    EXPECT_EQ(fakes.callCount(kPermira, kEnable), before + 3);
    // The fakes outlive this test. Reply and registration are put back so that the next test does
    // not find a daemon it has not set up.
    fakes.replyDefault(kPermira, kEnable);
    fakes.setServiceRegistered(kPermira, false);
}

// Without the charge authorization daemon nothing is asked and nothing is logged; once it is
// there the next change asks it.
TEST(CalibrationLaw, WithoutTheDaemonNothingIsLogged)
{
    BrandWithCalibrationLaw brand;
    ASSERT_TRUE(cBranding::instance()->checkFeature(cBranding::EnabledEichrechtUponAccessMode));
    standin::StandinClient& fakes = cptest::peerFakes();
    fakes.setServiceRegistered(kPermira, false); // may not be registered at all
    ASSERT_TRUE(fakes.replyWith(kPermira, kEnable, {true}));
    Host host(QStringLiteral("accept-60-calibration-absent"));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    // Both values would call for the question, but there is no daemon to ask. The posted notices
    // are handled before the daemon appears, so that they really meet its absence.
    host.store.SetFvkValue(3);
    host.store.SetAccessMode(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(fakes.setServiceRegistered(kPermira, true));
    // The interface has to be usable before the next change, otherwise that change could again
    // find nobody to ask.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("[ChargePointImpl] Permira service started and interface is valid")); },
        5000));
    // FVK stays 3 and the mode goes from 2 to 3. This new change brings the question, and its
    // success is logged for mode 3.
    host.store.SetAccessMode(3);
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("[CChargePointImpl] Eichrecht is enabled at access mode = 3")); },
        5000));
    // Covers the whole run: the time without the daemon must not have been logged as a failed
    // attempt.
    EXPECT_FALSE(host.log.contains(QStringLiteral("Eichrecht couldn't be enabled"))) << qPrintable(host.log.dump());
    fakes.replyDefault(kPermira, kEnable);
    fakes.setServiceRegistered(kPermira, false);
}

} // namespace calibrationlaw

namespace reservations {

using cptest::Host;
using namespace cp16;

using stationtest::Comes;
using stationtest::Held;
using stationtest::HoldCase;
// Runs one pair of connector status and what comes next. The helpers lead the connector into the
// status and out again, so that the test body can treat all pairs alike.
class ReservationHolds : public ::testing::TestWithParam<HoldCase>
{
protected:
    void plug(int chargeState)
    {
        V2GStatus vehicle = host->store.GetV2GStatus();
        vehicle.ChargeState = chargeState;
        host->store.SetV2GStatus(vehicle);
    }
    // Reads the answer as well, which must be Accepted since no transaction runs. A failed ASSERT
    // returns from here only, so the caller has to look for it.
    void availability(const char* type)
    {
        host->csmsCall(QStringLiteral("ChangeAvailability"),
                       QStringLiteral(R"({"connectorId":1,"type":"%1"})").arg(QLatin1String(type)));
        ASSERT_EQ(host->csmsLine(QStringLiteral("CALL ChangeAvailability")),
                  QStringLiteral(R"(CALL ChangeAvailability {"status":"Accepted"})"));
    }
    // Into the status; back out of it (the vehicle stays for a start on a plugged-in connector).
    void enter(Held held)
    {
        // Reserved needs no step, as the test has already read that status when it made the
        // reservation. The others change the connector and fall through to the wait below.
        switch (held) {
        case Held::Reserved: return;
        case Held::PluggedIn: plug(3); break;
        case Held::Faulted: plug(2); break;
        case Held::Unavailable: availability("Inoperative"); break;
        }
        // Indexed by the value of held, so the order must be that of the enumeration. For Faulted,
        // plug(2) is followed by the wait for "STATUS 1 Faulted".
        const char* expected[] = {"Reserved", "Preparing", "Faulted", "Unavailable"};
        ASSERT_FALSE(host->csmsLine(QStringLiteral("STATUS 1 ") + QLatin1String(expected[static_cast<int>(held)]))
                         .isEmpty())
            << qPrintable(host->log.dump());
    }
    // Undoes enter(). Taking the vehicle away ends both the plugged-in and the faulted status; an
    // unavailable connector needs its own call from the CSMS.
    void leave(Held held)
    {
        switch (held) {
        case Held::Reserved: return;
        case Held::PluggedIn:
        case Held::Faulted: plug(0); return;
        case Held::Unavailable: availability("Operative"); return;
        }
    }
    // Returns the answer line instead of judging it, because depending on the moment either
    // kAccepted or kRejected is right. It doubles as a probe of whether the reservation still
    // exists.
    QString cancel()
    {
        host->csmsCall(QStringLiteral("CancelReservation"), QStringLiteral(R"({"reservationId":42})"));
        return host->csmsLine(QStringLiteral("CALL CancelReservation"));
    }

    // A pointer, because the identity is not known until the test body runs and counts its case.
    std::unique_ptr<Host> host;
};

const QString kAccepted = QStringLiteral(R"(CALL CancelReservation {"status":"Accepted"})");
const QString kRejected = QStringLiteral(R"(CALL CancelReservation {"status":"Rejected"})");

// A reservation holds in every connector status until it is used by its idTag (or its
// parentIdTag) or cancelled: a plugged-in vehicle's own identity or another card starts nothing.
TEST_P(ReservationHolds, UntilItsTagUsesItOrTheCsmsCancelsIt)
{
    const auto [held, comes] = GetParam();
    // Counts across all cases in the process, so that each gets an identity of its own and no
    // persisted state from another.
    static int run = 0;
    host = std::make_unique<Host>(QStringLiteral("accept-60-holds%1").arg(++run), true);
    host->store.SetAuthType(0);
    host->start();
    ASSERT_TRUE(host->waitState(NormalOp)) << qPrintable(host->log.dump());
    IConnector& connector = host->chargePoint->connector();
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
    host->csmsCall(QStringLiteral("ReserveNow"),
                   QStringLiteral(R"({"connectorId":1,"expiryDate":"%1","idTag":"RES-1","parentIdTag":"GROUP-7",)"
                                  R"("reservationId":42})")
                       .arg(expiry));
    ASSERT_EQ(host->csmsLine(QStringLiteral("CALL ReserveNow")), QStringLiteral(R"(CALL ReserveNow {"status":"Accepted"})"));
    ASSERT_FALSE(host->csmsLine(QStringLiteral("STATUS 1 Reserved")).isEmpty());
    enter(held);
    // The ASSERT inside enter() ends just that function. Without this check the test would go on
    // with a connector in the wrong status.
    if (HasFatalFailure())
        return;

    // Cancelled while the status still lasts. Leaving it must then lead to Available and not back
    // to Reserved, and a second cancellation finds nothing.
    if (comes == Comes::Cancel) {
        EXPECT_EQ(cancel(), kAccepted);
        leave(held);
        EXPECT_FALSE(host->csmsLine(QStringLiteral("STATUS 1 Available")).isEmpty()) << qPrintable(host->log.dump());
        EXPECT_EQ(cancel(), kRejected);
        EXPECT_TRUE(host->failures().isEmpty()) << qPrintable(host->failures().join('\n'));
        return;
    }

    // Chosen by the value of comes, so the order must match that enumeration. GRP-3 is not the
    // reserved idTag; it can use the reservation only through the group GROUP-7.
    const char* const identities[] = {"", "RES-1", "GRP-3", "OTHER-1", "AA:BB:CC:DD:EE:FF"};
    const QString presented = QLatin1String(identities[static_cast<int>(comes)]);
    host->chargePoint->onTagInfo(presented);
    // The reserved tag is in the cache since the reservation; the others are asked for.
    if (comes != Comes::ReservedCard)
        ASSERT_EQ(host->csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE ") + presented);
    CPermiraSM& machine = host->chargePoint->authorization();
    ASSERT_TRUE(stationtest::waitFor([&] { return machine.attempts().empty(); }, 10000));
    // The reserved card and a card of its group may use the reservation. The other card and the
    // vehicle's address may be accepted by the CSMS and still start nothing here.
    const bool itsOwn = comes == Comes::ReservedCard || comes == Comes::GroupCard;
    if (itsOwn)
        ASSERT_TRUE(stationtest::waitFor([&] { return machine.authBits() & CPermiraSM::kAuthorized; }, 10000));
    // A rightful card starts a transaction only where charging is possible. On a faulted or
    // unavailable connector it is authorized too, but the case goes on to the checks at the end,
    // where the reservation must still stand.
    if (itsOwn && (held == Held::Reserved || held == Held::PluggedIn)) {
        if (held == Held::Reserved)
            plug(3);
        const QString started = host->csmsLine(QStringLiteral("START "));
        ASSERT_FALSE(started.isEmpty()) << qPrintable(host->log.dump());
        EXPECT_EQ(tagPayload(started).value("idTag").toString(), presented);
        EXPECT_EQ(tagPayload(started).value("reservationId").toInt(), 42) << qPrintable(started);
        // The start has consumed the reservation, so the CSMS can no longer cancel it.
        EXPECT_EQ(cancel(), kRejected) << "used";
        EXPECT_TRUE(host->failures().isEmpty()) << qPrintable(host->failures().join('\n'));
        return;
    }
    // The log line is asked for where a start was possible and the reservation was what prevented
    // it. In the faulted and unavailable cases the connector's own status already stands in the
    // way.
    if (!itsOwn && (held == Held::Reserved || held == Held::PluggedIn)) {
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return host->log.contains(QStringLiteral("reservation with a different tag")); }, 8000))
            << qPrintable(host->log.dump());
    }
    EXPECT_TRUE(connector.HasValidReservation());
    leave(held);
    // After the status has passed the connector must show Reserved again. If it was Reserved all
    // along there is no change and so no new line to wait for.
    if (held != Held::Reserved)
        EXPECT_FALSE(host->csmsLine(QStringLiteral("STATUS 1 Reserved")).isEmpty()) << qPrintable(host->log.dump());
    // Accepted is the proof that neither the card nor the change of status has used up the
    // reservation. That no START was sent is checked after this.
    EXPECT_EQ(cancel(), kAccepted);
    EXPECT_TRUE(host->csmsLines(QStringLiteral("START ")).isEmpty()) << qPrintable(host->log.dump());
    EXPECT_TRUE(host->failures().isEmpty()) << qPrintable(host->failures().join('\n'));
}

// The reserved connector's own card, its reservation cancelled just after its Authorize was
// accepted, before or after the plug: the card still charges, and nothing is refused or faulted.
TEST(ReservationCancelled, JustAfterItsCardWasAcceptedTheCardStillCharges)
{
    // Both orders, because they differ in who gets to the reservation first. With the vehicle
    // there the accepted card starts at once and uses it; with the card alone the cancellation
    // comes first.
    for (const bool pluggedFirst : {false, true}) {
        SCOPED_TRACE(pluggedFirst ? "plugged first" : "card first");
        // The flag becomes 0 or 1 in the identity, which keeps the two rounds apart.
        Host host(QStringLiteral("accept-60-cancelled%1").arg(pluggedFirst), true);
        host.store.SetAuthType(0);
        host.start();
        ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
        const auto plug = [&](int chargeState) {
            V2GStatus vehicle = host.store.GetV2GStatus();
            vehicle.ChargeState = chargeState;
            host.store.SetV2GStatus(vehicle);
        };
        const QString expiry = QDateTime::currentDateTimeUtc().addSecs(7200).toString(Qt::ISODate);
        host.csmsCall(QStringLiteral("ReserveNow"),
                      QStringLiteral(R"({"connectorId":1,"expiryDate":"%1","idTag":"GRP-1","reservationId":43})")
                          .arg(expiry));
        ASSERT_EQ(host.csmsLine(QStringLiteral("CALL ReserveNow")),
                  QStringLiteral(R"(CALL ReserveNow {"status":"Accepted"})"));
        // Not from the cache: the CSMS answers this one.
        host.chargePoint->authorizationCache().Clear();
        if (pluggedFirst)
            plug(3);
        host.chargePoint->onTagInfo(QStringLiteral("GRP-1"));
        ASSERT_EQ(host.csmsLine(QStringLiteral("AUTHORIZE")), QStringLiteral("AUTHORIZE GRP-1"));
        CPermiraSM& machine = host.chargePoint->authorization();
        // The cancellation must come after the card was accepted, so the bit is awaited first;
        // earlier, it would be an ordinary cancelled reservation.
        ASSERT_TRUE(stationtest::waitFor([&] { return machine.authBits() & CPermiraSM::kAuthorized; }, 10000));
        host.csmsCall(QStringLiteral("CancelReservation"), QStringLiteral(R"({"reservationId":43})"));
        // Used by a start already when the vehicle was there, else cancelled.
        EXPECT_EQ(host.csmsLine(QStringLiteral("CALL CancelReservation")),
                  pluggedFirst ? kRejected : kAccepted);
        if (!pluggedFirst)
            plug(3);
        const QString started = host.csmsLine(QStringLiteral("START "));
        ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
        EXPECT_EQ(tagPayload(started).value("idTag").toString(), QStringLiteral("GRP-1"));
        // The START names the reservation only if it was used. After an accepted cancellation the
        // transaction runs without one, and the key must be absent altogether.
        EXPECT_EQ(tagPayload(started).contains("reservationId"), pluggedFirst) << qPrintable(started);
        IConnector& connector = host.chargePoint->connector();
        EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
        // A running transaction is not enough; the vehicle must also be allowed to draw power. The
        // checks after this make sure that the cancellation has neither withdrawn the
        // authorization nor stopped or faulted the session.
        EXPECT_TRUE(stationtest::waitFor([&] { return host.store.IsChargingAllowed(); }, 5000));
        EXPECT_TRUE(machine.authBits() & CPermiraSM::kAuthorized);
        EXPECT_TRUE(host.csmsLines(QStringLiteral("STATUS 1 Faulted")).isEmpty());
        EXPECT_TRUE(host.csmsLines(QStringLiteral("STOP ")).isEmpty());
        EXPECT_FALSE(host.log.contains(QStringLiteral("reservation with a different tag")));
        EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
        // Takes the vehicle away and waits for the STOP, so that the round ends with its
        // transaction closed before its host is destroyed.
        plug(0);
        EXPECT_FALSE(host.csmsLine(QStringLiteral("STOP ")).isEmpty());
    }
}

// The pairs and their names come from the shared header, so the number of runs follows that list.
// The arrays indexed in this fixture have to keep step with it.
INSTANTIATE_TEST_SUITE_P(Statuses, ReservationHolds, stationtest::holdCases(), stationtest::holdCaseName);

} // namespace reservations
