// XML signatures over EXI: the generation layout, and validation of signed requests made
// with the test PKI, decoded as a receiver sees them.

#include "HalvardTest.h"

#include "halvard/CryptoFunctions.h"
#include "halvard/IpBase.h"
#include "halvard/XmlSecurity.h"
#include "norrow/ExiIso.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace halvardtest;

namespace {

// A view, not a copy: the string must outlive the result, so pass a named string and not a
// temporary. The cast only fits the record's non-const pointer. The length has 16 bits and counts
// no terminator.
Exi_StringType text(const std::string& value)
{
    return Exi_StringType{uint16_t(value.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(value.data()))};
}

// The same kind of view over bytes; resizing the vector afterwards would leave the pointer stale.
Exi_BinaryType binary(const Bytes& value)
{
    return Exi_BinaryType{uint16_t(value.size()), const_cast<uint8_t*>(value.data())};
}

// A received message: the stream decoded into storage of its own.
struct Received
{
    // Storage is counted in 64-bit words, 2048 of them for 16384 bytes, so that the decoded
    // records start on an 8-byte boundary. The stream length is passed in 16 bits, so a stream
    // must stay below 65536 bytes.
    explicit Received(const Bytes& stream) : bytes(stream), storage(16384 / 8)
    {
        Exi_DecodeWorkspaceType ws;
        Exi_InitDecodeWorkspace(&ws, bytes.data(), reinterpret_cast<uint8_t*>(storage.data()), uint16_t(bytes.size()),
                                16384, 0);
        ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
        status = Exi_Decode(&ws);
    }
    // The root record lies at the start of the storage; use it only after status has been checked
    // to be 0.
    Exi_ISO_V2G_MessageType* message() { return reinterpret_cast<Exi_ISO_V2G_MessageType*>(storage.data()); }
    // Goes through Header without a check, so it needs a decoded message.
    Exi_XMLSIG_SignatureType* signature() { return message()->Header->Signature; }
    Bytes bytes;
    std::vector<uint64_t> storage;
    uint8_t status = 1;
};

// The resolver a receiver uses: the URI names the body element by its Id.
struct Resolver
{
    // Filled in by the fixture's validate just before the validation starts.
    Exi_ISO_V2G_MessageType* message = nullptr;
    Bytes key;
    int calls = 0;
    // Starts at 0xFF, a value no test expects, so a callback that was not reached cannot look like
    // a result.
    uint8_t nested = 0xFF; // result of a validation started inside the callback
    // A null pointer here, or in nestedGeneration, switches that nested call off.
    const XmlSecurity_SigValWorkspaceType* nestedWorkspace = nullptr;
    XmlSecurity_SigGenWorkspaceType* nestedGeneration = nullptr;
    const uint8_t* nestedKey = nullptr;
    uint8_t nestedGenerationResult = 0xFF;
};

// The element id tells which type the untyped body pointer has. Other bodies give null, which
// makes the resolver refuse the reference.
const Exi_StringType* bodyId(const Exi_ISO_BodyType* body)
{
    switch (body->BodyElementElementId) {
    case EXI_ISO_AUTHORIZATION_REQ_ID:
        return static_cast<const Exi_ISO_AuthorizationReqType*>(body->BodyElement)->Id;
    case EXI_ISO_METERING_RECEIPT_REQ_ID:
        return static_cast<const Exi_ISO_MeteringReceiptReqType*>(body->BodyElement)->Id;
    default:
        return nullptr;
    }
}

// Finds the signed record for a URI. The record handed back is the one inside the received
// message, so the digest is computed over what was received. On refusal the output arguments stay
// untouched.
uint8_t dereference(void* userData, void** record, uint16_t* elementId, uint8_t* schemaSet, const uint8_t* uri,
                    uint16_t uriLength)
{
    auto* resolver = static_cast<Resolver*>(userData);
    ++resolver->calls;
    // Runs while the outer validation is still in progress. The nested workspace uses this same
    // resolver, so the nested call has to be refused before it dereferences anything, or the two
    // would recurse.
    if (resolver->nestedWorkspace != nullptr)
        resolver->nested = XmlSecurity_ValidateExiSignature(resolver->nestedWorkspace,
                                                            resolver->message->Header->Signature);
    if (resolver->nestedGeneration != nullptr)
        resolver->nestedGenerationResult =
            XmlSecurity_GenerateSignature(resolver->nestedGeneration, resolver->nestedKey, 32);
    const Exi_ISO_BodyType* body = resolver->message->Body;
    const Exi_StringType* id = bodyId(body);
    // The URI is '#' followed by the Id, without a terminator: Id "ID1" of length 3 matches the 4
    // characters "#ID1". Comparing the lengths first keeps memcmp inside both buffers.
    if (id == nullptr || uriLength != id->Length + 1 || uri[0] != '#' ||
        std::memcmp(uri + 1, id->Buffer, id->Length) != 0)
        return 1;
    *record = body->BodyElement;
    *elementId = body->BodyElementElementId;
    *schemaSet = EXI_SCHEMA_SET_ISO;
    return 0;
}

// Refuses any URI, to show how the validation reports a resolver that fails.
uint8_t failingDereference(void*, void**, uint16_t*, uint8_t*, const uint8_t*, uint16_t)
{
    return 1;
}

// Supplies the resolver's key for ECDSA and refuses other key kinds or an empty key. The pointer
// leads into the resolver, which therefore has to live until the validation returns.
uint8_t publicKey(void* userData, uint8_t** key, uint16_t* keyLength, uint8_t keyKind)
{
    auto* resolver = static_cast<Resolver*>(userData);
    if (keyKind != XMLSECURITY_KEY_KIND_ECDSA || resolver->key.empty())
        return 1;
    *key = resolver->key.data();
    *keyLength = uint16_t(resolver->key.size());
    return 0;
}

// A non-zero return stands for a certificate that yields no key; the table below expects 34 for it
// and not a fall back to the public key callback.
uint8_t failingCertificateKey(void*, uint8_t**, uint16_t*, const XmlSecurity_CertificateType*, uint8_t, uint8_t)
{
    return 1;
}

// The counterpart for a key named by issuer and serial number, reported as 35.
uint8_t failingIssuerSerialKey(void*, uint8_t**, uint16_t*, const uint8_t*, const Exi_BigIntType*, uint16_t, uint8_t)
{
    return 1;
}

// Shared set-up for the signature tests: request records that point into fixture members, helpers
// that sign and validate, and one buffer for generation workspaces.
class HalvardXmlSecurity : public PkiTest
{
protected:

