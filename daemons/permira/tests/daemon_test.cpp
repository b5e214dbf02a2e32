// permira as a child process: its served interfaces, the decisions it publishes for a car
// plugged in at the SECC fake, its start-up before the persistency service, its peers
// restarting and its stop.

#include "DaemonFixture.h"

#include "stationtest/DbusMonitor.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {
const QString kIdle = QStringLiteral("{\"Cause\":0,\"PicUri\":\"\",\"Token\":\"\"}");

// The members of one interface in busctl's introspection, as "method name", "property name
// writable" and so on.
QStringList members(const QString& introspection, const QString& interface)
{
    QStringList found;
    bool inside = false;
    for (const QString& line : introspection.split(QLatin1Char('\n'))) {
        const QStringList cells = line.simplified().split(QLatin1Char(' '));
        if (cells.size() < 2)
            continue;
        if (cells.at(1) == QLatin1String("interface")) {
            inside = cells.at(0) == interface;
            continue;
        }
        if (!inside || !cells.at(0).startsWith(QLatin1Char('.')))
            continue;
        QString entry = cells.at(1) + QLatin1Char(' ') + cells.at(0).mid(1);
        if (line.contains(QLatin1String("writable")))
            entry += QStringLiteral(" writable");
        found << entry;
    }
    return found;
}
} // namespace

TEST_F(PermiraDaemon, ServesItsInterfacesLetterForLetter)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    const QStringList root = members(busctl({"introspect", "de.Velmora.permira", "/"}), QStringLiteral("de.Velmora.permira"));
    EXPECT_EQ(root, (QStringList{"method methDisableCalibrationLawConfig", "method methEnableCalibrationLawConfig",
                                 "method methSetIsFreeChargingEnabled", "property authInfo",
                                 "property currentAuthorizationModule", "property isAuthorized",
                                 "property isAuthorizedManually", "property isCalibrationLawConfigEnabled",
                                 "property isFreeChargingEnabled writable", "signal authInfoChanged",
                                 "signal isAuthorizedChanged", "signal isFreeChargingEnabledChanged",
                                 "signal sigCalibrationLawConfigChanged"}));
    EXPECT_EQ(members(busctl({"introspect", "de.Velmora.permira", "/directAuthorizationInterface"}),
                      QStringLiteral("de.Velmora.chargeAuth.directAuthorization")),
              QStringList{"method methAllowChargingFromDirectAuth"});

    // A wrong argument type is the bus library's standard error; nothing changes.
    const QString wrong = busctl({"call", "de.Velmora.permira", "/", "de.Velmora.permira", "methSetIsFreeChargingEnabled",
                                  "s", "no"});
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("error:"))) << qPrintable(wrong);
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(true));
}

TEST_F(PermiraDaemon, FreeChargingAuthorizesAPlugInAndTheUnplugCancels)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(startPermira());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    // The monitor sees traffic once it shows a call of ours.
    ASSERT_TRUE(stationtest::waitFor([&] {
        permiraProperty("isAuthorized");
        return monitor.text().contains(QStringLiteral("member=Get"));
    }, 5000));
    chargeState(1);
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":1,\"PicUri\":\"\",\"Token\":\"\"}")));
    EXPECT_EQ(permiraProperty("currentAuthorizationModule"), QVariant(QStringLiteral("FreeChargeModule")));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(1));

    chargeState(0);
    ASSERT_TRUE(waitAuthorized(false));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("authInfoChanged")));
    ASSERT_TRUE(stationtest::waitFor([&] { return monitor.arguments(QStringLiteral("authInfoChanged")).size() >= 2; }, 5000));
    EXPECT_EQ(monitor.arguments(QStringLiteral("isAuthorizedChanged")), (QStringList{"true", "false"})) << qPrintable(monitor.text());
    const QString text = monitor.text();
    const int cancelled = text.lastIndexOf(QStringLiteral("member=isAuthorizedChanged"));
    const int record = text.lastIndexOf(QStringLiteral("member=authInfoChanged"));
    EXPECT_LT(cancelled, record) << "isAuthorizedChanged (false) comes before the emptied record";
    EXPECT_TRUE(text.mid(record).contains(QStringLiteral("Cause\":0"))) << qPrintable(text.mid(record, 300));
    EXPECT_TRUE(ledEvents().isEmpty()) << "free charging sends no LED events";

    // Free charging off: the unplug now shows LED 26.
    callPermira(QStringLiteral("methSetIsFreeChargingEnabled"), {false});
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    chargeState(1);
    chargeState(0);
    EXPECT_TRUE(stationtest::waitFor([&] { return ledEvents().contains(26); }, 5000));
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
}

TEST_F(PermiraDaemon, StartedBeforeThePersistencyItAuthorizesNothingAndKeepsTheStoredSetting)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    stopVaultKeeper();

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(startPermira());
    chargeState(1);
    // Three registration attempts, one a second, while a car is plugged in.
    ASSERT_TRUE(waitLog(QStringLiteral("[CPermira] Could not register with persistency!"), 3, 6000));
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    EXPECT_EQ(logCount(QStringLiteral("Loading")), 0) << "no module is loaded from defaults";

    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(waitLog(QStringLiteral("[CPermira] Successfully registered with persistency")));
    const int attempts = logCount(QStringLiteral("[CPermira] Could not register with persistency!"));
    const qint64 seconds = clock.elapsed() / 1000;
    EXPECT_GE(attempts, seconds - 2);
    EXPECT_LE(attempts, seconds + 1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Loading ModbusChargeModule...")));
    EXPECT_EQ(logCount(QStringLiteral("[CModbusChargeModule] Initializing Modbus Charge module...")), 1);
    EXPECT_EQ(logCount(QStringLiteral("[CDirectAuthChargeModule] Initializing Direct Authorization Charge module...")), 1);
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(0));
}

