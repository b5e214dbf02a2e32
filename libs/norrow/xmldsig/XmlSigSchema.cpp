// xmldsig-core schema (http://www.w3.org/2000/09/xmldsig#): the grammar of the subset that
// ISO 15118-2 carries. Alternatives outside it stay in the grammar, so that codes and widths
// are the schema's, and are refused when met.

#include "bitstream/Bits.h"
#include "grammar/Describe.h"
#include "grammar/Engine.h"
#include "norrow/ExiBitStream.h"
#include "norrow/ExiSchemas.h"
#include "norrow/ExiXmlSig.h"
#include "xmldsig/XmlSigTypes.h"

namespace norrow::xmldsig {

using namespace describe;

// Passed along with status codes to mark the place they concern. The values count up from 40, so
// kSidTransform is 45 and kSidFragment 59; a name inserted in the middle shifts all those after
// it.
enum Sid : uint8_t {
    kSidCanonicalizationMethod = 40,
    kSidDigestMethod,
    kSidDigestValue,
    kSidSignatureMethod,
    kSidSignatureValue,
    kSidTransform,
    kSidTransformChoice,
    kSidTransforms,
    kSidReference,
    kSidSignedInfo,
    kSidX509IssuerSerial,
    kSidX509DataChoice,
    kSidX509Data,
    kSidKeyInfoChoice,
    kSidKeyInfo,
    kSidSignature,
    kSidAttribute,
    kSidValue,
    kSidRoot,
    kSidFragment,
};

using Method = Exi_XMLSIG_CanonicalizationMethodType;
// Particles stand in stream order, attributes first, and find their fields by byte offset.
// kNoField in place of a presence flag makes Algorithm required, while ANYFlag tells whether ANY
// is there. CanonicalizationMethod and DigestMethod share this array, so their records must lay
// out these fields alike.
constexpr Particle kMethodParticles[] = {
    attribute("Algorithm", offsetof(Method, Algorithm), kNoField),
    wildcard("ANY", offsetof(Method, ANY), offsetof(Method, ANYFlag), kUnbounded),
};
// Size and offsets have to come from the same struct. The kNoField after the size says that these
// records have no next pointer; kTransform, which can repeat, gives NextTransformPtr there.
const Type kCanonicalizationMethod{"CanonicalizationMethod", kMethodParticles, countOf(kMethodParticles), 1,
                                   sizeof(Method), kNoField, EXI_XMLSIG_CANONICALIZATION_METHOD_ID,
                                   kSidCanonicalizationMethod, steps<kMethodParticles>()};
// Takes its size from Method, not from Exi_XMLSIG_DigestMethodType. A field added to one of the
// two structs alone would call for a separate particle array.
const Type kDigestMethod{"DigestMethod", kMethodParticles, countOf(kMethodParticles), 1,
                         sizeof(Method), kNoField, EXI_XMLSIG_DIGEST_METHOD_ID, kSidDigestMethod, steps<kMethodParticles>()};

using SignatureMethod = Exi_XMLSIG_SignatureMethodType;
// HMACOutputLength is optional and sits between Algorithm and ANY, as in the schema's sequence.
// Moving it would change the event codes and so the encoded bits.
constexpr Particle kSignatureMethodParticles[] = {
    attribute("Algorithm", offsetof(SignatureMethod, Algorithm), kNoField),
    leaf("HMACOutputLength", Kind::BigInt, offsetof(SignatureMethod, HMACOutputLength),
         offsetof(SignatureMethod, HMACOutputLengthFlag)),
    wildcard("ANY", offsetof(SignatureMethod, ANY), offsetof(SignatureMethod, ANYFlag), kUnbounded),
};
const Type kSignatureMethod{"SignatureMethod", kSignatureMethodParticles, countOf(kSignatureMethodParticles), 1,
                            sizeof(SignatureMethod), kNoField, EXI_XMLSIG_SIGNATURE_METHOD_ID, kSidSignatureMethod, steps<kSignatureMethodParticles>()};

// Offset 0 means the binary value must be the first member of Exi_XMLSIG_DigestValueType.
// kReferenceParticles does not use this description but has its own binary leaf, so a change here
// does not reach the digests inside a Reference.
constexpr Particle kDigestValueParticles[] = {
    text("text", Kind::Binary, 0),
};
const Type kDigestValue{"DigestValue", kDigestValueParticles, countOf(kDigestValueParticles), 0,
                        sizeof(Exi_XMLSIG_DigestValueType), kNoField, EXI_XMLSIG_DIGEST_VALUE_ID, kSidDigestValue, steps<kDigestValueParticles>()};

using TransformChoice = Exi_XMLSIG_TransformChoiceType;
// Both alternatives use the storage at ChoiceValue, so one record holds one of them, and ANYFlag
// or XPathFlag tells which. ChoiceValue has no meaning until the flags have been looked at.
constexpr Particle kTransformChoiceParticles[] = {
    wildcard("ANY", offsetof(TransformChoice, ChoiceValue), offsetof(TransformChoice, ANYFlag), 1),
    alternative("XPath", Kind::String, offsetof(TransformChoice, ChoiceValue), offsetof(TransformChoice, XPathFlag)),
};
// The choice is a grammar construct without an element name of its own, hence EXI_NO_ELEMENT.
// Further choices hang on NextChoiceElementPtr.
constexpr Type kTransformChoice{"TransformChoice", kTransformChoiceParticles, countOf(kTransformChoiceParticles), 0,
                            sizeof(TransformChoice), offsetof(TransformChoice, NextChoiceElementPtr), EXI_NO_ELEMENT,
                            kSidTransformChoice};

using Transform = Exi_XMLSIG_TransformType;
// The lower bound is 0, so ChoiceElementFlag is needed to tell an empty Transform from a filled
// one. The choices in X509Data and KeyInfo start at 1 and carry no such flag.
constexpr Particle kTransformParticles[] = {
    attribute("Algorithm", offsetof(Transform, Algorithm), kNoField),
    choice("ChoiceElement", &kTransformChoice, offsetof(Transform, ChoiceElement), 0, kUnbounded, 1,
           offsetof(Transform, ChoiceElementFlag)),
};
const Type kTransform{"Transform", kTransformParticles, countOf(kTransformParticles), 1,
                      sizeof(Transform), offsetof(Transform, NextTransformPtr), EXI_XMLSIG_TRANSFORM_ID,
                      kSidTransform, steps<kTransformParticles>()};

// The bounds 1 and kUnbounded are the schema's, and EXI_XMLSIG_MAX_TRANSFORMS is a separate limit
// beside them, so changing that limit leaves the grammar's bounds alone. As &kTransform is taken
// here, inner types have to be defined above the outer ones.
constexpr Particle kTransformsParticles[] = {
    list("Transform", &kTransform, offsetof(Exi_XMLSIG_TransformsType, Transform), 1, kUnbounded,
         EXI_XMLSIG_MAX_TRANSFORMS),
};
const Type kTransforms{"Transforms", kTransformsParticles, countOf(kTransformsParticles), 0,
                       sizeof(Exi_XMLSIG_TransformsType), kNoField, EXI_XMLSIG_TRANSFORMS_ID, kSidTransforms, steps<kTransformsParticles>()};

using Reference = Exi_XMLSIG_ReferenceType;
// EXI orders attributes by name, hence Id, Type, URI; a new attribute must go into its sorted
// place. These three and Transforms are optional and have flags, while DigestMethod and
// DigestValue are required and have none.
constexpr Particle kReferenceParticles[] = {
    attribute("Id", offsetof(Reference, Id), offsetof(Reference, IdFlag)),
    attribute("Type", offsetof(Reference, Type), offsetof(Reference, TypeFlag)),
    attribute("URI", offsetof(Reference, URI), offsetof(Reference, URIFlag)),
    child("Transforms", &kTransforms, offsetof(Reference, Transforms), offsetof(Reference, TransformsFlag)),
    child("DigestMethod", &kDigestMethod, offsetof(Reference, DigestMethod)),
    leaf("DigestValue", Kind::Binary, offsetof(Reference, DigestValue)),
};
const Type kReference{"Reference", kReferenceParticles, countOf(kReferenceParticles), 0,
                      sizeof(Reference), offsetof(Reference, NextReferencePtr), EXI_XMLSIG_REFERENCE_ID,
                      kSidReference, steps<kReferenceParticles>()};

using SignedInfo = Exi_XMLSIG_SignedInfoType;
// This one description serves the child of Signature, code 20 in kRoots and code 32 in kFragments.
// An edit here therefore changes all three encodings, including the fragment over which a
// signature is computed.
constexpr Particle kSignedInfoParticles[] = {
    attribute("Id", offsetof(SignedInfo, Id), offsetof(SignedInfo, IdFlag)),
    child("CanonicalizationMethod", &kCanonicalizationMethod, offsetof(SignedInfo, CanonicalizationMethod)),
    child("SignatureMethod", &kSignatureMethod, offsetof(SignedInfo, SignatureMethod)),
    list("Reference", &kReference, offsetof(SignedInfo, Reference), 1, kUnbounded, EXI_XMLSIG_MAX_REFERENCES),
};
const Type kSignedInfo{"SignedInfo", kSignedInfoParticles, countOf(kSignedInfoParticles), 0,
                       sizeof(SignedInfo), kNoField, EXI_XMLSIG_SIGNED_INFO_ID, kSidSignedInfo, steps<kSignedInfoParticles>()};

using SignatureValue = Exi_XMLSIG_SignatureValueType;
// The text comes after the optional Id and has no presence flag, so the value is part of the
// element whether or not IdFlag is set.
constexpr Particle kSignatureValueParticles[] = {
    attributeNeedingValue("Id", offsetof(SignatureValue, Id), offsetof(SignatureValue, IdFlag)),
    text("text", Kind::Binary, offsetof(SignatureValue, Value)),
};
const Type kSignatureValue{"SignatureValue", kSignatureValueParticles, countOf(kSignatureValueParticles), 0,
                           sizeof(SignatureValue), kNoField, EXI_XMLSIG_SIGNATURE_VALUE_ID, kSidSignatureValue, steps<kSignatureValueParticles>()};

using IssuerSerial = Exi_XMLSIG_X509IssuerSerialType;
constexpr Particle kX509IssuerSerialParticles[] = {
    leaf("X509IssuerName", Kind::String, offsetof(IssuerSerial, X509IssuerName)),
    leaf("X509SerialNumber", Kind::BigInt, offsetof(IssuerSerial, X509SerialNumber)),
};
// X509IssuerSerial is a local element of the schema and has no global id, hence EXI_NO_ELEMENT. It
// is reached through kX509DataChoice or through its own pair of coders below, not by looking up an
// id.
const Type kX509IssuerSerial{"X509IssuerSerial", kX509IssuerSerialParticles, countOf(kX509IssuerSerialParticles), 0,
                             sizeof(IssuerSerial), offsetof(IssuerSerial, NextX509IssuerSerialPtr), EXI_NO_ELEMENT,
                             kSidX509IssuerSerial, steps<kX509IssuerSerialParticles>()};

using X509Choice = Exi_XMLSIG_X509DataChoiceType;
// The alternatives share ChoiceValue, and their order fixes their codes: X509Certificate is the
// fourth, at position 3 counted from zero. X509IssuerSerial is the Complex one and so has to name
// its own Type.
constexpr Particle kX509DataChoiceParticles[] = {
    alternative("X509IssuerSerial", Kind::Complex, offsetof(X509Choice, ChoiceValue),
                offsetof(X509Choice, X509IssuerSerialFlag), &kX509IssuerSerial),
    alternative("X509SKI", Kind::Binary, offsetof(X509Choice, ChoiceValue), offsetof(X509Choice, X509SKIFlag)),
    alternative("X509SubjectName", Kind::String, offsetof(X509Choice, ChoiceValue),
                offsetof(X509Choice, X509SubjectNameFlag)),
    alternative("X509Certificate", Kind::Binary, offsetof(X509Choice, ChoiceValue),
                offsetof(X509Choice, X509CertificateFlag)),
    alternative("X509CRL", Kind::Binary, offsetof(X509Choice, ChoiceValue), offsetof(X509Choice, X509CRLFlag)),
    wildcard("ANY", offsetof(X509Choice, ChoiceValue), offsetof(X509Choice, ANYFlag), 1),
};
constexpr Type kX509DataChoice{"X509DataChoice", kX509DataChoiceParticles, countOf(kX509DataChoiceParticles), 0,
                           sizeof(X509Choice), offsetof(X509Choice, NextChoiceElementPtr), EXI_NO_ELEMENT,
                           kSidX509DataChoice};

// An X509Data needs at least one item, so no presence flag is given. A certificate chain takes one
// item for each certificate, and EXI_XMLSIG_MAX_X509_DATA_ITEMS is the limit given for them.
constexpr Particle kX509DataParticles[] = {
    choice("ChoiceElement", &kX509DataChoice, offsetof(Exi_XMLSIG_X509DataType, ChoiceElement), 1, kUnbounded,
           EXI_XMLSIG_MAX_X509_DATA_ITEMS),
};
const Type kX509Data{"X509Data", kX509DataParticles, countOf(kX509DataParticles), 0,
                     sizeof(Exi_XMLSIG_X509DataType), kNoField, EXI_XMLSIG_X509_DATA_ID, kSidX509Data, steps<kX509DataParticles>()};

using KeyChoice = Exi_XMLSIG_KeyInfoChoiceType;
// The Unsupported entries hold their places for the sake of the codes: X509Data stands at position
// 3, and dropping KeyName would move it to 2, which other EXI coders would read as
// RetrievalMethod.
constexpr Particle kKeyInfoChoiceParticles[] = {
    alternative("KeyName", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, KeyNameFlag)),
    alternative("KeyValue", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, KeyValueFlag)),
    alternative("RetrievalMethod", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue),
                offsetof(KeyChoice, RetrievalMethodFlag)),
    alternative("X509Data", Kind::Complex, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, X509DataFlag),
                &kX509Data),
    alternative("PGPData", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, PGPDataFlag)),
    alternative("SPKIData", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, SPKIDataFlag)),
    alternative("MgmtData", Kind::Unsupported, offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, MgmtDataFlag)),
    wildcard("ANY", offsetof(KeyChoice, ChoiceValue), offsetof(KeyChoice, ANYFlag), 1),
};
constexpr Type kKeyInfoChoice{"KeyInfoChoice", kKeyInfoChoiceParticles, countOf(kKeyInfoChoiceParticles), 0,
                          sizeof(KeyChoice), offsetof(KeyChoice, NextChoiceElementPtr), EXI_NO_ELEMENT,
                          kSidKeyInfoChoice};

