// The charge point's calls to the system controller, served by the outside-services stand-in:
// the reboot after a reset that waited for an idle station, the CSMS time at most once per
// guard period, and the sleep acknowledgement.

#include "ChargePointFixture.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "StandinSuite.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

namespace {

const QString kSystemController = QStringLiteral("de.Velmora.systemController");

class SystemController : public StandinSuite
{
protected:
    void SetUp() override
    {
        ChargePointTest::SetUp();
        // The tests expect exact call counts, so calls recorded earlier must not be left to
        // satisfy a wait or raise a count.
        sim->clearCalls();
        power = std::make_unique<CPowerControllerDBusInterface>(kSystemController, QStringLiteral("/PowerController"), bus);
        timeSync = std::make_unique<CTimeSyncDBusInterface>(kSystemController, QStringLiteral("/TimeSync"), bus);
    }
    static QString interfaceOf(const char* name) { return QString::fromLatin1(name); }

    std::unique_ptr<CPowerControllerDBusInterface> power;
    std::unique_ptr<CTimeSyncDBusInterface> timeSync;
};

} // namespace

TEST_F(SystemController, AResetWaitingForAnIdleStationAsksThePowerControllerToReboot)
{
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
    make();
    // The controller and a short delay are in place before Initialize, so the reboot request falls
    // inside the wait below.
    cp->SetPowerController(power.get());
    cp->SetRebootDelay(100);
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    cp->ScheduleReset();
    // Not connected: the queue cannot drain, so the station is idle at once.
    const QString iface = interfaceOf(CPowerControllerDBusInterface::staticInterfaceName());
    ASSERT_TRUE(sim->waitForCalls(iface, QStringLiteral("requestReboot"), 1, 5000));
    const QJsonArray calls = sim->calls(iface, QStringLiteral("requestReboot"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].toObject().value(QStringLiteral("args")).toArray().at(0).toInt(), 3);
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    nlohmann::json reason;
    // The reason is read back from the settings store because it has to outlive the reboot; a
    // value held only in memory would be gone.
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason, "ScheduledReset");
}

TEST_F(SystemController, TheCsmsTimeIsAppliedOncePerGuardPeriodAndSleepIsAcknowledged)
{
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
    make();
    cp->SetTimeSync(timeSync.get());
    cp->SetPowerController(power.get());
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    ocpp2::message::HeartbeatResponse answer;
    answer.currentTime = ocpp::type::DateTime(QDateTime(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC));
    // The handler is called directly, so no connection is needed. Both answers carry the same time
    // and follow at once, so h2 falls within the guard period that h1 opened.
    cp->OnHeartbeatResponse(cp->Proxy(), QStringLiteral("h1"), answer);
    cp->OnHeartbeatResponse(cp->Proxy(), QStringLiteral("h2"), answer);
    const QString iface = interfaceOf(CTimeSyncDBusInterface::staticInterfaceName());
    ASSERT_TRUE(sim->waitForCalls(iface, QStringLiteral("setManualTime"), 1, 5000));
    const QJsonArray args = sim->calls(iface, QStringLiteral("setManualTime"))[0].toObject()[QStringLiteral("args")].toArray();
    // Only the start is compared, which leaves the fraction and zone suffix open; the offset is
    // checked as an argument of its own.
    EXPECT_TRUE(args.at(0).toString().startsWith(QLatin1String("2026-12-17T18:00:00"))) << qPrintable(args.at(0).toString());
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("+00:00"));
    EXPECT_EQ(args.at(2).toInt(), 4);

    cp->ackReadyToSleep();
    const QString powerIface = interfaceOf(CPowerControllerDBusInterface::staticInterfaceName());
    ASSERT_TRUE(sim->waitForCalls(powerIface, QStringLiteral("ackSleep"), 1, 5000));
    // Counted only after ackSleep has arrived. Both clients use the same bus, so a second
    // setManualTime sent for h2 would have had time to show up; a count taken right after the
    // first call could pass too early.
    EXPECT_EQ(sim->callCount(iface, QStringLiteral("setManualTime")), 1);
}
