#include "core/readers/ModbusLimitGuard.h"

#include <algorithm>

std::optional<double> cModbusLimitGuard::limit() const
{
    if (m_failSafeInForce)
        // Until a master is heard again, the server's lower limits still count.
        return m_serverLimit ? std::min(m_failSafe, *m_serverLimit) : m_failSafe;
    if (m_serverLimit)
        return m_serverLimit;
    if (!m_present && m_record.limit)
        return *m_record.limit / 10.0;
    return std::nullopt;
}

cModbusLimitGuard::Actions cModbusLimitGuard::withLimit(Actions actions) const
{
    actions.limit = limit();
    return actions;
}

cModbusLimitGuard::Actions cModbusLimitGuard::count(std::int64_t now)
{
    Actions actions;
    const std::optional<std::int64_t> due = modbuswatchdog::failSafeDue(m_record);
    if (!due || m_failSafeInForce)
        return withLimit(actions);
    if (now >= *due)
        return ranOut();
    actions.runOutIn = *due - now;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::restored(const modbuswatchdog::Record& kept, std::int64_t now)
{
    m_record = kept;
    m_failSafe = kept.failSafe / 10.0;
    m_present = false;
    m_serverLimit.reset();
    m_failSafeInForce = false;
    return count(now);
}

cModbusLimitGuard::Actions cModbusLimitGuard::serverBack()
{
    m_present = true;
    Actions actions;
    actions.stop = true;
    return actions; // its values follow
}

cModbusLimitGuard::Actions cModbusLimitGuard::serverAway(std::int64_t now)
{
    m_present = false;
    m_serverLimit.reset();
    return count(now);
}

cModbusLimitGuard::Actions cModbusLimitGuard::limitTold(double amperes)
{
    m_serverLimit = amperes;
    Actions actions;
    const std::uint16_t kept = modbuswatchdog::tenths(amperes);
    actions.keep = m_record.limit != kept;
    m_record.limit = kept;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::watchdogTold(std::uint32_t timeout, double failSafe, std::int64_t lastRequest)
{
    modbuswatchdog::Record next = m_record;
    next.timeout = std::uint16_t(std::min<std::uint32_t>(timeout, 65535));
    next.failSafe = modbuswatchdog::tenths(failSafe);
    next.lastRequest = lastRequest;
    Actions actions;
    actions.keep = !(next == m_record);
    m_record = next;
    m_failSafe = failSafe;
    // A master heard since the time-out ran out, or no watchdog any more.
    if (m_failSafeInForce && (timeout == 0 || lastRequest > m_failSafeFor))
        m_failSafeInForce = false;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::ranOut()
{
    Actions actions;
    if (m_present || m_record.timeout == 0)
        return actions; // the server runs its own
    m_failSafeInForce = true;
    m_failSafeFor = m_record.lastRequest;
    return withLimit(actions);
}
