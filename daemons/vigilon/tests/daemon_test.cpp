// The Vigilon binary on the private bus with the real persistency daemon, the stand-in and
// the peer fakes: start-up and its failures, the test parameters, the CPU check seen by
// dbus-monitor, the mount check in a mount namespace, the patrol against the fake eMMC and
// parameters written while the daemon is killed.

#include "DltReader.h"

#include "core/RamRules.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/KillLoop.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/VaultKeeper.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "stationtest/Wait.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <memory>
#include <random>
#include <vector>

using stationtest::DaemonRunner;
using stationtest::builtProgram;
using stationtest::waitFor;

namespace {

const QString kService = QStringLiteral("de.tolvik.SelfTest");

// Returns the trimmed output, or an empty string when busctl times out or exits non-zero, so a
// caller comparing against an expected text fails instead of hanging. Empty output and failure
// look alike to the caller.
QString busctl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"),
                  QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The result keeps busctl's form, the type signature and then the value, such as "u 5" or "b
// false", so a comparison checks the D-Bus type along with the value.
QString property(const QString& path, const QString& interface, const QString& name)
{
    return busctl({"get-property", kService, path, interface, name});
}

// Writes to the controller object at "/". The type is a D-Bus signature and the value its text
// form, for example "u" with "7" or "b" with "true"; a rejected write shows as a non-zero exit
// code and returns false.
bool setProperty(const QString& name, const QString& type, const QString& value)
{
    QProcess process;
    process.start(QStringLiteral("busctl"),
                  {QStringLiteral("--address=") + station::qbusAddress(), "set-property", kService, "/",
                   "de.tolvik.SelfTest.Controller", name, type, value});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The tree is printed as one path per line and matched as a whole line, so a longer path does not
// count as a hit for its prefix. When busctl fails, the empty output gives false as well.
bool objectExists(const QString& path)
{
    return busctl({"tree", "--list", kService}).split('\n').contains(path);
}

class VigilonDaemon : public ::testing::Test
{
protected:
    // The directories are made before anything starts, and persistency comes last, once the log
    // reader is running. A failed assertion leaves the function early, but the three raw pointers
    // are already set by then, so the tear-down can delete them.
    static void SetUpTestSuite()
    {
        stationtest::Station& s = stationtest::station();
        s.root.makeDir("/media/persistence");
        s.root.makeDir("/sys/class/thermal/thermal_zone0");
        standin = new standin::StandinClient;
        fakes = new standin::StandinClient({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        dlt = new logwelltest::DltReader(s.dlt.port());
        ASSERT_TRUE(standin->start());
        ASSERT_TRUE(fakes->start());
        ASSERT_TRUE(dlt->start());
        ASSERT_TRUE(startPersistency());
    }
    // Releases in the reverse order of the start, persistency first. The deleted pointers are not
    // cleared; they are assigned again before a derived suite uses them.
    static void TearDownTestSuite()
    {
        persistency.reset();
        delete dlt;
        delete fakes;
        delete standin;
    }
    // A daemon that is still held here must end with exit code 0, which makes an orderly stop part
    // of the tests that leave it running. A test that has already ended its daemon resets the
    // pointer to skip this check.
    void TearDown() override
    {
        if (vigilon)
            EXPECT_EQ(vigilon->terminate(), 0);
        vigilon.reset();
    }

    // Used for the suite's set-up and again in the middle of a test, where it replaces the runner
    // of a persistency daemon that was just terminated.
    static bool startPersistency()
    {
        return stationtest::startVaultKeeper(persistency);
    }

    // Only prepares the runner. Each entry is a "NAME=value" assignment for the child process, and
    // the result is handed to the caller, so a second instance can exist beside the one the
    // fixture holds.
    std::unique_ptr<DaemonRunner> makeVigilon(const QStringList& environment = {})
    {
        auto runner = std::make_unique<DaemonRunner>(builtProgram(QStringLiteral("daemons/vigilon/Vigilon")));
        for (const QString& assignment : environment)
            runner->addEnvironment(assignment);
        return runner;
    }

    // Assigning the new runner destroys the previous one, so a test that restarts the daemon ends
    // the old one first and checks how it ended. The wait for the bus name makes sure that the bus
    // calls that follow find the service.
    bool startVigilon(const QStringList& environment = {})
    {
        vigilon = makeVigilon(environment);
        return vigilon->start() && vigilon->waitForBusName(kService);
    }

    // A log line holding the text, seen from line `from` on.
    static bool waitForLog(const QString& text, int timeoutMs = 10000, int from = 0)
    {
        return waitFor([&] { return countLog(text, from) > 0; }, timeoutMs);
    }
    // Takes in the pending output first and then looks at the lines from index `from` on. With
    // from = 120 the first 120 lines are skipped, which keeps messages of earlier tests out of the
    // count, because the reader lives as long as the suite.
    static int countLog(const QString& text, int from = 0)
    {
        dlt->waitForLine(QStringLiteral("\x01"), 0); // takes in what dlt-receive printed so far
        return dlt->lines().mid(from).filter(text).size();
    }
    // Gives the mark to pass as `from`. Take it before the action whose message is expected; taken
    // afterwards, it could already lie behind that message.
    static int logSize()
    {
        dlt->waitForLine(QStringLiteral("\x01"), 0);
        return dlt->lineCount();
    }

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    static logwelltest::DltReader* dlt;
    static std::unique_ptr<DaemonRunner> persistency;
    std::unique_ptr<DaemonRunner> vigilon;
};

standin::StandinClient* VigilonDaemon::standin = nullptr;
standin::StandinClient* VigilonDaemon::fakes = nullptr;
logwelltest::DltReader* VigilonDaemon::dlt = nullptr;
std::unique_ptr<DaemonRunner> VigilonDaemon::persistency;

TEST_F(VigilonDaemon, ServesTheControllerWithStoredParameters)
{
    ASSERT_TRUE(startVigilon());
    const QStringList members = busctl({"introspect", kService, "/", "de.tolvik.SelfTest.Controller"}).split('\n');
    // In the introspection listing a member's name starts with a dot and is followed by its kind.
    // The pattern keeps the property rows and drops the heading.
    const QStringList properties = members.filter(QRegularExpression("^\\.\\S+\\s+property"));
    // The fifteen are an interval and a switch for each of RAM, EMMC, Temp_CPU, Temp_LCD,
    // Temp_LED1 and Temp_LED2, which makes twelve, then both for RamBenchmark, and for
    // EMMCBenchmark the switch without an interval.
    EXPECT_EQ(properties.size(), 15) << members.join('\n').toStdString();
    EXPECT_TRUE(members.filter("EMMCBenchmark_interval").isEmpty());
    EXPECT_TRUE(members.filter(QRegularExpression("\\s(method|signal)\\s")).isEmpty());
    // Only the controller interface besides the standard ones.
    const QString all = busctl({"introspect", "--xml-interface", kService, "/"});
    EXPECT_EQ(all.count("<interface name=\"de.tolvik."), 1) << all.toStdString();

    for (const char* test : {"Temp_LCD", "RAM", "EMMC"}) {
        // These are the defaults of parameters nobody has stored yet. The test relies on running
        // before the ones that write RAM_interval or EMMC_interval, since those values stay in
        // persistency.
        EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", QString(test) + "_interval"), "u 5") << test;
        EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", QString(test) + "_active"), "b false") << test;
    }
    EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", "RamBenchmark_active"), "u 0");

    // A non-zero value switches the flash benchmark on; it reads back as 1 and survives a restart.
    ASSERT_TRUE(setProperty("EMMCBenchmark_active", "u", "2"));
    ASSERT_TRUE(setProperty("Temp_LED1_interval", "u", "7"));
    EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", "EMMCBenchmark_active"), "u 1");
    // The stop has to be complete before the next start, because the new instance needs the same
    // bus name. Checking the exit code here also covers the first daemon, which TearDown no longer
    // sees.
    EXPECT_EQ(vigilon->terminate(), 0);
    ASSERT_TRUE(startVigilon());
    EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", "EMMCBenchmark_active"), "u 1");
    EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", "Temp_LED1_interval"), "u 7");
    // The switch is stored, so leaving it on would hand a running benchmark to the daemons of
    // later tests.
    ASSERT_TRUE(setProperty("EMMCBenchmark_active", "u", "0"));
}

// Parameters whose writes start no test: intervals while every test is inactive, and the
// switches of the sensors that have no controller.
struct Parameter
{
    const char* name;
    // Selects the D-Bus type of the value: a boolean for a switch, an unsigned integer for an
    // interval.
    bool isSwitch;
};
const Parameter kParameters[] = {
    {"RAM_interval", false},       {"Temp_CPU_interval", false},  {"Temp_LCD_interval", false},
    {"Temp_LED1_interval", false}, {"Temp_LED2_interval", false}, {"EMMC_interval", false},
    {"RamBenchmark_interval", false}, {"Temp_LCD_active", true},  {"Temp_LED1_active", true},
    {"Temp_LED2_active", true},
};

// The suffix in 5u matters: the QVariant's type decides the type sent over the bus, and a plain 5
// would go out as a signed integer instead of the unsigned one the intervals have.
QVariant defaultOf(const Parameter& p) { return p.isSwitch ? QVariant(false) : QVariant(5u); }
constexpr int kKillRounds = 20;

// Builds a message without sending it, so the same helper serves the blocking Get and the
// asynchronous Set. The interface name goes in front of the arguments, as both calls expect; a Set
// value must come wrapped in a QDBusVariant because that argument has the variant type.
QDBusMessage propertiesCall(const QString& member, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), member);
    message.setArguments(QVariantList{QStringLiteral("de.tolvik.SelfTest.Controller")} + arguments);
    return message;
}

// Killed with SIGKILL at random moments while a client writes test parameters over the bus,
// twenty rounds: after each restart every parameter holds the value of its last answered
// write, or of a write sent after it that the kill left unanswered.
TEST_F(VigilonDaemon, AnsweredParameterWritesSurviveAKillAtAnyMoment)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("vigilon-kill-test"));
    // The whole course of a run, meaning the number of writes, their values and the moment of the
    // kill, is drawn from this one generator.
    std::mt19937 random(stationtest::killSeed());
    // Per parameter: the value last answered and the values sent after it without an answer.
    QMap<QString, QVariant> answered;
    // Values stay in the order they were sent. A parameter last answered with 17 and then sent 42
    // and 90 without an answer may come back as 17, 42 or 90, since the kill may have struck
    // before or after the daemon stored either one.
    QMap<QString, QVariantList> unanswered;