    void SetUp() override
    {
        // Done before each test, so a module state left by one test does not reach the next.
        XmlSecurity_InitMemory();
        XmlSecurity_Init(&XmlSecurity_Config);
        std::memset(m_buffer, 0, sizeof(m_buffer));
    }

    // A signed request as the vehicle sends it: the body element referenced by its Id,
    // SignedInfo signed with the contract key, the whole message encoded.
    Bytes signedMessage(void* bodyRecord, uint16_t bodyId, const std::string& id, uint8_t mode = 4)
    {
        const Bytes message = signedRequest(bodyRecord, bodyId, id, m_session, s_contract->privateKey, mode);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
        // An empty message then goes back to the caller.
        EXPECT_FALSE(message.empty());
        return message;
    }

    // The AuthorizationReq of the standard's example: Id ID1, GenChallenge "Some Random Data".
    Exi_ISO_AuthorizationReqType authorizationRequest()
    {
        // Returned by value, but Id and GenChallenge point to fixture members, so the record stays
        // usable for the whole test.
        Exi_ISO_AuthorizationReqType request{};
        request.Id = &m_id;
        request.IdFlag = 1;
        request.GenChallenge = &m_challenge;
        request.GenChallengeFlag = 1;
        return request;
    }

    Bytes signedAuthorization()
    {
        Exi_ISO_AuthorizationReqType request = authorizationRequest();
        return signedMessage(&request, EXI_ISO_AUTHORIZATION_REQ_ID, "ID1");
    }

    uint8_t validate(Received& received, Resolver& resolver,
                     XmlSecurity_UriDereferenceFctType uri = dereference,
                     XmlSecurity_PublicKeyFctType key = publicKey,
                     XmlSecurity_IssuerSerialKeyFctType issuerSerial = nullptr,
                     XmlSecurity_CertificateKeyFctType certificate = nullptr)
    {
        // Set here, so a test may create the resolver before or after decoding, and may reuse one
        // resolver for several messages.
        resolver.message = received.message();
        // A fresh workspace per call; nothing carries over from an earlier validation. With the
        // default arguments a key can come from the public key callback alone.
        XmlSecurity_SigValWorkspaceType ws;
        XmlSecurity_InitSigValWorkspace(&ws, &resolver, uri, key, issuerSerial, certificate);
        return XmlSecurity_ValidateExiSignature(&ws, received.signature());
    }

