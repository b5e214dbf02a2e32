#pragma once
// Readiness and keep-alives to the service manager. Keep-alives pause while any register
// request is in flight: a request that hangs lets the service manager's watchdog fire.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace fieldbridge {

class SdDaemonHandler
{
public:
    // Reports "READY=1" and takes the watchdog interval (removing WATCHDOG_USEC and
    // WATCHDOG_PID from the environment); failures are logged.
    static std::shared_ptr<SdDaemonHandler> Init();

    explicit SdDaemonHandler(std::chrono::microseconds interval) : m_timeDuration(interval) {}
    ~SdDaemonHandler();
    SdDaemonHandler(const SdDaemonHandler&) = delete;
    SdDaemonHandler& operator=(const SdDaemonHandler&) = delete;

    // Starts the keep-alive task: "WATCHDOG=1" every interval/2 + 1 s while no request is in
    // flight, else the count is looked at once a second.
    void WatchDogNotifyRoutine();
    // A request ends / begins. Counted, so overlapping requests keep keep-alives off until
    // the last one is done.
    void EnableWatchDogNotify();
    void DisableWatchogNotify();

    bool notifying() const;
    std::chrono::microseconds timeDuration() const { return m_timeDuration; }

private:
    void run();
    // Sleeps unless the handler is being destroyed; false then.
    bool sleepFor(std::chrono::nanoseconds span);

    const std::chrono::microseconds m_timeDuration;
    mutable std::mutex m_lock;
    int m_inFlight = 0;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_task;
};

} // namespace fieldbridge