    int answeredWrites = 0;
    // The bound is inclusive: passes 0 to 19 write and kill, and pass 20 only starts the daemon
    // once more to check what the last kill left behind.
    for (int round = 0; round <= kKillRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(startVigilon());
        for (const Parameter& p : kParameters) {
            const QString name = QLatin1String(p.name);
            const QDBusMessage reply = bus.call(propertiesCall(QStringLiteral("Get"), {name}), QDBus::Block, 5000);
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << p.name << " " << reply.errorMessage().toStdString();
            const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
            // The first start finds what the tests before left.
            EXPECT_TRUE(round == 0 || value == answered[name] || unanswered[name].contains(value))
                << p.name << " is " << value.toString().toStdString() << ", last answered "
                << answered[name].toString().toStdString();
            // What the daemon reports now becomes the new reference and the open candidates are
            // dropped. Keeping them would let a later round accept a value that this start has
            // already ruled out.
            answered[name] = value;
            unanswered[name].clear();
        }
        // Leaves with the daemon still running, which the writes of the defaults after the loop
        // need.
        if (round == kKillRounds)
            break;

        // A burst of writes in flight at once, the kill somewhere among their answers.
        struct Write
        {
            QString name;
            QVariant value;
            QDBusPendingCall pending;
        };
        std::vector<Write> writes;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const Parameter& p = kParameters[random() % std::size(kParameters)];
            // Intervals are drawn from 10 to 100009, so none equals the default of 5. A parameter
            // that fell back to its default after an answered write would be noticed.
            const QVariant value = p.isSwitch ? QVariant(bool(random() % 2)) : QVariant(uint(10 + random() % 100000));
            const QString name = QLatin1String(p.name);
            // asyncCall returns without waiting for the answer, which lets up to 40 writes be
            // under way together. The vector keeps the sending order that the evaluation after the
            // kill depends on.
            writes.push_back({name, value, bus.asyncCall(propertiesCall(QStringLiteral("Set"), {name, QVariant::fromValue(QDBusVariant(value))}))});
        }
        // The kill comes after a random number of answers, a random moment into the next write.
        const int before = int(random() % (count + 1));
        ASSERT_TRUE(stationtest::waitFor([&] { return before == 0 || writes[before - 1].pending.isFinished(); }, 10000));
        stationtest::passRandomMoment(random, 3000);
        // An end by signal is reported as 128 plus the signal number, here 137. Any other result
        // would mean the daemon ended by itself and the round did not test a kill.
        ASSERT_EQ(vigilon->terminate(SIGKILL, stationtest::kKilledExitMs), 128 + SIGKILL) << "the killed daemon did not end";
        vigilon.reset();
        // The bus must have dropped the dead daemon's name before the next round. Otherwise the
        // wait in startVigilon could be satisfied by the old registration.
        ASSERT_TRUE(stationtest::waitFor([&] { return !bus.interface()->isServiceRegistered(kService).value(); }, 5000));
        // A write without an answer gets the bus's error for a peer that left.
        for (Write& write : writes) {
            // Returns at once for a call that is already finished; for the others it waits until
            // the answer or the error has arrived, so isError below gives a final verdict.
            write.pending.waitForFinished();
            if (!write.pending.isError()) {
                answered[write.name] = write.value;
                // The writes are walked in sending order, so an answered one overrides the
                // unanswered ones before it. For 11 unanswered, 12 answered and 13 unanswered, the
                // next start may show 12 or 13 but not 11.
                unanswered[write.name].clear();
                ++answeredWrites;
            } else {
                unanswered[write.name].append(write.value);
            }
        }
    }
    // If each kill had come before the first answer, the checks above would have had no answered
    // write to hold against the daemon.
    EXPECT_GT(answeredWrites, 0);
    // The random values are in persistency by now and would reach the later tests, so each
    // parameter goes back to its default while the daemon is up.
    for (const Parameter& p : kParameters)
        bus.call(propertiesCall(QStringLiteral("Set"), {QLatin1String(p.name), QVariant::fromValue(QDBusVariant(defaultOf(p)))}));
    QDBusConnection::disconnectFromBus(QStringLiteral("vigilon-kill-test"));
}

