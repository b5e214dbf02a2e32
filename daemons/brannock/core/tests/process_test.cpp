// The SECC daemon's process: one instance, persistency registration with retries, the
// service name a fixed time after start, and the pieces of its start-up.

#include "core/daemon/cDaemon.h"

#include "DltReader.h"
#include "station/runtime.h"
#include "ProcessThreads.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <climits>
#include <memory>

#include <gtest/gtest.h>

namespace {
// Owned by the daemon only some seconds into its start. The tests wait for it as a sign that the
// process is up, and for its absence as a sign that it was refused.
const QString kService = QStringLiteral("de.tolvik.SCC");
// The name to wait for after starting the vault keeper and before starting the daemon, so that the
// daemon finds its peer there at the first try.
const QString kPmng = QStringLiteral("de.tolvik.PMNG");

// Builds the runner without starting it: each test calls start() itself, once the log reader and
// any peers it needs are up. Passing {} replaces the default arguments, so the daemon then gets no
// interface.
std::unique_ptr<stationtest::DaemonRunner> brannock(const QStringList& args = {"-i", "eth1"})
{
    return std::make_unique<stationtest::DaemonRunner>(
        stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")), args);
}

// A platform script under the scratch root that notes its arguments and answers as told.
void writeScript(const QString& fixedPath, const QString& body)
{
    const QString file = stationtest::station().root.file(fixedPath);
    QDir().mkpath(QFileInfo(file).path());
    QFile script(file);
    // ASSERT_TRUE returns from this function only, which is why it must be void; the calling test
    // runs on after a failure here.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The call is noted before the body runs, so a body that ends in "exit 1" still leaves its
    // trace. Appending keeps the calls of several scripts in one file, in the order they were
    // made.
    script.write(("#!/bin/sh\necho \"$0 $*\" >> " + stationtest::station().root.file("/tmp/script-calls") + "\n"
                  + body + "\n")
                     .toUtf8());
    script.close();
    // A newly written file has no execute bit, and without it the script could not be launched.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// Empty as long as no script has run, since the file does not exist then; that lets a test poll it
// from the start.
QString scriptCalls()
{
    QFile calls(stationtest::station().root.file("/tmp/script-calls"));
    return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
}

// The call log goes too, so that a later test does not find old calls. Removing a file that is not
// there merely returns false, so this may run before any script was written.
void removeScripts()
{
    for (const char* script : {"/usr/bin/setV2GPLC.sh", "/usr/bin/readPibFileInfo.sh", "/tmp/script-calls"})
        QFile::remove(stationtest::station().root.file(script));
}
} // namespace

TEST(BrannockStartup, LinkLocalAddressOfTheInterface)
{
    // For eth1 the first two entries drop out by prefix or suffix. The third matches in spite of
    // its upper case and comes back as written, without "%ETH1"; the fourth would match as well,
    // but the first match wins.
    const QStringList addresses = {"::1", "fe80::1%eth0", "FE80::AB:CD%ETH1", "fe80::2%eth1"};
    EXPECT_EQ(cDaemon::linkLocalAddress(addresses, "eth1"), "FE80::AB:CD");
    EXPECT_EQ(cDaemon::linkLocalAddress(addresses, "eth0"), "fe80::1");
    EXPECT_EQ(cDaemon::linkLocalAddress(addresses, "wlan0"), "");
    // "(fe80::.*)%<interface>": unanchored, the capture running to the last scope suffix, which
    // must come after the prefix.
    const struct
    {
        const char* address;
        const char* expected;
    } cases[] = {
        {"fe80::1%eth1%eth1", "fe80::1%eth1"}, {"x-fe80::7%eth10", "fe80::7"}, {"fe80::%eth1", "fe80::"},
        {"%eth1fe80::1", ""},                 {"fe80:1%eth1", ""},           {"fe80::5%eth", ""},
    };
    // In the table, "x-fe80::7%eth10" matches because neither end is anchored: the capture starts
    // after "x-", and "%eth1" is found within "%eth10". "fe80:1%eth1" has only one colon after the
    // prefix, and "%eth" is too short for the suffix, so both give an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(cDaemon::linkLocalAddress({c.address}, "eth1"), c.expected) << c.address;
}

TEST(BrannockStartup, PlugSessionHalvesDoNotSignExtend)
{
    // The first argument is the upper half: 1 * 4294967296 + 5 = 4294967301.
    EXPECT_EQ(cDaemon::plugSessionFrom(1, 5), 4294967301LL);
    // The lower half counts as its 32 bits, unsigned: -1 is 0xFFFFFFFF, so 4294967295. Widened
    // with its sign it would fill the upper half with ones and give -1.
    EXPECT_EQ(cDaemon::plugSessionFrom(0, -1), 4294967295LL);
    EXPECT_EQ(cDaemon::plugSessionFrom(0, INT_MIN), 2147483648LL);
    EXPECT_EQ(cDaemon::plugSessionFrom(2, INT_MIN), 2LL * 4294967296LL + 2147483648LL);
}

TEST(BrannockProcess, NameAfterFourSecondsAndOneInstance)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    auto vault = stationtest::vaultKeeper();
    ASSERT_TRUE(vault->start());
    ASSERT_TRUE(vault->waitForBusName(kPmng));

    auto first = brannock();
    // Started before the process, so the figure includes launching it and the log waits below. The
    // bounds leave half a second below the four seconds and three above.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Successfully registered with persistency.]", 10000));
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Undefined PLC State! Waiting for the EepHlcGlobalEnabled value...]", 5000));
    ASSERT_TRUE(first->waitForBusName(kService, 10000));
    const qint64 owned = clock.elapsed();
    EXPECT_GE(owned, 3500);
    EXPECT_LE(owned, 7000);
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Successfully registered DBus Service]", 5000));

    auto second = brannock();
    ASSERT_TRUE(second->start());
    // The refused instance ends by itself with code 0, so the exit code does not tell it from a
    // normal end; the text in its output does.
    EXPECT_EQ(second->waitForExit(10000), 0);
    EXPECT_TRUE(second->output().contains("Brannock is already running. Second instantiation aborted!"))
        << second->output().toStdString();
    EXPECT_TRUE(stationtest::busNameOwned(kService)) << "the first one serves on";

    EXPECT_EQ(first->terminate(), 0);
    vault->terminate();
}

