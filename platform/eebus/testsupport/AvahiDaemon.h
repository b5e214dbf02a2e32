#pragma once
// An avahi-daemon of the test's own: its own bus (as the system bus of this process), its own
// runtime directory, serving the loopback interface of the test's network namespace. Run
// only inside one (NETNS): it switches multicast on for lo.

#include <string>
#include <sys/types.h>

namespace eebustest {

class AvahiDaemon
{
public:
    AvahiDaemon() = default;
    ~AvahiDaemon();
    AvahiDaemon(const AvahiDaemon&) = delete;
    AvahiDaemon& operator=(const AvahiDaemon&) = delete;

    // True once the daemon reported its start; DBUS_SYSTEM_BUS_ADDRESS then names its bus.
    bool start();
    void stop();
    const std::string& busAddress() const { return m_busAddress; }

private:
    std::string m_directory;
    std::string m_busAddress;
    pid_t m_bus = -1;
    pid_t m_daemon = -1;
};

} // namespace eebustest
