// The transaction state machine: start, events, stops, responses and recovery.

#include "TransactionFixture.h"
#include "TotalsDouble.h"

#include <QEventLoop>
#include <QTimer>

namespace {

using namespace txtest;
using Transaction = txtest::TransactionTest;

// A whole transaction with the vehicle already plugged in. The two events share one transaction
// id, and seqNo counts from 0 within it.
TEST_F(Transaction, PluggedStartSendsStartedWithReadingThenStopSendsEnded)
{
    sm->Init();
    startPlugged("RemoteStart");
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Started");
    EXPECT_EQ(sent[0].at("triggerReason"), "RemoteStart");
    EXPECT_EQ(sent[0].at("seqNo"), 0);
    EXPECT_EQ(sent[0].at("offline"), false);
    EXPECT_EQ(sent[0].at("evse"), json({{"connectorId", 1}, {"id", 1}}));
    EXPECT_EQ(sent[0].at("transactionInfo").at("chargingState"), "EVConnected");
    EXPECT_EQ(sent[0].at("meterValue").size(), 1u);
    const std::string id = sent[0].at("transactionInfo").at("transactionId");
    // The length of a UUID text with its dashes and without braces.
    EXPECT_EQ(id.size(), 36u);
    // The record kept for recovery is not a copy of the event just sent: once Started is out, it
    // already reads Updated.
    EXPECT_EQ(saved().at("eventType"), "Updated");
    // Entry actions that move on at once signal only the state they end in.
    EXPECT_EQ(states, (std::vector<TS>{TS::TransactionStartingMetering, TS::TransactionOngoingCarPluggedIn}));

    // With EVDisconnected as the reason, one settle() is enough to reach Idle. Stops with a reason
    // such as Remote or Local need handlingTransactionEventEnded() calls first, as later tests
    // show.
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("eventType"), "Ended");
    EXPECT_EQ(sent[1].at("seqNo"), 1);
    EXPECT_EQ(sent[1].at("transactionInfo").at("transactionId"), id);
    EXPECT_EQ(sent[1].at("transactionInfo").at("stoppedReason"), "EVDisconnected");
    EXPECT_FALSE(sent[1].contains("idToken"));
    // The end reading, then the cached start reading.
    EXPECT_EQ(sent[1].at("meterValue").size(), 2u) << sent[1].dump();
    // With the record gone, a restart finds nothing to recover. The second Stop is refused because
    // no transaction runs any more.
    EXPECT_TRUE(saved().is_null());
    EXPECT_FALSE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
}

// A start reading that the meter answered but that holds no sampled value (the vehicle's state
// of charge still unknown) starts the transaction; only a missing reading ends it.
TEST_F(Transaction, StartReadingWithoutSampledValuesStillStarts)
{
    // The state of charge is the only value asked for at the start, so an unknown one (-1, below)
    // leaves the reading without a sampled value.
    ASSERT_TRUE(sampled.TxStartedMeasurands.SetValueFromString(QStringLiteral("SoC"), true));
    sm->Init();
    V2GStatus status;
    status.v2gState = 3;
    status.soc = -1;
    hub->SetV2GStatus(status);
    ASSERT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionOngoingCarPluggedIn);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Started");
    // The key is left out entirely; an empty meterValue array would not pass this check.
    EXPECT_FALSE(sent[0].contains("meterValue")) << sent[0].dump();
    EXPECT_FALSE(log.contains(QStringLiteral("No measurement available for start transaction.")));
}

