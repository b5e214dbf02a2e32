// XML-signature coders: bit layouts of the signed parts, the supported subset and its
// refusals, values held whole.

#include "TestSupport.h"

#include "norrow/ExiSchemas.h"
#include "norrow/ExiXmlSig.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace norrowtest;

namespace {

const std::string kExiC14n = "http://www.w3.org/TR/canonical-exi/";
const std::string kEcdsa = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
const std::string kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

// A SignedInfo as ISO 15118-2 signs it: one reference with one transform.
struct SignedInfo
{
    SignedInfo()
    {
        cm.Algorithm = &c14n;
        sm.Algorithm = &sigAlg;
        dm.Algorithm = &digAlg;
        transform.Algorithm = &tAlg;
        transforms.Transform = &transform;
        ref.URI = &uri;
        ref.URIFlag = 1;
        ref.Transforms = &transforms;
        ref.TransformsFlag = 1;
        ref.DigestMethod = &dm;
        ref.DigestValue = &digest;
        si.Id = &id;
        si.IdFlag = 1;
        si.CanonicalizationMethod = &cm;
        si.SignatureMethod = &sm;
        si.Reference = &ref;
    }
    Exi_StringType id = text("SI1"), c14n = text(kExiC14n), sigAlg = text(kEcdsa), digAlg = text(kSha256),
                   uri = text("#ID1"), tAlg = text(kExiC14n);
    Exi_BinaryType digest = binary(std::vector<uint8_t>(32, 0xA5));
    Exi_XMLSIG_CanonicalizationMethodType cm{};
    Exi_XMLSIG_SignatureMethodType sm{};
    Exi_XMLSIG_DigestMethodType dm{};
    Exi_XMLSIG_TransformType transform{};
    Exi_XMLSIG_TransformsType transforms{};
    Exi_XMLSIG_ReferenceType ref{};
    Exi_XMLSIG_SignedInfoType si{};
};

struct KeyInfo
{
    explicit KeyInfo(const std::string& issuerName, std::vector<uint8_t> serial = {0x01, 0x02})
        : issuer(text(issuerName))
    {
        number.Length = uint16_t(serial.size());
        std::memcpy(number.Value + EXI_BIGINT_BYTES - serial.size(), serial.data(), serial.size());
        issuerSerial.X509IssuerName = &issuer;
        issuerSerial.X509SerialNumber = &number;
        item.ChoiceValue.X509IssuerSerial = &issuerSerial;
        item.X509IssuerSerialFlag = 1;
        data.ChoiceElement = &item;
        choice.ChoiceValue.X509Data = &data;
        choice.X509DataFlag = 1;
        info.ChoiceElement = &choice;
    }
    Exi_StringType issuer;
    Exi_BigIntType number{};
    Exi_XMLSIG_X509IssuerSerialType issuerSerial{};
    Exi_XMLSIG_X509DataChoiceType item{};
    Exi_XMLSIG_X509DataType data{};
    Exi_XMLSIG_KeyInfoChoiceType choice{};
    Exi_XMLSIG_KeyInfoType info{};
};

TEST(NorrowXmlSig, SignedInfoFragmentBitLayout)
{
    SignedInfo s;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_SIGNED_INFO_ID, &s.si, &out, 1024, EXI_SCHEMA_SET_XMLSIG), 0);
    std::string digest = "00100000";
    for (int i = 0; i < 32; ++i)
        digest += "10100101";
    const std::string expected = "10000000" "100000" "00" + stringValue("SI1") +
                                 "0" "0" + stringValue(kExiC14n) + "01" +        // CanonicalizationMethod
                                 "0" "0" + stringValue(kEcdsa) + "010" +         // SignatureMethod
                                 "0" "010" + stringValue("#ID1") +               // Reference, URI
                                 "00" "0" "0" + stringValue(kExiC14n) + "010" + "01" + // Transforms
                                 "0" "0" + stringValue(kSha256) + "01" +         // DigestMethod
                                 "0" "0" + digest + "0" +                        // DigestValue
                                 "0" +                                           // end of Reference
                                 "01" "101110";                                  // end of SignedInfo, end of fragment
    const std::string bits = toBits(out);
    EXPECT_EQ(bits.substr(0, expected.size()), expected);
    EXPECT_EQ(out.size(), (expected.size() + 7) / 8);
    EXPECT_EQ(bits.substr(expected.size()), std::string(bits.size() - expected.size(), '0'));
}