using KeyInfo = Exi_XMLSIG_KeyInfoType;
// The schema lets KeyInfo hold any number of choices, as kUnbounded says, but the limit given here
// is 1, whereas X509Data has a named constant in that place.
constexpr Particle kKeyInfoParticles[] = {
    attribute("Id", offsetof(KeyInfo, Id), offsetof(KeyInfo, IdFlag)),
    choice("ChoiceElement", &kKeyInfoChoice, offsetof(KeyInfo, ChoiceElement), 1, kUnbounded, 1),
};
const Type kKeyInfo{"KeyInfo", kKeyInfoParticles, countOf(kKeyInfoParticles), 1,
                    sizeof(KeyInfo), kNoField, EXI_XMLSIG_KEY_INFO_ID, kSidKeyInfo, steps<kKeyInfoParticles>()};

using Signature = Exi_XMLSIG_SignatureType;
// KeyInfo is the one optional child that gets coded. Object stays as the last particle because the
// grammar after KeyInfo must still offer it, though its content is refused.
constexpr Particle kSignatureParticles[] = {
    attribute("Id", offsetof(Signature, Id), offsetof(Signature, IdFlag)),
    child("SignedInfo", &kSignedInfo, offsetof(Signature, SignedInfo)),
    child("SignatureValue", &kSignatureValue, offsetof(Signature, SignatureValue)),
    child("KeyInfo", &kKeyInfo, offsetof(Signature, KeyInfo), offsetof(Signature, KeyInfoFlag)),
    refused("Object", offsetof(Signature, Object), offsetof(Signature, ObjectFlag), kUnbounded),
};
const Type kSignature{"Signature", kSignatureParticles, countOf(kSignatureParticles), 0,
                      sizeof(Signature), kNoField, EXI_XMLSIG_SIGNATURE_ID, kSidSignature, steps<kSignatureParticles>()};

