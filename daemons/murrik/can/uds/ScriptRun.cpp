#include "uds/ScriptRun.h"

#include <QDebug>

namespace uds {

bool runPrepared(QProcess& process, int waitMs, const char* tag)
{
    process.start(QIODevice::ReadWrite);
    if (!process.waitForFinished(waitMs))
        qWarning().noquote() << tag << "Timeout waiting for process" << process.program() << "to finish";
    process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning().noquote() << tag << process.program() << errors;
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qCritical().noquote() << tag << process.program() << " did not execute successfully.";
        return false;
    }
    return true;
}

void finishPrepared(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    process.close();
}

} // namespace uds
