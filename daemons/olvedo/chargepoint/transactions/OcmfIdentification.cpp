/*
 * Chooses the OCMF identification of a transaction from its authorization type and tag, and turns
 * the four associations into stored text and back. A constant table row is picked first, by the
 * type itself or, for type 0, by the length and form of the tag. The row is then written into the
 * caller's record, with the OCPP association settled last because in some rows it depends on TLS.
 * The association arrays are positional: RFID, OCPP, ISO 15118, PLMN, in that order, when written
 * and when read.
 */
#include "transactions/OcmfIdentification.h"

#include "types/emm/OCMFRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using R = emm::OCMFRecord;
using IT = R::IdentType;
using IS = R::IdentStatus;
using Rfid = R::RFIDAssociation;
using Ocpp = R::OCPPAssociation;
using Iso = R::ISO15118Association;
using Plmn = R::PLMNUserAssoc;

// The link's form of an association that comes with or without TLS.
enum class Link { Fixed, Auth, Remote };

// One possible identification. The ocpp column counts only with Link::Fixed; with Auth or Remote,
// apply replaces it.
struct Row
{
    IT type;
    IS status;
    Rfid rfid;
    Link link;
    Ocpp ocpp; // when the link does not decide
    Iso iso;
};

// AuthorizationType 1 to 5; CSMS tags take one of the three rows below.
const Row kByType[] = {
    {IT::NONE, IS::HEARSAY, Rfid::RFID_NONE, Link::Fixed, Ocpp::OCPP_CACHE, Iso::ISO15118_NONE},
    {IT::NONE, IS::HEARSAY, Rfid::RFID_NONE, Link::Fixed, Ocpp::OCPP_WHITELIST, Iso::ISO15118_NONE},
    {IT::UNDEFINED, IS::NONE, Rfid::RFID_NONE, Link::Fixed, Ocpp::OCPP_NONE, Iso::ISO15118_NONE},
    {IT::EMAID, IS::SECURE, Rfid::RFID_NONE, Link::Auth, Ocpp::OCPP_NONE, Iso::ISO15118_PNC},
    {IT::CENTRAL_2, IS::TRUSTED, Rfid::RFID_NONE, Link::Remote, Ocpp::OCPP_NONE, Iso::ISO15118_NONE},
};
const Row kIso14443 = {IT::ISO14443, IS::HEARSAY, Rfid::RFID_RELATED, Link::Auth, Ocpp::OCPP_NONE, Iso::ISO15118_NONE};
const Row kLocal2 = {IT::LOCAL_2, IS::HEARSAY, Rfid::RFID_NONE, Link::Auth, Ocpp::OCPP_NONE, Iso::ISO15118_NONE};
const Row kIso15693 = {IT::ISO15693, IS::SECURE, Rfid::RFID_RELATED, Link::Auth, Ocpp::OCPP_NONE, Iso::ISO15118_NONE};
const Row kUndefined = {IT::UNDEFINED, IS::NONE, Rfid::RFID_NONE, Link::Fixed, Ocpp::OCPP_NONE, Iso::ISO15118_NONE};

// Overwrites all three fields of out, so nothing of an earlier identification survives. PLMN has
// no column because it is PLMN_NONE for every row.
void apply(const Row& row, bool tls, OcmfIdentification& out)
{
    Ocpp ocpp = row.ocpp;
    if (row.link == Link::Auth)
        ocpp = tls ? Ocpp::OCPP_AUTH_TLS : Ocpp::OCPP_AUTH;
    else if (row.link == Link::Remote)
        ocpp = tls ? Ocpp::OCPP_RS_TLS : Ocpp::OCPP_RS;
    out.identType = int(row.type);
    out.identStatus = int(row.status);
    out.associations = {{int(row.rfid), int(ocpp), int(row.iso), int(Plmn::PLMN_NONE)}};
}

// The row of a tag the CSMS authorized, by its UTF-8 length and whether it holds a ":".
const Row* csmsRow(const QString& idTag)
{
    // Bytes are counted, not characters: "é123" has four characters but five bytes and so finds no
    // row.
    const int bytes = idTag.toUtf8().size();
    const bool colon = idTag.contains(QLatin1Char(':'));
    // An empty tag lands here too, with the 4 and 7 byte ones.
    if (!colon && (bytes == 0 || bytes == 4 || bytes == 7))
        return &kIso14443;
    // A tag such as "04:A2:19:7F" (11 bytes) matches here, while "AB:C" (4 bytes, with a colon)
    // matches no row at all.
    if (colon && bytes != 4 && bytes != 7 && bytes != 8)
        return &kLocal2;
    if (!colon && bytes == 8)
        return &kIso15693;
    return nullptr;
}

} // namespace

IdentificationRow IdentificationFor(int authType, const QString& idTag, bool tls, OcmfIdentification& identification)
{
    if (authType == 0) {
        const Row* row = csmsRow(idTag);
        // Leaving before apply is what keeps the caller's identification as it was.
        if (!row)
            return IdentificationRow::UnknownCsmsTag;
        apply(*row, tls, identification);
        return IdentificationRow::Found;
    }
    if (authType >= 1 && authType <= 5) {
        // The position in the table is the type less one, so type 4 takes kByType[3], the EMAID
        // row; the order of the rows must follow the type values.
        apply(kByType[authType - 1], tls, identification);
        return IdentificationRow::Found;
    }
    // Unlike an unknown CSMS tag, this case does overwrite the record.
    apply(kUndefined, tls, identification);
    return IdentificationRow::NoAuthType;
}

QString AssociationsText(const std::array<int, 4>& associations)
{
    R::IdentificationFlags flags;
    flags.RFID = Rfid(associations[0]);
    flags.OCPP = Ocpp(associations[1]);
    flags.ISO15118 = Iso(associations[2]);
    flags.PLMN = Plmn(associations[3]);
    return QString::fromUtf8(QJsonDocument(flags.ToJSON()).toJson(QJsonDocument::Indented));
}

bool ReadAssociations(const QString& text, std::array<int, 4>& associations, int& unknown)
{
    unknown = 0;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that does not parse gives a null document, which is no array either.
    if (!document.isArray())
        return false;
    associations = {{-1, -1, -1, -1}};
    for (const QJsonValue& element : document.array()) {
        // An element that is not a string reads as "" and is counted as unknown.
        const QString name = element.toString();
        // The kind is decided by the substring alone, the first match winning. If a kind occurs
        // twice, the later element replaces the earlier one.
        if (name.contains(QLatin1String("RFID"))) {
            Rfid value = Rfid::NotSet;
            R::FromString(name, value);
            associations[0] = int(value);
        } else if (name.contains(QLatin1String("OCPP"))) {
            Ocpp value = Ocpp::NotSet;
            R::FromString(name, value);
            associations[1] = int(value);
        } else if (name.contains(QLatin1String("ISO15118"))) {
            Iso value = Iso::NotSet;
            R::FromString(name, value);
            associations[2] = int(value);
        } else if (name.contains(QLatin1String("PLMN"))) {
            Plmn value = Plmn::NotSet;
            R::FromString(name, value);
            associations[3] = int(value);
        } else {
            ++unknown;
        }
    }
    return true;
}
