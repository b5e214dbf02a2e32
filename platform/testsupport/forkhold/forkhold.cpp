// Runs a program traced from its first instruction, as a debugger would, so that a test can
// hold it at a fork: the forking thread stopped at the fork event, the new child stopped before
// it ran an instruction of its own. The test then kills the program there and sees what the
// child does.
//
//   forkhold EVENTS [--hold-first] -- PROGRAM [ARGUMENTS...]
//
// SIGUSR1 holds the next fork (a fork, not a thread); --hold-first holds the first one.
// SIGUSR2 kills the held program (SIGKILL) and lets the held child run on, still traced, so
// that its end is seen. Lines appended to EVENTS, one write each:
//   "started PID", "held TID CHILD", "killed STATUS", "ended STATUS", "child-ended STATUS"
// (a status is the exit code, or 128 + the signal). Everything it traces dies with it
// (PTRACE_O_EXITKILL), and the program with it (PR_SET_PDEATHSIG).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_events = -1;

void emit(const std::string& line)
{
    const std::string text = line + "\n";
    const ssize_t ignored = ::write(g_events, text.data(), text.size());
    (void)ignored;
}

int statusOf(int status)
{
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

struct Tracer
{
    pid_t program = -1;
    bool holdNext = false;
    bool killAsked = false;
    bool programEnded = false;
    pid_t heldThread = 0;
    pid_t heldChild = 0;
    bool heldChildStopped = false;
    bool heldReported = false;
    bool childReleased = false;
    bool childEnded = false;
    std::set<pid_t> newThreads;   // announced by a clone event, first stop not yet seen
    std::set<pid_t> freeChildren; // forks let go: detached at their first stop
    std::set<pid_t> earlyStops;   // a first stop seen before its parent's event
    std::set<pid_t> known;        // tracees whose first stop was seen

    void cont(pid_t tid, int signalNumber = 0) { ::ptrace(PTRACE_CONT, tid, nullptr, (void*)(long)signalNumber); }

    void reportHeld()
    {
        if (heldReported || !heldThread || !heldChildStopped)
            return;
        heldReported = true;
        emit("held " + std::to_string(heldThread) + " " + std::to_string(heldChild));
    }

    void releaseChild()
    {
        if (childReleased || !programEnded || !heldChildStopped)
            return;
        childReleased = true;
        cont(heldChild);
    }

    // A tracee's first stop: a new thread runs on, a free child is let go, the held one waits.
    void firstStop(pid_t tid)
    {
        if (newThreads.erase(tid)) {
            cont(tid);
        } else if (freeChildren.erase(tid)) {
            ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        } else if (tid == heldChild) {
            heldChildStopped = true;
            reportHeld();
            releaseChild();
        } else {
            earlyStops.insert(tid);
        }
    }

    void newTracee(pid_t tid, std::set<pid_t>& kind)
    {
        kind.insert(tid);
        if (earlyStops.erase(tid))
            firstStop(tid);
    }

    void onStatus(pid_t tid, int status)
    {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == program) {
                programEnded = true;
                emit(std::string(killAsked ? "killed " : "ended ") + std::to_string(statusOf(status)));
                releaseChild();
            } else if (tid == heldChild) {
                childEnded = true;
                emit("child-ended " + std::to_string(statusOf(status)));
            }
            return;
        }
        if (!WIFSTOPPED(status))
            return;
        const int event = status >> 16;
        const int signalNumber = WSTOPSIG(status);
        unsigned long message = 0;
        switch (event) {
        case PTRACE_EVENT_CLONE:
            ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message);
            newTracee(pid_t(message), newThreads);
            cont(tid);
            return;
        case PTRACE_EVENT_FORK:
            ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message);
            if (holdNext && !heldChild) {
                holdNext = false;
                heldThread = tid;
                heldChild = pid_t(message);
                if (earlyStops.erase(heldChild))
                    firstStop(heldChild);
                reportHeld();
                return; // the forking thread stays at its fork
            }
            newTracee(pid_t(message), freeChildren);
            cont(tid);
            return;
        case PTRACE_EVENT_EXEC:
            cont(tid);
            return;
        default:
            break;
        }
        // Threads and children start with a SIGSTOP of their own; a later one is passed on.
        if (signalNumber == SIGSTOP && known.insert(tid).second) {
            firstStop(tid);
            return;
        }
        cont(tid, signalNumber);
    }
};

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    if (argc < 4) {
        std::fprintf(stderr, "usage: forkhold EVENTS [--hold-first] -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    g_events = ::open(argv[at++], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    Tracer tracer;
    if (at < argc && std::strcmp(argv[at], "--hold-first") == 0) {
        tracer.holdNext = true;
        ++at;
    }
    if (g_events < 0 || at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc) {
        std::fprintf(stderr, "forkhold: bad arguments\n");
        return 2;
    }
    char** programArgv = argv + at + 1;

    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGUSR1);
    sigaddset(&handled, SIGUSR2);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &handled, &previous);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);

    const pid_t self = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(127);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execvp(programArgv[0], programArgv);
        std::fprintf(stderr, "forkhold: cannot run %s: %s\n", programArgv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (program < 0 || signals < 0)
        return 1;
    tracer.program = program;
    tracer.known.insert(program);
    int status = 0;
    if (::waitpid(program, &status, __WALL) != program || !WIFSTOPPED(status))
        return 1;
    ::ptrace(PTRACE_SETOPTIONS, program, nullptr,
             (void*)(long)(PTRACE_O_TRACEFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    tracer.cont(program);
    emit("started " + std::to_string(program));

    // Done once the program has ended and a held child, let go, has ended too.
    while (!tracer.programEnded || (tracer.heldChild && !tracer.childEnded)) {
        pid_t tid;
        while ((tid = ::waitpid(-1, &status, __WALL | WNOHANG)) > 0)
            tracer.onStatus(tid, status);
        if (tracer.programEnded && (!tracer.heldChild || tracer.childEnded))
            break;
        // A stop of a tracee that is not this process's child is told by SIGCHLD as well; the
        // bound only guards against a missed one.
        pollfd wake{signals, POLLIN, 0};
        if (::poll(&wake, 1, 200) <= 0)
            continue;
        signalfd_siginfo info{};
        if (::read(signals, &info, sizeof info) != sizeof info)
            continue;
        if (info.ssi_signo == SIGUSR1) {
            tracer.holdNext = true;
        } else if (info.ssi_signo == SIGUSR2 && tracer.heldThread && !tracer.killAsked) {
            tracer.killAsked = true;
            ::kill(program, SIGKILL);
        }
    }
    return 0;
}
