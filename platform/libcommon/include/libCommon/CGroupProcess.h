#pragma once
// A QProcess whose program leads a process group of its own, so that stopping it stops what
// it started as well: the commands of a shell script, or the one a sudo runs.

#include <QProcess>

namespace libCommon {

class CGroupProcess : public QProcess
{
public:
    using QProcess::QProcess;

    // SIGKILL to the program's whole group; the program is then reaped as after kill().
    void killGroup();

protected:
    void setupChildProcess() override;
};

} // namespace libCommon
