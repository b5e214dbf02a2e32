#pragma once
// A program run under the forkhold tracer, which holds it at a fork as a debugger would: the
// forking thread stopped at the fork, the new child stopped before it runs. The test kills the
// program there and watches the child, which stays traced, so it never outlives the test.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <string>
#include <vector>

namespace stationtest {

class ForkHold
{
public:
    // holdFirst: the program's first fork is held; else the one after holdNextFork().
    ForkHold(QString program, QStringList arguments = {}, bool holdFirst = false);
    // Stops the tracer, which takes the program and a child it still traces along.
    ~ForkHold();
    ForkHold(const ForkHold&) = delete;
    ForkHold& operator=(const ForkHold&) = delete;

    // Extra "NAME=value" entries for the program's environment.
    void addEnvironment(const QString& assignment);
    // True once the program runs under the tracer.
    bool start(int timeoutMs = 10000);
    void holdNextFork();
    // True once a fork is held.
    bool waitHeld(int timeoutMs);
    pid_t heldChild() const;
    // Kills the held program with SIGKILL and lets the child go on; the program's exit status,
    // or -1 when it was not seen to end.
    int killHeld(int timeoutMs);
    // The let-go child's exit status once it has ended, -2 while it runs.
    int waitChildEnded(int timeoutMs);
    // The child's state and where it waits ("S eventfd_read"), for a failure's text.
    QString childState() const;
    // The program's output and the tracer's.
    QString output() const;

private:
    // The value after the event's name on its first line, or empty.
    QString event(const QString& name) const;

    QString m_program;
    QStringList m_arguments;
    bool m_holdFirst;
    std::vector<std::string> m_env;
    QString m_eventsFile;
    QString m_outputFile;
    pid_t m_tracer = -1;
};

} // namespace stationtest
