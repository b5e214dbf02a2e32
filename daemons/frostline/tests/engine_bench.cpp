// The engine's hot paths against the bare library doing the same work (targets: 1.4x the band
// write, 2.5x the evaluation, 5x its reads and 1.5x its signals, each taking turns with its
// baseline in batches):
// a band-rule store write with its queued signal against a mutex-guarded write plus one
// queued signal, and one actor evaluation of eight sensors against the same evaluation on
// bare Qt: for each sensor its temperature and its threshold read from atomics that writers
// store under a mutex (as the store keeps them), and the error state sent as a signal to a
// receiver that keeps the last state per id, as every evaluation must. Its two parts, the
// reads and the signals, have rows of their own; a read of the actor goes through the sensor's
// and the parameter's getter functions and the store's virtual getter to the same load, some
// four times a bare load's few nanoseconds. Also checks that memory stays flat over 100,000
// evaluations. Log lines are off, as they cost the logging library's time, not the engine's.

#include "core/cActor.h"
#include "core/cDatabase.h"
#include "core/cParameter.h"
#include "core/cSensor.h"
#include "errors/ErrorHandler.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/Process.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The baseline: values written under a mutex and read without it, a signal queued to a
// receiver and the error state sent to a receiver in the same thread. A read under the mutex
// would make the baseline the mutex's atomic exchange, whose cost against plain loads moves
// with the machine's load (the reads' row went 0.33-0.95 with it), not the store's work.
class BareStore : public QObject
{
    Q_OBJECT
public:
    void write(double value)
    {
        m_mutex.lock();
        m_value.store(value, std::memory_order_release);
        m_mutex.unlock();
        Q_EMIT updated(87659);
    }
    // Out of line, as a store's getter in a library of its own is called.
    __attribute__((noinline)) double read(int index) const { return m_values[index].load(std::memory_order_acquire); }
    // Temperatures at 0 to 7, their thresholds at 8 to 15 and factors at 16 to 23 (the
    // store's defaults).
    void setParameters()
    {
        const double thresholds[8] = {103.0, 115.0, 88.0, 95.0, 88.0, 95.0, 70.0, 85.0};
        const double factors[8] = {60.0, 60.0, 60.0, 60.0, 60.0, 60.0, 20.0, 20.0};
        for (int i = 0; i < 8; ++i) {
            m_values[8 + i].store(thresholds[i], std::memory_order_release);
            m_values[16 + i].store(factors[i], std::memory_order_release);
        }
    }
    void sendError(int id, bool active) { Q_EMIT error(id, active); }

Q_SIGNALS:
    void updated(int id);
    void error(int id, bool active);

private:
    QMutex m_mutex;
    std::atomic<double> m_value{0.0};
    std::atomic<double> m_values[24] = {};
};

// What the bare side does with an error state: nothing unless it changed.
struct BareLastStates
{
    void onError(int id, bool active)
    {
        if (last[id] == active)
            return;
        last[id] = active;
        ++changes;
    }
    bool last[8] = {};
    long changes = 0;
};

