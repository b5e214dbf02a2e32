// One sample of the control-pilot toggle detector (property read through its bus link,
// classification, vote) against a bare Properties.Get round trip of the same property on the
// same bus, served by the peer fakes (target 1.3x).

#include "core/readers/PeerServices.h"
#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "states/readers/cBCBToggleDetect.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManualTimerFactory::installed();
    stationtest::station();
    bool ok = false;
    {
        standin::StandinClient fakes({}, "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        const QString ican = QStringLiteral("de.Velmora.RPMsg.iCan");
        cDatabase db;
        cBCBToggleDetect detector(db);
        detector.initDBusInterface(station::connectPrivateBus(QStringLiteral("bcb")));
        if (!fakes.start() || !fakes.setServiceRegistered(brannock::peers::coprocessorService, true) ||
            !fakes.setProperty(ican, "propjIcanCP", QStringLiteral("{\"LevelLow\":-12.0,\"LevelHigh\":9.0}")) ||
            !stationtest::waitFor([&] { return detector.isPeerAvailable(); }, 5000)) {
            std::fprintf(stderr, "the peer fakes did not come up\n");
            return 1;
        }
        // A full ring of B samples, so every run's samples keep the vote where it is.
        for (int i = 0; i < 5; ++i)
            detector.bcbDetectorWorker();
        QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
        const std::vector<stationtest::BareRead> bare{{brannock::peers::coprocessorService, brannock::peers::icanPath,
                                                       ican, QStringLiteral("propjIcanCP")}};
        // The two rows' batches alternate, so a busy spell of the bus or the machine falls on both.
        const stationtest::AlternatedPair pair(
            "bcb_sample", "bare_cp_property_get",
            [&] {
                detector.bcbDetectorWorker();
                return detector.stableState() == cBCBToggleDetect::kStateB;
            },
            [&] { return stationtest::bareReadsOnce(bus, bare); });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("", 1.3);
    }
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}
