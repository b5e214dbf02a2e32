#include "v2g/session/EntityMainThread.h"

#include "halvard/VV2GTPEntity.h"

#include <QDebug>

#include <chrono>

namespace V2G {

VV2GTPEntityMainThread::VV2GTPEntityMainThread(QObject* parent) : QThread(parent) {}

VV2GTPEntityMainThread::~VV2GTPEntityMainThread()
{
    stop();
}

void VV2GTPEntityMainThread::setEntity(VV2GTPEntity* entity)
{
    setStep([entity](std::uint16_t elapsedMs) {
        std::lock_guard<std::recursive_mutex> lock(entity->Guard());
        entity->MainFunction(elapsedMs);
    });
}

void VV2GTPEntityMainThread::setStep(Step step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = std::move(step);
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
    qInfo() << "[VV2GTPEntityMainThread]: Entering VV2GTP Entity Main Thread";
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!isInterruptionRequested() && !m_stopping) {
        Step step = m_step;
        lock.unlock();
        if (step)
            step(kCycleMs);
        lock.lock();
        m_condition.wait_for(lock, std::chrono::milliseconds(kCycleMs), [this] { return m_stopping; });
        m_condition.wait(lock, [this] { return !m_paused || m_stopping; });
    }
    qInfo() << "[VV2GTPEntityMainThread]: leaving VV2GTP Entity Main Thread";
}

} // namespace V2G
