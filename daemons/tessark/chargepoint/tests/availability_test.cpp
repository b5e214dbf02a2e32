// The operational state of the EVSE, resets, the cable lock and reservations against the
// strict CSMS.

#include "OperationsFixture.h"
#include "stationtest/ReservationCases.h"

#include "readers/CDBICanSync.h"
#include "standin/StandinClient.h"

#include <QJsonArray>

#include <QDateTime>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;


// First sends requests to an idle connector, then one during a transaction. The table's rows run
// on the same station and build on each other, so their order matters.
TEST_F(Operations, ChangeAvailabilityActsOnTheOneConnectorOnly)
{
    start("availability");
    struct Case
    {
        const char* name;
        const char* request;
        // Called with true before the request and with false after it, so it has to undo whatever
        // it set up.
        std::function<void(bool)> condition;
        const char* answer;
        bool enabledAfter;
        const char* reported; // the StatusNotification that follows, if any
    };
    const auto none = [](bool) {};
    // The first five rows are refused and leave the connector enabled. The sixth disables it and
    // the seventh enables it again, which gives the transaction part below a working connector.
    const std::vector<Case> cases = {
        {"another EVSE", R"({"operationalStatus":"Inoperative","evse":{"id":2}})", none, "Rejected", true, nullptr},
        {"another connector", R"({"operationalStatus":"Inoperative","evse":{"id":1,"connectorId":2}})", none,
         "Rejected", true, nullptr},
        {"negative EVSE", R"({"operationalStatus":"Inoperative","evse":{"id":-1}})", none, "Rejected", true, nullptr},
        {"negative connector", R"({"operationalStatus":"Inoperative","evse":{"id":1,"connectorId":-1}})", none,
         "Rejected", true, nullptr},
        {"firmware downloading", R"({"operationalStatus":"Inoperative"})",
         [&](bool on) { hub->SetUpdateState(on ? 10 : 0); }, "Rejected", true, nullptr},
        {"station inoperative", R"({"operationalStatus":"Inoperative"})", none, "Accepted", false, "Unavailable"},
        {"connector operative", R"({"operationalStatus":"Operative","evse":{"id":1,"connectorId":1}})", none,
         "Accepted", true, "Available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.condition(true);
        EXPECT_EQ(statusOf(call("ChangeAvailability", QLatin1String(c.request))), QLatin1String(c.answer));
        c.condition(false);
        EXPECT_EQ(cp->Model().Connector.Enabled.Value(), c.enabledAfter);
        // Each read takes the next report from the CSMS. A report wrongly sent by a refused row
        // would therefore be read in place of a later one, and one would be left over for the
        // check after the loop.
        if (c.reported) {
            EXPECT_EQ(sent("StatusNotification").value(QStringLiteral("connectorStatus")).toString(),
                      QLatin1String(c.reported));
        }
    }
    // The sixth row named no EVSE, yet only the connector was changed. Had it made the station
    // itself unavailable, the seventh row, which addresses just the connector, would not have
    // brought the station back.
    EXPECT_EQ(cp->Model().ChargingStation.AvailabilityState.Value(), ocpp2_enum_decl::ConnectorStatusEnum::Available);
    EXPECT_TRUE(sent("StatusNotification", 300).isEmpty());

    // During a transaction (free charging, started on plug-in) the change waits for the vehicle to leave.
    vehicle(3);
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->Connector().HasTransaction(); }, 3000));
    // The same request was Accepted and carried out at once in the table; the running transaction
    // turns the answer into Scheduled and leaves the connector enabled for now.
    EXPECT_EQ(statusOf(call("ChangeAvailability", QStringLiteral(R"({"operationalStatus":"Inoperative"})"))),
              QStringLiteral("Scheduled"));
    EXPECT_TRUE(cp->Model().Connector.Enabled.Value());
    EXPECT_TRUE(cp->IsAvailabilityChangeScheduled());
    // Called directly, so the test need not act out the vehicle's departure. The change takes
    // effect within the call, as the two checks after it show.
    cp->CarryOutScheduledAvailabilityChange();
    EXPECT_FALSE(cp->Model().Connector.Enabled.Value());
    EXPECT_EQ(cp->Connector().GetStatus(), ocpp2_enum_decl::ConnectorStatusEnum::Unavailable);
}

