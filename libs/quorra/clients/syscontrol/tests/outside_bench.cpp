// A property read through a generated proxy against a bare QDBusInterface reading the same
// property of the stand-in, in alternated pairs of one run.

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kPath = QStringLiteral("/UpdateController");

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    standin::StandinClient sim;
    if (!sim.start()) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench"));
    CUpdateControllerDBusInterface proxy(kService, kPath, bus);
    QDBusInterface bare(kService, kPath, QStringLiteral("de.Velmora.sysCtrl.UpdateController"), bus);
    if (!proxy.isValid() || !bare.isValid() || proxy.updateState() != bare.property("updateState").toInt()) {
        std::fprintf(stderr, "the stand-in's update controller is not readable\n");
        return 1;
    }

    // The two reads in alternated pairs: a busy spell of the bus daemon or of the machine falls
    // on both.
    const int expected = proxy.updateState();
    stationtest::AlternatedPair pair("generated_proxy_property", "bare_qdbusinterface_property",
                                     [&] { return proxy.updateState() == expected; },
                                     [&] { return bare.property("updateState").toInt() == expected; }, {501});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report({}, 1.3) ? 0 : 1;
}
