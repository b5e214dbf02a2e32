#pragma once
// The persistent copy of the authorization cache: one row per token with the CSMS's last
// verdict, its use count and last use.

#include "messages/Authorization.h"
#include "sendal/DateTime.h"

#include <vector>

namespace ocpp2 {

struct AuthorizationCacheEntry
{
    // Invalid when the row held no time.
    ocpp::type::DateTime lastUse = ocpp::type::DateTime::Invalid();
    type::AuthorizationData data;
};

class IAuthozationCachePersistence
{
public:
    virtual bool AuthozationCache_Clear() = 0;
    // Removes every entry last used before the time (an entry used exactly then stays).
    virtual bool AuthozationCache_RemoveExpired(const ocpp::type::DateTime& time) = 0;
    virtual bool AuthozationCache_Remove(const type::IdToken& token) = 0;
    // A token that is not cached changes nothing and is no failure.
    virtual bool AuthozationCache_Touch(const type::IdToken& token, const ocpp::type::DateTime& time) = 0;
    // Inserts, or replaces the data of the cached token keeping its creation time.
    virtual bool AuthozationCache_Update(const type::AuthorizationData& data, const ocpp::type::DateTime& time) = 0;
    // Entries in the order they were first cached; false when the read failed.
    virtual bool AuthozationCache_Load(std::vector<AuthorizationCacheEntry>& entries) = 0;

protected:
    ~IAuthozationCachePersistence() = default;
};

} // namespace ocpp2
