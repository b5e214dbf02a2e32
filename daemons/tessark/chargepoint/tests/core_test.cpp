// The charge point's pure decisions: the registration machine with time passed in, the tick,
// the sequence number's run, the boot reason and event, and the profile choice.

#include "core/ConnectionProfiles.h"
#include "core/Registration.h"
#include "core/Startup.h"

#include <gtest/gtest.h>

using namespace chargepoint;
using S = RegistrationState;
using L = LinkStatus;

TEST(Registration, LinkStatusLeadsWhereTheOfflineThresholdAllows)
{
    struct Case
    {
        S from;
        L link;
        std::int64_t inStateMs;
        int threshold;
        S to;
    } cases[] = {
        {S::Offline, L::Connected, 0, 30, S::Booting},
        {S::Booting, L::Disconnected, 0, 30, S::Offline},
        {S::PendingAccept, L::Disconnected, 0, 30, S::Offline},
        {S::NormalOp, L::Disconnected, 0, 30, S::AcceptedTemporaryOffline},
        {S::NormalOp, L::Disconnected, 0, 0, S::Offline},
        {S::AcceptedTemporaryOffline, L::Connected, 29999, 30, S::NormalOp},
        {S::AcceptedTemporaryOffline, L::Connected, 30000, 30, S::Booting},
        {S::AcceptedTemporaryOffline, L::Connected, 1000, 0, S::Booting},
        {S::NormalOp, L::AttemptingToConnect, 0, 30, S::NormalOp},
        {S::Booting, L::AttemptingToConnect, 0, 30, S::Booting},
        {S::ShuttingDown, L::Connected, 0, 30, S::ShuttingDown},
        {S::ShuttingDown, L::Disconnected, 0, 30, S::ShuttingDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateAfterLinkStatus(c.from, c.link, 10000, 10000 + c.inStateMs, c.threshold), c.to)
            << StateName(c.from) << " link " << int(c.link) << " after " << c.inStateMs << " ms";
}

TEST(Registration, ShuttingDownIsFinalAndASwitchToTheSameStateIsNoChange)
{
    CRegistration r;
    EXPECT_FALSE(r.Switch(S::Offline, 5));
    EXPECT_TRUE(r.Switch(S::Booting, 7));
    EXPECT_EQ(r.enteredMs(), 7);
    EXPECT_TRUE(r.Switch(S::ShuttingDown, 9));
    for (S s : {S::Offline, S::Booting, S::NormalOp, S::AcceptedTemporaryOffline}) {
        EXPECT_TRUE(r.rejectedSwitch(s));
        EXPECT_FALSE(r.Switch(s, 11));
    }
    EXPECT_EQ(r.state(), S::ShuttingDown);
    EXPECT_EQ(r.enteredMs(), 9);
    EXPECT_STREQ(StateName(static_cast<S>(9)), "<UNKNOWN>");
}

TEST(Registration, ElapsedTimesAreWholeSecondsAndNeverNegative)
{
    EXPECT_EQ(ElapsedSeconds(1000, 2999), 1);
    EXPECT_EQ(ElapsedSeconds(1000, 3000), 2);
    EXPECT_EQ(ElapsedSeconds(5000, 5000), 0);
    EXPECT_EQ(ElapsedSeconds(9000, 5000), 0);
}

TEST(Registration, BootIsRetriedOnlyWhenNonePendsTheLinkIsUpAndTheIntervalHasPassed)
{
    CRegistration r;
    r.Switch(S::Booting, 0);
    r.BootSent("a", 1000);
    r.SetRetryInterval(10);
    TickInput in;
    in.link = L::Connected;
    in.nowMs = 60000;
    EXPECT_FALSE(r.Tick(in).sendBoot) << "one BootNotification at a time";
    EXPECT_FALSE(r.ClearBoot("other"));
    EXPECT_TRUE(r.ClearBoot("a"));
    in.nowMs = 10999;
    EXPECT_FALSE(r.Tick(in).sendBoot);
    in.nowMs = 11000;
    EXPECT_TRUE(r.Tick(in).sendBoot);
    in.link = L::AttemptingToConnect;
    EXPECT_FALSE(r.Tick(in).sendBoot);
    in.link = L::Connected;
    r.Switch(S::PendingAccept, 11000);
    EXPECT_TRUE(r.Tick(in).sendBoot);
    r.SetBootAccepted();
    EXPECT_FALSE(r.Tick(in).sendBoot);
}

TEST(Registration, ABootNotificationUnansweredPastTheProxyTimeoutIsLostAndRetried)
{
    CRegistration r;
    r.Switch(S::Booting, 0);
    r.BootSent("a", 1000);
    r.SetRetryInterval(60);
    TickInput in;
    in.link = L::Connected;
    in.bootTimeoutSeconds = 30;
    in.nowMs = 1000 + 29999;
    EXPECT_FALSE(r.Tick(in).dropBoot);
    in.nowMs = 1000 + 30000;
    TickActions a = r.Tick(in);
    EXPECT_TRUE(a.dropBoot);
    EXPECT_FALSE(a.sendBoot) << "the retry interval counts from the last send";
    in.nowMs = 1000 + 60000;
    a = r.Tick(in);
    EXPECT_TRUE(a.dropBoot);
    EXPECT_TRUE(a.sendBoot);
}

TEST(Registration, HeartbeatOnlyInNormalOpWhileConnectedAtTheInterval)
{
    CRegistration r;
    r.Switch(S::NormalOp, 0);
    r.HeartbeatSent(2000);
    TickInput in;
    in.link = L::Connected;
    in.heartbeatInterval = 300;
    in.nowMs = 2000 + 299999;
    EXPECT_FALSE(r.Tick(in).sendHeartbeat);
    in.nowMs = 2000 + 300000;
    EXPECT_TRUE(r.Tick(in).sendHeartbeat);
    in.link = L::Disconnected;
    EXPECT_FALSE(r.Tick(in).sendHeartbeat);
    in.link = L::Connected;
    r.Switch(S::PendingAccept, 0);
    EXPECT_FALSE(r.Tick(in).sendHeartbeat);
}

TEST(Registration, AResetWaitsForAnIdleStationAndComesFirst)
{
    CRegistration r;
    r.Switch(S::NormalOp, 0);
    TickInput in;
    in.resetScheduled = true;
    in.link = L::Connected;
    in.heartbeatInterval = 1;
    in.nowMs = 10000;
    in.sendQueueEmpty = false;
    TickActions a = r.Tick(in);
    EXPECT_FALSE(a.resetNow);
    EXPECT_TRUE(a.sendHeartbeat) << "while the reset waits the tick goes on";
    in.link = L::Disconnected;
    EXPECT_TRUE(r.Tick(in).resetNow);
    in.link = L::Connected;
    in.sendQueueEmpty = true;
    a = r.Tick(in);
    EXPECT_TRUE(a.resetNow);
    EXPECT_FALSE(a.sendHeartbeat);
    in.transactionRunning = true;
    EXPECT_FALSE(r.Tick(in).resetNow);
    in.transactionRunning = false;
    r.Switch(S::ShuttingDown, 0);
    EXPECT_FALSE(r.Tick(in).resetNow);
}

TEST(Registration, TemporaryOfflineFallsToOfflineStrictlyAfterTheThreshold)
{
    CRegistration r;
    r.Switch(S::NormalOp, 0);
    r.Switch(S::AcceptedTemporaryOffline, 1000);
    TickInput in;
    in.offlineThreshold = 5;
    in.nowMs = 1000 + 5999;
    EXPECT_FALSE(r.Tick(in).goOffline) << "5 whole seconds is not more than 5";
    in.nowMs = 1000 + 6000;
    EXPECT_TRUE(r.Tick(in).goOffline);
    in.offlineThreshold = 0;
    EXPECT_FALSE(r.Tick(in).goOffline);
}

TEST(Registration, BootRetryIntervalFallsBackTo60BelowOne)
{
    EXPECT_EQ(BootRetryInterval(0), 60);
    EXPECT_EQ(BootRetryInterval(-5), 60);
    EXPECT_EQ(BootRetryInterval(1), 1);
    EXPECT_EQ(BootRetryInterval(300), 300);
}

TEST(Sequence, RunsTo2147483646ThenStartsAgainAtZero)
{
    struct Case
    {
        std::int64_t stored;
        int handedOut;
        int next;
    } cases[] = {
        {0, 0, 1},
        {41, 41, 42},
        {2147483645, 2147483645, 2147483646},
        {2147483646, 2147483646, 0},
        {2147483647, 0, 1},
        {-1, 0, 1},
        {std::int64_t(1) << 40, 0, 1},
    };
    for (const Case& c : cases) {
        const SequenceStep s = NextSequence(c.stored);
        EXPECT_EQ(s.handedOut, c.handedOut) << c.stored;
        EXPECT_EQ(s.next, c.next) << c.stored;
    }
}

TEST(BootReason, StopCodeOfThePreviousRunAndTheEventOfTheStoredReason)
{
    EXPECT_EQ(StopCodeOf("6\n"), 6);
    EXPECT_EQ(StopCodeOf(" 11"), 11);
    EXPECT_EQ(StopCodeOf("0"), 0);
    EXPECT_EQ(StopCodeOf(""), std::nullopt);
    EXPECT_EQ(StopCodeOf("x"), std::nullopt);
    EXPECT_EQ(StopCodeOf("99999999999"), std::nullopt);
    EXPECT_EQ(BootReasonOfStopCode(6), Watchdog);
    EXPECT_EQ(BootReasonOfStopCode(11), ApplicationReset);
    EXPECT_EQ(BootReasonOfStopCode(0), PowerUp);
    EXPECT_EQ(BootReasonOfStopCode(7), PowerUp);

    EXPECT_EQ(BootSecurityEventOf(std::nullopt), StartupOfTheDevice);
    EXPECT_EQ(BootSecurityEventOf(FirmwareUpdate), FirmwareUpdated);
    for (int reason : {LocalReset, RemoteReset, ScheduledReset})
        EXPECT_EQ(BootSecurityEventOf(reason), ResetOrReboot) << reason;
    for (int reason : {ApplicationReset, PowerUp, Watchdog, Unknown})
        EXPECT_EQ(BootSecurityEventOf(reason), StartupOfTheDevice) << reason;
}

TEST(BootReason, FirmwareUpdatedWaitsForInstalledAndIsDroppedOnFailure)
{
    EXPECT_EQ(PendingBootEventFate(FirmwareUpdated, 8), PendingBootEvent::Send);
    EXPECT_EQ(PendingBootEventFate(FirmwareUpdated, 6), PendingBootEvent::Drop);
    EXPECT_EQ(PendingBootEventFate(FirmwareUpdated, 0), PendingBootEvent::Keep);
    EXPECT_EQ(PendingBootEventFate(StartupOfTheDevice, 0), PendingBootEvent::Send);
    EXPECT_EQ(PendingBootEventFate(ResetOrReboot, 6), PendingBootEvent::Send);
}

TEST(Profiles, PriorityIsRepairedAgainstTheConfiguredProfiles)
{
    EXPECT_EQ(RepairPriority({2, 3}, {1, 2, 3}, {true, true, true}), (QList<int>{1, 2, 3}));
    EXPECT_EQ(RepairPriority({2, 3}, {1, 2}, {true, true}), (QList<int>{1, 2}));
    EXPECT_EQ(RepairPriority({3, 1}, {1, 2, 3}, {true, true, true}), (QList<int>{3, 1, 2}));
    EXPECT_EQ(RepairPriority({1, 4}, {1, 4}, {true, false}), (QList<int>{1}));
    EXPECT_EQ(RepairPriority({}, {}, {}), (QList<int>{1}));
}

TEST(Profiles, SwitchingGoesBackwardsThroughThePriorityList)
{
    const QList<int> priority{1, 2, 3};
    int active = 1;
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        active = NextProfile(priority, active);
        seen << active;
    }
    EXPECT_EQ(seen, (QList<int>{3, 2, 1}));
    EXPECT_EQ(NextProfile(priority, 7), 1);
    EXPECT_EQ(NextProfile({}, 1), 0);
}

