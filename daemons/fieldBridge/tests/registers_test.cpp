// The registers of the fieldBridge program against its real peers on a private bus: the
// peer fakes (co-processor, SECC, authorization, provider backend, thermal), the stand-in's
// power controller and the real trouble-code daemon; mbpoll, libmodbus and pymodbus as
// clients, dbus-monitor as the witness of what the server publishes.

#include "FieldBridgeRun.h"

#include "standin/StandinClient.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include "clients/fieldbridge/ModbusWatchdogRecord.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "station/runtime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>

namespace {

using fieldbridgetest::FieldBridgeRun;
using fieldbridgetest::ModbusClient;
using fieldbridgetest::runTool;
using Words = std::vector<std::uint16_t>;

const QString kIcan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kSaltmarsh = QStringLiteral("de.tolvik.Saltmarsh");
const QString kFrostline = QStringLiteral("de.Velmora.frostline");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");

QString busAddress()
{
    return QString::fromUtf8(qgetenv("STATION_BUS_ADDRESS"));
}

QString energy(double l1Ampere)
{
    return QStringLiteral(R"({"L1":{"Ampere":%1,"Frequency":50,"Power":3680.5,"Volts":230.4},)"
                          R"("L2":{"Ampere":1.05,"Power":3680.5,"Volts":231},"L3":{"Ampere":2,"Power":3680.5,"Volts":229.9}})")
        .arg(l1Ampere);
}

QString currentLimit(double systemLimit)
{
    return QStringLiteral(R"({"CarCableLimit":32,"HWLimit":32,"LimitL1":32,"LimitL2":32,"LimitL3":32,"SystemLimit":%1,"UserSettingLimit":32})")
        .arg(systemLimit);
}

QString totalEnergy(qint64 total)
{
    return QStringLiteral(R"({"totalEnergy":%1,"totalChargingTime":100})").arg(total);
}

// The peers every run of the suite shares.
struct Peers
{
    standin::StandinClient fakes{{QStringLiteral("--without"), QStringLiteral("de.Velmora.fieldBridge")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes")};
    standin::StandinClient outside;
    stationtest::TroubleCodeDaemons troubleCodes;

    bool start()
    {
        stationtest::station();
        if (!fakes.start() || !outside.start() || !troubleCodes.startPersistency() || !troubleCodes.ensureReady())
            return false;
        return setAll();
    }
    // The station as the register tests expect it.
    bool setAll()
    {
        return fakes.setProperty(kIcan, QStringLiteral("propIcanStateEVSE"), 5u)
               && fakes.setProperty(kScc, QStringLiteral("json_powerLimitReason"), QStringLiteral(R"({"L1":0,"L2":5,"L3":0})"))
               && fakes.setProperty(kIcan, QStringLiteral("propjIcanEnergy"), energy(15.97))
               && fakes.setProperty(kIcan, QStringLiteral("propjIcanCurrentLimit"), currentLimit(32))
               && fakes.setProperty(kIcan, QStringLiteral("propIcanChargeLock"), true)
               && fakes.setProperty(kIcan, QStringLiteral("propjIcanPwrIdentHW"),
                                    QStringLiteral(R"({"HwFvkMajor":3,"HwFvkMinor":2,"HwHwgkMajor":1,"HwHwgkMinor":0,"HwMbid":7,"HwRvkMajor":1,"HwRvkMinor":1})"))
               && fakes.setProperty(kIcan, QStringLiteral("propjIcanKomIdentHW"),
                                    QStringLiteral(R"({"HwFvkMajor":258,"HwFvkMinor":0,"HwHwgkMajor":1,"HwHwgkMinor":0,"HwMbid":7,"HwRvkMajor":1,"HwRvkMinor":1})"))
               && fakes.setProperty(kScc, QStringLiteral("propHmiCurrentMaxLimit"), 32u)
               && fakes.setProperty(kScc, QStringLiteral("propHmiCurrentMinLimit"), 6u)
               && fakes.setProperty(kScc, QStringLiteral("propConsolidatedMaxCurrentLimit"), 31.9)
               && fakes.setProperty(kFrostline, QStringLiteral("getTemperatures"),
                                    QStringLiteral(R"({"ComCPU":40,"DevHumiSensor":30,"DevTempSensor":25,"EMMC":35,"EnergyMeter":28,)"
                                                   R"("HmiBoardTemp":31,"InputPath":33,"OutputPath":34,"PwrMCU":36,"ReductionPercentage":0,"Relais":41.27})"))
               && fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), totalEnergy(500000))
               && fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), true)
               && fakes.setProperty(kPermira, QStringLiteral("isAuthorized"), false)
               && outside.setProperty(kPower, QStringLiteral("powerSaving"), false);
    }
};

Peers* g_peers = nullptr;

Peers& peers()
{
    if (!g_peers) {
        g_peers = new Peers;
        EXPECT_TRUE(g_peers->start()) << g_peers->fakes.lastError().toStdString() << g_peers->outside.lastError().toStdString();
    }
    return *g_peers;
}

// A program with the layout version, on a port of its own, logging at debug level.
std::unique_ptr<FieldBridgeRun> startProgram(int version, int* port, const QString& extra = QString())
{
    auto run = FieldBridgeRun::serving(port, QStringLiteral("  registerVersion: %1\n").arg(version) + extra,
                                       QStringLiteral("loggerConfig:\n  level: debug\n"));
    EXPECT_TRUE(run);
    return run ? std::move(run) : std::make_unique<FieldBridgeRun>();
}

// A property of the served object as busctl prints it ("d 16").
QString served(const QString& property)
{
    return runTool(QStringLiteral("busctl"), {QStringLiteral("--address=") + busAddress(), "get-property", "de.Velmora.fieldBridge", "/",
                                              "de.Velmora.fieldBridge", property})
        .output.trimmed();
}

QString servedLimit()
{
    return served(QStringLiteral("modbusMaxCurrentLimit"));
}

// The watchdog's record as served: time-out, fail-safe current, held.
std::string servedWatchdog()
{
    return QStringList{served(QStringLiteral("modbusWatchdogTimeout")), served(QStringLiteral("modbusFailSafeMaxCurrent")),
                       served(QStringLiteral("modbusMaxCurrentLimitHeld"))}
        .join(QStringLiteral(", "))
        .toStdString();
}

