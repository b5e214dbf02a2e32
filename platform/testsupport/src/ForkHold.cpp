/*
 * Runs a program under the forkhold tracer so that a test can hold a forked child, look at it and
 * kill it. Control goes to the tracer as signals, and news comes back as lines in an events file,
 * each an event name followed by its details. The waiting methods poll that file through event().
 * Since event() returns the first line of a name, one object follows one held child.
 */
#include "stationtest/ForkHold.h"

#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <unistd.h>

namespace stationtest {

ForkHold::ForkHold(QString program, QStringList arguments, bool holdFirst)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_holdFirst(holdFirst)
{
    static int counter = 0;
    const QString stem = QDir::tempPath() + QStringLiteral("/stationtest-forkhold-%1-%2").arg(::getpid()).arg(++counter);
    m_eventsFile = stem + QStringLiteral(".events");
    m_outputFile = stem + QStringLiteral(".out");
    QFile::remove(m_eventsFile);
    QFile::remove(m_outputFile);
}

ForkHold::~ForkHold()
{
    // The tracer is stopped before the files go, so that it no longer writes to them.
    if (m_tracer > 0)
        stop(m_tracer, SIGKILL, 5000);
    QFile::remove(m_eventsFile);
    QFile::remove(m_outputFile);
}

void ForkHold::addEnvironment(const QString& assignment)
{
    m_env.push_back(assignment.toStdString());
}

bool ForkHold::start(int timeoutMs)
{
    // The tracer's own arguments come first, and "--" separates them from the traced program and
    // its arguments.
    std::vector<std::string> argv{builtProgram(QStringLiteral("platform/testsupport/forkhold")).toStdString(),
                                  m_eventsFile.toStdString()};
    if (m_holdFirst)
        argv.push_back("--hold-first");
    argv.push_back("--");
    argv.push_back(m_program.toStdString());
    for (const QString& a : m_arguments)
        argv.push_back(a.toStdString());
    m_tracer = spawn(argv, m_outputFile.toStdString(), m_env);
    return m_tracer > 0 && waitFor([&] { return !event(QStringLiteral("started")).isEmpty(); }, timeoutMs);
}

void ForkHold::holdNextFork()
{
    // Checked first, because the pid of an ended process may belong to another one by now.
    if (isRunning(m_tracer))
        ::kill(m_tracer, SIGUSR1);
}

bool ForkHold::waitHeld(int timeoutMs)
{
    return waitFor([&] { return !event(QStringLiteral("held")).isEmpty(); }, timeoutMs);
}

pid_t ForkHold::heldChild() const
{
    // The second word of the details: "held 100 101" gives 101. Without a held event the text is
    // empty and the result 0, which childState() treats as gone.
    return pid_t(event(QStringLiteral("held")).section(QLatin1Char(' '), 1, 1).toInt());
}

// Needs a child already held. -1 means that there was none, that the tracer had ended, or that it
// did not confirm the kill in time.
int ForkHold::killHeld(int timeoutMs)
{
    if (!isRunning(m_tracer) || event(QStringLiteral("held")).isEmpty())
        return -1;
    ::kill(m_tracer, SIGUSR2);
    if (!waitFor([&] { return !event(QStringLiteral("killed")).isEmpty(); }, timeoutMs))
        return -1;
    return event(QStringLiteral("killed")).toInt();
}

int ForkHold::waitChildEnded(int timeoutMs)
{
    // -2 stands for no end reported within the time; otherwise the number the tracer wrote is
    // returned.
    if (!waitFor([&] { return !event(QStringLiteral("child-ended")).isEmpty(); }, timeoutMs))
        return -2;
    return event(QStringLiteral("child-ended")).toInt();
}

QString ForkHold::childState() const
{
    // Still traced by the tracer while it runs: the number is the child's.
    const QString dir = QStringLiteral("/proc/%1/").arg(heldChild());
    QFile stat(dir + QStringLiteral("stat")), wchan(dir + QStringLiteral("wchan"));
    if (heldChild() <= 0 || !stat.open(QIODevice::ReadOnly))
        return QStringLiteral("gone");
    const QString text = QString::fromUtf8(stat.readAll());
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain spaces or a ")". Searching for the last one is therefore needed: "12 (a) b) S 1"
    // gives "S".
    const QString state = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2, 1);
    return state + QLatin1Char(' ') + (wchan.open(QIODevice::ReadOnly) ? QString::fromUtf8(wchan.readAll()) : QString());
}

QString ForkHold::output() const
{
    QFile file(m_outputFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ForkHold::event(const QString& name) const
{
    QFile file(m_eventsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The space belongs to the comparison, so a name that is only the beginning of a longer
        // event name does not match. An event without details would look the same as one not yet
        // written.
        if (text.startsWith(name + QLatin1Char(' ')))
            return text.mid(name.size() + 1);
    }
    return {};
}

} // namespace stationtest