// Document grammar: the 24 global elements in name order (5-bit codes).
const RootElement kRoots[] = {
    {"CanonicalizationMethod", EXI_XMLSIG_CANONICALIZATION_METHOD_ID, 0, &kCanonicalizationMethod},
    {"DSAKeyValue", EXI_XMLSIG_DSA_KEY_VALUE_ID, 1, nullptr},
    {"DigestMethod", EXI_XMLSIG_DIGEST_METHOD_ID, 2, &kDigestMethod},
    {"DigestValue", EXI_XMLSIG_DIGEST_VALUE_ID, 3, &kDigestValue},
    {"KeyInfo", EXI_XMLSIG_KEY_INFO_ID, 4, &kKeyInfo},
    {"KeyName", EXI_XMLSIG_KEY_NAME_ID, 5, nullptr},
    {"KeyValue", EXI_XMLSIG_KEY_VALUE_ID, 6, nullptr},
    {"Manifest", EXI_XMLSIG_MANIFEST_ID, 7, nullptr},
    {"MgmtData", EXI_XMLSIG_MGMT_DATA_ID, 8, nullptr},
    {"Object", EXI_XMLSIG_OBJECT_ID, 9, nullptr},
    {"PGPData", EXI_XMLSIG_PGP_DATA_ID, 10, nullptr},
    {"RSAKeyValue", EXI_XMLSIG_RSA_KEY_VALUE_ID, 11, nullptr},
    {"Reference", EXI_XMLSIG_REFERENCE_ID, 12, &kReference},
    {"RetrievalMethod", EXI_XMLSIG_RETRIEVAL_METHOD_ID, 13, nullptr},
    {"SPKIData", EXI_XMLSIG_SPKI_DATA_ID, 14, nullptr},
    {"Signature", EXI_XMLSIG_SIGNATURE_ID, 15, &kSignature},
    {"SignatureMethod", EXI_XMLSIG_SIGNATURE_METHOD_ID, 16, &kSignatureMethod},
    {"SignatureProperties", EXI_XMLSIG_SIGNATURE_PROPERTIES_ID, 17, nullptr},
    {"SignatureProperty", EXI_XMLSIG_SIGNATURE_PROPERTY_ID, 18, nullptr},
    {"SignatureValue", EXI_XMLSIG_SIGNATURE_VALUE_ID, 19, &kSignatureValue},
    {"SignedInfo", EXI_XMLSIG_SIGNED_INFO_ID, 20, &kSignedInfo},
    {"Transform", EXI_XMLSIG_TRANSFORM_ID, 21, &kTransform},
    {"Transforms", EXI_XMLSIG_TRANSFORMS_ID, 22, &kTransforms},
    {"X509Data", EXI_XMLSIG_X509_DATA_ID, 23, &kX509Data},
};

