#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <string>
#include <vector>

namespace stationtest {

// Runs a daemon binary with the test's environment (scratch root, private bus, private DLT),
// waits for its bus name, stops it with a signal and reports how it ended.
class DaemonRunner
{
public:
    DaemonRunner(QString program, QStringList arguments = {});
    ~DaemonRunner();
    DaemonRunner(const DaemonRunner&) = delete;
    DaemonRunner& operator=(const DaemonRunner&) = delete;

    // Extra "NAME=value" entries for the daemon's environment.
    void addEnvironment(const QString& assignment);
    bool start();
    bool isRunning() const;
    pid_t pid() const { return m_pid; }

    // Waits until the name is owned on the private bus (STATION_BUS_ADDRESS).
    bool waitForBusName(const QString& name, int timeoutMs = 10000) const;
    // Sends SIGTERM (or the given signal) and returns the exit status; -1 when it had to
    // be killed after timeoutMs.
    int terminate(int signalNumber = 15, int timeoutMs = 10000);
    // Waits for the daemon to end on its own; -2 while it still runs.
    int waitForExit(int timeoutMs);
    // Everything the daemon wrote to stdout and stderr so far.
    QString output() const;

private:
    QString m_program;
    QStringList m_arguments;
    std::vector<std::string> m_env;
    QString m_outputFile;
    pid_t m_pid = -1;
    int m_exitStatus = -2;
};

// The path of a built program, from STATION_BINARY_DIR (set by ctest) and its build folder.
QString builtProgram(const QString& relativePath);

// True when the name is owned on the private bus right now.
bool busNameOwned(const QString& name);

} // namespace stationtest