class Registers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peers();
        s_run = startProgram(108, &s_port).release();
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        s_run = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_run && s_run->runner().isRunning()); }

    static std::optional<Words> input(int address, int count)
    {
        ModbusClient client(s_port);
        return client.readInput(address, count);
    }
    // mbpoll with the options, the host, and the values to write after it.
    static QString mbpoll(const QStringList& arguments, const QStringList& values = {})
    {
        return runTool(QStringLiteral("mbpoll"), QStringList{"-m", "tcp", "-a", "1", "-0", "-1", "-p", QString::number(s_port)}
                                                     + arguments + QStringList{"127.0.0.1"} + values)
            .output;
    }

    static FieldBridgeRun* s_run;
    static int s_port;
};
FieldBridgeRun* Registers::s_run = nullptr;
int Registers::s_port = 0;

TEST_F(Registers, StateAndPhaseValuesThroughMbpoll)
{
    const QString state = mbpoll({"-t", "3", "-r", "4", "-c", "3"});
    EXPECT_TRUE(state.contains(QStringLiteral("[4]: \t264\n[5]: \t8\n[6]: \t159\n"))) << state.toStdString();
    const QString beyond = mbpoll({"-t", "3", "-r", "18", "-c", "3"});
    EXPECT_TRUE(beyond.contains(QStringLiteral("Illegal data address"))) << beyond.toStdString();
}

TEST_F(Registers, InputRegistersReadTheirSources)
{
    // 4 version, 5 state, 6-8 currents, 9 relay temperature, 10-12 volts, 13 lock, 14 power.
    EXPECT_EQ(input(4, 11), std::optional<Words>(Words{0x108, 8, 159, 10, 20, 412, 230, 231, 229, 0, 11041}));
    EXPECT_EQ(input(100, 4), std::optional<Words>(Words{32, 6, 0, 0}));
    EXPECT_EQ(input(200, 1), std::optional<Words>(Words{3}));
    EXPECT_EQ(input(203, 1), std::optional<Words>(Words{258}));
    struct Case
    {
        const char* name;
        unsigned state;
        const char* reasons;
        std::uint16_t expected;
    };
    const Case states[] = {
        {"charging, no reason 5", 5, R"({"L1":0,"L2":0,"L3":0})", 7},
        {"state 6 with reason 5", 6, R"({"L1":5,"L2":0,"L3":0})", 8},
        {"state 0", 0, R"({"L1":0,"L2":0,"L3":0})", 2},
        {"state 4", 4, R"({"L1":0,"L2":0,"L3":0})", 6},
        {"state 8", 8, R"({"L1":0,"L2":0,"L3":0})", 10},
        {"state 14", 14, R"({"L1":0,"L2":0,"L3":0})", 11},
    };
    for (const Case& c : states) {
        ASSERT_TRUE(peers().fakes.setProperty(kIcan, QStringLiteral("propIcanStateEVSE"), c.state));
        ASSERT_TRUE(peers().fakes.setProperty(kScc, QStringLiteral("json_powerLimitReason"), QString::fromLatin1(c.reasons)));
        EXPECT_EQ(input(5, 1), std::optional<Words>(Words{c.expected})) << c.name;
    }
    ASSERT_TRUE(peers().setAll());
}

TEST_F(Registers, SourceFailuresAnswerTheirExceptions)
{
    struct Case
    {
        const char* name;
        QString interface;
        QString property;
        QVariant value;
        int address;
        int exception;
    };
    const Case cases[] = {
        {"state 9", kIcan, QStringLiteral("propIcanStateEVSE"), 9u, 5, 4},
        {"negative relay temperature", kFrostline, QStringLiteral("getTemperatures"),
         QStringLiteral(R"({"ComCPU":1,"DevHumiSensor":1,"DevTempSensor":1,"EMMC":1,"EnergyMeter":1,"HmiBoardTemp":1,)"
                        R"("InputPath":1,"OutputPath":1,"PwrMCU":1,"ReductionPercentage":0,"Relais":-1})"),
         9, 4},
        {"current beyond 35 A", kIcan, QStringLiteral("propjIcanEnergy"), energy(35.1), 6, 4},
        {"limit bound above 64", kScc, QStringLiteral("propHmiCurrentMaxLimit"), 65u, 100, 4},
        {"no JSON", kScc, QStringLiteral("json_powerLimitReason"), QStringLiteral("not json"), 5, 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(peers().fakes.setProperty(c.interface, c.property, c.value)) << c.name;
        ModbusClient client(s_port);
        EXPECT_EQ(client.readInput(c.address, 1), std::nullopt) << c.name;
        EXPECT_EQ(client.exception, c.exception) << c.name;
        ASSERT_TRUE(peers().setAll());
    }
    // Register 5 reads both of its sources, the reason also when the state's read failed.
    {
        ASSERT_TRUE(peers().fakes.setProperty(kIcan, QStringLiteral("propIcanStateEVSE"), 9u));
        const QString reasonRead = QStringLiteral("Result from calling json_powerLimitReason");
        const int before = s_run->count(reasonRead);
        ModbusClient client(s_port);
        EXPECT_EQ(client.readInput(5, 1), std::nullopt);
        EXPECT_EQ(client.exception, 4);
        EXPECT_TRUE(stationtest::waitFor([&] { return s_run->count(reasonRead) > before; }, 3000));
        ASSERT_TRUE(peers().setAll());
    }
    // A peer that is not on the bus.
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kScc, false));
    ModbusClient client(s_port);
    EXPECT_EQ(client.readInput(5, 1), std::nullopt);
    EXPECT_EQ(client.exception, 4);
    EXPECT_TRUE(s_run->output().contains(QStringLiteral("[ERROR] - error: failed to call method: ")));
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kScc, true));
    EXPECT_TRUE(stationtest::waitFor([] { return input(5, 1) == std::optional<Words>(Words{8}); }, 5000));
}

// Each master is served on a task of its own, and every task reads through the one bus
// connection. Masters reading at once while their sources are away (a restart of theirs) each
// get the exception, and the server outlives it: error replies taken by several tasks at once
// once corrupted the heap.
TEST_F(Registers, MastersReadingAtOnceWhileTheirSourcesAreAway)
{
    const QString away[] = {QStringLiteral("de.Velmora.RPMessage"), kScc, kFrostline};
    for (const QString& service : away)
        ASSERT_TRUE(peers().fakes.setServiceRegistered(service, false)) << service.toStdString();
    std::atomic<int> wrong{0};
    std::vector<std::thread> masters;
    for (int address : {5, 6, 7, 8, 9, 13, 100, 101})
        masters.emplace_back([address, &wrong] {
            ModbusClient client(s_port);
            for (int i = 0; i < 1000; ++i)
                if (client.readInput(address, 1) || client.exception != 4)
                    ++wrong;
        });
    for (std::thread& master : masters)
        master.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const QString& service : away)
        ASSERT_TRUE(peers().fakes.setServiceRegistered(service, true));
    ASSERT_TRUE(s_run->runner().isRunning()) << s_run->output().right(2000).toStdString();
    EXPECT_TRUE(stationtest::waitFor([] { return input(4, 11).has_value(); }, 5000));
}

