#include "sdDaemon/SdDaemonHandler.h"

#include "logging/Logging.h"

#include <systemd/sd-daemon.h>

#include <cstring>

namespace fieldbridge {

namespace {
std::string notifyErrorText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}
} // namespace

std::shared_ptr<SdDaemonHandler> SdDaemonHandler::Init()
{
    const int sent = sd_notify(0, "READY=1");
    if (sent < 0)
        Logger().Error("Failed to notify systemd:", notifyErrorText(sent));
    uint64_t usec = 0;
    const int enabled = sd_watchdog_enabled(1, &usec);
    if (enabled < 0) {
        Logger().Error("Failed to get watchdog time duration:", notifyErrorText(enabled));
        usec = 0;
    } else if (enabled == 0) {
        usec = 0;
    }
    return std::make_shared<SdDaemonHandler>(std::chrono::microseconds(usec));
}

SdDaemonHandler::~SdDaemonHandler()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_task.joinable())
        m_task.join();
}

void SdDaemonHandler::WatchDogNotifyRoutine()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_task.joinable())
        m_task = std::thread([this] { run(); });
}

void SdDaemonHandler::EnableWatchDogNotify()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_inFlight > 0)
        --m_inFlight;
}

void SdDaemonHandler::DisableWatchogNotify()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_inFlight;
}

bool SdDaemonHandler::notifying() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inFlight == 0;
}

bool SdDaemonHandler::sleepFor(std::chrono::nanoseconds span)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_wake.wait_for(lock, span, [this] { return m_stopping; });
}

void SdDaemonHandler::run()
{
    for (;;) {
        if (notifying()) {
            Logger().Debug("Notifying systemd watchdog");
            const int sent = sd_notify(0, "WATCHDOG=1");
            if (sent < 0)
                Logger().Error("Failed to notify systemd watchdog:", notifyErrorText(sent));
            if (!sleepFor(std::chrono::nanoseconds(m_timeDuration) / 2))
                return;
        }
        if (!sleepFor(std::chrono::seconds(1)))
            return;
    }
}

} // namespace fieldbridge
