#include "v2g/session/EntityMainThread.h"

#include "halvard/VV2GTPEntity.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace V2G {

static_assert(VV2GTPEntityMainThread::kNothingDue == VV2GTPEntity::kNoSupervisorDue);

VV2GTPEntityMainThread::VV2GTPEntityMainThread(QObject* parent) : QThread(parent) {}

VV2GTPEntityMainThread::~VV2GTPEntityMainThread()
{
    stop();
}

void VV2GTPEntityMainThread::setEntity(VV2GTPEntity* entity)
{
    {
        std::lock_guard<std::recursive_mutex> lock(entity->Guard());
        entity->SetSupervisorStartHook([this] { kick(); });
    }
    m_guard = &entity->Guard();
    setStep([entity](std::uint16_t elapsedMs) {
        std::lock_guard<std::recursive_mutex> lock(entity->Guard());
        entity->MainFunction(elapsedMs);
        return entity->NextSupervisorDueMs();
    });
}

void VV2GTPEntityMainThread::setStep(Step step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = std::move(step);
}

void VV2GTPEntityMainThread::setClock(Now now)
{
    m_now = std::move(now);
    m_last = m_now();
}

void VV2GTPEntityMainThread::kick()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kicked = true;
        ++m_kicks;
    }
    m_condition.notify_all();
}

void VV2GTPEntityMainThread::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = true;
}

void VV2GTPEntityMainThread::resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = false;
    }
    m_condition.notify_all();
}

void VV2GTPEntityMainThread::stop()
{
    if (!isRunning())
        return;
    requestInterruption();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    wait(2000);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = false;
}

std::uint32_t VV2GTPEntityMainThread::stepNow()
{
    using std::chrono::milliseconds;
    // The clock is read under the guard: a supervisor started elsewhere is started before the
    // moment this step is counted from, or after the step.
    std::unique_lock<std::recursive_mutex> guard;
    if (m_guard)
        guard = std::unique_lock<std::recursive_mutex>(*m_guard);
    Step step;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        step = m_step;
    }
    // Whole milliseconds are handed on, the rest kept for the next step.
    const Clock::time_point now = m_now();
    auto elapsed = std::chrono::duration_cast<milliseconds>(now - m_last).count();
    if (elapsed > std::numeric_limits<std::uint16_t>::max()) {
        elapsed = std::numeric_limits<std::uint16_t>::max();
        m_last = now;
    } else {
        m_last += milliseconds(elapsed);
    }
    const std::uint32_t due = step ? step(std::uint16_t(elapsed)) : kNothingDue;
    // A supervisor started since the last step ignores the step that sees it first, and counts
    // what is handed on after it: neither the rest kept from before its start nor the time this
    // step took before a sink started it may count, or it runs down before its period has
    // passed. Its neighbours lose less than a millisecond and the step's own time: late, never early.
    const std::uint64_t kicks = m_kicks.load();
    if (kicks != m_kicksCounted) {
        m_kicksCounted = kicks;
        m_last = m_now();
    }
    return due;
}

void VV2GTPEntityMainThread::run()
{
    using std::chrono::milliseconds;
    qInfo() << "[VV2GTPEntityMainThread]: Entering VV2GTP Entity Main Thread";
    m_last = m_now();
    std::uint32_t due = 0; // the first step at once
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!isInterruptionRequested() && !m_stopping) {
        m_condition.wait_until(lock, m_last + milliseconds(std::min(due, kLongestWaitMs)),
                               [this] { return m_stopping || m_kicked; });
        if (m_paused && !m_stopping) {
            m_condition.wait(lock, [this] { return !m_paused || m_stopping; });
            // The stack's time stands still while it is not stepped.
            m_last = m_now();
        }
        if (m_stopping)
            break;
        m_kicked = false;
        lock.unlock();
        due = stepNow();
        lock.lock();
    }
    qInfo() << "[VV2GTPEntityMainThread]: leaving VV2GTP Entity Main Thread";
}

} // namespace V2G