// Fragment grammar: every element name of the schema, global or local, in name order
// (6-bit codes; 45 is an unknown element, 46 the end of the fragment). Only the elements
// that are signed or hashed on their own have a fragment coder.
const RootElement kFragments[] = {
    {"CanonicalizationMethod", EXI_XMLSIG_CANONICALIZATION_METHOD_ID, 0, nullptr},
    {"DSAKeyValue", EXI_XMLSIG_DSA_KEY_VALUE_ID, 1, nullptr},
    {"DigestMethod", EXI_XMLSIG_DIGEST_METHOD_ID, 2, nullptr},
    {"DigestValue", EXI_XMLSIG_DIGEST_VALUE_ID, 3, nullptr},
    {"Exponent", EXI_NO_ELEMENT, 4, nullptr},
    {"G", EXI_NO_ELEMENT, 5, nullptr},
    {"HMACOutputLength", EXI_NO_ELEMENT, 6, nullptr},
    {"J", EXI_NO_ELEMENT, 7, nullptr},
    {"KeyInfo", EXI_XMLSIG_KEY_INFO_ID, 8, &kKeyInfo},
    {"KeyName", EXI_XMLSIG_KEY_NAME_ID, 9, nullptr},
    {"KeyValue", EXI_XMLSIG_KEY_VALUE_ID, 10, nullptr},
    {"Manifest", EXI_XMLSIG_MANIFEST_ID, 11, nullptr},
    {"MgmtData", EXI_XMLSIG_MGMT_DATA_ID, 12, nullptr},
    {"Modulus", EXI_NO_ELEMENT, 13, nullptr},
    {"Object", EXI_XMLSIG_OBJECT_ID, 14, nullptr},
    {"P", EXI_NO_ELEMENT, 15, nullptr},
    {"PGPData", EXI_XMLSIG_PGP_DATA_ID, 16, nullptr},
    {"PGPKeyID", EXI_NO_ELEMENT, 17, nullptr},
    {"PGPKeyPacket", EXI_NO_ELEMENT, 18, nullptr},
    {"PgenCounter", EXI_NO_ELEMENT, 19, nullptr},
    {"Q", EXI_NO_ELEMENT, 20, nullptr},
    {"RSAKeyValue", EXI_XMLSIG_RSA_KEY_VALUE_ID, 21, nullptr},
    {"Reference", EXI_XMLSIG_REFERENCE_ID, 22, &kReference},
    {"RetrievalMethod", EXI_XMLSIG_RETRIEVAL_METHOD_ID, 23, nullptr},
    {"SPKIData", EXI_XMLSIG_SPKI_DATA_ID, 24, nullptr},
    {"SPKISexp", EXI_NO_ELEMENT, 25, nullptr},
    {"Seed", EXI_NO_ELEMENT, 26, nullptr},
    {"Signature", EXI_XMLSIG_SIGNATURE_ID, 27, &kSignature},
    {"SignatureMethod", EXI_XMLSIG_SIGNATURE_METHOD_ID, 28, nullptr},
    {"SignatureProperties", EXI_XMLSIG_SIGNATURE_PROPERTIES_ID, 29, nullptr},
    {"SignatureProperty", EXI_XMLSIG_SIGNATURE_PROPERTY_ID, 30, nullptr},
    {"SignatureValue", EXI_XMLSIG_SIGNATURE_VALUE_ID, 31, &kSignatureValue},
    {"SignedInfo", EXI_XMLSIG_SIGNED_INFO_ID, 32, &kSignedInfo},
    {"Transform", EXI_XMLSIG_TRANSFORM_ID, 33, nullptr},
    {"Transforms", EXI_XMLSIG_TRANSFORMS_ID, 34, nullptr},
    {"X509CRL", EXI_NO_ELEMENT, 35, nullptr},
    {"X509Certificate", EXI_NO_ELEMENT, 36, nullptr},
    {"X509Data", EXI_XMLSIG_X509_DATA_ID, 37, nullptr},
    {"X509IssuerName", EXI_NO_ELEMENT, 38, nullptr},
    {"X509IssuerSerial", EXI_NO_ELEMENT, 39, nullptr},
    {"X509SKI", EXI_NO_ELEMENT, 40, nullptr},
    {"X509SerialNumber", EXI_NO_ELEMENT, 41, nullptr},
    {"X509SubjectName", EXI_NO_ELEMENT, 42, nullptr},
    {"XPath", EXI_NO_ELEMENT, 43, nullptr},
    {"Y", EXI_NO_ELEMENT, 44, nullptr},
};

