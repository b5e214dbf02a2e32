/*
 * Measures flash throughput with an external program, reading and writing in separate processes,
 * and raises or clears an error from the results. checkSchedule starts at most one of them when
 * its interval has passed. The finished handler stores the new figure with its date, which sets
 * the next due time, and judges it together with the last figure of the other direction. Dates,
 * intervals, setpoint and status live in the store and are read again at each use. Losing the idle
 * state kills a running test.
 */
#include "benchmarks/EMMCBenchmark.h"

#include "benchmarks/BenchmarkRecords.h"

#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace {
const QString kFlashId = QStringLiteral("EMMCBenchmark");
const QString kWriteKey = QStringLiteral("LastWriteValue_EMMCBenchmark");
const QString kReadKey = QStringLiteral("LastReadValue_EMMCBenchmark");
const QString kFlashErrorStatusKey = QStringLiteral("ErrorStatus_EMMCBenchmark");
const QString kFlashSetpointKey = QStringLiteral("ErrorSetpoint_Throughput_EMMCBenchmark");
const QString kWriteIntervalKey = QStringLiteral("WriteBenchmarkInterval_EMMCBenchmark");
const QString kReadIntervalKey = QStringLiteral("ReadBenchmarkInterval_EMMCBenchmark");
const QString kFlashValueKey = QStringLiteral("bandwidth_megabytes_per_second");
constexpr int kTestSizeMiB = 10;
} // namespace

EMMCBenchmark::EMMCBenchmark(PersClient::iVaultClient* store, int startupDelayMs)
    : BenchmarkWorker(kFlashId, store, 0, startupDelayMs)
    , m_read(this)
    , m_write(this)
    , m_testFile(station::qpath(QStringLiteral("/media/statistic/flash-benchmark-testfile")))
    , m_testVolume(station::qpath(QStringLiteral("/media/statistic")))
{
    const QString program = station::qpath(QStringLiteral("/usr/bin/flash-bench"));
    const QString size = QString::number(kTestSizeMiB) + QLatin1Char('M');
    // Both processes share these arguments and the same test file, and differ only in the mode
    // appended last. The size is passed as "10M" for both the file and the range.
    const QStringList arguments{QStringLiteral("-f"), m_testFile, QStringLiteral("--size"), size,
                                QStringLiteral("--range"), size, QStringLiteral("-j")};
    m_read.setProgram(program);
    m_read.setArguments(arguments + QStringList{QStringLiteral("rndrd")});
    m_write.setProgram(program);
    m_write.setArguments(arguments + QStringList{QStringLiteral("rndwr")});
    connect(&m_read, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &EMMCBenchmark::readBenchmarkFinished);
    connect(&m_write, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &EMMCBenchmark::writeBenchmarkFinished);
}

EMMCBenchmark::~EMMCBenchmark()
{
    // Each process gets up to 3 seconds to end after the kill; for one that is not running the
    // wait returns at once.
    for (QProcess* process : {&m_read, &m_write}) {
        killUnlessStopped(*process);
        process->waitForFinished(3000);
    }
}

bool EMMCBenchmark::isBenchmarkRunning()
{
    // Output not yet read counts as running, so no new test starts between a program's exit and
    // the collection of its result.
    return m_read.state() == QProcess::Running || m_write.state() == QProcess::Running || hasUnreadOutput(m_read)
           || hasUnreadOutput(m_write);
}

void EMMCBenchmark::checkSchedule()
{
    // Without the store neither the due dates nor the intervals could be read, nor a result kept.
    if (isBenchmarkRunning() || !store()->isConnected())
        return;
    const QDateTime readDate = vigilon::recordDate(lastEMMCReadMeasurement());
    const qint64 readInterval = readBenchmarkInterval();
    const qint64 writeInterval = writeBenchmarktInterval();
    // Reading goes first and ends the call, so the two do not load the flash together. With an
    // empty store both dates are 1970 and both tests are due: this call starts the read, and a
    // later one starts the write once the read has stored its date.
    if (due(readDate, readInterval)) {
        runReadBenchmark();
        return;
    }
    if (due(vigilon::recordDate(lastEMMCWriteMeasurement()), writeInterval))
        runWriteBenchmark();
}

bool EMMCBenchmark::testVolumeWritable(bool* roomLeft) const
{
    // roomLeft is filled in whatever the return value, and exactly the test size free is not
    // enough. Callers test both results because a volume can have room and still be read-only.
    const QStorageInfo volume(m_testVolume);
    *roomLeft = volume.bytesAvailable() > kTestSizeBytes;
    return volume.isValid() && !volume.isReadOnly();
}

void EMMCBenchmark::runReadBenchmark()
{
    if (isBenchmarkRunning())
        return;
    const QFileInfo testFile(m_testFile);
    bool roomLeft = false;
    // A test file of the full size is enough by itself, even on a read-only volume. Otherwise the
    // file has to be created, which takes a writable volume with room.
    if ((testFile.exists() && testFile.size() == kTestSizeBytes) || (testVolumeWritable(&roomLeft) && roomLeft))
        startProcess(&m_read);
}

void EMMCBenchmark::runWriteBenchmark()
{
    if (isBenchmarkRunning())
        return;
    bool roomLeft = false;
    // Unlike the read test, writing needs a writable volume even when the file already exists.
    if (!testVolumeWritable(&roomLeft))
        return;
    const QFileInfo testFile(m_testFile);
    // Free space matters only if the file is missing or has another size, since a full-size one is
    // overwritten in place.
    if ((testFile.exists() && testFile.size() == kTestSizeBytes) || roomLeft)
        startProcess(&m_write);
}