TEST_F(Transaction, CableNeverPluggedInEndsWithOnlyTheEndedEvent)
{
    sm->Init();
    vehicle(0);
    // The second argument is the reservation id. The Ended event checked below does not carry it,
    // though it is the only event this transaction sends.
    ASSERT_TRUE(sm->Start(token("AABB"), 4, Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    // While the cable is out, the start is held back: no Started event goes out yet.
    EXPECT_TRUE(events().empty());
    // The plug-in time-out is 30 s: the tick at 29.9 s changes nothing, the one at exactly 30.0 s
    // ends the transaction.
    advance(29900);
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    advance(100);
    sm->onTimer();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "EVConnectTimeout");
    EXPECT_EQ(sent[0].at("transactionInfo").at("stoppedReason"), "Timeout");
    EXPECT_FALSE(sent[0].contains("reservationId"));
    EXPECT_TRUE(log.contains(QStringLiteral("Timed out waiting for the user to plug in the car cable.")));
}

TEST_F(Transaction, StopWhileStartingSendsNothing)
{
    sm->Init();
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    // Checked without a settle() after Start, so the start reading is still outstanding. A Stop at
    // this point is accepted, but since nothing was announced to the CSMS, no Ended event follows
    // either.
    EXPECT_EQ(sm->GetState(), TS::TransactionStartingMetering);
    EXPECT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(saved().is_null());
}

TEST_F(Transaction, StartRefusedInVehicleStates)
{
    sm->Init();
    // Error, Idle, Active and two values without a name. The other tests start from 0 (Unplugged)
    // and 3 (Established), which are accepted.
    for (const int v2g : {2, 4, 5, 7, -1}) {
        vehicle(v2g);
        EXPECT_FALSE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt)) << v2g;
        EXPECT_EQ(sm->GetState(), TS::Idle) << v2g;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot start new charging transaction during V2G state Active")));
}

TEST_F(Transaction, StartBeforeInitFallsBackToIdleWhenAuthorizationEnabled)
{
    ASSERT_TRUE(auth.Enabled.SetValueFromString(QStringLiteral("true"), true));
    vehicle(0);
    // Init() has not run. Start returns true although the machine is back in Idle afterwards, so
    // the return value alone does not tell that a transaction is running.
    EXPECT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_EQ(states, std::vector<TS>{TS::Idle}) << "only the state it ends in";
}

TEST_F(Transaction, UserStopWaitsForPilotToLeaveC)
{
    sm->Init();
    startPlugged();
    // Puts the pilot in state C2, which holds back the end reading after a user's stop until the
    // pilot leaves C.
    hub->SetEvseState(5);
    ASSERT_TRUE(sm->Stop(Trigger::RemoteStop, Reason::Remote, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering);
    // The handler is called by hand in place of its timer. It can come while the pilot is still in
    // C, and then it must not take the end reading.
    sm->handlingTransactionEventEnded();
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering) << "still in C2";
    hub->SetEvseState(2);
    sm->handlingTransactionEventEnded(); // leaves C: the 2 s settle starts
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMetering);
    sm->handlingTransactionEventEnded(); // the settle ran out: the end reading
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_EQ(events().back().at("eventType"), "Ended");
}

TEST_F(Transaction, ResponsesOnlyForOwnMessagesAndRefusedTokenStops)
{
    sm->Init();
    startPlugged();
    // A sent message is an OCPP call array: the message id is at index 1 and the payload at index
    // 3. The answer is matched to its event by that id.
    const std::string startedId = link.sent.back().at(1);
    devicemodel::CAuthCacheCtrlr cacheCtrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache(cacheCtrlr);
    ocpp2::message::TransactionEventResponse response;
    EXPECT_FALSE(sm->OnTransactionEventResponse(QStringLiteral("foreign"), response, cache));
    // An answer without token info is accepted and leaves the transaction running.
    EXPECT_TRUE(sm->OnTransactionEventResponse(QString::fromStdString(startedId), response, cache));
    // The same message id is answered once more, now with a refused token. It is still recognised
    // as the transaction's own, and the refusal stops the transaction.
    response.idTokenInfo.emplace();
    response.idTokenInfo->status.fromString(QStringLiteral("Blocked"));
    EXPECT_TRUE(sm->OnTransactionEventResponse(QString::fromStdString(startedId), response, cache));
    settle();
    const auto sent = events();
    EXPECT_EQ(sent.back().at("eventType"), "Ended");
    EXPECT_EQ(sent.back().at("triggerReason"), "Deauthorized");
    EXPECT_EQ(sent.back().at("transactionInfo").at("stoppedReason"), "DeAuthorized");
}