TEST_F(Registers, FreeChargingSupervisionFollowsTheAuthorizationDaemon)
{
    // Free charging on at the first tick: the system limit.
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), false));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 0"); }, 5000));
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - Authorization Verification Process started")));
    // Authorized: the system limit comes back.
    ASSERT_TRUE(peers().fakes.setProperty(kIcan, QStringLiteral("propjIcanCurrentLimit"), currentLimit(20)));
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isAuthorized"), true));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 20"); }, 5000)) << servedLimit().toStdString();
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - Authorization Verification Process: Max current limit = 0")));
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - Authorization Verification Process ended\n")));
    ASSERT_TRUE(peers().setAll());
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), true));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
}

TEST_F(Registers, SupervisionOutlivesTheAuthorizationDaemonsAbsence)
{
    // The authorization daemon away (a restart, or not started yet): both supervisions ask again.
    ASSERT_EQ(servedLimit(), QStringLiteral("d 32"));
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kPermira, false));
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - FreeChargingVerificationProcess failed: ")));
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), false));
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kPermira, true));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 0"); }, 5000)) << servedLimit().toStdString();
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kPermira, false));
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - AuthorizationVerificationProcess failed: ")));
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isAuthorized"), true));
    ASSERT_TRUE(peers().fakes.setServiceRegistered(kPermira, true));
    // The card seen once the daemon is back: the system limit.
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    ASSERT_TRUE(peers().setAll());
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), true));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
}

TEST_F(Registers, WriteOf261PublishesOnceAndEndsTheSupervision)
{
    ASSERT_EQ(servedLimit(), QStringLiteral("d 32"));
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    const QString written = mbpoll({"-t", "4", "-r", "261"}, {"160"});
    ASSERT_TRUE(written.contains(QStringLiteral("Written 1 references"))) << written.toStdString();
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("sigModbusMaxCurrentLimitChanged")));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigModbusMaxCurrentLimitChanged")), QStringList{QStringLiteral("16")});
    EXPECT_EQ(servedLimit(), QStringLiteral("d 16"));
    mbpoll({"-t", "4", "-r", "261"}, {"160"});
    // The same value again: nothing new. A later signal of ours would show behind this marker.
    ASSERT_TRUE(peers().outside.emitSignal(kPower, QStringLiteral("powerSavingChanged"), {false}));
    ASSERT_TRUE(monitor.waitFor(QStringLiteral("powerSavingChanged")));
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigModbusMaxCurrentLimitChanged")).size(), 1);
    const QRegularExpression changed(QStringLiteral("member=PropertiesChanged\\s+string \"de\\.Velmora\\.fieldBridge\"\\s+array \\[\\s+"
                                                    "dict entry\\(\\s+string \"modbusMaxCurrentLimit\"\\s+variant\\s+double 16\\s"));
    EXPECT_EQ(monitor.text().count(changed), 1) << monitor.text().toStdString();
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - FreeCharging Verification Process ended by controller")));
    // Free charging no longer moves the limit.
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), false));
    stationtest::waitFor([] { return false; }, 1500);
    EXPECT_EQ(servedLimit(), QStringLiteral("d 16"));
    ASSERT_TRUE(peers().setAll());
}

TEST_F(Registers, HoldingRegistersReadAndWrite)
{
    ModbusClient client(s_port);
    // 261 reads the SECC daemon's consolidated limit (31.9 A).
    EXPECT_EQ(client.readHolding(261, 1), std::optional<Words>(Words{310}));
    EXPECT_EQ(client.readHolding(259, 1), std::optional<Words>(Words{1}));
    EXPECT_FALSE(client.writeRegister(259, 1));
    EXPECT_EQ(client.exception, 3);
    EXPECT_TRUE(s_run->output().contains(QStringLiteral("[DEBUG] - Written value: 1 in Register 259\n")));
    EXPECT_FALSE(client.readHolding(260, 1));
    EXPECT_EQ(client.exception, 2);

    const std::pair<std::uint16_t, std::uint16_t> failSafe[] = {{59, 0}, {60, 60}, {65535, 65535}};
    for (const auto& [written, stored] : failSafe) {
        EXPECT_TRUE(client.writeRegister(262, written)) << written;
        EXPECT_EQ(client.readHolding(262, 1), std::optional<Words>(Words{stored})) << written;
    }

    // 258: the power controller's power saving, 0 while on and 4 while off.
    EXPECT_EQ(client.readHolding(258, 1), std::optional<Words>(Words{4}));
    ASSERT_TRUE(peers().outside.clearCalls());
    EXPECT_TRUE(client.writeRegister(258, 0));
    EXPECT_EQ(peers().outside.property(kPower, QStringLiteral("powerSaving")), QVariant(true));
    EXPECT_EQ(client.readHolding(258, 1), std::optional<Words>(Words{0}));
    EXPECT_FALSE(client.writeRegister(258, 7));
    EXPECT_EQ(client.exception, 3);
    EXPECT_EQ(peers().outside.callCount(kPower, QStringLiteral("Set")), 1) << "a refused value is not written";
    ASSERT_TRUE(peers().outside.setServiceRegistered(QStringLiteral("de.Velmora.systemController"), false));
    EXPECT_FALSE(client.writeRegister(258, 4));
    EXPECT_EQ(client.exception, 4);
    ASSERT_TRUE(peers().outside.setServiceRegistered(QStringLiteral("de.Velmora.systemController"), true));
    EXPECT_TRUE(stationtest::waitFor([&] { return client.writeRegister(258, 4); }, 5000));
    EXPECT_EQ(peers().outside.property(kPower, QStringLiteral("powerSaving")), QVariant(false));

    // Function 16 over 261 and 262: each register takes its own value.
    EXPECT_TRUE(client.writeRegisters(261, {120, 80}));
    EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 12"); }, 3000));
    EXPECT_EQ(client.readHolding(262, 1), std::optional<Words>(Words{80}));
}

TEST_F(Registers, EnergyCountersSinceStartAndInstallation)
{
    // The start total was 500000: nothing since.
    EXPECT_EQ(input(15, 2), std::optional<Words>(Words{0, 0}));
    ASSERT_TRUE(peers().fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), totalEnergy(570000)));
    EXPECT_EQ(input(15, 2), std::optional<Words>(Words{1, 4464}));
    EXPECT_EQ(input(17, 2), std::optional<Words>(Words{8, 45712}));
    ASSERT_TRUE(peers().fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), totalEnergy(4294967295LL)));
    EXPECT_EQ(input(17, 2), std::optional<Words>(Words{65535, 65535}));
    // A total below the start's wraps: the low 32 bits of the difference.
    ASSERT_TRUE(peers().fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), totalEnergy(499999)));
    EXPECT_EQ(input(15, 2), std::optional<Words>(Words{65535, 65535}));
    ASSERT_TRUE(peers().fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), QStringLiteral("{}")));
    ModbusClient client(s_port);
    EXPECT_FALSE(client.readInput(16, 1));
    EXPECT_EQ(client.exception, 4);
    ASSERT_TRUE(peers().setAll());
}