    // 4160 bytes, aligned to 16 for the records that a generation workspace places in it.
    alignas(16) uint8_t m_buffer[4096 + 64];
    Bytes m_session = fromHex("4023FB848E30A180");
    // Points into m_session. Members are initialised in declaration order, so each text or byte
    // member has to stand before the view made of it.
    Exi_BinaryType m_sessionId = binary(m_session);
    std::string m_idText = "ID1";
    Exi_StringType m_id = text(m_idText);
    Bytes m_challengeBytes = bytesOf("Some Random Data");
    Exi_BinaryType m_challenge = binary(m_challengeBytes);
};

// The AuthorizationReq fragment of the standard's example and its stated digest.
TEST_F(HalvardXmlSecurity, ExampleFragmentDigest)
{
    const auto& fragments = vectors()["fragment_vectors"];
    ASSERT_TRUE(fragments.is_array()) << "reference vectors missing";
    const auto& v = fragments[0];
    Exi_ISO_AuthorizationReqType request = authorizationRequest();
    // Passing the schema set encodes the record as a fragment, which is the form a Reference
    // digests, and not as a whole document.
    EXPECT_EQ(toHex(encodeExi(EXI_ISO_AUTHORIZATION_REQ_ID, &request, EXI_SCHEMA_SET_ISO)), v["exi_hex"]);

    XmlSecurity_SigGenWorkspaceType ws;
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 4, 1), 0);
    // The 3 is the length of the Id and the 2 selects SHA-256, as the algorithm check at the end
    // confirms.
    ASSERT_EQ(XmlSecurity_AddExiReference(&ws, &request, reinterpret_cast<const uint8_t*>("ID1"),
                                          EXI_ISO_AUTHORIZATION_REQ_ID, 3, 2, EXI_SCHEMA_SET_ISO),
              0);
    const std::string stated = v["sha256_base64_of_exi"];
    uint8_t digest[32];
    // In and out: the room in digest on entry, the number of decoded bytes afterwards.
    uint32_t length = sizeof(digest);
    ASSERT_EQ(IpBase_Decode(1, digest, stated.data(), &length, uint32_t(stated.size())), 0);
    ASSERT_EQ(length, 32u);
    const Exi_XMLSIG_ReferenceType* reference = XmlSecurity_GetSignature(&ws)->SignedInfo->Reference;
    ASSERT_EQ(reference->DigestValue->Length, 32);
    // The library's digest is compared with the one stated beside the vector, so an error shared
    // by encoder and digest code would still show.
    EXPECT_EQ(Bytes(reference->DigestValue->Buffer, reference->DigestValue->Buffer + 32), Bytes(digest, digest + 32));
    // The caller passes the Id alone; the library puts the '#' in front.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reference->URI->Buffer), reference->URI->Length), "#ID1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reference->DigestMethod->Algorithm->Buffer),
                          reference->DigestMethod->Algorithm->Length),
              XmlSecurity_Sha256);
}

TEST_F(HalvardXmlSecurity, SignedAuthorizationValidates)
{
    Received received(signedAuthorization());
    ASSERT_EQ(received.status, 0);
    ASSERT_TRUE(received.message()->Header->SignatureFlag);
    Resolver resolver;
    resolver.key = s_contract->publicKey;
    EXPECT_EQ(validate(received, resolver), 0);
    // One Reference in SignedInfo leads to one dereference.
    EXPECT_EQ(resolver.calls, 1);

    // openssl agrees on the signature over SignedInfo's EXI fragment.
    const Exi_XMLSIG_SignatureType* signature = received.signature();
    // SignedInfo is encoded again from the decoded records and written to a file, so openssl
    // checks the same bytes the signature has to cover.
    writeFile(s_dir->file("signedinfo"), encodeExi(EXI_XMLSIG_SIGNED_INFO_ID, signature->SignedInfo, EXI_SCHEMA_SET_XMLSIG));
    const Exi_BinaryType& value = signature->SignatureValue->Value;
    // r and s of 32 bytes each; openssl expects them as a DER structure, hence the conversion.
    ASSERT_EQ(value.Length, 64);
    writeFile(s_dir->file("sig"), rawToDer(Bytes(value.Buffer, value.Buffer + 64)));
    run("openssl x509 -in " + s_contract->certificatePem + " -pubkey -noout > " + s_dir->file("pub.pem"));
    // Starts at a value other than success, so the check below depends on run having stored the
    // real exit status.
    int status = -1;
    run("openssl dgst -sha256 -verify " + s_dir->file("pub.pem") + " -signature " + s_dir->file("sig") + " " +
            s_dir->file("signedinfo"),
        &status);
    EXPECT_EQ(status, 0);

    // One changed byte of the signed body, or another key.
    static_cast<Exi_ISO_AuthorizationReqType*>(received.message()->Body->BodyElement)->GenChallenge->Buffer[0] ^= 1;
    // The change is made in the decoded record. SignedInfo and its signature are still intact, so
    // the failure is reported for the Reference, with 32.
    EXPECT_EQ(validate(received, resolver), 32);
    // Decoded anew, since the first message has been altered. Its digest now matches, and the
    // wrong key shows up in the signature check as 33.
    Received again(signedAuthorization());
    resolver.key = s_other->publicKey;
    EXPECT_EQ(validate(again, resolver), 33);
}