TEST_F(VigilonDaemon, StartFailuresEndWithExitCodeOne)
{
    // This first instance provides the taken name for the first case, and it must still be running
    // after both cases.
    ASSERT_TRUE(startVigilon());
    struct Case
    {
        const char* name;
        QStringList environment;
        const char* line;
    } cases[] = {
        {"name taken", {}, "Service \"de.tolvik.SelfTest\" already registered"},
        {"no bus", {"STATION_BUS_ADDRESS=unix:path=/nonexistent/bus"}, "not connected to bus"},
    };
    for (const Case& c : cases) {
        // Marked anew for each case, so that a message from the case before cannot satisfy this
        // one.
        const int from = logSize();
        // Kept out of the fixture's pointer: assigning it there would destroy the runner of the
        // instance that holds the name.
        auto second = makeVigilon(c.environment);
        ASSERT_TRUE(second->start()) << c.name;
        EXPECT_EQ(second->waitForExit(15000), 1) << c.name;
        EXPECT_TRUE(waitForLog(c.line, 5000, from)) << c.name;
    }
    EXPECT_TRUE(vigilon->isRunning());
}

TEST_F(VigilonDaemon, CpuCheckReportsOnTheBusAndSurvivesAPersistencyRestart)
{
    stationtest::Station& s = stationtest::station();
    // The file gives thousandths of a degree, so 63000 is read as 63 and the property below shows
    // "d 63".
    ASSERT_TRUE(s.root.writeFile("/sys/class/thermal/thermal_zone0/temp", "63000\n"));
    ASSERT_TRUE(startVigilon());
    stationtest::DbusMonitor monitor;
    // The monitor must be listening before the check is switched on, or the first report could
    // pass unseen.
    ASSERT_TRUE(monitor.start());
    EXPECT_FALSE(objectExists("/Temp_CPU"));
    ASSERT_TRUE(setProperty("Temp_CPU_interval", "u", "1"));
    ASSERT_TRUE(setProperty("Temp_CPU_active", "b", "true"));
    EXPECT_TRUE(waitFor([] { return objectExists("/Temp_CPU"); }, 5000));
    // The two booleans after the name are the warning and the error. At 63 degrees the check warns
    // without an error, and at 57.4 degrees further down the warning is gone again.
    EXPECT_TRUE(waitFor([&] { return monitor.arguments("reportTestResult").contains("\"Temp_CPU\" true false"); }, 5000))
        << monitor.text().toStdString();
    EXPECT_EQ(monitor.signatureOf("reportTestResult"), "sbb");
    EXPECT_EQ(property("/Temp_CPU", "de.tolvik.SelfTest.Temperature", "temperature"), "d 63");

    ASSERT_TRUE(s.root.writeFile("/sys/class/thermal/thermal_zone0/temp", "57400\n"));
    EXPECT_TRUE(waitFor([&] { return monitor.arguments("reportTestResult").contains("\"Temp_CPU\" false false"); }, 5000));

    // The persistency service restarts: one re-registration, and the test stays on.
    const int from = logSize();
    persistency->terminate();
    ASSERT_TRUE(startPersistency());
    EXPECT_TRUE(waitForLog("Persistency was restarted, force reregistering...", 10000, from));
    EXPECT_EQ(property("/", "de.tolvik.SelfTest.Controller", "Temp_CPU_active"), "b true");
    EXPECT_TRUE(objectExists("/Temp_CPU"));
    // Counted after the property and object queries, which gives a repeated re-registration some
    // time to show up in the log.
    EXPECT_EQ(countLog("Persistency was restarted, force reregistering...", from), 1);

    // Besides checking that the object disappears, this stores the switch as off, so the next
    // daemon does not start the check by itself.
    ASSERT_TRUE(setProperty("Temp_CPU_active", "b", "false"));
    EXPECT_TRUE(waitFor([] { return !objectExists("/Temp_CPU"); }, 5000));
}