TEST_F(Operations, ResetRefusesWhatItCannotDoAndAnImmediateOneShutsDown)
{
    // The system controller's stand-in records the reboot.
    standin::StandinClient sim;
    // Started before the station, so that the reboot request at the end has a receiver that
    // records it.
    ASSERT_TRUE(sim.start()) << qPrintable(sim.lastError());
    start("reset", [](devicemodel::DeviceModel& m) { m.AuthCtrlr.Enabled.SetValue(false, false); });
    // A null reasonCode becomes an empty QLatin1String, so those rows expect an answer without a
    // reason code.
    struct Case
    {
        const char* name;
        const char* request;
        std::function<void(bool)> condition;
        const char* answer;
        const char* reasonCode;
    };
    // Makes a condition for a download at the given percentage; switching it off puts the update
    // state back to 0 and the progress to -1.
    const auto download = [&](int percent) {
        // percent is captured by value because the returned function runs after this outer call,
        // and its parameter, have gone.
        return [this, percent](bool on) {
            hub->SetUpdateOngoing(on);
            hub->SetUpdateState(on ? 10 : 0);
            hub->SetUpdateDownloadProgress(on ? percent : -1);
        };
    };
    // The second row takes the power controller away for one request and then hands back the
    // fixture's own. Left at null, the accepted reset further down could not reach the reboot
    // call.
    const std::vector<Case> cases = {
        {"one EVSE", R"({"type":"Immediate","evseId":1})", [](bool) {}, "Rejected", "UnsupportedParam"},
        {"no power controller", R"({"type":"Immediate"})",
         [&](bool on) { cp->SetPowerController(on ? nullptr : power.get()); }, "Rejected", "InternalError"},
        {"download at 95 %", R"({"type":"Immediate"})", download(95), "Rejected", nullptr},
        {"installing", R"({"type":"Immediate"})",
         [&](bool on) {
             hub->SetUpdateOngoing(on);
             hub->SetUpdateState(on ? 6 : 0);
         },
         "Rejected", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.condition(true);
        const QJsonObject answer = call("Reset", QLatin1String(c.request));
        // Undone before the checks, so that the next row starts from an undisturbed station
        // whatever this one's outcome was.
        c.condition(false);
        EXPECT_EQ(statusOf(answer), QLatin1String(c.answer));
        EXPECT_EQ(reasonCodeOf(answer), QLatin1String(c.reasonCode));
        // A refused reset must not leave normal operation; the next row's request depends on that
        // too.
        EXPECT_EQ(cp->GetState(), S::NormalOp);
    }

    // The same condition that was refused at 95 % is accepted at 50 %, so a running download alone
    // does not block a reset. It is left switched on, since the station is shutting down from
    // here.
    download(50)(true);
    EXPECT_EQ(statusOf(call("Reset", QStringLiteral(R"({"type":"Immediate"})"))), QStringLiteral("Accepted"));
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    // The reason is stored before the reboot so that it outlives it. An immediate reset leaves
    // RemoteReset, while the scheduled one in the next test leaves ScheduledReset.
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason.get<std::string>(), "RemoteReset");
    // From here on this name hides the power controller whose get() the table above used.
    const QString power = QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName());
    ASSERT_TRUE(sim.waitForCalls(power, QStringLiteral("requestReboot"), 1, 3000));
    const QJsonArray reboots = sim.calls(power, QStringLiteral("requestReboot"));
    // The wait above is over once a first call is recorded; this makes sure that there was just
    // one, and that index 0 exists.
    ASSERT_EQ(reboots.size(), 1);
    EXPECT_EQ(reboots[0].toObject().value(QStringLiteral("args")).toArray().at(0).toInt(), 3);

    // An authorization that arrives now is taken back at once.
    ocpp2::type::AuthorizationData token;
    // The station is already in ShuttingDown, so this token arrives too late to start anything.
    token.idToken.idToken = QStringLiteral("LATE");
    token.idToken.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    cp->AuthorizeToken(token, false);
    // The grant and its withdrawal are separate steps, so the log line is awaited first.
    // IsAuthorized() alone would also be false if the token had simply been ignored.
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("Deauthorze trigger=ResetCommand, reason=ImmediateReset")); }, 2000));
    EXPECT_FALSE(cp->Permira().IsAuthorized());
}

