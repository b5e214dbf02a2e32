/*
 * Builds the OCMF payload of a reading, either as a JSON object or as UTF-8 bytes in a fixed key
 * order, and maps the enumerations to their OCMF texts. Each enumeration has a table of number and
 * text; ToString and FromString are thin wrappers that search it through textOf and enumOf. Both
 * payload writers take their flags from IdentificationFlags::ToJSON and their readings from
 * Reading::ToJSON, so a change there shows in both. The record is only read while a payload is
 * built.
 */
#include "types/emm/OCMFRecord.h"

#include <QJsonDocument>

namespace emm {

namespace {

// The value is a plain int rather than an enumeration type, so that one pair of search functions
// serves all tables. The numbers must match the enumerators in the header; nothing checks this at
// compile time.
struct TextRow
{
    int value;
    const char* text;
};

// The enumeration tables of OCMF: one row per value, the texts exactly as written.
const TextRow kIdentStatus[] = {
    {0, "NONE"}, {1, "HEARSAY"}, {2, "TRUSTED"}, {10, "VERIFIED"}, {20, "CERTIFIED"}, {21, "SECURE"},
    {200, "MISMATCH"}, {201, "INVALID"}, {202, "OUTDATED"}, {203, "UNKNOWN"},
};
// Read only: a level of -1 is never written.
const TextRow kIdentStatusRead[] = {{-1, "UNDEFINED"}};
// Unlike the identification level, the type has a row for UNDEFINED, since "IT" is written in
// every payload and needs a text for it.
const TextRow kIdentType[] = {
    {0, "NONE"}, {1, "DENIED"}, {2, "UNDEFINED"}, {10, "ISO14443"}, {11, "ISO15693"}, {20, "EMAID"},
    {21, "EVCCID"}, {30, "EVCOID"}, {40, "ISO7812"}, {50, "CARD_TXN_NR"}, {60, "CENTRAL"},
    {61, "CENTRAL_1"}, {62, "CENTRAL_2"}, {70, "LOCAL"}, {71, "LOCAL_1"}, {72, "LOCAL_2"},
    {80, "PHONE_NUMBER"}, {90, "KEY_CODE"},
};
// Row 0 is a real flag: RFID_NONE appears in "IF" as a text, while NotSet (-1) has no row and is
// left out. The tables for OCPP, ISO 15118 and PLMN follow the same rule.
const TextRow kRfid[] = {{0, "RFID_NONE"}, {1, "RFID_PLAIN"}, {2, "RFID_RELATED"}, {3, "RFID_PSK"}};
const TextRow kOcpp[] = {
    {0, "OCPP_NONE"}, {1, "OCPP_RS"}, {2, "OCPP_RS_TLS"}, {3, "OCPP_CERTIFIED"},
    {4, "OCPP_AUTH"}, {5, "OCPP_AUTH_TLS"}, {6, "OCPP_CACHE"}, {7, "OCPP_WHITELIST"},
};
const TextRow kIso15118[] = {{0, "ISO15118_NONE"}, {1, "ISO15118_PNC"}};
// The first matching row wins when reading, so "PLMN_RING" always reads as 1.
const TextRow kPlmn[] = {{0, "PLMN_NONE"}, {1, "PLMN_RING"}, {2, "PLMN_RING"}};
// NotSet (0) has no row, so textOf gives "" and the reading keeps its "TX" key with an empty text.
const TextRow kReadingReason[] = {
    {1, "B"}, {2, "E"}, {3, "C"}, {4, "_X"}, {5, "_L"}, {6, "_R"}, {7, "_A"}, {8, "_P"}, {9, "S"}, {10, "T"},
};
const TextRow kCurrentType[] = {{1, "AC"}, {2, "DC"}};
const TextRow kEmState[] = {
    {0, "NOT_PRESENT"}, {1, "OK"}, {2, "TIMEOUT"}, {3, "DISCONNECTED"}, {4, "NOT_FOUND"}, {5, "MANIPULATED"},
    {6, "EXCHANGED"}, {7, "INCOMPATIBLE"}, {8, "OUT_OF_RANGE"}, {9, "SUBSTITUTE"}, {10, "OTHER_ERROR"},
    {11, "READ_ERROR"},
};
// The texts use hyphens where the enumerators have underscores, so they cannot be derived from the
// names.
const TextRow kSignatureAlgorithm[] = {
    {0, "ECDSA-secp256r1-SHA256"}, {1, "ECDSA-secp192k1-SHA256"}, {2, "ECDSA-secp256k1-SHA256"},
    {3, "ECDSA-secp192r1-SHA256"}, {4, "ECDSA-brainpool256r1-SHA256"}, {5, "ECDSA-secp384r1-SHA256"},
    {6, "ECDSA-brainpool384r1-SHA256"},
};
const TextRow kSignatureEncoding[] = {{0, "hex"}, {1, "base64"}};

// The table size N is deduced from the array, so a new row needs no count to be kept in step. A
// number without a row gives "", never null, and callers can wrap the result in a QLatin1String
// unchecked.
template <std::size_t N>
const char* textOf(const TextRow (&table)[N], int value)
{
    for (const TextRow& row : table) {
        if (row.value == value)
            return row.text;
    }
    return "";
}

template <std::size_t N>
bool valueOf(const TextRow (&table)[N], const QString& text, int& value)
{
    for (const TextRow& row : table) {
        if (text.compare(QLatin1String(row.text), Qt::CaseInsensitive) == 0) {
            value = row.value;
            return true;
        }
    }
    return false;
}

template <class E, std::size_t N>
bool enumOf(const TextRow (&table)[N], const QString& text, E& out)
{
    // The number passes through a local, so the caller's enumeration changes only when a row
    // matches.
    int value = 0;
    if (!valueOf(table, text, value))
        return false;
    out = static_cast<E>(value);
    return true;
}

// A text value of the fixed-sequence payload. The payload goes to the meter for signing and
// must stay valid JSON, so control characters without a short escape become \u00XX; every
// other byte is written as it is.
void appendEscaped(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    // Going byte by byte is correct for UTF-8: all bytes of a multi-byte character are 0x80 or
    // above and never equal a character that needs an escape.
    for (const char c : utf8) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
}

// Writes one entry with its comma, for example "FV":"1.0", and so must be followed by another
// entry. The key is not escaped and has to be a plain literal.
void appendTextEntry(QByteArray& out, const char* key, const QString& value)
{
    out += '"';
    out += key;
    out += "\":\"";
    appendEscaped(out, value);
    out += "\",";
}

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

const char* OCMFRecord::ToString(IdentStatus value) { return textOf(kIdentStatus, int(value)); }
const char* OCMFRecord::ToString(IdentType value) { return textOf(kIdentType, int(value)); }
const char* OCMFRecord::ToString(RFIDAssociation value) { return textOf(kRfid, int(value)); }
const char* OCMFRecord::ToString(OCPPAssociation value) { return textOf(kOcpp, int(value)); }
const char* OCMFRecord::ToString(ISO15118Association value) { return textOf(kIso15118, int(value)); }
const char* OCMFRecord::ToString(PLMNUserAssoc value) { return textOf(kPlmn, int(value)); }
const char* OCMFRecord::ToString(ReadingReason value) { return textOf(kReadingReason, int(value)); }
const char* OCMFRecord::ToString(CurrentType value) { return textOf(kCurrentType, int(value)); }
const char* OCMFRecord::ToString(EMState value) { return textOf(kEmState, int(value)); }
const char* OCMFRecord::ToString(SignatureAlgorithm value) { return textOf(kSignatureAlgorithm, int(value)); }
const char* OCMFRecord::ToString(SignatureEncoding value) { return textOf(kSignatureEncoding, int(value)); }

bool OCMFRecord::FromString(const QString& text, IdentStatus& value)
{
    // The read-only row has its own table so that "UNDEFINED" is understood here but ToString
    // still gives "" for that level.
    return enumOf(kIdentStatus, text, value) || enumOf(kIdentStatusRead, text, value);
}
bool OCMFRecord::FromString(const QString& text, IdentType& value) { return enumOf(kIdentType, text, value); }
bool OCMFRecord::FromString(const QString& text, RFIDAssociation& value) { return enumOf(kRfid, text, value); }
bool OCMFRecord::FromString(const QString& text, OCPPAssociation& value) { return enumOf(kOcpp, text, value); }
bool OCMFRecord::FromString(const QString& text, ISO15118Association& value) { return enumOf(kIso15118, text, value); }
bool OCMFRecord::FromString(const QString& text, PLMNUserAssoc& value) { return enumOf(kPlmn, text, value); }

QJsonArray OCMFRecord::IdentificationFlags::ToJSON() const
{
    QJsonArray texts;
    if (RFID != RFIDAssociation::NotSet)
        texts.append(QLatin1String(ToString(RFID)));
    if (OCPP != OCPPAssociation::NotSet)
        texts.append(QLatin1String(ToString(OCPP)));
    if (ISO15118 != ISO15118Association::NotSet)
        texts.append(QLatin1String(ToString(ISO15118)));
    if (PLMN != PLMNUserAssoc::NotSet)
        texts.append(QLatin1String(ToString(PLMN)));
    return texts;
}

bool OCMFRecord::IdentificationFlags::SetJSON(const QJsonArray& texts)
{
    // Elements that are not texts are dropped here and do not affect the result; an empty array
    // changes nothing and returns true.
    QStringList left;
    for (const QJsonValue& v : texts) {
        if (v.isString())
            left.append(v.toString());
    }
    // Each kind takes the first text it accepts, at most one.
    const auto take = [&left](auto& flag) {
        for (int i = 0; i < left.size(); ++i) {
            // The type of the flag selects the FromString overload and with it the table. The loop
            // ends right after the removal, so the shifted indexes are not used again.
            if (FromString(left.at(i), flag)) {
                left.removeAt(i);
                return;
            }
        }
    };
    take(RFID);
    take(OCPP);
    take(ISO15118);
    take(PLMN);
    // A second text of the same kind is left over: ["OCPP_RS","RFID_PLAIN","RFID_PSK"] sets
    // OCPP_RS and RFID_PLAIN and returns false because of "RFID_PSK". The flags already taken stay
    // set in that case.
    return left.isEmpty();
}

QJsonObject OCMFRecord::Reading::ToJSON() const
{
    QJsonObject o;
    o.insert(QLatin1String("TM"), TM.toString(Qt::ISODate));
    o.insert(QLatin1String("TX"), QLatin1String(ToString(TX)));
    o.insert(QLatin1String("RV"), RV);
    o.insert(QLatin1String("RI"), RI);
    o.insert(QLatin1String("RU"), RU);
    o.insert(QLatin1String("RT"), QLatin1String(ToString(RT)));
    o.insert(QLatin1String("EF"), EF);
    o.insert(QLatin1String("ST"), QLatin1String(ToString(ST)));
    return o;
}

QString OCMFRecord::PG() const
{
    switch (paginationKind) {
    case 0:
        return QLatin1Char('F') + QString::number(paginationCounter);
    case 1:
        return QLatin1Char('T') + QString::number(paginationCounter);
    // Both payload writers still write the "PG" key for such a kind, with an empty text.
    default:
        return QString();
    }
}

// Optional keys are skipped, not removed: an object that already holds "GV" from an earlier call
// keeps it when GV is now empty. Pass a fresh object for each reading.
void OCMFRecord::GetPayload(QJsonObject& payload) const
{
    payload.insert(QLatin1String("FV"), FV);
    payload.insert(QLatin1String("GI"), GI);
    payload.insert(QLatin1String("GS"), GS);
    if (!GV.isEmpty())
        payload.insert(QLatin1String("GV"), GV);
    payload.insert(QLatin1String("PG"), PG());
    if (!MV.isEmpty())
        payload.insert(QLatin1String("MV"), MV);
    if (!MM.isEmpty())
        payload.insert(QLatin1String("MM"), MM);
    payload.insert(QLatin1String("MS"), MS);
    if (!MF.isEmpty())
        payload.insert(QLatin1String("MF"), MF);
    payload.insert(QLatin1String("IS"), IS);
    // UNDEFINED has no text, so without this test the payload would carry an empty "IL".
    if (IL != IdentStatus::UNDEFINED)
        payload.insert(QLatin1String("IL"), QLatin1String(ToString(IL)));
    const QJsonArray flags = IF.ToJSON();
    if (!flags.isEmpty())
        payload.insert(QLatin1String("IF"), flags);
    payload.insert(QLatin1String("IT"), QLatin1String(ToString(IT)));
    payload.insert(QLatin1String("ID"), ID);
    if (!TT.isEmpty())
        payload.insert(QLatin1String("TT"), TT);
    payload.insert(QLatin1String("CT"), CT);
    payload.insert(QLatin1String("CI"), CI);
    QJsonArray readings;
    for (const Reading& reading : RD)
        readings.append(reading.ToJSON());
    payload.insert(QLatin1String("RD"), readings);
}

// Puts the text together by hand because QJsonObject would sort the keys. The meter signs these
// bytes, so a different order, blank or escape gives a different signed payload.
void OCMFRecord::GetPayloadWithFixedSequenceOfFields(QByteArray& payload) const
{
    // Built in a local and assigned at the end, so what the caller's array held before does not
    // get into the payload.
    QByteArray out;
    out += '{';
    appendTextEntry(out, "FV", FV);
    appendTextEntry(out, "GI", GI);
    appendTextEntry(out, "GS", GS);
    if (!GV.isEmpty())
        appendTextEntry(out, "GV", GV);
    appendTextEntry(out, "PG", PG());
    // Written even when empty, as are "MM" and "MF" below; GetPayload leaves the three out in that
    // case.
    appendTextEntry(out, "MV", MV);
    appendTextEntry(out, "MM", MM);
    appendTextEntry(out, "MS", MS);
    appendTextEntry(out, "MF", MF);
    out += IS ? "\"IS\":true," : "\"IS\":false,";
    if (IL != IdentStatus::UNDEFINED)
        appendTextEntry(out, "IL", QLatin1String(ToString(IL)));
    const QJsonArray flags = IF.ToJSON();
    if (!flags.isEmpty()) {
        out += "\"IF\":";
        out += compact(flags);
        out += ',';
    }
    appendTextEntry(out, "IT", QLatin1String(ToString(IT)));
    appendTextEntry(out, "ID", ID);
    if (!TT.isEmpty())
        appendTextEntry(out, "TT", TT);
    appendTextEntry(out, "CT", CT);
    appendTextEntry(out, "CI", CI);
    appendTextEntry(out, "CF", GV); // the charge controller's firmware is the gateway version
    // Copied into the payload literally, including the blanks after the inner colons, which the
    // compact JSON writer would not produce.
    out += "\"LC\":{\"LN\": \"cable1\",\"LI\": 1,\"LR\": 0,\"LU\": \"mOhm\"},";
    QJsonArray readings;
    for (const Reading& reading : RD)
        readings.append(reading.ToJSON());
    // "RD" comes last and takes no comma, which closes the chain of entries that each end in one.
    // Only the outer keys have the fixed order: inside a reading they are sorted, from "EF" to
    // "TX". Without readings the text is "RD":[].
    out += "\"RD\":";
    out += compact(readings);
    out += '}';
    payload = out;
}

} // namespace emm
