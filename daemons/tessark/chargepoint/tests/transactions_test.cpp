// Transactions started and stopped by the CSMS, reservations on the way, against the strict
// CSMS: the checks of a remote start in their order, the two start paths, the stop by id.

#include "OperationsFixture.h"
#include "SeccFakes.h"

#include "clients/secc/SccDbusInterface.h"

#include <QDateTime>

using namespace cptest;

namespace {

// The base for the other profiles in these tests, which are made by text replacement on this exact
// spelling. Writing "stackLevel": 0 with a space, for example, would make replace match nothing,
// and the expired and stack-level cases would then send this plain profile without notice.
const char* const kTxProfile =
    R"({"id":7,"stackLevel":0,"chargingProfilePurpose":"TxProfile","chargingProfileKind":"Relative",)"
    R"("chargingSchedule":[{"id":1,"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}]})";

// Builds the JSON payload of RequestStartTransaction. The fixed remoteStartId 11 is the value the
// tests look for again in transactionInfo. The extra text lands right behind the idToken's closing
// brace, so it must be empty or begin with a comma.
QString startRequest(const char* token, const char* type, const QString& extra = QString())
{
    // The three-argument form of arg fills all markers in one pass, so a percent sign inside a
    // token or the extra JSON is not taken for a marker.
    return QStringLiteral(R"({"remoteStartId":11,"idToken":{"idToken":"%1","type":"%2"}%3})")
        .arg(QLatin1String(token), QLatin1String(type), extra);
}

// Wraps a profile as a further member for startRequest. The leading comma lets it follow the
// idToken directly or another fragment, as in the case that puts evseId 0 before it.
QString withProfile(const QString& profile)
{
    return QStringLiteral(R"(,"chargingProfile":%1)").arg(profile);
}

} // namespace