TEST_F(VigilonDaemon, ReadOnlyPersistencyIsAMountError)
{
    ASSERT_TRUE(startVigilon());
    ASSERT_TRUE(setProperty("EMMC_interval", "u", "1"));
    // Stored by this first daemon so that the second one, which starts with the read-only mount,
    // runs the EMMC check without being told to.
    ASSERT_TRUE(setProperty("EMMC_active", "b", "true"));
    EXPECT_TRUE(waitFor([] { return objectExists("/EMMC"); }, 5000));
    EXPECT_EQ(property("/EMMC", "de.tolvik.SelfTest.EMMC", "SystemWarningSetpoint"), "d 45");
    EXPECT_EQ(vigilon->terminate(), 0);

    // The same daemon in a mount namespace of its own where the persistence partition is read-only.
    const QString persistence = station::qpath("/media/persistence");
    // unshare maps the user to root in a new user namespace and adds a mount namespace, so the
    // read-only tmpfs can be mounted without privileges and stays invisible outside. "sh" fills
    // $0, the persistence path is $1 and the program $2. The exec replaces the shell, so the exit
    // code the runner sees is the daemon's own.
    vigilon = std::make_unique<DaemonRunner>(
        QStringLiteral("unshare"), QStringList{"-rm", "sh", "-c", "mount -t tmpfs -o ro tmpfs \"$1\" && exec \"$2\"", "sh",
                                               persistence, builtProgram(QStringLiteral("daemons/vigilon/Vigilon"))});
    const int from = logSize();
    ASSERT_TRUE(vigilon->start());
    ASSERT_TRUE(vigilon->waitForBusName(kService));
    // Two messages show that the check repeats the error at later ticks and not just at its first
    // one; the interval of 1 stored above keeps the wait short.
    EXPECT_TRUE(waitFor([&] { return countLog("Mount status error of persistency partition.", from) >= 2; }, 10000));
    EXPECT_EQ(property("/EMMC", "de.tolvik.SelfTest.EMMC", "PersistencyMountStatusError"), "b true");
    // Works although the daemon sees a read-only partition, because the parameter is stored by the
    // persistency daemon, which runs outside this mount namespace.
    ASSERT_TRUE(setProperty("EMMC_active", "b", "false"));
}

