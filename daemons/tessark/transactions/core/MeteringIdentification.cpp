/*
 * Chooses the OCMF identification values by indexing a constant table with the idToken type. The
 * row fixes the type, level, RFID and ISO 15118 values, while the OCPP value is either the row's
 * own or worked out from the link and the kind of authorization. A number outside the table still
 * gets an OCPP value.
 */
#include "core/MeteringIdentification.h"

#include "types/emm/OCMFRecord.h"

namespace {

using R = emm::OCMFRecord;
using Rfid = R::RFIDAssociation;
using Ocpp = R::OCPPAssociation;
using Iso = R::ISO15118Association;
using Plmn = R::PLMNUserAssoc;

// One row per IdTokenEnum value, in enumerator order; defaultOcpp rows take the OCPP association
// from the link and the means of the authorization.
struct Row
{
    R::IdentType type;
    R::IdentStatus level;
    Rfid rfid;
    bool defaultOcpp;
    // Read only when defaultOcpp is false; the other rows hold NotSet as a filler.
    Ocpp ocpp;
    Iso iso;
};

// The position is the key, so a row inserted or moved shifts the identification of the types after
// it.
const Row kRows[] = {
    {R::IdentType::CENTRAL, R::IdentStatus::TRUSTED, Rfid::RFID_NONE, false, Ocpp::OCPP_RS, Iso::ISO15118_NONE},
    {R::IdentType::EMAID, R::IdentStatus::SECURE, Rfid::RFID_NONE, true, Ocpp::NotSet, Iso::ISO15118_PNC},
    {R::IdentType::ISO14443, R::IdentStatus::HEARSAY, Rfid::RFID_RELATED, true, Ocpp::NotSet, Iso::ISO15118_NONE},
    {R::IdentType::ISO15693, R::IdentStatus::SECURE, Rfid::RFID_RELATED, true, Ocpp::NotSet, Iso::ISO15118_NONE},
    {R::IdentType::KEY_CODE, R::IdentStatus::HEARSAY, Rfid::RFID_NONE, true, Ocpp::NotSet, Iso::ISO15118_NONE},
    {R::IdentType::LOCAL, R::IdentStatus::HEARSAY, Rfid::RFID_NONE, false, Ocpp::OCPP_NONE, Iso::ISO15118_NONE},
    {R::IdentType::LOCAL, R::IdentStatus::HEARSAY, Rfid::RFID_NONE, true, Ocpp::NotSet, Iso::ISO15118_NONE},
    {R::IdentType::NONE, R::IdentStatus::NONE, Rfid::RFID_NONE, false, Ocpp::OCPP_NONE, Iso::ISO15118_NONE},
};

// Cache and local list win over tls, which matters only for the remaining kinds.
Ocpp defaultOcpp(bool tls, AuthorizationKind kind)
{
    if (kind == AuthorizationKind::Cache)
        return Ocpp::OCPP_CACHE;
    if (kind == AuthorizationKind::LocalAuthList)
        return Ocpp::OCPP_WHITELIST;
    return tls ? Ocpp::OCPP_AUTH_TLS : Ocpp::OCPP_AUTH;
}

} // namespace

MeteringIdentification IdentificationFor(int idTokenType, bool tls, AuthorizationKind kind)
{
    MeteringIdentification id;
    constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
    if (idTokenType < 0 || idTokenType >= kRowCount) {
        id.type = static_cast<int>(R::IdentType::UNDEFINED);
        id.level = static_cast<int>(R::IdentStatus::UNKNOWN);
        // Only the OCPP slot is filled; the other three keep their -1.
        id.flags[1] = static_cast<int>(defaultOcpp(tls, kind));
        return id;
    }
    const Row& row = kRows[idTokenType];
    // Example: number 2 without TLS and with kind Cache gives ISO14443, HEARSAY and OCPP_CACHE;
    // number 0 with TLS starts as OCPP_RS and ends as OCPP_RS_TLS.
    Ocpp ocpp = row.defaultOcpp ? defaultOcpp(tls, kind) : row.ocpp;
    // Central tokens come with a remote start, whose kind follows the link.
    if (ocpp == Ocpp::OCPP_RS && tls)
        ocpp = Ocpp::OCPP_RS_TLS;
    id.type = static_cast<int>(row.type);
    id.level = static_cast<int>(row.level);
    id.flags = {{static_cast<int>(row.rfid), static_cast<int>(ocpp), static_cast<int>(row.iso),
                 static_cast<int>(Plmn::PLMN_NONE)}};
    return id;
}