// The reset is accepted as Scheduled, must stay pending while the transaction runs, and must then
// happen with no further request once the transaction has ended.
TEST_F(Operations, OnIdleResetDuringATransactionRebootsOnlyAfterItEnded)
{
    start("onidle");
    // Authorization is off: plugging in starts a free-charging transaction.
    vehicle(3);
    const QJsonObject started = sent("TransactionEvent");
    ASSERT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
    EXPECT_EQ(started.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("CablePluggedIn"));
    EXPECT_EQ(statusOf(call("Reset", QStringLiteral(R"({"type":"OnIdle"})"))), QStringLiteral("Scheduled"));
    EXPECT_TRUE(cp->IsResetScheduled());
    // Ticks pass with the transaction running.
    skewMs += 5000;
    // Waits out the full 1600 ms when all is well, since success here means that the state is not
    // reached.
    EXPECT_FALSE(waitState(S::ShuttingDown, 1600));
    // Read while the transaction is still running, because the stop request has to name it.
    const QString id = cp->Connector().GetTransactionId();
    EXPECT_EQ(statusOf(call("RequestStopTransaction", QStringLiteral(R"({"transactionId":"%1"})").arg(id))),
              QStringLiteral("Accepted"));
    // Nothing but the end of the transaction has changed since the wait above, so that is what
    // lets the pending reset go ahead.
    EXPECT_TRUE(waitState(S::ShuttingDown, 10000));
    EXPECT_FALSE(cp->Connector().HasTransaction());
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason.get<std::string>(), "ScheduledReset");
}

TEST_F(Operations, UnlockConnectorAnswersFromTheStoreTheConnectorOrTheCoprocessor)
{
    // The co-processor reader runs, but the co-processor itself is not on the bus.
    auto reader = std::make_unique<CDBICanSync>(*hub);
    // Taken before the move, which leaves reader empty. The start function below works through
    // this pointer, while the hub has taken over the ownership.
    CDBICanSync* raw = reader.get();
    hub->InstallReader(EReader::ICan, std::move(reader), [raw] { raw->Init(); });
    hub->StartSyncThreads();
    start("unlock");
    const QString request = QStringLiteral(R"({"evseId":%1,"connectorId":1})");
    // UnlockFailed is expected twice, for different reasons: here no socket lock is configured,
    // and further down it is configured but the co-processor does not respond.
    hub->SetSocketLockConfigured(false);
    EXPECT_EQ(statusOf(call("UnlockConnector", request.arg(1))), QStringLiteral("UnlockFailed"));
    hub->SetSocketLockConfigured(true);
    // Ids outside the one EVSE and its connector leave the lock alone.
    for (const char* other : {R"({"evseId":2,"connectorId":1})", R"({"evseId":-1,"connectorId":1})",
                              R"({"evseId":1,"connectorId":-1})"}) {
        SCOPED_TRACE(other);
        // With the lock configured, a request that got past the id check would give UnlockFailed,
        // as the valid ids do next. UnknownConnector thus shows that the ids were judged first.
        EXPECT_EQ(statusOf(call("UnlockConnector", QLatin1String(other))), QStringLiteral("UnknownConnector"));
    }
    EXPECT_EQ(statusOf(call("UnlockConnector", request.arg(1))), QStringLiteral("UnlockFailed"));

    vehicle(3);
    ASSERT_TRUE(stationtest::waitFor([&] { return cp->Connector().HasTransaction(); }, 3000));
    // The co-processor is still absent, so this answer instead of UnlockFailed shows that the
    // transaction is checked before the lock is tried.
    EXPECT_EQ(statusOf(call("UnlockConnector", request.arg(1))), QStringLiteral("OngoingAuthorizedTransaction"));
    // Pairs with StartSyncThreads() above; the reader's threads end before the fixture is torn
    // down.
    hub->StopSyncThreads();
}