// A guaranteed event of the last transaction may be answered only once the next one runs
// (sent again after a link loss): the answer belongs to the old one and must not end the new.
TEST_F(Transaction, AnswersToThePreviousTransactionsEventsLeaveTheNextAlone)
{
    sm->Init();
    startPlugged();
    // Both ids are taken while their message is the last one sent; later messages would push them
    // away from the back.
    const QString startedId = QString::fromStdString(link.sent.back().at(1));
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::Idle);
    const QString endedId = QString::fromStdString(link.sent.back().at(1));

    // With the cable out, the second transaction waits and sends no event of its own, so the count
    // of 2 at the end is the first one's Started and Ended.
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("CCDD"), std::nullopt, Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    devicemodel::CAuthCacheCtrlr cacheCtrlr{nullptr, nullptr};
    ocpp2::CAuthorizationCache cache(cacheCtrlr);
    ocpp2::message::TransactionEventResponse response;
    response.idTokenInfo.emplace();
    // A status that would stop the running transaction if the answer were taken as its own.
    response.idTokenInfo->status.fromString(QStringLiteral("Invalid"));
    for (const QString& id : {startedId, endedId}) {
        EXPECT_FALSE(sm->OnTransactionEventResponse(id, response, cache)) << id.toStdString();
        settle();
        EXPECT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn) << id.toStdString();
    }
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Transaction, EndedBlocksPeriodicAndRateTriggers)
{
    sm->Init();
    startPlugged();
    // The vehicle is charging (Active), so Stop first waits for the charging to end and the
    // machine stays in a stopping state where the current event is already Ended.
    vehicle(5);
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingWaitToStopCharging);
    const std::size_t before = events().size();
    // A rate change would send the current event again. As that is Ended by now, it is blocked, or
    // the CSMS would see the transaction end too early; the trigger reason of the stop is put back
    // as well.
    sm->TriggerTransactionEventAndRestoreTriggerReason(Trigger::ChargingRateChanged);
    EXPECT_EQ(events().size(), before);
    EXPECT_EQ(sm->CurrentEvent().triggerReason.toString(), QStringLiteral("StopAuthorized"));
    EXPECT_TRUE(log.contains(QStringLiteral("Blocking 'Ended' event")));
}

TEST_F(Transaction, PowerLossSendsAbnormalEndedWithCachedValues)
{
    sm->Init();
    startPlugged();
    const json started = events().front();
    // Power lost: a new run without the restart flag.
    link.sent.clear();
    answered = 0;
    // A new state machine on the same settings. Init() finds the saved transaction there and,
    // without the restart flag, closes it instead of continuing.
    make();
    sm->Init();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "AbnormalCondition");
    EXPECT_EQ(sent[0].at("offline"), true);
    EXPECT_EQ(sent[0].at("transactionInfo").at("transactionId"), started.at("transactionInfo").at("transactionId"));
    EXPECT_FALSE(sent[0].contains("idToken"));
    // No end reading exists for the time without power; the single value is the start reading
    // saved with the transaction.
    EXPECT_EQ(sent[0].at("meterValue").size(), 1u);
    EXPECT_TRUE(saved().is_null());
}

TEST_F(Transaction, ServiceRestartContinuesWithTheOwnersToken)
{
    sm->Init();
    startPlugged();
    // Set before the new machine's Init(), which reads the flag and clears it. Left set, it would
    // make a later power loss look like a service restart.
    hub->SetServiceRestarted(true);
    make();
    sm->Init();
    EXPECT_EQ(sm->GetState(), TS::TransactionOngoingCarPluggedIn);
    EXPECT_FALSE(hub->IsServiceRestarted());
    EXPECT_EQ(sm->GetAuthorization().idToken.idToken, QStringLiteral("AABB"));
    // Only the token itself is restored; the CSMS's answer about it is not.
    EXPECT_FALSE(sm->GetAuthorization().idTokenInfo);
}