TEST_F(HalvardXmlSecurity, SignedMeteringReceiptValidates)
{
    const std::string meterIdText = "METER-0001";
    // The records from here on point to these locals, so they must stay in scope until the last
    // signedMessage call.
    Exi_StringType meterId = text(meterIdText);
    Exi_ISO_MeterInfoType meter{};
    meter.MeterID = &meterId;
    meter.MeterReading = 123456;
    meter.MeterReadingFlag = 1;
    Exi_ISO_MeteringReceiptReqType receipt{};
    const std::string idText = "receipt7";
    Exi_StringType id = text(idText);
    receipt.Id = &id;
    receipt.IdFlag = 1;
    receipt.SessionID = &m_sessionId;
    receipt.SAScheduleTupleID = 1;
    receipt.SAScheduleTupleIDFlag = 1;
    receipt.MeterInfo = &meter;
    Received received(signedMessage(&receipt, EXI_ISO_METERING_RECEIPT_REQ_ID, idText));
    ASSERT_EQ(received.status, 0);
    Resolver resolver;
    resolver.key = s_contract->publicKey;
    EXPECT_EQ(validate(received, resolver), 0);

    // The reading goes from 123456 to 123457 in a nested record: the digest covers the whole body
    // element, not just its direct fields.
    static_cast<Exi_ISO_MeteringReceiptReqType*>(received.message()->Body->BodyElement)->MeterInfo->MeterReading += 1;
    EXPECT_EQ(validate(received, resolver), 32);
    // Signs the local record again; the change above was made in the decoded message and did not
    // reach it.
    Received again(signedMessage(&receipt, EXI_ISO_METERING_RECEIPT_REQ_ID, idText));
    resolver.key = s_other->publicKey;
    EXPECT_EQ(validate(again, resolver), 33);
}

