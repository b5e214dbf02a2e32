// Reading the power table of a 96-slot power-limit series (conversion and serialisation)
// against bare Qt serialising the same array.
#include "provider/CDatabase.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cCoordinatedChargingUseCase.h"

#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace zez_datagram;

namespace {

// The members are built in the order they are declared: db first, then sim, which refers to it,
// then useCase, which takes all three before it. The constructor's body runs after that, so it can
// already fill db and read the table through useCase.
struct Series
{
    Series()
    {
        db.SetSlotCountMax(96);
        TimeSeriesData series;
        series.setTimeSeriesId(1);
        std::vector<TimeSeriesSlot> slotList;
        // 96 slots of 900 seconds make one day. Value and maximum change with s, from 4000.1 and
        // 10999 in the first slot to 4009.6 and 10904 in the last.
        for (uint32_t s = 1; s <= 96; ++s) {
            TimeSeriesSlot slot;
            slot.setTimeSeriesSlotId(s);
            slot.setDuration(ZezDuration(900, 0, false));
            slot.setValue(ZezScaledNumber(int64_t(40000 + s), -1).toScaledNumber());
            slot.setMinValue(ZezScaledNumber(4140, 0).toScaledNumber());
            slot.setMaxValue(ZezScaledNumber(int64_t(11000 - s), 0).toScaledNumber());
            slotList.push_back(slot);
        }
        series.setTimeSeriesSlot(slotList);
        db.SetAcPowerMaxWritable(series);
        // Parsed from the use case's own output, so both rows serialise the same content.
        array = QJsonDocument::fromJson(useCase.json_tariffPowerValues().toLatin1()).array();
    }
    CDatabase db;
    CSimCoordChargUseCase sim{db};
    QDBusConnection none{QStringLiteral("none")};
    cCoordinatedChargingUseCase useCase{none, db, sim};
    QJsonArray array;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops log messages, so that printing them does not add to the measured times.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    bool ok = false;
    {
        Series s;
        // The two rows' batches alternate, so a busy spell of the machine or a frequency step
        // falls on both.
        const stationtest::AlternatedPair pair(
            "ReadPowerTable", "BareQtSerialise",
            [&] {
                const QString text = s.useCase.json_tariffPowerValues();
                benchmark::DoNotOptimize(text);
                return !text.isEmpty();
            },
            [&] {
                const QByteArray text = QJsonDocument(s.array).toJson(QJsonDocument::Indented);
                benchmark::DoNotOptimize(text);
                return s.array.size() == 96;
            });
        stationtest::BenchTimes times;
        stationtest::runBenchmarks(argc, argv, times);
        ok = pair.report("", 2.9);
    }
    return ok ? 0 : 1;
}
