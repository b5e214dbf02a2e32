/*
 * Redirects Qt's log messages into one process-wide list while a LogLines object lives; a mutex
 * guards the list, since messages can come from several threads.
 */
#include "LogLines.h"

#include <mutex>

namespace mqttclienttest {

namespace {
std::mutex g_mutex;
QStringList g_lines;

void record(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines << message;
}
} // namespace

LogLines::LogLines()
{
    takeLog();
    m_previous = qInstallMessageHandler(record);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(m_previous);
}

QStringList takeLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QStringList lines;
    lines.swap(g_lines);
    return lines;
}

} // namespace mqttclienttest
