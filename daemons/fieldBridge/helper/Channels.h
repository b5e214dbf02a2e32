#pragma once
// The hand-overs between the server's tasks: a control queue that holds at most one command
// and never makes its sender wait, and a result queue whose sender waits until the receiving
// task has taken the text.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace fieldbridge {

class ControlQueue
{
public:
    // Drops the command when one is already waiting or the queue is closed: one end request
    // suffices.
    void trySend(int command)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_closed || m_value)
                return;
            m_value = command;
        }
        m_changed.notify_all();
    }
    // A command that arrived before the time, else nothing.
    std::optional<int> receiveUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_until(lock, deadline, [this] { return m_value.has_value(); });
        std::optional<int> taken = m_value;
        m_value.reset();
        return taken;
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<int> m_value;
    bool m_closed = false;
};

class ResultQueue
{
public:
    // Waits until the receiver took the text.
    void send(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_space.wait(lock, [this] { return !m_text.has_value(); });
        m_text = text;
        const std::uint64_t ticket = ++m_sent;
        m_changed.notify_all();
        m_changed.wait(lock, [this, ticket] { return m_taken >= ticket; });
    }
    std::string receive()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_text.has_value(); });
        std::string text = std::move(*m_text);
        m_text.reset();
        ++m_taken;
        m_changed.notify_all();
        m_space.notify_one();
        return text;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::condition_variable m_space;
    std::optional<std::string> m_text;
    std::uint64_t m_sent = 0;
    std::uint64_t m_taken = 0;
};

// A periodic tick whose phase stays fixed from its start; at most one tick is kept for a
// waiter that came late.
class Ticker
{
public:
    explicit Ticker(std::chrono::milliseconds interval)
        : m_interval(interval), m_start(std::chrono::steady_clock::now())
    {
    }
    // When the next tick is due for the waiter.
    std::chrono::steady_clock::time_point next() const
    {
        const auto now = std::chrono::steady_clock::now();
        const long long passed = (now - m_start) / m_interval;
        if (passed > m_taken)
            return now;
        return m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>((m_taken + 1) * m_interval);
    }
    // The waiter took a tick.
    void take()
    {
        const auto now = std::chrono::steady_clock::now();
        const long long passed = (now - m_start) / m_interval;
        m_taken = passed > m_taken ? passed : m_taken + 1;
    }
    void wait()
    {
        std::this_thread::sleep_until(next());
        take();
    }

private:
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_start;
    long long m_taken = 0;
};

} // namespace fieldbridge
