// The frostLine program on the private bus with its peers: the stand-in of the outside
// services, the peer fakes as the co-processor, and the real trouble-code daemon. Seen from
// outside through busctl, dbus-monitor, dlt-receive, the scratch root's files and /proc.

#include "DltReader.h"

#include "clients/thermal/frostLineDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Process.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Runs the built daemon as a child process and checks its answers on the bus, its log lines, its
// written files and its exit code. The peer processes start once and serve the whole suite, while
// each test starts its own daemon through startDaemon. SetUp runs first and puts the sensor files,
// the log directory and the co-processor's relay value back to known states, so a test changes its
// inputs after that and before it starts the daemon. What the daemon does arrives with a delay, so
// the tests poll with time limits instead of reading once.
const QString kService = QStringLiteral("de.Velmora.frostline");
const QString kInterface = QStringLiteral("de.Velmora.frostline");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kLeds = QStringLiteral("de.Velmora.RPMsg.LEDController");
const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
// A path below the scratch root, which readFile resolves, not one of the machine's own file
// system.
const char kLog[] = "/media/statistic/temperatures.csv";

// The 29 properties in the order the interface declares them.
const QStringList kProperties = {
    "currentReduction",
    "getTemperatures",
    "thresholdTemperatureRelay",
    "deratingFactorRelay",
    "samplingIntervalRelay",
    "thresholdTemperatureEnergyMeter",
    "deratingFactorEnergyMeter",
    "samplingIntervalEnergyMeter",
    "thresholdTemperatureLTE",
    "deratingFactorLTE",
    "samplingIntervalLTE",
    "thresholdTemperatureInputCable",
    "deratingFactorInputCable",
    "samplingIntervalInputCable",
    "thresholdTemperatureOutputCable",
    "deratingFactorOutputCable",
    "samplingIntervalOutputCable",
    "thresholdTemperatureCpu",
    "deratingFactorCpu",
    "samplingIntervalCpu",
    "thresholdTemperatureCpuScaling",
    "deratingFactorCpuScaling",
    "samplingIntervalCpuScaling",
    "thresholdTemperatureMCU",
    "deratingFactorMCU",
    "samplingIntervalMCU",
    "thresholdTemperatureEMMC",
    "deratingFactorEMMC",
    "samplingIntervalEMMC",
};

// Returns the trimmed standard output, so a result compares without its line end. The outcome of
// the ten-second wait is not looked at: a program that fails to start or hangs gives whatever it
// has printed by then, mostly an empty string, and the caller's comparison fails on that.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The address option goes in front of the caller's arguments, so a "--" among them ends the
// options without hiding the address.
QString busctl(const QStringList& arguments)
{
    return run(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
}

// Gives busctl's own text, the D-Bus type letter followed by the value: a double of 88 reads "d
// 88". A string comes in quotes with its inner quotes escaped.
QString property(const QString& name)
{
    return busctl({"get-property", kService, "/", kInterface, name});
}

// Only the relay varies. The fixed values turn up again in the tests' expectations: 40 as PwrMCU,
// and 36.0 and 35.0 as InputPath and OutputPath in the log row.
QString iCanTemperatures(double relay)
{
    return QStringLiteral(R"({"InternalMCUTemp": 40, "OutputPathTemp": 35, "InputPathTemp": 36, "RelayPathTemp": %1,
                              "SocketOutletTemp": 30})")
        .arg(relay);
}

// googletest builds a new fixture object for each test, so the peers are static to outlive it,
// while the log reader is a member and begins anew with each test.
class FrostLine : public ::testing::Test
{
protected:
    // An ASSERT leaves the function at the first peer that fails, and the pointers after it stay
    // null.
    static void SetUpTestSuite()
    {
        stationtest::station();
        troubleCodes = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(troubleCodes->startPersistency());
        ASSERT_TRUE(troubleCodes->startFaultwarden());
        outside = new standin::StandinClient;
        ASSERT_TRUE(outside->start());
        // The fakes leave out the daemon's own name, which the real program has to claim on the
        // same bus.
        fakes = new standin::StandinClient({"--without", "de.Velmora.frostline"},
                                           QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                           QStringLiteral("station.sim.PeerFakes"));
        ASSERT_TRUE(fakes->start());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the start. Deleting a null pointer does nothing, so a set-up that
        // stopped halfway is covered too.
        delete fakes;
        delete outside;
        delete troubleCodes;
    }

