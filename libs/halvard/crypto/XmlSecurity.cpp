// Signature records are laid out one after another in the caller's buffer; every encoding
// goes to one process-wide temporary buffer, guarded by a busy flag: nothing is allocated.

#include "halvard/XmlSecurity.h"

#include "halvard/CryptoFunctions.h"

#include <atomic>
#include <cstddef>
#include <cstring>

const char XmlSecurity_CanonicalExi[] = "http://www.w3.org/TR/canonical-exi/";
const char XmlSecurity_EcdsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
const char XmlSecurity_Sha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";

uint8_t XmlSecurity_State = 0;
const uint8_t XmlSecurity_Config = 0;

namespace {

// The terminating zero is left out, because EXI strings carry a length instead.
constexpr uint16_t kCanonicalExiLength = sizeof(XmlSecurity_CanonicalExi) - 1;
constexpr uint16_t kEcdsaSha256Length = sizeof(XmlSecurity_EcdsaSha256) - 1;
constexpr uint16_t kSha256Length = sizeof(XmlSecurity_Sha256) - 1;
// These lengths also size the text fields in the caller's buffer, so a changed text changes how
// much room a signature needs.
static_assert(kCanonicalExiLength == 35 && kEcdsaSha256Length == 51 && kSha256Length == 39);

constexpr uint16_t kDigestSize = 32;
constexpr uint16_t kSignatureCapacity = 72;
constexpr uint16_t kSignedInfoId = EXI_XMLSIG_SIGNED_INFO_ID;

// Holds encoded data only while an operation has the busy flag. In validation the encoded
// SignedInfo stays at the front until the signature itself has been checked.
uint8_t sTempBuffer[XMLSECURITY_TEMP_BUFFER_SIZE];
std::atomic<bool> sBusy{false};
// Argument list for the certificate callback. It is shared by the whole process too and is filled
// only while validation holds the busy flag.
XmlSecurity_CertificateType sCertificates[XMLSECURITY_MAX_CERTIFICATES];

// Holds the temporary buffer for one operation; released on every way out.
class BusyGuard
{
public:
    // The exchange returns the former value: false means the buffer was free and now belongs to
    // this guard. There is no waiting, so a second operation fails at once.
    BusyGuard() : m_acquired(!sBusy.exchange(true)) {}
    ~BusyGuard()
    {
        // A guard that came too late must not clear the flag, or it would free the buffer under
        // the operation still using it.
        if (m_acquired)
            sBusy.store(false);
    }
    // A copy would clear the flag a second time, perhaps while another operation holds it.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool acquired() const { return m_acquired; }

private:
    bool m_acquired;
};

// Exact, case-sensitive comparison. The lengths are compared first, so a text that merely begins
// with the expected one does not match and memcmp stays within the value.
bool sameText(const Exi_StringType* value, const char* text, uint16_t length)
{
    return value != nullptr && value->Length == length && (length == 0 || value->Buffer != nullptr) &&
           std::memcmp(value->Buffer, text, length) == 0;
}

// Encodes a record as an EXI fragment; false on any failing step.
bool encodeFragment(const void* record, uint16_t elementId, uint8_t schemaSet, uint8_t* buffer, uint16_t size,
                    uint16_t* length)
{
    Exi_EncodeWorkspaceType ws;
    if (Exi_InitEncodeWorkspace(&ws, record, buffer, size, 0) != EXI_STATUS_OK)
        return false;
    ws.RootElementId = elementId;
    // The encoded length is taken only after the stream has been finalized. On failure the
    // caller's length keeps its old value.
    if (Exi_EncodeFragment(&ws, schemaSet) != EXI_STATUS_OK || Exi_FinalizeExiStream(&ws) != EXI_STATUS_OK)
        return false;
    *length = uint16_t(ws.EncodedLength);
    return true;
}

bool sha256(const uint8_t* data, uint16_t length, uint8_t* digest)
{
    // The hash lives in this local workspace, and the chain below stops at the first step that
    // fails.
    esl_WorkSpaceSHA256 workspace{};
    return esl_initWorkSpaceHeader(&workspace, sizeof(workspace), nullptr) == ESL_ERC_NO_ERROR &&
           esl_initSHA256(&workspace) == ESL_ERC_NO_ERROR &&
           esl_updateSHA256(&workspace, length, data) == ESL_ERC_NO_ERROR &&
           esl_finalizeSHA256(&workspace, digest) == ESL_ERC_NO_ERROR;
}

// Lays records into the caller's buffer behind the bytes used; nothing moves once laid.
class Layout
{
public:
    // The count of bytes used is kept in the workspace and not here, so a Layout made in a later
    // call goes on where the last one stopped.
    explicit Layout(XmlSecurity_SigGenWorkspaceType* ws) : m_ws(ws) {}