// Picks out elements that get EXI_STATUS_UNSUPPORTED from the fragment encoder. Other names
// without a coder get EXI_STATUS_UNSUPPORTED_FRAGMENT, so callers can see two different codes for
// a fragment that is not encoded.
bool refusedFragment(uint16_t id)
{
    return id == EXI_XMLSIG_MANIFEST_ID || id == EXI_XMLSIG_OBJECT_ID || id == EXI_XMLSIG_SIGNATURE_PROPERTIES_ID ||
           id == EXI_XMLSIG_SIGNATURE_PROPERTY_ID;
}

// Any pointer converts to void*, which spares the typed decoders below a cast each. The price is
// that the compiler cannot check the pairing: target must be the address of a pointer to the very
// record that type describes.
void decode(Exi_DecodeWorkspaceType* ws, const Type& type, void* target)
{
    decodeElement(ws, type, static_cast<void**>(target));
}

// Writes the single 0 bit that stands before a bare element value, the counterpart of
// decodeCharacters in decodeValue. A null value sets EXI_STATUS_INVALID_ARGUMENT and writes
// nothing. There is no return value, so callers learn of a failure through ws->StatusCode alone.
void valueCharacters(Exi_EncodeWorkspaceType* ws, const void* value, uint8_t sid)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (value == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, sid, EXI_E_PARAM_POINTER);
        return;
    }
    bits::writeBits(ws, 0, 1);
}