    void SetUp() override
    {
        const stationtest::ScratchRoot& root = stationtest::station().root;
        // The files hold thousandths of a unit: 31000 is logged as 31.0, 24500 as 24.5, 43500 as
        // 43.5 and 42000 as 42.0.
        ASSERT_TRUE(root.writeFile("/sys/class/thermal/thermal_zone0/temp", "45000\n"));
        ASSERT_TRUE(root.writeFile("/sys/bus/iio/devices/iio:device0/in_humidityrelative_raw", "43500\n"));
        ASSERT_TRUE(root.writeFile("/sys/bus/iio/devices/iio:device0/in_temp_raw", "24500\n"));
        ASSERT_TRUE(root.writeFile("/sys/class/hwmon/hwmon1/temp1_input", "31000\n"));
        ASSERT_TRUE(root.writeFile("/dev/temperature_emmc", "42000\n"));
        // Only the directories are made here; the files the tests look for in them are written by
        // the daemon.
        ASSERT_TRUE(root.makeDir("/sys/devices/system/cpu/cpu0/cpufreq"));
        ASSERT_TRUE(root.makeDir("/sys/bus/platform/drivers/galcore"));
        ASSERT_TRUE(root.makeDir("/media/statistic"));
        // One test writes this file, and its parameters would otherwise replace the defaults that
        // the others count on. A missing file only makes remove return false.
        QFile::remove(root.file("/etc/config/branding/DeratingParams.json"));
        // Leftover logs would break the check that the first start of logging finds nothing to
        // keep as temperatures_old0.csv.
        for (const QString& name : QDir(root.file("/media/statistic")).entryList(QDir::Files))
            QFile::remove(root.file("/media/statistic/") + name);
        // The fakes outlive a test, so a relay value of 89 from an earlier one would still be set.
        // 30 is well below the default threshold of 88.
        ASSERT_TRUE(fakes->setProperty(kICan, QStringLiteral("propjIcanTempChanged"), iCanTemperatures(30)));
        ASSERT_TRUE(fakes->clearCalls());
        // Reading begins before any daemon runs, so that the lines of its start are caught.
        ASSERT_TRUE(dlt.start());
    }

    // Returns as soon as the process is started, not when it is on the bus; callers wait for the
    // name or a log line themselves. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<stationtest::DaemonRunner> startDaemon(QStringList environment = {})
    {
        auto daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/frostline/frostLine")));
        // The environment is fixed when the process starts, so the assignments come first.
        for (const QString& assignment : environment)
            daemon->addEnvironment(assignment);
        EXPECT_TRUE(daemon->start());
        return daemon;
    }

    // The LED temperatures the co-processor fake was sent, oldest first.
    QList<double> ledTemperatures()
    {
        QList<double> temperatures;
        // Counts from the last clearCalls, which SetUp makes and the restart check below repeats.
        for (const QJsonValue call : fakes->calls(kLeds, QStringLiteral("methM4LEDsetTemp")))
            temperatures << call.toObject().value(QLatin1String("args")).toArray().at(0).toDouble();
        return temperatures;
    }

    QStringList logLines() const
    {
        // The empty piece after the last line end is dropped, so a log with its header alone has
        // size 1 and the first row makes it 2.
        return QString::fromLatin1(stationtest::station().root.readFile(kLog)).split('\n', Qt::SkipEmptyParts);
    }

    static stationtest::TroubleCodeDaemons* troubleCodes;
    static standin::StandinClient* outside;
    static standin::StandinClient* fakes;
    // The initializer needs the running station; SetUpTestSuite has started it before the first
    // fixture object is built.
    logwelltest::DltReader dlt{stationtest::station().dlt.port()};
};
stationtest::TroubleCodeDaemons* FrostLine::troubleCodes = nullptr;
standin::StandinClient* FrostLine::outside = nullptr;
standin::StandinClient* FrostLine::fakes = nullptr;