TEST_F(Registers, ActiveTroubleCodesAsWordPairs)
{
    FaultwardenDbusInterface& faultwarden = peers().troubleCodes.proxy();
    faultwarden.SetDTCActive(0x100027, QString()).waitForFinished();
    faultwarden.SetDTCActive(0x100028, QString()).waitForFinished();
    ASSERT_TRUE(peers().troubleCodes.waitListed("active_dtcs", 0x100027));
    ASSERT_TRUE(peers().troubleCodes.waitListed("active_dtcs", 0x100028));
    const auto words = input(300, 19);
    ASSERT_TRUE(words);
    // Reply order, high word first.
    const QSet<std::uint32_t> codes{std::uint32_t((*words)[0]) << 16 | (*words)[1], std::uint32_t((*words)[2]) << 16 | (*words)[3]};
    EXPECT_EQ(codes, (QSet<std::uint32_t>{0x100027, 0x100028}));
    EXPECT_EQ(Words(words->begin() + 4, words->end()), Words(15, 0));
    ModbusClient client(s_port);
    EXPECT_FALSE(client.readInput(319, 1));
    EXPECT_EQ(client.exception, 2);
    EXPECT_FALSE(client.readInput(500, 1));
    EXPECT_EQ(client.exception, 4);
    const auto read = runTool(QStringLiteral("/usr/bin/python3"),
                              {"-c", QStringLiteral("from pymodbus.client import ModbusTcpClient\n"
                                                    "c = ModbusTcpClient('127.0.0.1', port=%1)\n"
                                                    "c.connect()\n"
                                                    "print(c.read_input_registers(300, 4, slave=1).registers)\n")
                                         .arg(s_port)});
    EXPECT_TRUE(read.output.contains(QStringLiteral("[16, 39, 16, 40]")) || read.output.contains(QStringLiteral("[16, 40, 16, 39]")))
        << read.output.toStdString();
    faultwarden.SetDTCPassive(0x100027).waitForFinished();
    faultwarden.SetDTCPassive(0x100028).waitForFinished();
}

TEST_F(Registers, SilentMasterGetsTheFailSafeCurrent)
{
    ModbusClient client(s_port);
    ASSERT_TRUE(client.writeRegister(262, 60));
    ASSERT_TRUE(client.writeRegister(257, 2000));
    EXPECT_EQ(client.readHolding(257, 1), std::optional<Words>(Words{2000}));
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 6"); }, 4000)) << servedLimit().toStdString();
    EXPECT_GE(silent.elapsed(), 900);
    EXPECT_LE(silent.elapsed(), 2600);
    // And again every 2 s while nobody asks.
    const int before = s_run->count(QStringLiteral("[DEBUG] - Modbus watchdog timeout occurred"));
    ASSERT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - Modbus: Max current limit is set to failsafe value")));
    QElapsedTimer again;
    again.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return s_run->count(QStringLiteral("[DEBUG] - Modbus watchdog timeout occurred")) >= before + 1; }, 4000));
    const qint64 first = again.elapsed();
    ASSERT_TRUE(stationtest::waitFor([&] { return s_run->count(QStringLiteral("[DEBUG] - Modbus watchdog timeout occurred")) >= before + 2; }, 4000));
    EXPECT_NEAR(again.elapsed() - first, 2000, 400);
    // 0 ends the run; later requests start nothing.
    ASSERT_TRUE(client.writeRegister(257, 0));
    EXPECT_TRUE(s_run->waitForOutput(QStringLiteral("[DEBUG] - Modbus watchdog ended by controller")));
    const int ended = s_run->count(QStringLiteral("Modbus watchdog timeout occurred"));
    EXPECT_TRUE(client.readInput(4, 1));
    stationtest::waitFor([] { return false; }, 2500);
    EXPECT_EQ(s_run->count(QStringLiteral("Modbus watchdog timeout occurred")), ended);
}

TEST(FailSafe, AZeroFailSafeHoldsThroughAnAuthorizationUntilTheMasterWritesALimit)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    ModbusClient client(port);
    ASSERT_TRUE(client.writeRegister(262, 0));
    ASSERT_TRUE(client.writeRegister(257, 1000));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 0"); }, 4000)) << servedLimit().toStdString();
    // The session is authorized meanwhile: the fail-safe stays, no return to the system limit.
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isAuthorized"), true));
    EXPECT_TRUE(run->waitForOutput(QStringLiteral("[DEBUG] - Authorization Verification Process ended\n")));
    stationtest::waitFor([] { return false; }, 2500);
    EXPECT_EQ(servedLimit(), QStringLiteral("d 0"));
    EXPECT_EQ(run->count(QStringLiteral("Authorization Verification Process: Max current limit = 0")), 0);
    // The master's own limit ends the fail-safe.
    ASSERT_TRUE(client.writeRegister(261, 160));
    EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 16"); }, 3000)) << servedLimit().toStdString();
    ASSERT_TRUE(peers().setAll());
}