// Runs the daemon against a simulated eMMC: one file under the scratch root holds the device state
// and can be rewritten during a test, another collects the commands the daemon sent.
class Patrol : public VigilonDaemon
{
protected:
    void SetUp() override
    {
        stationtest::Station& s = stationtest::station();
        // Emptied for each test, because the checks count commands and some expect a certain
        // opcode to be absent.
        ASSERT_TRUE(s.root.writeFile("/dev/mmcblk2.log", {}));
        ASSERT_TRUE(s.root.writeFile("/dev/mmcblk2", "bkops=1\nprogress=50\ncycles=5\ncode=0x5eed\n"));
        s.root.makeDir("/media/persistence/secrets");
    }
    void TearDown() override
    {
        // The daemon is stopped first and the access code removed afterwards, so a running patrol
        // does not lose the file. The removal gives the next test a start without a code.
        VigilonDaemon::TearDown();
        QFile::remove(station::qpath("/media/persistence/secrets/emmc-patrol-code"));
    }
    QStringList commands() const
    {
        return QString::fromUtf8(stationtest::station().root.readFile("/dev/mmcblk2.log")).split('\n', Qt::SkipEmptyParts);
    }
    // The fake library is loaded through the environment of the daemon alone; the test program
    // keeps its ordinary system calls.
    QStringList preload() const
    {
        return {QStringLiteral("LD_PRELOAD=") + builtProgram(QStringLiteral("platform/sim/fakemmc/libfakemmc.so"))};
    }
};

