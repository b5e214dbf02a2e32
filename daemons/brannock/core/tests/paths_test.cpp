// The SECC process object running in a program of its own with VaultKeeper and recording
// stand-ins of the modem scripts: persisted values, the modem switch after the power board's
// HLC enable value, the PIB switch and the factory reset.

#include "DriverFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <gtest/gtest.h>

class ProcessPaths : public BrannockDriver
{
};

namespace {

// First in the file: it needs the first boot's empty "PLCState".
TEST_F(ProcessPaths, FirstBootHlcEnableSwitchesTheModemOnceThenThePersistedStateWins)
{
    startDaemon();
    EXPECT_FALSE(m_daemon->output().contains("SeccHlcRequest=1")) << "no HLC while the EEPROM value is awaited";
    EXPECT_FALSE(m_daemon->output().contains("IsV2GPLCEnabled")) << "the modem's answer alone changes nothing";

    command("hlc 1");
    ASSERT_TRUE(waitForOutput("SeccHlcRequest=1")) << m_daemon->output().toStdString();
    EXPECT_TRUE(m_daemon->output().contains("IsV2GPLCEnabled=1"));
    EXPECT_TRUE(scriptCalls().contains("setV2GPLC.sh 1\n")) << scriptCalls().toStdString();
    EXPECT_EQ(readKey("PLCState"), 1u);

    command("hlc 0");
    command("pib eth1 x.pib");
    ASSERT_TRUE(stationtest::waitFor([] { return scriptCalls().contains("switchpib.sh"); }, 10000));
    EXPECT_FALSE(scriptCalls().contains("setV2GPLC.sh 0")) << scriptCalls().toStdString();
    EXPECT_EQ(readKey("PLCState"), 1u);

    // After a restart the persisted state and the modem agree: HLC is possible from the start.
    stopDaemon();
    startDaemon();
    EXPECT_TRUE(waitForOutput("SeccHlcRequest=1")) << m_daemon->output().toStdString();
}

// With the persistency daemon away at the start, the modem query finds no persisted state, and
// the state stays undefined when the registration then reads "PLCState" 1: the power board's HLC
// enable value switches the modem, and HLC becomes possible.
TEST_F(ProcessPaths, AStateUndefinedBeforeTheRegistrationIsSettledByTheBoardsEnableValue)
{
    startDaemon();
    command("store PLCState 1");
    stopDaemon();
    s_vault->terminate();
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kPmng); }, 5000));
    startDaemon(true, {}, false);
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Could not register with persistency:]", 5000));
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Either a factory reset was performed or this is the first boot of the "
                                  "system. Waiting for the EepHlcGlobalEnabled value...]",
                                  5000));
    startVault(s_vault);
    ASSERT_TRUE(waitForOutput("persistency initialized")) << m_daemon->output().toStdString();
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Persistency value of the PLC State is Enabled]", 5000));
    EXPECT_FALSE(m_daemon->output().contains("SeccHlcRequest=1"));

    command("hlc 1");
    EXPECT_TRUE(waitForOutput("SeccHlcRequest=1")) << m_daemon->output().toStdString();
    EXPECT_TRUE(scriptCalls().contains("setV2GPLC.sh 1\n")) << scriptCalls().toStdString();
}

TEST_F(ProcessPaths, PibSwitchTakesOnlyABareFileName)
{
    startDaemon();
    for (const char* name : {"../x.pib", "/tmp/x.pib", "..", "."})
        command(QStringLiteral("pib eth1 %1").arg(name));
    command("pib eth1 x.pib");
    ASSERT_TRUE(stationtest::waitFor([] { return scriptCalls().contains("switchpib.sh"); }, 10000));
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Refused PIB file name: ../x.pib]", 5000));
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Refused PIB file name: /tmp/x.pib]", 5000));
    EXPECT_EQ(scriptCalls().count("switchpib.sh"), 1) << scriptCalls().toStdString();
    EXPECT_TRUE(scriptCalls().contains("switchpib.sh eth1 x.pib\n"));
    // The PIB information is read again after the switch.
    EXPECT_TRUE(stationtest::waitFor([] { return scriptCalls().count("readPibFileInfo.sh") == 2; }, 10000));
}

