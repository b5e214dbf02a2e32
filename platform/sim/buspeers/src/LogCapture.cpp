#include "buspeers/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <utility>

namespace buspeers {

namespace {
QMutex g_mutex;
QVector<std::pair<QtMsgType, QString>> g_lines;
QtMessageHandler g_previous = nullptr;
int g_captures = 0; // nested captures share one handler

void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append({type, text});
    }
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

LogCapture::LogCapture()
{
    clear();
    QMutexLocker lock(&g_mutex);
    if (g_captures++ == 0)
        g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (--g_captures == 0)
        qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    QStringList result;
    for (const auto& line : g_lines)
        result.append(line.second);
    return result;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QMutexLocker lock(&g_mutex);
    QStringList result;
    for (const auto& line : g_lines) {
        if (line.first == type)
            result.append(line.second);
    }
    return result;
}

bool LogCapture::contains(const QString& text) const
{
    const QStringList all = lines();
    for (const QString& line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace buspeers
