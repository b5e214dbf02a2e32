#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace stationtest {

// Starts a program that dies with the test binary (PR_SET_PDEATHSIG), so a crashed test
// leaves no daemon behind. Output goes to outputFile when given. Returns the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile = {},
            const std::vector<std::string>& extraEnv = {});

// Sends the signal and waits up to timeoutMs; returns the exit status (128 + n for a
// death by signal n), or -1 when it had to be killed. A pid that is no child of this process
// (or one already reaped) is never signalled: -1.
int stop(pid_t pid, int signalNumber, int timeoutMs);

// Sends the signal to a child of this process that still runs: its pid cannot belong to
// another process before its status is taken. False for any other pid (an ended or reaped
// child, a stranger), which is then left alone.
bool signalChild(pid_t pid, int signalNumber);

// A process held by a pidfd, taken while it was the child of a known parent (a pid read from a
// file or from another process is checked so): its signals and the wait for its end reach that
// process only, however long after and whoever has its pid by then.
class HeldProcess
{
public:
    HeldProcess() = default;
    // The process of the pid if it is a child of `parent` now, else an empty one.
    static HeldProcess childOf(pid_t parent, pid_t pid);
    ~HeldProcess();
    HeldProcess(HeldProcess&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_pid(other.m_pid), m_name(std::move(other.m_name))
    {
    }
    HeldProcess& operator=(HeldProcess&& other) noexcept;
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    explicit operator bool() const { return m_fd >= 0; }
    pid_t pid() const { return m_pid; }
    // Its command name ("comm") as it was when it was taken.
    const std::string& name() const { return m_name; }
    bool running() const;
    // False once it has ended (or for an empty one): nothing else is signalled.
    bool signal(int signalNumber) const;
    // Waits up to timeoutMs (scaled) for its end; true once it has ended.
    bool waitEnd(int timeoutMs) const;

private:
    int m_fd = -1;
    pid_t m_pid = -1;
    std::string m_name;
};

// Every descendant of `ancestor` now (its children, theirs, ...), each held.
std::vector<HeldProcess> heldDescendants(pid_t ancestor);

// The parent of the process from /proc, -1 when it is gone.
pid_t parentOf(pid_t pid);

// Waits up to timeoutMs for the process to end by itself; -2 while it still runs.
int waitExit(pid_t pid, int timeoutMs);

// True while the child runs; an ended one is left for stop() or waitExit() to reap.
bool isRunning(pid_t pid);

// Kills (SIGKILL) every process this one started, directly or through its children, that still
// runs; returns how many. Each that would have outlived this process is named on stderr: peers
// started by QProcess or a shell, and the children of spawned ones, do not die with their parent
// by themselves. Safe in a signal handler: /proc is read by plain system calls into fixed
// buffers.
int endDescendants();

// Ends the descendants when the binary ends: after main, and on a crash, an abort, SIGTERM or
// SIGINT (the signal is raised again afterwards). The test main and the benchmarks call it.
void endDescendantsAtExit();

// The process's resident memory (VmRSS) in KiB; 0 when it cannot be read.
long residentKiB(pid_t pid);
// A "Name:   N kB" line of /proc/<pid>/status (field with its colon), 0 when unread.
long statusKiB(pid_t pid, const std::string& field);

// True in a build with AddressSanitizer or ThreadSanitizer: they hold freed memory back (the
// quarantine, the shadow), so a bound on resident growth says nothing there.
bool residentBoundsUnchecked();

// A TCP port that was free a moment ago on 127.0.0.1.
int freePort();

// How many listening TCP sockets (IPv4 and IPv6) on the port the owner holds itself, or any
// process when the owner is 0: a server that bound a port from freePort() shows with it that
// no other process took it.
int listeningSockets(int port, pid_t owner = 0);

// Connections to the port that wait in a listening socket's queue, not yet accepted.
long pendingConnections(int port);

} // namespace stationtest
