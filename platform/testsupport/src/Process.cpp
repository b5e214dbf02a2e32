#include "stationtest/Process.h"
#include "stationtest/TimeoutScale.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace stationtest {

namespace {
// Children of spawn: they die with this process by themselves (PR_SET_PDEATHSIG).
constexpr int kMaxSpawned = 4096;
pid_t g_spawned[kMaxSpawned];
std::atomic<int> g_spawnedCount{0};

bool spawnedHere(pid_t pid)
{
    const int count = std::min(g_spawnedCount.load(), kMaxSpawned);
    for (int i = 0; i < count; ++i)
        if (g_spawned[i] == pid)
            return true;
    return false;
}
} // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::string& outputFile,
            const std::vector<std::string>& extraEnv)
{
    if (argv.empty())
        return -1;
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& extra : extraEnv)
            overridden = overridden || extra.compare(0, name.size() + 1, name + "=") == 0;
        if (!overridden)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) {
        const int slot = g_spawnedCount.fetch_add(1);
        if (pid > 0 && slot < kMaxSpawned)
            g_spawned[slot] = pid;
        return pid;
    }

    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    if (!outputFile.empty()) {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

int waitExit(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled(timeoutMs));
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            return -1;
        }
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool signalChild(pid_t pid, int signalNumber)
{
    // A child not yet reaped holds its pid (an ended one as a zombie), so the kill after this
    // look reaches it; waitid fails for any pid that is not a child of this process.
    siginfo_t info{};
    return pid > 0 && ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0
           && ::kill(pid, signalNumber) == 0;
}

int stop(pid_t pid, int signalNumber, int timeoutMs)
{
    if (pid <= 0)
        return -1;
    signalChild(pid, signalNumber);
    const int status = waitExit(pid, timeoutMs);
    if (status != -2)
        return status;
    signalChild(pid, SIGKILL);
    waitExit(pid, 2000);
    return -1;
}

bool isRunning(pid_t pid)
{
    // Looks without reaping: an ended child stays a zombie, so its pid is not handed to another
    // process before stop() or waitExit() takes its status (a signal to it then goes nowhere).
    siginfo_t info{};
    return pid > 0 && ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

namespace {

constexpr int kMaxProcesses = 8192;

struct ProcessEntry
{
    pid_t pid;
    pid_t parent;
    char name[32];
};

// Static: no allocation, so that a crash handler can use it.
ProcessEntry g_processes[kMaxProcesses];

void writeText(const char* text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void writeNumber(long n)
{
    char digits[24];
    int i = int(sizeof digits);
    digits[--i] = '\0';
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && i > 0);
    writeText(digits + i);
}

// "pid (name) state ppid ...": the name may hold spaces and parentheses, so the last ')' ends it.
bool readStat(pid_t pid, ProcessEntry& entry)
{
    char path[40] = "/proc/";
    char number[24];
    int n = 0;
    for (long v = pid; v > 0; v /= 10)
        number[n++] = char('0' + v % 10);
    int at = 6;
    while (n > 0)
        path[at++] = number[--n];
    std::memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open || close[1] == '\0' || close[2] == '\0')
        return false;
    const size_t length = std::min<size_t>(size_t(close - open - 1), sizeof entry.name - 1);
    std::memcpy(entry.name, open + 1, length);
    entry.name[length] = '\0';
    // A zombie has ended already: it only waits for its parent.
    if (close[2] == 'Z' || close[2] == 'X')
        return false;
    entry.pid = pid;
    entry.parent = pid_t(std::strtol(close + 4, nullptr, 10));
    return true;
}

struct LinuxDirent
{
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

int listProcesses()
{
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    int count = 0;
    alignas(8) char buffer[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* d = reinterpret_cast<const LinuxDirent*>(buffer + at);
            at += d->length;
            pid_t pid = 0;
            const char* c = d->name;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c == '\0' && pid > 0 && count < kMaxProcesses && readStat(pid, g_processes[count]))
                ++count;
        }
    }
    ::close(dir);
    return count;
}

void onFatalSignal(int signalNumber)
{
    endDescendants();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void endAtExit()
{
    endDescendants();
}

} // namespace

int endDescendants()
{
    const int count = listProcesses();
    // The whole tree is marked before anything is killed, so no child is reparented meanwhile;
    // /proc does not always list a parent before its children, so marking repeats until stable.
    static bool ours[kMaxProcesses];
    const pid_t self = ::getpid();
    for (int i = 0; i < count; ++i)
        ours[i] = g_processes[i].parent == self;
    for (bool grown = true; grown;) {
        grown = false;
        for (int i = 0; i < count; ++i) {
            if (ours[i])
                continue;
            for (int j = 0; j < count; ++j) {
                if (ours[j] && g_processes[j].pid == g_processes[i].parent) {
                    ours[i] = grown = true;
                    break;
                }
            }
        }
    }
    int ended = 0;
    for (int i = 0; i < count; ++i) {
        if (!ours[i] || ::kill(g_processes[i].pid, SIGKILL) != 0)
            continue;
        ++ended;
        // Those would have died with this process anyway: no stray to name.
        if (g_processes[i].parent == self && spawnedHere(g_processes[i].pid))
            continue;
        writeText("[stationtest] ended a process left running: ");
        writeText(g_processes[i].name);
        writeText(" (pid ");
        writeNumber(g_processes[i].pid);
        writeText(")\n");
    }
    // Our own children are reaped; grandchildren go to their new parent.
    for (int i = 0; i < count; ++i)
        if (ours[i] && g_processes[i].parent == self)
            ::waitpid(g_processes[i].pid, nullptr, 0);
    return ended;
}