TEST_F(Operations, ReservationPutsItsTokenIntoTheCacheAndReportsItsEnd)
{
    start("reserve", [](devicemodel::DeviceModel& m) { m.ReservationCtrlr.Enabled.SetValue(true, false); });
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(600);
    // A template for the request: %1 is the reservation id and %2 the expiry time.
    const QString reserve = QStringLiteral(
        R"({"id":%1,"expiryDateTime":"%2","idToken":{"idToken":"TAG-R","type":"ISO14443"},"evseId":1,)"
        R"("groupIdToken":{"idToken":"GROUP","type":"Central"}})");
    EXPECT_EQ(statusOf(call("ReserveNow", reserve.arg(9).arg(expiry.toString(Qt::ISODate)))),
              QStringLiteral("Accepted"));
    EXPECT_EQ(sent("StatusNotification").value(QStringLiteral("connectorStatus")).toString(),
              QStringLiteral("Reserved"));
    ocpp2::type::IdToken token;
    // Reserved as TAG-R and looked up in lower case: the cache must find a token whatever its
    // letter case.
    token.idToken = QStringLiteral("tag-r");
    token.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
    ocpp2::type::AuthorizationData cached;
    ASSERT_TRUE(cp->AuthCache().Find(token, cached));
    ASSERT_TRUE(cached.idTokenInfo);
    EXPECT_EQ(cached.idTokenInfo->status, ocpp2_enum_decl::AuthorizationStatusEnum::Accepted);
    // Compared in whole seconds because Qt::ISODate writes no milliseconds: an expiry at
    // 12:00:00.734 is sent as 12:00:00.
    EXPECT_EQ(cached.idTokenInfo->cacheExpiryDateTime.m_time.toSecsSinceEpoch(), expiry.toSecsSinceEpoch());
    // The cached acceptance is limited to the reserved EVSE.
    EXPECT_EQ(cached.idTokenInfo->evseId, std::vector<std::int32_t>{1});
    ASSERT_TRUE(cached.idTokenInfo->groupIdToken);
    EXPECT_EQ(QString(cached.idTokenInfo->groupIdToken->idToken), QStringLiteral("GROUP"));

    EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))), QStringLiteral("Accepted"));
    const QJsonObject ended = sent("ReservationStatusUpdate");
    EXPECT_EQ(ended.value(QStringLiteral("reservationId")).toInt(), 9);
    EXPECT_EQ(ended.value(QStringLiteral("reservationUpdateStatus")).toString(), QStringLiteral("Removed"));
    // The first cancellation removed the reservation, so the same id is now unknown.
    EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))), QStringLiteral("Rejected"));
}

namespace {

using stationtest::Comes;
using stationtest::Held;
using stationtest::HoldCase;

// Each parameter pairs a status that the connector takes on while reserved with what comes next: a
// cancellation or one of the presented identities.
class ReservationHolds : public Operations, public ::testing::WithParamInterface<HoldCase>
{
protected:
    // Into the status; back out of it (the vehicle stays for a start on a plugged-in connector).
    void enter(Held held)
    {
        // Reserved returns at once, because the test has read that report already and no further
        // one would come. The other statuses are brought about and their report is read, so that
        // the next report read is a new one.
        switch (held) {
        case Held::Reserved: return;
        case Held::PluggedIn: vehicle(3); break;
        case Held::Faulted: vehicle(2); break;
        case Held::Unavailable:
            ASSERT_EQ(statusOf(call("ChangeAvailability", QStringLiteral(R"({"operationalStatus":"Inoperative"})"))),
                      QStringLiteral("Accepted"));
            break;
        }
        // Indexed by the value of held, so the order must follow the enumerators. The first entry
        // only keeps the positions right, as Reserved has returned above.
        const char* expected[] = {"Reserved", "Occupied", "Faulted", "Unavailable"};
        ASSERT_EQ(sent("StatusNotification").value(QStringLiteral("connectorStatus")).toString(),
                  QLatin1String(expected[static_cast<int>(held)]));
    }
    // Undoes enter() but does not read the report that follows; the caller does, because the
    // expected status depends on whether the reservation still stands.
    void leave(Held held)
    {
        switch (held) {
        case Held::Reserved: return;
        case Held::PluggedIn:
        case Held::Faulted: vehicle(0); return;
        case Held::Unavailable:
            ASSERT_EQ(statusOf(call("ChangeAvailability", QStringLiteral(R"({"operationalStatus":"Operative"})"))),
                      QStringLiteral("Accepted"));
            return;
        }
    }
    // Takes the next status report, so each call moves on by one. If none arrives in time the
    // result is empty and the comparison in the test fails.
    QString reported() { return sent("StatusNotification").value(QStringLiteral("connectorStatus")).toString(); }
};

} // namespace

