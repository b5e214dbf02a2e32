#include "patrol/PatrolLoop.h"

#include <QDebug>

namespace vigilon {

PatrolTarget nextTarget(uint8_t progress, uint32_t cycles)
{
    if (progress + 1 > 99)
        return {0, cycles + 2};
    return {uint8_t(progress + 1), cycles + 1};
}

bool targetReached(uint8_t progress, uint32_t cycles, const PatrolTarget& target)
{
    return progress >= target.progress && cycles >= target.cycles
           && (target.progress != 0 || target.cycles != 0 || cycles > 2);
}

PatrolLoop::PatrolLoop(PatrolIo io)
    : m_io(std::move(io))
{
}

bool PatrolLoop::stopped()
{
    if (!m_io.stopRequested())
        return false;
    qInfo("[EMMC BKOPS] Stopped triggering BKOPS");
    return true;
}

void PatrolLoop::run()
{
    enum class State { Running, Suspended };
    const bool canRead = bool(m_io.readState);
    uint8_t progress = 0;
    uint32_t cycles = 0;
    PatrolTarget target;
    if (canRead) {
        if (m_io.readState(progress, cycles) != 0)
            qCritical("[EMMC Patrol] Failed to get initial eMMC patrol state!");
        else
            target = nextTarget(progress, cycles);
    }
    State state = State::Running;
    int nextReadMs = kRunningReadMs;
    int suspendedMs = 0;

    for (;;) {
        if (stopped())
            return;
        if (state == State::Running) {
            if (m_io.triggerBkops() >= 0) {
                m_io.sleepMs(kTriggerPeriodMs);
                nextReadMs -= kTriggerPeriodMs;
            } else {
                m_io.sleepMs(1000);
                nextReadMs -= 1000;
            }
            if (nextReadMs > 0)
                continue;
            if (!canRead || m_io.readState(progress, cycles) != 0) {
                if (stopped())
                    return;
                nextReadMs = kRunningReadMs;
                continue;
            }
            qInfo("[EMMC Patrol] Patrol progress %d%% (%u cycles) - RUNNING until %d%%/%u cycles", int(progress),
                  cycles, int(target.progress), target.cycles);
            if (!targetReached(progress, cycles, target)) {
                if (stopped())
                    return;
                nextReadMs = kRunningReadMs;
                continue;
            }
            qInfo("[EMMC Patrol] Patrol will be SUSPENDED for %d hours %d min", 10, 0);
            if (stopped())
                return;
            m_io.sleepMs(1000);
            suspendedMs = kSuspensionMs - 1000;
            nextReadMs = kSuspendedReadMs - 1000;
            state = State::Suspended;
            continue;
        }

        m_io.sleepMs(1000);
        nextReadMs -= 1000;
        suspendedMs -= 1000;
        if (nextReadMs > 0)
            continue;
        if (m_io.readState(progress, cycles) != 0) {
            nextReadMs = kSuspendedReadMs;
            if (stopped())
                return;
            continue;
        }
        const int hours = suspendedMs / 3600000;
        const int minutes = suspendedMs / 60000 - 60 * hours;
        qInfo("[EMMC Patrol] Patrol progress %d%% (%u cycles) - SUSPENDED for %d hours %d min", int(progress), cycles,
              hours, minutes);
        if (suspendedMs > 0) {
            nextReadMs = kSuspendedReadMs;
            if (stopped())
                return;
            continue;
        }
        target = nextTarget(progress, cycles);
        qInfo("[EMMC Patrol] Patrol goes back to RUNNING");
        if (stopped())
            return;
        nextReadMs = kRunningReadMs;
        state = State::Running;
    }
}

} // namespace vigilon
