// XML signatures over EXI: a Signature record tree built in a caller's buffer with its
// digests and signature value, and the validation of a received Signature. Each signed part
// is hashed as its EXI fragment, SignedInfo as an xmldsig fragment, with ECDSA P-256/SHA-256.
#pragma once

#include "norrow/ExiXmlSig.h"

#include <cstdint>

// Status values for the uint8_t results of the functions below, with 0 as success. They run with
// gaps (0, 2 to 5, 16 to 19, 32 to 36), so a table indexed by status needs room for the holes.
#define XMLSECURITY_E_OK 0u
#define XMLSECURITY_E_BUFFER_TOO_SMALL 2u
#define XMLSECURITY_E_BUSY 3u
#define XMLSECURITY_E_UNSUPPORTED 4u
#define XMLSECURITY_E_EXI_ENCODING 5u
#define XMLSECURITY_E_NO_DIGEST 16u
#define XMLSECURITY_E_HASH 17u
#define XMLSECURITY_E_SIGNATURE_GENERATION 18u
#define XMLSECURITY_E_VALUE_TOO_LONG 19u
#define XMLSECURITY_E_REFERENCE 32u
#define XMLSECURITY_E_SIGNATURE_INVALID 33u
#define XMLSECURITY_E_CERTIFICATE_KEY 34u
#define XMLSECURITY_E_ISSUER_SERIAL_KEY 35u
#define XMLSECURITY_E_NO_PUBLIC_KEY 36u

// Signature generation: mode 3 signs the digest of SignedInfo, mode 4 SignedInfo itself.
#define XMLSECURITY_MODE_SIGN_DIGEST 3u
#define XMLSECURITY_MODE_SIGN_SIGNED_INFO 4u
#define XMLSECURITY_SIGNATURE_ECDSA_SHA256 1u
#define XMLSECURITY_DIGEST_SHA256 2u
#define XMLSECURITY_KEY_KIND_ECDSA 3u

#define XMLSECURITY_TEMP_BUFFER_SIZE 6000u
#define XMLSECURITY_MAX_CERTIFICATES 3u

// Declared without a bound, so sizeof cannot be applied to them through this header. A caller has
// to go by the counts noted at the right, which must change together with the texts.
extern const char XmlSecurity_CanonicalExi[];   // 35 characters
extern const char XmlSecurity_EcdsaSha256[];    // 51 characters
extern const char XmlSecurity_Sha256[];         // 39 characters

// Describes a buffer that the caller owns. The Signature record lies inside that buffer, so the
// buffer must stay alive and in place for as long as a pointer from XmlSecurity_GetSignature is in
// use.
struct XmlSecurity_SigGenWorkspaceType
{
    uint8_t* Buffer;
    uint16_t BufferSize;
    uint16_t Used;
    uint8_t Mode;
    uint8_t Ready;
};

struct XmlSecurity_CertificateType
{
    const uint8_t* Data;
    uint16_t Length;
};

// Callbacks answer 0 for success.
typedef uint8_t (*XmlSecurity_UriDereferenceFctType)(void* userData, void** record, uint16_t* elementId,
                                                       uint8_t* schemaSet, const uint8_t* uri, uint16_t uriLength);
// Through the double pointer a callback can direct the caller to key bytes of its own; such bytes
// then have to outlive the callback's return.
typedef uint8_t (*XmlSecurity_PublicKeyFctType)(void* userData, uint8_t** key, uint16_t* keyLength, uint8_t keyKind);
// issuerNameLength belongs to issuerName although the serial number stands between them.
typedef uint8_t (*XmlSecurity_IssuerSerialKeyFctType)(void* userData, uint8_t** key, uint16_t* keyLength,
                                                        const uint8_t* issuerName, const Exi_BigIntType* serialNumber,
                                                        uint16_t issuerNameLength, uint8_t keyKind);
typedef uint8_t (*XmlSecurity_CertificateKeyFctType)(void* userData, uint8_t** key, uint16_t* keyLength,
                                                       const XmlSecurity_CertificateType* certificates, uint8_t count,
                                                       uint8_t keyKind);

// Holds plain pointers and owns nothing: whatever UserData refers to must live until the last
// validation with this workspace has ended.
struct XmlSecurity_SigValWorkspaceType
{
    void* UserData;
    XmlSecurity_UriDereferenceFctType UriDereference;
    XmlSecurity_PublicKeyFctType PublicKey;
    XmlSecurity_IssuerSerialKeyFctType IssuerSerialKey;
    XmlSecurity_CertificateKeyFctType CertificateKey;
};

extern "C" {

extern uint8_t XmlSecurity_State;
extern const uint8_t XmlSecurity_Config;

void XmlSecurity_InitMemory(void);
void XmlSecurity_Init(const void* config);

uint8_t XmlSecurity_InitSigGenWorkspace(XmlSecurity_SigGenWorkspaceType* workspace, uint8_t* buffer,
                                        uint16_t bufferSize, uint8_t mode, uint8_t signatureAlgorithm);
// elementId and idLength are neighbours of the same type, so swapping them compiles without a
// complaint. idLength is the length of id, not of the record.
uint8_t XmlSecurity_AddExiReference(XmlSecurity_SigGenWorkspaceType* workspace, const void* record,
                                    const uint8_t* id, uint16_t elementId, uint16_t idLength,
                                    uint8_t digestAlgorithm, uint8_t schemaSet);
// In an XML signature KeyInfo stands beside SignedInfo, not within it, so the signature value does
// not cover the certificates added here unless a reference names them.
uint8_t XmlSecurity_AddX509CertKeyInfo(XmlSecurity_SigGenWorkspaceType* workspace,
                                       const XmlSecurity_CertificateType* certificates, uint8_t count);
uint8_t XmlSecurity_AddX509IssuerSerialKeyInfo(XmlSecurity_SigGenWorkspaceType* workspace, const uint8_t* issuerName,
                                               const Exi_BigIntType* serialNumber, uint16_t issuerNameLength);
// The signature value covers SignedInfo, which contains the references and their digests.
// References therefore have to be added before this call, and a signed record that changes after
// its digest was taken no longer matches.
uint8_t XmlSecurity_GenerateSignature(XmlSecurity_SigGenWorkspaceType* workspace, const uint8_t* privateKey,
                                      uint16_t privateKeyLength);
// The Signature record laid out in a generation workspace's buffer (null before the set-up).
Exi_XMLSIG_SignatureType* XmlSecurity_GetSignature(const XmlSecurity_SigGenWorkspaceType* workspace);

uint8_t XmlSecurity_InitSigValWorkspace(XmlSecurity_SigValWorkspaceType* workspace, void* userData,
                                        XmlSecurity_UriDereferenceFctType uriDereference,
                                        XmlSecurity_PublicKeyFctType publicKey,
                                        XmlSecurity_IssuerSerialKeyFctType issuerSerialKey,
                                        XmlSecurity_CertificateKeyFctType certificateKey);
uint8_t XmlSecurity_ValidateExiSignature(const XmlSecurity_SigValWorkspaceType* workspace,
                                         const Exi_XMLSIG_SignatureType* signature);
}