    // Zeroed room for size bytes at the given alignment, or null when it does not fit.
    void* take(size_t size, size_t alignment)
    {
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_ws->Buffer);
        // Aligns the real address and not the offset, since the caller's buffer may start
        // anywhere. With the base at 4099, 10 bytes used and alignment 8, the address 4109 is
        // rounded up to 4112, so start is 13.
        const size_t start = ((base + m_ws->Used + alignment - 1) & ~(uintptr_t(alignment) - 1)) - base;
        // Start is tested first so that the subtraction cannot wrap. What passes ends within
        // BufferSize and therefore fits the 16-bit Used.
        if (start > m_ws->BufferSize || size > size_t(m_ws->BufferSize) - start)
            return nullptr;
        // Moved only on success: a request that does not fit takes nothing away from a smaller one
        // after it.
        m_ws->Used = uint16_t(start + size);
        void* place = m_ws->Buffer + start;
        // Zeroed records have their flags off, lengths at 0 and links null; later code relies on
        // this to tell what has been filled in.
        std::memset(place, 0, size);
        return place;
    }

    // The record is zeroed bytes with no constructor run, so T must be a plain structure for which
    // all zeros is a valid empty state.
    template <typename T>
    T* record()
    {
        return static_cast<T*>(take(sizeof(T), alignof(T)));
    }

    // A string record with room for capacity bytes.
    Exi_StringType* text(uint16_t capacity)
    {
        auto* value = record<Exi_StringType>();
        if (value == nullptr)
            return nullptr;
        // Length stays 0 until a text is written. XmlSecurity_AddExiReference uses that to
        // recognise a Reference not yet filled.
        value->Buffer = static_cast<uint8_t*>(take(capacity, 1));
        return value->Buffer != nullptr || capacity == 0 ? value : nullptr;
    }

private:
    XmlSecurity_SigGenWorkspaceType* m_ws;
};

void setText(Exi_StringType* value, const void* bytes, uint16_t length)
{
    // Nothing is checked against the capacity: the value must have been laid out with at least
    // length bytes.
    std::memcpy(value->Buffer, bytes, length);
    value->Length = length;
}

// Capacities are those of the fixed texts and values written later.
Exi_XMLSIG_ReferenceType* layOutReference(Layout& layout)
{
    // All parts are requested first and tested together below. When one is missing, those that did
    // fit keep their room in the buffer but are linked to nothing.
    auto* reference = layout.record<Exi_XMLSIG_ReferenceType>();
    auto* uri = layout.record<Exi_StringType>();
    auto* transforms = layout.record<Exi_XMLSIG_TransformsType>();
    auto* transform = layout.record<Exi_XMLSIG_TransformType>();
    auto* transformAlgorithm = layout.text(kCanonicalExiLength);
    auto* digestMethod = layout.record<Exi_XMLSIG_DigestMethodType>();
    auto* digestAlgorithm = layout.text(kSha256Length);
    auto* digestValue = layout.text(kDigestSize);
    if (reference == nullptr || uri == nullptr || transforms == nullptr || transform == nullptr ||
        transformAlgorithm == nullptr || digestMethod == nullptr || digestAlgorithm == nullptr ||
        digestValue == nullptr)
        return nullptr;
    transform->Algorithm = transformAlgorithm;
    transforms->Transform = transform;
    digestMethod->Algorithm = digestAlgorithm;
    // The URI has no characters yet, because their number is known only when a reference is added.
    reference->URI = uri;
    reference->URIFlag = 1;
    reference->Transforms = transforms;
    reference->TransformsFlag = 1;
    reference->DigestMethod = digestMethod;
    reference->DigestValue = digestValue;
    return reference;
}

