// The proxy on a gateway double, the time passed in: framing, incoming deadlines, pending
// requests with their time-outs, one CALL at a time, and the CSMS's answers.

#include "CsmsFixture.h"

#include "stationtest/LogCapture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace csmstest;
using nlohmann::json;
namespace msg = ocpp2::message;

namespace {

// Gives the tests a request that isn't held for boot acceptance, where a Heartbeat would be. None
// of its values contains a space, which the framing test relies on.
msg::BootNotificationRequest bootNotification()
{
    msg::BootNotificationRequest boot;
    boot.chargingStation.model = QStringLiteral("Wallbox");
    boot.chargingStation.vendorName = QStringLiteral("Vendor");
    boot.reason = enumOf<ocpp2::type::BootReasonEnum>("PowerUp");
    return boot;
}

// Compared as the whole fourth element of the CALLERROR, so the proxy's wording and this text have
// to change together.
const char* kTimeoutText = "Timeout. The charge point didn't process the request within the time constraint";

} // namespace

TEST(CsmsFraming, RequestIsCompactArrayWithIntegerTypeAndLowerCaseUuid)
{
    ProxyHarness h;
    QString id;
    ASSERT_TRUE(h.proxy.Request(bootNotification(), &id));
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Checked on the raw bytes, since parsing would hide any spacing. The prefix shows that the
    // type is the bare number 2 and that the id is a quoted string.
    EXPECT_TRUE(sent[0].frame.startsWith("[2,\"")) << sent[0].frame.constData();
    // This can only hold while the payload itself has no space: a model name of two words would
    // fail here with the framing unchanged.
    EXPECT_FALSE(sent[0].frame.contains(' '));
    EXPECT_FALSE(sent[0].waitForBootAccepted) << "a boot notification never waits for boot acceptance";
    const json frame = sent[0].json();
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[1].get<std::string>(), id.toStdString());
    EXPECT_EQ(frame[2], "BootNotification");
    EXPECT_EQ(frame[3]["reason"], "PowerUp");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << qPrintable(id);
}

TEST(CsmsFraming, UnwritableRecordSendsNothingAndLogsTheInstance)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    // A preset value tells an id left untouched by a failed request from one that was cleared or
    // newly made.
    QString id = QStringLiteral("before");
    msg::TransactionEventRequest broken = transactionEvent(1);
    // The number -1 gives an enumeration value that can't be written, which makes the whole record
    // unwritable although its other fields are good.
    broken.triggerReason = ocpp2::type::TriggerReasonEnum::fromNumber(-1);
    EXPECT_FALSE(h.proxy.Request(broken, &id));
    EXPECT_EQ(id, QStringLiteral("before"));
    EXPECT_TRUE(h.takeSent().empty());
    EXPECT_TRUE(h.proxy.persistentQueue().empty());
    // The signature is the compiler's own text of the instance: its spacing differs between compilers.
    EXPECT_TRUE(log.contains(QStringLiteral("bool ocpp2::CCentralSystemProxy::Request(const T")))
        << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("T = ocpp2::message::TransactionEventRequest"))) << qPrintable(log.dump());
}

TEST(CsmsFraming, CallErrorHasEmptyDetailsAndRawUtf8)
{
    ProxyHarness h;
    // No CALL with this id was received: an error is framed and sent without a matching incoming
    // entry.
    h.proxy.SendError(QStringLiteral("id-1"), ocpp::ErrorCode::GenericError, QStringLiteral("Fehler \u00e4"));
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The umlaut has to go out as the two bytes C3 A4. A parsed comparison would also accept the
    // escaped form, so the frame is compared byte for byte.
    EXPECT_EQ(sent[0].frame, QByteArray("[4,\"id-1\",\"GenericError\",\"Fehler \xc3\xa4\",{}]"));
    // The counter goes up for an error sent by hand, just as it does for the time-out answer to an
    // unanswered CALL; no frame failed to parse here.
    EXPECT_EQ(h.deserializationFailures, 1);
}

