#include "libCommon/CGroupProcess.h"

#include <csignal>
#include <unistd.h>

namespace libCommon {

void CGroupProcess::killGroup()
{
    const qint64 pid = processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    kill();
}

void CGroupProcess::setupChildProcess()
{
    // In the child, before its program: only what is safe after fork.
    CForkedProcess::setupChildProcess();
    ::setpgid(0, 0);
}

} // namespace libCommon