TEST_F(Patrol, RunsToTheTargetSuspendsAndStopsOnSleep)
{
    stationtest::Station& s = stationtest::station();
    const QString code = station::qpath("/media/persistence/secrets/emmc-patrol-code");
    // The same code as in the state file written by SetUp.
    ASSERT_TRUE(s.root.writeFile("/media/persistence/secrets/emmc-patrol-code", "0x5eed\n"));
    ASSERT_EQ(::chmod(code.toLocal8Bit().constData(), 0600), 0);
    const int from = logSize();
    ASSERT_TRUE(startVigilon(preload()));
    // The patrol reads its state after 1000 triggers 10 ms apart, counted by their sleeps: on a
    // busy machine that is well beyond 10 s of wall time.
    EXPECT_TRUE(waitForLog("[EMMC Patrol] Patrol progress 50% (5 cycles) - RUNNING until 51%/6 cycles", 45000, from));
    // Moves the fake device to exactly the target announced in the log line before, from 50% and 5
    // cycles to 51% and 6 cycles, which is what makes the patrol suspend itself.
    ASSERT_TRUE(s.root.writeFile("/dev/mmcblk2", "bkops=1\nprogress=51\ncycles=6\ncode=0x5eed\n"));
    EXPECT_TRUE(waitForLog("[EMMC Patrol] Patrol will be SUSPENDED for 10 hours 0 min", 45000, from));
    EXPECT_FALSE(commands().filter("opcode=6 ").isEmpty());
    // The last eight digits of the data are the access code 0x5eed as a 32-bit word with its
    // lowest byte first: ed 5e 00 00.
    EXPECT_FALSE(commands().filter("opcode=56 write=1 arg=0x0 flags=0xb5 blksz=512 blocks=1 data=16000000ed5e0000").isEmpty());

    const int beforeSleep = logSize();
    // Forgets earlier calls, so the one ackSleep awaited below must be the answer to this
    // indSleep.
    standin->clearCalls();
    ASSERT_TRUE(standin->emitSignal("de.Velmora.sysCtrl.PowerController", "indSleep"));
    EXPECT_TRUE(waitForLog("[EMMC BKOPS] Shutdown requested", 5000, beforeSleep));
    EXPECT_TRUE(standin->waitForCalls("de.Velmora.sysCtrl.PowerController", "ackSleep", 1, 5000));
    EXPECT_TRUE(waitForLog("[EMMC BKOPS] Stopped triggering BKOPS", 2000, beforeSleep));
    EXPECT_TRUE(vigilon->isRunning());
}

TEST_F(Patrol, WithoutAccessCodeOnlyTriggersBackgroundOperations)
{
    const int from = logSize();
    ASSERT_TRUE(startVigilon(preload()));
    EXPECT_TRUE(waitFor([&] { return commands().filter("opcode=6 ").size() >= 20; }, 5000));
    // Twenty triggers have gone by at this point, and still the missing code is logged once and
    // not at each of them.
    EXPECT_EQ(countLog("[EMMC Patrol] No patrol access code", from), 1);
    EXPECT_TRUE(commands().filter("opcode=56").isEmpty());
}

TEST_F(Patrol, DeviceWithoutBackgroundOperationsIsRetriedEverySecond)
{
    stationtest::station().root.writeFile("/dev/mmcblk2", "bkops=0\n");
    const int from = logSize();
    ASSERT_TRUE(startVigilon(preload()));
    EXPECT_TRUE(waitFor([&] { return countLog("doesn't support BKOPS", from) >= 2; }, 5000));
    // The wait above returns at about the second message. A retry at the pace of the normal
    // triggers would have logged far more than four by then.
    EXPECT_LE(countLog("doesn't support BKOPS", from), 4);
    EXPECT_TRUE(commands().filter("opcode=6 ").isEmpty());
}

} // namespace

namespace {

// Processes whose command line holds the text.
int processesWith(const QString& text)
{
    int count = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            ++count;
    }
    return count;
}

class RamRuns : public VigilonDaemon
{
protected:
    void SetUp() override
    {
        stationtest::Station& s = stationtest::station();
        s.root.makeDir("/usr/bin");
        // Neither QFile::copy nor QFile::link overwrites an existing file, so the programs of the
        // test before must go, and with them the control files that steer the stub.
        for (const char* file : {"nice", "memtester", "nice.calls", "nice.code", "nice.mode", "nice.release"})
            QFile::remove(station::qpath(QStringLiteral("/usr/bin/") + file));
        // 70% of the RAM is available, and the uptime below is past the first hour after boot,
        // during which no run starts.
        s.root.writeFile("/proc/meminfo", "MemTotal:       1000000 kB\nMemAvailable:    700000 kB\n");
        s.root.writeFile("/proc/uptime", "4000.00 9000.00\n");
    }
    void TearDown() override
    {
        // Lets a stub that still hangs come to its end, even if the test stopped halfway.
        stationtest::station().root.writeFile("/usr/bin/nice.release", {});
        if (vigilon && vigilon->isRunning()) {
            // The switch is stored in persistency, so it has to be turned off while the daemon can
            // still take the write, before the base class ends it.
            setProperty("RAM_active", "b", "false");
        }
        VigilonDaemon::TearDown();
    }
    // The recording stub in place of nice: it stands for the whole memtester run.
    void stubNice(const QByteArray& code, bool hang)
    {
        const QString nice = station::qpath("/usr/bin/nice");
        ASSERT_TRUE(QFile::copy(builtProgram("platform/sim/scriptstub/recording-stub.sh"), nice));
        ::chmod(QFile::encodeName(nice).constData(), 0755);
        stationtest::station().root.writeFile("/usr/bin/nice.code", code);
        if (hang)
            stationtest::station().root.writeFile("/usr/bin/nice.mode", "hang");
    }
    // Waits for the /RAM object because ram() and setRam() address it directly. The controller's
    // interval of one second sets the pace of the check; how often memtester runs is a separate
    // parameter on /RAM.
    void startRam()
    {
        ASSERT_TRUE(startVigilon());
        ASSERT_TRUE(setProperty("RAM_interval", "u", "1"));
        ASSERT_TRUE(setProperty("RAM_active", "b", "true"));
        ASSERT_TRUE(waitFor([] { return objectExists("/RAM"); }, 5000));
    }
    static QString ram(const char* name) { return property("/RAM", "de.tolvik.SelfTest.RAM", name); }
    static bool setRam(const char* name, const char* type, const char* value)
    {
        QProcess process;
        // The "--" ends busctl's options, so that a negative value such as the priority "-5" is
        // taken as a value.
        process.start("busctl", {"--address=" + station::qbusAddress(), "--", "set-property", kService, "/RAM",
                                 "de.tolvik.SelfTest.RAM", name, type, value});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }
};

