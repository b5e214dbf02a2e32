#pragma once
// The CSMS's local authorization list and its version, kept in the persistency store under
// "OCPPLocalList" as {"ver", "list"}. Full updates replace it, differential ones merge into
// it; a refused update changes nothing and writes nothing. Used from the charge point's thread.

#include "auth/AuthorizationTypes.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace PersClient {
class iVaultClient;
}

namespace ocpp {

class IChargePointConfiguration;

class CLocalAuthorizationList
{
public:
    using UtcClock = std::function<QDateTime()>;

    CLocalAuthorizationList(IChargePointConfiguration* configuration, PersClient::iVaultClient* store,
                            UtcClock clock = {});

    // Takes the stored list only when "ver" is 0 or more and every element reads.
    void Load();
    bool FindAuthorization(const QString& idTag, type::IdTagInfo& out) const;
    bool IsUsable(const type::AuthorizationData& record) const;
    // Every entry needs an idTag and an IdTagInfo; an empty list sets version 0.
    bool Replace(const QList<type::AuthorizationData>& entries, const type::OptionalInt& version);
    // At most LocalAuthListMaxLength entries, each with an idTag; with an IdTagInfo an entry
    // changes or adds, without one it removes.
    bool Merge(const QList<type::AuthorizationData>& entries, const type::OptionalInt& version);

    const QList<type::AuthorizationData>& Entries() const { return m_entries; }

    // Read directly by GetLocalListVersion and SendLocalList.
    type::OptionalInt version{0, true};

private:
    void save();

    IChargePointConfiguration* m_configuration;
    PersClient::iVaultClient* m_store;
    UtcClock m_clock;
    QList<type::AuthorizationData> m_entries;
};

} // namespace ocpp