// A reservation holds in every connector status until it is used by its token (or its group)
// or cancelled: a plugged-in vehicle's own identity or another card starts nothing on it.
TEST_P(ReservationHolds, UntilItsTokenUsesItOrTheCsmsCancelsIt)
{
    const auto [held, comes] = GetParam();
    start("holds", [](devicemodel::DeviceModel& m) {
        m.ReservationCtrlr.Enabled.SetValue(true, false);
        // With authorization off, plugging in would start a free-charging transaction, as in the
        // on-idle reset test, and the reservation would never be put to the test.
        m.AuthCtrlr.Enabled.SetValue(true, false);
    });
    // Names the same group as the reservation below, so that a card of that group can count as the
    // reservation's own.
    csms->write(QStringLiteral("GROUP %1 GROUP-1").arg(identity).toUtf8());
    const QString expiry = QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate);
    ASSERT_EQ(statusOf(call("ReserveNow", QStringLiteral(R"({"id":9,"expiryDateTime":"%1","evseId":1,)"
                                                         R"("idToken":{"idToken":"TAG-R","type":"ISO14443"},)"
                                                         R"("groupIdToken":{"idToken":"GROUP-1","type":"Central"}})")
                                              .arg(expiry))),
              QStringLiteral("Accepted"));
    // A connector whose status also changed while the station was offline is reported twice
    // at the boot; the second report may come after the reservation's call.
    QString reserved = reported();
    if (reserved == QLatin1String("Available"))
        reserved = reported();
    ASSERT_EQ(reserved, QStringLiteral("Reserved"));
    enter(held);
    // The assertions in enter() only return from enter(), so the test has to stop itself here.
    if (HasFatalFailure())
        return;

    if (comes == Comes::Cancel) {
        EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))),
                  QStringLiteral("Accepted"));
        const QJsonObject ended = sent("ReservationStatusUpdate");
        EXPECT_EQ(ended.value(QStringLiteral("reservationId")).toInt(), 9);
        EXPECT_EQ(ended.value(QStringLiteral("reservationUpdateStatus")).toString(), QStringLiteral("Removed"));
        leave(held);
        // One read fits all four statuses. From Reserved the cancellation itself frees the
        // connector; from the others it brings no report, and the first one follows leave().
        EXPECT_EQ(reported(), QStringLiteral("Available"));
        EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))),
                  QStringLiteral("Rejected"));
        return;
    }

    // Indexed by the value of comes, so the order must follow the enumerators of Comes. The
    // cancellation has returned above and presents nothing.
    const char* const identities[] = {"", "TAG-R", "GRP-7", "TAG-O", "AA:BB:CC:DD:EE:FF"};
    const QString presented = QLatin1String(identities[static_cast<int>(comes)]);
    cp->onTagInfo(presented);
    const bool itsOwn = comes == Comes::ReservedCard || comes == Comes::GroupCard;
    // The reservation's own card or group card can start only from these two statuses. A faulted
    // or unavailable connector refuses even them, which the part below covers.
    if (itsOwn && (held == Held::Reserved || held == Held::PluggedIn)) {
        // The card was presented with no vehicle there, so the start still needs the cable; in the
        // PluggedIn case the vehicle is already connected.
        if (held == Held::Reserved)
            vehicle(3);
        const QJsonObject started = sent("TransactionEvent");
        EXPECT_EQ(started.value(QStringLiteral("eventType")).toString(), QStringLiteral("Started"));
        // The transaction carries the card that was presented. A group card starts it as GRP-7,
        // not as the reserved TAG-R.
        EXPECT_EQ(started.value(QStringLiteral("idToken")).toObject().value(QStringLiteral("idToken")).toString(),
                  presented);
        EXPECT_EQ(started.value(QStringLiteral("reservationId")).toInt(), 9) << "used, not removed";
        EXPECT_TRUE(sent("ReservationStatusUpdate", 300).isEmpty());
        // Using the reservation consumed it, so nothing is left to cancel.
        EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))),
                  QStringLiteral("Rejected"));
        return;
    }
    // Another identity is refused for the reservation in every status, its own for the status.
    const QString refusal = itsOwn ? QStringLiteral("Cannot start transaction while connector state is")
                                   : QStringLiteral("because a reservation was made for another token");
    EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(refusal); }, 8000)) << qPrintable(presented);
    EXPECT_FALSE(cp->Connector().HasTransaction());
    // A refusal must not cost the holder the reservation.
    EXPECT_TRUE(cp->Connector().GetReservation().IsActive());
    leave(held);
    // With the reservation still active the connector goes back to Reserved, not to Available. If
    // it was Reserved all along, nothing changed and there is no report to read.
    if (held != Held::Reserved)
        EXPECT_EQ(reported(), QStringLiteral("Reserved"));
    // Accepted here, where a used or removed reservation gives Rejected: the CSMS can still cancel
    // what the refused identity left in place.
    EXPECT_EQ(statusOf(call("CancelReservation", QStringLiteral(R"({"reservationId":9})"))),
              QStringLiteral("Accepted"));
    EXPECT_TRUE(sent("TransactionEvent", 300).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReservationHolds, stationtest::holdCases(), stationtest::holdCaseName);

