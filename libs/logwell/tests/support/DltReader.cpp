#include "DltReader.h"

#include "stationtest/Wait.h"

namespace logwelltest {

DltReader::DltReader(int port)
    : m_port(port)
{
}

DltReader::~DltReader()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool DltReader::start(int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Line-buffered: dlt-receive prints through stdio, which would hold lines back in a pipe.
    m_process.start(QStringLiteral("stdbuf"),
                    {QStringLiteral("-oL"), QStringLiteral("dlt-receive"), QStringLiteral("-a"), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("localhost")});
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    return stationtest::waitFor(
        [&] {
            readLines();
            for (const QString& line : m_lines) {
                if (line.contains(QStringLiteral("New client connection")))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

void DltReader::readLines()
{
    m_pending += m_process.readAll();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

int DltReader::indexOf(const QString& ending, int from) const
{
    for (int i = from; i < m_lines.size(); ++i) {
        if (m_lines.at(i).endsWith(ending))
            return i;
    }
    return -1;
}

int DltReader::count(const QString& ending) const
{
    int n = 0;
    for (const QString& line : m_lines)
        n += line.endsWith(ending) ? 1 : 0;
    return n;
}

bool DltReader::waitForLine(const QString& ending, int timeoutMs, int from)
{
    return stationtest::waitFor(
        [&] {
            readLines();
            return indexOf(ending, from) >= 0;
        },
        timeoutMs);
}

} // namespace logwelltest