TEST(FailSafe, AKilledServerComesBackWithTheFailSafeUntilTheMasterWritesAgain)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    // A master sets a fail-safe of 6 A, a 3 s watchdog and 16 A, and falls silent.
    const auto wrote = runTool(QStringLiteral("/usr/bin/python3"),
                               {"-c", QStringLiteral("from pymodbus.client import ModbusTcpClient\n"
                                                     "c = ModbusTcpClient('127.0.0.1', port=%1)\n"
                                                     "c.connect()\n"
                                                     "for a, v in ((262, 60), (257, 3000), (261, 160)):\n"
                                                     "    print(a, c.write_register(a, v, slave=1).isError())\n")
                                          .arg(port)});
    EXPECT_TRUE(wrote.output.contains(QStringLiteral("262 False\n257 False\n261 False"))) << wrote.output.toStdString();
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 6"); }, 8000)) << servedLimit().toStdString();

    ASSERT_TRUE(stationtest::signalChild(run->runner().pid(), SIGKILL));
    run->runner().waitForExit(5000);
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    const QString timeout = QStringLiteral("[DEBUG] - Modbus watchdog timeout occurred");
    const QString freeCharging = QStringLiteral("Notifying FreeCharging Verification Process: Free charging enabled");
    const int timeoutsBefore = run->count(timeout);
    const int freeChargingBefore = run->count(freeCharging);
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(run->waitServing());
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit().startsWith(QStringLiteral("d ")); }, 5000));
    // Through the free-charging supervision's first round, which would publish the system
    // limit, and two more time-outs of the still silent master: 6 A all along.
    QStringList above;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            const QString served = servedLimit();
            if (served != QStringLiteral("d 6"))
                above << served;
            return run->count(freeCharging) > freeChargingBefore && run->count(timeout) >= timeoutsBefore + 2;
        },
        15000))
        << "free-charging rounds " << run->count(freeCharging) - freeChargingBefore << ", time-outs "
        << run->count(timeout) - timeoutsBefore;
    EXPECT_TRUE(above.isEmpty()) << above.join(QStringLiteral(", ")).toStdString() << "\n" << run->output().right(9000).toStdString();
    for (const QString& published : monitor.arguments(QStringLiteral("sigModbusMaxCurrentLimitChanged")))
        EXPECT_EQ(published, QStringLiteral("6"));

    // The master's next limit is taken; switching its watchdog off leaves nothing held.
    ModbusClient client(port);
    ASSERT_TRUE(client.writeRegister(261, 100));
    EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 10"); }, 3000)) << servedLimit().toStdString();
    ASSERT_TRUE(client.writeRegister(257, 0));
    EXPECT_FALSE(QFile::exists(station::qpath(QStringLiteral("/run/fieldBridge.limit"))));
    ASSERT_TRUE(peers().setAll());
}

// The limits served other than `expected` from the first export on, through the free-charging
// supervision's first round after `roundsBefore` (which would publish the system limit) and
// 3.5 s more; false when that round never came.
bool servedOnly(FieldBridgeRun& run, int roundsBefore, const QString& expected, QStringList& other)
{
    const QString freeCharging = QStringLiteral("Notifying FreeCharging Verification Process: Free charging enabled");
    QElapsedTimer since;
    return stationtest::waitFor(
        [&] {
            const QString limit = servedLimit();
            if (!limit.startsWith(QStringLiteral("d ")))
                return false;
            if (!since.isValid())
                since.start();
            if (limit != expected)
                other << limit;
            return run.count(freeCharging) > roundsBefore && since.elapsed() >= 3500;
        },
        20000);
}

// A master's fail-safe in force, its watchdog switched off (257 = 0) and never a write of 261:
// a kill of the server then brings back the fail-safe, through the free-charging round that
// would publish the system limit, until the master writes 261.
TEST(FailSafe, AFailSafeOutlivesItsWatchdogSwitchedOffThroughAKill)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    const QString file = station::qpath(QStringLiteral("/run/fieldBridge.limit"));
    {
        ModbusClient client(port);
        ASSERT_TRUE(client.writeRegister(262, 60));
        ASSERT_TRUE(client.writeRegister(257, 3000));
        ASSERT_TRUE(client.writeRegister(261, 160));
    }
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 6"); }, 8000)) << servedLimit().toStdString();
    {
        ModbusClient client(port);
        ASSERT_TRUE(client.writeRegister(257, 0));
    }
    EXPECT_TRUE(QFile::exists(file));
    const QString freeCharging = QStringLiteral("Notifying FreeCharging Verification Process: Free charging enabled");
    for (int kill = 0; kill < 2; ++kill) {
        ASSERT_TRUE(stationtest::signalChild(run->runner().pid(), SIGKILL));
        run->runner().waitForExit(5000);
        const int freeChargingBefore = run->count(freeCharging);
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(run->waitServing());
        QStringList other;
        ASSERT_TRUE(servedOnly(*run, freeChargingBefore, QStringLiteral("d 6"), other)) << kill;
        EXPECT_TRUE(other.isEmpty()) << kill << ": " << other.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(servedWatchdog(), "u 0, d 6, b true") << kill;
    }
    // The master writes 261: its limit, and nothing held from then on.
    ModbusClient client(port);
    ASSERT_TRUE(client.writeRegister(261, 100));
    EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 10"); }, 3000)) << servedLimit().toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(served(QStringLiteral("modbusMaxCurrentLimitHeld")), QStringLiteral("b false"));
    ASSERT_TRUE(peers().setAll());
}

// The record each sigModbusWatchdogChanged told, without the moment of the last request that
// comes with every request: one entry per change of the rest.
std::string toldRecords(const stationtest::DbusMonitor& monitor)
{
    QStringList records;
    for (const QString& told : monitor.arguments(QStringLiteral("sigModbusWatchdogChanged"))) {
        const QString record = told.section(QLatin1Char(' '), 0, 2);
        if (records.isEmpty() || records.last() != record)
            records << record;
    }
    return records.join(QStringLiteral(" | ")).toStdString();
}

// The served moment of the last request ("t 123").
std::int64_t servedLastRequest()
{
    return served(QStringLiteral("modbusWatchdogLastRequest")).mid(2).toLongLong();
}

// The records told so far once they are the expected ones, or after 5 s: the signal goes out
// before the Modbus answer, but the monitor reads it from the bus some time later.
std::string toldRecordsOnce(const stationtest::DbusMonitor& monitor, const std::string& expected)
{
    stationtest::waitFor([&] { return toldRecords(monitor) == expected; }, 5000);
    return toldRecords(monitor);
}