TEST_F(RamRuns, FailingRunBecomesTheRamTroubleCode)
{
    stationtest::TroubleCodeDaemons daemons;
    ASSERT_TRUE(daemons.ensureReady());
    stubNice("6", true);
    const int from = logSize();
    startRam();
    // Runs of earlier tests must not make this one wait for its interval.
    ASSERT_TRUE(setRam("memtesterInterval", "u", "1"));
    EXPECT_TRUE(waitFor([] { return !stationtest::station().root.readFile("/usr/bin/nice.calls").isEmpty(); }, 10000));
    const QString memtester = station::qpath("/usr/bin/memtester");
    // 40% of the 1000000 kB stay reserved, so of the 700000 kB available 300000 go to the tester.
    // The command carries a capital K, while the log line checked next prints a small k.
    EXPECT_EQ(stationtest::station().root.readFile("/usr/bin/nice.calls"), ("-n 19 " + memtester + " 300000K 1\n").toUtf8());
    EXPECT_TRUE(waitForLog(" -n 19 " + memtester + " 300000k 1'", 5000, from));
    EXPECT_TRUE(waitForLog("Memtester command: '" + station::qpath("/usr/bin/nice"), 1000, from));

    // The run lasts past the second of its start (so it ended normally), then ends with code 6;
    // no run follows within the day, so its result stays.
    ASSERT_TRUE(setRam("memtesterInterval", "u", "86400"));
    EXPECT_TRUE(waitFor(
        [] {
            // busctl prints a string as s "2026-03-01 10:00:00"; the section between the first two
            // quotes is the bare time.
            const QString start = ram("memtesterLastStartTime").section('"', 1, 1);
            const QDateTime started = QDateTime::fromString(start, "yyyy-MM-dd HH:mm:ss");
            // The stored start lacks its milliseconds: two seconds past it are one past the start.
            return started.isValid() && started.secsTo(QDateTime::currentDateTime()) >= 2;
        },
        5000));
    // The release file lets the hanging stub end with the code given to stubNice.
    stationtest::station().root.writeFile("/usr/bin/nice.release", {});
    EXPECT_TRUE(waitFor([] { return ram("memtesterErrorFailAddressLines") == "b true"; }, 10000));
    // Code 6 is 2 + 4, the bits for the address lines and for the other tests; the bit with value
    // 1, for a tester that could not start, is not set.
    EXPECT_EQ(ram("memtesterErrorFailOtherTest"), "b true");
    EXPECT_EQ(ram("memtesterErrorFailNonStarter"), "b false");
    EXPECT_TRUE(daemons.waitListed("active_dtcs", 0x100027));
    EXPECT_TRUE(daemons.proxy().GetDTC(0x100027).value().contains("Memtester: FAIL_ADDRESSLINES FAIL_OTHERTEST"))
        << daemons.proxy().GetDTC(0x100027).value().toStdString();
    EXPECT_TRUE(waitFor([] { return ram("error") == "b true"; }, 5000));
    // A last end time at the epoch would stand for a run that has not ended normally.
    EXPECT_NE(ram("memtesterLastEndTime"), "s \"" + vigilon::epochLocal().toString("yyyy-MM-dd HH:mm:ss") + "\"");
}