// Runs a table of single causes for a refusal against one station, then repeats refusals with an
// active reservation. All cases share the station, so each one has to leave it as it found it.
TEST_F(Operations, RemoteStartChecksRefuseInTheirOrderAndChangeNothing)
{
    // Reservations are switched on for the second half, where ReserveNow has to be accepted.
    start("refuse", [](devicemodel::DeviceModel& m) { m.ReservationCtrlr.Enabled.SetValue(true, false); });
    QString profile = QLatin1String(kTxProfile);
    // QString::replace changes the string in place, so each variant is made from a copy and the
    // base profile stays valid. The quotes belong to the search text, which limits the match to
    // the value of chargingProfilePurpose.
    const QString defaultProfile = QString(profile).replace(QLatin1String("\"TxProfile\""),
                                                            QLatin1String("\"TxDefaultProfile\""));
    // Adds a validTo in the past next to the stack level; everything else stays as in the accepted
    // profile, so the expiry is the only cause left for a refusal.
    const QString expired = QString(profile).replace(QLatin1String("\"stackLevel\":0"),
                                                     QLatin1String(R"("stackLevel":0,"validTo":"2020-01-01T00:00:00Z")"));
    // One row of the table. The first text is expected both in the answer's status info and in the
    // log, while the validation's own text is expected in the log line. A row without that second
    // text leaves the pointer null, and the loop then skips the log check.
    struct Case
    {
        const char* name;
        std::function<void(bool)> condition; // true sets it up, false takes it back
        // JSON appended to the request, empty or starting with a comma.
        QString extra;
        const char* firstText;
        const char* because = nullptr; // the validation's text, logged after the first
    };
    // The lambdas below capture these references and write to the running station's model, so a
    // condition takes effect without a restart.
    auto& connector = cp->Model().Connector;
    auto& smart = cp->Model().SmartChargingCtrlr;
    // Level 9 is refused without any condition being set up, so this case relies on the station's
    // configured limit being lower than 9.
    const QString aboveStackLevel = QString(profile).replace(QLatin1String("\"stackLevel\":0"),
                                                             QLatin1String("\"stackLevel\":9"));
    // The firmware case shows the order of the checks: its TxDefaultProfile would be refused for
    // its purpose too, yet the firmware text is expected, so that check must come first. The
    // conditions restore fixed values (128 periods, units A and W, 0 entries), not remembered
    // ones. With 0 periods allowed, the profile's single period is already too many, and with only
    // W offered its unit A does not fit.
    const std::vector<Case> cases = {
        {"disabled connector", [&](bool on) { connector.Enabled.SetValue(!on, false); }, QString(),
         "The connector is disabled."},
        {"charging allowed", [&](bool on) { hub->SetChargingAllowed(on); }, QString(),
         "Charging is already allowed for an ongoing transaction."},
        {"firmware update", [&](bool on) { hub->SetUpdateOngoing(on); }, withProfile(defaultProfile),
         "A new firmware is being installed."},
        {"default profile", [](bool) {}, withProfile(defaultProfile),
         "The Purpose of the ChargingProfile SHALL always be TxProfile (K05.FR.02)"},
        {"expired profile", [](bool) {}, withProfile(expired), "The provided profile is invalid.",
         "Profile validity expired."},
        // The station's smart-charging limits hold for a remote start's profile as they hold for
        // SetChargingProfile.
        {"stack level above the limit", [](bool) {}, withProfile(aboveStackLevel), "The provided profile is invalid.",
         "stack level exceeds the level specified in the SmartchargingCtrl"},
        {"more periods than a schedule takes", [&](bool on) { smart.PeriodsPerSchedule.SetValue(on ? 0 : 128, false); },
         withProfile(profile), "The provided profile is invalid.",
         "number of periods exceeds the number specified in the SmartchargingCtrl"},
        {"rate unit not offered",
         [&](bool on) { smart.RateUnit.SetValueFromString(QLatin1String(on ? "W" : "A,W"), true); },
         withProfile(profile), "The provided profile is invalid.", "period rate unit is not supported"},
        {"profile store full", [&](bool on) { smart.EntriesChargingProfiles.SetValue(on ? 16 : 0, false); },
         withProfile(profile), "The provided profile is invalid.",
         "the number of charging profile will exceed the max limit if this profile is added"},
        {"a TxProfile for the station", [](bool) {}, QStringLiteral(R"(,"evseId":0)") + withProfile(profile),
         "The provided profile is invalid.", "invalid EVSE Id"},
        // Valid, but the SECC daemon that would take it is not there.
        {"profile not taken", [](bool) {}, withProfile(profile), "The provided profile is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The condition spans just the one request. It is taken back before the expectations, and
        // since EXPECT does not leave the loop, the next case starts from the restored state even
        // after a failure.
        c.condition(true);
        const QJsonObject answer = call("RequestStartTransaction", startRequest("CENTRAL-1", "Central", c.extra));
        c.condition(false);
        EXPECT_EQ(statusOf(answer), QStringLiteral("Rejected"));
        EXPECT_EQ(reasonCodeOf(answer), QStringLiteral("Unspecified"));
        EXPECT_EQ(infoOf(answer), QLatin1String(c.firstText));
        EXPECT_FALSE(answer.contains(QStringLiteral("transactionId")));
        // A Central token needs no Authorize round trip, so a start that slipped through could
        // show up here as an authorization even without a transaction.
        EXPECT_FALSE(cp->Connector().HasTransaction());
        EXPECT_FALSE(cp->Permira().IsAuthorized());
        // The two texts are joined by a space. For the evseId 0 case the log must hold "... The
        // provided profile is invalid. invalid EVSE Id".
        if (c.because)
            EXPECT_TRUE(log.contains(QStringLiteral("Reject request to remotely start the transaction. %1 %2")
                                         .arg(QLatin1String(c.firstText), QLatin1String(c.because))));
    }
    // The same log line as in the expired case, written out in full so that one expectation does
    // not depend on how the loop puts the text together.
    EXPECT_TRUE(log.contains(QStringLiteral("Reject request to remotely start the transaction. The provided profile is "
                                            "invalid. Profile validity expired.")));
    // A profile that passed its validation and was not taken has no validation text to add.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[ChargePointImpl] Reject request to remotely start the "
                                                    "transaction. The provided profile is invalid. ")))
        << qPrintable(log.lines().filter(QStringLiteral("Reject request")).join(QLatin1Char('\n')));

    // A refused start for the reserved token leaves the reservation in place.
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    // The expiry lies an hour ahead, so the reservation cannot run out during the test and be
    // mistaken for one ended by a refused start.
    const QJsonObject reserved = call(
        "ReserveNow",
        QStringLiteral(R"({"id":5,"expiryDateTime":"%1","idToken":{"idToken":"TAG-A","type":"ISO14443"},"evseId":1})")
            .arg(expiry));
    ASSERT_EQ(statusOf(reserved), QStringLiteral("Accepted"));
    // Refused by a check, or because the SECC daemon does not take the profile after the checks.
    for (const QString& refusedProfile : {defaultProfile, profile}) {
        // The token is the reserved one, so the reservation itself is no ground for refusal. The
        // default profile fails at the purpose check, whereas the plain profile passes validation
        // and fails at the handover. Both paths have to keep the reservation.
        EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest("TAG-A", "ISO14443", withProfile(refusedProfile)))),
                  QStringLiteral("Rejected"));
        EXPECT_TRUE(cp->Connector().GetReservation().IsActive());
    }
    // No profile is sent here, which leaves the foreign token as the cause of the refusal.
    const QJsonObject other = call("RequestStartTransaction", startRequest("TAG-B", "ISO14443"));
    EXPECT_EQ(infoOf(other), QStringLiteral("Connector is reserved for other token"));
    EXPECT_TRUE(cp->Connector().GetReservation().IsActive());
    // An empty result after a short wait is how these tests show that a message was not sent.
    EXPECT_TRUE(sent("ReservationStatusUpdate", 300).isEmpty());
}

