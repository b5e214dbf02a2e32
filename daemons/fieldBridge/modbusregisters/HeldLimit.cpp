#include "modbusregisters/HeldLimit.h"

#include "logging/Logging.h"

#include <cerrno>
#include <cstring>

namespace fieldbridge {

HeldLimit& HeldLimitFile()
{
    static HeldLimit held;
    return held;
}

std::optional<HeldLimitState> HeldLimit::enable(const std::string& file)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_enabled = true;
    bool unreadable = false;
    const std::optional<HeldLimitState> state = m_file.open(file, &unreadable);
    if (unreadable)
        Logger().Error("Held current limit unreadable, ignored: ", file);
    if (!state)
        return std::nullopt;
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
    // The arming request is the first the count starts from; its own feed follows at once.
    if (m_state.lastRequest == 0)
        m_state.lastRequest = modbuswatchdog::bootClockMs();
    store();
}

void HeldLimit::published(double amperes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.limit = modbuswatchdog::tenths(amperes);
    if (m_armed)
        store();
}

void HeldLimit::fed(std::int64_t moment)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.lastRequest = moment;
    if (m_armed)
        store();
}

void HeldLimit::store()
{
    if (!m_enabled)
        return;
    if (!m_armed || m_state.timeout == 0) {
        if (!m_file.remove())
            Logger().Error("Held current limit not removed: ", std::strerror(errno));
        return;
    }
    if (!m_file.store(m_state))
        Logger().Error("Held current limit not kept: ", std::strerror(errno));
}

} // namespace fieldbridge
