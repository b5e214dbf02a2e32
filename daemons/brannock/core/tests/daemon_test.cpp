// The whole SECC daemon on the private bus with the real persistency daemon: its two served
// objects, every worker thread under its name, and a clean end on SIGTERM.

#include "DriverFixture.h"
#include "station/runtime.h"
#include "ProcessThreads.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <memory>

#include <gtest/gtest.h>

namespace {



class BrannockDaemon : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        startVault(s_vault);
    }
    static void TearDownTestSuite() { s_vault.reset(); }

    static std::unique_ptr<stationtest::DaemonRunner> s_vault;
};
std::unique_ptr<stationtest::DaemonRunner> BrannockDaemon::s_vault;
} // namespace

TEST_F(BrannockDaemon, ServesBothObjectsRunsEveryThreadAndEndsCleanlyOnSigterm)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")),
                                     {"-i", "eth1"});
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitForBusName(kService, 10000)) << daemon.output().toStdString();

    EXPECT_TRUE(busctl({"introspect", kService, "/", "de.tolvik.SCC"}).contains("ChargeState"));
    const QString test = busctl({"introspect", kService, "/TestInterface", "de.tolvik.SCC.TestInterface"});
    EXPECT_TRUE(test.contains(".setFakeTables")) << test.toStdString();
    // A fresh daemon sends the fake tables and runs none of the fakes.
    const struct
    {
        const char* property;
        const char* value;
    } initial[] = {{"propFakeHemsSendTables", "b true"},
                   {"propFakeHemsRunning", "b false"},
                   {"propFakeOCPPRunning", "b false"},
                   {"propFakeOwnCurrentAvail", "b false"},
                   {"propFakeBackendRunning", "b false"}};
    for (const auto& p : initial)
        EXPECT_EQ(busctl({"get-property", kService, "/TestInterface", "de.tolvik.SCC.TestInterface", p.property}),
                  QLatin1String(p.value))
            << p.property;

    // The kernel keeps 15 characters of a thread's name.
    const QStringList expected = {"PersistencyProx", "IcanProcessingT", "WebProcessingTh", "HEMSProcessingT",
                                  "ThermoProcessin", "OCPPProcessingT", "SysCtrlLedProce", "SysCtrlPowerPro",
                                  "ModbusProcessin", "SysCtrlLanguage", "SysCtrlTimeSync", "ChargeAuthProce",
                                  "MeteringReaderT", "MachineAppThrea", "SECC",            "BCBToggleDetect"};
    const QStringList names = threadNames(daemon.pid());
    for (const QString& name : expected)
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " in " << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains("ILFServices")) << "the brand enables no value-added services";
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Setting up metering monitoring]", 5000));
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] sysCtrl LED monitoring set up]", 5000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(dlt.waitForLine("Exiting Brannock...]", 5000));
    const QString log = dlt.lines().join('\n');
    EXPECT_FALSE(log.contains("did not stop")) << log.toStdString();
    // Every object went with its thread joined, in the thread it belonged to.
    EXPECT_FALSE(log.contains("from another thread")) << log.toStdString();
}