TEST_F(Transaction, UndecodableSavedTransactionStaysAndIsReported)
{
    // Text that is no JSON stands for a damaged record. Init() reports it and leaves it in place,
    // and the next transaction overwrites it.
    store->StoreSetting(kRunning, "{broken", 1);
    sm->Init();
    EXPECT_TRUE(log.contains(QStringLiteral("A previous transaction didn't finish and its deserialization failed")));
    QByteArray text;
    std::int64_t number = 0;
    ASSERT_TRUE(store->ReadSetting(kRunning, text, number));
    EXPECT_EQ(text, QByteArray("{broken"));
    startPlugged();
    EXPECT_EQ(saved().at("eventType"), "Updated");
}

TEST_F(Transaction, PostAuthorizationBeforePlugInSendsStartedWithoutReadings)
{
    sm->Init();
    vehicle(0);
    // A start without authorization: the token has no text and its type says so. It may be
    // followed by one real token while the transaction runs.
    ASSERT_TRUE(sm->Start(token("", "NoAuthorization"), std::nullopt, Trigger::Authorized, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    EXPECT_TRUE(events().empty());
    // The second Start adds the real token to the running transaction. It sends Started at once,
    // before the plug-in, and takes over remote start id 77 but not reservation 9.
    ASSERT_TRUE(sm->Start(token("CAFE"), 9, Trigger::Authorized, 77));
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Started");
    EXPECT_EQ(sent[0].at("idToken").at("idToken"), "CAFE");
    EXPECT_EQ(sent[0].at("transactionInfo").at("remoteStartId"), 77);
    EXPECT_FALSE(sent[0].contains("meterValue"));
    EXPECT_FALSE(sent[0].contains("reservationId")) << "a post-authorization takes no reservation";
    // A second real token is no post-authorization.
    EXPECT_FALSE(sm->Start(token("BEEF"), std::nullopt, Trigger::Authorized, std::nullopt));

    // The status in the hub is changed first, then the machine is told, so that a look at the hub
    // during the call finds the new state.
    vehicle(1);
    sm->OnV2GStateChanged(1);
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("eventType"), "Updated");
    EXPECT_EQ(sent[1].at("triggerReason"), "CablePluggedIn");
    // The start reading is taken after the plug-in, too late for Started, and this Updated event
    // does not carry it either.
    EXPECT_FALSE(sent[1].contains("meterValue"));

    // The start reading reaches the CSMS with the end.
    vehicle(0);
    // Pulling the cable ends the transaction without a Stop call. Its two meter values are the end
    // reading and the start reading.
    sm->OnV2GStateChanged(0);
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].at("eventType"), "Ended");
    EXPECT_EQ(sent[2].at("triggerReason"), "EVCommunicationLost");
    EXPECT_EQ(sent[2].at("meterValue").size(), 2u);
}

