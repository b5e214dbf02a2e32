#pragma once
// The tokens the CSMS installs with SendLocalList, with the list version; kept by the charge
// point as one compact JSON array beside its version in the settings.

#include "devicemodel/Component.h"
#include "messages/Authorization.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace ocpp2 {

class CLocalAuthorizationList
{
public:
    // The component answers Enabled and Available.
    explicit CLocalAuthorizationList(cmodel::IComponent& component);

    // The first entry of the token, whatever the component says.
    bool Find(const type::IdToken& token, type::AuthorizationData& out) const;
    void Update(const message::SendLocalListRequest& request, message::SendLocalListResponse& response);
    bool IsAuthorized(const type::IdToken& token) const;

    // The stored form; out stays as it was when the list cannot be written.
    void Serialize(QByteArray& out) const;
    // Replaces list and version from the stored form; false (nothing changed) when unreadable.
    bool Init(const QByteArray& text, std::int32_t version);

    std::int32_t GetVersion() const { return m_version; }
    const std::vector<type::AuthorizationData>& Entries() const { return m_entries; }

private:
    std::vector<type::AuthorizationData>::iterator match(const type::IdToken& token);

    cmodel::IComponent& m_component;
    std::int32_t m_version = 0;
    std::vector<type::AuthorizationData> m_entries;
};

} // namespace ocpp2
