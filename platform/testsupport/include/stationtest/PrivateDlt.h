#pragma once

#include <QString>

#include <sys/types.h>

namespace stationtest {

// A dlt-daemon of our own: its FIFOs in a directory (DLT_PIPE_DIR), its TCP port free.
// Without a daemon, every process that logs through libdlt waits about 10 s at exit.
class PrivateDlt
{
public:
    PrivateDlt() = default;
    ~PrivateDlt();
    PrivateDlt(const PrivateDlt&) = delete;
    PrivateDlt& operator=(const PrivateDlt&) = delete;

    // extraConfig lines are appended to the daemon's configuration (e.g. "ContextLogLevel = 4").
    // Exports DLT_PIPE_DIR and DLT_DAEMON_TCP_PORT when asked to. Returns once the daemon
    // listens on its port, so a reader may connect at once.
    bool start(const QString& dir, const QString& extraConfig = {}, bool exportEnv = true,
               QString* error = nullptr);
    void stop();

    QString pipeDir() const { return m_dir; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    QString m_dir;
    int m_port = -1;
    pid_t m_pid = -1;
};

} // namespace stationtest
