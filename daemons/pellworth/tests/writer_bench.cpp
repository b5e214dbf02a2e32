// One write through a writer slot (its proxy made and destroyed for the write, as every slot
// does) against a bare QDBusInterface property Set of the same stand-in property, the two
// taking turns; then the process's resident memory over 10,000 more slot writes, which must
// stay flat (no proxy or connection left behind).

#include "core/cRestToDBusCallHandler.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("de.Velmora.systemController");
const QString kPath = QStringLiteral("/LanguageController");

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
    // A write is done once its reply is in: the writer hands the request's outcome on then, and
    // closing the request lets go of what it kept for it.
    const auto writeAndWait = [&writer](const QString& unit) {
        writer.onSetTemperatureUnit(unit);
        bool done = false;
        writer.takeOutcome([&done](const cRestToDBusCallHandler::sOutcome&) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };

    // The two take turns in batches, so a busy spell of the machine or of the bus daemon falls
    // on both.
    QDBusInterface properties(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                              station::connectPrivateBus(QStringLiteral("/")));
    int bareTurn = 0;
    int slotTurn = 0;
    const stationtest::AlternatedPair write(
        "BM_WriterSlot", "BM_BareSet",
        [&] {
            writeAndWait(QString::number(slotTurn++ % 2));
            return true;
        },
        [&] {
            return properties
                       .call(QStringLiteral("Set"), QStringLiteral("de.Velmora.sysCtrl.LanguageController"),
                             QStringLiteral("selectedTemperatureUnit"),
                             QVariant::fromValue(QDBusVariant(QString::number(bareTurn++ % 2))))
                       .type()
                   == QDBusMessage::ReplyMessage;
        });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = write.report("", 2.1);

    // Warm up first, so that only what the writes leave behind counts.
    for (int i = 0; i < 1000; ++i)
        writeAndWait(QString::number(i % 2));
    const long before = stationtest::residentKiB(getpid());
    for (int i = 0; i < 10000; ++i)
        writeAndWait(QString::number(i % 2));
    const long after = stationtest::residentKiB(getpid());
    // A leak of 20 bytes a write shows half as much again.
    constexpr long kAllowanceKiB = 128;
    std::printf("resident memory over 10000 slot writes: %ld KiB -> %ld KiB (target within %ld KiB) %s\n", before, after,
                kAllowanceKiB, after - before <= kAllowanceKiB ? "met" : "missed");
    return ok && before > 0 && after > 0 ? 0 : 1;
}
