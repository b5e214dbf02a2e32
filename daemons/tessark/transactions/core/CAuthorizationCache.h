#pragma once
// The CSMS's last verdict per token, kept for authorizing without asking it (pre-authorization
// and offline). Entries stay in the order they were first stored, age from their last use
// and are mirrored into the persistence given to Load.

#include "core/IAuthozationCachePersistence.h"

#include "devicemodel/Component.h"
#include "messages/Authorization.h"

#include <QDateTime>

#include <deque>
#include <functional>

namespace ocpp2 {

class CAuthorizationCache
{
public:
    using UtcClock = std::function<QDateTime()>;
    static constexpr std::size_t kMaxEntries = 5000;

    struct Entry
    {
        QDateTime lastUse;
        type::AuthorizationData authorizationData;
    };

    // The component answers Enabled, Available and LifeTime.
    explicit CAuthorizationCache(cmodel::IComponent& component, UtcClock clock = {});

    void Load(IAuthozationCachePersistence* persistence);
    bool Find(const type::IdToken& token, type::AuthorizationData& out);
    void Update(const type::AuthorizationData& data);
    bool IsAuthorized(const type::IdToken& token);
    void Clear();

    const std::deque<Entry>& Entries() const { return m_entries; }

private:
    // LifeTime in seconds, read anew each time; -1 when it cannot be read.
    int lifeTime() const;
    void prune();
    // The live entry of the token, with its last use renewed; end() when none.
    std::deque<Entry>::iterator lookUp(const type::IdToken& token);
    std::deque<Entry>::iterator match(const type::IdToken& token);

    cmodel::IComponent& m_component;
    UtcClock m_clock;
    std::deque<Entry> m_entries;
    IAuthozationCachePersistence* m_persistence = nullptr;
};

// Equal types and texts equal ignoring case: the same token for the cache and the local list.
bool SameToken(const type::IdToken& a, const type::IdToken& b);

} // namespace ocpp2
