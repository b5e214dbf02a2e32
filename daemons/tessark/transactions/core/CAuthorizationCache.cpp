/*
 * Keeps verdicts in a deque and repeats each change in the persistence, when one is set. Find and
 * IsAuthorized both go through lookUp, which drops an entry that is too old and renews one that is
 * still live. Update prunes first, then replaces or appends, and last enforces the size limit.
 * Load should come before other use, since it empties the deque and sets the persistence.
 */
#include "core/CAuthorizationCache.h"

#include "devicemodel/Variable.h"

namespace ocpp2 {

bool SameToken(const type::IdToken& a, const type::IdToken& b)
{
    return a.type == b.type && a.idToken.compare(b.idToken, Qt::CaseInsensitive) == 0;
}

CAuthorizationCache::CAuthorizationCache(cmodel::IComponent& component, UtcClock clock)
    : m_component(component), m_clock(clock ? std::move(clock) : UtcClock(&QDateTime::currentDateTimeUtc))
{
}

int CAuthorizationCache::lifeTime() const
{
    // The const cast picks the const overload of GetVariables. A variable that is missing or not a
    // number gives -1, and callers take a value below 1 as no ageing.
    const QVector<const cmodel::IVariable*> variables = static_cast<const cmodel::IComponent&>(m_component).GetVariables();
    for (const cmodel::IVariable* variable : variables) {
        int value = 0;
        if (variable->GetName().compare(QLatin1String("LifeTime"), Qt::CaseInsensitive) == 0)
            return variable->ToInt(value) ? value : -1;
    }
    return -1;
}

void CAuthorizationCache::Load(IAuthozationCachePersistence* persistence)
{
    m_entries.clear();
    m_persistence = persistence;
    if (!m_persistence)
        return;
    std::vector<AuthorizationCacheEntry> stored;
    m_persistence->AuthozationCache_Load(stored);
    for (auto& row : stored)
        m_entries.push_back(Entry{row.lastUse.m_time, std::move(row.data)});
}

std::deque<CAuthorizationCache::Entry>::iterator CAuthorizationCache::match(const type::IdToken& token)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (SameToken(it->authorizationData.idToken, token))
            return it;
    return m_entries.end();
}

std::deque<CAuthorizationCache::Entry>::iterator CAuthorizationCache::lookUp(const type::IdToken& token)
{
    // While the component is unavailable or disabled no entry is found, but the stored ones stay
    // and are not renewed.
    if (!m_component.IsAvailable() || !m_component.IsEnabled())
        return m_entries.end();
    auto it = match(token);
    if (it == m_entries.end())
        return it;
    const int seconds = lifeTime();
    const QDateTime now = m_clock();
    // With LifeTime 60, an entry last used at 12:00:00 is still live at 12:00:59 and dropped at
    // 12:01:00.
    if (seconds >= 1 && it->lastUse.addSecs(seconds) <= now) {
        // The persistence goes first, because the token is read through the iterator that erase
        // invalidates.
        if (m_persistence)
            m_persistence->AuthozationCache_Remove(it->authorizationData.idToken);
        m_entries.erase(it);
        return m_entries.end();
    }
    it->lastUse = now;
    if (m_persistence)
        m_persistence->AuthozationCache_Touch(it->authorizationData.idToken, ocpp::type::DateTime(now));
    return it;
}

bool CAuthorizationCache::Find(const type::IdToken& token, type::AuthorizationData& out)
{
    const auto it = lookUp(token);
    if (it == m_entries.end())
        return false;
    out = it->authorizationData;
    return true;
}

bool CAuthorizationCache::IsAuthorized(const type::IdToken& token)
{
    const auto it = lookUp(token);
    // The lookup renews the last use even when the entry then fails IsValid.
    return it != m_entries.end() && it->authorizationData.IsValid(true, m_clock());
}

void CAuthorizationCache::prune()
{
    const int seconds = lifeTime();
    if (seconds < 1)
        return;
    const QDateTime limit = m_clock().addSecs(-seconds);
    // Use renews an entry without moving it, so old entries may stand anywhere and the whole deque
    // is walked.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->lastUse < limit ? m_entries.erase(it) : it + 1;
    if (m_persistence)
        m_persistence->AuthozationCache_RemoveExpired(ocpp::type::DateTime(limit));
}

void CAuthorizationCache::Update(const type::AuthorizationData& data)
{
    if (!data.idToken.IsValid())
        return;
    prune();
    const QDateTime now = m_clock();
    auto it = match(data.idToken);
    if (it != m_entries.end()) {
        it->lastUse = now;
        it->authorizationData = data;
    } else {
        m_entries.push_back(Entry{now, data});
    }
    if (m_persistence)
        m_persistence->AuthozationCache_Update(data, ocpp::type::DateTime(now));
    // The 5001st entry pushes out the front one, which is the first stored and not the least
    // recently used. Its token is read before pop_front destroys it.
    if (m_entries.size() > kMaxEntries) {
        if (m_persistence)
            m_persistence->AuthozationCache_Remove(m_entries.front().authorizationData.idToken);
        m_entries.pop_front();
    }
}

void CAuthorizationCache::Clear()
{
    m_entries.clear();
    if (m_persistence)
        m_persistence->AuthozationCache_Clear();
}

} // namespace ocpp2
