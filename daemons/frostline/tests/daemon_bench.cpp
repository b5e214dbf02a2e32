// The running frostLine against the bare library: a read of "getTemperatures" over the bus
// against a bare read of a constant string property of a Qt peer on the same connection
// (target 1.4x), and the daemon's resident memory over 10,000 temperature signals of the
// co-processor (growth below 1 %).

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("de.Velmora.frostline");

QString temperatures(const QDBusConnection& bus)
{
    const QDBusMessage reply =
        bus.call(stationtest::bareReadCall({kService, QStringLiteral("/"), kService, QStringLiteral("getTemperatures")}));
    return reply.arguments().isEmpty() ? QString() : qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

QString iCanText(int i)
{
    return QStringLiteral(R"({"InternalMCUTemp": 40, "OutputPathTemp": 35, "InputPathTemp": 36, "RelayPathTemp": %1,
                              "SocketOutletTemp": 30})")
        .arg(20 + i % 40);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    standin::StandinClient outside;
    standin::StandinClient fakes({"--without", "de.Velmora.frostline"}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/frostline/frostLine")));
    if (!outside.start() || !fakes.start() || !daemon.start() || !daemon.waitForBusName(kService)) {
        std::printf("the daemon or its peers did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));

    // The two reads take turns in short batches, which of them first alternating, and the row
    // is the median of the pairs' ratios: a busy spell of the machine or of the bus daemon falls
    // on both reads of a pair, and a few slow rounds do not move it (the mean of all rounds did,
    // from 1.0 to 1.7 on a loaded machine).
    const QDBusMessage bare = stationtest::bareReadCall({QStringLiteral("de.velmorakro.emm"), QStringLiteral("/"),
                                                         QStringLiteral("de.velmorakro.emm"), QStringLiteral("temperature")});
    const QDBusMessage measured =
        stationtest::bareReadCall({kService, QStringLiteral("/"), kService, QStringLiteral("getTemperatures")});
    const stationtest::AlternatedPair reads(
        "getTemperatures_read", "bare_constant_string_read",
        [&] { return bus.call(measured).type() == QDBusMessage::ReplyMessage; },
        [&] { return bus.call(bare).type() == QDBusMessage::ReplyMessage; });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    // Memory over 10,000 temperature signals; the last one's relay value shows they were all read.
    const QString iCan = QStringLiteral("de.Velmora.RPMsg.iCan");
    const QString changed = QStringLiteral("sigjIcanPwrTempChanged");
    // A first round lets the allocator's arenas settle.
    for (int i = 0; i < 10000; ++i)
        fakes.emitSignal(iCan, changed, {iCanText(i)});
    const long before = stationtest::residentKiB(daemon.pid());
    for (int i = 0; i < 10000; ++i)
        fakes.emitSignal(iCan, changed, {iCanText(i)});
    fakes.emitSignal(iCan, changed, {iCanText(0).replace(QStringLiteral("\"RelayPathTemp\": 20"),
                                                          QStringLiteral("\"RelayPathTemp\": 77.5"))});
    const bool read = stationtest::waitFor([&] { return temperatures(bus).contains(QStringLiteral("\"Relais\": 77.5")); },
                                           10000);
    const long after = stationtest::residentKiB(daemon.pid());
    const double growth = before > 0 ? double(after - before) / double(before) : 1.0;
    const bool memoryMet = read && growth < 0.01;
    std::printf("resident memory of frostLine over 10000 temperature signals: %ld KiB -> %ld KiB (target +1 %%) %s\n",
                before, after, memoryMet ? "met" : "missed");

    daemon.terminate();
    const bool readOk = reads.report("", 1.4);
    // A miss is printed, never failed: on a loaded machine the queued signals alone can hold
    // more than the target. A missing row or a lost signal fails.
    return readOk && read ? 0 : 1;
}
