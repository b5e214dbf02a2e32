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

void VV2GTPEntityMainThread::kick()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_kicked = true;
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

void VV2GTPEntityMainThread::run()
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    qInfo() << "[VV2GTPEntityMainThread]: Entering VV2GTP Entity Main Thread";
    Clock::time_point last = Clock::now();
    std::uint32_t due = 0; // the first step at once
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!isInterruptionRequested() && !m_stopping) {
        m_condition.wait_until(lock, last + milliseconds(std::min(due, kLongestWaitMs)),
                               [this] { return m_stopping || m_kicked; });
        if (m_paused && !m_stopping) {
            m_condition.wait(lock, [this] { return !m_paused || m_stopping; });
            // The stack's time stands still while it is not stepped.
            last = Clock::now();
        }
        if (m_stopping)
            break;
        m_kicked = false;
        const Step step = m_step;
        lock.unlock();
        // Whole milliseconds are handed on, the rest kept for the next step.
        const Clock::time_point now = Clock::now();
        auto elapsed = std::chrono::duration_cast<milliseconds>(now - last).count();
        if (elapsed > std::numeric_limits<std::uint16_t>::max()) {
            elapsed = std::numeric_limits<std::uint16_t>::max();
            last = now;
        } else {
            last += milliseconds(elapsed);
        }
        due = step ? step(std::uint16_t(elapsed)) : kNothingDue;
        lock.lock();
    }
    qInfo() << "[VV2GTPEntityMainThread]: leaving VV2GTP Entity Main Thread";
}

} // namespace V2G