TEST(CsmsFraming, PayloadWrittenInPlaceFramesAsTheJsonTreeDoes)
{
    msg::GetVariablesResponse answer;
    ocpp2::type::GetVariableResult result;
    result.attributeStatus = enumOf<ocpp2::type::GetVariableStatusEnum>("Accepted");
    result.component.name = QStringLiteral("EVSE");
    result.variable.name = QStringLiteral("Power");
    // The quotes, the umlaut and the line break each take a different path through string
    // escaping, and both ways of writing must agree on all of them.
    result.attributeValue = QStringLiteral("say \"\u00e4\"\n");
    // Three equal results make the writer set separators between array elements, which a single
    // one would not show.
    answer.getVariableResult.assign(3, result);
    const auto writeAnswer = [&](ocpp2::text::CJsonWriter& out) {
        ocpp2::text::write(out, answer);
        return true;
    };
    // The second id needs escaping itself, so the frame's head is compared as well as its payload.
    for (const QString& id : {QStringLiteral("id-1"), QStringLiteral("odd \"id\"\t\u00fc")}) {
        // Equality of bytes also fixes the key order: nlohmann::json sorts object keys by name, so
        // the in-place writer has to emit its fields in that order. A field added out of order
        // breaks this comparison even though the JSON means the same.
        EXPECT_EQ(ocpp2::framing::CallResult(id, writeAnswer), ocpp2::framing::CallResult(id, json(answer)));
        EXPECT_EQ(ocpp2::framing::Call(id, "GetVariables", writeAnswer),
                  ocpp2::framing::Call(id, "GetVariables", json(answer)));
    }
    // A writer that returns false yields an empty frame, not a half-written one, so callers can
    // test for emptiness.
    EXPECT_TRUE(ocpp2::framing::Call(QStringLiteral("id-1"), "X", [](ocpp2::text::CJsonWriter&) { return false; })
                    .isEmpty());
}

TEST(CsmsFraming, UnwritablePayloadSendsNothing)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    QString id = QStringLiteral("before");
    // The lambda returns true, so the refusal can't come from its return value as it does for the
    // framing functions; the writer itself has to remember that the enumeration had no text.
    EXPECT_FALSE(h.proxy.RequestWritten<msg::NotifyReportRequest>(
        [](ocpp2::text::CJsonWriter& out) {
            out.beginObject();
            out.key("seqNo");
            out.enumeration(ocpp2::type::MutabilityEnum::fromNumber(-1));
            out.endObject();
            return true;
        },
        &id));
    EXPECT_EQ(id, QStringLiteral("before"));
    EXPECT_TRUE(h.takeSent().empty());
    // An entry left here would hold the turn and later be signalled as timed out, for a request
    // that never went out.
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to serialize request to JSON: NotifyReport unwritable")))
        << qPrintable(log.dump());
}

TEST(CsmsIncoming, UnansweredCallGetsInternalErrorAfter30To31SecondsAndALateResponseIsDropped)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    // The double still records the call but leaves it open; with its default setting it answers a
    // Reset at once.
    h.chargePoint.answerReset = false;
    h.receive(json::array({2, "abc", "Reset", {{"type", "Immediate"}}}));
    ASSERT_EQ(h.chargePoint.calls, QStringList{QStringLiteral("OnResetRequest abc")});
    // The harness clock starts at 1000, so a CALL received now is due at 1030: the pass at 1029
    // must stay silent and the one at 1030 must answer.
    h.runUntil(1029);
    EXPECT_TRUE(h.takeSent().empty()) << "answered before its 30 s";
    h.passAt(1030);
    auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), json::array({4, "abc", "InternalError", kTimeoutText, json::object()}));
    EXPECT_EQ(h.deserializationFailures, 1);

    // The result is true even though the response is dropped, so it doesn't tell a sent answer
    // from a discarded one; only the empty send list and the log do.
    EXPECT_TRUE(h.proxy.Response(QStringLiteral("abc"), msg::ResetResponse{enumOf<ocpp2::type::ResetStatusEnum>("Rejected"), {}}, false));
    EXPECT_TRUE(h.takeSent().empty()) << "a second answer to one CALL";
    EXPECT_TRUE(log.contains(QStringLiteral("Send ResetResponse for non-pending request id abc")));
}

TEST(CsmsIncoming, AnsweredCallIsAnsweredOnce)
{
    ProxyHarness h;
    h.receive(json::array({2, "r1", "Reset", {{"type", "OnIdle"}}}));
    // Runs past 1030, when an entry left open would have drawn a second, InternalError answer.
    h.runUntil(1040);
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), json::array({3, "r1", {{"status", "Accepted"}}}));
    EXPECT_TRUE(h.proxy.incomingRequests().empty());
}

