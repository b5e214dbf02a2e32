// One write through a writer slot (its proxy made and destroyed for the write, as every slot
// does) against a bare QDBusInterface property Set of the same stand-in property; then the
// process's resident memory over 10,000 more slot writes, which must stay flat (no proxy or
// connection left behind).

#include "core/cRestToDBusCallHandler.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusVariant>

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kPath = QStringLiteral("/LanguageController");

cRestToDBusCallHandler* g_writer = nullptr;

void BM_BareSet(benchmark::State& state)
{
    QDBusInterface properties(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                              station::connectPrivateBus(QStringLiteral("/")));
    int i = 0;
    for (auto _ : state) {
        const QDBusMessage reply =
            properties.call(QStringLiteral("Set"), QStringLiteral("de.Velmora.sysCtrl.LanguageController"),
                            QStringLiteral("selectedTemperatureUnit"),
                            QVariant::fromValue(QDBusVariant(QString::number(i++ % 2))));
        if (reply.type() != QDBusMessage::ReplyMessage)
            state.SkipWithError("bare Set failed");
    }
}

void BM_WriterSlot(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        g_writer->onSetTemperatureUnit(QString::number(i++ % 2));
}

BENCHMARK(BM_BareSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriterSlot)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient outside;
    if (!outside.start())
        return 1;
    cRestToDBusCallHandler writer;
    g_writer = &writer;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "BM_WriterSlot", "BM_BareSet", 2.4);

    // Warm up first, so that only what the writes leave behind counts.
    for (int i = 0; i < 1000; ++i)
        writer.onSetTemperatureUnit(QString::number(i % 2));
    const long before = stationtest::residentKiB(getpid());
    for (int i = 0; i < 10000; ++i)
        writer.onSetTemperatureUnit(QString::number(i % 2));
    const long after = stationtest::residentKiB(getpid());
    ok = stationtest::reportRatioOf("resident KiB after 10000 writes", double(after), "before", double(before), 1.05)
        && ok;
    return ok ? 0 : 1;
}