// The X509Data item to fill: the empty first one, or a new one behind the last.
Exi_XMLSIG_X509DataChoiceType* x509DataItem(Layout& layout, Exi_XMLSIG_SignatureType* signature)
{
    // The first key information builds the whole chain down to one empty item; later calls extend
    // that chain.
    if (!signature->KeyInfoFlag || signature->KeyInfo == nullptr) {
        auto* keyInfo = layout.record<Exi_XMLSIG_KeyInfoType>();
        auto* choice = layout.record<Exi_XMLSIG_KeyInfoChoiceType>();
        auto* data = layout.record<Exi_XMLSIG_X509DataType>();
        auto* item = layout.record<Exi_XMLSIG_X509DataChoiceType>();
        if (keyInfo == nullptr || choice == nullptr || data == nullptr || item == nullptr)
            return nullptr;
        // Linked from the inside out and only after all four records fit, so a full buffer leaves
        // the signature without KeyInfo.
        data->ChoiceElement = item;
        choice->ChoiceValue.X509Data = data;
        choice->X509DataFlag = 1;
        keyInfo->ChoiceElement = choice;
        signature->KeyInfo = keyInfo;
        signature->KeyInfoFlag = 1;
        return item;
    }
    Exi_XMLSIG_X509DataType* data = signature->KeyInfo->ChoiceElement->ChoiceValue.X509Data;
    Exi_XMLSIG_X509DataChoiceType* last = data->ChoiceElement;
    // A first item with neither flag was laid out by a call that failed before filling it, so it
    // is used again.
    if (!last->X509CertificateFlag && !last->X509IssuerSerialFlag)
        return last;
    while (last->NextChoiceElementPtr != nullptr)
        last = last->NextChoiceElementPtr;
    // Laid out before it is linked: without room the list stays as it was and null is returned.
    auto* item = layout.record<Exi_XMLSIG_X509DataChoiceType>();
    if (item != nullptr)
        last->NextChoiceElementPtr = item;
    return item;
}

// Finds the Signature again without a stored pointer. It is the first record laid out, so it sits
// at the first suitably aligned address: a buffer at 4099 with alignment 8 has it at 4104. The
// order in XmlSecurity_InitSigGenWorkspace must keep it first.
Exi_XMLSIG_SignatureType* signatureOf(const XmlSecurity_SigGenWorkspaceType* ws)
{
    // Used is 0 after an initialisation that ran out of room, which makes the later calls refuse
    // the workspace.
    if (ws == nullptr || ws->Buffer == nullptr || ws->Used == 0)
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(ws->Buffer);
    constexpr uintptr_t alignment = alignof(Exi_XMLSIG_SignatureType);
    const uintptr_t aligned = (base + alignment - 1) & ~(alignment - 1);
    return reinterpret_cast<Exi_XMLSIG_SignatureType*>(aligned);
}

} // namespace

extern "C" void XmlSecurity_InitMemory(void)
{
    XmlSecurity_State = 0;
}

extern "C" void XmlSecurity_Init(const void* /*config*/)
{
    // Clears the flag whoever holds it, so this must not run while a signature is being built or
    // checked.
    sBusy.store(false);
    XmlSecurity_State = 1;
}

extern "C" uint8_t XmlSecurity_InitSigGenWorkspace(XmlSecurity_SigGenWorkspaceType* workspace, uint8_t* buffer,
                                                   uint16_t bufferSize, uint8_t mode, uint8_t signatureAlgorithm)
{
    if (workspace == nullptr)
        return XMLSECURITY_E_UNSUPPORTED;
    *workspace = XmlSecurity_SigGenWorkspaceType{};
    workspace->Buffer = buffer;
    // A missing buffer counts as an empty one, so the layout fails and the result is the too-small
    // error.
    workspace->BufferSize = buffer != nullptr ? bufferSize : 0;
    Layout layout(workspace);
    // Has to be the first record taken, as signatureOf computes its address from the start of the
    // buffer.
    auto* signature = layout.record<Exi_XMLSIG_SignatureType>();
    auto* signatureValue = layout.record<Exi_XMLSIG_SignatureValueType>();
    auto* signatureBytes = static_cast<uint8_t*>(layout.take(kSignatureCapacity, 1));
    auto* signedInfo = layout.record<Exi_XMLSIG_SignedInfoType>();
    auto* canonicalization = layout.record<Exi_XMLSIG_CanonicalizationMethodType>();
    auto* canonicalizationAlgorithm = layout.text(kCanonicalExiLength);
    auto* signatureMethod = layout.record<Exi_XMLSIG_SignatureMethodType>();
    auto* signatureAlgorithmText = layout.text(kEcdsaSha256Length);
    Exi_XMLSIG_ReferenceType* reference =
        signatureAlgorithmText != nullptr ? layOutReference(layout) : nullptr;
    if (reference == nullptr) {
        // Marks the workspace as holding no signature; signatureOf then returns null.
        workspace->Used = 0;
        return XMLSECURITY_E_BUFFER_TOO_SMALL;
    }
    signatureValue->Value.Buffer = signatureBytes;
    canonicalization->Algorithm = canonicalizationAlgorithm;
    signatureMethod->Algorithm = signatureAlgorithmText;
    signedInfo->CanonicalizationMethod = canonicalization;
    signedInfo->SignatureMethod = signatureMethod;
    signedInfo->Reference = reference;
    signature->SignatureValue = signatureValue;
    signature->SignedInfo = signedInfo;

    // Tested after the layout: a refused mode or algorithm leaves the records in place but Ready
    // at 0, and XmlSecurity_GenerateSignature then refuses the workspace.
    if ((mode != XMLSECURITY_MODE_SIGN_DIGEST && mode != XMLSECURITY_MODE_SIGN_SIGNED_INFO) ||
        signatureAlgorithm != XMLSECURITY_SIGNATURE_ECDSA_SHA256)
        return XMLSECURITY_E_UNSUPPORTED;
    setText(canonicalizationAlgorithm, XmlSecurity_CanonicalExi, kCanonicalExiLength);
    setText(signatureAlgorithmText, XmlSecurity_EcdsaSha256, kEcdsaSha256Length);
    workspace->Mode = mode;
    workspace->Ready = 1;
    return XMLSECURITY_E_OK;
}