TEST(BrannockProcess, RetriesPersistencyUntilItAppears)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    // No arguments at all, so the usage message appears as well, and registration is attempted
    // regardless.
    auto daemon = brannock({});
    ASSERT_TRUE(daemon->start());
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Invalid usage. Expected -i <interface> [-t]]", 10000))
        << dlt.lines().join("\n").toStdString() << daemon->output().toStdString();
    const QString failed = QStringLiteral("[cDaemon] Could not register with persistency:]");
    ASSERT_TRUE(dlt.waitForLine(failed, 5000));
    // The search starts one past the first hit; from the beginning, the same line would be found
    // again and prove no retry.
    ASSERT_TRUE(dlt.waitForLine(failed, 5000, dlt.indexOf(failed) + 1)) << "retried a second later";
    EXPECT_EQ(dlt.count("[cDaemon] Successfully registered with persistency.]"), 0);

    auto vault = stationtest::vaultKeeper();
    ASSERT_TRUE(vault->start());
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Successfully registered with persistency.]", 10000));
    // Taken only after the success line was seen, so the failures before it are included. Any
    // increase by the end of the test would be a retry after registration.
    const int failures = dlt.count(failed);
    ASSERT_TRUE(daemon->waitForBusName(kService, 10000));
    EXPECT_EQ(dlt.count("[cDaemon] Successfully registered with persistency.]"), 1);
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Successfully registered DBus Service]", 5000));
    EXPECT_EQ(dlt.count(failed), failures) << "no retry once registered";

    EXPECT_EQ(daemon->terminate(), 0);
    vault->terminate();
}

// A start line that the parser does not know, or that names no interface, is told and the
// daemon starts all the same: the known options hold and the name follows as on every start.
TEST(BrannockProcess, UnknownOptionsAndNoInterfaceAreToldAndTheStartGoesOn)
{
    // Without its persistency peer: the name does not wait for it.
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    auto daemon = brannock({"-t", "--bogus"});
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(daemon->waitForBusName(kService, 10000)) << daemon->output().toStdString();
    // The wait before this was on the bus, not on the log, so the lines are fetched before they
    // are searched.
    dlt.readLines();
    // Gives the first line holding the text, or an empty string. An empty result fails the
    // positive checks by itself, but would pass a check that something is absent.
    const auto line = [&](const QString& text) {
        for (const QString& l : dlt.lines())
            if (l.contains(text))
                return l;
        return QString();
    };
    const QString unknown = line(QStringLiteral("[cDaemon] Unknown commmand line option used - "));
    EXPECT_TRUE(unknown.contains(QStringLiteral("log warn"))) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains(QStringLiteral("bogus"))) << unknown.toStdString();
    const QString usage = line(QStringLiteral("[cDaemon] Invalid usage. Expected -i <interface> [-t]"));
    // Needed ahead of the level check below, which a missing line would satisfy.
    EXPECT_FALSE(usage.isEmpty()) << dlt.lines().join('\n').toStdString();
    EXPECT_FALSE(usage.contains(QStringLiteral("log warn")) || usage.contains(QStringLiteral("log info")))
        << usage.toStdString();
    // No interface: no MAC address, shown empty (the link-local pattern then has no suffix).
    const QString addresses = line(QStringLiteral("[cDaemon] Using Interface "));
    EXPECT_TRUE(addresses.contains(QStringLiteral("log info"))) << addresses.toStdString();
    // " +" takes one or more spaces, as the empty interface name and MAC address leave only the
    // blanks around them.
    EXPECT_TRUE(addresses.contains(QRegularExpression(QStringLiteral("Using Interface +with MAC Address +and IPv6 address"))))
        << addresses.toStdString();
    EXPECT_EQ(daemon->terminate(), 0);
}