TEST(FailSafe, TheWatchdogGuardingTheLimitIsServedAndToldWithItsSignal)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    // Until a master arms it, no watchdog guards the limit.
    EXPECT_EQ(servedWatchdog(), "u 0, d 0, b false");
    EXPECT_EQ(servedLastRequest(), 0);
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    const std::int64_t before = modbuswatchdog::bootClockMs();
    {
        ModbusClient client(port);
        ASSERT_TRUE(client.writeRegister(262, 65));
        ASSERT_TRUE(client.writeRegister(257, 3000));
        ASSERT_TRUE(client.writeRegister(261, 160));
    }
    const std::int64_t after = modbuswatchdog::bootClockMs();
    const std::string armed = "15000 6.5 false | 3000 6.5 false";
    EXPECT_EQ(toldRecordsOnce(monitor, armed), armed);
    EXPECT_EQ(servedWatchdog(), "u 3000, d 6.5, b false");
    // Each request's moment on the boot clock, told before its answer.
    const std::int64_t last = servedLastRequest();
    EXPECT_GE(last, before);
    EXPECT_LE(last, after);
    EXPECT_EQ(monitor.arguments(QStringLiteral("sigModbusWatchdogChanged")).last().section(QLatin1Char(' '), 3).toLongLong(), last);

    // Killed and started again: the record is served from the first export, the limit held
    // until a master writes register 261, also with the value held.
    ASSERT_TRUE(stationtest::signalChild(run->runner().pid(), SIGKILL));
    run->runner().waitForExit(5000);
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(run->waitServing());
    ASSERT_TRUE(stationtest::waitFor([] { return served(QStringLiteral("modbusMaxCurrentLimitHeld")) == QStringLiteral("b true"); }, 5000));
    EXPECT_EQ(servedWatchdog(), "u 3000, d 6.5, b true");
    EXPECT_EQ(servedLastRequest(), last);
    const QString held = servedLimit();
    ASSERT_TRUE(held == QStringLiteral("d 16") || held == QStringLiteral("d 6.5")) << held.toStdString();
    ModbusClient client(port);
    ASSERT_TRUE(client.writeRegister(261, std::uint16_t(held.mid(2).toDouble() * 10)));
    ASSERT_TRUE(stationtest::waitFor([&] { return served(QStringLiteral("modbusMaxCurrentLimitHeld")) == QStringLiteral("b false"); }, 5000))
        << toldRecords(monitor);
    const std::string released = "15000 6.5 false | 3000 6.5 false | 3000 6.5 true | 3000 6.5 false";
    EXPECT_EQ(toldRecordsOnce(monitor, released), released);
    EXPECT_EQ(servedWatchdog(), "u 3000, d 6.5, b false");
    EXPECT_GT(servedLastRequest(), last);

    // The watchdog switched off guards nothing.
    ASSERT_TRUE(client.writeRegister(257, 0));
    const std::string off = "15000 6.5 false | 3000 6.5 false | 3000 6.5 true | 3000 6.5 false | 0 6.5 false";
    EXPECT_EQ(toldRecordsOnce(monitor, off), off);
    EXPECT_EQ(servedWatchdog(), "u 0, d 6.5, b false");
    ASSERT_TRUE(peers().setAll());
}

// A master sets a fail-safe of 6 A, a 3 s watchdog and 16 A and falls silent; the server is
// killed during the count and started again. The fail-safe comes within the time-out counted
// from the master's last write (the server's one-second tick to notice), never later, and the
// free-charging supervision's first round after the start, which would publish the system
// limit, leaves it in force.
TEST(FailSafe, AServerKilledDuringTheCountMeetsTheTimeOutOfTheLastWrite)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    const QString freeCharging = QStringLiteral("Notifying FreeCharging Verification Process: Free charging enabled");
    const struct
    {
        int killedAfter; // ms after the last write
        int downFor;
    } cases[] = {{2000, 1000}, {500, 300}, {1200, 0}, {2000, 200}};
    for (const auto& c : cases) {
        const int freeChargingBefore = run->count(freeCharging);
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit().startsWith(QStringLiteral("d ")); }, 5000));
        ModbusClient client(port);
        ASSERT_TRUE(client.writeRegister(262, 60));
        ASSERT_TRUE(client.writeRegister(257, 3000));
        ASSERT_TRUE(client.writeRegister(261, 160));
        QElapsedTimer silent;
        silent.start();
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 16"); }, 3000)) << servedLimit().toStdString();
        stationtest::waitFor([] { return false; }, c.killedAfter - int(silent.elapsed()));
        ::kill(run->runner().pid(), SIGKILL);
        run->runner().waitForExit(5000);
        stationtest::waitFor([] { return false; }, c.downFor);
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(run->waitServing());
        QString first;
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                first = servedLimit();
                return first.startsWith(QStringLiteral("d "));
            },
            5000));
        const qint64 served = silent.elapsed();
        // Back well after the time-out: the fail-safe from the first export on.
        if (served >= 3300)
            EXPECT_EQ(first, QStringLiteral("d 6")) << c.killedAfter << " " << c.downFor;
        // When the fail-safe came: at the first export when that served it (a further read on a
        // loaded machine would only add its own time).
        qint64 failSafeAt = served;
        if (first != QStringLiteral("d 6")) {
            ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 6"); }, 8000)) << servedLimit().toStdString();
            failSafeAt = silent.elapsed();
        }
        EXPECT_LE(failSafeAt, std::max<qint64>(3000 + 300, served + 100)) << c.killedAfter << " " << c.downFor << "\n" << run->output().right(6000).toStdString();
        QStringList above;
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                const QString limit = servedLimit();
                if (limit != QStringLiteral("d 6"))
                    above << limit;
                return run->count(freeCharging) > freeChargingBefore && silent.elapsed() >= failSafeAt + 500;
            },
            8000))
            << c.killedAfter << " " << c.downFor;
        EXPECT_TRUE(above.isEmpty()) << c.killedAfter << " " << c.downFor << ": " << above.join(QStringLiteral(", ")).toStdString();
        // The master writes again: its limit, and its watchdog from that write.
        ModbusClient again(port);
        ASSERT_TRUE(again.writeRegister(261, 100));
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 10"); }, 3000))
            << servedLimit().toStdString() << " " << c.killedAfter << " " << c.downFor << "\n"
            << run->output().right(6000).toStdString();
        ASSERT_TRUE(again.writeRegister(257, 0));
        ASSERT_TRUE(again.writeRegister(261, 320));
    }
    ASSERT_TRUE(peers().setAll());
}