extern "C" Exi_XMLSIG_SignatureType* XmlSecurity_GetSignature(const XmlSecurity_SigGenWorkspaceType* workspace)
{
    // The records lie in the caller's buffer, so the pointer is good only as long as that buffer
    // is.
    return signatureOf(workspace);
}

extern "C" uint8_t XmlSecurity_AddExiReference(XmlSecurity_SigGenWorkspaceType* workspace, const void* record,
                                               const uint8_t* id, uint16_t elementId, uint16_t idLength,
                                               uint8_t digestAlgorithm, uint8_t schemaSet)
{
    Exi_XMLSIG_SignatureType* signature = signatureOf(workspace);
    if (signature == nullptr || record == nullptr || (id == nullptr && idLength != 0))
        return XMLSECURITY_E_UNSUPPORTED;
    Layout layout(workspace);
    Exi_XMLSIG_ReferenceType* first = signature->SignedInfo->Reference;
    Exi_XMLSIG_ReferenceType* reference = first;
    // The first Reference exists from initialisation on, and its digest algorithm is written only
    // when a call succeeds. An empty text thus means it is still free, also after a failed
    // attempt.
    const bool appended = first->DigestMethod->Algorithm->Length != 0;
    if (appended) {
        // Stays outside the list until the end. If a later step fails, its room is not given back.
        reference = layOutReference(layout);
        if (reference == nullptr)
            return XMLSECURITY_E_BUFFER_TOO_SMALL;
    }
    // The URI's characters lie behind the records: 19 when the buffer cannot hold them.
    if (idLength + 1u > UINT16_MAX)
        return XMLSECURITY_E_VALUE_TOO_LONG;
    // One byte more than the id, for the leading '#': the id "ID1" becomes "#ID1" with length 4.
    auto* uriBytes = static_cast<uint8_t*>(layout.take(idLength + 1u, 1));
    if (uriBytes == nullptr)
        return XMLSECURITY_E_VALUE_TOO_LONG;
    uriBytes[0] = '#';
    if (idLength != 0)
        std::memcpy(uriBytes + 1, id, idLength);
    reference->URI->Buffer = uriBytes;
    reference->URI->Length = uint16_t(idLength + 1u);
    setText(reference->Transforms->Transform->Algorithm, XmlSecurity_CanonicalExi, kCanonicalExiLength);

    // Taken only now, because the steps before it touch nothing but the caller's own buffer.
    BusyGuard busy;
    if (!busy.acquired())
        return XMLSECURITY_E_BUSY;
    uint16_t length = 0;
    if (!encodeFragment(record, elementId, schemaSet, sTempBuffer, sizeof(sTempBuffer), &length))
        return XMLSECURITY_E_EXI_ENCODING;
    // Tested after the encoding, so a record that cannot be encoded is reported first even when
    // the algorithm is unsupported too.
    if (digestAlgorithm != XMLSECURITY_DIGEST_SHA256)
        return XMLSECURITY_E_UNSUPPORTED;
    if (!sha256(sTempBuffer, length, reference->DigestValue->Buffer))
        return XMLSECURITY_E_HASH;
    // Set only once the digest is there; XmlSecurity_GenerateSignature takes a length of 0 in the
    // first Reference to mean that nothing has been added.
    reference->DigestValue->Length = kDigestSize;
    // Must come after the steps that can fail, since on the first Reference this text marks it as
    // taken.
    setText(reference->DigestMethod->Algorithm, XmlSecurity_Sha256, kSha256Length);
    // Only a complete Reference joins the list that SignedInfo signs.
    if (appended) {
        Exi_XMLSIG_ReferenceType* last = first;
        while (last->NextReferencePtr != nullptr)
            last = last->NextReferencePtr;
        // Appended at the end, so references are signed in the order they were added.
        last->NextReferencePtr = reference;
    }
    return XMLSECURITY_E_OK;
}

