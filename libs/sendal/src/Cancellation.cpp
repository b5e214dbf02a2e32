#include "sendal/Cancellation.h"

#include <QMutexLocker>

#include <algorithm>

namespace utils {

CancellationTokenRegistrationHandle::CancellationTokenRegistrationHandle(std::function<void()> unregister)
    : m_unregister(std::move(unregister))
{
}

CancellationTokenRegistrationHandle::CancellationTokenRegistrationHandle(CancellationTokenRegistrationHandle&& other) noexcept
    : m_unregister(std::move(other.m_unregister))
{
    other.m_unregister = nullptr;
}

CancellationTokenRegistrationHandle& CancellationTokenRegistrationHandle::operator=(
    CancellationTokenRegistrationHandle&& other) noexcept
{
    if (this != &other) {
        Unregister();
        m_unregister = std::move(other.m_unregister);
        other.m_unregister = nullptr;
    }
    return *this;
}

CancellationTokenRegistrationHandle::~CancellationTokenRegistrationHandle()
{
    Unregister();
}

void CancellationTokenRegistrationHandle::Unregister()
{
    if (!m_unregister)
        return;
    std::function<void()> action = std::move(m_unregister);
    m_unregister = nullptr;
    action();
}

CancellationToken::CancellationToken(bool canceled) : m_canceled(canceled) {}

CancellationToken::~CancellationToken() = default;

CancellationTokenRegistrationHandle CancellationToken::Register(std::function<void()> callback)
{
    if (!callback)
        return CancellationTokenRegistrationHandle();
    Action action{0, std::move(callback)};
    {
        QMutexLocker lock(&m_mutex);
        action.id = m_nextId++;
        m_actions.push_back(action);
    }
    const int id = action.id;
    // The copy of the action keeps what the callback captured alive as long as the handle.
    // A token held by shared pointer (as sources make them) is reached through a weak one,
    // so a handle that outlives its token does no harm.
    std::weak_ptr<CancellationToken> weak = weak_from_this();
    if (weak.expired())
        return CancellationTokenRegistrationHandle([this, id, action]() { unregister(id); });
    return CancellationTokenRegistrationHandle([weak, id, action]() {
        if (const auto token = weak.lock())
            token->unregister(id);
    });
}

void CancellationToken::unregister(int id)
{
    QMutexLocker lock(&m_mutex);
    const auto it = std::find_if(m_actions.begin(), m_actions.end(), [id](const Action& a) { return a.id == id; });
    if (it != m_actions.end())
        m_actions.erase(it);
}

void CancellationToken::setCanceled()
{
    if (m_canceled.exchange(true, std::memory_order_acq_rel))
        return;
    QMutexLocker lock(&m_mutex);
    // Callbacks may register or unregister on this thread (the lock is recursive), so the
    // pass finds its next entry by id instead of holding an iterator into the list; entries
    // registered during the pass are not called.
    const int lastId = m_nextId - 1;
    int calledId = 0;
    for (;;) {
        const auto next = std::find_if(m_actions.begin(), m_actions.end(),
                                       [calledId](const Action& a) { return a.id > calledId; });
        if (next == m_actions.end() || next->id > lastId)
            break;
        calledId = next->id;
        const std::function<void()> callback = next->callback;
        callback();
    }
}

CancellationTokenSource::CancellationTokenSource() : m_token(std::make_shared<CancellationToken>(false)) {}

CancellationTokenSource::CancellationTokenSource(CancellationTokenSource&& other) noexcept
    : m_token(std::move(other.m_token))
{
}

CancellationTokenSource& CancellationTokenSource::operator=(CancellationTokenSource&& other) noexcept
{
    if (this != &other)
        m_token = std::move(other.m_token);
    return *this;
}

void CancellationTokenSource::Cancel()
{
    if (m_token)
        m_token->setCanceled();
}

} // namespace utils