TEST_F(Operations, RemoteStartInPendingAcceptWithADisabledConnectorNamesEveryReason)
{
    start("pending", [](devicemodel::DeviceModel& m) { m.Connector.Enabled.SetValue(false, false); });
    // Two causes apply at once, the disabled connector and the pending state. The answer names
    // only the first, while the log line lists both in the order they were checked.
    const QJsonObject answer = call("RequestStartTransaction", startRequest("CENTRAL-1", "Central"));
    EXPECT_EQ(statusOf(answer), QStringLiteral("Rejected"));
    EXPECT_EQ(infoOf(answer), QStringLiteral("The connector is disabled."));
    EXPECT_TRUE(log.contains(QStringLiteral("Reject request to remotely start the transaction. The connector is "
                                            "disabled. Can't start transactions in CP state PendingAccept.")));
}

TEST_F(Operations, CentralTokenStartsWithoutAuthorizeAndStopsByItsIdInAnyCase)
{
    start("central", [](devicemodel::DeviceModel& m) { m.AuthCtrlr.Enabled.SetValue(true, false); });
    // The vehicle is there before the request, so the start does not have to wait for a plug-in.
    vehicle(3);
    const QJsonObject answer = call("RequestStartTransaction", startRequest("CENTRAL-1", "Central"));
    EXPECT_EQ(statusOf(answer), QStringLiteral("Accepted"));
    // The answer comes without an id even though the vehicle is connected; the CSMS learns of the
    // transaction through the Started event that follows, tied to its request by remoteStartId.
    EXPECT_FALSE(answer.contains(QStringLiteral("transactionId")));
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_EQ(started.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("RemoteStart"));
    EXPECT_EQ(started.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("remoteStartId")).toInt(),
              11);
    // Looked for after the Started event, when an Authorize for this token would already have gone
    // out.
    EXPECT_TRUE(sent("Authorize", 300).isEmpty());
    ASSERT_TRUE(cp->Connector().HasTransaction());
    const QString id = cp->Connector().GetTransactionId();

    // The wrong id has to be tried first, while there is still a transaction that it could stop by
    // mistake.
    EXPECT_EQ(statusOf(call("RequestStopTransaction", QStringLiteral(R"({"transactionId":"other"})"))),
              QStringLiteral("Rejected"));
    EXPECT_TRUE(cp->Connector().HasTransaction());
    // The id goes back in upper case, so a case-sensitive comparison would refuse this stop if the
    // id holds lower-case letters.
    EXPECT_EQ(statusOf(call("RequestStopTransaction", QStringLiteral(R"({"transactionId":"%1"})").arg(id.toUpper()))),
              QStringLiteral("Accepted"));
    QJsonObject ended;
    // Other transaction events may come before Ended, so up to four are read. On an empty object
    // eventType reads as an empty string, which keeps the loop going, and the bound makes a
    // missing Ended fail the test instead of blocking it.
    for (int i = 0; i < 4 && ended.value(QStringLiteral("eventType")).toString() != QLatin1String("Ended"); ++i)
        ended = sent("TransactionEvent");
    EXPECT_EQ(ended.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("stoppedReason")).toString(),
              QStringLiteral("Remote"));
}

