/*
 * Decides the next registration state and the work due at a given moment, leaving the sending to
 * the caller. StateAfterLinkStatus only computes a state; Switch enters it and stamps the time
 * from which offline periods are measured. Tick is const, so the caller must report back through
 * BootSent, ClearBoot and HeartbeatSent, or the same action stays due on the next tick.
 */
#include "core/Registration.h"

namespace chargepoint {

const char* StateName(RegistrationState state)
{
    switch (state) {
    case RegistrationState::Offline: return "Offline";
    case RegistrationState::Booting: return "Booting";
    case RegistrationState::PendingAccept: return "PendingAccept";
    case RegistrationState::NormalOp: return "NormalOp";
    case RegistrationState::AcceptedTemporaryOffline: return "AcceptedTemporaryOffline";
    case RegistrationState::ShuttingDown: return "ShuttingDown";
    }
    return "<UNKNOWN>";
}

std::int64_t ElapsedSeconds(std::int64_t sinceMs, std::int64_t nowMs)
{
    return sinceMs < nowMs ? (nowMs - sinceMs) / 1000 : 0;
}

RegistrationState StateAfterLinkStatus(RegistrationState current, LinkStatus status, std::int64_t enteredMs,
                                       std::int64_t nowMs, int offlineThreshold)
{
    using S = RegistrationState;
    if (current == S::ShuttingDown)
        return current;
    if (status == LinkStatus::Connected) {
        if (current == S::Offline)
            return S::Booting;
        // With a threshold of 60, a link back after 59 whole seconds resumes NormalOp, while 60
        // leads to Booting.
        if (current == S::AcceptedTemporaryOffline)
            return offlineThreshold > 0 && ElapsedSeconds(enteredMs, nowMs) < offlineThreshold ? S::NormalOp
                                                                                                 : S::Booting;
        return current;
    }
    if (status == LinkStatus::Disconnected)
        return current == S::NormalOp && offlineThreshold > 0 ? S::AcceptedTemporaryOffline : S::Offline;
    return current;
}

int BootRetryInterval(int answeredInterval)
{
    return answeredInterval < 1 ? 60 : answeredInterval;
}

bool CRegistration::Switch(RegistrationState next, std::int64_t nowMs)
{
    // Re-entering the current state must not restart m_enteredMs, or the offline period would be
    // measured too short.
    if (next == m_state || rejectedSwitch(next))
        return false;
    m_state = next;
    m_enteredMs = nowMs;
    return true;
}

TickActions CRegistration::Tick(const TickInput& in) const
{
    using S = RegistrationState;
    TickActions out;
    const bool connected = in.link == LinkStatus::Connected;
    if (m_state != S::ShuttingDown) {
        // A reset waits for the running transaction and for queued messages to go out. With the
        // link down the queue no longer holds it back.
        if (in.resetScheduled && !in.transactionRunning && (in.sendQueueEmpty || in.link == LinkStatus::Disconnected))
            out.resetNow = true;
        else if (m_state == S::Booting || m_state == S::PendingAccept) {
            const std::int64_t sinceBoot = ElapsedSeconds(m_lastBootMs, in.nowMs);
            // Both the time-out and the retry interval count from the last sending. With a
            // time-out of 30 and an interval of 60, the pending request is dropped at 30 s and the
            // next goes out at 60 s; with the values swapped, both happen in the tick at 60 s.
            out.dropBoot = bootPending() && in.bootTimeoutSeconds > 0 && sinceBoot >= in.bootTimeoutSeconds;
            out.sendBoot = (!bootPending() || out.dropBoot) && connected && !m_bootAccepted
                           && sinceBoot >= m_retryInterval;
        }
        else if (m_state == S::NormalOp)
            out.sendHeartbeat = connected && ElapsedSeconds(m_lastHeartbeatMs, in.nowMs) >= in.heartbeatInterval;
    }
    // A reset shuts the station down first; the offline fall-back then no longer applies.
    if (!out.resetNow && m_state == S::AcceptedTemporaryOffline && in.offlineThreshold >= 1)
        out.goOffline = ElapsedSeconds(m_enteredMs, in.nowMs) > in.offlineThreshold;
    return out;
}

} // namespace chargepoint