// A status taken before the boot (the vehicle plugged in while the link was still down) goes
// once the boot is accepted, and normal operation does not report the same status again: the
// CSMS would read the second as the connector's next change.
TEST_F(Operations, AStatusTakenBeforeTheBootIsReportedOnce)
{
    start(
        "statusqueued",
        [](devicemodel::DeviceModel& m) {
            // Keeps the plugged-in vehicle from starting a free-charging transaction, so that the
            // connector status is all there is to report.
            m.AuthCtrlr.Enabled.SetValue(true, false);
            // Kept for the CSMS while the link is down.
            m.OCPPCommCtrlr.QueueAllMessages.SetValue(true, false);
        },
        false);
    vehicle(3);
    // The status has to change while the station is still offline, so the link is brought up only
    // after this line is logged.
    ASSERT_TRUE(
        stationtest::waitFor([&] { return log.contains(QStringLiteral("in state Offline => Occupied")); }, 3000));
    // The direct call has finished before the next line runs. The queued one needs the event loop
    // and so runs during the wait for CONNECT below.
    QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::DirectConnection);
    QMetaObject::invokeMethod(&gateway, "onTimer", Qt::QueuedConnection);
    ASSERT_FALSE(line("CONNECT").isEmpty());
    ASSERT_TRUE(waitState(S::NormalOp));
    // The kept status had its try while the link was down: it goes again once its time-out
    // (the profile's 5 s) has passed.
    EXPECT_EQ(sent("StatusNotification", 20000).value(QStringLiteral("connectorStatus")).toString(),
              QStringLiteral("Occupied"));
    // A request the station makes after normal operation began comes after every report of it.
    EXPECT_EQ(statusOf(call("TriggerMessage", QStringLiteral(R"({"requestedMessage":"Heartbeat"})"))),
              QStringLiteral("Accepted"));
    // Serves as an end mark: messages on one connection arrive in order, so a second status report
    // sent before the heartbeat has been received by now.
    ASSERT_FALSE(line("Heartbeat ").isEmpty());
    // Counts the report that was read above as well, so one means that it was never repeated.
    EXPECT_EQ(csms->linesStartingWith(identity + QStringLiteral(" StatusNotification ")).size(), 1)
        << qPrintable(csms->linesStartingWith(identity + QLatin1Char(' ')).join('\n'));
}
