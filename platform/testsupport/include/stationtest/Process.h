#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace stationtest {

// Starts a program that dies with the test binary (PR_SET_PDEATHSIG), so a crashed test
// leaves no daemon behind. Output goes to outputFile when given. Returns the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile = {},
            const std::vector<std::string>& extraEnv = {});

// Sends the signal and waits up to timeoutMs; returns the exit status (128 + n for a
// death by signal n), or -1 when it had to be killed.
int stop(pid_t pid, int signalNumber, int timeoutMs);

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
