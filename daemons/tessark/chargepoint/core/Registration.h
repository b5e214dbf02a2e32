#pragma once
// The registration machine of the charge point: when the station may talk to the CSMS, when
// BootNotification and Heartbeat are due, and where a connection change leads. Pure and
// timed: monotonic milliseconds in, decisions out; the charge point sends and logs.

#include <cstdint>
#include <string>

namespace chargepoint {

enum class RegistrationState : int
{
    Offline = 0,
    Booting = 1,
    PendingAccept = 2,
    NormalOp = 3,
    AcceptedTemporaryOffline = 4,
    ShuttingDown = 5,
};

// The name the log lines print; "<UNKNOWN>" outside the enumeration.
const char* StateName(RegistrationState state);

// The gateway's connection status as numbers: Disconnected 0, AttemptingToConnect 1, Connected 2.
enum class LinkStatus : int
{
    Disconnected = 0,
    AttemptingToConnect = 1,
    Connected = 2,
};

// Whole seconds from `since` to `now`; 0 when `since` is not earlier.
std::int64_t ElapsedSeconds(std::int64_t sinceMs, std::int64_t nowMs);

// The state a connection status leads to (the current one when it leads nowhere).
// `offlineThreshold` is OfflineThreshold in seconds.
RegistrationState StateAfterLinkStatus(RegistrationState current, LinkStatus status, std::int64_t enteredMs,
                                       std::int64_t nowMs, int offlineThreshold);

// What one tick asks of the charge point, in the order it acts.
struct TickInput
{
    std::int64_t nowMs = 0;
    bool resetScheduled = false;
    bool transactionRunning = false;
    bool sendQueueEmpty = true;
    LinkStatus link = LinkStatus::Disconnected;
    int heartbeatInterval = 0;
    int offlineThreshold = 0;
    // The proxy forgets an unanswered request after its time-out without telling anyone: a
    // BootNotification pending that long is lost, or the station would never boot again.
    int bootTimeoutSeconds = 0;
};

struct TickActions
{
    bool resetNow = false;     // store ScheduledReset, shut down, reboot 5000 ms later
    bool dropBoot = false;     // the pending BootNotification is lost
    bool sendBoot = false;     // send the BootNotification again
    bool sendHeartbeat = false;
    bool goOffline = false;    // AcceptedTemporaryOffline has outlived OfflineThreshold
};

// The retry interval a BootNotification answer gives: its interval, or 60 below 1.
int BootRetryInterval(int answeredInterval);

class CRegistration
{
public:
    RegistrationState state() const { return m_state; }
    std::int64_t enteredMs() const { return m_enteredMs; }

    // False when nothing changes: the same state, or out of the final ShuttingDown.
    bool rejectedSwitch(RegistrationState next) const
    {
        return m_state == RegistrationState::ShuttingDown && next != m_state;
    }
    bool Switch(RegistrationState next, std::int64_t nowMs);
    // Leaves the machine without the entry steps (destruction).
    void Force(RegistrationState next) { m_state = next; }

    TickActions Tick(const TickInput& in) const;

    // BootNotification bookkeeping.
    bool bootPending() const { return !m_bootId.empty(); }
    const std::string& bootId() const { return m_bootId; }
    void BootSent(const std::string& messageId, std::int64_t nowMs)
    {
        m_bootId = messageId;
        m_lastBootMs = nowMs;
    }
    // True when the id was that of the pending BootNotification (which is then cleared).
    bool ClearBoot(const std::string& messageId)
    {
        if (m_bootId.empty() || messageId != m_bootId)
            return false;
        m_bootId.clear();
        return true;
    }
    void SetRetryInterval(int seconds) { m_retryInterval = seconds; }
    int retryInterval() const { return m_retryInterval; }
    void SetBootAccepted() { m_bootAccepted = true; }
    bool bootAccepted() const { return m_bootAccepted; }
    void HeartbeatSent(std::int64_t nowMs) { m_lastHeartbeatMs = nowMs; }

private:
    RegistrationState m_state = RegistrationState::Offline;
    std::int64_t m_enteredMs = 0;
    std::string m_bootId;
    std::int64_t m_lastBootMs = 0;
    int m_retryInterval = 60;
    bool m_bootAccepted = false;
    std::int64_t m_lastHeartbeatMs = 0;
};

} // namespace chargepoint
