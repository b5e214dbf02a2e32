#pragma once
// What a user gives for authorization (a card, the vehicle's MAC address, a contract) before
// the OCPP daemon's first connection attempt since its start has ended waits for that end: an
// OCPP daemon takes its bus name while still offline, seconds before it first reaches the CSMS,
// and judged at once a card the CSMS would accept a moment later was refused offline. Once the
// attempt has ended (registered, or failed) the daemon judges every request at once, as it
// does after a while offline. The window closes for good at the first end; a bound keeps the
// user's time to authorize for the CSMS's answer.

#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

namespace ocpp {

// The longest wait: a quarter of the user's time to authorize (the vehicle's connection
// time-out in seconds), at most kLongestStartupHoldMs; 0 (no wait) without such a time.
constexpr int kLongestStartupHoldMs = 15000;
int StartupHoldLimitMs(int userSeconds);

class CStartupHold
{
public:
    using Judge = std::function<void()>;
    // A user gives a card and the vehicle its identifier; more waiting drops the oldest.
    static constexpr int kMaxHeld = 4;

    CStartupHold();

    // Opens the window, which closes at the latest after limitMs (at once for 0 or less). Only
    // the first call counts; an end that came before it keeps the window closed.
    void Arm(int limitMs);
    bool IsOpen() const { return m_open && m_armed; }
    int HeldCount() const { return int(m_held.size()); }

    // Keeps the request's judgement for the end of the window; false when the window is not
    // open (the caller judges at once).
    bool Hold(const QString& what, Judge judge);
    // The first connection attempt ended (`how` tells how, for the log): the window closes
    // for good and the held judgements run in the order they came. Nothing when closed already.
    void End(const char* how);
    // The daemon goes: the window closes and nothing held is judged (the giver keeps it for the
    // next daemon).
    void Discard();

private:
    struct Held
    {
        QString what;
        Judge judge;
    };
    bool m_open = true;
    bool m_armed = false;
    std::deque<Held> m_held;
    QTimer m_bound;
};

} // namespace ocpp