// Every early refusal answers its CALL: the time-out pass after it sends nothing for that id.
TEST(CsmsIncoming, ACallErrorIsTheOnlyAnswerToItsCall)
{
    ProxyHarness h;
    h.chargePoint.answerReset = false;
    h.receive(json::array({2, "e1", "Reset", {{"type", "Immediate"}}}));
    h.proxy.SendError(QStringLiteral("e1"), ocpp::ErrorCode::OccurenceConstraintViolation, QStringLiteral("too many"));
    h.runUntil(1040);
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The text on the wire has a double r where the enumerator has one: the two spellings are
    // separate, and changing one must not be taken to change the other.
    EXPECT_EQ(sent[0].json(), json::array({4, "e1", "OccurrenceConstraintViolation", "too many", json::object()}));
    EXPECT_TRUE(h.proxy.incomingRequests().empty());
}

TEST(CsmsIncoming, TwoCallsWithOneIdEachGetAnEntryAndOneResponseEndsOne)
{
    ProxyHarness h;
    h.chargePoint.answerReset = false;
    h.receive(json::array({2, "same", "Reset", {{"type", "Immediate"}}}));
    h.receive(json::array({2, "same", "Reset", {{"type", "Immediate"}}}));
    // Entries are kept per CALL and not per id, so a repeated id doesn't replace or merge with the
    // earlier one. The response then removes a single entry, and the other remains to be answered
    // or to time out.
    ASSERT_EQ(h.proxy.incomingRequests().size(), 2u);
    h.proxy.Response(QStringLiteral("same"), msg::ResetResponse{enumOf<ocpp2::type::ResetStatusEnum>("Rejected"), {}}, false);
    EXPECT_EQ(h.proxy.incomingRequests().size(), 1u);
}

TEST(CsmsIncoming, InvalidDatagramIsLoggedNotAnswered)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    // The closing bracket is missing. Type and id could still be read by eye, yet no CALLERROR
    // goes back for a frame that doesn't parse as a whole.
    h.receive(QByteArray("[2,\"x\",\"Reset\""));
    EXPECT_TRUE(h.takeSent().empty());
    EXPECT_TRUE(h.chargePoint.calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("svc"), QStringLiteral("Received invalid ocpp datagram:")))
        << qPrintable(log.dump());
}

TEST(CsmsPending, TimeoutZeroTakesTheDefaultAndThreeWhenTheDefaultIsZero)
{
    struct Row
    {
        unsigned defaultTimeout;
        uint32_t timeout;
        unsigned expected;
    };
    // A given time-out wins, as 160 does over the default of 30. Zero means the default, and a
    // zero default becomes 3, so no entry in these rows ends up with a time-out of 0.
    for (const Row& row : {Row{30, 0, 30}, Row{45, 0, 45}, Row{0, 0, 3}, Row{30, 160, 160}}) {
        // Each row needs its own proxy: a Heartbeat left from the row before would still be
        // pending and would be the one read at the front.
        ProxyHarness h;
        h.proxy.defaultTimeout = row.defaultTimeout;
        h.proxy.Request(msg::HeartbeatRequest{}, nullptr, false, row.timeout);
        ASSERT_EQ(h.proxy.pendingRequests().size(), 1u);
        EXPECT_EQ(h.proxy.pendingRequests().front().timeoutSeconds, row.expected) << row.defaultTimeout << '/' << row.timeout;
    }
}

// A CSMS that sends one id twice: each call gets its own time-out answer, and the pass walks
// on safely past the entries it answered.
TEST(CsmsIncoming, TwoUnansweredCallsOfOneIdGetAnErrorEachAtTheirTimeout)
{
    ProxyHarness h;
    h.chargePoint.answerReset = false;
    for (int i = 0; i < 2; ++i)
        h.receive(json::array({2, "dup", "Reset", {{"type", "Immediate"}}}));
    h.receive(json::array({2, "other", "Reset", {{"type", "Immediate"}}}));
    // One step from 1000 to 1030 makes all three expire in the same pass; they are answered in the
    // order they came.
    h.passAt(1030);
    auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].json(), json::array({4, "dup", "InternalError", kTimeoutText, json::object()}));
    EXPECT_EQ(sent[1].json(), json::array({4, "dup", "InternalError", kTimeoutText, json::object()}));
    EXPECT_EQ(sent[2].json(), json::array({4, "other", "InternalError", kTimeoutText, json::object()}));
    EXPECT_TRUE(h.proxy.incomingRequests().empty());
}

