// The database's one-second tick over the 221 codes against the bare libraries doing the
// same (target 2x): read and parse /proc/stat, count the time of plain records, and build
// and print the same persistency JSON with nlohmann::json into a QString. A freeze-frame
// collection with every peer absent against the same work with bare Qt (target 1.4x): its
// thirteen property reads as bare Properties.Get calls to the same names, each answered that
// the name is unknown, and the kernel command line, free memory and root file system read. Also
// checks that the memory stays flat over 100,000 ticks: growth fails, as a leak would. Each row
// takes turns with its baseline in batches.

#include "BareCollection.h"
#include "CCurrentValues.h"
#include "CDtcEntry.h"
#include "CQJsonHelper.h"
#include "CTroubleCodesDB.h"
#include "DtcConfig.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFile>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <vector>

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

const char* const kProcStat = "cpu  4705 356 584 3699 23 23 0 0 0 0\ncpu0 1393 280 278 1750 12 9 0 0 0 0\n";

// A record as plain data, and the same work as the tick without the database around it.
struct PlainDtc
{
    uint32_t code;
    int state;
    uint32_t elapsed;
};

QString bareTick(std::vector<PlainDtc>& plain, const QByteArray& statPath, uint64_t& cpuSum)
{
    if (FILE* stat = std::fopen(statPath.constData(), "re")) {
        uint64_t v[7] = {};
        if (std::fscanf(stat, "cpu %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64,
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) == 7)
            cpuSum = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6];
        std::fclose(stat);
    }
    nlohmann::json dtcs = nlohmann::json::array();
    for (PlainDtc& p : plain) {
        ++p.elapsed;
        if (p.state == DTC_STATE_ACTIVE || p.state == DTC_STATE_PASSIVE)
            dtcs.push_back({p.code, p.state, p.elapsed});
    }
    const nlohmann::json j = {
        {"DTC_header", {"troublecode", "state", "time_elapsed"}},
        {"DTCs", std::move(dtcs)},
        {"vMajor", "1"},
        {"vMinor", "2"},
    };
    return QString::fromStdString(j.dump());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station().root.writeFile(QStringLiteral("/proc/stat"), kProcStat);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));

    CTroubleCodesDB db(bus);
    db.onPersistencyAvailable_DTCs(QStringLiteral(R"({"DTCs":[[1048576,4,0],[1048578,4,0],[3145729,4,0]]})"));
    for (int code : {0x100003, 0x100004, 0x300002}) {
        db.SetDTCActive(code, QStringLiteral("bench"));
    }
    stationtest::waitFor([&] { return db.pendingActivations() == 0; }, 30000);

    // The same records as the database holds, as plain data.
    std::vector<PlainDtc> plain;
    for (const DtcConfigEntry* it = DtcConfig::begin(); it != DtcConfig::end(); ++it)
        plain.push_back({it->code, db.GetDtcState(int(it->code)), 0});
    const QByteArray statPath = QFile::encodeName(station::qpath(QStringLiteral("/proc/stat")));
    uint64_t cpuSum = 0;

    CCurrentValues current;
    CQJsonHelper collector(current);
    const std::vector<QDBusMessage> reads = faultwardentest::collectionReads();

    // Each row takes turns with its baseline in batches, so a busy spell of the machine or of
    // the bus daemon falls on both.
    const stationtest::AlternatedPair tick(
        "tick", "bare_tick",
        [&] {
            db.onTimer_ManageDTCs();
            return true;
        },
        [&] {
            benchmark::DoNotOptimize(bareTick(plain, statPath, cpuSum));
            return true;
        });
    const stationtest::AlternatedPair collect(
        "collect_every_peer_absent", "bare_collect",
        [&] {
            benchmark::DoNotOptimize(collector.collect());
            return true;
        },
        [&] {
            benchmark::DoNotOptimize(faultwardentest::bareCollect(bus, reads));
            return true;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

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
    const bool tickOk = tick.report("", 2.0);
    const bool collectOk = collect.report("", 1.4);
    return tickOk && collectOk && memoryOk ? 0 : 1;
}
