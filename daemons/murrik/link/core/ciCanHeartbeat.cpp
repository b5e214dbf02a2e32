#include "core/ciCanHeartbeat.h"

#include <QDebug>

#include <systemd/sd-daemon.h>

ciCanHeartbeat::ciCanHeartbeat(QObject* parent, Clock clock, Notify notify)
    : QObject(parent), m_clock(std::move(clock)), m_notify(std::move(notify))
{
    m_elapsed.start();
    if (!m_notify)
        m_notify = [](const char* state) { sd_notify(0, state); };
}

qint64 ciCanHeartbeat::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void ciCanHeartbeat::sendCanHeartbeat()
{
    Q_EMIT sigSendingToICAN(kHeartbeatSignal, m_counter, true);
    m_counter = quint8((m_counter + 1) % 8);
}

void ciCanHeartbeat::registerThread(int id)
{
    if (id < 0 || id > 3)
        return;
    m_lastTrigger.insert(id, now());
}

void ciCanHeartbeat::onThreadTriggered(int id)
{
    if (m_lastTrigger.contains(id))
        registerThread(id);
}

void ciCanHeartbeat::checkWatchdog()
{
    const qint64 t = now();
    // Until the start grace has passed no thread counts as missing: the co-processor's
    // first alive confirmation comes only after the software-version handshake.
    if (t >= kStartGraceMs) {
        for (auto it = m_lastTrigger.cbegin(); it != m_lastTrigger.cend(); ++it) {
            if (t - it.value() > kMissingAfterMs) {
                qWarning() << "Watchdog not triggered thread id" << it.key() << "missing: time" << it.value()
                           << ", _hbtimeout" << m_deadline;
                m_deadline = t + kMissingAfterMs;
                return;
            }
        }
    }
    m_deadline = t + kMissingAfterMs;
    m_notify("WATCHDOG=1");
}