TEST_F(FrostLine, StartsServesItsInterfaceAndEndsCleanly)
{
    auto daemon = startDaemon();
    ASSERT_TRUE(daemon->waitForBusName(kService)) << daemon->output().toStdString();
    for (const char* line : {"THERM  starting - version:  1.0.1]", "[cDerating] Registered FrostLine server on DBus]",
                             "[cDerating] Succesfully registered DBus Service]",
                             "[cDerating] Setup Sensors and Actors and run]", "[cDerating] iCAN dbus is available]"})
        EXPECT_TRUE(dlt.waitForLine(QString::fromLatin1(line))) << line;

    // This shows presence only, and by substring: thresholdTemperatureCpu is also found inside
    // thresholdTemperatureCpuScaling. The exact list from the XML below settles names and order.
    const QString members = busctl({"introspect", kService, "/", kInterface});
    for (const QString& member : kProperties + QStringList{".startDataLogging", ".currentReductionChanged"})
        EXPECT_TRUE(members.contains(member)) << member.toStdString() << "\n" << members.toStdString();
    // The declared order: the method, the signal, then the properties.
    const QString xml = run(QStringLiteral("gdbus"), {"introspect", "--address", station::qbusAddress(), "--dest",
                                                      kService, "--object-path", "/", "--xml"});
    QStringList order;
    // Arguments have a tag of their own and do not match; the second capture is the member's name.
    const QRegularExpression member(QStringLiteral("<(method|signal|property) [^>]*name=\"([^\"]+)\""));
    // The XML also describes the standard D-Bus interfaces, whose members would get into the list,
    // so the search is cut to this interface's element.
    const int start = xml.indexOf(QStringLiteral("<interface name=\"de.Velmora.frostline\">"));
    const int end = xml.indexOf(QStringLiteral("</interface>"), start);
    for (auto it = member.globalMatch(xml.mid(start, end - start)); it.hasNext();)
        order << it.next().captured(2);
    EXPECT_EQ(order, QStringList({"startDataLogging", "currentReductionChanged"}) + kProperties) << xml.toStdString();

    // Three reader threads and the trouble-code client's (15 characters kept).
    const QStringList threads = stationtest::threadNames(daemon->pid());
    for (const char* name : {"IcanProcessingT", "EnergyMeterThre", "LTEThread", "Dbus dtc client"})
        EXPECT_TRUE(threads.contains(QLatin1String(name))) << name << " in " << threads.join(' ').toStdString();

    // Every parameter reads its default; a write is stored as it is.
    EXPECT_EQ(property("thresholdTemperatureRelay"), QStringLiteral("d 88"));
    EXPECT_EQ(property("samplingIntervalCpu"), QStringLiteral("d 60"));
    // The "--" keeps busctl from taking -7.5 for an option.
    busctl({"--", "set-property", kService, "/", kInterface, "deratingFactorLTE", "d", "-7.5"});
    EXPECT_EQ(property("deratingFactorLTE"), QStringLiteral("d -7.5"));

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("frostline-test"));
    frostLineDbusInterface proxy(kService, QStringLiteral("/"), bus);
    // Text that is not valid JSON gives an empty object, so each key check below would fail.
    const QJsonObject temperatures = QJsonDocument::fromJson(proxy.getTemperatures().toUtf8()).object();
    const QStringList keys = {"ComCPU",   "PwrMCU", "DevTempSensor", "DevHumiSensor", "HmiBoardTemp", "InputPath",
                              "OutputPath", "Relais", "EMMC",          "EnergyMeter",   "LTE",          "ReductionPercentage"};
    for (const QString& key : keys)
        EXPECT_TRUE(temperatures.contains(key)) << key.toStdString();
    // The InternalMCUTemp that SetUp gave the co-processor fake.
    EXPECT_EQ(temperatures.value("PwrMCU").toDouble(), 40.0);
    EXPECT_EQ(temperatures.value("EnergyMeter").toDouble(), 25.0); // the stand-in's first sample

    EXPECT_EQ(daemon->terminate(), 0);
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("THERM  stopping]")));
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("Thermo Manager Exit!]")));
}

