#pragma once
// The npm peers of the OCPP tests (strict CSMS, link cutter) as child processes.

#include "stationtest/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace csmstest {

// A node script (path from the source root), its standard output read line by line; each line is taken once.
class NodePeer
{
public:
    explicit NodePeer(const QString& script, const QStringList& arguments = {})
    {
        const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), source + QStringLiteral("/platform/npm/node_modules"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("node"),
                        QStringList{source + QLatin1Char('/') + script} + arguments);
    }
    ~NodePeer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void write(const QByteArray& line) { m_process.write(line + '\n'); }
    QStringList lines()
    {
        while (m_process.canReadLine()) {
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
            m_taken.push_back(false);
        }
        return m_lines;
    }
    // The first line not taken yet that starts with the prefix; empty when none comes in time.
    QString waitForLine(const QString& prefix, int timeoutMs = 10000)
    {
        QString found;
        stationtest::waitFor(
            [&] {
                m_process.waitForReadyRead(10);
                lines();
                for (int i = 0; i < m_lines.size(); ++i) {
                    if (!m_taken[size_t(i)] && m_lines[i].startsWith(prefix)) {
                        m_taken[size_t(i)] = true;
                        found = m_lines[i];
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Every line so far that starts with the prefix, taken or not.
    QStringList linesStartingWith(const QString& prefix)
    {
        m_process.waitForReadyRead(0);
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // The port the peer listens on, as text; empty when it never says. Node's start takes
    // seconds on a busy machine, and the wait ends as soon as the line comes.
    QString port() { return waitForLine(QStringLiteral("PORT "), 60000).mid(5); }
    QStringList failures() { return lines().filter(QRegularExpression(QStringLiteral("^FAIL"))); }

private:
    QProcess m_process;
    QStringList m_lines;
    std::vector<bool> m_taken;
};

} // namespace csmstest
