// The wait of authorization requests for the first connection attempt since the start, on the
// real event loop: what waits is judged once, in order, at the end; the bound ends the window
// when the attempt does not; a closed window judges at once and stays closed.

#include "ocpp/StartupHold.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(StartupHold, TheLongestWaitIsAQuarterOfTheUsersTimeToAuthorize)
{
    const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {1, 250}, {20, 5000}, {45, 11250}, {60, 15000}, {180, 15000}};
    for (const auto& [seconds, ms] : cases)
        EXPECT_EQ(ocpp::StartupHoldLimitMs(seconds), ms) << seconds;
}

TEST(StartupHold, WhatWaitsIsJudgedOnceInOrderAndAClosedWindowJudgesAtOnce)
{
    stationtest::station();
    ocpp::CStartupHold hold;
    hold.Arm(60000);
    QStringList judged;
    const auto judge = [&](const char* name) { return [&judged, name] { judged << QLatin1String(name); }; };
    ASSERT_TRUE(hold.Hold(QStringLiteral("card"), judge("card")));
    // A judgement that brings a request of its own: that one is judged at once, after it.
    ASSERT_TRUE(hold.Hold(QStringLiteral("mac"), [&] {
        judged << QStringLiteral("mac");
        EXPECT_FALSE(hold.Hold(QStringLiteral("late"), judge("late")));
        judged << QStringLiteral("late");
    }));
    EXPECT_TRUE(judged.isEmpty());
    EXPECT_EQ(hold.HeldCount(), 2);

    hold.End("Registered at the CSMS");
    EXPECT_EQ(judged, (QStringList{QStringLiteral("card"), QStringLiteral("mac"), QStringLiteral("late")}));
    EXPECT_FALSE(hold.IsOpen());
    // Closed for good: a later end, a new bound or a new request changes nothing.
    hold.End("again");
    hold.Arm(60000);
    EXPECT_FALSE(hold.IsOpen());
    EXPECT_FALSE(hold.Hold(QStringLiteral("after"), judge("after")));
    EXPECT_EQ(judged.size(), 3);
}

TEST(StartupHold, TheBoundEndsTheWindowWhenTheAttemptDoesNot)
{
    stationtest::station();
    stationtest::LogCapture log;
    ocpp::CStartupHold hold;
    QElapsedTimer since;
    since.start();
    hold.Arm(300);
    int judged = 0;
    ASSERT_TRUE(hold.Hold(QStringLiteral("card"), [&] { ++judged; }));
    ASSERT_TRUE(stationtest::waitFor([&] { return judged == 1; }, 10000));
    EXPECT_GE(since.elapsed(), 300);
    EXPECT_FALSE(hold.IsOpen());
    EXPECT_TRUE(log.contains(QLatin1String("No end of the first connection attempt within the bound")));

    // No time to wait: closed at once.
    ocpp::CStartupHold none;
    none.Arm(0);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.Hold(QStringLiteral("card"), [&] { ++judged; }));
    EXPECT_EQ(judged, 1);
}

TEST(StartupHold, TheOldestGivesWayAndADaemonThatGoesJudgesNothing)
{
    stationtest::station();
    ocpp::CStartupHold hold;
    hold.Arm(60000);
    QList<int> judged;
    for (int i = 0; i < ocpp::CStartupHold::kMaxHeld + 2; ++i)
        ASSERT_TRUE(hold.Hold(QStringLiteral("tag %1").arg(i), [&judged, i] { judged << i; }));
    EXPECT_EQ(hold.HeldCount(), ocpp::CStartupHold::kMaxHeld);
    hold.End("The first connection attempt failed");
    QList<int> newest;
    for (int i = 2; i < ocpp::CStartupHold::kMaxHeld + 2; ++i)
        newest << i;
    EXPECT_EQ(judged, newest);

    // Not yet armed: nothing bounds a wait, so nothing waits; an end before the arming keeps
    // the window closed.
    ocpp::CStartupHold unarmed;
    EXPECT_FALSE(unarmed.Hold(QStringLiteral("card"), [&judged] { judged << -2; }));
    unarmed.End("No route to the CSMS");
    unarmed.Arm(60000);
    EXPECT_FALSE(unarmed.IsOpen());
    EXPECT_FALSE(unarmed.Hold(QStringLiteral("card"), [&judged] { judged << -2; }));

    ocpp::CStartupHold going;
    going.Arm(60000);
    ASSERT_TRUE(going.Hold(QStringLiteral("card"), [&judged] { judged << -1; }));
    going.Discard();
    EXPECT_FALSE(going.IsOpen());
    going.End("Registered at the CSMS");
    EXPECT_FALSE(judged.contains(-1));
}

} // namespace
