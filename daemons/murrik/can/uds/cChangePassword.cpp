#include "uds/cChangePassword.h"

#include "station/runtime.h"
#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

const char* const kScript = "/usr/bin/sysPasswd.sh";

QString script()
{
    return station::qpath(QLatin1String(kScript));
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

bool cChangePassword::scriptAvailable() const
{
    if (QFile::exists(script()))
        return true;
    qWarning().noquote() << "[PWD] script" << script() << "not available";
    return false;
}

void cChangePassword::prepare(QProcess& process, bool check) const
{
    process.setWorkingDirectory(station::qpath(QStringLiteral("/tmp/")));
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setProgram(script());
    QStringList arguments{QStringLiteral("-u"), m_user, QStringLiteral("-p"), passwordText(m_password)};
    if (check)
        arguments << QStringLiteral("-c");
    process.setArguments(arguments);
}

bool cChangePassword::runScript(QProcess& process)
{
    process.start(QIODevice::ReadWrite);
    if (!process.waitForFinished(m_waitMs))
        qWarning().noquote() << "[PWD]" << "Timeout waiting for process" << process.program() << "to finish";
    process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning().noquote() << "[PWD]" << process.program() << errors;
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qCritical().noquote() << "[PWD]" << process.program() << " did not execute successfully.";
        return false;
    }
    return true;
}

void cChangePassword::finish(QProcess& process)
{
    // A script still running after the wait does not outlive the request.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    process.close();
}

quint8 cChangePassword::setSystemPassword()
{
    if (!scriptAvailable())
        return 0x11;
    libCommon::CForkedProcess process;
    prepare(process, false);
    const bool ok = runScript(process);
    finish(process);
    return ok ? 0 : 0x13;
}

quint8 cChangePassword::checkSystemPassword()
{
    if (!scriptAvailable())
        return 0x11;
    libCommon::CForkedProcess process;
    prepare(process, true);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForFinished(m_waitMs))
        qWarning().noquote() << "[PWD]" << "Timeout waiting for process" << process.program() << "to finish";
    QByteArray output = process.readAllStandardOutput();
    const int zero = output.indexOf('\0');
    if (zero >= 0)
        output.truncate(zero);
    finish(process);
    return QString::fromUtf8(output) == QLatin1String("password is valid\n") ? 0 : 0x10;
}
