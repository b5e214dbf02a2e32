#include "ram/MemtesterProcess.h"

#include "station/runtime.h"

namespace {
constexpr int kStartWaitMs = 1000;
constexpr int kNotFound = 127;
} // namespace

MemtesterProcess::MemtesterProcess(QObject* parent)
    : IMemtesterProcess(parent)
    , m_memtester(memtesterPath())
    , m_process(this)
{
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &MemtesterProcess::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &MemtesterProcess::onError);
}

QString MemtesterProcess::nicePath()
{
    return station::qpath(QStringLiteral("/usr/bin/nice"));
}

QString MemtesterProcess::memtesterPath()
{
    return station::qpath(QStringLiteral("/usr/bin/memtester"));
}

bool MemtesterProcess::startMemtester(int priority, uint sizeKiB, uint iterations)
{
    m_errorOutput.clear();
    m_process.start(nicePath(),
                    {QStringLiteral("-n"), QString::number(priority), m_memtester,
                     QString::number(sizeKiB) + QLatin1Char('K'), QString::number(iterations)},
                    QIODevice::ReadWrite);
    return m_process.waitForStarted(kStartWaitMs);
}

QString MemtesterProcess::errorOutput()
{
    const QByteArray bytes = m_process.readAllStandardError();
    const int zero = bytes.indexOf('\0');
    m_errorOutput += QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    return m_errorOutput.simplified();
}

bool MemtesterProcess::hasErrorOutput()
{
    return !errorOutput().isEmpty();
}

void MemtesterProcess::kill()
{
    m_process.kill();
}

void MemtesterProcess::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // nice reports a missing program by 127 and its text: the run never started.
    if (exitCode == kNotFound && errorOutput().contains(QLatin1String("No such file or directory")))
        Q_EMIT error(QProcess::FailedToStart);
    else
        Q_EMIT finished(exitCode, exitStatus);
}

void MemtesterProcess::onError(QProcess::ProcessError error_)
{
    Q_EMIT error(error_);
}
