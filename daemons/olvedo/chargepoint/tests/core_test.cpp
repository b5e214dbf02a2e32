// The charge point's pure decisions: state switches, BootNotification and Heartbeat timing,
// what a StatusNotification carries, ChangeAvailability and the small mappings.

#include "core/PlainParts.h"
#include "core/Registration.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace cp16;

// The same-state check comes before the shutdown check: ShuttingDown to ShuttingDown is Same,
// while ShuttingDown to any other listed state is Rejected. The second loop holds the other half
// of the rule, that each of these states may enter ShuttingDown.
TEST(ChargePointCore, SwitchRuleKeepsShuttingDownFinalAndSkipsTheSameState)
{
    EXPECT_EQ(SwitchRule(Booting, Booting), SwitchResult::Same);
    EXPECT_EQ(SwitchRule(ShuttingDown, ShuttingDown), SwitchResult::Same);
    for (eChargePointState to : {Offline, PowerLoss, Booting, PendingAccept, NormalOp, ReconnectingToBackend, AbnormalExit})
        EXPECT_EQ(SwitchRule(ShuttingDown, to), SwitchResult::Rejected) << StateName(to);
    for (eChargePointState from : {Offline, PowerLoss, Booting, PendingAccept, NormalOp, ReconnectingToBackend, AbnormalExit})
        EXPECT_EQ(SwitchRule(from, ShuttingDown), SwitchResult::Entered) << StateName(from);
    EXPECT_STREQ(StateName(5), "ReconnectingToBackend");
    // StateName takes a plain int; a number outside its range, above or below, gives a placeholder
    // text instead of reading past its names.
    EXPECT_STREQ(StateName(8), "<UNKNOWN>");
    EXPECT_STREQ(StateName(-1), "<UNKNOWN>");
}

