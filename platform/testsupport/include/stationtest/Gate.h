#pragma once
// Holds the threads that pass it while it is closed, as a service stuck in a slow commit holds
// its callers; a test sees when a caller waits there.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace stationtest {

class Gate
{
public:
    // Returns at once while open, else when opened.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
        --m_waiting;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // Waits until a caller is held; false when none came within the time.
    bool callerHeld(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_waiting > 0 && m_closed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_waiting = 0;
};

} // namespace stationtest
