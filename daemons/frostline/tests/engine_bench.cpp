// The engine's hot paths against the bare library doing the same work (target 2x each):
// a band-rule store write with its queued signal against a mutex-guarded write plus one
// queued signal, and one actor evaluation of eight sensors against eight mutex-guarded
// reads. Also checks that memory stays flat over 100,000 evaluations. Log lines are off, as
// they cost the logging library's time, not the engine's.

#include "core/cActor.h"
#include "core/cDatabase.h"
#include "core/cParameter.h"
#include "core/cSensor.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The baseline: a value under a mutex and a signal queued to a receiver.
class BareStore : public QObject
{
    Q_OBJECT
public:
    void write(double value)
    {
        m_mutex.lock();
        m_value = value;
        m_mutex.unlock();
        Q_EMIT updated(87659);
    }
    double read(int index)
    {
        QMutexLocker lock(&m_mutex);
        return m_values[index];
    }

Q_SIGNALS:
    void updated(int id);

private:
    QMutex m_mutex;
    double m_value = 0.0;
    double m_values[8] = {};
};

struct Group
{
    double (iDatabase::*temperature)() const;
    double (iDatabase::*factor)() const;
    double (iDatabase::*threshold)() const;
    double (iDatabase::*interval)() const;
};

#define GROUP(Temperature, Group)                                                                                      \
    {&iDatabase::get##Temperature, &iDatabase::getDeratingFactor##Group, &iDatabase::getThresholdTemperature##Group,   \
     &iDatabase::getSamplingInterval##Group}
const Group kGroups[] = {
    GROUP(TempPwrMCU, MCU),         GROUP(TempComCPU, Cpu),  GROUP(TempInputPath, InputCable),
    GROUP(TempOutputPath, OutputCable), GROUP(TempRelay, Relay), GROUP(TempEMMC, EMMC),
    GROUP(TempEnergyMeter, EnergyMeter), GROUP(TempLTE, LTE),
};
#undef GROUP

// The charge-current actor's eight sensors and parameter sets on the store, below their
// thresholds, as the derating manager builds them.
struct EightSensors
{
    explicit EightSensors(cDatabase& store)
    {
        for (const Group& g : kGroups) {
            sensors.push_back(std::make_unique<cSensor>([&store, g] { return (store.*g.temperature)(); },
                                                        ErrorHandler::eRelayTemperature, QStringLiteral("s")));
            parameters.push_back(std::make_unique<cParameter>([&store, g] { return (store.*g.factor)(); },
                                                              [&store, g] { return (store.*g.threshold)(); },
                                                              [&store, g] { return (store.*g.interval)(); }));
            sensorList.append(sensors.back().get());
            parameterList.append(parameters.back().get());
        }
        actor.init(parameterList, sensorList, QStringLiteral("currentDerating"));
        actor.stopTimers();
    }
    void evaluate()
    {
        for (int i = 0; i < 8; ++i)
            actor.updateSensorDerating(i);
    }

    std::vector<std::unique_ptr<cSensor>> sensors;
    std::vector<std::unique_ptr<cParameter>> parameters;
    QList<iSensor*> sensorList;
    QList<iParameter*> parameterList;
    cActor actor;
};

// The receiver's loop runs now and then, as the daemon's would.
void drain(long writes)
{
    if ((writes & 1023) == 0)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\nsvc.info=false"));

    QObject receiver;
    int received = 0;
    BareStore bare;
    QObject::connect(&bare, &BareStore::updated, &receiver, [&](int) { ++received; }, Qt::QueuedConnection);
    cDatabase store;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &receiver, [&](int) { ++received; },
                     Qt::QueuedConnection);
    EightSensors eight(store);

    benchmark::RegisterBenchmark("bare_write_and_queued_signal", [&](benchmark::State& state) {
        double value = 50.0;
        long writes = 0;
        for (auto _ : state) {
            bare.write(value);
            value = value == 50.0 ? 51.0 : 50.0;
            drain(++writes);
        }
        QCoreApplication::processEvents();
    });
    benchmark::RegisterBenchmark("band_write", [&](benchmark::State& state) {
        double value = 50.0;
        long writes = 0;
        for (auto _ : state) {
            store.setTempInputPath(value);
            value = value == 50.0 ? 51.0 : 50.0;
            drain(++writes);
        }
        QCoreApplication::processEvents();
    });
    benchmark::RegisterBenchmark("bare_eight_reads", [&](benchmark::State& state) {
        for (auto _ : state) {
            double sum = 0.0;
            for (int i = 0; i < 8; ++i)
                sum += bare.read(i);
            benchmark::DoNotOptimize(sum);
        }
    });
    benchmark::RegisterBenchmark("actor_eight_sensors", [&](benchmark::State& state) {
        for (auto _ : state)
            eight.evaluate();
    });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);

    // Memory over 100,000 evaluations.
    for (int i = 0; i < 1000; ++i)
        eight.evaluate();
    const long before = stationtest::residentKiB(::getpid());
    for (int i = 0; i < 100000; ++i)
        eight.evaluate();
    const long after = stationtest::residentKiB(::getpid());
    const bool memoryMet = after - before <= 1024;
    std::printf("resident memory over 100000 evaluations: %ld KiB -> %ld KiB (target +1024 KiB) %s\n", before, after,
                memoryMet ? "met" : "missed");

    const bool writeOk = stationtest::reportRatio(times, "band_write", "bare_write_and_queued_signal", 2.0);
    const bool evaluateOk = stationtest::reportRatio(times, "actor_eight_sensors", "bare_eight_reads", 2.0);
    return writeOk && evaluateOk && memoryMet ? 0 : 1;
}

#include "engine_bench.moc"
