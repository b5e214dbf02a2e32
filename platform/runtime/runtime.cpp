/*
 * Resolves the station's paths and bus address from the environment, and creates or narrows files
 * to owner-only access. Nothing is cached: a changed variable takes effect at the next call.
 * busAddress() and path() both build on root(), while makePrivateFile() goes through
 * openPrivateFile().
 */
#include "station/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace station {

namespace {
std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
} // namespace

std::string root()
{
    std::string r = env("STATION_ROOT");
    // "/tmp/st-a//" becomes "/tmp/st-a"; the loop leaves a lone "/", which is then cleared so that
    // path() does not yield "//proc/meminfo".
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    if (r == "/")
        r.clear();
    return r;
}

std::string path(const std::string& fixed)
{
    if (fixed.empty() || fixed.front() != '/')
        return fixed;
    return root() + fixed;
}

std::string busAddress()
{
    std::string address = env("STATION_BUS_ADDRESS");
    if (!address.empty())
        return address;
    const std::string r = root();
    if (r.empty())
        return kDefaultBusAddress;
    return "unix:path=" + r + "/tmp/system_bus_socket2";
}

bool busAddressUsable(const std::string& address, std::string* reason)
{
    static const std::string prefix = "unix:path=";
    if (address.compare(0, prefix.size(), prefix) != 0)
        return true;
    std::string socketPath = address.substr(prefix.size());
    const auto comma = socketPath.find(',');
    if (comma != std::string::npos)
        socketPath.resize(comma);
    // One byte is kept for the terminating NUL: Linux has 108 bytes in sun_path, so 107 remain.
    const std::size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    if (socketPath.size() <= limit)
        return true;
    if (reason)
        *reason = "socket path of " + std::to_string(socketPath.size()) + " bytes exceeds the limit of "
                  + std::to_string(limit) + ": " + socketPath;
    return false;
}

int openPrivateFile(const std::string& file, int flags)
{
    // open() takes the umask off the mode, and keeps the mode of a file that exists: the
    // mode is set on the descriptor either way.
    const int fd = ::open(file.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        // close() may overwrite errno, and the caller is to see why fchmod() failed.
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

bool makePrivateFile(const std::string& file)
{
    // Without O_TRUNC, so a store that exists keeps its content.
    const int fd = openPrivateFile(file, O_RDONLY);
    return fd >= 0 && ::close(fd) == 0;
}

bool narrowToPrivate(const std::string& file)
{
    return ::chmod(file.c_str(), kPrivateFileMode) == 0 || errno == ENOENT;
}

} // namespace station
