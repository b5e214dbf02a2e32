#include "sendal/OcppTraceLogger.h"

#include <QDebug>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace ocpp2 {

QFile Logger::s_traceFile;
QMutex Logger::s_traceMutex;

namespace {

// Bytes up to the first zero byte, as a C string would end.
QByteArray untilZero(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

QByteArray timeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
}

} // namespace

Logger& Logger::Instance()
{
    static Logger instance;
    return instance;
}

Logger::~Logger()
{
    QMutexLocker lock(&s_traceMutex);
    closeFile();
}

const char* Logger::secretIn(const QByteArray& message)
{
    // The names that come with a password: the OCPP 2.0.1 network profile and security
    // variable, and the OCPP 1.6 configuration key. OCPP names are compared without case.
    static const QByteArray kNames[] = {"SetNetworkProfile", "BasicAuthPassword", "AuthorizationKey"};
    const auto sameLetter = [](char a, char b) {
        return a == b || (((a ^ b) == 0x20) && ((a | 0x20) >= 'a') && ((a | 0x20) <= 'z'));
    };
    for (const QByteArray& name : kNames) {
        if (std::search(message.cbegin(), message.cend(), name.cbegin(), name.cend(), sameLetter) != message.cend())
            return name.constData();
    }
    return urlWithPassword(message) ? "URL password" : nullptr;
}

bool Logger::urlWithPassword(const QByteArray& message)
{
    // Log and firmware locations may be written "scheme://user:password@host"; JSON may
    // escape the slashes as "\/".
    for (const QByteArray& separator : {QByteArray("://"), QByteArray(":\\/\\/")}) {
        for (int at = message.indexOf(separator); at >= 0; at = message.indexOf(separator, at + 1)) {
            bool colon = false;
            for (int i = at + separator.size(); i < message.size(); ++i) {
                const char c = message.at(i);
                if (c == '/' || c == '\\' || c == '"' || c == ' ' || c == '?' || c == '#')
                    break;
                if (c == ':')
                    colon = true;
                else if (c == '@' && colon)
                    return true;
            }
        }
    }
    return false;
}

void Logger::closeFile()
{
    if (s_traceFile.isOpen())
        s_traceFile.close();
}

void Logger::SetLoggingModeToDLT()
{
    QMutexLocker lock(&s_traceMutex);
    closeFile();
    m_mode = DLT;
}

void Logger::SetLoggingModeToNet(unsigned short port)
{
    Q_UNUSED(port)
    QMutexLocker lock(&s_traceMutex);
    closeFile();
    m_mode = Net;
}

void Logger::SetLoggingModeToFile(const char* path)
{
    if (!path)
        return;
    QMutexLocker lock(&s_traceMutex);
    closeFile();
    s_traceFile.setFileName(QString::fromLatin1(path));
    m_mode = s_traceFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ? File : DLT;
}

void Logger::TraceSendMsg(const QByteArray& peer, const QByteArray& message)
{
    trace("] SEND to ", "SEND to ", peer, message);
}

void Logger::TraceRecvMsg(const QByteArray& peer, const QByteArray& message)
{
    trace("] RECV from ", "RECV from ", peer, message);
}

void Logger::trace(const char* fileWords, const char* logWords, const QByteArray& peer, const QByteArray& message)
{
    const int mode = m_mode.load();
    if (mode == DLT) {
        qInfo() << logWords << untilZero(peer).constData() << " {message omitted}";
        return;
    }
    if (mode != File)
        return;
    const QByteArray text = untilZero(message);
    QByteArray line;
    line.reserve(text.size() + 64);
    line += '[';
    line += timeStamp();
    line += fileWords;
    line += untilZero(peer);
    line += " MSG: ";
    if (holdsSecret(text))
        line += "{message of " + QByteArray::number(text.size()) + " bytes omitted}";
    else
        line += text;
    line += '\n';
    QMutexLocker lock(&s_traceMutex);
    if (!s_traceFile.isOpen())
        return;
    s_traceFile.write(line);
    s_traceFile.flush();
}

void Logger::WriteLineToFile(const char* line, bool withTimeStamp, const char* prefix)
{
    if (!line || !*line)
        return;
    QByteArray out;
    if (withTimeStamp)
        out += '[' + timeStamp() + "] ";
    if (prefix)
        out += QByteArray(prefix) + ": ";
    out += line;
    if (!out.endsWith('\n'))
        out += '\n';
    QMutexLocker lock(&s_traceMutex);
    if (!s_traceFile.isOpen())
        return;
    s_traceFile.write(out);
    s_traceFile.flush();
}

} // namespace ocpp2
