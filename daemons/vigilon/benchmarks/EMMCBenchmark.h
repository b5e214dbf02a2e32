/*
 * Declares a worker that measures flash reads and writes as two separate child processes, each
 * with its own start slot, finish slot, stored measurement and interval. Both directions share one
 * error status and one throughput setpoint, and the status check takes two throughputs. The finish
 * slots match the signature of QProcess::finished, while the private finished() receives the
 * process and two keys as parameters, so one body can serve either direction.
 */
#pragma once
// The flash benchmark "EMMCBenchmark": random reads (daily) and writes (weekly) of the flash
// measured by flash-bench in minutes 1-3 of every ten while idle; a slow flash raises the
// eMMC trouble code.

#include "benchmarks/BenchmarkWorker.h"

class EMMCBenchmark : public BenchmarkWorker
{
    Q_OBJECT
    Q_PROPERTY(qint64 lastReadBenchmarkDate READ lastReadBenchmarkDate)
    Q_PROPERTY(double lastReadBenchmarkValue READ lastReadBenchmarkValue)
    Q_PROPERTY(qint64 lastWriteBenchmarkDate READ lastWriteBenchmarkDate)
    Q_PROPERTY(double lastWriteBenchmarkValue READ lastWriteBenchmarkValue)
    Q_PROPERTY(bool errorStatus READ errorStatus WRITE setErrorStatus)
    Q_PROPERTY(double throughputErrorSetpoint READ throughputErrorSetpoint WRITE setThroughputErrorSetpoint)
    Q_PROPERTY(qint64 readBenchmarkInterval READ readBenchmarkInterval WRITE setReadBenchmarkInterval)
    Q_PROPERTY(qint64 writeBenchmarkInterval READ writeBenchmarktInterval WRITE setWriteBenchmarkInterval)
public:
    static constexpr int kTroubleCode = 1048616;
    // 10 × 1,048,576 = 10,485,760 bytes; the LL suffix makes the shift a 64-bit one.
    static constexpr qint64 kTestSizeBytes = 10LL << 20;

    explicit EMMCBenchmark(PersClient::iVaultClient* store, int startupDelayMs = kStartupDelayMs);
    // A running measurement ends with the worker.
    ~EMMCBenchmark() override;

    // Hands out the member itself, so the reference is valid only as long as the worker lives.
    QProcess& readProcess() { return m_read; }
    QProcess& writeProcess() { return m_write; }

public Q_SLOTS:
    void runReadBenchmark();
    void runWriteBenchmark();
    void checkSchedule() override;
    void readBenchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void writeBenchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus);
    bool setLastEMMCReadMeasurement(const QDateTime& date, double value);
    bool setLastEMMCWriteMeasurement(const QDateTime& date, double value);
    QJsonObject lastEMMCReadMeasurement(bool* success = nullptr) const;
    QJsonObject lastEMMCWriteMeasurement(bool* success = nullptr) const;
    qint64 lastReadBenchmarkDate() const;
    qint64 lastWriteBenchmarkDate() const;
    double lastReadBenchmarkValue() const;
    double lastWriteBenchmarkValue() const;
    bool errorStatus() const;
    // Qt's property system drops the bool that a WRITE function returns; a caller that needs the
    // result has to call the setter directly.
    bool setErrorStatus(bool error);
    void checkAndSetErrorStatus(double newThroughput, double otherThroughput);
    double throughputErrorSetpoint(bool* success = nullptr) const;
    bool setThroughputErrorSetpoint(double value);
    qint64 readBenchmarkInterval(bool* success = nullptr) const;
    // The READ clause of the writeBenchmarkInterval property names this getter, so the spelling
    // has to match in both places.
    qint64 writeBenchmarktInterval(bool* success = nullptr) const;
    bool setReadBenchmarkInterval(qint64 interval);
    bool setWriteBenchmarkInterval(qint64 interval);
    bool isBenchmarkRunning();
    void idleChangedHandler(bool idle) override;

private:
    bool testVolumeWritable(bool* roomLeft) const;
    void finished(QProcess& process, int exitCode, QProcess::ExitStatus exitStatus, const QString& key,
                  const QString& otherKey);

    QProcess m_read;
    QProcess m_write;
    // Both strings are const and so get their values in the constructor's initializer list.
    const QString m_testFile;
    const QString m_testVolume;
};