extern "C" uint8_t XmlSecurity_AddX509CertKeyInfo(XmlSecurity_SigGenWorkspaceType* workspace,
                                                  const XmlSecurity_CertificateType* certificates, uint8_t count)
{
    Exi_XMLSIG_SignatureType* signature = signatureOf(workspace);
    if (signature == nullptr || certificates == nullptr || count == 0)
        return XMLSECURITY_E_UNSUPPORTED;
    Layout layout(workspace);
    Exi_XMLSIG_X509DataChoiceType* item = x509DataItem(layout, signature);
    if (item == nullptr)
        return XMLSECURITY_E_BUFFER_TOO_SMALL;
    // Room for every item's records first; the certificates' bytes come behind.
    const size_t records =
        sizeof(Exi_XMLSIG_X509DataChoiceType) + sizeof(Exi_BinaryType) + 2 * (alignof(Exi_BinaryType*) - 1);
    // An early refusal before certificates are copied. The estimate allows for alignment gaps and
    // leaves out the certificates' own bytes, which are tested one by one below. Used never
    // exceeds BufferSize, so the subtraction cannot wrap.
    if (size_t(workspace->BufferSize) - workspace->Used < count * records)
        return XMLSECURITY_E_BUFFER_TOO_SMALL;
    for (uint8_t i = 0; i < count; ++i) {
        // The first certificate goes into the item found above; each further one gets a new item
        // behind it, which keeps the caller's order.
        if (i > 0) {
            auto* next = layout.record<Exi_XMLSIG_X509DataChoiceType>();
            if (next == nullptr)
                return XMLSECURITY_E_BUFFER_TOO_SMALL;
            item->NextChoiceElementPtr = next;
            item = next;
        }
        auto* value = layout.record<Exi_BinaryType>();
        if (value == nullptr)
            return XMLSECURITY_E_BUFFER_TOO_SMALL;
        const XmlSecurity_CertificateType& certificate = certificates[i];
        // Certificates are copied, so the caller's data is not needed afterwards. When one does
        // not fit, those before it remain in the KeyInfo.
        value->Buffer = static_cast<uint8_t*>(layout.take(certificate.Length, 1));
        if (value->Buffer == nullptr || (certificate.Data == nullptr && certificate.Length != 0))
            return XMLSECURITY_E_VALUE_TOO_LONG;
        if (certificate.Length != 0)
            std::memcpy(value->Buffer, certificate.Data, certificate.Length);
        value->Length = certificate.Length;
        item->ChoiceValue.X509Certificate = value;
        // Set last, so an item whose bytes did not fit is not taken for a certificate.
        item->X509CertificateFlag = 1;
    }
    return XMLSECURITY_E_OK;
}

extern "C" uint8_t XmlSecurity_AddX509IssuerSerialKeyInfo(XmlSecurity_SigGenWorkspaceType* workspace,
                                                          const uint8_t* issuerName,
                                                          const Exi_BigIntType* serialNumber,
                                                          uint16_t issuerNameLength)
{
    Exi_XMLSIG_SignatureType* signature = signatureOf(workspace);
    if (signature == nullptr || serialNumber == nullptr || (issuerName == nullptr && issuerNameLength != 0))
        return XMLSECURITY_E_UNSUPPORTED;
    Layout layout(workspace);
    Exi_XMLSIG_X509DataChoiceType* item = x509DataItem(layout, signature);
    if (item == nullptr)
        return XMLSECURITY_E_BUFFER_TOO_SMALL;
    // The three records are tested together before the item is touched, so it stays empty if one
    // of them is missing.
    auto* issuerSerial = layout.record<Exi_XMLSIG_X509IssuerSerialType>();
    auto* name = layout.record<Exi_StringType>();
    auto* serial = layout.record<Exi_BigIntType>();
    if (issuerSerial == nullptr || name == nullptr || serial == nullptr)
        return XMLSECURITY_E_BUFFER_TOO_SMALL;
    item->ChoiceValue.X509IssuerSerial = issuerSerial;
    item->X509IssuerSerialFlag = 1;
    // The name is copied into the buffer; the caller's text need not outlive the call.
    name->Buffer = static_cast<uint8_t*>(layout.take(issuerNameLength, 1));
    if (name->Buffer == nullptr)
        return XMLSECURITY_E_VALUE_TOO_LONG;
    if (issuerNameLength != 0)
        setText(name, issuerName, issuerNameLength);
    *serial = *serialNumber;
    issuerSerial->X509IssuerName = name;
    issuerSerial->X509SerialNumber = serial;
    return XMLSECURITY_E_OK;
}

