#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <string>
#include <vector>

namespace stationtest {

// Runs a daemon binary with the test's environment (scratch root, private bus, private DLT),
// waits for its bus name, stops it with a signal and reports how it ended. A daemon that ends
// before it is stopped or waited for is named with its status and last lines at the test's
// first failure (the test main installs the listener), so a peer gone mid-suite shows why.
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
    // "<program> (pid N) ended ... with status S" and the last lines of its output, when it
    // ended before terminate() or waitForExit(); empty while it runs or after an asked end.
    QString unexpectedEnd(int lastLines = 30) const;

private:
    // Takes the exit status once the process has ended; true while it runs.
    bool poll() const;

    QString m_program;
    QStringList m_arguments;
    std::vector<std::string> m_env;
    QString m_outputFile;
    pid_t m_pid = -1;
    mutable int m_exitStatus = -2;
    // terminate() or waitForExit() was called: the end is the test's own.
    bool m_endAsked = false;
};

// Prints every running DaemonRunner's unexpected end once, at the first failed assertion of a
// test; the test main appends it to gtest's listeners.
void reportUnexpectedDaemonEnds();

// The path of a built program, from STATION_BINARY_DIR (set by ctest) and its build folder.
QString builtProgram(const QString& relativePath);

// True when the name is owned on the private bus right now.
bool busNameOwned(const QString& name);

} // namespace stationtest
