// The error supervision against the real trouble-code daemon (with the persistency daemon that
// keeps its states) on the private bus; the grace time is shortened.
#include "errors/cErrorHandler.h"
#include "provider/CDatabase.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "stationtest/LogCapture.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <station/runtime.h>

#include <gtest/gtest.h>

namespace {

constexpr int kHeartbeatCode = 0x401027;
constexpr int kBlackoutCode = 0x401028;
constexpr int kGraceMs = 300;

stationtest::TroubleCodeDaemons& troubleCodes()
{
    return stationtest::TroubleCodeDaemons::shared();
}

class ErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(troubleCodes().ensureReady());
        troubleCodes().proxy().PurgeDTCs().waitForFinished();
        bus = station::connectPrivateBus(QStringLiteral("calderan-errors-test"));
        handler.setGraceInterval(kGraceMs);
        QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &handler, &cErrorHandler::onDatabaseDataUpdated);
        QObject::connect(&handler, &cErrorHandler::sigNewError, [this](int id) { errors << id; });
        handler.Init(bus);
    }
    bool active(int code) { return troubleCodes().waitListed("active_dtcs", code); }
    // Waits for the expiry line, then gives a wrongly sent code time to arrive.
    bool expiredQuietly(const QString& line, int code)
    {
        if (!stationtest::waitForEvents([&] { return log.contains(line); }, 5000))
            return false;
        troubleCodes().proxy().GetDTCs().waitForFinished();
        return !troubleCodes().listed("active_dtcs").contains(code) && errors.isEmpty();
    }

    QDBusConnection bus{QString()};
    CDatabase db;
    cErrorHandler handler{db};
    QList<int> errors;
    stationtest::LogCapture log;
};

// Each use case of the energy manager, withdrawn past the grace time, raises its own code.
struct Withdrawal
{
    const char* name;
    void (CDatabase::*setSupport)(bool);
    int code;
    cErrorHandler::eErrorId error;
    const char* started;
    const char* inactive;
};

class UseCaseWithdrawn : public ErrorsTest, public ::testing::WithParamInterface<Withdrawal>
{
};

