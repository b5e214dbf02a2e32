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

void cModbusLimitGuard::withoutWatchdog(modbuswatchdog::Record& record)
{
    // Without a watchdog no fail-safe can come: the record names the limit as the current it
    // holds, as the server's does (a record whose limit lies above that was kept by nobody).
    if (record.timeout == 0)
        record.failSafe = record.limit.value_or(0);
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
    // A request told ahead of now hides how long the master has been silent: as long as can be.
    if (now >= *due || m_record.lastRequest > now)
        return ranOut();
    actions.runOutIn = *due - now;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::restored(const modbuswatchdog::Record& kept, std::int64_t now)
{
    m_record = modbuswatchdog::nonsense(kept, now).empty() ? kept : modbuswatchdog::worstCase(kept);
    m_failSafe = m_record.failSafe / 10.0;
    m_present = false;
    m_serverLimit.reset();
    m_failSafeInForce = false;
    m_heldSinceFailSafe = false;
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
    modbuswatchdog::Record next = m_record;
    next.limit = modbuswatchdog::keptTenths(amperes);
    withoutWatchdog(next);
    actions.keep = !(next == m_record);
    m_record = next;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::watchdogTold(std::uint32_t timeout, double failSafe, std::int64_t lastRequest, bool held)
{
    // Not heard since its time-out ran out: the fail-safe stays, and the record that holds it,
    // whatever else the server tells (one started without its file tells of no watchdog).
    if (m_failSafeInForce) {
        m_heldSinceFailSafe = m_heldSinceFailSafe || held;
        const bool ended = timeout != 0 ? lastRequest > m_failSafeFor : m_heldSinceFailSafe && !held;
        if (!ended)
            return withLimit({});
    }
    m_failSafeInForce = false;
    modbuswatchdog::Record next = m_record;
    next.timeout = std::uint16_t(std::min<std::uint32_t>(timeout, 65535));
    next.failSafe = modbuswatchdog::keptTenths(failSafe);
    next.lastRequest = lastRequest;
    withoutWatchdog(next);
    Actions actions;
    actions.keep = !(next == m_record);
    m_record = next;
    m_failSafe = next.failSafe / 10.0;
    return withLimit(actions);
}

cModbusLimitGuard::Actions cModbusLimitGuard::ranOut()
{
    Actions actions;
    if (m_present || m_record.timeout == 0)
        return actions; // the server runs its own
    m_failSafeInForce = true;
    m_failSafeFor = m_record.lastRequest;
    m_heldSinceFailSafe = false;
    return withLimit(actions);
}
