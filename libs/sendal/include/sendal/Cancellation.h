#pragma once
// Cancellation with callbacks: a source cancels, every holder of its token sees the flag, and
// the registered callbacks run once, oldest first, on the cancelling thread.

#include <QRecursiveMutex>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace utils {

class CancellationTokenRegistrationHandle
{
public:
    CancellationTokenRegistrationHandle() = default;
    explicit CancellationTokenRegistrationHandle(std::function<void()> unregister);
    CancellationTokenRegistrationHandle(CancellationTokenRegistrationHandle&& other) noexcept;
    // Unregisters what this handle stood for before taking the other's registration.
    CancellationTokenRegistrationHandle& operator=(CancellationTokenRegistrationHandle&& other) noexcept;
    CancellationTokenRegistrationHandle(const CancellationTokenRegistrationHandle&) = delete;
    CancellationTokenRegistrationHandle& operator=(const CancellationTokenRegistrationHandle&) = delete;
    ~CancellationTokenRegistrationHandle();

    void Unregister();
    bool isRegistered() const { return static_cast<bool>(m_unregister); }

private:
    std::function<void()> m_unregister;
};

class CancellationToken : public std::enable_shared_from_this<CancellationToken>
{
public:
    struct Action
    {
        int id;
        std::function<void()> callback;
    };

    explicit CancellationToken(bool canceled);
    ~CancellationToken();
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    // An empty callback is refused (empty handle). A callback registered after the
    // cancellation is kept but never called: test isCanceled() after registering.
    CancellationTokenRegistrationHandle Register(std::function<void()> callback);
    void setCanceled();
    bool isCanceled() const { return m_canceled.load(std::memory_order_acquire); }

private:
    void unregister(int id);

    QRecursiveMutex m_mutex;
    std::atomic<bool> m_canceled;
    std::vector<Action> m_actions;
    int m_nextId = 1;
};

class CancellationTokenSource
{
public:
    CancellationTokenSource();
    CancellationTokenSource(CancellationTokenSource&& other) noexcept;
    CancellationTokenSource& operator=(CancellationTokenSource&& other) noexcept;
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;
    // Releases the token without cancelling it.
    ~CancellationTokenSource() = default;

    // Nothing on a moved-from source.
    void Cancel();
    // Null on a moved-from source.
    std::shared_ptr<CancellationToken> GetToken() const { return m_token; }

private:
    std::shared_ptr<CancellationToken> m_token;
};

} // namespace utils