// Shared body of the single-value decoders. The characters flag says whether an event code
// precedes the value, and read fills the new record and returns null on failure. After any failure
// *target keeps what it held before, so callers should go by StatusCode and not by the pointer.
template <class Read> void decodeValue(Exi_DecodeWorkspaceType* ws, void** target, bool characters, Read read)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (target == nullptr) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, kSidValue,
                                   EXI_E_PARAM_POINTER);
        return;
    }
    // The event code lies before the value in the stream, so it has to be consumed first. If that
    // fails, no workspace memory is taken.
    if (characters && !decodeCharacters(ws, false))
        return;
    // Binary values use this allocation too. That compiles because Exi_StringType* converts to the
    // Exi_BinaryType* which the lambda in Exi_Decode_base64Binary takes; the two types have to
    // stay interchangeable.
    auto* value = static_cast<Exi_StringType*>(Exi_VBSDecodeCheckAndAllocateBuffer(ws, sizeof(Exi_StringType), 1));
    // The pointer is handed out after a successful read, so a half-filled record never reaches the
    // caller.
    if (value != nullptr && read(value) != nullptr)
        *target = value;
}

} // namespace norrow::xmldsig

namespace norrow {

// The literals must follow the tables: 24 rows in kRoots and 45 in kFragments. Five bits hold 32
// codes, enough for the 24 roots; the fragment codes run up to the end code 46, which needs six
// bits. A new row means checking count, width and end code together.
const SchemaSet kXmlSigSchema{"XMLSIG", 5, xmldsig::kRoots, 24, 6, 46, xmldsig::kFragments, 45};

// The result points to a static table that the caller does not own. Unknown numbers give nullptr,
// which has to be tested before use.
const SchemaSet* schemaSet(uint8_t number)
{
    switch (number) {
    case EXI_SCHEMA_SET_SAP:
        return &kSapSchema;
    case EXI_SCHEMA_SET_XMLSIG:
        return &kXmlSigSchema;
    case EXI_SCHEMA_SET_ISO:
        return &kIsoSchema;
    default:
        return nullptr;
    }
}

// Finds a row by element id, as the same element has different codes in the two tables: KeyInfo is
// 4 as a document root and 8 as a fragment. A found row may still have a null type, meaning the
// name is known but has no coder, so callers test both.
const RootElement* findRoot(const SchemaSet& set, uint16_t elementId, bool fragment)
{
    const RootElement* table = fragment ? set.fragments : set.roots;
    const uint16_t count = fragment ? set.fragmentCount : set.rootCount;
    for (uint16_t i = 0; i < count; ++i) {
        // The first match wins. This matters in kFragments, where the local elements all share
        // EXI_NO_ELEMENT: looking up that id gives the row of Exponent.
        if (table[i].elementId == elementId)
            return &table[i];
    }
    return nullptr;
}

} // namespace norrow

using namespace norrow;
namespace x = norrow::xmldsig;

