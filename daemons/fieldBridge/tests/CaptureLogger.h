#pragma once
// Collects what the server logs, as (level, message) pairs, for tests that look at log lines.

#include "interfaces/ILogger.h"
#include "logging/Logging.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fieldbridgetest {

class CaptureLogger : public fieldbridge::ILogger
{
public:
    // Installs itself as the only logger of the process-wide Logger at debug level.
    CaptureLogger()
    {
        fieldbridge::logging::LogLevel = int(fieldbridge::LogLevel::Debug);
        fieldbridge::Logger().Init({this});
    }
    ~CaptureLogger() override { fieldbridge::Logger().Init({}); }

    bool enabled(fieldbridge::LogLevel) const override { return true; }
    void write(fieldbridge::LogLevel level, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.emplace_back(level, message);
    }

    std::vector<std::pair<fieldbridge::LogLevel, std::string>> lines() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    std::vector<std::string> messages(fieldbridge::LogLevel level) const
    {
        std::vector<std::string> out;
        for (const auto& [l, m] : lines())
            if (l == level)
                out.push_back(m);
        return out;
    }
    int count(const std::string& message) const
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.second == message;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<fieldbridge::LogLevel, std::string>> m_lines;
};

} // namespace fieldbridgetest
