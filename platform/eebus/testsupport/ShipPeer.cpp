#include "ShipPeer.h"

#include "stationtest/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace eebustest {

using json = nlohmann::json;

LineProcess::~LineProcess()
{
    stop();
}

bool LineProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    if (m_pid > 0 || argv.empty())
        return false;
    finish(); // the reader of an earlier run that ended by itself
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    m_stdin = in[1];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    m_status = -2;
    m_reader = std::thread([this, fd = out[0]] { readLoop(fd); });
    return true;
}

void LineProcess::readLoop(int fd)
{
    std::string pending;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(pending.substr(0, end));
                m_taken.push_back(false);
            }
            m_changed.notify_all();
            pending.erase(0, end + 1);
        }
    }
    ::close(fd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool LineProcess::write(const std::string& line)
{
    if (m_stdin < 0)
        return false;
    const std::string text = line + "\n";
    return ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> LineProcess::waitLine(const std::function<bool(const std::string&)>& match, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t seen = 0;
    std::optional<std::string> found;
    m_changed.wait_until(lock, deadline, [&] {
        for (; seen < m_lines.size(); ++seen)
            if (!m_taken[seen] && match(m_lines[seen])) {
                m_taken[seen] = true;
                found = m_lines[seen];
                return true;
            }
        return m_ended;
    });
    return found;
}

std::vector<std::string> LineProcess::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int LineProcess::waitExit(int timeoutMs)
{
    if (m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
            return m_status;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline)
            return -2;
        ::usleep(5000);
    }
}

int LineProcess::stop(int timeoutMs)
{
    if (m_pid > 0) {
        stationtest::signalChild(m_pid, SIGTERM);
        if (waitExit(timeoutMs) == -2)
            return kill();
    }
    return finish();
}

int LineProcess::kill()
{
    if (m_pid > 0) {
        stationtest::signalChild(m_pid, SIGKILL);
        waitExit(5000);
    }
    return finish();
}

int LineProcess::finish()
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    return m_status;
}

bool ShipPeer::start(const std::vector<std::string>& arguments, const std::vector<std::string>& prefix)
{
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string root = source ? source : ".";
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"node", root + "/platform/sim/shippeer/shippeer.js"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return LineProcess::start(argv, {"NODE_PATH=" + root + "/platform/npm/node_modules"});
}

std::optional<json> ShipPeer::waitEvent(const std::string& event, const std::function<bool(const json&)>& match,
                                        int timeoutMs)
{
    std::optional<json> found;
    waitLine(
        [&](const std::string& line) {
            json parsed = json::parse(line, nullptr, false);
            if (!parsed.is_object() || parsed.value("event", "") != event || (match && !match(parsed)))
                return false;
            found = std::move(parsed);
            return true;
        },
        timeoutMs);
    return found;
}

std::vector<json> ShipPeer::events(const std::string& event) const
{
    std::vector<json> out;
    for (const std::string& line : lines()) {
        json parsed = json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.value("event", "") == event)
            out.push_back(std::move(parsed));
    }
    return out;
}

std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

bool ownNetworkNamespace()
{
    return commandOutput("ip -o link show | cut -d: -f2") == " lo\n";
}

namespace {
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '-'))
        text.pop_back();
    return text;
}
} // namespace

PemCredentials makePemCredentials(const std::string& directory, const std::string& name)
{
    PemCredentials out;
    out.certificateFile = directory + "/" + name + ".crt";
    out.keyFile = directory + "/" + name + ".key";
    const mode_t previous = ::umask(077);
    commandOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" + name
        + " -keyout " + out.keyFile + " -out " + out.certificateFile + " 2>/dev/null");
    ::umask(previous);
    // SHA-1 of the P-256 public key's 65 bytes: the last ones of the key's DER.
    out.ski = trimmed(commandOutput("openssl x509 -in " + out.certificateFile
                  + " -noout -pubkey 2>/dev/null | openssl pkey -pubin -outform DER 2>/dev/null | tail -c 65 | sha1sum"
                  + " | cut -d' ' -f1"));
    if (out.ski.size() != 40)
        out.ski.clear();
    return out;
}

} // namespace eebustest