// A master sets a fail-safe of 6 A, a 3 s watchdog and 16 A and falls silent; the server is
// killed at the fail-safe or during the count, its file spoiled meanwhile, and started again.
// From its first export on it serves the worst case the file can hide, never more, and says
// once what was wrong with the file; the master's next write is taken.
TEST(FailSafe, ASpoiledHeldLimitGivesTheWorstCaseFromTheFirstExport)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    const QString file = station::qpath(QStringLiteral("/run/fieldBridge.limit"));
    const auto moment = [](std::int64_t at) {
        return QString::fromStdString(modbuswatchdog::text({3000, 60, 160, at})).section(QLatin1Char(' '), 3);
    };
    const struct
    {
        const char* name;
        std::function<QString(std::int64_t now)> text;
        bool atTheFailSafe; // killed once the fail-safe is in force, else during the count
        const char* fault;
        const char* worst; // served limit
        const char* watchdog;
    } cases[] = {
        {"empty", [](std::int64_t) { return QString(); }, true, "it is empty", "d 0", "u 15000, d 0, b true"},
        {"cut short", [](std::int64_t) { return QStringLiteral("timeout=3000 failSafe=60 limit=16"); }, true,
         "it is cut short (33 bytes, no end of line)", "d 0", "u 15000, d 0, b true"},
        {"garbage", [](std::int64_t) { return QStringLiteral("garbage limit=320\n"); }, false, "it holds no record (18 bytes)",
         "d 0", "u 15000, d 0, b true"},
        {"moment an hour ahead", [&](std::int64_t now) { return QStringLiteral("timeout=3000 failSafe=60 limit=160 ") + moment(now + 3600000); },
         false, "its last request lies ", "d 6", "u 3000, d 6, b true"},
        {"moment INT64_MAX", [](std::int64_t) { return QStringLiteral("timeout=3000 failSafe=60 limit=160 last=9223372036854775807\n"); },
         true, "its last request lies ", "d 6", "u 3000, d 6, b true"},
        {"time-out 0 with a fail-safe", [&](std::int64_t now) { return QStringLiteral("timeout=0 failSafe=60 limit=160 ") + moment(now - 500); },
         false, "its limit of 16 A lies above the 6 A it holds without a watchdog", "d 6", "u 15000, d 6, b true"},
        {"time-out 0 and fail-safe 0 under a limit of 32 A",
         [&](std::int64_t now) { return QStringLiteral("timeout=0 failSafe=0 limit=320 ") + moment(now - 500); }, false,
         "its limit of 32 A lies above the 0 A it holds without a watchdog", "d 0", "u 15000, d 0, b true"},
        {"limit above the maximum",
         [&](std::int64_t now) { return QStringLiteral("timeout=3000 failSafe=60 limit=3200 ") + moment(now - 500); }, true,
         "its limit of 320 A lies above the station's maximum of 80 A", "d 0", "u 3000, d 0, b true"},
    };
    const QString started = QStringLiteral("Fieldbridge started");
    const QString freeCharging = QStringLiteral("Notifying FreeCharging Verification Process: Free charging enabled");
    for (const auto& c : cases) {
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit().startsWith(QStringLiteral("d ")); }, 5000)) << c.name;
        {
            ModbusClient client(port);
            ASSERT_TRUE(client.writeRegister(262, 60));
            ASSERT_TRUE(client.writeRegister(257, 3000));
            ASSERT_TRUE(client.writeRegister(261, 160));
        }
        ASSERT_TRUE(stationtest::waitFor([&] { return servedLimit() == QLatin1String(c.atTheFailSafe ? "d 6" : "d 16"); }, 8000))
            << c.name << ": " << servedLimit().toStdString();
        ASSERT_TRUE(stationtest::signalChild(run->runner().pid(), SIGKILL));
        run->runner().waitForExit(5000);
        {
            QFile spoil(file);
            ASSERT_TRUE(spoil.open(QIODevice::WriteOnly | QIODevice::Truncate));
            spoil.write(c.text(modbuswatchdog::bootClockMs()).toUtf8());
        }
        const int startsBefore = run->count(started);
        const int faultsBefore = run->count(QStringLiteral("Held current limit spoiled"));
        const int freeChargingBefore = run->count(freeCharging);
        ASSERT_TRUE(run->start());
        ASSERT_TRUE(stationtest::waitFor([&] { return run->count(started) > startsBefore; }, 20000)) << c.name;
        // From the first export on, through the free-charging supervision's first round (which
        // would publish the system limit) and a time-out of 3 s more: the worst case, no more.
        QStringList other;
        ASSERT_TRUE(servedOnly(*run, freeChargingBefore, QLatin1String(c.worst), other)) << c.name;
        EXPECT_TRUE(other.isEmpty()) << c.name << ": " << other.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(servedWatchdog(), c.watchdog) << c.name;
        EXPECT_EQ(servedLastRequest(), 0) << c.name;
        // Said once, with the file and what was wrong with it.
        EXPECT_EQ(run->count(QStringLiteral("Held current limit spoiled")), faultsBefore + 1) << c.name;
        const QString line = QStringLiteral("[ERROR] - Held current limit spoiled, fail-safe current of %1 A in force: %2: %3")
                                 .arg(QLatin1String(c.worst).mid(2), file, QLatin1String(c.fault));
        EXPECT_TRUE(run->output().contains(line)) << c.name << ": " << line.toStdString();
        // The file holds the worst case from now on.
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QString keptText = QString::fromLatin1(kept.readAll());
        EXPECT_TRUE(keptText.endsWith(QStringLiteral(" last=0000000000000000000\n"))) << c.name << ": " << keptText.toStdString();
        // The master writes again: its limit, and nothing held once its watchdog is off.
        ModbusClient again(port);
        ASSERT_TRUE(again.writeRegister(261, 100));
        EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 10"); }, 3000)) << servedLimit().toStdString();
        ASSERT_TRUE(again.writeRegister(257, 0));
        EXPECT_FALSE(QFile::exists(file)) << c.name;
        ASSERT_TRUE(again.writeRegister(261, 320));
    }
    ASSERT_TRUE(peers().setAll());
}

// A master's limit written while a supervision round waits for the system limit: the round,
// begun before the write, must not put the system limit over it.
TEST(Supervision, AMastersLimitWrittenDuringARoundStays)
{
    const struct
    {
        const char* name;
        const char* property; // of the authorization daemon, set to true to begin the round
        const char* roundEnd;
    } cases[] = {
        {"free charging switched on", "isFreeChargingEnabled", "[DEBUG] - FreeCharging Verification Process ended by controller\n"},
        {"the session authorized", "isAuthorized", "[DEBUG] - Authorization Verification Process ended\n"},
    };
    const QString systemLimit = QStringLiteral("propjIcanCurrentLimit");
    for (const auto& c : cases) {
        peers();
        int port = 0;
        auto run = startProgram(108, &port);
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << c.name;
        ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isFreeChargingEnabled"), false));
        ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 0"); }, 5000)) << c.name;
        ASSERT_TRUE(peers().fakes.holdPropertyRead(kIcan, systemLimit, true));
        ASSERT_TRUE(peers().fakes.setProperty(kPermira, QString::fromLatin1(c.property), true));
        const bool held = stationtest::waitFor([&] { return peers().fakes.heldPropertyReads(kIcan, systemLimit) > 0; }, 5000);
        ModbusClient client(port);
        const bool written = held && client.writeRegister(261, 100);
        const QString meanwhile = servedLimit();
        ASSERT_TRUE(peers().fakes.holdPropertyRead(kIcan, systemLimit, false));
        ASSERT_TRUE(held) << c.name;
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(meanwhile.toStdString(), "d 10") << c.name;
        EXPECT_TRUE(run->waitForOutput(QString::fromLatin1(c.roundEnd))) << c.name;
        EXPECT_EQ(servedLimit().toStdString(), "d 10") << c.name;
        ASSERT_TRUE(peers().setAll());
    }
}