extern "C" uint8_t XmlSecurity_GenerateSignature(XmlSecurity_SigGenWorkspaceType* workspace,
                                                 const uint8_t* privateKey, uint16_t privateKeyLength)
{
    Exi_XMLSIG_SignatureType* signature = signatureOf(workspace);
    if (signature == nullptr)
        return XMLSECURITY_E_UNSUPPORTED;
    if (signature->SignedInfo->Reference->DigestValue->Length == 0)
        return XMLSECURITY_E_NO_DIGEST;
    if (!workspace->Ready)
        return XMLSECURITY_E_UNSUPPORTED;
    BusyGuard busy;
    if (!busy.acquired())
        return XMLSECURITY_E_BUSY;
    uint16_t length = 0;
    // Validation encodes SignedInfo again in the same way and must arrive at the same bytes, so
    // both calls have to use the same element and schema set.
    if (!encodeFragment(signature->SignedInfo, kSignedInfoId, EXI_SCHEMA_SET_XMLSIG, sTempBuffer,
                        sizeof(sTempBuffer), &length))
        return XMLSECURITY_E_EXI_ENCODING;
    uint8_t digest[kDigestSize];
    const uint8_t* data = sTempBuffer;
    // The signer hashes whatever it is given. In this mode the signature therefore covers the
    // SHA-256 of the 32-byte digest, in the other the SHA-256 of the encoded SignedInfo.
    if (workspace->Mode == XMLSECURITY_MODE_SIGN_DIGEST) {
        if (!sha256(sTempBuffer, length, digest))
            return XMLSECURITY_E_HASH;
        data = digest;
        length = kDigestSize;
    } else if (workspace->Mode != XMLSECURITY_MODE_SIGN_SIGNED_INFO) {
        return XMLSECURITY_E_UNSUPPORTED;
    }
    Crypto_EcdsaWorkspaceType cryptoWorkspace{};
    Exi_BinaryType& value = signature->SignatureValue->Value;
    // Goes in as the room available, 72 bytes, and comes back as the bytes written, 64 for this
    // curve.
    uint16_t signatureLength = kSignatureCapacity;
    if (Crypto_GenerateEcdsaSignature(&cryptoWorkspace, value.Buffer, privateKey, data, &signatureLength,
                                      privateKeyLength, length) != CRYPTO_E_OK)
        return XMLSECURITY_E_SIGNATURE_GENERATION;
    // Written only on success; after a failed signing the value keeps its former length.
    value.Length = signatureLength;
    return XMLSECURITY_E_OK;
}

extern "C" uint8_t XmlSecurity_InitSigValWorkspace(XmlSecurity_SigValWorkspaceType* workspace, void* userData,
                                                   XmlSecurity_UriDereferenceFctType uriDereference,
                                                   XmlSecurity_PublicKeyFctType publicKey,
                                                   XmlSecurity_IssuerSerialKeyFctType issuerSerialKey,
                                                   XmlSecurity_CertificateKeyFctType certificateKey)
{
    if (workspace == nullptr)
        return XMLSECURITY_E_UNSUPPORTED;
    // Callbacks may be null. Without UriDereference no reference can match; without a certificate
    // or issuer callback the key is asked from PublicKey instead. The workspace only stores the
    // pointers, so the user data must outlive it.
    workspace->UserData = userData;
    workspace->UriDereference = uriDereference;
    workspace->PublicKey = publicKey;
    workspace->IssuerSerialKey = issuerSerialKey;
    workspace->CertificateKey = certificateKey;
    return XMLSECURITY_E_OK;
}

