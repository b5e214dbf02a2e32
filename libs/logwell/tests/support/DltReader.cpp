#include "DltReader.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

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
    // Any message the daemon forwards shows it has taken the connection. Its "New client
    // connection" line is not enough: when the previous reader's close is still unhandled, the
    // daemon drops the dead client while it sends that line and skips the new one.
    static const QRegularExpression forwarded(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} "));
    const auto taken = [&] {
        for (int i = m_lines.size() - 1; i >= 0; --i) {
            if (forwarded.match(m_lines.at(i)).hasMatch())
                return true;
        }
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    const auto left = [&] { return std::max(0, timeoutMs - static_cast<int>(timer.elapsed())); };
    // dlt-receive gives up at once when nobody listens yet: it is started again once the port listens.
    // A connection whose first line the daemon skipped stays silent: it is given up and opened
    // again, each attempt given twice the time of the one before, for a loaded machine.
    int attemptMs = 2000;
    while (!taken() && left() > 0) {
        if (!stationtest::waitFor([&] { return stationtest::listeningSockets(m_port) > 0; }, left()))
            return false;
        // Line-buffered: dlt-receive prints through stdio, which would hold lines back in a pipe.
        m_process.start(QStringLiteral("stdbuf"),
                        {QStringLiteral("-oL"), QStringLiteral("dlt-receive"), QStringLiteral("-a"), QStringLiteral("-p"),
                         QString::number(m_port), QStringLiteral("localhost")});
        if (!m_process.waitForStarted(left()))
            return false;
        stationtest::waitFor(
            [&] {
                readLines();
                return taken() || m_process.state() == QProcess::NotRunning;
            },
            std::min(attemptMs, left()));
        attemptMs *= 2;
        readLines();
        if (!taken() && m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    return taken();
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
