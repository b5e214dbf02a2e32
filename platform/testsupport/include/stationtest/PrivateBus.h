#pragma once

#include <QString>

#include <sys/types.h>

namespace stationtest {

// A dbus-daemon of our own on a socket inside a directory, open to every user and name.
class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon with its socket at <dir>/system_bus_socket2 and waits until it
    // accepts connections. Exports STATION_BUS_ADDRESS when asked to.
    bool start(const QString& dir, bool exportAddress = true, QString* error = nullptr);
    void stop();
    bool isRunning() const;

    QString address() const { return m_address; }
    QString socketPath() const { return m_socket; }
    pid_t pid() const { return m_pid; }

private:
    QString m_address;
    QString m_socket;
    pid_t m_pid = -1;
};

} // namespace stationtest
