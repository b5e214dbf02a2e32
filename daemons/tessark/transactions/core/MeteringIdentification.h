#pragma once
// The OCMF identification a transaction's metering requests carry, derived from the type of
// the transaction's idToken, the TLS use of the CSMS link and the means of the authorization.

#include "core/AuthorizationKind.h"

#include <array>

struct MeteringIdentification
{
    // RFID, OCPP, ISO 15118 and PLMN association in the energy-meter facade's order; -1 unset.
    std::array<int, 4> flags{{-1, -1, -1, -1}};
    int type = 0;
    int level = 0;
};

// idTokenType is the number of the token's IdTokenEnum; any other number gives an undefined
// identification.
MeteringIdentification IdentificationFor(int idTokenType, bool tls, AuthorizationKind kind);
