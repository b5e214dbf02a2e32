#pragma once
// What the flash and RAM benchmarks share: their minute slot, the start-up delay, the idle
// rule, the records read afresh from the store at every use, and starting a program.

#include "workers/Worker.h"

#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <optional>

class BenchmarkWorker : public Worker
{
    Q_OBJECT
public:
    static constexpr int kStartupDelayMs = 120000;

    // The local time the minute windows and the due dates are judged by.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public Q_SLOTS:
    void runTest() override;
    void onReloadParameters() override;
    void onInitialize() override;
    virtual void checkSchedule() = 0;
    virtual void idleChangedHandler(bool idle) = 0;

protected:
    BenchmarkWorker(const QString& identifier, PersClient::iVaultClient* store, int slot, int startupDelayMs);

    QString readText(const QString& key, const QString& fallback, bool* success = nullptr) const;
    bool storeText(const QString& key, const QString& value);
    QJsonObject readRecord(const QString& key, bool* success = nullptr) const;
    bool storeRecord(const QString& key, const QString& valueKey, const QDateTime& date, double value);
    double readDouble(const QString& key, const QString& fallback, bool* success = nullptr) const;
    qint64 readInt64(const QString& key, const QString& fallback, bool* success = nullptr) const;
    bool readErrorStatus(const QString& key) const;
    // Due when the date is invalid or its interval has passed.
    bool due(const QDateTime& last, qint64 intervalS) const;
    QDateTime now() const { return m_clock(); }
    // Starts with read-write channels; killed when not started within 5000 ms.
    static void startProcess(QProcess* process);
    static bool hasUnreadOutput(QProcess& process);
    static void killUnlessStopped(QProcess& process);
    // The throughput of a finished run; empty when the run or its output does not count.
    static std::optional<double> resultOf(QProcess& process, int exitCode, QProcess::ExitStatus status,
                                          const QString& valueKey);
    // A setpoint with six significant digits, an interval or a status as a decimal integer.
    static QString numberText(double value);

private:
    const int m_slot;
    QTimer m_startupDelay;
    std::function<QDateTime()> m_clock = &QDateTime::currentDateTime;
};