namespace {

// Checks one Reference against the record its URI names, hashing behind SignedInfo.
bool referenceMatches(const XmlSecurity_SigValWorkspaceType* workspace, const Exi_XMLSIG_ReferenceType* reference,
                      uint16_t signedInfoLength)
{
    if (!reference->URIFlag || reference->URI == nullptr || workspace->UriDereference == nullptr)
        return false;
    void* record = nullptr;
    // Starting values in case the callback sets only the record.
    uint16_t elementId = EXI_NO_ELEMENT;
    uint8_t schemaSet = EXI_SCHEMA_SET_NONE;
    // The callback returns 0 on success and must also supply a record; the digest is computed from
    // that record.
    if (workspace->UriDereference(workspace->UserData, &record, &elementId, &schemaSet, reference->URI->Buffer,
                                  reference->URI->Length) != 0 ||
        record == nullptr)
        return false;
    const Exi_XMLSIG_TransformType* transform =
        reference->TransformsFlag && reference->Transforms != nullptr ? reference->Transforms->Transform : nullptr;
    // Exactly one transform is accepted, the canonical EXI one. A second would ask for processing
    // that is not done here.
    if (transform == nullptr || transform->NextTransformPtr != nullptr ||
        !sameText(transform->Algorithm, XmlSecurity_CanonicalExi, kCanonicalExiLength))
        return false;
    if (reference->DigestMethod == nullptr ||
        !sameText(reference->DigestMethod->Algorithm, XmlSecurity_Sha256, kSha256Length))
        return false;
    uint16_t length = 0;
    uint8_t digest[kDigestSize];
    // Encoded behind SignedInfo, which is still needed for the signature check. With a SignedInfo
    // of 300 bytes the record starts at offset 300 and may use what is left; each reference
    // overwrites the one before.
    if (!encodeFragment(record, elementId, schemaSet, sTempBuffer + signedInfoLength,
                        uint16_t(sizeof(sTempBuffer) - signedInfoLength), &length) ||
        !sha256(sTempBuffer + signedInfoLength, length, digest))
        return false;
    const Exi_XMLSIG_DigestValueType* value = reference->DigestValue;
    // The length must be the full 32 bytes before anything is compared, so a shortened digest
    // cannot match by its first bytes.
    return value != nullptr && value->Length == kDigestSize && value->Buffer != nullptr &&
           std::memcmp(value->Buffer, digest, kDigestSize) == 0;
}

// The key from the callbacks only, chosen by what KeyInfo carries.
uint8_t publicKeyFor(const XmlSecurity_SigValWorkspaceType* workspace, const Exi_XMLSIG_SignatureType* signature,
                     uint8_t** key, uint16_t* keyLength)
{
    // KeyInfo is optional: without it, or without X509Data in it, the key comes from the PublicKey
    // callback below.
    const Exi_XMLSIG_KeyInfoChoiceType* choice =
        signature->KeyInfoFlag && signature->KeyInfo != nullptr ? signature->KeyInfo->ChoiceElement : nullptr;
    if (choice != nullptr && choice->X509DataFlag) {
        const Exi_XMLSIG_X509DataChoiceType* item =
            choice->ChoiceValue.X509Data != nullptr ? choice->ChoiceValue.X509Data->ChoiceElement : nullptr;
        // The first item decides which callback is asked, whatever the later items hold.
        if (item != nullptr && item->X509CertificateFlag) {
            // With no callback for certificates the code goes on to PublicKey at the end.
            if (workspace->CertificateKey != nullptr) {
                uint8_t count = 0;
                // Items without a certificate are skipped and do not count towards the limit;
                // certificates beyond XMLSECURITY_MAX_CERTIFICATES are left out.
                for (; item != nullptr && count < XMLSECURITY_MAX_CERTIFICATES; item = item->NextChoiceElementPtr) {
                    if (!item->X509CertificateFlag || item->ChoiceValue.X509Certificate == nullptr)
                        continue;
                    // Points into the received signature, so the callback must copy whatever it
                    // wants to keep.
                    sCertificates[count].Data = item->ChoiceValue.X509Certificate->Buffer;
                    sCertificates[count].Length = item->ChoiceValue.X509Certificate->Length;
                    ++count;
                }
                return workspace->CertificateKey(workspace->UserData, key, keyLength, sCertificates, count,
                                                 XMLSECURITY_KEY_KIND_ECDSA) == 0
                           ? XMLSECURITY_E_OK
                           : XMLSECURITY_E_CERTIFICATE_KEY;
            }
        } else if (item != nullptr && item->X509IssuerSerialFlag) {
            const Exi_XMLSIG_X509IssuerSerialType* issuerSerial = item->ChoiceValue.X509IssuerSerial;
            // As with certificates, a missing callback leads on to PublicKey, while a callback
            // that fails ends the search with its own error.
            if (workspace->IssuerSerialKey != nullptr) {
                const Exi_StringType* name = issuerSerial != nullptr ? issuerSerial->X509IssuerName : nullptr;
                if (name == nullptr || issuerSerial->X509SerialNumber == nullptr)
                    return XMLSECURITY_E_ISSUER_SERIAL_KEY;
                return workspace->IssuerSerialKey(workspace->UserData, key, keyLength, name->Buffer,
                                                  issuerSerial->X509SerialNumber, name->Length,
                                                  XMLSECURITY_KEY_KIND_ECDSA) == 0
                           ? XMLSECURITY_E_OK
                           : XMLSECURITY_E_ISSUER_SERIAL_KEY;
            }
        } else {
            // X509Data whose first item is missing or of another kind is refused, with no fallback
            // to PublicKey.
            return XMLSECURITY_E_UNSUPPORTED;
        }
    }
    // Only this path tests the key for null here; a null key from the other callbacks is refused
    // by Crypto_ValidateEcdsaSignature.
    if (workspace->PublicKey == nullptr ||
        workspace->PublicKey(workspace->UserData, key, keyLength, XMLSECURITY_KEY_KIND_ECDSA) != 0 || *key == nullptr)
        return XMLSECURITY_E_NO_PUBLIC_KEY;
    return XMLSECURITY_E_OK;
}

} // namespace

