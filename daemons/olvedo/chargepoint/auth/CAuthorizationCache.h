#pragma once
// The tags the CSMS has answered, with their IdTagInfo, oldest first, kept in the persistency
// store under "AuthCacheList" after every change. At most 5000 entries: entries without expiry
// or already expired go first, then the oldest. Used from the charge point's thread only.

#include "auth/AuthorizationTypes.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace PersClient {
class iVaultClient;
}

namespace ocpp {

class IChargePointConfiguration;

class CAuthorizationCache
{
public:
    static constexpr int kMaxEntries = 5000;
    using UtcClock = std::function<QDateTime()>;

    // The callers check AuthorizationCacheEnabled; the configuration is only kept.
    CAuthorizationCache(IChargePointConfiguration* configuration, PersClient::iVaultClient* store,
                        UtcClock clock = {});

    // All or nothing: one unreadable element keeps the stored list out.
    void Load();
    bool FindAuthorization(const QString& idTag, type::IdTagInfo& out) const;
    // Moves the tag to the end with the answer, prunes, marks expired entries and saves.
    void Update(const QString& idTag, const type::IdTagInfo& info);
    void Prune();
    void Clear();

    const QList<type::AuthorizationData>& Entries() const { return m_entries; }

private:
    void save();

    PersClient::iVaultClient* m_store;
    UtcClock m_clock;
    QList<type::AuthorizationData> m_entries;
};

// A cache or list answer that may authorize now: a tag, Accepted, no expiry or one still ahead.
bool IsUsable(const QString& idTag, const type::IdTagInfo& info, const QDateTime& nowUtc);
bool IsUsable(const QString& idTag, const type::IdTagInfo& info);

// The stored forms: a compact JSON array of records, read all or nothing.
QString AuthorizationArrayText(const QList<type::AuthorizationData>& entries);
bool ReadAuthorizationArray(const QJsonValue& value, QList<type::AuthorizationData>& out);
// The first record with the idTag, without regard to case; -1 when none.
int IndexOfIdTag(const QList<type::AuthorizationData>& entries, const QString& idTag);
// The IdTagInfo of that record into out; false, out untouched, when there is none.
bool FindIdTagInfo(const QList<type::AuthorizationData>& entries, const QString& idTag, type::IdTagInfo& out);

} // namespace ocpp