// A limit of 0 waits for the session's authorization; a master's own limit ends that wait, so
// a later wait starts afresh instead of finding the old one still running.
TEST(Supervision, AMastersLimitEndsTheAuthorizationWait)
{
    peers();
    int port = 0;
    auto run = startProgram(108, &port);
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    ModbusClient client(port);
    ASSERT_TRUE(client.writeRegister(261, 0));
    ASSERT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 0"); }, 3000)) << servedLimit().toStdString();
    ASSERT_TRUE(run->waitForOutput(QStringLiteral("[DEBUG] - Notifying Authorization Verification Process")));
    ASSERT_TRUE(client.writeRegister(261, 100));
    ASSERT_TRUE(run->waitForOutput(QStringLiteral("[DEBUG] - Authorization Verification Process ended by controller")));
    EXPECT_EQ(servedLimit(), QStringLiteral("d 10"));
    ASSERT_TRUE(client.writeRegister(261, 0));
    const QString started = QStringLiteral("[DEBUG] - Authorization Verification Process started");
    EXPECT_TRUE(stationtest::waitFor([&] { return run->count(started) == 2; }, 3000));
    // Authorized now: the new wait gives back the system limit.
    ASSERT_TRUE(peers().fakes.setProperty(kPermira, QStringLiteral("isAuthorized"), true));
    EXPECT_TRUE(stationtest::waitFor([] { return servedLimit() == QStringLiteral("d 32"); }, 5000)) << servedLimit().toStdString();
    EXPECT_EQ(run->count(QStringLiteral("Authorization Verification Process already running...")), 0);
    EXPECT_EQ(run->count(QStringLiteral("Authorization Verification Process ended by controller")), 1);
    ASSERT_TRUE(peers().setAll());
}

// Layout versions -----------------------------------------------------------------------------

TEST(RegisterVersions, EachRegisterFromItsLowestVersion)
{
    peers();
    struct Case
    {
        int version;
        std::vector<int> readable;  // input registers read
        std::vector<int> refused;   // input registers answered 04
        std::vector<int> writable;  // holding registers written
        std::vector<int> notWritable; // holding registers refused with 02
    };
    const Case cases[] = {
        {100, {4, 5, 100}, {15, 102, 200, 300}, {}, {257, 258, 262}},
        {101, {}, {15}, {257}, {258, 261}},
        {103, {200}, {15, 102, 203}, {257}, {258}},
        {104, {15, 16, 102, 133, 300}, {17, 203}, {257, 258}, {261, 262}},
        {105, {203}, {17}, {258}, {261}},
        {107, {17, 18}, {}, {258, 261, 262}, {}},
    };
    for (const Case& c : cases) {
        int port = 0;
        auto run = startProgram(c.version, &port);
        ModbusClient client(port);
        for (int a : c.readable)
            EXPECT_TRUE(client.readInput(a, 1)) << c.version << " reads " << a << " exception " << client.exception;
        for (int a : c.refused) {
            EXPECT_FALSE(client.readInput(a, 1)) << c.version << " " << a;
            EXPECT_EQ(client.exception, 4) << c.version << " " << a;
        }
        for (int a : c.writable)
            EXPECT_TRUE(client.writeRegister(a, a == 258 ? 4 : 100)) << c.version << " writes " << a << " exception " << client.exception;
        for (int a : c.notWritable) {
            EXPECT_FALSE(client.writeRegister(a, 100)) << c.version << " " << a;
            EXPECT_EQ(client.exception, 2) << c.version << " " << a;
        }
        EXPECT_EQ(client.readInput(4, 1), std::optional<Words>(Words{std::uint16_t(0x100 + c.version % 100)})) << c.version;
    }
    // Versions 104 to 107 take 258 without effect: no bus write.
    ASSERT_TRUE(peers().outside.clearCalls());
    int port = 0;
    auto run = startProgram(105, &port);
    ModbusClient client(port);
    EXPECT_EQ(client.readHolding(258, 1), std::optional<Words>(Words{0}));
    EXPECT_TRUE(client.writeRegister(258, 0));
    EXPECT_EQ(peers().outside.callCount(kPower, QStringLiteral("Set")), 0);
}

TEST(RegisterVersions, UnsupportedVersionRefusesEveryRegister)
{
    peers();
    for (int version : {-1, 99, 109}) {
        int port = 0;
        auto run = startProgram(version, &port);
        ModbusClient client(port);
        EXPECT_FALSE(client.readInput(4, 1));
        EXPECT_EQ(client.exception, 4);
        EXPECT_FALSE(client.writeRegister(262, 100));
        EXPECT_EQ(client.exception, 2);
        EXPECT_TRUE(run->waitForOutput(QStringLiteral("[INFO] - Register version %1 is not supported").arg(version)));
    }
}

// A program that starts before the provider backend knows its lifetime total (the backend not
// up, or its external meter not read yet) keeps serving and counts from the first total it is
// given, whether or not a master reads meanwhile: the energy charged after that is all that
// registers 15 and 16 show. A total of 0 is a new station's real total.
TEST(FieldBridgeEnergyStart, CountsFromTheFirstTotalTheSourceGives)
{
    struct Case
    {
        const char* name;
        std::function<bool()> atStart;
        bool known;
        qint64 first;
    };
    Peers& p = peers();
    const auto details = [&p](const QString& text) {
        return p.fakes.setProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), text);
    };
    const Case cases[] = {
        {"provider backend not up", [&p] { return p.fakes.setServiceRegistered(kSaltmarsh, false); }, false, 1234},
        {"meter not read yet", [&] { return details(QStringLiteral(R"({"totalChargingTime":0})")); }, false, 1234},
        {"new station, internal metering", [&] { return details(totalEnergy(0)); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.atStart());
        int port = stationtest::freePort();
        FieldBridgeRun run(QStringLiteral("loggerConfig:\n  level: debug\nfieldBridgeConfig:\n  url: tcp://127.0.0.1:%1\n")
                               .arg(port)
                               .toUtf8());
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitServing());
        ModbusClient client(port);
        if (!c.known) {
            EXPECT_TRUE(run.waitForOutput(QStringLiteral("Initialization of modbus energy since power on (registers 15 + 16) failed: ")));
            EXPECT_FALSE(client.readInput(15, 2));
            EXPECT_EQ(client.exception, 4);
            ASSERT_TRUE(details(totalEnergy(c.first)));
            ASSERT_TRUE(p.fakes.setServiceRegistered(kSaltmarsh, true));
        }
        // The reference is taken without a request: a session before the first read counts.
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("Modbus energy since power on (registers 15 + 16) counts from %1").arg(c.first)))
            << run.output().toStdString();
        ASSERT_TRUE(details(totalEnergy(c.first + 92)));
        EXPECT_EQ(client.readInput(15, 4), std::optional<Words>(Words{0, 92, 0, std::uint16_t(c.first + 92)}));
        EXPECT_TRUE(run.runner().isRunning());
    }
    ASSERT_TRUE(p.setAll());
}

} // namespace
