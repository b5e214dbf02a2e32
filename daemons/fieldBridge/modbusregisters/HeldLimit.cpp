#include "modbusregisters/HeldLimit.h"

#include "logging/Logging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fieldbridge {

HeldLimit& HeldLimitFile()
{
    static HeldLimit held;
    return held;
}

std::optional<HeldLimitState> HeldLimit::enable(const std::string& file, bool* spoiled)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_enabled = true;
    const modbuswatchdog::Kept kept = m_file.open(file, modbuswatchdog::bootClockMs());
    if (spoiled)
        *spoiled = !kept.fault.empty();
    // It may hide a fail-safe in force: the worst case applies at once.
    if (!kept.fault.empty())
        Logger().Errorf("Held current limit spoiled, fail-safe current of %v A in force: %v: %v", kept.record->failSafe / 10.0,
                        file, kept.fault);
    if (!kept.record)
        return std::nullopt;
    m_armed = true;
    m_state = *kept.record;
    return kept.record;
}

void HeldLimit::armed(std::uint16_t timeout, std::uint16_t failSafe)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_armed = true;
    m_state.timeout = timeout;
    m_state.failSafe = std::min(failSafe, modbuswatchdog::kMaximum);
    // The arming request is the first the count starts from; its own feed follows at once.
    if (m_state.lastRequest == 0)
        m_state.lastRequest = modbuswatchdog::bootClockMs();
    store();
}

void HeldLimit::published(double amperes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.limit = modbuswatchdog::keptTenths(amperes);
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

void HeldLimit::ceiling(std::optional<double> amperes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::optional<std::uint16_t> next;
    if (amperes)
        next = modbuswatchdog::keptTenths(*amperes);
    if (next == m_ceiling)
        return;
    m_ceiling = next;
    // With a watchdog the record holds register 262 and the ceiling follows from it.
    if (m_armed && m_state.timeout == 0)
        store();
}

void HeldLimit::store()
{
    if (!m_enabled)
        return;
    if (!m_armed || (m_state.timeout == 0 && !m_ceiling)) {
        if (!m_file.remove())
            Logger().Error("Held current limit not removed: ", std::strerror(errno));
        return;
    }
    HeldLimitState kept = m_state;
    // Without a watchdog the record names the current held in place of register 262, and a
    // limit at most that.
    if (kept.timeout == 0) {
        kept.failSafe = *m_ceiling;
        kept.limit = std::min(kept.limit.value_or(*m_ceiling), *m_ceiling);
    }
    if (!m_file.store(kept))
        Logger().Error("Held current limit not kept: ", std::strerror(errno));
}

} // namespace fieldbridge
