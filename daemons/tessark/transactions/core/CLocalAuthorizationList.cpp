/*
 * Keeps the list of authorization entries in memory and answers look-ups by token. A full update
 * replaces the list, while any other update type is merged entry by entry and must carry a newer
 * version. Updates and IsAuthorized depend on the component being available and enabled; Find,
 * Serialize and Init do not ask it. List and version belong together: Update and Init set both,
 * but Serialize writes the entries alone, so the caller has to store the version as well.
 */
#include "core/CLocalAuthorizationList.h"

#include "core/CAuthorizationCache.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ocpp2 {

namespace {

using Status = ocpp2_enum_decl::SendLocalListStatusEnum;

bool hasTokenText(const type::AuthorizationData& entry)
{
    // Both parts are needed, since an entry without text or type cannot be told apart by its
    // token.
    return !entry.idToken.idToken.isEmpty() && entry.idToken.type.isSet();
}

} // namespace

CLocalAuthorizationList::CLocalAuthorizationList(cmodel::IComponent& component) : m_component(component) {}

std::vector<type::AuthorizationData>::iterator CLocalAuthorizationList::match(const type::IdToken& token)
{
    // Gives an iterator so that Update can overwrite or erase the entry in place; end() means the
    // token is not listed.
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&token](const type::AuthorizationData& e) { return SameToken(e.idToken, token); });
}

bool CLocalAuthorizationList::Find(const type::IdToken& token, type::AuthorizationData& out) const
{
    for (const auto& entry : m_entries) {
        if (SameToken(entry.idToken, token)) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool CLocalAuthorizationList::IsAuthorized(const type::IdToken& token) const
{
    type::AuthorizationData entry;
    // The component is asked first, so a disabled list authorizes no token even while its entries
    // are still stored.
    return m_component.IsAvailable() && m_component.IsEnabled() && Find(token, entry) && entry.IsValid(true);
}

void CLocalAuthorizationList::Update(const message::SendLocalListRequest& request,
                                     message::SendLocalListResponse& response)
{
    if (!m_component.IsAvailable() || !m_component.IsEnabled()) {
        response.status = Status::Failed;
        type::StatusInfo info;
        info.reasonCode = QStringLiteral("404");
        info.additionalInfo = QStringLiteral("LocalAuthorizationList is not enabled or inactive. Check LocalAuthListCtrlr!");
        response.statusInfo = info;
        return;
    }
    // A full list is taken whatever its version, even a lower one. Entries lacking token text or
    // idTokenInfo are left out, and the answer is still Accepted.
    if (request.updateType == ocpp2_enum_decl::UpdateEnum::Full) {
        m_version = request.versionNumber;
        m_entries.clear();
        m_entries.reserve(request.localAuthorizationList.size());
        for (const auto& entry : request.localAuthorizationList)
            if (hasTokenText(entry) && entry.idTokenInfo)
                m_entries.push_back(entry);
        response.status = Status::Accepted;
        return;
    }
    // The version must rise: with version 5 held, 5 or 4 is a mismatch and 6 is applied.
    if (m_version >= request.versionNumber) {
        response.status = Status::VersionMismatch;
        return;
    }
    // Applied in order, so the last entry for a token wins. With idTokenInfo an entry replaces or
    // adds, without it the token is removed; removing an unlisted token does nothing.
    for (const auto& entry : request.localAuthorizationList) {
        if (!hasTokenText(entry))
            continue;
        const auto it = match(entry.idToken);
        if (it != m_entries.end()) {
            if (entry.idTokenInfo)
                *it = entry;
            else
                m_entries.erase(it);
        } else if (entry.idTokenInfo) {
            m_entries.push_back(entry);
        }
    }
    m_version = request.versionNumber;
    response.status = Status::Accepted;
}

void CLocalAuthorizationList::Serialize(QByteArray& out) const
{
    try {
        const std::string text = nlohmann::json(m_entries).dump();
        out = QByteArray::fromStdString(text);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[LocalAuthorizationList] Failed to serialize local auth list to JSON: %s. In %s", e.what(),
                  "void ocpp2::CLocalAuthorizationList::Serialize(QByteArray&) const");
    }
}

bool CLocalAuthorizationList::Init(const QByteArray& text, std::int32_t version)
{
    if (text.isEmpty())
        return false;
    try {
        // Parsed into a local list first, so an exception halfway leaves the current entries and
        // version alone.
        std::vector<type::AuthorizationData> entries;
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, true, false).get_to(entries);
        m_entries = std::move(entries);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[LocalAuthorizationList] Failed to deserialize local auth list fom JSON: %s. In %s", e.what(),
                  "bool ocpp2::CLocalAuthorizationList::Init(const QByteArray&, int32_t)");
        return false;
    }
    m_version = version;
    return true;
}

} // namespace ocpp2