TEST_P(UseCaseWithdrawn, PastTheGraceTimeBecomesActiveAndSupportSetsItPassive)
{
    const Withdrawal& w = GetParam();
    handler.onHemsConnectedChanged(QStringLiteral("ski-of-the-energy-manager"));
    (db.*w.setSupport)(true);
    (db.*w.setSupport)(false);
    EXPECT_TRUE(log.contains(QLatin1String(w.started)));
    ASSERT_TRUE(active(w.code)) << qPrintable(log.dump());
    ASSERT_TRUE(stationtest::waitForEvents([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_EQ(errors, QList<int>{w.error});
    EXPECT_TRUE(log.contains(QLatin1String(w.inactive)));

    (db.*w.setSupport)(true);
    EXPECT_TRUE(troubleCodes().waitListed("active_dtcs", w.code, false));
}

INSTANTIATE_TEST_SUITE_P(
    ErrorsTest, UseCaseWithdrawn,
    ::testing::Values(
        Withdrawal{"LoadControl", &CDatabase::SetLoadControlHemsSupport, kBlackoutCode,
                   cErrorHandler::BlackoutProtectionFailed, "[cErrorHandler] Run Single Shot Load Control",
                   "[cErrorHandler] Load Control got inactive"},
        Withdrawal{"SelfConsumption", &CDatabase::SetSelfConsumptionHemsSupport, 0x401029,
                   cErrorHandler::SelfConsumptionFailed, "[cErrorHandler] Run Single Shot Self consumption",
                   "[cErrorHandler] SelfConsumption got inactive"},
        Withdrawal{"CoordinatedCharging", &CDatabase::SetCoordinatedChargingHemsSupport, 0x40102A,
                   cErrorHandler::CoordinatedChargingFailed, "[cErrorHandler] Run Single Shot Coordinated Charging",
                   "[cErrorHandler] CoordinatedCharging got inactive"}),
    [](const ::testing::TestParamInfo<Withdrawal>& info) { return std::string(info.param.name); });

TEST_F(ErrorsTest, SupportBackWithinTheGraceTimeRaisesNothing)
{
    handler.onHemsConnectedChanged(QStringLiteral("ski"));
    db.SetLoadControlHemsSupport(true);
    db.SetLoadControlHemsSupport(false);
    db.SetLoadControlHemsSupport(true);
    EXPECT_TRUE(expiredQuietly(QStringLiteral("[cErrorHandler] onUseCaseLoadControlErrorTimerExpired"), kBlackoutCode));
}

// Timers are never restarted: a second withdrawal within the grace time runs a second timer,
// and the first one's end already finds the support withdrawn.
TEST_F(ErrorsTest, TwoWithdrawalsRunTwoTimersThatEachDecideAtTheirEnd)
{
    handler.onHemsConnectedChanged(QStringLiteral("ski"));
    db.SetLoadControlHemsSupport(true);
    db.SetLoadControlHemsSupport(false);
    db.SetLoadControlHemsSupport(true);
    db.SetLoadControlHemsSupport(false);
    EXPECT_EQ(log.count(QStringLiteral("[cErrorHandler] Run Single Shot Load Control")), 2);
    ASSERT_TRUE(stationtest::waitForEvents([&] { return errors.size() == 2; }, 5000)) << qPrintable(log.dump());
    EXPECT_EQ(errors, (QList<int>{cErrorHandler::BlackoutProtectionFailed, cErrorHandler::BlackoutProtectionFailed}));
    EXPECT_EQ(log.count(QStringLiteral("[cErrorHandler] Load Control got inactive")), 2);
    EXPECT_TRUE(active(kBlackoutCode));
}

TEST_F(ErrorsTest, NoTimerWithoutConnectedHemsOrBeforeTheUseCaseWasActive)
{
    db.SetCoordinatedChargingHemsSupport(true);
    db.SetCoordinatedChargingHemsSupport(false); // not connected
    handler.onHemsConnectedChanged(QStringLiteral("ski"));
    db.SetSelfConsumptionHemsSupport(false); // never active
    db.SetLoadControlHemsSupport(true);
    handler.onHemsConnectedChanged(QString()); // a disconnect clears without timers
    db.SetLoadControlHemsSupport(false);
    EXPECT_FALSE(log.contains(QStringLiteral("Run Single Shot")));
}

TEST_F(ErrorsTest, HeartbeatTimeoutDecidesAtTheEndOfTheGraceTime)
{
    db.SetHemsHeartbeatTimeout(true);
    db.SetHemsHeartbeatTimeout(false);
    EXPECT_TRUE(expiredQuietly(QStringLiteral("[cErrorHandler] onHeartbeatTimeoutTimerExpired false"), kHeartbeatCode));

    db.SetHemsHeartbeatTimeout(true);
    ASSERT_TRUE(active(kHeartbeatCode));
    ASSERT_TRUE(stationtest::waitForEvents([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_EQ(errors, QList<int>{cErrorHandler::HeartbeatTimeout});
    db.SetHeartbeatRunning(true);
    EXPECT_TRUE(troubleCodes().waitListed("active_dtcs", kHeartbeatCode, false));
}

// Ids outside the table would land on another component's code (0x401026 is the charging
// link's time-out); only the table's own codes may be sent.
TEST_F(ErrorsTest, IdsOutsideTheTableSendNothing)
{
    for (int id : {-1, 5})
        handler.setDTC(id);
    handler.setDTC(cErrorHandler::InvalidValues); // sent last on the same proxy: a marker
    ASSERT_TRUE(active(0x40102B));
    EXPECT_FALSE(troubleCodes().listed("active_dtcs").contains(0x401026));
    EXPECT_FALSE(troubleCodes().listed("active_dtcs").contains(0x40102C));
}

TEST_F(ErrorsTest, WithoutTroubleCodeDaemonErrorsAreStillSignalledAndItsReturnIsFollowed)
{
    troubleCodes().stopFaultwarden();
    handler.onHemsConnectedChanged(QStringLiteral("ski"));
    db.SetLoadControlHemsSupport(true);
    db.SetLoadControlHemsSupport(false);
    ASSERT_TRUE(stationtest::waitForEvents([&] { return !errors.isEmpty(); }, 5000));

    ASSERT_TRUE(troubleCodes().ensureReady());
    handler.setDTC(5); // outside the table: nothing sent
    // The watcher hands over a new proxy once the daemon is back.
    ASSERT_TRUE(stationtest::waitForEvents(
        [&] {
            handler.setDTC(cErrorHandler::BlackoutProtectionFailed);
            return troubleCodes().waitListed("active_dtcs", kBlackoutCode, true, 200);
        },
        10000));
}

} // namespace