extern "C" {

// This and the encoders after it pair a record with its type description and leave the work to
// encodeElement. No root code is passed, so a complete document goes through
// Exi_Encode_XMLSIG_SchemaRoot instead. Record and description must belong together, and the
// result is left in ws->StatusCode.
void Exi_Encode_XMLSIG_CanonicalizationMethod(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_CanonicalizationMethodType* record)
{
    encodeElement(ws, x::kCanonicalizationMethod, record);
}
void Exi_Encode_XMLSIG_DigestMethod(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_DigestMethodType* record)
{
    encodeElement(ws, x::kDigestMethod, record);
}
void Exi_Encode_XMLSIG_DigestValue(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_DigestValueType* record)
{
    encodeElement(ws, x::kDigestValue, record);
}
void Exi_Encode_XMLSIG_SignatureMethod(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureMethodType* record)
{
    encodeElement(ws, x::kSignatureMethod, record);
}
void Exi_Encode_XMLSIG_SignatureValue(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureValueType* record)
{
    encodeElement(ws, x::kSignatureValue, record);
}
void Exi_Encode_XMLSIG_Transform(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_TransformType* record)
{
    encodeElement(ws, x::kTransform, record);
}
void Exi_Encode_XMLSIG_Transforms(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_TransformsType* record)
{
    encodeElement(ws, x::kTransforms, record);
}
void Exi_Encode_XMLSIG_Reference(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_ReferenceType* record)
{
    encodeElement(ws, x::kReference, record);
}
void Exi_Encode_XMLSIG_SignedInfo(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignedInfoType* record)
{
    encodeElement(ws, x::kSignedInfo, record);
}
// The direct way to encode this element alone: it has no row in kRoots, and its row in kFragments
// has no type.
void Exi_Encode_XMLSIG_X509IssuerSerial(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_X509IssuerSerialType* record)
{
    encodeElement(ws, x::kX509IssuerSerial, record);
}
void Exi_Encode_XMLSIG_X509Data(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_X509DataType* record)
{
    encodeElement(ws, x::kX509Data, record);
}
void Exi_Encode_XMLSIG_KeyInfo(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_KeyInfoType* record)
{
    encodeElement(ws, x::kKeyInfo, record);
}
void Exi_Encode_XMLSIG_Signature(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_SignatureType* record)
{
    encodeElement(ws, x::kSignature, record);
}

// Encodes an attribute's value without the leading bit that Exi_Encode_string writes, since an
// attribute has no characters event. The event code of the attribute itself is not written here
// either. A null ws is ignored. The three functions that follow differ in their parameter type
// alone.
void Exi_Encode_XMLSIG_AttributeAlgorithm(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeAlgorithmType* value)
{
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidAttribute);
}
void Exi_Encode_XMLSIG_AttributeId(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeIdType* value)
{
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidAttribute);
}
void Exi_Encode_XMLSIG_Attribute(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeType* value)
{
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidAttribute);
}
void Exi_Encode_XMLSIG_AttributeURI(Exi_EncodeWorkspaceType* ws, const Exi_XMLSIG_AttributeURIType* value)
{
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidAttribute);
}

// The order is fixed by the stream: first the bit for the characters event, then the string.
// Exi_Decode_string reads them back in that order.
void Exi_Encode_string(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value)
{
    x::valueCharacters(ws, value, x::kSidValue);
    // valueCharacters returns quietly when ws is null, so the test is needed again before the
    // value is encoded.
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidValue);
}
void Exi_Encode_base64Binary(Exi_EncodeWorkspaceType* ws, const Exi_BinaryType* value)
{
    x::valueCharacters(ws, value, x::kSidValue);
    if (ws != nullptr)
        encodeBinary(ws, value, 0, x::kSidValue);
}
// An ID is coded just like a string; no check is made here that the text is a valid XML ID.
void Exi_Encode_ID(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value)
{
    x::valueCharacters(ws, value, x::kSidValue);
    if (ws != nullptr)
        encodeString(ws, value, 0, x::kSidValue);
}

// Encodes a whole document. The caller sets ws->RootElementId and points ws->InputData at the
// matching record beforehand; the id alone decides how that untyped pointer is read, so a wrong
// pairing goes unnoticed here.
void Exi_Encode_XMLSIG_SchemaRoot(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    const RootElement* root = findRoot(kXmlSigSchema, ws->RootElementId, false);
    // An id that is no global element of this schema ends here, for example one from another
    // schema set. The known but uncoded ones, such as KeyName, pass this test and get
    // EXI_STATUS_UNSUPPORTED below.
    if (root == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_UNEXPECTED_EVENT, EXI_STATUS_SET_STORE, x::kSidRoot, 0);
        return;
    }
    if (root->type == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_UNSUPPORTED, EXI_STATUS_SET_REPORT, x::kSidRoot,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    // For Signature this passes code 15 with a width of 5, the bits 01111.
    encodeRooted(ws, *root->type, ws->InputData, root->code, kXmlSigSchema.documentBits);
}

// Encodes one element as an EXI fragment, the form used when a part of a message is hashed or
// signed on its own. It takes RootElementId and InputData as the document encoder does, but uses
// the wider fragment codes and adds an end code.
void Exi_Encode_XMLSIG_SchemaFragment(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    const uint16_t id = ws->RootElementId;
    // EXI_NO_ELEMENT is the highest id let through. It names no element, and is turned away after
    // the lookup with EXI_STATUS_UNSUPPORTED_FRAGMENT, as the row it finds has no type.
    if (id > EXI_NO_ELEMENT) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, x::kSidFragment,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    // Must come before the lookup: these elements have rows with a null type, so they would
    // otherwise end with EXI_STATUS_UNSUPPORTED_FRAGMENT.
    if (x::refusedFragment(id)) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_UNSUPPORTED, EXI_STATUS_SET_REPORT, x::kSidFragment,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    const RootElement* root = findRoot(kXmlSigSchema, id, true);
    // Most rows of kFragments have no type. DigestValue, for one, can be encoded as a document
    // root but ends here as a fragment.
    if (root == nullptr || root->type == nullptr) {
        bits::fail(ws, EXI_STATUS_UNSUPPORTED_FRAGMENT);
        return;
    }
    encodeRooted(ws, *root->type, ws->InputData, root->code, kXmlSigSchema.fragmentBits);
    // A fragment may hold several elements, so its end has to be coded: 46 in six bits, 101110.
    // For SignedInfo the stream thus has 100000 (code 32), the content, then 101110. The document
    // encoder writes no such code.
    bits::writeBits(ws, kXmlSigSchema.fragmentEnd, kXmlSigSchema.fragmentBits);
}

