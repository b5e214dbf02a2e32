#include "auth/CAuthorizationCache.h"

#include "vaultclient/iVaultClient.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ocpp {

namespace {

const QString kCacheKey = QStringLiteral("AuthCacheList");

bool expiredAt(const type::DateTime& expiry, const QDateTime& now)
{
    return expiry.isValid() && expiry.m_time <= now;
}

} // namespace

bool IsUsable(const QString& idTag, const type::IdTagInfo& info, const QDateTime& nowUtc)
{
    return !idTag.isEmpty() && info.status == type::status::Accepted && !expiredAt(info.expiryDate, nowUtc);
}

bool IsUsable(const QString& idTag, const type::IdTagInfo& info)
{
    return IsUsable(idTag, info, QDateTime::currentDateTimeUtc());
}

QString AuthorizationArrayText(const QList<type::AuthorizationData>& entries)
{
    QJsonArray array;
    for (const type::AuthorizationData& entry : entries)
        array.append(entry.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool ReadAuthorizationArray(const QJsonValue& value, QList<type::AuthorizationData>& out)
{
    const QJsonArray array = value.toArray();
    QList<type::AuthorizationData> read;
    read.reserve(array.size());
    for (const QJsonValue& element : array) {
        type::AuthorizationData entry;
        if (!type::AuthorizationData::Deserialize(element, entry))
            return false;
        read.append(entry);
    }
    out = read;
    return true;
}

int IndexOfIdTag(const QList<type::AuthorizationData>& entries, const QString& idTag)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (type::SameIdentifier(entries.at(i).idTag, idTag))
            return i;
    }
    return -1;
}

CAuthorizationCache::CAuthorizationCache(IChargePointConfiguration*, PersClient::iVaultClient* store, UtcClock clock)
    : m_store(store),
      m_clock(clock ? std::move(clock) : UtcClock(&QDateTime::currentDateTimeUtc))
{
}

void CAuthorizationCache::Load()
{
    QString text;
    m_store->read(kCacheKey, text, QString());
    ReadAuthorizationArray(QJsonDocument::fromJson(text.toUtf8()).array(), m_entries);
}

bool CAuthorizationCache::FindAuthorization(const QString& idTag, type::IdTagInfo& out) const
{
    const int index = IndexOfIdTag(m_entries, idTag);
    if (index < 0)
        return false;
    const type::AuthorizationData& entry = m_entries.at(index);
    out.expiryDate = entry.expiryDate;
    out.parentIdTag = entry.parentIdTag;
    out.status = entry.status;
    return true;
}

void CAuthorizationCache::Update(const QString& idTag, const type::IdTagInfo& info)
{
    if (idTag.isEmpty())
        return;
    const int index = IndexOfIdTag(m_entries, idTag);
    if (index >= 0)
        m_entries.removeAt(index);
    type::AuthorizationData entry;
    entry.idTag = idTag;
    entry.expiryDate = info.expiryDate;
    entry.parentIdTag = info.parentIdTag;
    entry.status = info.status;
    m_entries.append(entry);
    if (m_entries.size() > kMaxEntries)
        Prune();
    const QDateTime now = m_clock();
    for (type::AuthorizationData& cached : m_entries) {
        if (cached.status == type::status::Accepted && expiredAt(cached.expiryDate, now))
            cached.status = type::status::Expired;
    }
    save();
}

void CAuthorizationCache::Prune()
{
    const QDateTime now = m_clock();
    for (int i = 0; i < m_entries.size(); ++i) {
        const type::DateTime& expiry = m_entries.at(i).expiryDate;
        if (!expiry.isValid() || expiry.m_time <= now) {
            m_entries.removeAt(i);
            break;
        }
    }
    if (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
}

void CAuthorizationCache::Clear()
{
    m_entries.clear();
    save();
}

void CAuthorizationCache::save()
{
    m_store->storeValue(kCacheKey, AuthorizationArrayText(m_entries), true, true, PersClient::SurviveFlagUnchanged);
}

} // namespace ocpp