TEST_F(RamRuns, UpdateAndShutdownEndARunningTester)
{
    stubNice("0", true);
    const QString nice = station::qpath("/usr/bin/nice");
    startRam();
    ASSERT_TRUE(setRam("memtesterInterval", "u", "1"));
    ASSERT_TRUE(waitFor([&] { return processesWith(nice) == 1; }, 10000));
    // An update begins: the tester goes at once.
    standin->setProperty("de.Velmora.sysCtrl.UpdateController", "updateState", 5);
    // The property is changed before the signal goes out, so the daemon finds the same state
    // whether it uses the signal's argument or reads the property.
    standin->emitSignal("de.Velmora.sysCtrl.UpdateController", "updateStateChanged", {5});
    EXPECT_TRUE(waitFor([&] { return processesWith(nice) == 0; }, 3000));
    // The update is over: the next tick runs it again, and the daemon's end ends it too.
    standin->setProperty("de.Velmora.sysCtrl.UpdateController", "updateState", 0);
    standin->emitSignal("de.Velmora.sysCtrl.UpdateController", "updateStateChanged", {0});
    ASSERT_TRUE(waitFor([&] { return processesWith(nice) == 1; }, 10000));
    EXPECT_EQ(vigilon->terminate(), 0);
    EXPECT_EQ(processesWith(nice), 0);
    // The daemon has been ended and checked already; without the reset TearDown would terminate it
    // a second time.
    vigilon.reset();
}

// Switching the check off quits its thread; a stop that follows at once may find that thread
// still winding down. The daemon ends within the bound all the same, its tester gone.
TEST_F(RamRuns, StopRightAfterSwitchingOffEndsPromptly)
{
    stubNice("0", true);
    const QString nice = station::qpath("/usr/bin/nice");
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("vigilon-stop-test"));
    // A call over an open connection returns as soon as the daemon answers. Going through busctl
    // would add the end of a process between switching off and stopping, and the thread could be
    // gone by then.
    const auto setActive = [&](bool active) {
        const QDBusMessage reply = bus.call(
            propertiesCall(QStringLiteral("Set"), {QStringLiteral("RAM_active"), QVariant::fromValue(QDBusVariant(active))}),
            QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage;
    };
    startRam();
    ASSERT_TRUE(setRam("memtesterInterval", "u", "1"));
    ASSERT_TRUE(waitFor([&] { return processesWith(nice) == 1; }, 10000));
    // Whether the stop meets the thread still winding down is a matter of timing, so the sequence
    // is repeated.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(setActive(false));
        EXPECT_EQ(vigilon->terminate(SIGTERM, 3000), 0);
        EXPECT_EQ(processesWith(nice), 0);
        ASSERT_TRUE(startVigilon());
        // The daemon just started has read the stored "off" from this round, so the check must be
        // switched on again for the next one.
        ASSERT_TRUE(setActive(true));
        ASSERT_TRUE(waitFor([] { return objectExists("/RAM"); }, 5000));
    }
}

TEST_F(RamRuns, RealMemtesterOnAMebibyteEndsNormally)
{
    ASSERT_TRUE(QFile::link("/usr/bin/nice", station::qpath("/usr/bin/nice")));
    ASSERT_TRUE(QFile::link("/usr/sbin/memtester", station::qpath("/usr/bin/memtester")));
    // 401100 kB available less the reserve of 400000 leaves 1100 KiB, a size the real memtester
    // gets through quickly.
    stationtest::station().root.writeFile("/proc/meminfo", "MemTotal:       1000000 kB\nMemAvailable:    401100 kB\n");
    startRam();
    // Read before the run is made due, so that any later change of the value marks the end of the
    // run.
    const QString before = ram("memtesterLastEndTime");
    ASSERT_TRUE(setRam("memtesterPriority", "i", "-5"));
    EXPECT_EQ(ram("memtesterPriority"), "i -5");
    ASSERT_TRUE(setRam("memtesterInterval", "u", "1"));
    EXPECT_TRUE(waitFor([&] { return ram("memtesterLastEndTime") != before; }, 60000));
    // A new run clears the flags of the one before, so the next run is pushed a day away before
    // they are read.
    ASSERT_TRUE(setRam("memtesterInterval", "u", "86400"));
    for (const char* flag : {"memtesterErrorNotEnoughFreeRamToStart", "memtesterErrorStartingTimeout",
                             "memtesterErrorRunningTimeout", "memtesterErrorNonNormalExit",
                             "memtesterErrorFailNonStarter", "memtesterErrorFailAddressLines",
                             "memtesterErrorFailOtherTest", "memtesterErrorStandardError"})
        EXPECT_EQ(ram(flag), "b false") << flag;
    // The priority is stored; 19 is the value the other runs expect on the command line.
    ASSERT_TRUE(setRam("memtesterPriority", "i", "19"));
}

} // namespace