// One evaluation of the eight sensors on bare Qt: the same reads, comparison, largest
// derating and signals as the actor's.
double bareEvaluation(BareStore& bare, double (&deratings)[8])
{
    double largest = 0.0;
    for (int i = 0; i < 8; ++i) {
        const double temperature = bare.read(i);
        const double threshold = bare.read(8 + i);
        double derating = 0.0;
        const bool above = temperature > threshold;
        if (above)
            derating = std::min((temperature - threshold) * bare.read(16 + i), 100.0);
        bare.sendError(i, above);
        deratings[i] = derating;
        largest = std::max(largest, derating);
    }
    return largest;
}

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
    EightSensors(cDatabase& store, ErrorHandler& errors)
    {
        for (const Group& g : kGroups) {
            sensors.push_back(std::make_unique<cSensor>([&store, g] { return (store.*g.temperature)(); },
                                                        ErrorHandler::eRelayTemperature, QStringLiteral("s")));
            parameters.push_back(std::make_unique<cParameter>([&store, g] { return (store.*g.factor)(); },
                                                              [&store, g] { return (store.*g.threshold)(); },
                                                              [&store, g] { return (store.*g.interval)(); }));
            // As the derating manager connects them.
            QObject::connect(sensors.back().get(), &cSensor::signalNewError, &errors, &ErrorHandler::onNewError,
                             Qt::DirectConnection);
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
    // The actor's reads alone: each sensor's temperature and its group's threshold.
    double reads()
    {
        double sum = 0.0;
        for (int i = 0; i < 8; ++i)
            sum += sensorList.at(i)->getValue() + parameterList.at(i)->getThresholdTemperature();
        return sum;
    }
    // The actor's signals alone.
    void errors()
    {
        for (int i = 0; i < 8; ++i)
            sensorList.at(i)->setError(false);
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
    bare.setParameters();
    BareLastStates bareStates;
    QObject::connect(&bare, &BareStore::updated, &receiver, [&](int) { ++received; }, Qt::QueuedConnection);
    QObject::connect(&bare, &BareStore::error, &receiver,
                     [&](int id, bool active) { bareStates.onError(id, active); }, Qt::DirectConnection);
    cDatabase store;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &receiver, [&](int) { ++received; },
                     Qt::QueuedConnection);
    // The trouble-code client on a bus that is not there: below their thresholds the sensors
    // only repeat the state it starts with, so it never calls out.
    QTemporaryDir noBus;
    qputenv("STATION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + noBus.filePath("bus")));
    ErrorHandler errors;
    EightSensors eight(store, errors);

    // Runs of a few hundred nanoseconds: each row takes turns with its baseline in batches, so a
    // busy spell of the machine falls on both.
    double bareValue = 50.0;
    long bareWrites = 0;
    double storeValue = 50.0;
    long storeWrites = 0;
    const stationtest::AlternatedPair write(
        "band_write", "bare_write_and_queued_signal",
        [&] {
            store.setTempInputPath(storeValue);
            storeValue = storeValue == 50.0 ? 51.0 : 50.0;
            drain(++storeWrites);
            return true;
        },
        [&] {
            bare.write(bareValue);
            bareValue = bareValue == 50.0 ? 51.0 : 50.0;
            drain(++bareWrites);
            return true;
        });
    double deratings[8] = {};
    const stationtest::AlternatedPair evaluation(
        "actor_eight_sensors", "bare_eight_evaluations",
        [&] {
            eight.evaluate();
            return true;
        },
        [&] {
            benchmark::DoNotOptimize(bareEvaluation(bare, deratings));
            return true;
        });
    const stationtest::AlternatedPair reads(
        "actor_reads", "bare_sixteen_reads",
        [&] {
            benchmark::DoNotOptimize(eight.reads());
            return true;
        },
        [&] {
            double sum = 0.0;
            for (int i = 0; i < 8; ++i)
                sum += bare.read(i) + bare.read(8 + i);
            benchmark::DoNotOptimize(sum);
            return true;
        });
    const stationtest::AlternatedPair errorSignals(
        "actor_error_signals", "bare_eight_error_signals",
        [&] {
            eight.errors();
            return true;
        },
        [&] {
            for (int i = 0; i < 8; ++i)
                bare.sendError(i, false);
            return true;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    QCoreApplication::processEvents();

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

    const bool writeOk = write.report("", 1.4);
    const bool evaluateOk = evaluation.report("", 2.5);
    const bool readsOk = reads.report("", 5.0);
    const bool signalsOk = errorSignals.report("", 1.5);
    return writeOk && evaluateOk && readsOk && signalsOk && memoryMet && bareStates.changes == 0 ? 0 : 1;
}

#include "engine_bench.moc"