// Decodes a document of this schema set: the 5-bit code selects the root element, whose
// description then drives decodeRoot. Fragments are not handled here, so a stream from
// Exi_Encode_XMLSIG_SchemaFragment would have its 6-bit code misread.
void Exi_Decode_SchemaSet_XMLSIG(Exi_DecodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK || !checkSchemaSet(ws, x::kSidRoot))
        return;
    const uint32_t code = bits::readN(ws, kXmlSigSchema.documentBits);
    // After a failed read the code means nothing, so it must not be used to select a row.
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    // Five bits can give 0 to 31, but the table ends at 23. Codes 24 to 31 have to be stopped
    // before they are used as an index.
    if (code >= kXmlSigSchema.rootCount) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    // Indexing by code works because each row of kRoots stands at the position of its code. A row
    // out of place would make decoding pick the wrong element, while encoding, which searches by
    // id, would still seem right.
    const RootElement& root = x::kRoots[code];
    if (root.type == nullptr) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_UNSUPPORTED, EXI_STATUS_SET_REPORT, x::kSidRoot,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    decodeRoot(ws, *root.type, root.elementId);
}

// This and the decoders after it read one element's content, without a root code, and deliver a
// record through *target. They are the counterparts of the encoders above and must name the same
// description, or the two directions drift apart.
void Exi_Decode_XMLSIG_CanonicalizationMethod(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_CanonicalizationMethodType** target)
{
    x::decode(ws, x::kCanonicalizationMethod, target);
}
void Exi_Decode_XMLSIG_DigestMethod(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_DigestMethodType** target)
{
    x::decode(ws, x::kDigestMethod, target);
}
void Exi_Decode_XMLSIG_DigestValue(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_DigestValueType** target)
{
    x::decode(ws, x::kDigestValue, target);
}
void Exi_Decode_XMLSIG_SignatureMethod(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureMethodType** target)
{
    x::decode(ws, x::kSignatureMethod, target);
}
void Exi_Decode_XMLSIG_SignatureValue(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureValueType** target)
{
    x::decode(ws, x::kSignatureValue, target);
}
void Exi_Decode_XMLSIG_Transform(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_TransformType** target)
{
    x::decode(ws, x::kTransform, target);
}
void Exi_Decode_XMLSIG_Transforms(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_TransformsType** target)
{
    x::decode(ws, x::kTransforms, target);
}
void Exi_Decode_XMLSIG_Reference(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_ReferenceType** target)
{
    x::decode(ws, x::kReference, target);
}
void Exi_Decode_XMLSIG_SignedInfo(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignedInfoType** target)
{
    x::decode(ws, x::kSignedInfo, target);
}
void Exi_Decode_XMLSIG_X509IssuerSerial(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_X509IssuerSerialType** target)
{
    x::decode(ws, x::kX509IssuerSerial, target);
}
void Exi_Decode_XMLSIG_X509Data(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_X509DataType** target)
{
    x::decode(ws, x::kX509Data, target);
}
void Exi_Decode_XMLSIG_KeyInfo(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_KeyInfoType** target)
{
    x::decode(ws, x::kKeyInfo, target);
}
void Exi_Decode_XMLSIG_Signature(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_SignatureType** target)
{
    x::decode(ws, x::kSignature, target);
}

// Passes false because no characters event precedes an attribute's value, matching the encoder.
// The lambda captures ws since decodeValue hands it the new record alone.
void Exi_Decode_XMLSIG_AttributeAlgorithm(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeAlgorithmType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), false,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}
void Exi_Decode_XMLSIG_AttributeId(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeIdType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), false,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}
void Exi_Decode_XMLSIG_Attribute(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), false,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}
void Exi_Decode_XMLSIG_AttributeURI(Exi_DecodeWorkspaceType* ws, Exi_XMLSIG_AttributeURIType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), false,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}
// Passes true, so the event bit written by valueCharacters is consumed before the string. With
// false, that bit would be taken as the first bit of the string's length.
void Exi_Decode_string(Exi_DecodeWorkspaceType* ws, Exi_StringType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), true,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}
// Same path as for strings, but read with decodeBinary. The lambda's parameter type is what ties
// the shared allocation to a binary record.
void Exi_Decode_base64Binary(Exi_DecodeWorkspaceType* ws, Exi_BinaryType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), true,
                   [ws](Exi_BinaryType* v) { return decodeBinary(ws, v, 0); });
}
// Reads exactly what Exi_Decode_string reads. Uniqueness of the ID within the document is not
// checked here.
void Exi_Decode_ID(Exi_DecodeWorkspaceType* ws, Exi_StringType** target)
{
    x::decodeValue(ws, reinterpret_cast<void**>(target), true,
                   [ws](Exi_StringType* v) { return decodeString(ws, v, 0); });
}

} // extern "C"