TEST_F(Operations, TokenOtherThanCentralIsAuthorizedFirstAndStartsOnAcceptance)
{
    start("authorize", [](devicemodel::DeviceModel& m) {
        m.AuthCtrlr.Enabled.SetValue(true, false);
        setTxStartPoint(m, "Authorized");
    });
    vehicle(3);
    // The CSMS's answer is set before the request, because the station sends its Authorize as a
    // result of that request.
    authorizeWith("Accepted", "Welcome");
    // Accepted here only says that the request was taken. The verdict on the token comes later
    // with the Authorize answer, and the next test gets the same Accepted for a token that is then
    // rejected.
    EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest("TAG-1", "ISO14443"))), QStringLiteral("Accepted"));
    const QJsonObject authorize = sent("Authorize");
    EXPECT_EQ(authorize.value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString(),
              QStringLiteral("TAG-1"));
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_TRUE(cp->Connector().HasTransaction());
    // The CSMS's verdict is cached for the token.
    ocpp2::type::IdToken token;
    token.idToken = QStringLiteral("TAG-1");
    token.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    ocpp2::type::AuthorizationData entry;
    // Only the presence of an entry is checked; its content is not compared.
    EXPECT_TRUE(cp->AuthCache().Find(token, entry));
    EXPECT_FALSE(errors.isActive(AuthorizationFailed));
    EXPECT_EQ(hub->GetPersonalMessage(), QStringLiteral("Welcome"));
}

TEST_F(Operations, RejectedTokenRaisesTheTroubleCodeAndStartsNothing)
{
    start("rejected", [](devicemodel::DeviceModel& m) {
        m.AuthCtrlr.Enabled.SetValue(true, false);
        setTxStartPoint(m, "Authorized");
    });
    authorizeWith("Invalid");
    EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest("TAG-X", "ISO14443"))), QStringLiteral("Accepted"));
    EXPECT_FALSE(sent("Authorize").isEmpty());
    // The request has already been answered when the verdict arrives, so the trouble code has to
    // be waited for.
    EXPECT_TRUE(stationtest::waitFor([&] { return errors.isActive(AuthorizationFailed); }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("Received Authorization response Invalid for token \"TAG-X\"")));
    EXPECT_FALSE(cp->Connector().HasTransaction());
    // With the start point Authorized, an accepted token opens a transaction even without a
    // vehicle, as AnEarlierTransactionsAnswerJudgesNoStart shows. The silence here therefore comes
    // from the verdict and not from the missing vehicle.
    EXPECT_TRUE(sent("TransactionEvent", 300).isEmpty());
}

TEST_F(Operations, RemoteStartWithoutAuthorizedStartPointWaitsForThePlugIn)
{
    // Unlike the two tests before, this one does not set the start point to Authorized, so the
    // accepted token alone must not open a transaction.
    start("delayed", [](devicemodel::DeviceModel& m) { m.AuthCtrlr.Enabled.SetValue(true, false); });
    EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest("TAG-1", "ISO14443"))), QStringLiteral("Accepted"));
    EXPECT_FALSE(sent("Authorize").isEmpty());
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->Permira().IsAuthorized(); }, 3000));
    // Gives a transaction that was wrongly started on authorization time to show before its
    // absence is checked.
    settle();
    EXPECT_FALSE(cp->Connector().HasTransaction());
    EXPECT_TRUE(log.contains(QStringLiteral("Wait for cable to be plugged in.")));

    vehicle(3);
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    // The plug-in sets the start off, but the reason stays RemoteStart and the remoteStartId 11 is
    // kept over the wait. A plug-in without a remote start reports CablePluggedIn instead.
    EXPECT_EQ(started.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("RemoteStart"));
    EXPECT_EQ(started.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("remoteStartId")).toInt(),
              11);
    EXPECT_TRUE(log.contains(QStringLiteral("Aready authorized but delayed plugged in car. Start transaction now.")));
}

