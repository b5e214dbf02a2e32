#include "auth/CLocalAuthorizationList.h"

#include "auth/CAuthorizationCache.h"

#include "config/IChargePointConfiguration.h"
#include "vaultclient/iVaultClient.h"

#include <QJsonDocument>
#include <QJsonObject>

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
    for (const type::AuthorizationData& entry : entries) {
        const int index = IndexOfIdTag(m_entries, entry.idTag);
        const bool hasInfo = entry.status != -1;
        if (index < 0) {
            if (hasInfo)
                m_entries.append(entry);
        } else if (hasInfo) {
            type::AuthorizationData& stored = m_entries[index];
            stored.expiryDate = entry.expiryDate;
            stored.parentIdTag = entry.parentIdTag;
            stored.status = entry.status;
        } else {
            m_entries.removeAt(index);
        }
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