// Each case changes one thing of a correctly signed request; afterwards the untouched
// request still validates, so no failure left the temporary buffer busy.
TEST_F(HalvardXmlSecurity, ValidationRefusalsTable)
{
    // Signed once and decoded again for each case, so a change made in one case cannot leak into
    // the next.
    const Bytes stream = signedAuthorization();
    const std::string exclusiveC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
    const std::string sha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
    const std::string rsa = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    // One character more here and one fewer below catch a comparison that stops at the shorter
    // text.
    const std::string longerC14n = std::string(XmlSecurity_CanonicalExi) + "#";
    const std::string shorterSha256 = std::string(XmlSecurity_Sha256).substr(0, 38);
    // Views of the strings above, which is why those are named locals: the cases store pointers to
    // these records.
    Exi_StringType exclusive = text(exclusiveC14n), sha1Text = text(sha1), rsaText = text(rsa),
                   longer = text(longerC14n), shorter = text(shorterSha256);
    // KeyInfo names another key: only the callbacks may give the key.
    Bytes certificateBytes = s_other->certificateDer;
    Exi_BinaryType certificate = binary(certificateBytes);
    std::string nameText = "CN=Issuer";
    Exi_StringType name = text(nameText);
    Exi_BigIntType serial{};
    serial.Length = 1;
    // The number is right-aligned in its array: with Length 1, the last byte alone holds the
    // serial number 5.
    serial.Value[EXI_BIGINT_BYTES - 1] = 5;
    Exi_XMLSIG_X509IssuerSerialType issuerSerial{nullptr, &name, &serial};
    // One item per kind of X509Data entry; the flag set on it tells which member of ChoiceValue is
    // in use.
    Exi_XMLSIG_X509DataChoiceType certificateItem{}, issuerItem{}, subjectItem{};
    certificateItem.ChoiceValue.X509Certificate = &certificate;
    certificateItem.X509CertificateFlag = 1;
    issuerItem.ChoiceValue.X509IssuerSerial = &issuerSerial;
    issuerItem.X509IssuerSerialFlag = 1;
    subjectItem.ChoiceValue.X509SubjectName = &name;
    subjectItem.X509SubjectNameFlag = 1;
    Exi_XMLSIG_X509DataType data{};
    Exi_XMLSIG_KeyInfoChoiceType choice{};
    choice.ChoiceValue.X509Data = &data;
    choice.X509DataFlag = 1;
    Exi_XMLSIG_KeyInfoType keyInfo{};
    keyInfo.ChoiceElement = &choice;
    Exi_XMLSIG_TransformType secondTransform{};
    secondTransform.Algorithm = nullptr;
    // Hangs the shared KeyInfo with the chosen item on a signature. KeyInfo lies outside
    // SignedInfo, so adding it does not spoil the signature: the two cases without a matching
    // callback still expect 0. All cases share data, which works because they run one after
    // another.
    const auto withKeyInfo = [&](Exi_XMLSIG_SignatureType* s, Exi_XMLSIG_X509DataChoiceType* item) {
        data.ChoiceElement = item;
        s->KeyInfo = &keyInfo;
        s->KeyInfoFlag = 1;
    };

    struct Case
    {
        const char* name;
        // Applied to the decoded signature after signing; an untouched message would validate.
        std::function<void(Exi_XMLSIG_SignatureType*)> change;
        // The four callbacks are handed to validate as they stand; nullptr means that the receiver
        // offers none of that kind.
        XmlSecurity_UriDereferenceFctType uri;
        XmlSecurity_PublicKeyFctType key;
        XmlSecurity_IssuerSerialKeyFctType issuer;
        XmlSecurity_CertificateKeyFctType certificates;
        uint8_t result;
    };
    const auto none = [](Exi_XMLSIG_SignatureType*) {};
    // The results follow the stage that refuses: 4 for an algorithm or key form that is not
    // supported, 5 for a SignedInfo that cannot be encoded, 32 for a Reference, 33 for the
    // signature value, 34 to 36 for a key that could not be had. Changes to the Reference would
    // break the signature as well, yet 32 is expected, so References are judged before the
    // signature.
    const Case cases[] = {
        {"untouched", none, dereference, publicKey, nullptr, nullptr, 0},
        {"exclusive c14n in SignedInfo",
         [&](auto* s) { s->SignedInfo->CanonicalizationMethod->Algorithm = &exclusive; }, dereference, publicKey,
         nullptr, nullptr, 4},
        {"canonical EXI text with one more character",
         [&](auto* s) { s->SignedInfo->CanonicalizationMethod->Algorithm = &longer; }, dereference, publicKey,
         nullptr, nullptr, 4},
        {"SHA-256 text one character short",
         [&](auto* s) { s->SignedInfo->Reference->DigestMethod->Algorithm = &shorter; }, dereference, publicKey,
         nullptr, nullptr, 32},
        {"last digest byte changed", [&](auto* s) { s->SignedInfo->Reference->DigestValue->Buffer[31] ^= 1; },
         dereference, publicKey, nullptr, nullptr, 32},
        {"SignedInfo not encodable", [&](auto* s) { s->SignedInfo->SignatureMethod = nullptr; }, dereference,
         publicKey, nullptr, nullptr, 5},
        {"SHA-1 digest", [&](auto* s) { s->SignedInfo->Reference->DigestMethod->Algorithm = &sha1Text; }, dereference,
         publicKey, nullptr, nullptr, 32},
        {"another transform", [&](auto* s) { s->SignedInfo->Reference->Transforms->Transform->Algorithm = &exclusive; },
         dereference, publicKey, nullptr, nullptr, 32},
        {"two transforms",
         [&](auto* s) {
             // The second transform repeats the accepted algorithm of the first, so the number of
             // transforms is the one thing wrong.
             secondTransform.Algorithm = s->SignedInfo->Reference->Transforms->Transform->Algorithm;
             s->SignedInfo->Reference->Transforms->Transform->NextTransformPtr = &secondTransform;
         },
         dereference, publicKey, nullptr, nullptr, 32},
        {"no URI", [&](auto* s) { s->SignedInfo->Reference->URIFlag = 0; }, dereference, publicKey, nullptr, nullptr,
         32},
        {"digest one byte short", [&](auto* s) { s->SignedInfo->Reference->DigestValue->Length = 31; }, dereference,
         publicKey, nullptr, nullptr, 32},
        {"no resolver", none, nullptr, publicKey, nullptr, nullptr, 32},
        {"resolver fails", none, failingDereference, publicKey, nullptr, nullptr, 32},
        {"RSA signature method", [&](auto* s) { s->SignedInfo->SignatureMethod->Algorithm = &rsaText; }, dereference,
         publicKey, nullptr, nullptr, 4},
        {"no public key callback", none, dereference, nullptr, nullptr, nullptr, 36},
        {"certificate without its callback takes the public key", [&](auto* s) { withKeyInfo(s, &certificateItem); },
         dereference, publicKey, nullptr, nullptr, 0},
        {"certificate callback fails", [&](auto* s) { withKeyInfo(s, &certificateItem); }, dereference, publicKey,
         nullptr, failingCertificateKey, 34},
        {"issuer-serial callback fails", [&](auto* s) { withKeyInfo(s, &issuerItem); }, dereference, publicKey,
         failingIssuerSerialKey, nullptr, 35},
        {"issuer serial without its callback takes the public key", [&](auto* s) { withKeyInfo(s, &issuerItem); },
         dereference, publicKey, nullptr, nullptr, 0},
        {"subject name", [&](auto* s) { withKeyInfo(s, &subjectItem); }, dereference, publicKey, nullptr, nullptr, 4},
        {"signature one byte short", [&](auto* s) { s->SignatureValue->Value.Length = 63; }, dereference, publicKey,
         nullptr, nullptr, 33},
    };
    for (const Case& c : cases) {
        Received received(stream);
        ASSERT_EQ(received.status, 0);
        c.change(received.signature());
        Resolver resolver;
        resolver.key = s_contract->publicKey;
        // EXPECT lets the remaining rows run after a mismatch, and the name in the message
        // identifies the row.
        EXPECT_EQ(validate(received, resolver, c.uri, c.key, c.issuer, c.certificates), c.result) << c.name;
    }
    // Runs after all the refusals on purpose: a temporary buffer still marked as taken would make
    // this validation fail with the busy result 3.
    Received received(stream);
    Resolver resolver;
    resolver.key = s_contract->publicKey;
    EXPECT_EQ(validate(received, resolver), 0);
}