TEST_F(Operations, ChargingWithoutATokenIsHeldBackUnderTheCalibrationLaw)
{
    start("ready");
    // Authorization is off: plugging in starts a transaction without a token, which may charge.
    vehicle(3);
    EXPECT_EQ(sent("TransactionEvent").value(QStringLiteral("triggerReason")).toString(),
              QStringLiteral("CablePluggedIn"));
    EXPECT_TRUE(stationtest::waitFor([&] { return hub->IsChargingAllowed(); }, 3000));

    // Under the calibration law the next verdict of the CSMS holds it back; without, it charges again.
    const auto verdict = [&] {
        EXPECT_EQ(statusOf(call("TriggerMessage", QStringLiteral(R"({"requestedMessage":"TransactionEvent"})"))),
                  QStringLiteral("Accepted"));
        EXPECT_FALSE(sent("TransactionEvent").isEmpty());
    };
    // The flag must be set before the verdict is asked for, because it is looked at when the
    // answer comes in.
    hub->SetEichrechtEnabled(true);
    verdict();
    EXPECT_TRUE(stationtest::waitFor([&] { return !hub->IsChargingAllowed(); }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("Prevent charging authorization without token, because of Eichrecht")));
    hub->SetEichrechtEnabled(false);
    verdict();
    EXPECT_TRUE(stationtest::waitFor([&] { return hub->IsChargingAllowed(); }, 3000));
}

// The answer to an update that the transaction's stop overtook (the vehicle began to charge and
// left at once) judges no start: it raises no start error (0x402004), which stayed active after
// a plain session on a loaded machine.
TEST_F(Operations, AnUpdateAnsweredAfterTheStopBeganRaisesNoStartError)
{
    start("overtaken");
    // Authorization is off: plugging in starts a transaction without a token.
    vehicle(3);
    ASSERT_EQ(sent("TransactionEvent").value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    // The answer to the Started event has to be processed first. Otherwise the late answer further
    // down could belong to the start and not to the update.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[ChargePointImpl] Transaction started successfully")); }, 3000));
    // Both in one turn of the event loop: the update's answer can only come after the stop.
    vehicle(5);
    vehicle(0);
    const QJsonObject updated = sent("TransactionEvent");
    EXPECT_EQ(updated.value(QStringLiteral("eventType")).toString(), QStringLiteral("Updated"));
    EXPECT_EQ(updated.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("ChargingStateChanged"));
    QJsonObject ended;
    // The Updated event has been read above; further events may still lie between it and Ended.
    for (int i = 0; i < 4 && ended.value(QStringLiteral("eventType")).toString() != QLatin1String("Ended"); ++i)
        ended = sent("TransactionEvent");
    ASSERT_EQ(ended.value(QStringLiteral("eventType")).toString(), QStringLiteral("Ended"));
    // Waits until the late answer has really been handled. Without this the checks for a missing
    // error could pass simply because nothing had arrived yet.
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            return log.contains(QStringLiteral("[ChargePointImpl] TransactionEvent response after the transaction's "
                                               "stop began"));
        },
        3000));
    EXPECT_TRUE(stationtest::waitFor([&] { return !cp->Connector().HasTransaction(); }, 3000));
    settle();
    EXPECT_FALSE(errors.isActive(AuthorizationFailed));
    EXPECT_FALSE(log.contains(QStringLiteral("Transaction couldn't start properly")));
}

