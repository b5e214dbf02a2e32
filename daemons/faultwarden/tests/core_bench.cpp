// The database's one-second tick over the 221 codes against building the persistency text
// alone (target 3x), and a freeze-frame collection with every peer absent against a bare
// round trip to the bus (target 20x). Also checks that the memory stays flat over 100,000
// ticks. Fails only far beyond the targets, since CI machines are loaded.

#include "CCurrentValues.h"
#include "CDtcEntry.h"
#include "CQJsonHelper.h"
#include "CTroubleCodesDB.h"
#include "DtcConfig.h"
#include "DtcTexts.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));

    CTroubleCodesDB db(bus);
    db.onPersistencyAvailable_DTCs(QStringLiteral(R"({"DTCs":[[1048576,4,0],[1048578,4,0],[3145729,4,0]]})"));
    for (int code : {0x100003, 0x100004, 0x300002}) {
        db.SetDTCActive(code, QStringLiteral("bench"));
    }
    stationtest::waitFor([&] { return db.pendingActivations() == 0; }, 30000);

    DtcTexts::Entries entries;
    for (const DtcConfigEntry* it = DtcConfig::begin(); it != DtcConfig::end(); ++it)
        entries.emplace_back(*it);
    for (std::size_t i = 0; i < entries.size(); i += 20)
        entries[i].restore(0);

    CCurrentValues current;
    CQJsonHelper collector(current);
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.Peer"),
                                                       QStringLiteral("Ping"));

    benchmark::RegisterBenchmark("persistency_text", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(DtcTexts::persistencyText(entries));
    });
    benchmark::RegisterBenchmark("tick", [&](benchmark::State& state) {
        for (auto _ : state)
            db.onTimer_ManageDTCs();
    });
    benchmark::RegisterBenchmark("bus_round_trip", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.call(ping));
    });
    benchmark::RegisterBenchmark("collect_every_peer_absent", [&](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(collector.collect());
    });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();

    // Memory over 100,000 ticks (events drained as the daemon's loop would).
    for (int i = 0; i < 1000; ++i)
        db.onTimer_ManageDTCs();
    QCoreApplication::processEvents();
    const long before = residentKiB();
    for (int i = 0; i < 100000; ++i) {
        db.onTimer_ManageDTCs();
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const long after = residentKiB();
    std::printf("resident memory over 100000 ticks: %ld KiB -> %ld KiB\n", before, after);
    const bool memoryOk = after - before < 2048;

    stationtest::shutdownStation();
    const bool tickOk = stationtest::reportRatio(times, "tick", "persistency_text", 3.0);
    const bool collectOk = stationtest::reportRatio(times, "collect_every_peer_absent", "bus_round_trip", 20.0);
    return tickOk && collectOk && memoryOk ? 0 : 1;
}