TEST(NorrowXmlSig, KeyInfoAndReferenceCodes)
{
    const struct
    {
        bool id;
        std::string prefix;
    } keyInfo[] = {{true, "0000" + stringValue("K") + "0011"}, {false, "0100"}};
    for (const auto& c : keyInfo) {
        KeyInfo k("CN=Root");
        Exi_StringType id = text("K");
        k.info.Id = &id;
        k.info.IdFlag = c.id ? 1 : 0;
        Encoder e;
        Exi_Encode_XMLSIG_KeyInfo(&e.ws, &k.info);
        ASSERT_EQ(e.ws.StatusCode, 0);
        EXPECT_EQ(e.bits().substr(0, c.prefix.size()), c.prefix);
        // One X509Data with one item: the item (0 in 3 bits), its end, X509Data's end (6 in 3
        // bits) and KeyInfo's end (8 in 4 bits) close the element.
        EXPECT_EQ(e.bits().substr(e.bits().size() - 7), "110" "1000");
    }
    const struct
    {
        bool id;
        std::string prefix;
    } reference[] = {{false, "010" + stringValue("#a") + "01"}, {true, "000" + stringValue("r") + "001" + stringValue("#a") + "01"}};
    for (const auto& c : reference) {
        SignedInfo s;
        Exi_StringType id = text("r"), uri = text("#a");
        s.ref.URI = &uri;
        s.ref.Id = &id;
        s.ref.IdFlag = c.id ? 1 : 0;
        s.ref.TransformsFlag = 0;
        Encoder e;
        Exi_Encode_XMLSIG_Reference(&e.ws, &s.ref);
        ASSERT_EQ(e.ws.StatusCode, 0);
        EXPECT_EQ(e.bits().substr(0, c.prefix.size()), c.prefix);
    }
}

TEST(NorrowXmlSig, DocumentRootCodes)
{
    SignedInfo s;
    KeyInfo k("CN=x");
    Exi_XMLSIG_SignatureValueType value{};
    value.Value = binary({1, 2, 3});
    const struct
    {
        uint16_t id;
        const void* record;
        uint32_t code;
    } roots[] = {
        {EXI_XMLSIG_CANONICALIZATION_METHOD_ID, &s.cm, 0}, {EXI_XMLSIG_DIGEST_METHOD_ID, &s.dm, 2},
        {EXI_XMLSIG_DIGEST_VALUE_ID, &s.digest, 3},        {EXI_XMLSIG_KEY_INFO_ID, &k.info, 4},
        {EXI_XMLSIG_REFERENCE_ID, &s.ref, 12},             {EXI_XMLSIG_SIGNATURE_METHOD_ID, &s.sm, 16},
        {EXI_XMLSIG_SIGNATURE_VALUE_ID, &value, 19},       {EXI_XMLSIG_SIGNED_INFO_ID, &s.si, 20},
        {EXI_XMLSIG_TRANSFORM_ID, &s.transform, 21},       {EXI_XMLSIG_TRANSFORMS_ID, &s.transforms, 22},
        {EXI_XMLSIG_X509_DATA_ID, &k.data, 23},
    };
    for (const auto& r : roots) {
        std::vector<uint8_t> out;
        ASSERT_EQ(encodeDocument(r.id, r.record, &out), 0) << r.id;
        EXPECT_EQ(toBits(out).substr(8, 5), bitsOf(r.code, 5)) << r.id;
        Decoder d(out, 4096, EXI_SCHEMA_SET_XMLSIG);
        ASSERT_EQ(Exi_Decode(&d.ws), 0) << r.id;
        EXPECT_EQ(d.ws.Storage.RootElementId, r.id);
        EXPECT_EQ(d.ws.DecodedLength, out.size()) << r.id;
        std::vector<uint8_t> again;
        ASSERT_EQ(encodeDocument(r.id, d.ws.Storage.StoragePtr, &again), 0) << r.id;
        EXPECT_EQ(again, out) << r.id;
    }
    // Recognised elements outside the subset: refused with a development error.
    for (uint16_t id : {uint16_t(EXI_XMLSIG_DSA_KEY_VALUE_ID), uint16_t(EXI_XMLSIG_KEY_NAME_ID),
                        uint16_t(EXI_XMLSIG_OBJECT_ID), uint16_t(EXI_XMLSIG_SIGNATURE_PROPERTY_ID)}) {
        detReports().clear();
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(id, &s.si, &out), EXI_STATUS_UNSUPPORTED) << id;
        EXPECT_FALSE(detReports().empty());
    }
    const struct
    {
        uint32_t code;
        uint8_t status;
    } decodeCodes[] = {{1, EXI_STATUS_UNSUPPORTED}, {5, EXI_STATUS_UNSUPPORTED}, {9, EXI_STATUS_UNSUPPORTED},
                       {24, EXI_STATUS_UNEXPECTED_EVENT}, {31, EXI_STATUS_UNEXPECTED_EVENT}};
    for (const auto& c : decodeCodes) {
        Decoder d(fromBits("10000000" + bitsOf(c.code, 5) + "000"), 256, EXI_SCHEMA_SET_XMLSIG);
        EXPECT_EQ(Exi_Decode(&d.ws), c.status) << c.code;
    }
}