// A link that came back delivers the answer to an earlier transaction's event from the stored
// queue while a new transaction waits for its vehicle: it judges nothing of the new one.
TEST_F(Operations, AnEarlierTransactionsAnswerJudgesNoStart)
{
    // The start point Authorized opens the transaction with no vehicle present, which gives the
    // waiting state this test needs.
    start("earlier", [](devicemodel::DeviceModel& m) {
        m.AuthCtrlr.Enabled.SetValue(true, false);
        setTxStartPoint(m, "Authorized");
    });
    authorizeWith("Accepted");
    EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest("TAG-1", "ISO14443"))), QStringLiteral("Accepted"));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return cp->Connector().GetTransactionState() == TransactionState::TransactionOngoingWaitingForCarPlugIn; },
        3000));
    // Lets the answers to the new transaction's own events come in, so that the state compared
    // below can only be changed by the call that follows.
    settle();

    // Calls the handler directly with a message id that belongs to no event of this transaction
    // and with a default-constructed response. Handling it as the start's answer would show in the
    // state, the trouble code or the log.
    cp->OnTransactionEventResponse(cp->Proxy(), QStringLiteral("an-earlier-event"), ocpp2::message::TransactionEventResponse{});
    EXPECT_EQ(cp->Connector().GetTransactionState(), TransactionState::TransactionOngoingWaitingForCarPlugIn);
    EXPECT_FALSE(errors.isActive(AuthorizationFailed));
    EXPECT_FALSE(log.contains(QStringLiteral("Transaction couldn't start properly")));
}

TEST_F(Operations, WhilePendingTheConnectorIsReportedUnavailableOnce)
{
    start("pending-status");
    // The CSMS knows the station's connector as Unavailable from the start: nothing to report.
    vehicle(3);
    // The log line proves that the station noticed the vehicle. Without it, the missing
    // StatusNotification could also mean that the plug-in was never handled.
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("in state PendingAccept => Unavailable")); },
                                     3000));
    vehicle(0);
    settle();
    EXPECT_TRUE(sent("StatusNotification", 300).isEmpty());
}

TEST_F(Operations, RemoteStartHandsItsProfileToTheSeccOnlyOnceTheChecksPassed)
{
    auto& secc = profiletest::seccFakes();
    const QString service = SccDbusInterface::staticInterfaceName();
    ASSERT_TRUE(secc.setServiceRegistered(service, true)) << qPrintable(secc.lastError());
    // The count of 0 expected after the refused start means something only if calls recorded
    // earlier are dropped first.
    ASSERT_TRUE(secc.clearCalls());
    // The reply true stands for the daemon taking the profile; in the refusal test the same
    // profile is rejected because no daemon takes it.
    ASSERT_TRUE(secc.replyWith(service, QStringLiteral("addChargingProfile"), {true}));
    SccDbusInterface proxy(service, QStringLiteral("/"), bus);
    ASSERT_TRUE(proxy.isValid());
    start("profile", [](devicemodel::DeviceModel& m) {
        m.ReservationCtrlr.Enabled.SetValue(true, false);
        m.AuthCtrlr.Enabled.SetValue(true, false);
    });
    // Set before the first remote start, so the count of 0 comes from the failed check and not
    // from a missing interface.
    cp->SetSeccInterface(&proxy);
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    // The reservation is for the token that will start, so both the refused and the accepted start
    // are requests that are entitled to it.
    ASSERT_EQ(statusOf(call("ReserveNow", QStringLiteral(R"({"id":6,"expiryDateTime":"%1","idToken":)"
                                                         R"({"idToken":"CENTRAL-1","type":"Central"}})")
                                              .arg(expiry))),
              QStringLiteral("Accepted"));
    // Refused by a check: the SECC daemon never hears of the profile.
    cp->Model().Connector.Enabled.SetValue(false, false);
    EXPECT_EQ(statusOf(call("RequestStartTransaction",
                            startRequest("CENTRAL-1", "Central", withProfile(QLatin1String(kTxProfile))))),
              QStringLiteral("Rejected"));
    // Enabled again before the second request, which is otherwise identical; the connector is the
    // only difference between refusal and acceptance.
    cp->Model().Connector.Enabled.SetValue(true, false);
    EXPECT_EQ(secc.callCount(service, QStringLiteral("addChargingProfile")), 0);
    EXPECT_TRUE(cp->Connector().GetReservation().IsActive());

    EXPECT_EQ(statusOf(call("RequestStartTransaction",
                            startRequest("CENTRAL-1", "Central", withProfile(QLatin1String(kTxProfile))))),
              QStringLiteral("Accepted"));
    // At least one call is required; the exact number is left open.
    EXPECT_GE(secc.callCount(service, QStringLiteral("addChargingProfile")), 1);
    vehicle(3);
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    // The reservation is used by the start, not removed.
    EXPECT_EQ(started.value(QStringLiteral("reservationId")).toInt(), 6);
    EXPECT_TRUE(sent("ReservationStatusUpdate", 300).isEmpty());
    EXPECT_FALSE(cp->Connector().GetReservation().IsActive());
    // Takes the service off the bus again, so that a later test does not find the daemon there.
    ASSERT_TRUE(secc.setServiceRegistered(service, false));
}

