// What the register maps cost beyond the bus: registers 6 to 14 against nine bare property
// reads of the same fakes plus one bus-free register round trip, registers 300 to 318
// against nineteen bare method calls plus that round trip, each taking turns with its
// baseline. (Memory over 100,000 requests, the watchdog running, is the server benchmark's.)

#include "FieldBridgeRun.h"

#include "standin/StandinClient.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Filled in by FieldBridgeRun::serving in main, before the first connection to the server.
int g_port = 0;
std::unique_ptr<QDBusConnection> g_bus;



// Each request is function 4, then the start address and the count as two bytes each, high byte
// first. {4, 1, 44, 0, 19} therefore asks for 19 registers from 1 * 256 + 44 = 300, and {4, 0, 6,
// 0, 9} for registers 6 to 14.
const Bytes kBusFree = fieldbridgetest::mbap(1, 1, {4, 0, 102, 0, 1});
const Bytes kPhases = fieldbridgetest::mbap(2, 1, {4, 0, 6, 0, 9});
const Bytes kTroubleCodes = fieldbridgetest::mbap(3, 1, {4, 1, 44, 0, 19});

// The nine reads the registers 0 to 5 take: the energy seven times, the temperatures, the lock.
std::vector<stationtest::BareRead> nineReads()
{
    // Registers 6 to 14 need the energy record for three currents, three voltages and the power,
    // which makes seven reads. With the temperatures and the lock that is nine, one for each
    // register, so the baseline asks the bus for the same values.
    const stationtest::BareRead energy{QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                                       QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propjIcanEnergy")};
    std::vector<stationtest::BareRead> reads(7, energy);
    reads.push_back({QStringLiteral("de.Velmora.frostline"), QStringLiteral("/"), QStringLiteral("de.Velmora.frostline"),
                     QStringLiteral("getTemperatures")});
    reads.push_back({QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"),
                     QStringLiteral("de.Velmora.RPMsg.iCan"), QStringLiteral("propIcanChargeLock")});
    return reads;
}

// One blocking call with the same method and service the fakes answer below. An error reply counts
// as failed, so a missing peer cannot pass for a fast one.
bool bareDtcCall()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"),
                                                       QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCsV2G"));
    call << true;
    return g_bus->call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Has to come before the fakes and before STATION_BUS_ADDRESS is read for the connection
    // below.
    stationtest::station();
    // The fakes leave out the name de.Velmora.fieldBridge, which the program being measured serves
    // itself.
    standin::StandinClient fakes({QStringLiteral("--without"), QStringLiteral("de.Velmora.fieldBridge")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
    const QString ican = QStringLiteral("de.Velmora.RPMsg.iCan");
    // The chain stops at the first step that fails, so lastError below belongs to that step. The
    // values stay fixed for the whole run, which gives both sides of a pair the same answers to
    // carry.
    const bool peers =
        fakes.start() && fakes.setServiceRegistered(QStringLiteral("de.tolvik.Faultwarden"), true)
        && fakes.replyWith(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("GetDTCsV2G"),
                           {QStringLiteral(R"({"numDtc":2,"dtcId":[1048615,1048616]})")})
        && fakes.setProperty(QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("cumulativeChargingDetails"),
                             QStringLiteral(R"({"totalEnergy":1000,"totalChargingTime":10})"))
        && fakes.setProperty(ican, QStringLiteral("propjIcanEnergy"),
                             QStringLiteral(R"({"L1":{"Ampere":15.97,"Frequency":50,"Power":3680.5,"Volts":230},)"
                                            R"("L2":{"Ampere":1,"Power":3680.5,"Volts":231},"L3":{"Ampere":2,"Power":3680.5,"Volts":229}})"))
        && fakes.setProperty(ican, QStringLiteral("propIcanChargeLock"), true)
        && fakes.setProperty(QStringLiteral("de.Velmora.frostline"), QStringLiteral("getTemperatures"),
                             QStringLiteral(R"({"ComCPU":40,"DevHumiSensor":30,"DevTempSensor":25,"EMMC":35,"EnergyMeter":28,)"
                                            R"("HmiBoardTemp":31,"InputPath":33,"OutputPath":34,"PwrMCU":36,"ReductionPercentage":0,"Relais":41.27})"));
    if (!peers) {
        std::fprintf(stderr, "the peer fakes did not start: %s\n", qPrintable(fakes.lastError()));
        return 1;
    }
    // A connection with a name of its own, so that it can be closed by that name at the end.
    g_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("STATION_BUS_ADDRESS")), QStringLiteral("bench")));
    const auto run = fieldbridgetest::FieldBridgeRun::serving(&g_port);
    if (!run)
        return 1;

    // Each read takes turns with its baseline, so a busy spell of the machine or of the bus
    // daemon falls on both.
    const int fd = fieldbridgetest::connectLoopback(g_port);
    // The baseline below holds a reference to this list, so it has to live until the benchmarks
    // have run.
    const std::vector<stationtest::BareRead> reads = nineReads();
    // The last argument of frameRoundTrip is the length of the answer: 7 bytes of header, the
    // function and the byte count make 9, and each register adds 2. Nine registers give 9 + 18 =
    // 27 bytes, and the single register of kBusFree gives 11.
    const stationtest::AlternatedPair phases(
        "BM_Registers6To14", "BM_NineBareReadsAndARoundTrip",
        [fd] { return fieldbridgetest::frameRoundTrip(fd, kPhases, 9 + 18); },
        [fd, &reads] {
            // The result is kept and joined afterwards, so the bus reads run even when the round
            // trip failed and a turn always does the same work.
            const bool ok = fieldbridgetest::frameRoundTrip(fd, kBusFree, 11);
            return stationtest::bareReadsOnce(*g_bus, reads) && ok;
        });
    // Built like the pair above: 19 registers are 38 bytes of data, set against 19 method calls.
    const stationtest::AlternatedPair troubleCodes(
        "BM_Registers300To318", "BM_NineteenBareCallsAndARoundTrip",
        [fd] { return fieldbridgetest::frameRoundTrip(fd, kTroubleCodes, 9 + 38); },
        [fd] {
            bool ok = fieldbridgetest::frameRoundTrip(fd, kBusFree, 11);
            for (int i = 0; i < 19; ++i)
                ok = bareDtcCall() && ok;
            return ok;
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Both pairs use this one connection, so it is closed only after the last benchmark.
    close(fd);
    bool ok = phases.report("", 1.4);
    // report also stands on the left here, so the second pair is reported even when the first has
    // failed.
    ok = troubleCodes.report("", 1.4) && ok;
    run->runner().terminate();
    // Qt keeps a named connection open while a QDBusConnection object still refers to it, so the
    // object goes before disconnectFromBus. The station is shut down last, after the program and
    // this connection have let go of it.
    g_bus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}