TEST_F(PermiraDaemon, ModbusLimitAndDirectCommandAuthorize)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"),
                                       QStringLiteral("FieldBridgeStatus"), true));
    ASSERT_TRUE(startPermira());
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in")));
    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 5.9));
    ASSERT_TRUE(waitLog(QStringLiteral("Max current limit 5.9 A below the 6 A threshold - Modbus authorization not possible")));
    EXPECT_FALSE(permiraProperty("isAuthorized").toBool());
    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 6.0));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":7,\"PicUri\":\"\",\"Token\":\"\"}")));
    EXPECT_TRUE(stationtest::waitFor([&] { return ledEvents().contains(26); }, 5000));

    ASSERT_TRUE(fakes->setProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 0.0));
    chargeState(0);
    ASSERT_TRUE(waitAuthorized(false));
    chargeState(1);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in"), 2));
    callPermira(QStringLiteral("methAllowChargingFromDirectAuth"), {true}, QStringLiteral("/directAuthorizationInterface"),
                QStringLiteral("de.Velmora.chargeAuth.directAuthorization"));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":6,\"PicUri\":\"\",\"Token\":\"\"}")));
    callPermira(QStringLiteral("methAllowChargingFromDirectAuth"), {false}, QStringLiteral("/directAuthorizationInterface"),
                QStringLiteral("de.Velmora.chargeAuth.directAuthorization"));
    ASSERT_TRUE(waitAuthorized(false));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(kIdle));
}

TEST_F(PermiraDaemon, PeersThatReturnAreReadAfresh)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(storeInt(QStringLiteral("freeChargeEnabled"), 0));
    ASSERT_TRUE(standin->storeProperty(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"),
                                       QStringLiteral("FieldBridgeStatus"), true));
    ASSERT_TRUE(startPermira());
    chargeState(3);
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Car plugged in")));

    // The Modbus server leaves, changes its limit unseen and returns: the limit is read again.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.fieldBridge"), false));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("modbusMaxCurrentLimit"), 10.0));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.fieldBridge"), true));
    ASSERT_TRUE(waitAuthorized(true));
    EXPECT_EQ(permiraProperty("authInfo"), QVariant(QStringLiteral("{\"Cause\":7,\"PicUri\":\"\",\"Token\":\"\"}")));

    // The co-processor daemon returns with the charge lock on: its initial read ends the authorization.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.RPMessage"), false));
    ASSERT_TRUE(waitLog(QStringLiteral("[CICanReader] ICan Service was stopped during runtime")));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propIcanChargeLock"), true));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.Velmora.RPMessage"), true));
    ASSERT_TRUE(waitAuthorized(false));
    ASSERT_TRUE(fakes->emitSignal(QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("sigIcanChargeLock"), {false}));
    ASSERT_TRUE(waitLog(QStringLiteral("[CICanReader] New External Charging Lock State false")));

    // The SECC daemon returns with the car still plugged in: the core reads it and decides again.
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.tolvik.SCC"), false));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] SCC Service was stopped during runtime")));
    ASSERT_TRUE(fakes->setServiceRegistered(QStringLiteral("de.tolvik.SCC"), true));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Initial charging state read from brannock: Established")));
    ASSERT_TRUE(waitAuthorized(true)) << "the latched Modbus limit still holds";
}

TEST_F(PermiraDaemon, CalibrationLawDeviceUnderOcppAndAnOrderlyStop)
{
    ASSERT_TRUE(startVaultKeeper());
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.EEPController"), QStringLiteral("propjIcanKomIdentHW"),
                                     QStringLiteral("{\"HwFvkMajor\":3}")));
    ASSERT_TRUE(startPermira());
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] Device is Eichrecht compliant")));
    QDBusMessage reply = callPermira(QStringLiteral("methEnableCalibrationLawConfig"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(reply.arguments().value(0), QVariant(false)) << "OCPP is off";

    ASSERT_TRUE(standin->setProperty(QStringLiteral("de.Velmora.sysCtrl.ConfigController"), QStringLiteral("ocppEnabled"), true));
    ASSERT_TRUE(waitLog(QStringLiteral("[CChargeAuthCore] OCPP enabled - disabling freecharging...")));
    EXPECT_EQ(permiraProperty("isFreeChargingEnabled"), QVariant(false));
    EXPECT_EQ(storedInt(QStringLiteral("freeChargeEnabled")), std::optional<int>(0));
    reply = callPermira(QStringLiteral("methEnableCalibrationLawConfig"));
    EXPECT_EQ(reply.arguments().value(0), QVariant(true));
    EXPECT_EQ(permiraProperty("isCalibrationLawConfigEnabled"), QVariant(true));
    EXPECT_EQ(storedInt(QStringLiteral("calibrationLawConfigEnabled")), std::optional<int>(1));

    EXPECT_EQ(stopPermira(), 0);
    EXPECT_TRUE(waitLog(QStringLiteral("Permira Exit!")));
    ASSERT_TRUE(fakes->storeProperty(QStringLiteral("de.Velmora.RPMsg.EEPController"), QStringLiteral("propjIcanKomIdentHW"),
                                     QStringLiteral("{}")));
}