extern "C" uint8_t XmlSecurity_ValidateExiSignature(const XmlSecurity_SigValWorkspaceType* workspace,
                                                    const Exi_XMLSIG_SignatureType* signature)
{
    if (workspace == nullptr || signature == nullptr || signature->SignedInfo == nullptr)
        return XMLSECURITY_E_UNSUPPORTED;
    const Exi_XMLSIG_SignedInfoType* signedInfo = signature->SignedInfo;
    if (signedInfo->CanonicalizationMethod == nullptr ||
        !sameText(signedInfo->CanonicalizationMethod->Algorithm, XmlSecurity_CanonicalExi, kCanonicalExiLength))
        return XMLSECURITY_E_UNSUPPORTED;
    // Held to the end, through the callbacks as well. A callback that starts another signing or
    // validation gets the busy error.
    BusyGuard busy;
    if (!busy.acquired())
        return XMLSECURITY_E_BUSY;
    uint16_t signedInfoLength = 0;
    // Done before the references, because its length decides where their records are encoded.
    if (!encodeFragment(signedInfo, kSignedInfoId, EXI_SCHEMA_SET_XMLSIG, sTempBuffer, sizeof(sTempBuffer),
                        &signedInfoLength))
        return XMLSECURITY_E_EXI_ENCODING;
    // Without this test an empty list would pass the loop below with nothing checked.
    if (signedInfo->Reference == nullptr)
        return XMLSECURITY_E_REFERENCE;
    for (const Exi_XMLSIG_ReferenceType* reference = signedInfo->Reference; reference != nullptr;
         reference = reference->NextReferencePtr) {
        // One mismatch ends the validation; the key is looked up only after all references have
        // matched.
        if (!referenceMatches(workspace, reference, signedInfoLength))
            return XMLSECURITY_E_REFERENCE;
    }
    if (signedInfo->SignatureMethod == nullptr ||
        !sameText(signedInfo->SignatureMethod->Algorithm, XmlSecurity_EcdsaSha256, kEcdsaSha256Length))
        return XMLSECURITY_E_UNSUPPORTED;
    uint8_t* key = nullptr;
    uint16_t keyLength = 0;
    const uint8_t keyResult = publicKeyFor(workspace, signature, &key, &keyLength);
    if (keyResult != XMLSECURITY_E_OK)
        return keyResult;
    const Exi_XMLSIG_SignatureValueType* value = signature->SignatureValue;
    if (value == nullptr || value->Value.Buffer == nullptr)
        return XMLSECURITY_E_SIGNATURE_INVALID;
    Crypto_EcdsaWorkspaceType cryptoWorkspace{};
    // Checks over the encoded SignedInfo still at the front of the buffer, which fits signatures
    // made in XMLSECURITY_MODE_SIGN_SIGNED_INFO. The verifier itself insists on a 65-byte key and
    // a 64-byte signature.
    return Crypto_ValidateEcdsaSignature(&cryptoWorkspace, value->Value.Buffer, key, sTempBuffer,
                                         value->Value.Length, keyLength, signedInfoLength) == CRYPTO_E_OK
               ? XMLSECURITY_E_OK
               : XMLSECURITY_E_SIGNATURE_INVALID;
}