TEST_F(Transaction, CalibrationLawPowerLossEndsAfterFiscalReadingTimeout)
{
    sm->Init();
    startPlugged();
    const json started = events().front();
    link.sent.clear();
    answered = 0;
    // A calibration-law meter that has not shown up yet.
    setup.SetUseExternalEM(true);
    hub->SetEichrechtEnabled(true);
    ASSERT_EQ(hub->GetEnergyMeterMode(), 2);
    make();
    sm->Init();
    settle();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMeteringEichrechtAfterPowerLoss);
    EXPECT_TRUE(events().empty());
    // The wall clock and the clock behind the time-outs are moved separately. The wall clock goes
    // on by 20 s here, so the timestamp check below can tell the moment of the restart from the
    // moment the wait ended.
    const QDateTime restart = utc;
    utc = utc.addSecs(20);
    // The wait for the fiscal reading lasts 14 s: 13.9 s is too early, another 100 ms ends it.
    advance(13900);
    sm->onTimer();
    EXPECT_EQ(sm->GetState(), TS::TransactionStoppingMeteringEichrechtAfterPowerLoss);
    advance(100);
    sm->onTimer();
    settle();
    EXPECT_EQ(sm->GetState(), TS::Idle);
    EXPECT_TRUE(log.contains(QStringLiteral("Metering response to stop OCMF transaction timed out")));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("eventType"), "Ended");
    EXPECT_EQ(sent[0].at("triggerReason"), "AbnormalCondition");
    EXPECT_EQ(sent[0].at("timestamp"), ocpp::type::DateTime(restart).toString().toStdString());
    EXPECT_EQ(sent[0].at("transactionInfo").at("transactionId"), started.at("transactionInfo").at("transactionId"));
    // The fiscal path sends a barer event than the plain power loss above, which still carried a
    // meter value from the start.
    for (const char* absent : {"idToken", "reservationId", "meterValue"})
        EXPECT_FALSE(sent[0].contains(absent)) << absent;
    EXPECT_FALSE(sent[0].at("transactionInfo").contains("stoppedReason"));
    EXPECT_TRUE(saved().is_null());
}

TEST_F(Transaction, MeteringIdentificationFollowsTheTlsFlagOfTheHubsOcppConnection)
{
    struct Case
    {
        const char* tokenType;
        bool tls;
        int authorizationKind;
        int ocpp;
    };
    const Case cases[] = {
        {"ISO14443", false, 0, 4}, // OCPP_AUTH
        {"ISO14443", true, 0, 5},  // OCPP_AUTH_TLS
        {"Central", false, 0, 1},  // OCPP_RS
        {"Central", true, 0, 2},   // OCPP_RS_TLS
        {"Local", true, 0, 0},     // OCPP_NONE whatever the link
        {"ISO14443", true, 2, 7},  // from the local list: OCPP_WHITELIST
    };
    sm->Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tokenType << ", tls " << c.tls << ", kind " << c.authorizationKind);
        // Read, changed and written back, so the other connection details stay as they were.
        ocpp::data::OcppConnectionDetails details = hub->GetOcppConnectionDetails();
        details.TlsEnabled = c.tls;
        hub->SetOcppConnectionDetails(details);
        hub->SetAuthorizationMethod(c.authorizationKind);
        vehicle(3);
        ASSERT_TRUE(sm->Start(token("AABB", c.tokenType), std::nullopt, Trigger::Authorized, std::nullopt));
        settle();
        // The expected code depends on the token type, the TLS flag and the authorization kind
        // together. Kind 2 overrides the rest: ISO14443 with TLS gives 5 for kind 0 but 7 for kind
        // 2.
        EXPECT_EQ(sm->CurrentIdentification().flags[1], c.ocpp);
        ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
        settle();
        events();
        // One machine serves the whole table, so the next pass can start only from Idle.
        ASSERT_EQ(sm->GetState(), TS::Idle);
    }
}