TEST_F(FrostLine, RelayHeatReducesTheCurrentAndRaisesItsTroubleCode)
{
    ASSERT_TRUE(fakes->setProperty(kICan, QStringLiteral("propjIcanTempChanged"), iCanTemperatures(89)));
    // The monitor listens before the daemon starts, because the signals are later compared as a
    // complete list.
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    auto daemon = startDaemon();
    ASSERT_TRUE(daemon->waitForBusName(kService));

    // Relais one degree above its threshold of 88 with the factor 60.
    ASSERT_TRUE(stationtest::waitFor([] { return property("currentReduction") == QLatin1String("d 60"); }, 3000))
        << property("currentReduction").toStdString();
    // Two more evaluations of the relay (one a second) bring no second change.
    const QString relayLine = QStringLiteral("calculated derating for sensor  \"Relais\" :  60]");
    ASSERT_TRUE(dlt.waitForLine(relayLine));
    // Each search begins one past the last match, so the same line is not counted twice. After the
    // loop the relay has been evaluated at least three times.
    int at = dlt.indexOf(relayLine);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dlt.waitForLine(relayLine, 5000, at + 1));
        at = dlt.indexOf(relayLine, at + 1);
    }
    EXPECT_EQ(monitor.arguments(QStringLiteral("currentReductionChanged")), QStringList{"60"});
    // busctl escapes the quotes inside the string, so the pattern needs a backslash in front of
    // each.
    EXPECT_TRUE(property("getTemperatures").contains(QStringLiteral("\\\"ReductionPercentage\\\": 60")))
        << property("getTemperatures").toStdString();
    ASSERT_TRUE(stationtest::waitFor([&] { return !monitor.arguments(QStringLiteral("SetDTCActive")).isEmpty(); }, 5000));
    // Exactly one entry: the relay stayed hot through several evaluations and the code was still
    // set only once.
    EXPECT_EQ(monitor.arguments(QStringLiteral("SetDTCActive")), QStringList{"16712194 \"\""});

    // A higher threshold over the bus: the reduction goes back to 0 and the code is cleared.
    busctl({"set-property", kService, "/", kInterface, "thresholdTemperatureRelay", "d", "90"});
    ASSERT_TRUE(stationtest::waitFor([] { return property("currentReduction") == QLatin1String("d 0"); }, 3000));
    ASSERT_TRUE(stationtest::waitFor([&] { return !monitor.arguments(QStringLiteral("SetDTCPassive")).isEmpty(); }, 5000));
    EXPECT_EQ(monitor.arguments(QStringLiteral("SetDTCPassive")), QStringList{"16712194"});
    EXPECT_EQ(monitor.arguments(QStringLiteral("currentReductionChanged")), (QStringList{"60", "0"}));
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST_F(FrostLine, LogsTemperaturesEveryTenSecondsAndKeepsTheCoprocessorInformed)
{
    // Set before the start, as the first row is expected to show it as 12.5 in the ILLU column.
    ASSERT_TRUE(outside->setProperty(QStringLiteral("de.Velmora.sysCtrl.LEDController"),
                                     QStringLiteral("ambientLightLevelDetails"), QStringLiteral(R"({"LevelLux": 12.5})")));
    auto daemon = startDaemon();
    ASSERT_TRUE(daemon->waitForBusName(kService));
    // The co-processor was there at start: it heard the store's HMI temperature at once.
    ASSERT_TRUE(stationtest::waitFor([&] { return !ledTemperatures().isEmpty(); }, 3000));

    busctl({"call", kService, "/", kInterface, "startDataLogging"});
    const QString header = QStringLiteral("Time\tHMI\tDEV\tHUMI\tILLU\tCPU\tEMMC\tInputPath\tOutputPath\tMCU\tRelais\tReduction");
    // The header is there at once, the first row only with the next ten-second tick.
    ASSERT_TRUE(stationtest::waitFor([&] { return logLines() == QStringList{header}; }, 3000));
    ASSERT_FALSE(QFile::exists(stationtest::station().root.file("/media/statistic/temperatures_old0.csv")));

    ASSERT_TRUE(stationtest::waitFor([&] { return logLines().size() == 2; }, 12000)) << logLines().join('\n').toStdString();
    // Measures from the first row to the one written while the system controller hangs.
    QElapsedTimer sinceRow;
    sinceRow.start();
    const QStringList columns = logLines().at(1).split('\t');
    ASSERT_EQ(columns.size(), 12) << logLines().at(1).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")).match(columns.at(0)).hasMatch())
        << columns.at(0).toStdString();
    // One decimal each; the CPU has had no evaluation with a sample yet. The device sensors'
    // own first reads may come just after this first row.
    const QStringList values = columns.mid(1);
    for (const QString& value : values)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(-?\\d+\\.\\d|nan)$")).match(value).hasMatch()) << value.toStdString();
    // Left out are 1, 2 and 5, which are DEV, HUMI and EMMC; the later row checks those.
    const QStringList known = {values.value(0), values.value(3), values.value(4), values.value(6),
                               values.value(7), values.value(8), values.value(9), values.value(10)};
    EXPECT_EQ(known, (QStringList{"31.0", "12.5", "nan", "36.0", "35.0", "40.0", "30.0", "0.0"}))
        << values.join(' ').toStdString();
    // The HMI temperature published on that tick reached the co-processor.
    ASSERT_TRUE(stationtest::waitFor([&] { return ledTemperatures().contains(31.0); }, 3000));

    // The co-processor restarts: it hears the current temperature again at once.
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, false));
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[cDerating] ICan Service stopped during runtime]")));
    // Cleared only after the daemon has noticed the stop, so the list compared below holds just
    // what the return of the service brought: one call with 31.0.
    ASSERT_TRUE(fakes->clearCalls());
    ASSERT_TRUE(fakes->setServiceRegistered(kCoprocessor, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return ledTemperatures() == QList<double>{31.0}; }, 2000))
        << ledTemperatures().size();

    // A second start keeps the log as the first earlier one and begins afresh.
    const QByteArray first = stationtest::station().root.readFile(kLog);
    busctl({"call", kService, "/", kInterface, "startDataLogging"});
    ASSERT_TRUE(stationtest::waitFor([&] { return logLines() == QStringList{header}; }, 3000));
    EXPECT_EQ(stationtest::station().root.readFile("/media/statistic/temperatures_old0.csv"), first);

    // A hanging system controller delays the row by its short time-out only.
    const uint standin = QDBusConnection(station::connectPrivateBus(QStringLiteral("frostline-test")))
                             .interface()
                             ->servicePid(QStringLiteral("station.sim.Standin"))
                             .value();
    // A failed reply gives 0, and to kill() process 0 means the caller's whole group, the test
    // itself included.
    ASSERT_GT(standin, 0u);
    ASSERT_TRUE(stationtest::signalChild(pid_t(standin), SIGSTOP));
    const bool rowCame = stationtest::waitFor([&] { return logLines().size() == 2; }, 14000);
    stationtest::signalChild(pid_t(standin), SIGCONT);
    ASSERT_TRUE(rowCame);
    // Ten seconds to the next row leave 3.5 s for the time-out.
    EXPECT_LT(sinceRow.elapsed(), 13500);
    const QStringList later = logLines().at(1).split('\t');
    // The light level could not be read, so -1.0 stands in place of 12.5. These indexes count the
    // time column.
    EXPECT_EQ(later.value(4), QStringLiteral("-1.0"));
    EXPECT_EQ(later.value(2), QStringLiteral("24.5"));
    EXPECT_EQ(later.value(3), QStringLiteral("43.5"));
    EXPECT_EQ(later.value(6), QStringLiteral("42.0"));
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("Could not Read light level details]")));
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST_F(FrostLine, WithoutTheBusDeratesAndScalesTheCpuLocally)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    // 101 degrees, one above the threshold of 100 that the parameter file sets; its interval of 1
    // makes the actor look every second.
    ASSERT_TRUE(root.writeFile("/sys/class/thermal/thermal_zone0/temp", "101000\n"));
    ASSERT_TRUE(root.writeFile("/etc/config/branding/DeratingParams.json",
                               R"([{"Key": "ComCPUScaling", "DeratingFactor": 15, "SamplingInterval": 1,
                                    "ThresholdTemperature": 100}])"));
    // No socket exists at this path, so the connection fails at once.
    auto daemon = startDaemon({QStringLiteral("STATION_BUS_ADDRESS=unix:path=") + root.file("/tmp/no_bus")});
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[cDerating] Could not connect to DBus]")));
    // The CPU's first reading comes after 6 s; its actor looks every second and writes the
    // three files one after another, so the wait covers all of them.
    const char* governor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
    const char* speed = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_setspeed";
    const char* gpuScale = "/sys/bus/platform/drivers/galcore/fscaleValue";
    // The result is not used: after a time-out the three checks below show which file differs.
    stationtest::waitFor([&] { return root.readFile(governor) == "userspace" && root.readFile(speed) == "396000"
                                      && root.readFile(gpuScale) == "5"; }, 10000);
    EXPECT_EQ(root.readFile(governor), "userspace");
    EXPECT_EQ(root.readFile(speed), "396000");
    EXPECT_EQ(root.readFile(gpuScale), "5");
    EXPECT_FALSE(stationtest::busNameOwned(kService));
    // Losing the bus must not end the program.
    EXPECT_TRUE(daemon->isRunning());
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST_F(FrostLine, ASecondInstanceFindsTheNameTaken)
{
    auto first = startDaemon();
    ASSERT_TRUE(first->waitForBusName(kService));
    auto second = startDaemon();
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[cDerating] Interface already registered!]")));
    // The second instance ends first, so the name still owned afterwards can only be the first
    // one's.
    EXPECT_EQ(second->terminate(), 0);
    EXPECT_TRUE(stationtest::busNameOwned(kService));
    EXPECT_EQ(first->terminate(), 0);
}

} // namespace