// The service name is asked for once: when another process owns it then, the daemon never
// takes it, also after the other lets it go.
TEST(BrannockProcess, ANameOwnedByAnotherIsNeverTaken)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    QDBusConnection holder =
        QDBusConnection::connectToBus(stationtest::station().bus.address(), QStringLiteral("scc-name-holder"));
    ASSERT_TRUE(holder.isConnected());
    // Must be done before the daemon starts, so that its single request meets a name already
    // taken.
    ASSERT_TRUE(holder.registerService(kService));
    auto daemon = brannock();
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(dlt.waitForLine(QStringLiteral("[cDaemon] Interface already registered!]"), 10000))
        << dlt.lines().join('\n').toStdString();
    ASSERT_TRUE(holder.unregisterService(kService));
    // Here the timeout is the good outcome: the name has to stay without an owner for the full
    // three seconds.
    EXPECT_FALSE(stationtest::waitFor([] { return stationtest::busNameOwned(kService); }, 3000));
    EXPECT_EQ(dlt.count(QStringLiteral("[cDaemon] Successfully registered DBus Service]")), 0);
    EXPECT_TRUE(daemon->isRunning());
    EXPECT_EQ(daemon->terminate(), 0);
    // Qt keeps a named connection open until it is disconnected by that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("scc-name-holder"));
}

TEST(BrannockProcess, FirstBootModemQueryLeavesTheStateUndefined)
{
    // The scripts append their calls to a file in this directory, and the shell's redirection does
    // not create directories.
    QDir().mkpath(stationtest::station().root.file("/tmp"));
    // The output and the exit code are both looked for in the log below, as "modem on" and
    // "returnCode: 1".
    writeScript("/usr/bin/setV2GPLC.sh", "echo modem on; exit 1");
    writeScript("/usr/bin/readPibFileInfo.sh", "printf 'eth1: a.pib\\neth2: b.pib\\na.pib\\n'");
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    auto vault = stationtest::vaultKeeper();
    ASSERT_TRUE(vault->start());
    ASSERT_TRUE(vault->waitForBusName(kPmng));
    auto daemon = brannock();
    ASSERT_TRUE(daemon->start());
    EXPECT_TRUE(dlt.waitForLine("void cDaemon::printV2GProcessOutput() modem on]", 10000));
    EXPECT_TRUE(dlt.waitForLine("returnCode: 1]", 10000));
    EXPECT_TRUE(dlt.waitForLine("[cDaemon] Either a factory reset was performed or this is the first boot of the "
                                "system. Waiting for the EepHlcGlobalEnabled value...]", 5000));
    EXPECT_TRUE(dlt.waitForLine(
        "[cDaemon] Persistency value of the PLC State is Undefined and the readV2GPLCState is Enabled]", 5000));
    ASSERT_TRUE(stationtest::waitFor([] { return scriptCalls().contains("readPibFileInfo.sh"); }, 5000));
    // The modem script has to be the first call, and without arguments: "$0 $*" then leaves just
    // the blank before the line end.
    EXPECT_TRUE(scriptCalls().startsWith(stationtest::station().root.file("/usr/bin/setV2GPLC.sh") + " \n"))
        << scriptCalls().toStdString();
    EXPECT_EQ(daemon->terminate(), 0);
    vault->terminate();
    removeScripts();
}

TEST(BrannockProcess, MissingModemScriptIsReportedAndTheDaemonRunsOn)
{
    // FailedToStart is what QProcess reports when the program cannot be launched, so no script
    // from an earlier test may be left.
    removeScripts();
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    auto daemon = brannock();
    ASSERT_TRUE(daemon->start());
    EXPECT_TRUE(dlt.waitForLine("void cDaemon::printV2GProcessError(QProcess::ProcessError) error:  FailedToStart]",
                                10000));
    ASSERT_TRUE(daemon->waitForBusName(kService, 10000));
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST(BrannockProcess, ValueAddedServicesOnlyWithTheirFeature)
{
    stationtest::ScratchRoot& root = stationtest::station().root;
    ASSERT_TRUE(root.makeDir("/media/persistence/config/branding"));
    const QString features = QStringLiteral("/media/persistence/config/branding/featurelist.json");

    ASSERT_TRUE(root.writeFile(features, R"([{"feature":"V2G_VAS","enabled":true}])"));
    auto with = brannock();
    ASSERT_TRUE(with->start());
    // Polled, since the thread appears only some time after the process has started.
    EXPECT_TRUE(stationtest::waitFor([&] { return threadNames(with->pid()).contains("ILFServices"); }, 10000))
        << threadNames(with->pid()).join(' ').toStdString();
    EXPECT_EQ(with->terminate(), 0);

    ASSERT_TRUE(root.writeFile(features, "[]"));
    auto without = brannock();
    ASSERT_TRUE(without->start());
    // The service name is taken long after the point where the services would start.
    ASSERT_TRUE(without->waitForBusName(kService, 10000));
    EXPECT_FALSE(threadNames(without->pid()).contains("ILFServices"));
    EXPECT_EQ(without->terminate(), 0);
    // The scratch root is shared between the tests, so the feature list must not stay behind for
    // the next one.
    QFile::remove(root.file(features));
}
