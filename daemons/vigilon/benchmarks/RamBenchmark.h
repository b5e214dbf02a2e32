/*
 * Declares the worker around a single tinymembench process. Its settings and last result are
 * exposed as Qt properties whose accessors go to the store, so the class holds no cached copy that
 * could become stale. A run is started by runBenchmark() and completed by benchmarkFinished().
 */
#pragma once
// The RAM benchmark "RamBenchmark": memory throughput measured by tinymembench in minutes
// 6-8 of every ten while idle, daily by default.

#include "benchmarks/BenchmarkWorker.h"

class RamBenchmark : public BenchmarkWorker
{
    Q_OBJECT
    Q_PROPERTY(double throughputErrorSetpoint READ throughputErrorSetpoint WRITE setThroughputErrorSetpoint)
    Q_PROPERTY(qint64 benchmarkInterval READ benchmarkInterval WRITE setBenchmarkInterval)
    Q_PROPERTY(bool errorStatus READ errorStatus WRITE setErrorStatus)
    Q_PROPERTY(qint64 lastBenchmarkDate READ lastBenchmarkDate)
    Q_PROPERTY(double lastBenchmarkValue READ lastBenchmarkValue)
public:
    explicit RamBenchmark(PersClient::iVaultClient* store, int startupDelayMs = kStartupDelayMs);
    // A running measurement ends with the worker.
    ~RamBenchmark() override;

    QProcess& process() { return m_process; }

public Q_SLOTS:
    void runBenchmark();
    void checkSchedule() override;
    // Connected to the process's finished signal in the constructor, so the parameters have to
    // match that signal.
    void benchmarkFinished(int exitCode, QProcess::ExitStatus exitStatus);
    bool setLastMeasurement(const QDateTime& date, double value);
    QJsonObject lastMeasurement(bool* success = nullptr) const;
    qint64 lastBenchmarkDate() const;
    double lastBenchmarkValue() const;
    bool errorStatus() const;
    bool setErrorStatus(bool error);
    void checkAndSetErrorStatus(double newThroughput, double oldThroughput);
    double throughputErrorSetpoint(bool* success = nullptr) const;
    bool setThroughputErrorSetpoint(double value);
    // In seconds; `success` is optional and may be left out, as the property's READ call does.
    qint64 benchmarkInterval(bool* success = nullptr) const;
    bool setBenchmarkInterval(qint64 interval);
    bool isBenchmarkRunning();
    void idleChangedHandler(bool idle) override;

private:
    // A member that also has the worker as its QObject parent. It is destroyed before the QObject
    // base and leaves the child list then, so it is not deleted twice.
    QProcess m_process;
};