TEST(Profiles, SwitchingNeedsEveryCondition)
{
    const SwitchConditions all{3, false, 4, 2, true};
    EXPECT_TRUE(ShouldSwitchProfile(all));
    SwitchConditions c = all;
    c.attemptsAllowed = 0;
    EXPECT_FALSE(ShouldSwitchProfile(c));
    c = all;
    c.connected = true;
    EXPECT_FALSE(ShouldSwitchProfile(c));
    c = all;
    c.failedAttempts = 3;
    EXPECT_FALSE(ShouldSwitchProfile(c));
    c = all;
    c.priorityCount = 1;
    EXPECT_FALSE(ShouldSwitchProfile(c));
    c = all;
    c.switchingSetting = false;
    EXPECT_FALSE(ShouldSwitchProfile(c));
}

TEST(Profiles, CredentialsComeOutOfTheUrlAndTheLogShowsItWithout)
{
    const UrlCredentials c = SplitCredentials(QStringLiteral("wss://op:s3cr%40t@csms.example:8443/ocpp/CP-7"));
    EXPECT_EQ(c.user, QStringLiteral("op"));
    EXPECT_EQ(c.password, QStringLiteral("s3cr@t"));
    EXPECT_EQ(c.bare.toString(), QStringLiteral("wss://csms.example:8443/ocpp/CP-7"));
    EXPECT_EQ(StationIdOf(c.bare), QStringLiteral("CP-7"));
    const UrlCredentials none = SplitCredentials(QStringLiteral("ws://h/ocpp/X"));
    EXPECT_TRUE(none.user.isEmpty());
    EXPECT_TRUE(none.password.isEmpty());
}
