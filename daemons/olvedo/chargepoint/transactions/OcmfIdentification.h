#pragma once
// The identification a transaction's signed readings carry: OCMF identification type, status
// and the four associations, chosen by who authorized the transaction and by the form of its
// tag, and the associations' stored text ("idFlags") with its reading back.

#include <QString>

#include <array>

struct OcmfIdentification
{
    int identType = -1;
    int identStatus = -1;
    // RFID, OCPP, ISO 15118, PLMN; -1 none.
    std::array<int, 4> associations{{-1, -1, -1, -1}};
};

enum class IdentificationRow {
    Found,
    // The CSMS authorized a tag of no known form: the identification stays as it was.
    UnknownCsmsTag,
    // Any other authorization type (free charging among them): the undefined identification.
    NoAuthType,
};

// Fills `identification` for the authorization type (AuthorizationType values) and the tag;
// tls: the CSMS URL starts with "wss" or "https".
IdentificationRow IdentificationFor(int authType, const QString& idTag, bool tls, OcmfIdentification& identification);

// The associations as an indented JSON array of their OCMF names, unset ones left out.
QString AssociationsText(const std::array<int, 4>& associations);

// Reads "idFlags" back: every association starts unset, each recognised name sets its kind.
// False when the text is no JSON array (the associations are left as they were); unknown
// counts the elements that name no association.
bool ReadAssociations(const QString& text, std::array<int, 4>& associations, int& unknown);
