#include "station/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace station {

namespace {

// A plain decimal number without sign, blanks or leading zero, of at most `digits` digits:
// the form the service manager writes. Anything else is libsystemd's to judge.
bool plainDecimal(const char* text, std::size_t digits, std::uint64_t& value)
{
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > digits || text[0] == '0')
        return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + std::uint64_t(text[i] - '0');
    }
    return true;
}

} // namespace

int watchdogEnabled(bool unsetEnvironment, std::uint64_t* usec)
{
    const char* period = std::getenv("WATCHDOG_USEC");
    if (!period) {
        // libsystemd clears the owner too, though the period is not set.
        if (unsetEnvironment)
            ::unsetenv("WATCHDOG_PID");
        return 0;
    }
    const char* pid = std::getenv("WATCHDOG_PID");
    std::uint64_t value = 0;
    std::uint64_t owner = 0;
    // 19 digits stay below the unset marker (all bits set); 9 below the largest pid.
    if (!plainDecimal(period, 19, value) || (pid && !plainDecimal(pid, 9, owner)))
        return sd_watchdog_enabled(unsetEnvironment ? 1 : 0, usec);
    int result = 1;
    if (pid && owner != std::uint64_t(::getpid()))
        result = 0;
    else if (usec)
        *usec = value;
    if (unsetEnvironment) {
        ::unsetenv("WATCHDOG_USEC");
        if (pid)
            ::unsetenv("WATCHDOG_PID");
    }
    return result;
}

int notifyServiceManager(const char* state)
{
    if (!state)
        return -EINVAL;
    const char* address = std::getenv("NOTIFY_SOCKET");
    if (!address)
        return 0;
    sockaddr_un target = {};
    target.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(address);
    // A path or an abstract name that fits; other kinds of address go to libsystemd.
    if ((address[0] != '/' && address[0] != '@') || length < 2 || length >= sizeof(target.sun_path))
        return sd_notify(0, state);
    std::memcpy(target.sun_path, address, length);
    socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length + 1);
    if (address[0] == '@') {
        target.sun_path[0] = '\0';
        size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    iovec part = {const_cast<char*>(state), std::strlen(state)};
    msghdr message = {};
    message.msg_name = &target;
    message.msg_namelen = size;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const int result = ::sendmsg(fd, &message, MSG_NOSIGNAL) >= 0 ? 1 : -errno;
    ::close(fd);
    return result;
}

} // namespace station
