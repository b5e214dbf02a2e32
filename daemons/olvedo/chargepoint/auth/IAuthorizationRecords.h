#pragma once
// What the authorization state machine writes to the daemon's data store and asks of it. The
// charge point implements it over its data store: the authorization type goes to
// IDatabase::SetAuthType, the feature query to the store's branding check, and the token of the
// latest CSMS request is kept where the Authorize confirmation handler reads it back.

#include "auth/AuthorizationTypes.h"

class IAuthorizationRecords
{
public:
    virtual ~IAuthorizationRecords() = default;
    virtual void SetAuthType(int type) = 0;
    virtual void SetAuthIdToken(const ocpp::type::IdTokenType& token) = 0;
    // A cBranding::eFeatures value.
    virtual bool IsFeatureEnabled(int feature) = 0;
};
