#include "AvahiDaemon.h"

#include "stationtest/Process.h"

#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace eebustest {

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::string& output)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitForText(const std::string& path, const std::string& needle, std::string* line = nullptr)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = readFile(path);
        const size_t at = text.find(needle);
        if (at != std::string::npos) {
            if (line)
                *line = text.substr(at, text.find('\n', at) - at);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    stationtest::signalChild(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

AvahiDaemon::~AvahiDaemon() { stop(); }

bool AvahiDaemon::start()
{
    char pattern[] = "/tmp/avahi-fixture-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    m_directory = pattern;
    if (std::system("ip link set lo multicast on") != 0)
        return false;
    m_bus = spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + m_directory + "/bus",
                   "--print-address"},
                  m_directory + "/bus.log");
    if (!waitForText(m_directory + "/bus.log", "unix:path=", &m_busAddress))
        return false;
    std::ofstream(m_directory + "/avahi.conf") << "[server]\nhost-name=shiptest\nuse-ipv4=yes\nuse-ipv6=yes\n"
                                                  "allow-interfaces=lo\nenable-dbus=yes\nratelimit-interval-usec=0\n"
                                                  "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                                                  "publish-workstation=no\n";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.c_str(), 1);
    // In a mount namespace of its own: a runtime directory (pid file) of its own, and the
    // avahi user as our own uid so that it can own that directory also in a user namespace.
    // A machine whose avahi-daemon never ran has no /run/avahi-daemon to mount over.
    const std::string& d = m_directory;
    const std::string script = "sed 's/^avahi:x:[0-9]*:[0-9]*:/avahi:x:0:0:/' /etc/passwd > " + d + "/passwd"
                               + " && sed 's/^avahi:x:[0-9]*:/avahi:x:0:/' /etc/group > " + d + "/group"
                               + " && mount --bind " + d + "/passwd /etc/passwd && mount --bind " + d
                               + "/group /etc/group && mkdir -p /run/avahi-daemon && mount -t tmpfs none /run/avahi-daemon"
                               + " && exec avahi-daemon -f " + d + "/avahi.conf --no-drop-root --no-chroot --no-rlimits";
    m_daemon = spawn({"unshare", "-m", "sh", "-c", script}, m_directory + "/avahi.log");
    return waitForText(m_directory + "/avahi.log", "Server startup complete");
}

void AvahiDaemon::stop()
{
    end(m_daemon);
    end(m_bus);
    if (!m_directory.empty()) {
        std::system(("rm -rf " + m_directory).c_str());
        m_directory.clear();
    }
}

} // namespace eebustest
