// CSMS profiles over the bus: a profile that breaks the rules, or a text read only in part, is
// refused; a profile gone with its validTo leaves the published list and its signal says so.

#include "SccAppFixture.h"
#include "limits/core/tests/ProfileFixture.h"

namespace {

TEST_F(SccApp, ProfilesThatBreakTheRulesOrReadInPartAreRefused)
{
    ProfileShape later;
    later.periods = {{600, 10.0}};
    const struct
    {
        const char* name;
        QString text;
        const char* source;
        const char* logged;
    } cases[] = {
        {"first period later", QString(make(later)), "3", "InvalidSchedule The first period of a schedule must start at 0"},
        // The periods are missing: what was read before them is no profile of its own.
        {"read in part",
         QStringLiteral(R"({"chargingProfileKind":0,"chargingProfilePurpose":0,)"
                        R"("chargingSchedule":[{"chargingRateUnit":1,"id":1}],"id":4,"stackLevel":10})"),
         "1", "[SccDBusApp] error while adding charging profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(sccCall({"addChargingProfile", "si", c.text, c.source}), "b false");
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << qPrintable(log.dump());
    }
    EXPECT_TRUE(app->propCSOProfiles().isEmpty());
    EXPECT_TRUE(app->propLocalProfiles().isEmpty());
}

TEST_F(SccApp, AnExpiredProfileLeavesThePublishedList)
{
    ProfileShape shape;
    shape.id = 31;
    shape.validTo = clock.now.addSecs(60);
    ASSERT_TRUE(app->addChargingProfile(QString(make(shape)), 3));
    ASSERT_TRUE(app->propCSOProfiles().contains("\"id\":31"));
    EXPECT_DOUBLE_EQ(db.getSmartChargingLimitWatt(), 11040.0);
    drain();

    clock.now = clock.now.addSecs(61);
    double limit = -1.0;
    int phases = 3;
    app->profileStack().getCompositeLimit(clock.now, limit, phases, true, true);
    ASSERT_TRUE(waitForSignal(QStringLiteral("sigCSOProfilesChanged")));
    EXPECT_EQ(find(QStringLiteral("sigCSOProfilesChanged"))->args.value(0).toString(), QString());
    EXPECT_EQ(sccGet(QStringLiteral("propCSOProfiles")), "s \"\"");
    // Its limit goes with it.
    EXPECT_DOUBLE_EQ(db.getSmartChargingLimitWatt(), -1.0);
    EXPECT_TRUE(log.contains("[CChargeProfileStack] Profile 31 (stack level 0, source 3) expired at"));
}

} // namespace
