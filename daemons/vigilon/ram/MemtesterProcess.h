#pragma once
// memtester run under nice: "nice -n <priority> memtester <size>K <iterations>", both
// programs of the platform (under the root prefix).

#include "ram/IMemtesterProcess.h"

class MemtesterProcess : public IMemtesterProcess
{
    Q_OBJECT
public:
    explicit MemtesterProcess(QObject* parent = nullptr);

    bool startMemtester(int priority, uint sizeKiB, uint iterations) override;
    bool hasErrorOutput() override;
    QString errorOutput() override;
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void waitForStopped() { m_process.waitForFinished(3000); }

    static QString nicePath();
    static QString memtesterPath();

public Q_SLOTS:
    void kill() override;

private Q_SLOTS:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error_);

private:
    const QString m_memtester;
    QProcess m_process;
    QString m_errorOutput;
};