void endDescendantsAtExit()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(endAtExit);
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT})
        ::sigaction(signalNumber, &action, nullptr);
}

pid_t parentOf(pid_t pid)
{
    ProcessEntry entry{};
    return pid > 0 && readStat(pid, entry) ? entry.parent : -1;
}

HeldProcess HeldProcess::childOf(pid_t parent, pid_t pid)
{
    HeldProcess held;
    if (pid <= 0 || parent <= 0)
        return held;
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return held;
    // Looked at once the pidfd is open: it holds the process that has the pid now, and that one
    // must be the parent's child (running: a zombie is read as gone).
    ProcessEntry entry{};
    if (!readStat(pid, entry) || entry.parent != parent) {
        ::close(fd);
        return held;
    }
    held.m_fd = fd;
    held.m_pid = pid;
    held.m_name = entry.name;
    return held;
}

HeldProcess::~HeldProcess()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = other.m_pid;
        m_name = std::move(other.m_name);
    }
    return *this;
}

bool HeldProcess::running() const
{
    return m_fd >= 0 && !waitEnd(0);
}

bool HeldProcess::signal(int signalNumber) const
{
    return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, signalNumber, nullptr, 0) == 0;
}

bool HeldProcess::waitEnd(int timeoutMs) const
{
    if (m_fd < 0)
        return true;
    // A pidfd reads as readable once its process has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled(timeoutMs));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_fd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(std::max<long long>(0, left.count())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::vector<HeldProcess> heldDescendants(pid_t ancestor)
{
    std::vector<HeldProcess> held;
    const int count = listProcesses();
    std::vector<pid_t> parents{ancestor};
    // Level by level: each is taken as the child of one already held.
    for (std::size_t level = 0; level < parents.size(); ++level) {
        for (int i = 0; i < count; ++i) {
            if (g_processes[i].parent != parents[level])
                continue;
            HeldProcess child = HeldProcess::childOf(parents[level], g_processes[i].pid);
            if (child) {
                parents.push_back(child.pid());
                held.push_back(std::move(child));
            }
        }
    }
    return held;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

namespace {
struct Listener
{
    std::string inode;
    long pending; // connections in the accept queue
};

std::vector<Listener> listeners(int port)
{
    std::vector<Listener> found;
    for (const char* table : {"tcp", "tcp6"}) {
        std::ifstream in(std::string("/proc/self/net/") + table);
        std::string line;
        std::getline(in, line);
        // "sl local_address rem_address st tx_queue:rx_queue tr:when retrnsmt uid timeout inode"
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::size_t colon = local.rfind(':');
            const std::size_t queueColon = queues.find(':');
            // The kernel prints the table a page at a time, so a socket opened or closed
            // meanwhile can repeat an entry: each listener counts once, by its inode.
            if (state == "0A" && colon != std::string::npos && queueColon != std::string::npos
                && std::strtol(local.c_str() + colon + 1, nullptr, 16) == port
                && std::none_of(found.begin(), found.end(), [&](const Listener& l) { return l.inode == inode; }))
                found.push_back({inode, std::strtol(queues.c_str() + queueColon + 1, nullptr, 16)});
        }
    }
    return found;
}
} // namespace

int listeningSockets(int port, pid_t owner)
{
    std::set<std::string> held;
    const std::string fdDir = "/proc/" + std::to_string(owner) + "/fd";
    if (DIR* dir = owner > 0 ? ::opendir(fdDir.c_str()) : nullptr) {
        char target[64];
        while (const dirent* entry = ::readdir(dir)) {
            const ssize_t n = ::readlink((fdDir + '/' + entry->d_name).c_str(), target, sizeof target - 1);
            if (n > 8 && std::strncmp(target, "socket:[", 8) == 0)
                held.emplace(target + 8, n - 9);
        }
        ::closedir(dir);
    }
    int count = 0;
    for (const Listener& l : listeners(port))
        count += owner <= 0 || held.count(l.inode) ? 1 : 0;
    return count;
}

long pendingConnections(int port)
{
    long pending = 0;
    for (const Listener& l : listeners(port))
        pending += l.pending;
    return pending;
}

long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

long residentKiB(pid_t pid)
{
    return statusKiB(pid, "VmRSS:");
}

bool residentBoundsUnchecked()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace stationtest
