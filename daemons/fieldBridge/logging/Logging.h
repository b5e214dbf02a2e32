#pragma once
// The process-wide logger: console lines on standard output and one datagram per message to
// the log relay, behind one multi logger.

#include "interfaces/ILogger.h"

#include <netinet/in.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fieldbridge::logging {

// The configured level number; info until ReadLoggerConfig sets it.
extern std::atomic<int> LogLevel;

// Reads `loggerConfig.level` of "config.yaml" in the working directory into LogLevel.
void ReadLoggerConfig();
// The level a configured text selects ("debug", "warn", "error", "fatal"; else info).
fieldbridge::LogLevel levelFromText(std::string text);

class ConsoleLogger : public ILogger
{
public:
    // Copies the level at this moment.
    void Init() override;
    bool enabled(fieldbridge::LogLevel level) const override;
    // Fatal ends the process with status 1 after the line; panic aborts it.
    void write(fieldbridge::LogLevel level, const std::string& message) override;

    // The console line without its line break, for a time given as local milliseconds.
    static std::string line(fieldbridge::LogLevel level, const std::string& message, long long epochMs);

private:
    int m_level = int(fieldbridge::LogLevel::Info);
    std::mutex m_lock;
};

class DltLogger : public ILogger
{
public:
    struct Config
    {
        std::string url;
    };

    // Reads `dltUdpAdapterConfig.url` and resolves it; the lines go straight to stdout.
    void Init() override;
    bool enabled(fieldbridge::LogLevel level) const override;
    void write(fieldbridge::LogLevel level, const std::string& message) override;

    // "FLBR;FLBR;<word>;<text>".
    static std::string datagram(fieldbridge::LogLevel level, const std::string& message);
    const std::optional<sockaddr_storage>& address() const { return m_addr; }

    Config loadConfig() const;

private:
    std::optional<sockaddr_storage> m_addr;
    socklen_t m_addrLength = 0;
};

class MultiLogger : public ILogger
{
public:
    // Replaces the list and calls each logger's Init in order.
    void Init(std::initializer_list<ILogger*> loggers);
    void Init() override {}
    bool enabled(fieldbridge::LogLevel level) const override;
    void write(fieldbridge::LogLevel level, const std::string& message) override;

private:
    std::vector<ILogger*> m_loggers;
};

// The one logger the whole server writes to.
MultiLogger& Logger();

} // namespace fieldbridge::logging

namespace fieldbridge {
using logging::Logger;
}
