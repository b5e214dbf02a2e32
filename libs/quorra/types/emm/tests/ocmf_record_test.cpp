// OCMF payload: both writers with their own omission rules, the fixed-sequence text byte for
// byte (and valid JSON even for control characters), the enumeration texts and the flags.

#include "types/emm/OCMFRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace emm;
using R = OCMFRecord;

namespace {

// The source tree is found through an environment variable. If it is unset, the path begins at
// /libs, the open fails with the file's name and the comparison sees an empty text. Trimming
// removes a line feed at the end of the stored file, which the writers do not produce.
QByteArray golden(const char* name)
{
    QFile f(qEnvironmentVariable("STATION_SOURCE_DIR") + "/libs/quorra/types/emm/tests/data/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().trimmed();
}

// QJsonObject sorts its keys, so this text does not depend on the order of insertion and can be
// compared byte by byte with a stored file.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Fills the optional fields that the writers would otherwise leave out, so both stored texts
// contain them. CF stays empty.
OCMFRecord fullRecord()
{
    OCMFRecord r;
    r.GI = "Wallbox";
    r.GS = "GS-1";
    r.GV = "4.2.0";
    // Kind 0 with counter 42 is written as "F42". A new record gives "T0", so the two stored
    // payloads also cover both letters.
    r.paginationKind = 0;
    r.paginationCounter = 42;
    r.MV = "MeterVendor";
    r.MM = "MM1";
    r.MS = "MS-7";
    r.MF = "1.1";
    r.IS = true;
    r.IL = R::IdentStatus::VERIFIED;
    r.IF.RFID = R::RFIDAssociation::RFID_PLAIN;
    r.IF.OCPP = R::OCPPAssociation::OCPP_RS_TLS;
    r.IT = R::IdentType::ISO14443;
    r.ID = "04A1B2C3";
    r.CT = "EVSEID";
    r.CI = "DE*ABC*E123";
    r.TT = "0.30 EUR/kWh";
    R::Reading begin;
    begin.TM = QDateTime(QDate(2026, 12, 17), QTime(7, 20, 5), Qt::UTC);
    begin.TX = R::ReadingReason::B;
    begin.RV = 1.5;
    begin.RI = "1-b:1.8.0";
    begin.RU = "kWh";
    begin.ST = R::EMState::OK;
    // A copy, so time, identifier, unit and status match the first reading and just reason and
    // value differ. Both 1.5 and 2.25 are exact binary fractions, so their texts have no rounding
    // tail.
    R::Reading exception = begin;
    exception.TX = R::ReadingReason::X;
    exception.RV = 2.25;
    r.RD = {begin, exception};
    return r;
}

} // namespace

TEST(QuorraOcmf, NewRecordPayload)
{
    QJsonObject payload;
    OCMFRecord().GetPayload(payload);
    EXPECT_EQ(compact(payload), golden("payload_new.json"));
    EXPECT_EQ(payload.value("PG").toString(), "T0");
    // IL and IF are left out as long as nothing is set, instead of being written empty.
    EXPECT_FALSE(payload.contains("IL"));
    EXPECT_FALSE(payload.contains("IF"));
    EXPECT_TRUE(payload.value("RD").toArray().isEmpty());
}

TEST(QuorraOcmf, FullPayloadBothWriters)
{
    QJsonObject payload;
    payload.insert("XX", "kept"); // the writer adds to the caller's object
    fullRecord().GetPayload(payload);
    EXPECT_EQ(payload.value("XX").toString(), "kept");
    // The stored text holds the record's own keys, so the caller's key has to go before the
    // comparison.
    payload.remove("XX");
    EXPECT_EQ(compact(payload), golden("payload_full.json"));

    // This writer replaces the buffer, unlike GetPayload, which adds to an object, and unlike the
    // signed sample's SerializeToOCMF, which appends.
    QByteArray fixed("replaced");
    fullRecord().GetPayloadWithFixedSequenceOfFields(fixed);
    EXPECT_EQ(fixed, golden("payload_full_fixed.json"));
}

TEST(QuorraOcmf, FixedSequenceOfANewRecord)
{
    QByteArray fixed;
    OCMFRecord().GetPayloadWithFixedSequenceOfFields(fixed);
    // The order of the keys is part of the result, and so are the blanks after the colons inside
    // LC. Building this text through QJsonDocument would sort the keys and drop the blanks. GV,
    // IL, IF and TT are missing because they are empty in a new record.
    EXPECT_EQ(fixed, QByteArray(R"({"FV":"1.0","GI":"","GS":"","PG":"T0","MV":"","MM":"","MS":"","MF":"","IS":false,)"
                                R"("IT":"NONE","ID":"","CT":"","CI":"","CF":"","LC":{"LN": "cable1","LI": 1,"LR": 0,"LU": "mOhm"},"RD":[]})"));
}

TEST(QuorraOcmf, FixedSequenceEscapesTexts)
{
    const struct
    {
        QString id;
        QByteArray written;
    } cases[] = {
        {QStringLiteral("a\"b"), R"("ID":"a\"b")"},
        {QStringLiteral("a\nb"), R"("ID":"a\nb")"},
        {QStringLiteral("\b\t\f\r\\"), R"("ID":"\b\t\f\r\\")"},
        {QString::fromUtf8("x\x01y\x1f"), R"("ID":"x\u0001y\u001f")"},
        {QString::fromUtf8("\xc3\xa4\x7f/"), QByteArray("\"ID\":\"\xc3\xa4\x7f/\"")},
    };
    for (const auto& c : cases) {
        OCMFRecord r;
        r.ID = c.id;
        QByteArray fixed;
        r.GetPayloadWithFixedSequenceOfFields(fixed);
        // The comma fixes the end of the value, so extra characters before it would be noticed.
        EXPECT_TRUE(fixed.contains(c.written + ",")) << fixed.constData();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(fixed, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << fixed.constData();
        // Checking the spelling is not enough; a JSON reader must also get the original text back,
        // control characters included.
        EXPECT_EQ(doc.object().value("ID").toString(), c.id);
    }
}

TEST(QuorraOcmf, Pagination)
{
    // Kind 0 gives F and kind 1 gives T; other kinds give no text. The largest counter is 2^64-1,
    // which a double cannot hold exactly, so the digits must come from the integer itself.
    const struct
    {
        int kind;
        quint64 counter;
        const char* text;
    } cases[] = {{0, 42, "F42"}, {1, 0, "T0"}, {1, 18446744073709551615ULL, "T18446744073709551615"}, {2, 5, ""}, {-1, 5, ""}};
    for (const auto& c : cases) {
        OCMFRecord r;
        r.paginationKind = c.kind;
        r.paginationCounter = c.counter;
        EXPECT_EQ(r.PG(), c.text);
        QJsonObject payload;
        r.GetPayload(payload);
        // For an unknown kind the key PG is still written, with an empty text. A missing key would
        // be undefined and not equal to "".
        EXPECT_EQ(payload.value("PG"), QJsonValue(c.text));
    }
    OCMFRecord r;
    r.paginationKind = 3;
    // QString treats null and empty as equal in comparisons, so the loop above could not tell them
    // apart.
    EXPECT_TRUE(r.PG().isNull());
}

TEST(QuorraOcmf, ReadingTexts)
{
    const QJsonObject plain = R::Reading().ToJSON();
    EXPECT_EQ(compact(plain), QByteArray(R"({"EF":"","RI":"","RT":"AC","RU":"","RV":0,"ST":"NOT_PRESENT","TM":"","TX":""})"));

    // The list is indexed by the enumeration's number. The reasons run from 1 to 10, and the
    // entries for 0 and 11 show that values on either side give an empty text.
    const char* reasons[] = {"", "B", "E", "C", "_X", "_L", "_R", "_A", "_P", "S", "T", ""};
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(R::ToString(static_cast<R::ReadingReason>(i)), reasons[i]) << i;
    EXPECT_STREQ(R::ToString(R::CurrentType::DC), "DC");
    EXPECT_STREQ(R::ToString(static_cast<R::CurrentType>(0)), "");
    EXPECT_STREQ(R::ToString(R::EMState::READ_ERROR), "READ_ERROR");
    EXPECT_STREQ(R::ToString(static_cast<R::EMState>(12)), "");
    // The written name has hyphens where the enumerator has underscores, so it cannot be derived
    // from the identifier as it stands.
    EXPECT_STREQ(R::ToString(R::SignatureAlgorithm::ECDSA_brainpool384r1_SHA256), "ECDSA-brainpool384r1-SHA256");
    EXPECT_STREQ(R::ToString(R::SignatureAlgorithm::ECDSA_secp256r1_SHA256), "ECDSA-secp256r1-SHA256");
    EXPECT_STREQ(R::ToString(R::SignatureEncoding::base64), "base64");
    // UNDEFINED is written as an empty text although FromString accepts the word "UNDEFINED" and
    // refuses "". This value therefore does not survive writing and reading back.
    EXPECT_STREQ(R::ToString(R::IdentStatus::UNDEFINED), "");
    EXPECT_STREQ(R::ToString(R::IdentStatus::UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(R::ToString(R::IdentType::KEY_CODE), "KEY_CODE");
    // Two enumerators share the text PLMN_RING. Reading it back gives PLMN_RING, so the difference
    // to PLMN_RING_2 is lost.
    EXPECT_STREQ(R::ToString(R::PLMNUserAssoc::PLMN_RING_2), "PLMN_RING");
    EXPECT_STREQ(R::ToString(R::OCPPAssociation::OCPP_WHITELIST), "OCPP_WHITELIST");
    EXPECT_STREQ(R::ToString(R::RFIDAssociation::NotSet), "");
}

TEST(QuorraOcmf, FromStringTable)
{
    R::RFIDAssociation rfid = R::RFIDAssociation::NotSet;
    EXPECT_TRUE(R::FromString("rfid_plain", rfid));
    EXPECT_EQ(rfid, R::RFIDAssociation::RFID_PLAIN);
    // Case is ignored but the whole name must match; a mere beginning is refused. The target keeps
    // its former value then, so callers must look at the result.
    EXPECT_FALSE(R::FromString("RFID", rfid));
    EXPECT_EQ(rfid, R::RFIDAssociation::RFID_PLAIN);

    R::IdentStatus level = R::IdentStatus::SECURE;
    EXPECT_TRUE(R::FromString("UNDEFINED", level));
    EXPECT_EQ(level, R::IdentStatus::UNDEFINED);
    EXPECT_TRUE(R::FromString("Certified", level));
    EXPECT_EQ(level, R::IdentStatus::CERTIFIED);
    EXPECT_FALSE(R::FromString("", level));
    EXPECT_EQ(level, R::IdentStatus::CERTIFIED);

    R::IdentType type = R::IdentType::NONE;
    EXPECT_TRUE(R::FromString("UNDEFINED", type));
    EXPECT_EQ(type, R::IdentType::UNDEFINED);
    EXPECT_TRUE(R::FromString("card_txn_nr", type));
    EXPECT_EQ(type, R::IdentType::CARD_TXN_NR);
    // The word is valid for IdentStatus but not for IdentType; each overload searches its own
    // names.
    EXPECT_FALSE(R::FromString("VERIFIED", type));

    R::PLMNUserAssoc plmn = R::PLMNUserAssoc::NotSet;
    EXPECT_TRUE(R::FromString("PLMN_RING", plmn));
    EXPECT_EQ(plmn, R::PLMNUserAssoc::PLMN_RING);
    R::ISO15118Association iso = R::ISO15118Association::NotSet;
    EXPECT_TRUE(R::FromString("iso15118_pnc", iso));
    EXPECT_EQ(iso, R::ISO15118Association::ISO15118_PNC);
    R::OCPPAssociation ocpp = R::OCPPAssociation::NotSet;
    EXPECT_TRUE(R::FromString("OCPP_AUTH_TLS", ocpp));
    EXPECT_EQ(ocpp, R::OCPPAssociation::OCPP_AUTH_TLS);
}

TEST(QuorraOcmf, IdentificationFlagsSetJson)
{
    // The array is sorted into four groups with at most one flag each. A second flag of the same
    // group fails, but the first one stays stored: RFID remains 1 after RFID_PLAIN and RFID_PSK.
    // Entries that are not texts are skipped, while an unknown text fails.
    const struct
    {
        const char* array;
        bool ok;
        // The enumerators' numbers. RFID_NONE and ISO15118_NONE are 0, a real result, so 0 could
        // not serve as the sign of an untouched group.
        int rfid, ocpp, iso, plmn;
    } cases[] = {
        {R"(["OCPP_RS","RFID_PLAIN"])", true, 1, 1, 7, 7},
        {R"(["RFID_PLAIN","RFID_PSK"])", false, 1, 7, 7, 7},
        {R"([5,"ISO15118_PNC"])", true, 7, 7, 1, 7},
        {R"([])", true, 7, 7, 7, 7},
        {R"(["plmn_ring","rfid_none","OCPP_CACHE","ISO15118_NONE"])", true, 0, 6, 0, 1},
        {R"(["NOPE"])", false, 7, 7, 7, 7},
        {R"([null,true,{}])", true, 7, 7, 7, 7},
    };
    for (const auto& c : cases) {
        R::IdentificationFlags flags;
        // Flags without a text keep their values: start from a marker.
        flags.RFID = static_cast<R::RFIDAssociation>(7);
        flags.OCPP = static_cast<R::OCPPAssociation>(7);
        flags.ISO15118 = static_cast<R::ISO15118Association>(7);
        flags.PLMN = static_cast<R::PLMNUserAssoc>(7);
        EXPECT_EQ(flags.SetJSON(QJsonDocument::fromJson(c.array).array()), c.ok) << c.array;
        EXPECT_EQ(int(flags.RFID), c.rfid) << c.array;
        EXPECT_EQ(int(flags.OCPP), c.ocpp) << c.array;
        EXPECT_EQ(int(flags.ISO15118), c.iso) << c.array;
        EXPECT_EQ(int(flags.PLMN), c.plmn) << c.array;
    }
}

TEST(QuorraOcmf, EmptyGatewayVersionStillWritesCF)
{
    OCMFRecord r = fullRecord();
    r.GV.clear();
    // One buffer serves both calls of this test, which works because each call replaces its
    // content.
    QByteArray fixed;
    r.GetPayloadWithFixedSequenceOfFields(fixed);
    EXPECT_FALSE(fixed.contains("\"GV\""));
    EXPECT_TRUE(fixed.contains(R"("CF":"",)"));
    QJsonObject payload;
    r.GetPayload(payload);
    EXPECT_FALSE(payload.contains("GV"));
    EXPECT_FALSE(payload.contains("CF"));

    // Empty optional texts: left out of the object, always present in the fixed text.
    r.MV.clear();
    r.MM.clear();
    r.MF.clear();
    r.TT.clear();
    r.IL = R::IdentStatus::UNDEFINED;
    r.IF = R::IdentificationFlags();
    // The writer never removes keys, so those from the first call, such as MV and TT, would still
    // be there and fail the check below.
    payload = QJsonObject();
    r.GetPayload(payload);
    for (const char* key : {"MV", "MM", "MF", "TT", "IL", "IF"})
        EXPECT_FALSE(payload.contains(key)) << key;
    r.GetPayloadWithFixedSequenceOfFields(fixed);
    for (const char* key : {"\"MV\":\"\"", "\"MM\":\"\"", "\"MF\":\"\""})
        EXPECT_TRUE(fixed.contains(key)) << key;
    // TT, IL and IF are left out of the fixed text as well when they are empty, in contrast to MV,
    // MM and MF above.
    for (const char* key : {"\"TT\"", "\"IL\"", "\"IF\""})
        EXPECT_FALSE(fixed.contains(key)) << key;
}