TEST(NorrowXmlSig, FragmentDispatch)
{
    SignedInfo s;
    const struct
    {
        uint16_t id;
        uint8_t status;
    } cases[] = {
        {EXI_XMLSIG_SIGNED_INFO_ID, 0},
        {EXI_XMLSIG_REFERENCE_ID, 0},
        {EXI_XMLSIG_MANIFEST_ID, EXI_STATUS_UNSUPPORTED},
        {EXI_XMLSIG_OBJECT_ID, EXI_STATUS_UNSUPPORTED},
        {EXI_XMLSIG_SIGNATURE_PROPERTIES_ID, EXI_STATUS_UNSUPPORTED},
        {EXI_XMLSIG_CANONICALIZATION_METHOD_ID, EXI_STATUS_UNSUPPORTED_FRAGMENT},
        {EXI_XMLSIG_X509_DATA_ID, EXI_STATUS_UNSUPPORTED_FRAGMENT},
        {500, EXI_STATUS_UNSUPPORTED_FRAGMENT},
    };
    for (const auto& c : cases) {
        const void* record = c.id == EXI_XMLSIG_REFERENCE_ID ? static_cast<const void*>(&s.ref) : &s.si;
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(c.id, record, &out, 1024, EXI_SCHEMA_SET_XMLSIG), c.status) << c.id;
    }
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_REFERENCE_ID, &s.ref, &out, 1024, EXI_SCHEMA_SET_XMLSIG), 0);
    EXPECT_EQ(toBits(out).substr(8, 6), bitsOf(22, 6));
}

TEST(NorrowXmlSig, CodeTablesFollowNameOrder)
{
    for (const auto* set : {&norrow::kXmlSigSchema, &norrow::kSapSchema}) {
        for (uint16_t i = 0; i < set->rootCount; ++i) {
            EXPECT_EQ(set->roots[i].code, i);
            if (i > 0) {
                EXPECT_LT(std::strcmp(set->roots[i - 1].name, set->roots[i].name), 0) << set->roots[i].name;
            }
        }
        // Names, an unknown element and the escape fit the code width, and no narrower one.
        EXPECT_GE(1u << set->documentBits, set->rootCount + 2u);
        EXPECT_LT(1u << (set->documentBits - 1), set->rootCount + 2u);
    }
    const auto& x = norrow::kXmlSigSchema;
    for (uint16_t i = 0; i < x.fragmentCount; ++i) {
        EXPECT_EQ(x.fragments[i].code, i);
        if (i > 0) {
            EXPECT_LT(std::strcmp(x.fragments[i - 1].name, x.fragments[i].name), 0) << x.fragments[i].name;
        }
    }
    // Names, an unknown element and the end of the fragment fit the code width.
    EXPECT_EQ(x.fragmentEnd, x.fragmentCount + 1);
    EXPECT_LE(x.fragmentEnd, (1u << x.fragmentBits) - 1);
    EXPECT_GT(x.fragmentEnd, (1u << (x.fragmentBits - 1)) - 1);
}

