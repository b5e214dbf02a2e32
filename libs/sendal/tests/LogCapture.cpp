/*
 * Takes over Qt's message handler while a capture lives and stores what arrives under a mutex, so
 * a test can search or print the messages while other threads still log. Captured messages are not
 * passed on to the earlier handler.
 */
#include "LogCapture.h"

#include <QMutexLocker>

namespace sendaltest {

namespace {
// Qt's handler is a plain function without user data, so it reaches the live object through this
// pointer.
LogCapture* g_capture = nullptr;
}

LogCapture::LogCapture()
{
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // The handler goes back first, so that new messages already take the earlier route when the
    // pointer is cleared.
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogCapture* capture = g_capture;
    if (!capture)
        return;
    QMutexLocker lock(&capture->m_mutex);
    capture->m_lines.push_back({QString::fromLatin1(context.category ? context.category : "default"), type, text});
}

std::vector<LogLine> LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& category, const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    for (const LogLine& line : m_lines) {
        if (line.category == category && line.text.contains(text))
            return true;
    }
    return false;
}

bool LogCapture::contains(const QString& category, QtMsgType type, const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    for (const LogLine& line : m_lines) {
        if (line.category == category && line.type == type && line.text.contains(text))
            return true;
    }
    return false;
}

// The level is printed as Qt's number: a warning without a category reads "default|1|text".
QString LogCapture::dump() const
{
    QMutexLocker lock(&m_mutex);
    QStringList all;
    for (const LogLine& line : m_lines)
        all << line.category + QLatin1Char('|') + QString::number(line.type) + QLatin1Char('|') + line.text;
    return all.join(QLatin1Char('\n'));
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace sendaltest
