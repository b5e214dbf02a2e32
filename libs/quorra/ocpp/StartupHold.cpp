/*
 * Keeps authorization judgements as callbacks until the first connection attempt ends or a timer
 * runs out, then runs them in order. Arm opens the window once, Hold queues while it is open, and
 * End or Discard closes it for good. There is no lock, and the timer needs its thread's event
 * loop.
 */
#include "ocpp/StartupHold.h"

#include <QDebug>

#include <algorithm>

namespace ocpp {

int StartupHoldLimitMs(int userSeconds)
{
    if (userSeconds <= 0)
        return 0;
    // 250 ms per second is a quarter: 40 s gives 10000 ms, 60 s and more give the cap of 15000.
    // The 64-bit product keeps large times from overflowing.
    return int(std::min<qint64>(kLongestStartupHoldMs, qint64(userSeconds) * 250));
}

CStartupHold::CStartupHold()
{
    m_bound.setSingleShot(true);
    m_bound.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_bound, &QTimer::timeout, [this] { End("No end of the first connection attempt within the bound"); });
}

void CStartupHold::Arm(int limitMs)
{
    if (m_armed || !m_open)
        return;
    m_armed = true;
    if (limitMs <= 0) {
        End("No time to wait for the first connection attempt");
        return;
    }
    m_bound.start(limitMs);
}

bool CStartupHold::Hold(const QString& what, Judge judge)
{
    // Unarmed, nothing would bound the wait: judged at once, as after the window.
    if (!m_open || !m_armed)
        return false;
    if (int(m_held.size()) >= kMaxHeld) {
        qWarning("[StartupHold] Too many authorization requests waiting: dropping the %s",
                 qUtf8Printable(m_held.front().what));
        m_held.pop_front();
    }
    qInfo("[StartupHold] Holding the %s until the first connection attempt since the start has ended",
          qUtf8Printable(what));
    m_held.push_back(Held{what, std::move(judge)});
    return true;
}

void CStartupHold::End(const char* how)
{
    if (!m_open)
        return;
    // Closed before judging, so a Hold called from within a judgement returns false.
    m_open = false;
    m_bound.stop();
    // Judged from a copy: a judgement may bring a new request, which is judged at once.
    std::deque<Held> held;
    held.swap(m_held);
    qInfo("[StartupHold] %s: judging %d waiting authorization request(s)", how, int(held.size()));
    for (Held& h : held)
        h.judge();
}

void CStartupHold::Discard()
{
    m_open = false;
    m_bound.stop();
    if (!m_held.empty())
        qInfo("[StartupHold] Shutting down: %d waiting authorization request(s) not judged", int(m_held.size()));
    m_held.clear();
}

} // namespace ocpp
