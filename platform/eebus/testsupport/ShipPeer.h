#pragma once
// Programs driven by their lines: the SHIP test peer (platform/sim/shippeer, an energy manager
// on node) with its JSON events and commands, and the shipdevice program. Both die with the
// test binary.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace eebustest {

// A child process with its stdin written and its stdout read line by line (stderr passes).
class LineProcess
{
public:
    LineProcess() = default;
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    bool write(const std::string& line);
    // The first line not taken before that matches; it is taken.
    std::optional<std::string> waitLine(const std::function<bool(const std::string&)>& match, int timeoutMs = 15000);
    std::vector<std::string> lines() const;
    // SIGTERM, then SIGKILL after timeoutMs; the exit status (128 + n for a signal n). Once
    // stopped (or killed) it may be started again; the earlier lines stay, taken as they were.
    int stop(int timeoutMs = 5000);
    // SIGKILL at once, as a crash; the exit status.
    int kill();
    // Waits for the process to end by itself; -2 while it runs.
    int waitExit(int timeoutMs);
    pid_t pid() const { return m_pid; }

private:
    void readLoop(int fd);
    // Closes stdin and waits for the reader once the process ended; the exit status.
    int finish();

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_status = -2;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<bool> m_taken;
    bool m_ended = false;
};

// The node SHIP peer. Its arguments as in shippeer.js (--cert, --key, --serve/--connect, ...);
// the prefix is a command it runs under (one that enters another network namespace).
class ShipPeer : public LineProcess
{
public:
    bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& prefix = {});
    bool command(const nlohmann::json& command) { return write(command.dump()); }
    // The first event of that name (not taken before) that the predicate accepts.
    std::optional<nlohmann::json> waitEvent(const std::string& event,
                                            const std::function<bool(const nlohmann::json&)>& match = {},
                                            int timeoutMs = 15000);
    // Every event of that name seen so far, taken or not.
    std::vector<nlohmann::json> events(const std::string& event) const;
};

// What the shell command printed on stdout.
std::string commandOutput(const std::string& command);
// A network namespace of the test's own has lo and nothing else.
bool ownNetworkNamespace();

// Credentials as PEM files made by "openssl req" (self-signed P-256), key file 0600.
struct PemCredentials
{
    std::string certificateFile;
    std::string keyFile;
    std::string ski;
};
// Writes into the directory with the name as file stem; empty SKI on failure.
PemCredentials makePemCredentials(const std::string& directory, const std::string& name);

} // namespace eebustest