TEST(NorrowXmlSig, ChoicesAndLists)
{
    {
        KeyInfo k("CN=x");
        Exi_BinaryType ski = binary({1});
        k.item.X509SKIFlag = 1; // two alternatives flagged
        (void)ski;
        Encoder e;
        Exi_Encode_XMLSIG_X509Data(&e.ws, &k.data);
        EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_CHOICE_INVALID);
    }
    {
        KeyInfo k("CN=x");
        k.choice.X509DataFlag = 0;
        k.choice.KeyNameFlag = 1;
        Encoder e;
        Exi_Encode_XMLSIG_KeyInfo(&e.ws, &k.info);
        EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_UNSUPPORTED);
    }
    {
        KeyInfo k("CN=x");
        std::vector<Exi_XMLSIG_X509DataChoiceType> items(9, k.item);
        for (size_t i = 0; i + 1 < items.size(); ++i)
            items[i].NextChoiceElementPtr = &items[i + 1];
        k.data.ChoiceElement = items.data();
        Encoder e;
        Exi_Encode_XMLSIG_X509Data(&e.ws, &k.data);
        EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_LIST_TOO_LONG);
        items[7].NextChoiceElementPtr = nullptr;
        Encoder eight;
        Exi_Encode_XMLSIG_X509Data(&eight.ws, &k.data);
        EXPECT_EQ(eight.ws.StatusCode, 0);
    }
    {
        SignedInfo s;
        std::vector<Exi_XMLSIG_TransformType> three(3, s.transform);
        three[0].NextTransformPtr = &three[1];
        three[1].NextTransformPtr = &three[2];
        s.transforms.Transform = three.data();
        Encoder e;
        Exi_Encode_XMLSIG_Transforms(&e.ws, &s.transforms);
        EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_LIST_TOO_LONG);
    }
    {
        SignedInfo s;
        std::vector<Exi_XMLSIG_ReferenceType> refs(17, s.ref);
        for (size_t i = 0; i + 1 < refs.size(); ++i)
            refs[i].NextReferencePtr = &refs[i + 1];
        s.si.Reference = refs.data();
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(EXI_XMLSIG_SIGNED_INFO_ID, &s.si, &out, 8192), EXI_STATUS_LIST_TOO_LONG);
        refs[15].NextReferencePtr = nullptr;
        ASSERT_EQ(encodeDocument(EXI_XMLSIG_SIGNED_INFO_ID, &s.si, &out, 8192), 0);
        Decoder d(out, 8192, EXI_SCHEMA_SET_XMLSIG);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        int n = 0;
        for (auto* r = d.root<Exi_XMLSIG_SignedInfoType>()->Reference; r != nullptr; r = r->NextReferencePtr)
            ++n;
        EXPECT_EQ(n, 16);
    }
    {
        SignedInfo s;
        s.si.SignatureMethod = nullptr; // mandatory
        Encoder e;
        Exi_Encode_XMLSIG_SignedInfo(&e.ws, &s.si);
        EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(e.ws.BytePos, 0);
    }
}

TEST(NorrowXmlSig, FlaggedIdWithoutValue)
{
    // A SignatureValue whose Id is flagged but missing is the caller's error: nothing is written.
    // SignedInfo, KeyInfo and Signature take such an Id as absent.
    Exi_XMLSIG_SignatureValueType value{};
    value.Value = binary(std::vector<uint8_t>(64, 7));
    value.IdFlag = 1;
    Encoder e;
    Exi_Encode_XMLSIG_SignatureValue(&e.ws, &value);
    EXPECT_EQ(e.ws.StatusCode, EXI_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(e.ws.BytePos, 0);
    EXPECT_EQ(e.ws.BitPos, 0);

    SignedInfo s;
    Exi_XMLSIG_SignatureType sig{};
    sig.SignedInfo = &s.si;
    sig.SignatureValue = &value;
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_XMLSIG_SIGNATURE_ID, &sig, &out), EXI_STATUS_INVALID_ARGUMENT);

    value.IdFlag = 0;
    s.si.Id = nullptr; // flagged, no value: written as without an Id
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_SIGNATURE_ID, &sig, &out), 0);
    Decoder d(out, 4096, EXI_SCHEMA_SET_XMLSIG);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    EXPECT_EQ(d.root<Exi_XMLSIG_SignatureType>()->SignedInfo->IdFlag, 0);
}

