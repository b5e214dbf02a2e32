#include "libCommon/CForkedProcess.h"

#include <QThread>

#include <csignal>
#include <mutex>
#include <set>

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace libCommon {

namespace {

// The live processes, so that a fork can tell whether it is one of their starts.
std::mutex g_lock;
std::set<const CForkedProcess*> g_processes;

// Set in the forking thread just before fork() and read in the child, a copy of that thread.
thread_local bool t_guardChild = false;
thread_local pid_t t_parent = 0;

// Qt sets a process Starting right before its fork, in the thread that starts it, which is
// the object's own.
void beforeFork()
{
    t_guardChild = false;
    const std::lock_guard<std::mutex> lock(g_lock);
    if (g_processes.empty())
        return;
    const QThread* self = QThread::currentThread();
    for (const CForkedProcess* process : g_processes)
        if (process->thread() == self && process->state() == QProcess::Starting) {
            t_guardChild = true;
            t_parent = ::getpid();
            return;
        }
}

void inParentAfterFork()
{
    t_guardChild = false;
}

// Before Qt's child waits for the parent's word: a parent gone already, or gone later, ends it.
void inChildAfterFork()
{
    if (!t_guardChild)
        return;
    t_guardChild = false;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != t_parent)
        ::_exit(127);
}

void installForkHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(beforeFork, inParentAfterFork, inChildAfterFork); });
}

} // namespace

CForkedProcess::CForkedProcess(QObject* parent)
    : QProcess(parent)
{
    installForkHandlers();
    const std::lock_guard<std::mutex> lock(g_lock);
    g_processes.insert(this);
}

CForkedProcess::~CForkedProcess()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    g_processes.erase(this);
}

void CForkedProcess::setupChildProcess()
{
    // In the child, right before its program: the program's life is its own again.
    ::prctl(PR_SET_PDEATHSIG, 0);
}

} // namespace libCommon
