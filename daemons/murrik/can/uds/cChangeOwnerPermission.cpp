#include "uds/cChangeOwnerPermission.h"

#include "uds/ScriptRun.h"

#include "station/runtime.h"
#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

cChangeOwnerPermission::cChangeOwnerPermission(const QString& fileName, int waitMs)
    : m_fileName(fileName), m_waitMs(waitMs)
{
}

quint8 cChangeOwnerPermission::changeOwner()
{
    return run(station::qpath(QStringLiteral("/bin/chown")), QStringLiteral("daemon:daemon"));
}

quint8 cChangeOwnerPermission::changeMode()
{
    return run(station::qpath(QStringLiteral("/bin/chmod")), QStringLiteral("660"));
}

quint8 cChangeOwnerPermission::run(const QString& program, const QString& argument)
{
    if (!QFile::exists(program)) {
        qWarning().noquote() << "[CSR] script" << program << "not available";
        return 0x11;
    }
    libCommon::CForkedProcess process;
    process.setWorkingDirectory(station::qpath(QStringLiteral("/media/persistency/secrets/")));
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setProgram(program);
    process.setArguments({argument, m_fileName});
    const bool ok = uds::runPrepared(process, m_waitMs, "[CSR]");
    uds::finishPrepared(process);
    return ok ? 0 : 0x13;
}