// An end-of-transaction reading (sampled or clock-aligned) the meter answered without a sampled
// value is no missing measurement: the critical line is for a reading that never came.
TEST_F(Transaction, EndReadingWithoutSampledValuesIsNotReportedMissing)
{
    struct Case
    {
        bool clockAligned;
        const char* missingLine;
    };
    for (const Case& c : {Case{false, "No measurement available for SampledDataTxEnded"},
                          Case{true, "No measurement available for AlignedDataTxEnded"}}) {
        SCOPED_TRACE(c.missingLine);
        if (c.clockAligned) {
            enableTxEnded(aligned, "900");
            ASSERT_TRUE(aligned.TxEndedMeasurands.SetValueFromString(QStringLiteral("SoC"), true));
        } else {
            enableTxEnded(sampled, "10");
            ASSERT_TRUE(sampled.TxEndedMeasurands.SetValueFromString(QStringLiteral("SoC"), true));
        }
        // Cleared so that the log checks below see this case's lines alone.
        log.clear();
        make();
        sm->Init();
        // Ten seconds before a 900 s slot boundary. The 11 s step below then does for both cases:
        // it reaches 12:15:01, past the boundary, and exceeds the sampling interval of 10 s.
        utc = QDateTime(QDate(2026, 12, 17), QTime(12, 14, 50), Qt::UTC);
        startPlugged();
        V2GStatus status;
        status.v2gState = 3;
        status.soc = -1;
        hub->SetV2GStatus(status);
        sm->onTimer(); // records the first slot
        settle();
        advance(11000);
        utc = utc.addSecs(11);
        sm->onTimer();
        settle();
        // Shows that a reading did arrive and was empty. Without this, the missing line being
        // absent could also mean that no reading was ever due.
        EXPECT_TRUE(log.contains(QStringLiteral("meter value left out")));
        EXPECT_FALSE(log.contains(QString::fromLatin1(c.missingLine)));
        ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
        settle();
        ASSERT_EQ(sm->GetState(), TS::Idle);
    }
}

TEST_F(Transaction, SampledReadingsFollowTheirIntervals)
{
    // Update readings and end-of-transaction samples run on their own schedules, both with 10 s
    // here. The updates are sent as they come; the samples are kept and go out with Ended.
    enableTxEnded(sampled, "10");
    ASSERT_TRUE(sampled.TxUpdatedInterval.SetValueFromString(QStringLiteral("10"), true));
    ASSERT_TRUE(sampled.TxUpdatedMeasurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
    sm->Init();
    startPlugged();
    ASSERT_EQ(events().size(), 1u);
    advance(9900);
    sm->onTimer();
    settle();
    EXPECT_EQ(events().size(), 1u);
    advance(100);
    sm->onTimer();
    settle();
    auto sent = events();
    ASSERT_EQ(sent.size(), 2u) << "the update reading at 10 whole seconds";
    EXPECT_EQ(sent[1].at("eventType"), "Updated");
    EXPECT_EQ(sent[1].at("triggerReason"), "MeterValuePeriodic");
    EXPECT_EQ(sent[1].at("meterValue").size(), 1u);
    EXPECT_EQ(sent[1].at("meterValue")[0].at("sampledValue")[0].at("context"), "Sample.Periodic");
    EXPECT_EQ(sm->CurrentEvent().triggerReason.toString(), QStringLiteral("Authorized")) << "put back";
    advance(1000);
    sm->onTimer(); // 11 s: the end-of-transaction sample, kept for the end
    settle();
    EXPECT_EQ(events().size(), 2u);

    // A triggered reading asked twice while pending is one request.
    const int first = sm->RequestSampledMeterValues();
    EXPECT_EQ(sm->RequestSampledMeterValues(), first);
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].at("triggerReason"), "Trigger");

    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::Local, std::nullopt));
    // A stop with reason Local needs two calls: the first starts the settle time after the pilot
    // has left C, the second ends it and lets the end reading be taken.
    sm->handlingTransactionEventEnded();
    sm->handlingTransactionEventEnded();
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 4u);
    // End reading, start reading, the sampled end-of-transaction reading.
    EXPECT_EQ(sent[3].at("meterValue").size(), 3u);
}

