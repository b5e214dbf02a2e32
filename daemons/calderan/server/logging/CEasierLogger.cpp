#include "CEasierLogger.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTime>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QMutex g_fileMutex;
QFile g_file;

QByteArray timeText(const QTime& time)
{
    return time.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
}

} // namespace

CEasierLogger& CEasierLogger::Instance()
{
    static CEasierLogger instance;
    return instance;
}

CEasierLogger::CEasierLogger() = default;

CEasierLogger::~CEasierLogger()
{
    m_netLogServer.stopServer();
    closeFile();
}

void CEasierLogger::closeFile()
{
    QMutexLocker lock(&g_fileMutex);
    if (g_file.isOpen())
        g_file.close();
}

void CEasierLogger::SetLoggingModeToDLT()
{
    m_netLogServer.stopServer();
    closeFile();
    m_mode = Dlt;
}

void CEasierLogger::SetLoggingModeToNet(unsigned short port)
{
    {
        QMutexLocker lock(&g_fileMutex);
        if (g_file.isOpen())
            g_file.close();
        m_mode = Net;
    }
    m_netLogServer.startServer(port);
}

void CEasierLogger::SetLoggingModeToFile(const char* path)
{
    if (!path)
        return;
    m_netLogServer.stopServer();
    QMutexLocker lock(&g_fileMutex);
    if (g_file.isOpen())
        g_file.close();
    g_file.setFileName(QString::fromLocal8Bit(path));
    m_mode = g_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ? File : Dlt;
}

void CEasierLogger::onLog(zez_logging::Level level, const long& time, const char* loggerId, const char* text)
{
    Q_UNUSED(time)
    const int number = int(level);
    const int mode = m_mode.load(std::memory_order_relaxed);
    if (mode == Default && number > int(zez_logging::Level::WARN))
        return;
    const QString line = QLatin1Char('[') + QString::fromUtf8(loggerId ? loggerId : "") + QLatin1String("] ")
                         + QString::fromUtf8(text ? text : "");
    switch (level) {
    case zez_logging::Level::FATAL:
    case zez_logging::Level::ERROR:
        qCritical().noquote() << line;
        break;
    case zez_logging::Level::WARN:
        qWarning().noquote() << line;
        break;
    case zez_logging::Level::INFO:
    case zez_logging::Level::TRACE:
    case zez_logging::Level::VERBOSE:
        qInfo().noquote() << line;
        break;
    default:
        break;
    }
    if (mode == File)
        WriteLineToFile(text, true, loggerId);
}

void CEasierLogger::WriteLineToFile(const char* line, bool withTime, const char* prefix)
{
    if (!line || !*line)
        return;
    QMutexLocker lock(&g_fileMutex);
    if (!g_file.isOpen())
        return;
    QByteArray out;
    if (withTime)
        out += '[' + timeText(QTime::currentTime()) + "] ";
    if (prefix)
        out += QByteArray(prefix) + ": ";
    out += line;
    if (!out.endsWith('\n'))
        out += '\n';
    g_file.write(out);
    g_file.flush();
}

void CEasierLogger::TraceSendMsg(const std::string& peer, const std::string& message)
{
    trace(true, peer, message);
}

void CEasierLogger::TraceRecvMsg(const std::string& peer, const std::string& message)
{
    trace(false, peer, message);
}

void CEasierLogger::trace(bool sent, const std::string& peer, const std::string& message)
{
    const QTime now = QTime::currentTime();
    writeTraceMsgUDP(now, sent, peer, message);
    switch (m_mode.load(std::memory_order_relaxed)) {
    case Dlt:
        // The message itself may carry bills and identifiers: it stays out of the log.
        qInfo().noquote() << (sent ? QLatin1String("SEND to ") : QLatin1String("RECV from "))
                                 + QString::fromStdString(peer) + QLatin1String(" {message omitted}");
        break;
    case Net:
        m_netLogServer.writeTraceMsg(now, sent, peer, message);
        break;
    case File: {
        QMutexLocker lock(&g_fileMutex);
        if (!g_file.isOpen())
            break;
        QByteArray out = '[' + timeText(now) + (sent ? "] SEND to " : "] RECV from ");
        out.append(peer.data(), int(peer.size()));
        out += " MSG: ";
        out.append(message.data(), int(message.size()));
        out += '\n';
        g_file.write(out);
        g_file.flush();
        break;
    }
    default:
        break;
    }
}

void CEasierLogger::writeTraceMsgUDP(const QTime& time, bool sent, const std::string& peer, const std::string& message)
{
    // A buffer per call: traces come from several threads.
    char buffer[kUdpBufferSize];
    const int length = std::snprintf(buffer, sizeof buffer, sent ? "[%s] SEND to %s MSG: %s\r\n" : "[%s] RECV from %s MSG: %s\r\n",
                                     timeText(time).constData(), peer.c_str(), message.c_str());
    if (length <= 0)
        return;
    const std::size_t size = std::min<std::size_t>(std::size_t(length), sizeof buffer - 1);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kUdpPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    ::close(fd);
}

void CKEOLogConsumer::onLog(const zez_logging::Logger::Message& message)
{
    CEasierLogger::Instance().onLog(message.getLevel(), message.getTime(), message.getLoggerId().c_str(),
                                    message.getText().c_str());
}

void configureStackLogging(int loggerMode)
{
    zez_logging::Logger::registerConsumer(std::make_unique<CKEOLogConsumer>("Logger1"));
    // A missing or broken file leaves the stack's defaults.
    (void)zez_logging::Logger::getDefaultConsumer().loadConfig(station::path("/etc/logging_server.conf"));
    if (loggerMode == CEasierLogger::Default)
        zez_logging::Logger::setDefaultLevel(zez_logging::Level::WARN);
}
