/*
 * Runs tinymembench as a child process, takes one throughput figure from its output and stores it
 * with the time of the run. A scheduled run goes from checkSchedule() through runBenchmark() to
 * benchmarkFinished(), which records the figure and then judges it against the setpoint.
 * Measurement, setpoint, interval and error status live in the store as entries under fixed keys;
 * the process is the one data member here. Loss of idle and destruction both cut a running
 * measurement short.
 */
#include "benchmarks/RamBenchmark.h"

#include "benchmarks/BenchmarkRecords.h"

#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

namespace {
// The key strings below address entries in the store, so a changed key no longer finds the value
// saved under the former one.
const QString kRamBenchId = QStringLiteral("RamBenchmark");
const QString kMeasurementKey = QStringLiteral("LastMeasurement_RamBenchmark");
const QString kRamBenchErrorStatusKey = QStringLiteral("ErrorStatus_RamBenchmark");
const QString kRamBenchSetpointKey = QStringLiteral("ErrorSetpoint_Throughput_RamBenchmark");
const QString kRamBenchIntervalKey = QStringLiteral("BenchmarkInterval_RamBenchmark");
const QString kRamBenchValueKey = QStringLiteral("speed_megabytes_per_second");
} // namespace

RamBenchmark::RamBenchmark(PersClient::iVaultClient* store, int startupDelayMs)
    : BenchmarkWorker(kRamBenchId, store, 1, startupDelayMs)
    , m_process(this)
{
    // Program and arguments are set once here, and each later start of m_process reuses them.
    m_process.setProgram(station::qpath(QStringLiteral("/usr/bin/tinymembench")));
    m_process.setArguments({QStringLiteral("--libc-tests"), QStringLiteral("1"), QStringLiteral("-j")});
    // QProcess in Qt 5 has two finished signals; qOverload selects the one that also carries the
    // exit status.
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &RamBenchmark::benchmarkFinished);
}

RamBenchmark::~RamBenchmark()
{
    killUnlessStopped(m_process);
    // Waits at most 3 s for the child to end. The wait can itself emit finished(), so
    // benchmarkFinished() may still run here, while the members are intact.
    m_process.waitForFinished(3000);
}

bool RamBenchmark::isBenchmarkRunning()
{
    return m_process.state() == QProcess::Running && !hasUnreadOutput(m_process);
}

void RamBenchmark::checkSchedule()
{
    // Date and interval are both read from the store, so nothing is decided without a connection.
    if (isBenchmarkRunning() || !store()->isConnected())
        return;
    if (due(vigilon::recordDate(lastMeasurement()), benchmarkInterval()))
        runBenchmark();
}

void RamBenchmark::runBenchmark()
{
    // Repeated here because the slot can also be called directly, without checkSchedule().
    if (!isBenchmarkRunning())
        startProcess(&m_process);
}

void RamBenchmark::benchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // An empty result ends the handler early: the last record and the error status keep their
    // values and no result is reported.
    const std::optional<double> throughput = resultOf(m_process, exitCode, exitStatus, kRamBenchValueKey);
    if (!throughput)
        return;
    const double old = lastBenchmarkValue();
    setLastMeasurement(now(), *throughput);
    checkAndSetErrorStatus(*throughput, old);
}

bool RamBenchmark::setLastMeasurement(const QDateTime& date, double value)
{
    return storeRecord(kMeasurementKey, kRamBenchValueKey, date, value);
}

QJsonObject RamBenchmark::lastMeasurement(bool* success) const
{
    return readRecord(kMeasurementKey, success);
}

qint64 RamBenchmark::lastBenchmarkDate() const
{
    // Milliseconds since 1970, whereas benchmarkInterval() counts in seconds.
    return vigilon::recordDate(lastMeasurement()).toMSecsSinceEpoch();
}

double RamBenchmark::lastBenchmarkValue() const
{
    return vigilon::recordValue(lastMeasurement(), kRamBenchValueKey);
}

bool RamBenchmark::errorStatus() const
{
    return readErrorStatus(kRamBenchErrorStatusKey);
}

bool RamBenchmark::setErrorStatus(bool error)
{
    return storeText(kRamBenchErrorStatusKey, error ? QStringLiteral("1") : QStringLiteral("0"));
}

void RamBenchmark::checkAndSetErrorStatus(double newThroughput, double oldThroughput)
{
    Q_UNUSED(oldThroughput)
    const bool error = vigilon::below(newThroughput, throughputErrorSetpoint());
    // Written after each judged run, whichever way it went, so a good run clears the error left by
    // an earlier one.
    setErrorStatus(error);
    Q_EMIT reportTestResult(kRamBenchId, false, error);
}

double RamBenchmark::throughputErrorSetpoint(bool* success) const
{
    return readDouble(kRamBenchSetpointKey, QStringLiteral("200.0"), success);
}

bool RamBenchmark::setThroughputErrorSetpoint(double value)
{
    return storeText(kRamBenchSetpointKey, numberText(value));
}

qint64 RamBenchmark::benchmarkInterval(bool* success) const
{
    // 24 × 3600 = 86400 seconds, one day.
    return readInt64(kRamBenchIntervalKey, QStringLiteral("86400"), success);
}

bool RamBenchmark::setBenchmarkInterval(qint64 interval)
{
    return storeText(kRamBenchIntervalKey, QString::number(interval));
}

void RamBenchmark::idleChangedHandler(bool idle)
{
    // Becoming idle starts nothing here; a run begins through checkSchedule() or a direct call of
    // runBenchmark().
    if (!idle)
        killUnlessStopped(m_process);
}