TEST_F(Transaction, ClockAlignedMeterValuesAtSlotBoundaries)
{
    ASSERT_TRUE(aligned.Enabled.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(aligned.Available.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(aligned.Interval.SetValueFromString(QStringLiteral("900"), true));
    ASSERT_TRUE(aligned.Measurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
    ASSERT_TRUE(aligned.SendDuringIdle.SetValueFromString(QStringLiteral("true"), true));
    sm->Init();
    // With 900 s slots, 12:05 lies in the slot from 12:00. The tick at 12:14:59 is still in that
    // slot, the one at 12:15:00 is in the next and sends.
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 5), Qt::UTC);
    sm->onTimer();
    settle();
    EXPECT_EQ(meterValuesSent(), 0u) << "the first slot is only recorded";
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 14, 59), Qt::UTC);
    sm->onTimer();
    settle();
    EXPECT_EQ(meterValuesSent(), 0u);
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 15), Qt::UTC);
    sm->onTimer();
    settle();
    ASSERT_EQ(meterValuesSent(), 1u);
    EXPECT_EQ(link.sent.back().at(3).at("evseId"), 1);
    EXPECT_EQ(link.sent.back().at(3).at("meterValue")[0].at("sampledValue")[0].at("context"), "Sample.Clock");

    // Quiet while a transaction runs, then one boundary to settle after it.
    startPlugged();
    // A new slot, but the transaction is running, so the count stays at 1.
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 30), Qt::UTC);
    sm->onTimer();
    settle();
    EXPECT_EQ(meterValuesSent(), 1u);
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    ASSERT_EQ(sm->GetState(), TS::Idle);
    // This tick in Idle takes note of the current slot, 12:30, without sending; 12:45 is then the
    // next boundary and sends again.
    sm->onTimer();
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 45), Qt::UTC);
    sm->onTimer();
    settle();
    EXPECT_EQ(meterValuesSent(), 2u);

    // As with the sampled readings, a second request while the first is open joins it: the count
    // rises by one, not two.
    const int triggered = sm->RequestClockAlignedMeterValues();
    EXPECT_EQ(sm->RequestClockAlignedMeterValues(), triggered);
    settle();
    EXPECT_EQ(meterValuesSent(), 3u);
    EXPECT_EQ(link.sent.back().at(3).at("meterValue")[0].at("sampledValue")[0].at("context"), "Trigger");
}

// A clock-aligned reading that holds no sampled value (the state of charge unknown) sends no
// MeterValues: the request would carry a meter value the schema refuses.
TEST_F(Transaction, ClockAlignedReadingWithoutSampledValuesSendsNoMeterValues)
{
    ASSERT_TRUE(aligned.Enabled.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(aligned.Available.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(aligned.Interval.SetValueFromString(QStringLiteral("900"), true));
    ASSERT_TRUE(aligned.Measurands.SetValueFromString(QStringLiteral("SoC"), true));
    sm->Init();
    V2GStatus status;
    status.soc = -1;
    hub->SetV2GStatus(status);
    log.clear();
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 5), Qt::UTC);
    // The first tick just records the slot; the reading falls due with the second, at 12:15.
    sm->onTimer();
    utc = QDateTime(QDate(2026, 12, 17), QTime(12, 15), Qt::UTC);
    sm->onTimer();
    settle();
    EXPECT_EQ(meterValuesSent(), 0u) << "periodic reading without a sampled value";
    EXPECT_TRUE(log.contains(QStringLiteral("meter value left out")));

    sm->RequestClockAlignedMeterValues();
    settle();
    EXPECT_EQ(meterValuesSent(), 0u) << "triggered reading without a sampled value";
    // A triggered reading without a value leaves its own log line, so an unanswered request can be
    // told from one never handled.
    EXPECT_TRUE(log.contains(QStringLiteral("No meter value for a MeterValues request, nothing sent")));

    // A known state of charge is sent as usual.
    status.soc = 40;
    hub->SetV2GStatus(status);
    sm->RequestClockAlignedMeterValues();
    settle();
    ASSERT_EQ(meterValuesSent(), 1u);
    EXPECT_EQ(link.sent.back().at(3).at("meterValue")[0].at("sampledValue")[0].at("measurand"), "SoC");
}