TEST_F(HalvardXmlSecurity, SecondValidationWhileBusy)
{
    Received received(signedAuthorization());
    Resolver resolver;
    resolver.key = s_contract->publicKey;
    XmlSecurity_SigValWorkspaceType ws;
    // Shares the resolver with the outer validation, so it would work on the same message and key
    // if it were allowed to run.
    XmlSecurity_InitSigValWorkspace(&ws, &resolver, dereference, publicKey, nullptr, nullptr);
    resolver.nestedWorkspace = &ws;
    // A signature generation started meanwhile finds the buffer taken too.
    XmlSecurity_SigGenWorkspaceType generation;
    // Prepared completely, with its Reference, before the validation starts. The nested generation
    // then has no other reason to fail than the busy buffer.
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&generation, m_buffer, sizeof(m_buffer), 4, 1), 0);
    Exi_ISO_AuthorizationReqType request = authorizationRequest();
    ASSERT_EQ(XmlSecurity_AddExiReference(&generation, &request, reinterpret_cast<const uint8_t*>("ID1"),
                                          EXI_ISO_AUTHORIZATION_REQ_ID, 3, 2, EXI_SCHEMA_SET_ISO),
              0);
    resolver.nestedGeneration = &generation;
    resolver.nestedKey = s_contract->privateKey.data();
    // The outer validation must end normally although two calls were refused in the middle of it.
    EXPECT_EQ(validate(received, resolver), 0);
    EXPECT_EQ(resolver.nested, 3);
    EXPECT_EQ(resolver.nestedGenerationResult, 3);
    // The same workspace and key that got 3 inside the callback succeed now, so the buffer was
    // given back when the validation ended.
    EXPECT_EQ(XmlSecurity_GenerateSignature(&generation, s_contract->privateKey.data(), 32), 0) << "released";
}

TEST_F(HalvardXmlSecurity, GenerationSetUpTable)
{
    XmlSecurity_SigGenWorkspaceType ws;
    // Too little room for the set-up gives 2, while an unsupported argument in the calls below
    // gives 4.
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, 491, 4, 1), 2);
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 2, 1), 4);
    // A refused set-up leaves the workspace marked as not ready.
    EXPECT_EQ(ws.Ready, 0);
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 4, 0), 4);
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 3, 1), 0);
    // The size is taken from a successful set-up and not written as a number, so the limits below
    // follow the record sizes of the platform.
    const uint16_t needed = ws.Used;
    EXPECT_GT(needed, 491);

    // Exactly the set-up fits, one byte less does not, and nothing is written beyond.
    std::memset(m_buffer, 0xA5, sizeof(m_buffer));
    // The size was measured in mode 3 and is used here with mode 4, so the check also relies on
    // both modes needing the same room.
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, needed - 1, 4, 1), 2);
    EXPECT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, needed, 4, 1), 0);
    // The 0xA5 filling from the first byte behind the set-up to the end of the buffer must have
    // survived both calls.
    for (size_t i = needed; i < sizeof(m_buffer); ++i)
        ASSERT_EQ(m_buffer[i], 0xA5) << i;
    // A signature needs at least one Reference; without one the result is 16.
    EXPECT_EQ(XmlSecurity_GenerateSignature(&ws, s_contract->privateKey.data(), 32), 16) << "before any reference";

    // The URI's characters do not fit behind the set-up.
    Exi_ISO_AuthorizationReqType request = authorizationRequest();
    // The buffer is full to the last byte. The first Reference is already part of the set-up, so
    // what fails is storing the 4 characters of "#ID1", reported as 19.
    EXPECT_EQ(XmlSecurity_AddExiReference(&ws, &request, reinterpret_cast<const uint8_t*>("ID1"),
                                          EXI_ISO_AUTHORIZATION_REQ_ID, 3, 2, EXI_SCHEMA_SET_ISO),
              19);
}

