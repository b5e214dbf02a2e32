#include "uds/cChangePassword.h"

#include "uds/ScriptRun.h"

#include "station/runtime.h"
#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

QString script()
{
    return station::qpath(QStringLiteral("/usr/bin/sysPasswd.sh"));
}

QString webScript()
{
    return station::qpath(QStringLiteral("/usr/bin/webPasswd.sh"));
}

} // namespace

cChangePassword::cChangePassword(const QString& user, const QByteArray& password, quint16 length, int waitMs)
    : m_user(user), m_password(password), m_length(length), m_waitMs(waitMs)
{
}

QString cChangePassword::passwordText(const QByteArray& password)
{
    const int zero = password.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? password : password.left(zero));
}

quint8 cChangePassword::checkPasswordPolicy(const QByteArray& password)
{
    static const QRegularExpression rule(
        QStringLiteral("^(?=.*[a-z])(?=.*[A-Z])(?=.*\\d)(?=.*[@\\-_+*!$%#])[A-Za-z\\d@\\-_+*!$%#]{8,14}$"));
    static const QRegularExpression special(QStringLiteral("[@\\-_+*!$%#]"));
    const QString text = passwordText(password);
    if (!rule.match(text).hasMatch())
        return 0x13;
    if (special.match(text.left(1)).hasMatch())
        return 0x13;
    return 0;
}

quint8 cChangePassword::checkPasswordLength() const
{
    if (m_length >= 8 && m_length <= 14)
        return 0;
    qWarning().noquote() << "[PWD] length error: minlen" << 8 << "maxlen" << 14 << "received len" << m_length;
    return 0x13;
}

bool cChangePassword::scriptAvailable(const QString& path)
{
    if (QFile::exists(path))
        return true;
    qWarning().noquote() << "[PWD] script" << path << "not available";
    return false;
}

void cChangePassword::prepare(QProcess& process, const QString& path, bool check) const
{
    process.setWorkingDirectory(station::qpath(QStringLiteral("/tmp/")));
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setProgram(path);
    QStringList arguments{QStringLiteral("-u"), m_user, QStringLiteral("-p"), passwordText(m_password)};
    if (check)
        arguments << QStringLiteral("-c");
    process.setArguments(arguments);
}

quint8 cChangePassword::setSystemPassword()
{
    return runToExit(script(), false);
}

quint8 cChangePassword::checkSystemPassword()
{
    if (!scriptAvailable(script()))
        return 0x11;
    libCommon::CForkedProcess process;
    prepare(process, script(), true);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForFinished(m_waitMs))
        qWarning().noquote() << "[PWD]" << "Timeout waiting for process" << process.program() << "to finish";
    QByteArray output = process.readAllStandardOutput();
    const int zero = output.indexOf('\0');
    if (zero >= 0)
        output.truncate(zero);
    uds::finishPrepared(process);
    return QString::fromUtf8(output) == QLatin1String("password is valid\n") ? 0 : 0x10;
}

quint8 cChangePassword::runToExit(const QString& path, bool check)
{
    if (!scriptAvailable(path))
        return 0x11;
    libCommon::CForkedProcess process;
    prepare(process, path, check);
    const bool ok = uds::runPrepared(process, m_waitMs, "[PWD]");
    uds::finishPrepared(process);
    return ok ? 0 : 0x13;
}

quint8 cChangePassword::setWebPassword()
{
    return runToExit(webScript(), false);
}

quint8 cChangePassword::checkWebPassword()
{
    return runToExit(webScript(), true);
}