// The time-out answer of one call leaves a later call under the same id open: its own answer
// still goes out.
TEST(CsmsIncoming, TimeoutOfOneCallLeavesALaterCallOfItsIdOpen)
{
    ProxyHarness h;
    h.chargePoint.answerReset = false;
    h.receive(json::array({2, "dup", "Reset", {{"type", "Immediate"}}}));
    // The second CALL arrives at 1010 and is due at 1040, so the pass at 1030 may end only the
    // first, even though both carry the same id.
    h.runUntil(1010);
    h.receive(json::array({2, "dup", "Reset", {{"type", "Immediate"}}}));
    h.passAt(1030);
    auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), json::array({4, "dup", "InternalError", kTimeoutText, json::object()}));
    ASSERT_EQ(h.proxy.incomingRequests().size(), 1u);
    EXPECT_TRUE(h.proxy.Response(QStringLiteral("dup"), msg::ResetResponse{enumOf<ocpp2::type::ResetStatusEnum>("Rejected"), {}}, false));
    sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), json::array({3, "dup", {{"status", "Rejected"}}}));
    EXPECT_TRUE(h.proxy.incomingRequests().empty());
}

TEST(CsmsPending, UnansweredRequestIsDroppedAndSignalledAtItsTimeout)
{
    ProxyHarness h;
    QString id;
    h.proxy.Request(bootNotification(), &id);
    EXPECT_TRUE(h.timedOut.isEmpty());
    h.runUntil(1029);
    EXPECT_EQ(h.proxy.pendingRequests().size(), 1u);
    h.passAt(1030);
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
    EXPECT_EQ(h.timedOut, QStringList{QStringLiteral("BootNotification ") + id});
}

TEST(CsmsPending, OfflineRequestIsSignalledAtOnceAndKeptUntilConnected)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    h.setConnected(false);
    QString id;
    ASSERT_TRUE(h.proxy.Request(msg::HeartbeatRequest{}, &id));
    EXPECT_TRUE(h.takeSent().empty());
    // The signal comes from the request itself, before any pass, while the entry stays pending.
    // Being signalled therefore doesn't mean that the entry is gone.
    EXPECT_EQ(h.timedOut, QStringList{QStringLiteral("Heartbeat ") + id});
    h.runUntil(1200);
    EXPECT_EQ(h.proxy.pendingRequests().size(), 1u) << "no time-out while not connected";
    h.setConnected(true);
    // The first pass after reconnection discards the request instead of sending it late, and must
    // not signal it again.
    h.passAt(1201);
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
    EXPECT_EQ(h.timedOut.size(), 1) << "signalled once";
    EXPECT_TRUE(log.contains(QStringLiteral("is Not Guaranteed To send ... Discarding it")));
}

TEST(CsmsPending, ResultMatchingOnlyInLetterCaseIsUntrackedAndKeepsTheEntry)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    QString id;
    h.proxy.Request(msg::HeartbeatRequest{}, &id);
    h.receive(json::array({3, id.toUpper().toStdString(), {{"currentTime", "2026-12-17T12:00:00Z"}}}));
    EXPECT_TRUE(h.chargePoint.calls.isEmpty());
    EXPECT_EQ(h.proxy.pendingRequests().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Received CSMS response for an untracked message id")));
    // The mismatched result must leave the entry usable: the exact id still completes the request
    // and reaches its handler.
    h.receive(json::array({3, id.toStdString(), {{"currentTime", "2026-12-17T12:00:00Z"}}}));
    EXPECT_EQ(h.chargePoint.calls, QStringList{QStringLiteral("OnHeartbeatResponse ") + id});
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
}