// The idle tick sleeps while nothing can fall due; a setting made while it sleeps is seen before
// the loop sleeps again, a transaction at once.
TEST_F(Transaction, IdleTickPausesUntilItHasWork)
{
    sm->Init();
    // Runs the real event loop for 20 ms so that work queued by a setting change gets its turn.
    auto loopOnce = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    ASSERT_TRUE(sm->IsTicking());
    // The tick finds nothing that could fall due and puts itself to sleep; it is not stopped from
    // outside.
    sm->onTimer();
    EXPECT_FALSE(sm->IsTicking());
    loopOnce();
    EXPECT_FALSE(sm->IsTicking());

    ASSERT_TRUE(aligned.Enabled.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(aligned.Interval.SetValueFromString(QStringLiteral("900"), true));
    ASSERT_TRUE(aligned.Measurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
    // The wake-up goes through the event loop, so the settings take effect on the tick only after
    // this pass.
    loopOnce();
    EXPECT_TRUE(sm->IsTicking()) << "clock-aligned readings are due at slot boundaries";
    sm->onTimer();
    EXPECT_TRUE(sm->IsTicking());

    // An interval of 0 means no slots. The tick stays on after the change and pauses at its next
    // run, when it finds no work.
    ASSERT_TRUE(aligned.Interval.SetValueFromString(QStringLiteral("0"), true));
    sm->onTimer();
    EXPECT_FALSE(sm->IsTicking());
    vehicle(0);
    ASSERT_TRUE(sm->Start(token("AABB"), std::nullopt, Trigger::Authorized, std::nullopt));
    // No loop pass lies between Start and this check: the start itself switches the tick on.
    EXPECT_TRUE(sm->IsTicking()) << "the plug-in time-out needs the tick";
    settle();
    ASSERT_EQ(sm->GetState(), TS::TransactionOngoingWaitingForCarPlugIn);
    sm->onTimer();
    EXPECT_TRUE(sm->IsTicking());
}

// Without a meter the register is the provider backend's lifetime total plus the vehicle's session
// energy; the total is read again for every reading but the end one.
TEST_F(Transaction, RegisterWithoutMeterIsTheLifetimeTotalReadForEachReading)
{
    auto reader = std::make_unique<Totals>();
    // Taken before the move. Moving the unique_ptr leaves the object where it is, so the test can
    // go on changing the total while the hub owns the reader.
    Totals& totals = *reader;
    hub->InstallReader(EReader::Saltmarsh, std::move(reader), [] {});
    ASSERT_TRUE(sampled.Enabled.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(sampled.Available.SetValueFromString(QStringLiteral("true"), true));
    ASSERT_TRUE(sampled.TxUpdatedInterval.SetValueFromString(QStringLiteral("10"), true));
    ASSERT_TRUE(sampled.TxUpdatedMeasurands.SetValueFromString(QStringLiteral("Energy.Active.Import.Register"), true));
    // Reads the first value of the first meter value. In the Ended event that is the end reading,
    // as it is put before the cached start reading.
    const auto registerOf = [](const json& event) {
        return event.at("meterValue")[0].at("sampledValue")[0].at("value").get<double>();
    };
    // Sends a fresh status, so the vehicle state has to be set again along with the session
    // energy.
    const auto session = [this](double energy) {
        V2GStatus status;
        status.v2gState = 3;
        status.sessionEnergy = energy;
        hub->SetV2GStatus(status);
    };
    totals.energy = 100000;
    sm->Init();
    startPlugged();
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(registerOf(sent[0]), 100000) << sent[0].dump();

    // Both parts change: 100400 read anew plus 1500 of the session gives 101900. A total kept from
    // the start would give 101500.
    totals.energy = 100400;
    session(1500);
    advance(10000);
    sm->onTimer();
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(registerOf(sent[1]), 101900) << "the total read again, the session added";

    // Raised before the stop to show that it is not read again: the end reading stays at 100400 +
    // 1500 = 101900, where a new read would give 102100.
    totals.energy = 100600;
    ASSERT_TRUE(sm->Stop(Trigger::StopAuthorized, Reason::EVDisconnected, std::nullopt));
    settle();
    sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(registerOf(sent[2]), 101900) << "the end reading takes the total read last";
}

} // namespace
