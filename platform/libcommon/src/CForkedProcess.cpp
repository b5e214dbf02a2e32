#include "libCommon/CForkedProcess.h"

#include <QThread>

#include <csignal>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// As the kernel writes them for getdents64 (glibc declares no such type).
struct KernelDirent
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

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

void markCloseOnExecFromThree()
{
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        markCloseOnExecByListing(); // a kernel before 5.11
}

void markCloseOnExecByListing()
{
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    alignas(8) char entries[4096];
    for (long got; (got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const KernelDirent*>(entries + at);
            at += entry->d_reclen;
            int fd = 0;
            const char* digit = entry->d_name;
            for (; *digit >= '0' && *digit <= '9'; ++digit)
                fd = fd * 10 + (*digit - '0');
            if (*digit != '\0' || digit == entry->d_name || fd < 3 || fd == folder)
                continue;
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::close(folder);
}

void CForkedProcess::setupChildProcess()
{
    // In the child, right before its program: the program's life is its own again.
    ::prctl(PR_SET_PDEATHSIG, 0);
    // What a library opened in the daemon without close-on-exec (an MQTT or HTTP socket) stays
    // there: the program gets its standard three and nothing else.
    markCloseOnExecFromThree();
}

} // namespace libCommon