namespace {

// One way of starting on the same reservation. The used flag decides both whether the Started
// event names the reservation and whether a removal is reported; exactly one of the two is
// expected.
struct RemoteOnReserved
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* token;      // the request's idToken
    // Null leaves the groupIdToken out of the request altogether.
    const char* groupToken; // the request's groupIdToken, if any
    bool used;              // the start carries the reservation, else it was removed first
};

// Adds the parameter to the fixture, so that each token runs through the fixture's setup anew and
// no reservation is carried over from one case to the next.
class RemoteStartOnAReservation : public Operations, public ::testing::WithParamInterface<RemoteOnReserved>
{
};

} // namespace

// A remote start by the reserved token, or by a token of its group, uses the reservation; the
// reserved group token itself as the idToken ends it first as removed.
TEST_P(RemoteStartOnAReservation, UsesItWhenTheConnectorTakesTheToken)
{
    const RemoteOnReserved& c = GetParam();
    start("remotereserved", [](devicemodel::DeviceModel& m) {
        m.ReservationCtrlr.Enabled.SetValue(true, false);
        m.AuthCtrlr.Enabled.SetValue(true, false);
    });
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    // The reservation holds two tokens, CENTRAL-1 as its idToken and GROUP-1 as its group.
    ASSERT_EQ(statusOf(call("ReserveNow", QStringLiteral(R"({"id":8,"expiryDateTime":"%1","idToken":)"
                                                         R"({"idToken":"CENTRAL-1","type":"Central"},)"
                                                         R"("groupIdToken":{"idToken":"GROUP-1","type":"Central"}})")
                                              .arg(expiry))),
              QStringLiteral("Accepted"));
    vehicle(3);
    const QString group = c.groupToken ? QStringLiteral(R"(,"groupIdToken":{"idToken":"%1","type":"Central"})")
                                             .arg(QLatin1String(c.groupToken))
                                       : QString();
    EXPECT_EQ(statusOf(call("RequestStartTransaction", startRequest(c.token, "Central", group))),
              QStringLiteral("Accepted"));
    const QJsonObject started = sent("TransactionEvent");
    EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_EQ(started.contains(QStringLiteral("reservationId")), c.used);
    // Where no removal is expected the short wait confirms the silence; where one is expected the
    // wait is much longer, as the message then has to arrive.
    const QJsonObject ended = sent("ReservationStatusUpdate", c.used ? 300 : 8000);
    EXPECT_EQ(ended.isEmpty(), c.used);
    if (!c.used)
        EXPECT_EQ(ended.value(QStringLiteral("reservationUpdateStatus")).toString(), QStringLiteral("Removed"));
    // Holds for both outcomes, since the reservation is spent whether the start used it or removed
    // it.
    EXPECT_FALSE(cp->Connector().GetReservation().IsActive());
}

// CENTRAL-1 matches the reserved idToken directly. CENTRAL-2 does not, but its group GROUP-1
// equals the reserved group, so it may use the reservation as well. GROUP-1 sent as the idToken
// without a group starts too, but its Started event has no reservationId and the reservation is
// reported as Removed.
INSTANTIATE_TEST_SUITE_P(Tokens, RemoteStartOnAReservation,
                         ::testing::Values(RemoteOnReserved{"ReservedToken", "CENTRAL-1", nullptr, true},
                                           RemoteOnReserved{"GroupMember", "CENTRAL-2", "GROUP-1", true},
                                           RemoteOnReserved{"GroupTokenItself", "GROUP-1", nullptr, false}),
                         [](const ::testing::TestParamInfo<RemoteOnReserved>& info) { return info.param.name; });
