/*
 * Runs a script under node or python3 as a child process and lets a test follow what it prints.
 * Complete lines of its output are appended to one list, and waitForLine moves a cursor through
 * that list, so a line it has passed is not returned by it again. Start failures and missing lines
 * are reported as test failures here, besides the return value.
 */
#include "NodePeer.h"

#include "stationtest/Wait.h"

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace sendaltest {

QString sourceDir()
{
    return qEnvironmentVariable("STATION_SOURCE_DIR");
}

QString scriptPath(const QString& script)
{
    if (script.contains(QLatin1Char('/')))
        return sourceDir() + QLatin1Char('/') + script;
    return sourceDir() + QStringLiteral("/libs/sendal/tests/peers/") + script;
}

Peer::~Peer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool Peer::startNode(const QString& script, const QStringList& arguments)
{
    const QString modules = sourceDir() + QStringLiteral("/platform/npm/node_modules");
    // Checked before node starts, so that a missing install is reported by its directory and not
    // as a script that died early.
    if (!QDir(modules + QStringLiteral("/ws")).exists()) {
        ADD_FAILURE() << "npm test peers missing in " << modules.toStdString() << " (scripts/deps.sh installs them)";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    m_process.setProcessEnvironment(env);
    return start(QStringLiteral("node"), QStringList{scriptPath(script)} + arguments);
}

bool Peer::startPython(const QString& script, const QStringList& arguments)
{
    // Debian's interpreter, which python3-websockets belongs to.
    return start(QStringLiteral("/usr/bin/python3"), QStringList{scriptPath(script)} + arguments);
}

bool Peer::start(const QString& program, const QStringList& arguments)
{
    m_process.start(program, arguments);
    const bool started = m_process.waitForStarted(5000);
    EXPECT_TRUE(started) << program.toStdString();
    return started;
}

void Peer::readLines()
{
    // A wait of 0 ms takes in what the pipe already holds without blocking. A line still without
    // its newline stays in the process buffer for a later call.
    m_process.waitForReadyRead(0);
    while (m_process.canReadLine())
        m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
}

QString Peer::waitForLine(const QString& prefix, int timeoutMs)
{
    QString found;
    stationtest::waitFor(
        [&] {
            readLines();
            // With "ready" and "PORT 4711" read and the prefix "PORT ", the cursor ends at 2 and
            // the next wait starts behind both.
            while (m_consumed < m_lines.size()) {
                const QString& line = m_lines.at(m_consumed++);
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            // A peer that has exited ends the wait early; found is then still null, which gives
            // the failure below.
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (found.isNull())
        ADD_FAILURE() << "no line " << prefix.toStdString() << "; got: " << m_lines.join(QLatin1Char('|')).toStdString()
                      << " stderr: " << m_process.readAllStandardError().toStdString();
    return found;
}

// Searches from the first line and leaves the cursor alone, so lines that waitForLine skipped or
// returned are found too.
QStringList Peer::linesStartingWith(const QString& prefix)
{
    readLines();
    QStringList result;
    for (const QString& line : qAsConst(m_lines)) {
        if (line.startsWith(prefix))
            result << line;
    }
    return result;
}

// "PORT 4711" gives 4711, and a missing line gives 0. The line is consumed, so a second call waits
// for another one.
unsigned short Peer::port()
{
    // Node's start takes seconds on a busy machine; the wait ends as soon as the line comes.
    return static_cast<unsigned short>(waitForLine(QStringLiteral("PORT "), 60000).mid(5).toUInt());
}

} // namespace sendaltest