TEST_F(HalvardXmlSecurity, ReferencesTable)
{
    XmlSecurity_SigGenWorkspaceType ws;
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 4, 1), 0);
    // The room used before any Reference is added; the tight workspace below is measured from it.
    const uint16_t setUp = ws.Used;
    Exi_ISO_AuthorizationReqType request{};
    request.GenChallenge = &m_challenge;
    request.GenChallengeFlag = 1;
    // Uses one string both for the record's Id and for the URI, so the two agree. The digest
    // argument is left at SHA-256 unless a case changes it.
    const auto add = [&](XmlSecurity_SigGenWorkspaceType* w, const std::string& id, uint8_t digest = 2) {
        Exi_StringType idValue = text(id);
        request.Id = &idValue;
        request.IdFlag = 1;
        return XmlSecurity_AddExiReference(w, &request, reinterpret_cast<const uint8_t*>(id.data()),
                                           EXI_ISO_AUTHORIZATION_REQ_ID, uint16_t(id.size()), digest,
                                           EXI_SCHEMA_SET_ISO);
    };
    EXPECT_EQ(add(&ws, "ID34567890"), 0) << "an id of 10 characters";
    const Exi_XMLSIG_ReferenceType* first = XmlSecurity_GetSignature(&ws)->SignedInfo->Reference;
    // 10 characters and the '#'.
    EXPECT_EQ(first->URI->Length, 11);
    EXPECT_EQ(first->NextReferencePtr, nullptr);

    // Room for the set-up and the first URI only: no second Reference.
    XmlSecurity_SigGenWorkspaceType tight;
    // The 4 bytes beyond the set-up hold exactly "#ID1". Nothing is left for a second Reference
    // record, so the next call gives 2. The workspace starts at offset 2048 of the buffer that ws
    // also uses, so the two stay apart as long as ws has used less than that.
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&tight, m_buffer + 2048, uint16_t(setUp + 4), 4, 1), 0);
    EXPECT_EQ(add(&tight, "ID1"), 0);
    EXPECT_EQ(add(&tight, "ID2"), 2);
    // The refused call must not leave a half-made Reference in the list.
    EXPECT_EQ(XmlSecurity_GetSignature(&tight)->SignedInfo->Reference->NextReferencePtr, nullptr);

    // With room, a second Reference is linked; a long id is held whole.
    const std::string longId(40, 'x');
    EXPECT_EQ(add(&ws, longId), 0);
    // Reached through the pointer taken earlier: adding a Reference links it behind the first and
    // does not move that one.
    const Exi_XMLSIG_ReferenceType* second = first->NextReferencePtr;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->URI->Length, 41);
    EXPECT_EQ(second->DigestValue->Length, 32);
    EXPECT_EQ(add(&ws, "ID3", 1), 4) << "a digest other than SHA-256";
    // EXI_NO_ELEMENT names no element to encode, so there is nothing to digest and the result is
    // 5.
    EXPECT_EQ(XmlSecurity_AddExiReference(&ws, &request, reinterpret_cast<const uint8_t*>("ID4"), EXI_NO_ELEMENT, 3, 2,
                                          EXI_SCHEMA_SET_ISO),
              5)
        << "a record that cannot be encoded";
    EXPECT_EQ(second->NextReferencePtr, nullptr) << "a failed Reference is not signed";
    // Both good References are still signed after the two refused ones.
    EXPECT_EQ(XmlSecurity_GenerateSignature(&ws, s_contract->privateKey.data(), 32), 0);
    // A P-256 private key has 32 bytes; one byte fewer is refused with 18.
    EXPECT_EQ(XmlSecurity_GenerateSignature(&ws, s_contract->privateKey.data(), 31), 18);
    // SignedInfo can still be encoded, so the refused attempts left its records whole.
    EXPECT_FALSE(encodeExi(EXI_XMLSIG_SIGNED_INFO_ID, XmlSecurity_GetSignature(&ws)->SignedInfo, EXI_SCHEMA_SET_XMLSIG)
                     .empty());
}

// Mode 3 signs SignedInfo's digest.
TEST_F(HalvardXmlSecurity, DigestModeSignsTheDigest)
{
    Exi_ISO_AuthorizationReqType request = authorizationRequest();
    XmlSecurity_SigGenWorkspaceType ws;
    // Mode 3 is the difference from the other generation tests, which sign in mode 4.
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 3, 1), 0);
    ASSERT_EQ(XmlSecurity_AddExiReference(&ws, &request, reinterpret_cast<const uint8_t*>("ID1"),
                                          EXI_ISO_AUTHORIZATION_REQ_ID, 3, 2, EXI_SCHEMA_SET_ISO),
              0);
    ASSERT_EQ(XmlSecurity_GenerateSignature(&ws, s_contract->privateKey.data(), 32), 0);
    const Exi_XMLSIG_SignatureType* signature = XmlSecurity_GetSignature(&ws);
    // Encoded after signing from the workspace's own records, which gives the bytes that the
    // signature stands for.
    const Bytes signedInfo = encodeExi(EXI_XMLSIG_SIGNED_INFO_ID, signature->SignedInfo, EXI_SCHEMA_SET_XMLSIG);
    esl_WorkSpaceSHA256 sha{};
    uint8_t digest[32];
    esl_initSHA256(&sha);
    esl_updateSHA256(&sha, uint32_t(signedInfo.size()), signedInfo.data());
    esl_finalizeSHA256(&sha, digest);
    Crypto_EcdsaWorkspaceType crypto{};
    // The digest is computed here, apart from the XML signature code, and checked directly. Had
    // mode 3 hashed a second time, this single SHA-256 would not match. The lengths are those of
    // signature, public key point and digest: 64, 65 and 32.
    EXPECT_EQ(Crypto_ValidateEcdsaSignature(&crypto, signature->SignatureValue->Value.Buffer,
                                            s_contract->publicKey.data(), digest, 64, 65, 32),
              0);
}

