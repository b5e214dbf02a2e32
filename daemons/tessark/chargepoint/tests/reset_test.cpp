// A reset that waited for an idle station reaches the system controller's power controller
// (the outside-services stand-in) as a reboot request with reason 3.

#include "ChargePointFixture.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "standin/StandinClient.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace cptest;
using S = CChargePointImpl::RegistrationState;

TEST_F(ChargePointTest, AResetWaitingForAnIdleStationAsksThePowerControllerToReboot)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start()) << qPrintable(sim.lastError());
    CPowerControllerDBusInterface power(QStringLiteral("de.Velmora.systemController"), QStringLiteral("/PowerController"),
                                        bus);
    profiles({{1, profile(QStringLiteral("ws://127.0.0.1:9/ocpp/CP-1"))}});
    make();
    cp->SetPowerController(&power);
    cp->SetRebootDelay(100);
    ASSERT_TRUE(cp->Initialize(nullptr, setup));
    cp->ScheduleReset();
    // Not connected: the queue cannot drain, so the station is idle at once.
    ASSERT_TRUE(sim.waitForCalls(QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName()),
                                 QStringLiteral("requestReboot"), 1, 5000));
    const QJsonArray calls = sim.calls(QString::fromLatin1(CPowerControllerDBusInterface::staticInterfaceName()),
                                       QStringLiteral("requestReboot"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].toObject().value(QStringLiteral("args")).toArray().at(0).toInt(), 3);
    EXPECT_EQ(cp->GetState(), S::ShuttingDown);
    nlohmann::json reason;
    ASSERT_TRUE(store->ReadSettingJson(key(ocpp2::SettingKey::BootReason), reason));
    EXPECT_EQ(reason, "ScheduledReset");
}
