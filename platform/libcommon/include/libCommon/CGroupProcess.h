#pragma once
// A QProcess whose program leads a process group of its own, so that stopping it stops what
// it started as well: the commands of a shell script, or the one a sudo runs.

#include "libCommon/CForkedProcess.h"

namespace libCommon {

class CGroupProcess : public CForkedProcess
{
public:
    using CForkedProcess::CForkedProcess;

    // SIGKILL to the program's whole group; the program is then reaped as after kill().
    void killGroup();

protected:
    void setupChildProcess() override;
};

} // namespace libCommon
