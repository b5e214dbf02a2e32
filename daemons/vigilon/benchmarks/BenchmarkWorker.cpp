/*
 * Holds the common steps of the scheduled benchmarks: deciding whether a test may start, reading
 * and writing its records in the store, and running its program. runTest applies the shared
 * conditions and passes on to the subclass's checkSchedule. The subclass starts a process and,
 * when it finishes, hands it to resultOf for the throughput.
 */
#include "benchmarks/BenchmarkWorker.h"

#include "benchmarks/BenchmarkRecords.h"

#include "vaultclient/iVaultClient.h"

namespace {
constexpr int kBenchmarkStartWaitMs = 5000;
} // namespace

BenchmarkWorker::BenchmarkWorker(const QString& identifier, PersClient::iVaultClient* store, int slot,
                                 int startupDelayMs)
    : Worker(identifier, store)
    , m_slot(slot)
    , m_startupDelay(this)
{
    m_startupDelay.setSingleShot(true);
    // With zero or less the timer is not started, so it is inactive and runTest is not held back.
    if (startupDelayMs > 0)
        m_startupDelay.start(startupDelayMs);
    connect(this, &Worker::idleChanged, this, &BenchmarkWorker::idleChangedHandler);
}

void BenchmarkWorker::runTest()
{
    if (isInTestWindow(m_slot, now()) && !m_startupDelay.isActive() && isIdle())
        checkSchedule();
}

// Every parameter is read from the store when it is used.
void BenchmarkWorker::onReloadParameters() {}
void BenchmarkWorker::onInitialize() {}

QString BenchmarkWorker::readText(const QString& key, const QString& fallback, bool* success) const
{
    QString text;
    const bool ok = store()->read(key, text, fallback);
    // Callers that pass no pointer cannot tell a stored text from the fallback.
    if (success)
        *success = ok;
    return text;
}

bool BenchmarkWorker::storeText(const QString& key, const QString& value)
{
    return store()->storeValue(key, value, true, true, PersClient::MetadataSurviveFlagType(0));
}

QJsonObject BenchmarkWorker::readRecord(const QString& key, bool* success) const
{
    return vigilon::parseRecord(readText(key, QString(), success));
}

bool BenchmarkWorker::storeRecord(const QString& key, const QString& valueKey, const QDateTime& date, double value)
{
    return storeText(key, vigilon::recordText(date, value, valueKey));
}

double BenchmarkWorker::readDouble(const QString& key, const QString& fallback, bool* success) const
{
    // Text that is no number becomes 0, with success still reporting only the store's read.
    return readText(key, fallback, success).toDouble();
}

qint64 BenchmarkWorker::readInt64(const QString& key, const QString& fallback, bool* success) const
{
    return readText(key, fallback, success).toLongLong();
}

bool BenchmarkWorker::readErrorStatus(const QString& key) const
{
    bool ok = false;
    const QString text = readText(key, QStringLiteral("0"), &ok);
    // An error needs a successful read and a nonzero integer: "1" gives true, while "0" or
    // unparsable text gives false.
    return ok && text.toLongLong() != 0;
}

bool BenchmarkWorker::due(const QDateTime& last, qint64 intervalS) const
{
    // With an interval of 86400, a run from noon yesterday is due from noon today, that moment
    // included.
    return !last.isValid() || now() >= last.addSecs(intervalS);
}

void BenchmarkWorker::startProcess(QProcess* process)
{
    process->start(QIODevice::ReadWrite);
    // Blocks the calling thread until the program has started, for at most the wait time.
    if (!process->waitForStarted(kBenchmarkStartWaitMs))
        process->kill();
}

bool BenchmarkWorker::hasUnreadOutput(QProcess& process)
{
    return process.bytesAvailable() > 0;
}

void BenchmarkWorker::killUnlessStopped(QProcess& process)
{
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

std::optional<double> BenchmarkWorker::resultOf(QProcess& process, int exitCode, QProcess::ExitStatus status,
                                                const QString& valueKey)
{
    // Drained before the exit is judged, so that a failed run leaves no unread output, which
    // hasUnreadOutput would keep reporting.
    const QByteArray output = process.readAllStandardOutput();
    if (exitCode != 0 || status != QProcess::NormalExit)
        return std::nullopt;
    return vigilon::throughputOf(output, valueKey);
}

QString BenchmarkWorker::numberText(double value)
{
    // For example, 0.5 becomes "0.5" and 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}