TEST(ChargePointCore, AResetWaitsForAnUpdateUnlessItIsEarlyInItsDownload)
{
    // With no update running, state and progress do not matter. During one, only state 10 lets a
    // reset through, and only below a progress of 90: 89 is allowed, 90 is not. States 11 and 0
    // refuse even at progress 0.
    const struct
    {
        bool ongoing;
        int state;
        int progress;
        bool allowed;
    } cases[] = {
        {false, 0, 100, true}, {true, 10, 0, true},  {true, 10, 89, true},
        {true, 10, 90, false}, {true, 11, 0, false}, {true, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResetAllowed(c.ongoing, c.state, c.progress), c.allowed) << c.ongoing << ' ' << c.state << ' ' << c.progress;
}

TEST(ChargePointCore, DisconnectKeepsPowerLossAndRegistration)
{
    // Only NormalOp turns into ReconnectingToBackend; PendingAccept, not yet accepted, falls back
    // to Offline like Booting. The function just names the target state: it gives Offline for
    // ShuttingDown too, a switch that SwitchRule rejects.
    const struct
    {
        eChargePointState from, to;
    } cases[] = {
        {Offline, Offline},       {PowerLoss, PowerLoss},     {Booting, Offline},
        {PendingAccept, Offline}, {NormalOp, ReconnectingToBackend}, {ReconnectingToBackend, ReconnectingToBackend},
        {AbnormalExit, Offline},  {ShuttingDown, Offline},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateAfterDisconnect(c.from), c.to) << StateName(c.from);
}

TEST(ChargePointCore, BootIntervalAndResendTiming)
{
    // The given interval counts only when the flag is true and the number is positive; 0, -5 and a
    // false flag all end at the default of 10.
    EXPECT_EQ(BootInterval(true, 300), 300);
    EXPECT_EQ(BootInterval(true, 0), 10);
    EXPECT_EQ(BootInterval(true, -5), 10);
    EXPECT_EQ(BootInterval(false, 300), 10);

    // Strictly after the interval, only when connected, nothing pending and the clock running.
    EXPECT_FALSE(BootResendDue(false, true, true, 10000, 10));
    // Elapsed time is in milliseconds and the interval in seconds, so 10 stands for 10000 ms:
    // exactly 10000 is too early, 10001 is due.
    EXPECT_TRUE(BootResendDue(false, true, true, 10001, 10));
    // Fifty seconds past the interval, each flag on its own still holds the resend back.
    EXPECT_FALSE(BootResendDue(true, true, true, 60000, 10));
    EXPECT_FALSE(BootResendDue(false, false, true, 60000, 10));
    EXPECT_FALSE(BootResendDue(false, true, false, 60000, 10));
}

TEST(ChargePointCore, HeartbeatAndSamplingDue)
{
    const QDateTime last = QDateTime::fromString(QStringLiteral("2026-12-18T10:00:00Z"), Qt::ISODate);
    // Unlike the boot resend, the limit itself counts: 59999 ms of a 60 s interval is early, 60000
    // ms is due.
    EXPECT_FALSE(HeartbeatDue(last, last.addMSecs(59999), 60));
    EXPECT_TRUE(HeartbeatDue(last, last.addSecs(60), 60));
    // A clock set back counts the same distance.
    EXPECT_TRUE(HeartbeatDue(last, last.addSecs(-60), 60));
    // An interval of 0 does not switch the heartbeat off here, it makes it due at once. A caller
    // that wants 0 to mean "none" has to check before asking.
    EXPECT_TRUE(HeartbeatDue(last, last, 0));

    // Milliseconds against seconds again, with the limit included: 5000 ms meets 5 s, 4999 does
    // not. Here an interval of 0 does mean off, the opposite of HeartbeatDue.
    EXPECT_TRUE(SamplingDue(true, 5000, 5));
    EXPECT_FALSE(SamplingDue(true, 4999, 5));
    EXPECT_FALSE(SamplingDue(true, 5000, 0));
    EXPECT_FALSE(SamplingDue(false, 5000, 5));
}

TEST(ChargePointCore, StatusToReportByStateAndTroubleCodes)
{
    const QList<ActiveError> none;
    // Each entry pairs a vendor code with the error code to report. The two entries carry
    // different codes, 4 and 0, so the "fatal first" row shows that the head of the list is the
    // one used.
    const QList<ActiveError> fatal{{0x402001, 4}, {0x402002, 0}};
    const QList<ActiveError> nonFatal{{0x402003, 3}};
    // The station's state is looked at before the connector: outside NormalOp a Charging connector
    // is still reported Unavailable, and only the two states without a connection suppress the
    // message. In NormalOp the error lists count only for a Faulted connector, so the "normal" row
    // reports no error although both lists are filled. For Faulted, the fatal list wins over the
    // non-fatal one, and with both empty the code is OtherError.
    const struct
    {
        const char* name;
        eChargePointState state;
        int connector;
        QList<ActiveError> fatal, nonFatal;
        bool suppressed;
        int status, errorCode;
        ErrorListClassification list;
    } cases[] = {
        {"offline", Offline, Charging, none, none, true, Unavailable, NoErrorCode, ErrorListNone},
        {"reconnecting", ReconnectingToBackend, Available, none, none, true, Unavailable, NoErrorCode, ErrorListNone},
        {"booting", Booting, Available, none, none, false, Unavailable, NoErrorCode, ErrorListNone},
        {"power loss", PowerLoss, Charging, none, none, false, Unavailable, NoErrorCode, ErrorListNone},
        {"normal", NormalOp, Charging, fatal, nonFatal, false, Charging, NoErrorCode, ErrorListNone},
        {"fatal first", NormalOp, Faulted, fatal, nonFatal, false, Faulted, 4, ErrorListFatal},
        {"non-fatal", NormalOp, Faulted, none, nonFatal, false, Faulted, 3, ErrorListNonFatal},
        {"no list", NormalOp, Faulted, none, none, false, Faulted, OtherError, ErrorListNone},
    };
    for (const auto& c : cases) {
        const StatusDecision d = DecideStatus(c.state, c.connector, c.fatal, c.nonFatal);
        // The remaining fields are compared for suppressed rows as well, so the decision must be
        // filled in completely even when nothing is to be sent.
        EXPECT_EQ(d.suppressed, c.suppressed) << c.name;
        EXPECT_EQ(d.status, c.status) << c.name;
        EXPECT_EQ(d.errorCode, c.errorCode) << c.name;
        EXPECT_EQ(d.list, c.list) << c.name;
    }
    EXPECT_EQ(VendorErrorCode(0x402003), QStringLiteral("0x402003"));
    // The digits come out in lower case and without padding to a fixed width, so 0x10 stays
    // "0x10".
    EXPECT_EQ(VendorErrorCode(0x300A0B), QStringLiteral("0x300a0b"));
    EXPECT_EQ(VendorErrorCode(0x10), QStringLiteral("0x10"));
}

TEST(ChargePointCore, ConnectorZeroOnlyOnItsStatuses)
{
    // A status equal to the last one is not sent again, and a last of -1 matches none, so the
    // first Available goes out. Preparing is the special case: with lock 2 it is reported as
    // Available, even right after Available, and with lock 1 it sends nothing. Charging, Finishing
    // and Reserved send nothing with lock 2 either.
    const struct
    {
        int status, last;
        unsigned lock;
        bool send;
        int reported;
    } cases[] = {
        {Available, -1, 0, true, Available},   {Available, Available, 0, false, -1},
        {Unavailable, Available, 0, true, Unavailable}, {Faulted, Available, 0, true, Faulted},
        {Preparing, Available, 2, true, Available}, {Preparing, Available, 1, false, -1},
        {Charging, Preparing, 2, false, -1},   {Finishing, Charging, 2, false, -1},
        {Reserved, Available, 2, false, -1},
    };
    for (const auto& c : cases) {
        const EvseDecision d = DecideEvseStatus(c.status, c.last, c.lock);
        EXPECT_EQ(d.send, c.send) << c.status << " after " << c.last;
        // The reported value of -1 in the silent rows is a filler and is not compared; the
        // decision's status has no meaning there.
        if (c.send)
            EXPECT_EQ(d.status, c.reported) << c.status;
    }
}

TEST(ChargePointCore, ChangeAvailabilityAnswers)
{
    // Type 1 is carried out at once, even on a busy connector. Type 0 needs an idle one; otherwise
    // the answer is 2 and the change is scheduled. Connector 0 goes by the same rules as connector
    // 1, while connector 2 gets answer 1 and no action for both types, since the second argument
    // of the call is fixed at 1.
    const struct
    {
        int connector, type;
        bool idle;
        int answer;
        AvailabilityAction action;
    } cases[] = {
        {0, 1, true, 0, AvailabilityAction::Leave},
        {1, 1, false, 0, AvailabilityAction::Leave},
        {1, 0, true, 0, AvailabilityAction::MakeUnavailable},
        {0, 0, false, 2, AvailabilityAction::Schedule},
        {2, 0, true, 1, AvailabilityAction::None},
        {2, 1, true, 1, AvailabilityAction::None},
    };
    for (const auto& c : cases) {
        const AvailabilityDecision d = DecideChangeAvailability(c.connector, 1, c.type, c.idle);
        EXPECT_EQ(d.answer, c.answer) << c.connector << "/" << c.type;
        EXPECT_EQ(d.action, c.action) << c.connector << "/" << c.type;
    }
}

TEST(ChargePointCore, StatusFileUnlockAndClock)
{
    EXPECT_EQ(StatusFileValue("3"), 3);
    // A trailing newline, as a file usually has, must not spoil the number. Text that is not
    // decimal gives 0, so a caller cannot tell an unreadable file from one that holds 0.
    EXPECT_EQ(StatusFileValue("3\n"), 3);
    EXPECT_EQ(StatusFileValue(""), 0);
    EXPECT_EQ(StatusFileValue("abc"), 0);
    EXPECT_EQ(StatusFileValue("0x3"), 0);
    EXPECT_EQ(StatusFileValue("-2"), -2);

    // The mapping is not the identity: 0 and 2 change places, 1 and 3 share the answer 1, and an
    // unknown value gives -1.
    EXPECT_EQ(UnlockStatusFor(0), 2);
    EXPECT_EQ(UnlockStatusFor(1), 1);
    EXPECT_EQ(UnlockStatusFor(2), 0);
    EXPECT_EQ(UnlockStatusFor(3), 1);
    EXPECT_EQ(UnlockStatusFor(4), -1);

    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-18T10:00:00Z"), Qt::ISODate);
    // One second before the reference is already behind, being ahead never is, and an invalid
    // reference time gives false.
    EXPECT_TRUE(ClockBehind(start.addSecs(-1), start));
    EXPECT_FALSE(ClockBehind(start.addSecs(3600), start));
    EXPECT_FALSE(ClockBehind(start, QDateTime()));
}

TEST(ChargePointCore, PlainConnectorFollowsTheChargeStateUnlessUnavailable)
{
    CPlainConnector connector;
    // The spy is attached before the first change, so the count at the end covers every status
    // change of this test.
    QSignalSpy changes(&connector, &IConnector::sigChangedAvailabilityStatus);
    EXPECT_EQ(connector.GetStatus(), Unavailable);
    connector.LeaveUnavailable();
    EXPECT_EQ(connector.GetStatus(), Available);
    // The index is the charge state: 1 and 3 both mean Preparing, and 5 is the Charging used
    // below.
    const int expected[] = {Available, Preparing, Faulted, Preparing, SuspendedEV, Charging, Finishing, Available};
    for (int state = 0; state <= 7; ++state)
        EXPECT_EQ(CPlainConnector::StatusForChargeState(state), expected[state]) << state;
    V2GStatus data;
    data.ChargeState = 5;
    connector.ProcessV2GData(data);
    EXPECT_EQ(connector.GetStatus(), Charging);
    // Unavailable hides the charge state but does not freeze it. State 0 arrives while the
    // connector is unavailable; leaving then shows Available, where a connector that had ignored
    // the data would return to Charging from state 5.
    connector.MakeUnavailable(ReasonOther);
    data.ChargeState = 0;
    connector.ProcessV2GData(data);
    EXPECT_EQ(connector.GetStatus(), Unavailable);
    connector.LeaveUnavailable();
    EXPECT_EQ(connector.GetStatus(), Available);
    // Available, Charging, Unavailable, Available. The data processed while unavailable leaves the
    // status alone and must not signal.
    EXPECT_EQ(changes.count(), 4);
    // Charge states alone do not start a transaction, not even Charging.
    EXPECT_EQ(connector.Transaction().GetState(), TransactionIdle);
}

} // namespace
