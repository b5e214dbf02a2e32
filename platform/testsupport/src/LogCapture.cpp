/*
 * Gathers the process's Qt log messages in one shared buffer while at least one capture is alive.
 * The first capture installs the handler and the last one to go restores the former handler; in
 * between, a capture is only a start index into the shared lines, so captures may overlap. One
 * mutex guards buffer, handler and capture count, as messages can come from several threads.
 */
#include "stationtest/LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace stationtest {

namespace {
QMutex g_mutex;
std::vector<LogLine> g_lines; // shared by the captures alive; each reads from its own start
QtMessageHandler g_previous = nullptr;
int g_captures = 0;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Copied under the lock but called after its release: a previous handler that reads a capture
    // would otherwise deadlock on this non-recursive mutex.
    QtMessageHandler previous;
    {
        QMutexLocker lock(&g_mutex);
        g_lines.push_back({type, QString::fromLatin1(context.category ? context.category : ""), text,
                           context.file ? QString::fromLatin1(context.file) : QString()});
        previous = g_previous;
    }
    if (previous)
        previous(type, context, text);
}

// The predicate runs with the mutex held, so it must neither log nor call a capture's methods.
template <typename Keep>
QStringList texts(std::size_t from, Keep keep)
{
    QMutexLocker lock(&g_mutex);
    QStringList result;
    for (std::size_t i = from; i < g_lines.size(); ++i) {
        if (keep(g_lines[i]))
            result.append(g_lines[i].text);
    }
    return result;
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (g_captures++ == 0) {
        g_lines.clear();
        g_previous = qInstallMessageHandler(collect);
    }
    // A capture made when 5 lines are held starts at index 5 and never sees the earlier ones.
    m_from = g_lines.size();
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (--g_captures == 0) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        // Swapping with an empty vector also releases the memory, which clear() would keep.
        std::vector<LogLine>().swap(g_lines);
    }
}

QStringList LogCapture::lines() const
{
    return texts(m_from, [](const LogLine&) { return true; });
}

QStringList LogCapture::lines(QtMsgType type, const QString& category) const
{
    return texts(m_from, [&](const LogLine& line) {
        // An empty category matches every category; the type must still match.
        return line.type == type && (category.isEmpty() || line.category == category);
    });
}

std::vector<LogLine> LogCapture::records() const
{
    QMutexLocker lock(&g_mutex);
    return std::vector<LogLine>(g_lines.begin() + m_from, g_lines.end());
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

bool LogCapture::contains(const QString& category, const QString& text) const
{
    return !texts(m_from, [&](const LogLine& line) {
                return line.category == category && line.text.contains(text);
            }).isEmpty();
}

bool LogCapture::contains(const QString& category, QtMsgType type, const QString& text) const
{
    return !texts(m_from, [&](const LogLine& line) {
                return line.category == category && line.type == type && line.text.contains(text);
            }).isEmpty();
}

int LogCapture::count(const QString& text) const
{
    return texts(m_from, [&](const LogLine& line) { return line.text.contains(text); }).size();
}

int LogCapture::size() const
{
    QMutexLocker lock(&g_mutex);
    return int(g_lines.size() - m_from);
}

QStringList LogCapture::take()
{
    // Reading and moving the start share one lock, so a line logged meanwhile is left for the next
    // call. Other captures still see the lines taken here.
    QMutexLocker lock(&g_mutex);
    QStringList result;
    for (std::size_t i = m_from; i < g_lines.size(); ++i)
        result.append(g_lines[i].text);
    m_from = g_lines.size();
    return result;
}

QString LogCapture::dump() const
{
    QStringList all;
    for (const LogLine& line : records())
        all << line.category + QLatin1Char('|') + QString::number(line.type) + QLatin1Char('|') + line.text;
    return all.join(QLatin1Char('\n'));
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    m_from = g_lines.size();
}

} // namespace stationtest
