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

bool isRunning(pid_t pid);

// The process's resident memory (VmRSS) in KiB; 0 when it cannot be read.
long residentKiB(pid_t pid);

// A TCP port that was free a moment ago on 127.0.0.1.
int freePort();

} // namespace stationtest
