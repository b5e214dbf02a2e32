#pragma once
// The SECC process object in the driver program (process_driver.cpp) with the real persistency
// daemon and recording stand-ins of the modem scripts; commands go in as files, the driver's
// printed lines and the DLT lines come back.

#include "DltReader.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include <gtest/gtest.h>

inline const QString kPmng = QStringLiteral("de.tolvik.PMNG");
inline const QString kService = QStringLiteral("de.tolvik.SCC");

// An independent client on the private bus.
inline QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

inline QString scratch(const QString& fixedPath)
{
    return stationtest::station().root.file(fixedPath);
}

// A platform script that notes its arguments and answers with the given body.
inline void writeScript(const QString& fixedPath, const QString& body)
{
    const QString file = scratch(fixedPath);
    QDir().mkpath(QFileInfo(file).path());
    QFile script(file);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> " + scratch("/tmp/script-calls") + "\n" + body + "\n")
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

inline QString scriptCalls()
{
    QFile calls(scratch("/tmp/script-calls"));
    return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
}

// The real persistency daemon on the private bus, serving once this returns.
inline void startVault(std::unique_ptr<stationtest::DaemonRunner>& vault)
{
    ASSERT_TRUE(stationtest::startVaultKeeper(vault));
}

class BrannockDriver : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QDir().mkpath(scratch("/tmp"));
        startVault(s_vault);
    }
    static void TearDownTestSuite() { s_vault.reset(); }

    void SetUp() override
    {
        QFile::remove(scratch("/tmp/script-calls"));
        writeScript("/usr/bin/setV2GPLC.sh", "[ $# -eq 0 ] && exit 1\nexit 0");
        writeScript("/usr/bin/readPibFileInfo.sh", "printf 'eth1: a.pib\\neth2: b.pib\\na.pib\\nb.pib\\n'");
        writeScript("/usr/bin/switchpib.sh", "exit 0");
        ASSERT_TRUE(m_dlt.start());
    }
    void TearDown() override
    {
        if (m_daemon) {
            EXPECT_EQ(m_daemon->terminate(), 0);
        }
    }

    // Starts the daemon; unless told not to, waits until it has registered with persistency and
    // until its start-up modem query has ended, which it has once the PIB information is asked for.
    // environment: assignments for the driver, e.g. its fast simulated session.
    void startDaemon(bool waitForModemQuery = true, const QStringList& environment = {},
                     bool waitForPersistency = true)
    {
        m_daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/brannock/core/tests/Brannock")),
            QStringList{"-i", "eth1"});
        for (const QString& assignment : environment)
            m_daemon->addEnvironment(assignment);
        ASSERT_TRUE(m_daemon->start());
        if (waitForPersistency) {
            ASSERT_TRUE(waitForOutput("persistency initialized")) << m_daemon->output().toStdString();
        }
        if (waitForModemQuery) {
            ASSERT_TRUE(stationtest::waitFor([] { return scriptCalls().contains("readPibFileInfo.sh"); }, 10000));
        }
    }
    void stopDaemon()
    {
        EXPECT_EQ(m_daemon->terminate(), 0);
        m_daemon.reset();
        QFile::remove(scratch("/tmp/script-calls"));
    }
    // Waits for the text in the output from the given position on.
    bool waitForOutput(const QString& text, int timeoutMs = 10000, int from = 0)
    {
        return stationtest::waitFor([&] { return m_daemon->output().indexOf(text, from) >= 0; }, timeoutMs);
    }
    // Hands the running daemon one command and waits until it has been taken.
    void command(const QString& text)
    {
        const int from = m_daemon->output().size();
        const QString folder = scratch("/tmp/brannock-commands");
        QDir().mkpath(folder);
        // Written beside the folder and moved in whole, so the daemon never sees half a command.
        QFile file(scratch("/tmp/brannock-command"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        ASSERT_TRUE(file.rename(folder + QStringLiteral("/c%1").arg(++m_commands, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(waitForOutput("command " + text, 10000, from)) << m_daemon->output().toStdString();
    }
    uint readKey(const QString& key)
    {
        const int from = m_daemon->output().size();
        command("read " + key);
        const QString prefix = "\nread " + key + " ";
        EXPECT_TRUE(waitForOutput(prefix, 10000, from - 1));
        const QString out = m_daemon->output();
        const int at = out.indexOf(prefix, from - 1) + prefix.size();
        return out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at).toUInt();
    }

    static std::unique_ptr<stationtest::DaemonRunner> s_vault;
    logwelltest::DltReader m_dlt{stationtest::station().dlt.port()};
    // Shared so that a suite may keep one daemon for all its tests.
    std::shared_ptr<stationtest::DaemonRunner> m_daemon;
    int m_commands = 0;
};
inline std::unique_ptr<stationtest::DaemonRunner> BrannockDriver::s_vault;