void EMMCBenchmark::finished(QProcess& process, int exitCode, QProcess::ExitStatus exitStatus, const QString& key,
                             const QString& otherKey)
{
    const std::optional<double> throughput = resultOf(process, exitCode, exitStatus, kFlashValueKey);
    // A failed or killed run changes neither record nor error status. The old date stays, so the
    // test remains due.
    if (!throughput)
        return;
    // The other direction's last stored value, or 0 if it has not been measured yet.
    const double other = vigilon::recordValue(readRecord(otherKey), kFlashValueKey);
    storeRecord(key, kFlashValueKey, now(), *throughput);
    checkAndSetErrorStatus(*throughput, other);
}

void EMMCBenchmark::readBenchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    finished(m_read, exitCode, exitStatus, kReadKey, kWriteKey);
}

void EMMCBenchmark::writeBenchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    finished(m_write, exitCode, exitStatus, kWriteKey, kReadKey);
}

bool EMMCBenchmark::setLastEMMCReadMeasurement(const QDateTime& date, double value)
{
    // Stores the record without judging it; the error status changes only through
    // checkAndSetErrorStatus or setErrorStatus.
    return storeRecord(kReadKey, kFlashValueKey, date, value);
}

bool EMMCBenchmark::setLastEMMCWriteMeasurement(const QDateTime& date, double value)
{
    return storeRecord(kWriteKey, kFlashValueKey, date, value);
}

QJsonObject EMMCBenchmark::lastEMMCReadMeasurement(bool* success) const
{
    return readRecord(kReadKey, success);
}

QJsonObject EMMCBenchmark::lastEMMCWriteMeasurement(bool* success) const
{
    return readRecord(kWriteKey, success);
}

qint64 EMMCBenchmark::lastReadBenchmarkDate() const
{
    // Gives 0 when no record is stored.
    return vigilon::recordDate(lastEMMCReadMeasurement()).toMSecsSinceEpoch();
}

qint64 EMMCBenchmark::lastWriteBenchmarkDate() const
{
    return vigilon::recordDate(lastEMMCWriteMeasurement()).toMSecsSinceEpoch();
}

double EMMCBenchmark::lastReadBenchmarkValue() const
{
    return vigilon::recordValue(lastEMMCReadMeasurement(), kFlashValueKey);
}

double EMMCBenchmark::lastWriteBenchmarkValue() const
{
    return vigilon::recordValue(lastEMMCWriteMeasurement(), kFlashValueKey);
}

bool EMMCBenchmark::errorStatus() const
{
    return readErrorStatus(kFlashErrorStatusKey);
}

bool EMMCBenchmark::setErrorStatus(bool error)
{
    return storeText(kFlashErrorStatusKey, error ? QStringLiteral("1") : QStringLiteral("0"));
}

void EMMCBenchmark::checkAndSetErrorStatus(double newThroughput, double otherThroughput)
{
    const double setpoint = throughputErrorSetpoint();
    // One slow direction is enough to raise the error, but clearing it takes both. With a setpoint
    // of 0.5, a new 0.4 raises it whatever the other value is, and a new 0.8 clears it if the
    // other is 0.6. If the other is 0.4 or exactly 0.5, everything stays as it was.
    if (vigilon::below(newThroughput, setpoint)) {
        setErrorStatus(true);
        Q_EMIT reportTestResult(kFlashId, false, true);
        setDtc(true, kTroubleCode, QStringLiteral("EMMC throughput has dropped to %1").arg(numberText(newThroughput)));
    } else if (otherThroughput > 0 && otherThroughput > setpoint) {
        setErrorStatus(false);
        Q_EMIT reportTestResult(kFlashId, false, false);
        setDtc(false, kTroubleCode, QString());
    }
}

double EMMCBenchmark::throughputErrorSetpoint(bool* success) const
{
    // The fallback applies when the store supplies no setpoint; text that is no number gives 0,
    // and no positive throughput is below that.
    return readDouble(kFlashSetpointKey, QStringLiteral("0.5"), success);
}

bool EMMCBenchmark::setThroughputErrorSetpoint(double value)
{
    return storeText(kFlashSetpointKey, numberText(value));
}

qint64 EMMCBenchmark::readBenchmarkInterval(bool* success) const
{
    // In seconds, as due adds it to the last date: one day unless set otherwise.
    return readInt64(kReadIntervalKey, QStringLiteral("86400"), success);
}

qint64 EMMCBenchmark::writeBenchmarktInterval(bool* success) const
{
    // Seven days in seconds, so by default writing, which wears the flash, runs far less often
    // than reading.
    return readInt64(kWriteIntervalKey, QStringLiteral("604800"), success);
}

bool EMMCBenchmark::setReadBenchmarkInterval(qint64 interval)
{
    // Written as a whole integer; numberText would round an interval of more than six digits.
    return storeText(kReadIntervalKey, QString::number(interval));
}

bool EMMCBenchmark::setWriteBenchmarkInterval(qint64 interval)
{
    return storeText(kWriteIntervalKey, QString::number(interval));
}

void EMMCBenchmark::idleChangedHandler(bool idle)
{
    // Becoming idle starts nothing here; that is left to runTest.
    if (idle || !isBenchmarkRunning())
        return;
    // A killed program does not exit normally, so resultOf discards its output and the test stays
    // due for a later idle slot.
    killUnlessStopped(m_read);
    killUnlessStopped(m_write);
}