TEST(NorrowXmlSig, ValuesHeldWhole)
{
    // An 84-character issuer name of a real certificate request, a name beyond ASCII and an
    // XPath longer than any fixed buffer would allow all come back as they went in.
    const std::string issuers[] = {
        "CN=Contract Sub-CA 2 for a long provider name,OU=Plug and Charge,O=Mobility,C=DE,DC=",
        utf8(U"CN=M\u00fcller Ladeinfrastruktur,C=DE"),
    };
    ASSERT_EQ(issuers[0].size(), 84u);
    for (const std::string& name : issuers) {
        KeyInfo k(name, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        std::vector<uint8_t> out;
        ASSERT_EQ(encodeDocument(EXI_XMLSIG_KEY_INFO_ID, &k.info, &out), 0);
        Decoder d(out, 4096, EXI_SCHEMA_SET_XMLSIG);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        const auto* serial = d.root<Exi_XMLSIG_KeyInfoType>()->ChoiceElement->ChoiceValue.X509Data->ChoiceElement
                                 ->ChoiceValue.X509IssuerSerial;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(serial->X509IssuerName->Buffer), serial->X509IssuerName->Length),
                  name);
        EXPECT_EQ(serial->X509SerialNumber->Length, 20);
        EXPECT_EQ(serial->X509SerialNumber->Value[0], 0x80);
    }
    SignedInfo s;
    Exi_StringType xpath = text(std::string(300, 'p'));
    Exi_XMLSIG_TransformChoiceType content{};
    content.ChoiceValue.XPath = &xpath;
    content.XPathFlag = 1;
    s.transform.ChoiceElement = &content;
    s.transform.ChoiceElementFlag = 1;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_TRANSFORM_ID, &s.transform, &out), 0);
    Decoder d(out, 4096, EXI_SCHEMA_SET_XMLSIG);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    EXPECT_EQ(d.root<Exi_XMLSIG_TransformType>()->ChoiceElement->ChoiceValue.XPath->Length, 300);
}

TEST(NorrowXmlSig, HmacOutputLengthRoundTrips)
{
    SignedInfo s;
    Exi_BigIntType length{};
    length.Length = 2;
    length.Sign = 1;
    length.Value[18] = 0x01; // -256
    s.sm.HMACOutputLength = &length;
    s.sm.HMACOutputLengthFlag = 1;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_SIGNATURE_METHOD_ID, &s.sm, &out), 0);
    Decoder d(out, 1024, EXI_SCHEMA_SET_XMLSIG);
    ASSERT_EQ(Exi_Decode(&d.ws), 0);
    const auto* back = d.root<Exi_XMLSIG_SignatureMethodType>();
    ASSERT_EQ(back->HMACOutputLengthFlag, 1);
    EXPECT_EQ(back->HMACOutputLength->Sign, 1);
    EXPECT_EQ(back->HMACOutputLength->Length, 2);
    EXPECT_EQ(back->HMACOutputLength->Value[18], 0x01);
}

TEST(NorrowXmlSig, SignatureObjectRefused)
{
    SignedInfo s;
    Exi_XMLSIG_SignatureValueType value{};
    value.Value = binary(std::vector<uint8_t>(64, 7));
    Exi_XMLSIG_SignatureType sig{};
    sig.SignedInfo = &s.si;
    sig.SignatureValue = &value;
    Exi_GenericElementType object{};
    sig.Object = &object;
    sig.ObjectFlag = 1;
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_XMLSIG_SIGNATURE_ID, &sig, &out), EXI_STATUS_UNSUPPORTED);
    // The same signature decoded with an Object after the value (1 in 2 bits).
    sig.ObjectFlag = 0;
    ASSERT_EQ(encodeDocument(EXI_XMLSIG_SIGNATURE_ID, &sig, &out), 0);
    std::string bits = toBits(out);
    const size_t end = bits.rfind("10"); // the Signature's end, 2 in 2 bits, is the last code
    ASSERT_NE(end, std::string::npos);
    bits.replace(end, 2, "01");
    Decoder d(fromBits(bits + std::string(16, '0')), 4096, EXI_SCHEMA_SET_XMLSIG);
    detReports().clear();
    EXPECT_EQ(Exi_Decode(&d.ws), EXI_STATUS_UNSUPPORTED);
    EXPECT_FALSE(detReports().empty());
}

} // namespace