TEST_F(HalvardXmlSecurity, KeyInformation)
{
    XmlSecurity_SigGenWorkspaceType ws;
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&ws, m_buffer, sizeof(m_buffer), 4, 1), 0);
    const Bytes& leaf = s_contract->certificateDer;
    const Bytes& sub = s_other->certificateDer;
    // The entries point to the certificates of the suite, which live longer than the workspace.
    const XmlSecurity_CertificateType chain[] = {{leaf.data(), uint16_t(leaf.size())},
                                                 {sub.data(), uint16_t(sub.size())}};
    ASSERT_EQ(XmlSecurity_AddX509CertKeyInfo(&ws, chain, 2), 0);
    const std::string issuer = "CN=Contract Sub-CA";
    Exi_BigIntType serial{};
    // Two right-aligned bytes, high byte first: 0x12 and 0x34 form the serial number 0x1234.
    serial.Length = 2;
    serial.Value[EXI_BIGINT_BYTES - 2] = 0x12;
    serial.Value[EXI_BIGINT_BYTES - 1] = 0x34;
    // Added after the certificates, so it has to be appended to the same X509Data and must not
    // replace them.
    ASSERT_EQ(XmlSecurity_AddX509IssuerSerialKeyInfo(&ws, reinterpret_cast<const uint8_t*>(issuer.data()), &serial,
                                                     uint16_t(issuer.size())),
              0);
    const Exi_XMLSIG_SignatureType* signature = XmlSecurity_GetSignature(&ws);
    ASSERT_TRUE(signature->KeyInfoFlag);
    // The list is walked in the order of the calls: the first certificate, the second, then issuer
    // and serial number.
    const Exi_XMLSIG_X509DataChoiceType* item = signature->KeyInfo->ChoiceElement->ChoiceValue.X509Data->ChoiceElement;
    ASSERT_TRUE(item->X509CertificateFlag);
    EXPECT_EQ(Bytes(item->ChoiceValue.X509Certificate->Buffer,
                    item->ChoiceValue.X509Certificate->Buffer + item->ChoiceValue.X509Certificate->Length),
              leaf);
    item = item->NextChoiceElementPtr;
    ASSERT_TRUE(item != nullptr && item->X509CertificateFlag);
    EXPECT_EQ(item->ChoiceValue.X509Certificate->Length, sub.size());
    item = item->NextChoiceElementPtr;
    // The null check comes first, so a list that is too short fails the assertion instead of
    // crashing.
    ASSERT_TRUE(item != nullptr && item->X509IssuerSerialFlag);
    EXPECT_EQ(item->ChoiceValue.X509IssuerSerial->X509IssuerName->Length, issuer.size());
    // Checks the position too: a left-aligned copy of the number would not have 0x12 here.
    EXPECT_EQ(item->ChoiceValue.X509IssuerSerial->X509SerialNumber->Value[EXI_BIGINT_BYTES - 2], 0x12);
    // The linked records must form a KeyInfo that the codec accepts, not just look right one by
    // one.
    EXPECT_FALSE(encodeExi(EXI_XMLSIG_KEY_INFO_ID, signature->KeyInfo, EXI_SCHEMA_SET_XMLSIG).empty());

    // A certificate the buffer cannot hold.
    XmlSecurity_SigGenWorkspaceType small;
    // The set-up takes more than 491 of the 1024 bytes, as the set-up table shows, so fewer than
    // 533 remain for the 900 bytes of the certificate.
    ASSERT_EQ(XmlSecurity_InitSigGenWorkspace(&small, m_buffer, 1024, 4, 1), 0);
    const Bytes big(900, 0x30);
    const XmlSecurity_CertificateType bigChain[] = {{big.data(), uint16_t(big.size())}};
    EXPECT_EQ(XmlSecurity_AddX509CertKeyInfo(&small, bigChain, 1), 19);
}

} // namespace
