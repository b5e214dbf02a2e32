#include "modbusregisters/HeldLimit.h"

#include "logging/Logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace fieldbridge {

HeldLimit& HeldLimitFile()
{
    static HeldLimit held;
    return held;
}

std::string HeldLimit::text(const HeldLimitState& state)
{
    return "timeout=" + std::to_string(state.timeout) + " failSafe=" + std::to_string(state.failSafe)
           + " limit=" + (state.limit ? std::to_string(*state.limit) : std::string("none")) + "\n";
}

std::optional<HeldLimitState> HeldLimit::parse(const std::string& text)
{
    const auto number = [](const std::string& word, const char* key, std::uint16_t& out) {
        const std::string prefix = std::string(key) + "=";
        if (word.compare(0, prefix.size(), prefix) != 0 || word.size() == prefix.size() || word.size() > prefix.size() + 5)
            return false;
        unsigned long value = 0;
        for (std::size_t i = prefix.size(); i < word.size(); ++i) {
            if (word[i] < '0' || word[i] > '9')
                return false;
            value = value * 10 + unsigned(word[i] - '0');
        }
        if (value > 65535)
            return false;
        out = std::uint16_t(value);
        return true;
    };
    std::istringstream words(text);
    std::string timeout, failSafe, limit, rest;
    if (!(words >> timeout >> failSafe >> limit) || (words >> rest))
        return std::nullopt;
    HeldLimitState state;
    if (!number(timeout, "timeout", state.timeout) || !number(failSafe, "failSafe", state.failSafe))
        return std::nullopt;
    if (limit != "limit=none") {
        std::uint16_t value = 0;
        if (!number(limit, "limit", value))
            return std::nullopt;
        state.limit = value;
    }
    return state;
}

std::optional<HeldLimitState> HeldLimit::enable(const std::string& file)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_file = file;
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (!in)
        return std::nullopt;
    char buffer[128];
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, in);
    std::fclose(in);
    const std::optional<HeldLimitState> state = parse(std::string(buffer, size));
    if (!state) {
        Logger().Error("Held current limit unreadable, ignored: ", file);
        return std::nullopt;
    }
    m_armed = true;
    m_state = *state;
    return state;
}

void HeldLimit::armed(std::uint16_t timeout, std::uint16_t failSafe)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_armed = true;
    m_state.timeout = timeout;
    m_state.failSafe = failSafe;
    store();
}

void HeldLimit::published(double amperes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.limit = std::uint16_t(std::lround(amperes * 10.0));
    if (m_armed)
        store();
}

void HeldLimit::store()
{
    if (m_file.empty())
        return;
    if (!m_armed || m_state.timeout == 0) {
        if (::unlink(m_file.c_str()) != 0 && errno != ENOENT)
            Logger().Error("Held current limit not removed: ", std::strerror(errno));
        return;
    }
    // A crash amid the write leaves the previous file whole.
    const std::string next = m_file + ".new";
    const std::string content = text(m_state);
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    if (fd >= 0)
        ::close(fd);
    if (!written || ::rename(next.c_str(), m_file.c_str()) != 0)
        Logger().Error("Held current limit not kept: ", std::strerror(errno));
}

} // namespace fieldbridge
