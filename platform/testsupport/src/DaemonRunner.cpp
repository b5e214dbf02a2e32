/*
 * Starts daemons as child processes, keeps their output in a file, and tells how and when they
 * ended. A runner is listed in a shared set from construction to destruction, so that
 * reportUnexpectedDaemonEnds() can name the daemons that ended before a test stopped them. A
 * daemon's status can be collected only once, so it is kept in m_exitStatus, where -2 means that
 * no end has been seen yet. Both terminate() and waitForExit() mark the end as asked for, which
 * silences the later report.
 */
#include "stationtest/DaemonRunner.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include "station/runtime.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stationtest {

namespace {
// The runners alive now, for the failure report; the lock also keeps two threads from reaping
// one daemon at once, which would lose its status (recursive: the report reads under it).
std::recursive_mutex g_runnersLock;
std::set<const DaemonRunner*> g_runners;
// Pids whose early end was already printed by the report: it does not print them again, and
// terminate() does not repeat them on stderr. Guarded by g_runnersLock.
std::set<pid_t> g_reported;

QString endText(int status)
{
    // Undoes the encoding made in poll(): 137 reads as signal 9, while 3 is a plain exit status.
    if (status > 128)
        return QStringLiteral("killed by signal %1 (%2)").arg(status - 128).arg(QString::fromLatin1(::strsignal(status - 128)));
    return QStringLiteral("exit status %1").arg(status);
}
} // namespace

DaemonRunner::DaemonRunner(QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
    static int counter = 0;
    // The pid keeps test processes apart that run at the same time, the counter the runners within
    // one of them.
    m_outputFile = QDir::tempPath() + QStringLiteral("/stationtest-%1-%2.out").arg(::getpid()).arg(++counter);
    // A file of this name is left by an earlier test process that had this pid and was killed
    // before its runners were destroyed: its output must not be read as this one's.
    QFile::remove(m_outputFile);
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    g_runners.insert(this);
}

DaemonRunner::~DaemonRunner()
{
    {
        const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
        // Taken out first, so that a report running in another thread cannot pick up a runner that
        // is being torn down.
        g_runners.erase(this);
    }
    if (isRunning())
        terminate(SIGKILL, 2000);
    QFile::remove(m_outputFile);
}

void DaemonRunner::addEnvironment(const QString& assignment)
{
    m_env.push_back(assignment.toStdString());
}

bool DaemonRunner::start()
{
    std::vector<std::string> argv{m_program.toStdString()};
    for (const QString& a : m_arguments)
        argv.push_back(a.toStdString());
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    // Reset on each start, so a runner can be used again after its daemon ended without showing
    // the old status.
    m_exitStatus = -2;
    m_endAsked = false;
    m_pid = spawn(argv, m_outputFile.toStdString(), m_env);
    return m_pid > 0;
}

// Returns true while the daemon runs and collects its status once it has ended. Callers hold
// g_runnersLock. After the first collection, or when nothing was started, it answers false without
// another waitpid.
bool DaemonRunner::poll() const
{
    if (m_exitStatus != -2 || m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    // Shell convention: a daemon killed by SIGTERM (15) gives 143, one that returned 2 gives 2.
    // When waitpid has no status to give, -1 is kept.
    if (r == m_pid)
        m_exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    else
        m_exitStatus = -1;
    return false;
}

bool DaemonRunner::isRunning() const
{
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    return poll();
}

bool DaemonRunner::waitForBusName(const QString& name, int timeoutMs) const
{
    // The wait also ends when the daemon dies, so the name is asked for once more to tell success
    // from an early end.
    return waitFor([&] { return busNameOwned(name) || !isRunning(); }, timeoutMs) && busNameOwned(name);
}

int DaemonRunner::terminate(int signalNumber, int timeoutMs)
{
    {
        const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
        if (!poll()) {
            // Ended before it was stopped: said here too, for a suite whose tests all passed.
            if (!m_endAsked && m_pid > 0 && !g_reported.count(m_pid))
                std::fprintf(stderr, "[DaemonRunner] %s (pid %d) had already ended when it was stopped: %s\n",
                             qPrintable(m_program), int(m_pid), qPrintable(endText(m_exitStatus)));
            m_endAsked = true;
            return m_exitStatus;
        }
        m_endAsked = true;
    }
    const int status = stationtest::stop(m_pid, signalNumber, timeoutMs);
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    m_exitStatus = status;
    return m_exitStatus;
}

int DaemonRunner::waitForExit(int timeoutMs)
{
    {
        const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
        m_endAsked = true;
        if (!poll())
            return m_exitStatus;
    }
    const int status = waitExit(m_pid, timeoutMs);
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    // -2 means that the daemon still runs after the time-out; m_exitStatus is then left alone so
    // that poll() goes on looking.
    if (status != -2)
        m_exitStatus = status;
    return status;
}

QString DaemonRunner::unexpectedEnd(int lastLines) const
{
    {
        const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
        // Empty text for an end the test asked for, a daemon still running, or one never started.
        if (m_endAsked || poll() || m_pid <= 0)
            return {};
    }
    QStringList lines = output().split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // With 40 lines of output and lastLines at 15 the loop starts at index 25; with fewer lines
    // than asked for it starts at 0.
    const int first = std::max(0, int(lines.size()) - lastLines);
    QString text = QStringLiteral("[DaemonRunner] %1 (pid %2) ended before the test stopped it: %3; its last lines:")
                       .arg(m_program)
                       .arg(m_pid)
                       .arg(endText(m_exitStatus));
    for (int i = first; i < lines.size(); ++i)
        text += QStringLiteral("\n    ") + lines.at(i);
    return text;
}

void reportUnexpectedDaemonEnds()
{
    // Held throughout: a runner is not destroyed while it is read.
    const std::lock_guard<std::recursive_mutex> lock(g_runnersLock);
    for (const DaemonRunner* runner : g_runners) {
        const QString text = runner->unexpectedEnd();
        // The insert fails for a pid already in the set, so calling the report after each test
        // prints a given end once.
        if (text.isEmpty() || !g_reported.insert(runner->pid()).second)
            continue;
        std::fprintf(stdout, "%s\n", qPrintable(text));
        std::fflush(stdout);
    }
}

QString DaemonRunner::output() const
{
    QFile f(m_outputFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // With its length: a stray NUL in a log must not hide everything after it.
    const QByteArray bytes = f.readAll();
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QString builtProgram(const QString& relativePath)
{
    return QString::fromLocal8Bit(qgetenv("STATION_BINARY_DIR")) + QLatin1Char('/') + relativePath;
}

bool busNameOwned(const QString& name)
{
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("stationtest-probe"));
    if (!bus.isConnected()) {
        // A failed connection stays registered under its name and would be handed out again by the
        // next call; dropping it makes that call try afresh, which matters while the bus is still
        // coming up.
        QDBusConnection::disconnectFromBus(QStringLiteral("stationtest-probe"));
        return false;
    }
    return bus.interface()->isServiceRegistered(name);
}

} // namespace stationtest
