#include "auth/CLocalAuthorizationList.h"

#include "auth/CAuthorizationCache.h"

#include "config/IChargePointConfiguration.h"
#include "vaultclient/iVaultClient.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <algorithm>

namespace ocpp {

namespace {

const QString kListKey = QStringLiteral("OCPPLocalList");

} // namespace

CLocalAuthorizationList::CLocalAuthorizationList(IChargePointConfiguration* configuration,
                                                 PersClient::iVaultClient* store, UtcClock clock)
    : m_configuration(configuration), m_store(store),
      m_clock(clock ? std::move(clock) : UtcClock(&QDateTime::currentDateTimeUtc))
{
}

void CLocalAuthorizationList::Load()
{
    QString text;
    m_store->read(kListKey, text, QString());
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!object.contains(QStringLiteral("ver")) || !object.contains(QStringLiteral("list")))
        return;
    type::OptionalInt ver;
    if (!type::readInteger(object.value(QStringLiteral("ver")), ver) || ver.value < 0)
        return;
    const QJsonValue list = object.value(QStringLiteral("list"));
    if (!list.isArray() || !ReadAuthorizationArray(list, m_entries))
        return;
    version = type::OptionalInt::of(ver.value);
}

bool CLocalAuthorizationList::FindAuthorization(const QString& idTag, type::IdTagInfo& out) const
{
    return FindIdTagInfo(m_entries, idTag, out);
}

bool CLocalAuthorizationList::IsUsable(const type::AuthorizationData& record) const
{
    type::IdTagInfo info;
    info.expiryDate = record.expiryDate;
    info.status = record.status;
    return ocpp::IsUsable(record.idTag, info, m_clock());
}

bool CLocalAuthorizationList::Replace(const QList<type::AuthorizationData>& entries, const type::OptionalInt& given)
{
    const bool complete = std::all_of(entries.begin(), entries.end(), [](const type::AuthorizationData& entry) {
        return !entry.idTag.isEmpty() && entry.status != -1;
    });
    if (!complete)
        return false;
    m_entries = entries;
    version = entries.isEmpty() ? type::OptionalInt::of(0) : given;
    save();
    return true;
}

bool CLocalAuthorizationList::Merge(const QList<type::AuthorizationData>& entries, const type::OptionalInt& given)
{
    // Only the update is bounded; the list may grow beyond the maximum.
    if (m_configuration->GetLocalAuthListMaxLength() < entries.size())
        return false;
    // Checked before anything changes, so that a refused update leaves the list as it was.
    for (const type::AuthorizationData& entry : entries) {
        if (entry.idTag.isEmpty())
            return false;
    }
    // One hash look-up per update entry instead of a scan of the list: the stored entries of
    // the update's tags are chained by their folded tag, first match first. Removed entries are
    // only marked until the end, so that positions hold while the update is applied.
    struct Chain
    {
        int head = -1;
        int tail = -1;
    };
    QVector<QString> keys;
    keys.reserve(entries.size());
    QHash<QString, Chain> chains;
    chains.reserve(entries.size());
    for (const type::AuthorizationData& entry : entries) {
        keys.append(entry.idTag.toCaseFolded());
        chains.insert(keys.last(), Chain());
    }
    QVector<int> next(m_entries.size(), -1);
    const auto link = [&next](Chain& chain, int index) {
        if (chain.tail < 0)
            chain.head = index;
        else
            next[chain.tail] = index;
        chain.tail = index;
    };
    for (int i = 0; i < m_entries.size(); ++i) {
        const auto found = chains.find(m_entries.at(i).idTag.toCaseFolded());
        if (found != chains.end())
            link(*found, i);
    }
    QVector<bool> removed(m_entries.size(), false);
    for (int k = 0; k < entries.size(); ++k) {
        const type::AuthorizationData& entry = entries.at(k);
        Chain& chain = chains[keys.at(k)];
        const bool hasInfo = entry.status != -1;
        if (chain.head < 0) {
            if (hasInfo) {
                m_entries.append(entry);
                next.append(-1);
                removed.append(false);
                link(chain, m_entries.size() - 1);
            }
        } else if (hasInfo) {
            type::AuthorizationData& stored = m_entries[chain.head];
            stored.expiryDate = entry.expiryDate;
            stored.parentIdTag = entry.parentIdTag;
            stored.status = entry.status;
        } else {
            removed[chain.head] = true;
            chain.head = next.at(chain.head);
            if (chain.head < 0)
                chain.tail = -1;
        }
    }
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (removed.at(i))
            m_entries.removeAt(i);
    }
    version = given;
    save();
    return true;
}

void CLocalAuthorizationList::save()
{
    const QString text = QStringLiteral("{\"ver\":") + QString::number(version.set ? version.value : 0)
                       + QStringLiteral(",\"list\":") + AuthorizationArrayText(m_entries) + QLatin1Char('}');
    m_store->storeValue(kListKey, text, true, true, PersClient::SurviveFlagUnchanged);
}

} // namespace ocpp