TEST_F(ProcessPaths, SecondModemSwitchWhileOneRunsIsRefused)
{
    writeScript("/usr/bin/setV2GPLC.sh",
                "[ $# -eq 0 ] && exit 1\nwhile [ ! -f " + scratch("/tmp/release") + " ]; do sleep 0.05; done\nexit 3");
    QFile::remove(scratch("/tmp/release"));
    startDaemon();
    command("plc 0");
    command("plc 1");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Unable to update V2G PLC State. The previous V2G PLC state update "
                                  "request is still ongoing...]", 5000));
    QFile release(scratch("/tmp/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    EXPECT_TRUE(m_dlt.waitForLine("V2G's PLC disabling request failed -> retValue: 3]", 10000));
    EXPECT_EQ(scriptCalls().count("setV2GPLC.sh 1"), 0) << scriptCalls().toStdString();
    QFile::remove(scratch("/tmp/release"));
}

// The scripts' lines go to the log as printed: only the line end is taken off, so an
// indented or padded line of the platform's output reads in the log as it did on the terminal.
TEST_F(ProcessPaths, ScriptOutputLinesAreLoggedAsPrinted)
{
    writeScript("/usr/bin/setV2GPLC.sh", "printf '  modem  on \\n'\nprintf ' no key  \\n' >&2\n[ $# -eq 0 ] && exit 1\nexit 0");
    startDaemon();
    EXPECT_TRUE(m_dlt.waitForLine("void cDaemon::printV2GProcessOutput()   modem  on ]", 5000));
    EXPECT_TRUE(m_dlt.waitForLine("void cDaemon::printV2GProcessOutput()  no key  ]", 5000));
}

TEST_F(ProcessPaths, PlugSessionHalvesAndFactoryResetWriteBack)
{
    startDaemon();
    command("store PlugSessionEx 1");
    command("store PlugSession 5");
    command("store PVExcessMode 7");
    command("store GridSettingsEnabled 1");
    EXPECT_EQ(readKey("PlugSession"), 5u);
    stopDaemon();

    startDaemon();
    EXPECT_TRUE(m_daemon->output().contains("persistency initialized PlugSession=4294967301"))
        << m_daemon->output().toStdString();

    // A reset by web keeps the grid settings; one by the rotary switch clears them.
    command("method 1");
    command("reset");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] factoryReset, method: factoryResetByWeb]", 5000));
    EXPECT_EQ(readKey("GridSettingsEnabled"), 1u);
    EXPECT_EQ(readKey("PVExcessMode"), 0u);
    EXPECT_EQ(readKey("PLCState"), 0u);
    EXPECT_EQ(readKey("PlugSession"), 5u);
    EXPECT_EQ(readKey("PlugSessionEx"), 1u);
    EXPECT_EQ(m_daemon->output().count("persistency initialized PlugSession=4294967301"), 2) << "registered again";

    command("method 3");
    command("reset");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] factoryReset, method: factoryResetByRotarySwitch]", 5000));
    EXPECT_FALSE(m_dlt.lines().join("\n").contains("[cDaemon] Could not store"));
    EXPECT_EQ(readKey("GridSettingsEnabled"), 0u);
}
// The platform's recording stand-in at a script path, answering as configured.
void installStub(const QString& fixedPath, const QString& mode, int code)
{
    const QString target = scratch(fixedPath);
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(stationtest::builtProgram(QStringLiteral("platform/sim/scriptstub/recording-stub.sh")),
                            target));
    for (const char* suffix : {".calls", ".release", ".out"})
        QFile::remove(target + suffix);
    QFile modeFile(target + ".mode");
    ASSERT_TRUE(modeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    modeFile.write(mode.toUtf8());
    modeFile.close();
    QFile codeFile(target + ".code");
    ASSERT_TRUE(codeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    codeFile.write(QByteArray::number(code));
}

QString stubCalls(const QString& fixedPath)
{
    QFile calls(scratch(fixedPath) + ".calls");
    return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
}

TEST_F(ProcessPaths, CrashingModemScriptKeepsTheStateAndEndsThePendingSwitch)
{
    installStub("/usr/bin/setV2GPLC.sh", "crash", 0);
    startDaemon(false);
    EXPECT_TRUE(m_dlt.waitForLine(
        "void cDaemon::readV2GPLCStateProcessResult(int, QProcess::ExitStatus) process crashed]", 10000));

    command("plc 0");
    EXPECT_TRUE(m_dlt.waitForLine("void cDaemon::setV2GPLCProcessResult(int, QProcess::ExitStatus) Invokation of "
                                  "scripts to change V2G PLC state crashed]", 10000));
    // The pending switch has ended: the next one is taken.
    command("plc 1");
    ASSERT_TRUE(stationtest::waitFor([] { return stubCalls("/usr/bin/setV2GPLC.sh").count("\n") == 3; }, 10000))
        << stubCalls("/usr/bin/setV2GPLC.sh").toStdString();
    EXPECT_EQ(stubCalls("/usr/bin/setV2GPLC.sh"), "\n0\n1\n");
    EXPECT_FALSE(m_dlt.lines().join("\n").contains("still ongoing"));
    // A crashed switch reports the state kept, not the one asked for ("plc 1" crashed too).
    const QString kept = QStringLiteral("V2G's PLC is currently disabled. (HLC Charging is NOT possible)]");
    // The daemon logs it after the script's end, which may come after the script's own record.
    ASSERT_TRUE(m_dlt.waitForLine(kept, 10000));
    const int first = m_dlt.indexOf(kept);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(m_dlt.waitForLine(kept, 10000, first + 1));
    EXPECT_FALSE(m_dlt.lines().join("\n").contains("V2G's PLC is currently enabled."));
    EXPECT_FALSE(m_daemon->output().contains("IsV2GPLCEnabled")) << "the store keeps its state";
    EXPECT_EQ(scriptCalls().count("readPibFileInfo.sh"), 0) << "no PIB reading after a crashed query";
}

TEST_F(ProcessPaths, HangingModemSwitchRefusesASecondOneUntilReleased)
{
    installStub("/usr/bin/setV2GPLC.sh", "hang", 0);
    QFile release(scratch("/usr/bin/setV2GPLC.sh.release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly)); // the start-up query answers at once
    release.close();
    startDaemon();
    QFile::remove(release.fileName());
    command("plc 1");
    command("plc 0");
    EXPECT_TRUE(m_dlt.waitForLine("[cDaemon] Unable to update V2G PLC State. The previous V2G PLC state update "
                                  "request is still ongoing...]", 5000));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    EXPECT_TRUE(waitForOutput("IsV2GPLCEnabled=1")) << m_daemon->output().toStdString();
    EXPECT_EQ(readKey("PLCState"), 1u);
    EXPECT_EQ(stubCalls("/usr/bin/setV2GPLC.sh"), "\n1\n");
}
} // namespace