TEST(CsmsPending, OneCallAtATimeInOrderUntilAnsweredOrTimedOut)
{
    ProxyHarness h;
    QString first, second, third;
    h.proxy.Request(msg::HeartbeatRequest{}, &first);
    h.proxy.Request(msg::HeartbeatRequest{}, &second);
    h.proxy.Request(msg::HeartbeatRequest{}, &third);
    auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], first.toStdString());
    EXPECT_TRUE(h.timedOut.isEmpty()) << "waiting in turn is not a failure";

    // The answer alone frees the turn: the second request goes out while the frame is handled,
    // with no pass in between and the clock still at 1000.
    h.receive(json::array({3, first.toStdString(), {{"currentTime", "2026-12-17T12:00:00Z"}}}));
    sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u) << "the next one goes when the first is answered";
    EXPECT_EQ(sent[0].json()[1], second.toStdString());

    h.runUntil(1029);
    EXPECT_TRUE(h.takeSent().empty());
    // The pass that drops the second request also sends the third, so the turn isn't left idle
    // until the next pass.
    h.passAt(1030);
    sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u) << "the next one goes when the second timed out";
    EXPECT_EQ(sent[0].json()[1], third.toStdString());
    EXPECT_EQ(sent[0].second, 1030);
    // Requested at 1000 but sent at 1030, the third is due at 1060. Counted from the request, it
    // would have expired in the very pass that sent it.
    h.runUntil(1059);
    EXPECT_EQ(h.proxy.pendingRequests().size(), 1u) << "its time to answer starts when it goes out";
    h.passAt(1060);
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
}

TEST(CsmsPending, BootNotificationPassesACallHeldForBootAcceptance)
{
    ProxyHarness h;
    h.link.bootAccepted = false;
    h.proxy.Request(msg::HeartbeatRequest{}); // held by the gateway until the boot is accepted
    h.proxy.Request(bootNotification());
    const auto sent = h.takeSent();
    // Both reach the gateway double, the held Heartbeat first. If a held call kept the turn, the
    // boot notification would wait for the Heartbeat and the Heartbeat for the boot acceptance,
    // and neither would move.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()[2], "BootNotification");
}

TEST(CsmsPending, DisconnectionReportsCallsWaitingInTurn)
{
    ProxyHarness h;
    QString first, second;
    h.proxy.Request(msg::HeartbeatRequest{}, &first);
    h.proxy.Request(msg::HeartbeatRequest{}, &second);
    h.setConnected(false);
    // The first was already sent and isn't reported by the disconnection; only the second, which
    // never had its turn, is.
    EXPECT_EQ(h.timedOut, QStringList{QStringLiteral("Heartbeat ") + second});
}

TEST(CsmsAnswers, CsmsCallErrorEndsANonGuaranteedRequestAndReachesTheChargePoint)
{
    stationtest::LogCapture log;
    ProxyHarness h;
    QString id;
    h.proxy.Request(msg::HeartbeatRequest{}, &id);
    h.receive(json::array({4, id.toStdString(), "NotImplemented", "no", json::object()}));
    EXPECT_TRUE(h.proxy.pendingRequests().empty());
    ASSERT_EQ(h.chargePoint.callErrors.size(), 1u);
    // An error frame carries no action, so the name has to come from the pending entry that its id
    // matches.
    EXPECT_EQ(h.chargePoint.callErrors[0].action, QStringLiteral("Heartbeat"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CentralSystemProxy] Received CSMS Error response Heartbeat for id ") + id));

    // With no entry to match there is no action to report, so the charge point isn't called and
    // the count stays at 1.
    h.receive(json::array({4, "unknown-id", "NotImplemented", "no", json::object()}));
    EXPECT_EQ(h.chargePoint.callErrors.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Received CSMS error-response for an untracked message id unknown-id")));
}

TEST(CsmsAnswers, CsmsCallErrorLeavesAGuaranteedMessageQueuedForTheTimeoutPass)
{
    ProxyHarness h;
    QString id;
    // The third argument asks for guaranteed delivery and the fourth sets a time-out of 10 s.
    h.proxy.Request(transactionEvent(1), &id, true, 10);
    // Clears the first send, so that the count at the end covers the repeat alone.
    h.takeSent();
    h.receive(json::array({4, id.toStdString(), "GenericError", "later", json::object()}));
    EXPECT_EQ(h.proxy.pendingRequests().size(), 1u);
    // The harness was given no store here: the queue in memory is enough to keep the message for
    // another try.
    EXPECT_EQ(h.proxy.persistentQueue().size(), 1u);
    // The charge point hears nothing yet, because a refusal with tries left doesn't end a
    // guaranteed message.
    EXPECT_TRUE(h.chargePoint.callErrors.empty());
    // Refused at 1000, the message goes again at 1010 under its old id, so a late answer to either
    // try still finds it.
    h.runUntil(1010);
    const auto sent = h.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()[1], id.toStdString());
}
