/*
 * Keeps calls in turn: those handed over stay on the wire until end, the others wait in order, and
 * takeNext releases the front one once mayHandOver allows it.
 */
#include "sendal/CallTurn.h"

#include <algorithm>

namespace ocpp {

bool CCallTurn::mayHandOver(bool waitForBootAccepted, bool bootAccepted) const
{
    // An empty wire lets even a call through that waits for the boot to be accepted.
    if (m_onTheWire.empty())
        return true;
    if (waitForBootAccepted || bootAccepted)
        return false;
    // Before the boot is accepted, a call that need not wait for it may pass those on the wire
    // that do, but not another of its own kind.
    return std::all_of(m_onTheWire.begin(), m_onTheWire.end(), [](const OnTheWire& c) { return c.waitForBootAccepted; });
}

void CCallTurn::handedOver(const QString& msgId, bool waitForBootAccepted)
{
    if (!isOnTheWire(msgId))
        m_onTheWire.push_back({msgId, waitForBootAccepted});
}

void CCallTurn::wait(Call call)
{
    m_waiting.push_back(std::move(call));
}

void CCallTurn::end(const QString& msgId)
{
    m_onTheWire.erase(std::remove_if(m_onTheWire.begin(), m_onTheWire.end(),
                                     [&](const OnTheWire& c) { return c.msgId == msgId; }),
                      m_onTheWire.end());
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), [&](const Call& c) { return c.msgId == msgId; }),
                    m_waiting.end());
}

bool CCallTurn::isWaiting(const QString& msgId) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Call& c) { return c.msgId == msgId; });
}

bool CCallTurn::isOnTheWire(const QString& msgId) const
{
    return std::any_of(m_onTheWire.begin(), m_onTheWire.end(), [&](const OnTheWire& c) { return c.msgId == msgId; });
}

bool CCallTurn::takeNext(bool bootAccepted, Call& call)
{
    // Only the front is looked at, so a blocked call holds back those behind it.
    if (m_waiting.empty() || !mayHandOver(m_waiting.front().waitForBootAccepted, bootAccepted))
        return false;
    call = std::move(m_waiting.front());
    m_waiting.pop_front();
    return true;
}

std::deque<CCallTurn::Call> CCallTurn::reset()
{
    m_onTheWire.clear();
    std::deque<Call> held;
    held.swap(m_waiting);
    return held;
}

} // namespace ocpp
