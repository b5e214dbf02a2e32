// Responses of the protocol object, laid as codec records into the transmit buffer.
#include "halvard/VSCCProtocol.h"

#include "halvard/Random.h"
#include "halvard/VCryptoModule.h"
#include "halvard/VSCCMessageIndicationHelper.h"
#include "halvard/XmlSecurity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// AllocText enforces these two limits by throwing, so an EVSE id of 37 characters passes, while
// one of 38 ends the response with result 4.
constexpr size_t kEvseIdMax = 37;
constexpr size_t kMeterIdMax = 32;
constexpr int kUnitA = 3, kUnitV = 4, kUnitW = 5;

// Folds the internal state into the values 0, 1 and 2. Whatever is neither 0 nor 2 becomes 1, so
// an unexpected 7 is reported as still ongoing, not as finished.
uint8_t mapEVSEProcessing(int e)
{
    return e == 0 ? 0 : e == 2 ? 2 : 1;
}

} // namespace

// Returns 0 on success and 1 when there is no key to offer. The pointer handed out refers to the
// storage of m_contractKey, not to a copy, so that vector must not change while a signature check
// is using it.
int XmlSecGetPublicKey(void* context, const uint8_t** key, uint16_t* length, uint8_t)
{
    auto* protocol = static_cast<VSCCProtocol*>(context);
    if (protocol == nullptr || protocol->m_contractKey.empty())
        return 1;
    *key = protocol->m_contractKey.data();
    *length = uint16_t(protocol->m_contractKey.size());
    return 0;
}

// Resolves a same-document reference to the body element of the received message. The '#' is not
// part of the id: "#id1" has uriLength 4 and matches an Id of Length 3 holding "id1". On failure
// it returns 1 and leaves the outputs untouched.
int XmlSecURIDereference(void* context, uint8_t** element, uint16_t* elementId, uint8_t* schemaSet,
                         const uint8_t* uri, uint16_t uriLength)
{
    auto* protocol = static_cast<VSCCProtocol*>(context);
    if (protocol == nullptr || uri == nullptr || uriLength < 1 || uri[0] != '#')
        return 1;
    const Exi_ISO_V2G_MessageType* m = protocol->ReceivedIso();
    if (m == nullptr || m->Body == nullptr || m->Body->BodyElement == nullptr)
        return 1;
    // Stays null for a body type not handled below and for a request whose IdFlag is clear, which
    // makes the reference unresolvable. Another signed request type needs its own branch here.
    const Exi_StringType* id = nullptr;
    const uint16_t body = m->Body->BodyElementElementId;
    if (body == EXI_ISO_AUTHORIZATION_REQ_ID) {
        const auto* r = static_cast<const Exi_ISO_AuthorizationReqType*>(m->Body->BodyElement);
        id = r->IdFlag ? r->Id : nullptr;
    } else if (body == EXI_ISO_METERING_RECEIPT_REQ_ID) {
        const auto* r = static_cast<const Exi_ISO_MeteringReceiptReqType*>(m->Body->BodyElement);
        id = r->IdFlag ? r->Id : nullptr;
    }
    // The whole id must match, not a prefix of it.
    if (id == nullptr || id->Length != uriLength - 1 || std::memcmp(id->Buffer, uri + 1, id->Length) != 0)
        return 1;
    *element = static_cast<uint8_t*>(m->Body->BodyElement);
    *elementId = body;
    *schemaSet = EXI_SCHEMA_SET_ISO;
    return 0;
}

namespace {

uint8_t uriDereference(void* userData, void** record, uint16_t* elementId, uint8_t* schemaSet, const uint8_t* uri,
                       uint16_t uriLength)
{
    // Starts as null because the resolver writes it only on success, so a failed lookup gives the
    // caller a null record instead of an indeterminate pointer.
    uint8_t* element = nullptr;
    const int r = XmlSecURIDereference(userData, &element, elementId, schemaSet, uri, uriLength);
    *record = element;
    return uint8_t(r);
}

// Adapts XmlSecGetPublicKey to the callback form, which wants a mutable pointer. The const_cast
// changes the type only: the bytes still belong to m_contractKey.
uint8_t publicKey(void* userData, uint8_t** key, uint16_t* keyLength, uint8_t kind)
{
    const uint8_t* k = nullptr;
    const int r = XmlSecGetPublicKey(userData, &k, keyLength, kind);
    *key = const_cast<uint8_t*>(k);
    return uint8_t(r);
}

} // namespace

// Bump allocator over the transmit buffer. Single blocks are not released: GenerateMessageIso sets
// m_allocIndex back to 0 and so reuses the whole buffer. Exhaustion throws, which is why the
// generators do not test the result for null.
void* VSCCProtocol::Alloc(size_t size)
{
    // Rounds up to a multiple of 8 so that each record starts at an aligned offset: an index of 13
    // becomes 16, and 16 stays 16.
    const uint32_t start = (m_allocIndex + 7u) & ~7u;
    if (start + size > kTransmitBufferSize)
        throw BadConversion("transmit buffer full");
    void* p = m_txBuffer.get() + start;
    // The generators rely on zeroed memory: an optional field they do not touch has flag 0 and a
    // null pointer, and linked lists end without an explicit terminator.
    std::memset(p, 0, size);
    m_allocIndex = uint32_t(start + size);
    return p;
}

Exi_StringType* VSCCProtocol::AllocText(const std::string& text, size_t limit)
{
    // A text longer than its field is refused, never cut.
    if (text.size() > limit)
        throw BadConversion("text longer than its field: " + text.substr(0, 40));
    auto* s = Alloc<Exi_StringType>();
    // The extra byte stays zero and ends the text. Length does not count it, and an empty text
    // still gets a non-null buffer.
    auto* bytes = static_cast<uint8_t*>(Alloc(text.size() + 1));
    std::memcpy(bytes, text.data(), text.size());
    s->Buffer = bytes;
    s->Length = uint16_t(text.size());
    return s;
}

// With indicate set, the application is informed first, so values it changes in that call can
// still enter the response built afterwards. A non-zero result of the charging mode check takes
// precedence over the result of the generation.
int VSCCProtocol::GenerateMessage(SCCMessageDef def, bool indicate)
{
    int pre = 0;
    if (indicate) {
        // A refused mode does not stop the response. ReadChargingMode leaves its code in
        // m_pendingCode, and the response is still built to carry it to the vehicle.
        if (def == SCC_MSG_CHARGE_PARAMETER_RES)
            pre = ReadChargingMode();
        // Must be cleared before the indication and read after it, since the indication is what
        // may set it. A delay left from an earlier message would otherwise be recorded for this
        // one.
        m_delay = false;
        m_delayed = SCC_MSG_NONE;
        VSCCMessageIndicationHelper::IndicateRequestMessage(*m_app, m_received, m_version,
                                                            VSCCMessageIndicationHelper::FromMessage);
        if (m_delay)
            m_delayed = def;
    }
    if (!m_version.IsUsable())
        return pre;
    const int r = GenerateMessageIso(def);
    return pre != 0 ? pre : r;
}

// Checks the requested mode against the supported phases and leaves the outcome in m_pendingCode
// for the response. Returns 0 when the mode is accepted and 3 otherwise.
int VSCCProtocol::ReadChargingMode()
{
    const auto* req = static_cast<const Exi_ISO_ChargeParameterDiscoveryReqType*>(
        ReceivedBody(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID));
    if (req == nullptr) {
        Log(1, "Unknown energy transfer type");
        m_pendingCode = m_version.IsUsable() ? 4 : 1;
        return 3;
    }
    const uint32_t mode = req->RequestedEnergyTransferMode;
    // Mode 0 needs m_singlePhase and mode 1 needs m_threePhase. Mode 1 with m_threePhase false
    // therefore falls through to code 22 without a log entry, as only modes above 1 are logged as
    // unknown.
    if ((mode == 0 && m_singlePhase) || (mode == 1 && m_threePhase)) {
        m_pendingCode = 0;
        return 0;
    }
    if (mode > 1)
        Log(1, "Unknown energy transfer type");
    m_pendingCode = 22;
    return 3;
}

// Last step of the generators that fill a response: it lets a pending code take part in the
// decision, stores the outcome and turns it into a result. Codes 0 to 3 give 0, and codes from 4
// up give 3, so 2 for a resumed session succeeds while 11 does not.
int VSCCProtocol::Finish(Exi_ISO_responseCodeType* field, int32_t decided)
{
    const int32_t code = PendingOr(decided);
    *field = Exi_ISO_responseCodeType(code);
    return code >= 4 ? 3 : 0;
}

int VSCCProtocol::GenerateMessageIso(SCCMessageDef def)
{
    // Invalidates the records of the previous response, whose memory is handed out again from here
    // on. That response must be encoded before the next one is generated.
    m_allocIndex = 0;
    int result = 4;
    try {
        m_txMessage = Alloc<Exi_ISO_V2G_MessageType>();
        m_txMessage->Header = Alloc<Exi_ISO_MessageHeaderType>();
        m_txMessage->Header->SessionID = Alloc<Exi_StringType>();
        m_txMessage->Header->SessionID->Buffer = static_cast<uint8_t*>(Alloc(8));
        m_txMessage->Body = Alloc<Exi_ISO_BodyType>();
        // The signature is linked, not copied, so m_signatureArea must stay unchanged until the
        // message is encoded. The flag is not reset here: AddSignatureToMessage clears it at its
        // next call.
        if (m_signatureAttached) {
            m_txMessage->Header->Signature = reinterpret_cast<Exi_XMLSIG_SignatureType*>(m_signatureArea);
            m_txMessage->Header->SignatureFlag = 1;
        }
        // Marks the body as empty until a generator sets one. Generators that return 4 early leave
        // this value in place, and BodyElementFlag then stays 0.
        m_txMessage->Body->BodyElementElementId = EXI_NO_ELEMENT;
        m_transmit.rootElementId = EXI_ISO_V2G_MESSAGE_ID;
        m_transmit.record = m_txMessage;
        m_transmit.storageUsed = 0;
        switch (def) {
        case SCC_MSG_SESSION_SETUP_RES: result = GenerateSessionSetupRes(); break;
        case SCC_MSG_SERVICE_DISCOVERY_RES: result = GenerateServiceDiscoveryRes(); break;
        case SCC_MSG_SERVICE_DETAIL_RES: result = GenerateServiceDetailRes(); break;
        case SCC_MSG_PAYMENT_SELECTION_RES: result = GenerateServicePaymentSelectionRes(); break;
        case SCC_MSG_PAYMENT_DETAILS_RES: result = GeneratePaymentDetailsRes(); break;
        case SCC_MSG_AUTHORIZATION_RES: result = GenerateAuthorizationRes(); break;
        case SCC_MSG_CHARGE_PARAMETER_RES: result = GenerateChargeParameterDiscoveryRes(); break;
        case SCC_MSG_POWER_DELIVERY_RES: result = GeneratePowerDeliveryRes(); break;
        case SCC_MSG_CHARGING_STATUS_RES: result = GenerateChargingStatusRes(); break;
        case SCC_MSG_METERING_RECEIPT_RES: result = GenerateMeteringReceiptRes(); break;
        case SCC_MSG_SESSION_STOP_RES: result = GenerateSessionStopRes(); break;
        default:
            Log(1, "Unknown message - cannot reply");
            result = 4;
            break;
        }
    } catch (const std::runtime_error& e) {
        m_app->LogMessage2(1, "Type conversion error during message generation: %s", e.what(), nullptr);
        result = 4;
    }
    // Filled in after the switch because GenerateSessionSetupRes may have just chosen a new
    // session id. The bytes go out most significant first: 0x0102030405060708 starts with 01 and
    // ends with 08.
    if (m_txMessage != nullptr && m_txMessage->Header && m_txMessage->Header->SessionID) {
        Exi_StringType* sid = m_txMessage->Header->SessionID;
        sid->Length = 8;
        for (int i = 0; i < 8; ++i)
            sid->Buffer[i] = uint8_t(m_sessionId >> (56 - 8 * i));
    }
    if (m_txMessage != nullptr && m_txMessage->Body->BodyElementElementId != EXI_NO_ELEMENT)
        m_txMessage->Body->BodyElementFlag = 1;
    return result;
}


// Decides between resuming the last session and opening a new one. The outcome is left in
// m_sessionId, from which GenerateMessageIso writes the header afterwards.
int VSCCProtocol::GenerateSessionSetupRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_SessionSetupResType>(), EXI_ISO_SESSION_SETUP_RES_ID);
    res->EVSEID = AllocText(m_evseId.second, kEvseIdMax);
    // The timestamp is optional and is sent only when the application reports time sync state 1.
    // In other states the flag stays 0 and the field is left out.
    if (m_app->GetTimeSyncState() == 1) {
        res->EVSETimeStamp = int64_t(std::time(nullptr));
        res->EVSETimeStampFlag = 1;
    }
    const Exi_ISO_V2G_MessageType* req = ReceivedIso();
    // Reads at most 8 bytes, most significant first, so the bytes 01 02 give 258. A missing or
    // all-zero id gives 0, which stands for no session to resume.
    uint64_t n = 0;
    if (req && req->Header && req->Header->SessionID)
        for (uint16_t i = 0; i < req->Header->SessionID->Length && i < 8; ++i)
            n = n << 8 | req->Header->SessionID->Buffer[i];
    int32_t code;
    // Resuming needs a non-zero id equal to the stored one and no preset id. A preset wins even
    // over a matching request.
    if (n != 0 && n == m_entity->GetLastSessionId() && !m_sessionIdPreset) {
        m_sessionId = n;
        code = 2;
    } else {
        if (n != 0)
            Log(3, "Cannot resume an established session with a different session ID");
        // A non-zero preset id is kept as the new session id. Otherwise a random one is drawn.
        if (!(m_sessionIdPreset && m_sessionId != 0)) {
            // Every byte from the OS random source, 0 to 254.
            uint64_t id = 0;
            for (int i = 0; i < 8; ++i)
                id = id << 8 | halvard::RandomBelow(255);
            m_sessionId = id;
        }
        code = 1;
    }
    // A preset counts for one session setup only. The next setup may resume or draw an id again.
    m_sessionIdPreset = false;
    const int r = Finish(&res->ResponseCode, code);
    // Only a successful setup is remembered, so a refused one does not replace the id that a
    // vehicle may still resume.
    if (r == 0)
        m_entity->SetLastSessionId(m_sessionId);
    return r;
}

// Draws a new 16-byte challenge on each call and keeps it in m_genChallenge, where
// GenerateAuthorizationRes compares it with the vehicle's answer. Generating this response again
// makes the earlier challenge useless.
int VSCCProtocol::GeneratePaymentDetailsRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_PaymentDetailsResType>(), EXI_ISO_PAYMENT_DETAILS_RES_ID);
    m_genChallenge.resize(16);
    for (auto& b : m_genChallenge)
        b = uint8_t(halvard::RandomBelow(255));
    res->GenChallenge = Alloc<Exi_StringType>();
    res->GenChallenge->Buffer = static_cast<uint8_t*>(Alloc(16));
    std::memcpy(res->GenChallenge->Buffer, m_genChallenge.data(), 16);
    res->GenChallenge->Length = 16;
    res->EVSETimeStamp = int64_t(std::time(nullptr));
    return Finish(&res->ResponseCode, 0);
}

// Collects the contract chain, hands it to the application for validation and answers with the
// payment details. The contract key for later signature checks is taken from the first
// certificate, and only if the application's call returns true.
int VSCCProtocol::CertificateCheck()
{
    // A check already under way is not started a second time. The request is simply answered
    // again.
    if (m_chainState == 1)
        return GenerateMessage(SCC_MSG_PAYMENT_DETAILS_RES, true);
    m_chainState = 1;
    const auto* req =
        static_cast<const Exi_ISO_PaymentDetailsReqType*>(ReceivedBody(EXI_ISO_PAYMENT_DETAILS_REQ_ID));
    // Slot 0 holds the contract certificate and the sub-certificates follow in list order. The
    // entries point into the received request without copying. The loop stops when the array is
    // full, so further certificates in the list are not passed on.
    SccCertType chain[1 + EXI_ISO_MAX_SUB_CERTIFICATES];
    uint8_t count = 0;
    const Exi_ISO_CertificateChainType* c = req ? req->ContractSignatureCertChain : nullptr;
    if (c && c->Certificate) {
        chain[count++] = SccCertType{c->Certificate->Buffer, c->Certificate->Length};
        if (c->SubCertificatesFlag && c->SubCertificates)
            for (const Exi_ISO_certificateType* s = c->SubCertificates->Certificate;
                 s && count < sizeof(chain) / sizeof(chain[0]); s = s->NextcertificatePtr)
                chain[count++] = SccCertType{s->Buffer, s->Length};
    }
    if (count > 0 && m_app->ValidateCertificateChain(m_sessionId, chain, count)) {
        const VCryptoModule::SecByteBlock der(chain[0].data, chain[0].length);
        const VCryptoModule::SecByteBlock key = m_crypto->BERDecodePublicKey(der);
        m_contractKey.assign(key.begin(), key.end());
    } else {
        // Clearing a vector does not overwrite its bytes, so they are zeroed first. The empty key
        // then makes XmlSecGetPublicKey fail, and no later signature can be checked against a key
        // from an earlier chain.
        std::fill(m_contractKey.begin(), m_contractKey.end(), 0);
        m_contractKey.clear();
        SetPendingUnlessSet(12);
    }
    return GenerateMessage(SCC_MSG_PAYMENT_DETAILS_RES, true);
}

// Decodes an EXI signature into m_signatureArea for the messages generated next. The input is not
// kept after the call.
bool VSCCProtocol::AddSignatureToMessage(const uint8_t* exi, uint16_t length)
{
    // Cleared before anything is decoded, because decoding overwrites the area. After a failure
    // the messages go out without a signature rather than with a half-written one.
    m_signatureAttached = false;
    if (exi == nullptr || length == 0)
        return false;
    Exi_DecodeWorkspaceType ws;
    if (Exi_InitDecodeWorkspace(&ws, const_cast<uint8_t*>(exi), m_signatureArea, length, sizeof(m_signatureArea), 0) != 0)
        return false;
    ws.Storage.SchemaSetId = EXI_SCHEMA_SET_XMLSIG;
    // The root must lie exactly at the start of the area, since GenerateMessageIso casts that
    // address to the signature type.
    if (Exi_Decode(&ws) != 0 || ws.Storage.RootElementId != EXI_XMLSIG_SIGNATURE_ID ||
        ws.Storage.StoragePtr != static_cast<void*>(m_signatureArea))
        return false;
    m_signatureAttached = true;
    return true;
}

// Keeps a signed authorization for a check that can only run once the chain result is known. An
// empty m_bufferedAuth means that no copy is held, so each failure path clears it.
bool VSCCProtocol::CopyContractAuthentication()
{
    // The whole received message, encoded again: its records live only until the next read.
    m_bufferedAuth.assign(VV2GRawMessage::kCapacity, 0);
    Exi_EncodeWorkspaceType ws;
    if (m_received.record == nullptr ||
        Exi_InitEncodeWorkspace(&ws, m_received.record, m_bufferedAuth.data(), uint16_t(m_bufferedAuth.size()), 0) != 0) {
        m_bufferedAuth.clear();
        return false;
    }
    ws.RootElementId = EXI_ISO_V2G_MESSAGE_ID;
    if (Exi_Encode(&ws) != 0 || Exi_FinalizeExiStream(&ws) != 0) {
        m_bufferedAuth.clear();
        return false;
    }
    // Trims the buffer from its full capacity to the bytes written. The size is later used as the
    // stream length for decoding.
    m_bufferedAuth.resize(ws.BytePos);
    return true;
}

// Decodes the kept authorization and checks its signature. The copy is used up whatever the
// result, so a second call needs a new one.
bool VSCCProtocol::ValidateBufferedAuthorization()
{
    // Elements of uint64_t give the decoded records 8-byte alignment, which a vector of bytes
    // would not promise by its type.
    std::vector<uint64_t> storage(SCCEXIAdapter::kStorageSize / sizeof(uint64_t));
    Exi_DecodeWorkspaceType ws;
    bool valid = false;
    if (Exi_InitDecodeWorkspace(&ws, m_bufferedAuth.data(), reinterpret_cast<uint8_t*>(storage.data()),
                                uint16_t(m_bufferedAuth.size()), SCCEXIAdapter::kStorageSize, 0) == 0) {
        ws.Storage.SchemaSetId = EXI_SCHEMA_SET_ISO;
        if (Exi_Decode(&ws) == 0 && ws.Storage.RootElementId == EXI_ISO_V2G_MESSAGE_ID) {
            // The resolvers read the received element: it points to the copy for the check.
            const SCCExiElement received = m_received;
            m_received.record = ws.Storage.StoragePtr;
            valid = ValidateSignature(static_cast<Exi_ISO_V2G_MessageType*>(m_received.record));
            // The decoded copy lives in the local storage, so m_received must point back to the
            // real message before this function returns.
            m_received = received;
        }
    }
    m_bufferedAuth.clear();
    return valid;
}

// A message without a signature counts as invalid. The library calls the two adapters with this
// object as context, so the reference is looked up in the currently received message and the key
// comes from m_contractKey.
bool VSCCProtocol::ValidateSignature(Exi_ISO_V2G_MessageType* message)
{
    if (message == nullptr || message->Header == nullptr || !message->Header->SignatureFlag ||
        message->Header->Signature == nullptr)
        return false;
    XmlSecurity_SigValWorkspaceType workspace{};
    if (XmlSecurity_InitSigValWorkspace(&workspace, this, uriDereference, publicKey, nullptr, nullptr) != 0)
        return false;
    return XmlSecurity_ValidateExiSignature(&workspace, message->Header->Signature) == 0;
}

// Works by m_chainState: at 0 a contract is refused with 11, at 1 the vehicle is told to wait, and
// at 2 the signature is checked once m_evseProcessing is 0. The challenge is tested before any of
// these.
int VSCCProtocol::GenerateAuthorizationRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_AuthorizationResType>(), EXI_ISO_AUTHORIZATION_RES_ID);
    const auto* req = static_cast<const Exi_ISO_AuthorizationReqType*>(ReceivedBody(EXI_ISO_AUTHORIZATION_REQ_ID));
    auto* msg = const_cast<Exi_ISO_V2G_MessageType*>(ReceivedIso());
    const bool signedHeader = msg && msg->Header && msg->Header->SignatureFlag;
    res->EVSEProcessing = mapEVSEProcessing(m_evseProcessing);
    // Reports success with processing 1, so the vehicle asks again. The member is changed too, and
    // the signature check below stays closed until it returns to 0.
    const auto pending = [&]() {
        m_evseProcessing = 1;
        res->EVSEProcessing = 1;
        return Finish(&res->ResponseCode, 0);
    };
    // A missing or wrong challenge is an error only for a contract, where it gives 14. Without one
    // the answer is decided code 0, or pending while the chain state is 1.
    const auto challengeFailed = [&]() {
        if (!m_contractSelected)
            return m_chainState == 1 ? pending() : Finish(&res->ResponseCode, 0);
        return Finish(&res->ResponseCode, 14);
    };
    const bool hasChallenge = req && req->GenChallengeFlag && req->GenChallenge;
    if (hasChallenge) {
        // The lengths are compared first because memcmp reads as many bytes as m_genChallenge
        // holds.
        const bool matches = req->GenChallenge->Length == m_genChallenge.size() &&
                             std::memcmp(req->GenChallenge->Buffer, m_genChallenge.data(), m_genChallenge.size()) == 0;
        if (!matches)
            return challengeFailed();
        if (m_chainState == 1) {
            // Only the first signed request is kept while waiting. Repeated requests find the
            // buffer filled and do not replace it.
            if (signedHeader && m_bufferedAuth.empty() && !CopyContractAuthentication())
                return challengeFailed();
            return pending();
        }
    } else {
        // A request without a challenge is accepted as a repeat only if a signed one with the
        // right challenge was kept before.
        if (m_bufferedAuth.empty())
            return challengeFailed();
        if (m_chainState == 1)
            return pending();
    }
    if (!m_contractSelected)
        return Finish(&res->ResponseCode, 0);
    if (m_chainState == 0) {
        // Processing is set to finished along with the refusal, so that the response does not ask
        // the vehicle to go on waiting.
        m_evseProcessing = 0;
        res->EVSEProcessing = 0;
        return Finish(&res->ResponseCode, 11);
    }
    if (m_chainState == 2 && m_evseProcessing == 0) {
        bool valid;
        // A request that is itself signed and carries the challenge is checked directly, and an
        // older copy is dropped. Otherwise the decision rests on the kept copy, and without one
        // the answer is 11.
        if (signedHeader && hasChallenge) {
            valid = ValidateSignature(msg);
            m_bufferedAuth.clear();
        } else {
            valid = !m_bufferedAuth.empty() && ValidateBufferedAuthorization();
        }
        return Finish(&res->ResponseCode, valid ? 0 : 11);
    }
    // Reached in state 2 while m_evseProcessing is not 0. The signature is not judged yet, and a
    // kept copy stays for the next request.
    return Finish(&res->ResponseCode, 0);
}

Exi_ISO_AC_EVSEStatusType* VSCCProtocol::WriteACEVSEStatus()
{
    auto* s = Alloc<Exi_ISO_AC_EVSEStatusType>();
    s->NotificationMaxDelay = uint16_t(m_notificationMaxDelay);
    s->EVSENotification = Exi_ISO_EVSENotificationType(m_notification);
    s->RCD = m_flags[43] ? 1 : 0;
    return s;
}

Exi_ISO_MeterInfoType* VSCCProtocol::WriteISOMeterInfo()
{
    // A reading of 0 is taken as no meter data. The caller sets MeterInfoFlag only for a non-null
    // result, so the whole block is then left out.
    if (m_meterReading == 0)
        return nullptr;
    auto* info = Alloc<Exi_ISO_MeterInfoType>();
    info->MeterID = AllocText(m_meterId, kMeterIdMax);
    info->MeterReading = m_meterReading;
    info->MeterReadingFlag = 1;
    info->TMeter = int64_t(std::time(nullptr));
    info->TMeterFlag = 1;
    return info;
}

// Sends the electrical limits in any case, but schedules only when processing is finished and at
// least one is stored. Without a matching request it returns before a body is set.
int VSCCProtocol::GenerateChargeParameterDiscoveryRes()
{
    if (ReceivedBody(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID) == nullptr)
        return 4;
    auto* res = SetBody(Alloc<Exi_ISO_ChargeParameterDiscoveryResType>(),
                     EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID);
    auto* ac = Alloc<Exi_ISO_AC_EVSEChargeParameterType>();
    ac->AC_EVSEStatus = WriteACEVSEStatus();
    ac->EVSENominalVoltage = Alloc<Exi_ISO_PhysicalValueType>();
    WriteFloatValue(ac->EVSENominalVoltage, m_doubles[23].value, kUnitV);
    ac->EVSEMaxCurrent = Alloc<Exi_ISO_PhysicalValueType>();
    WriteFloatValue(ac->EVSEMaxCurrent, m_doubles[25].value, kUnitA);
    res->EVSEChargeParameter = ac;
    res->EVSEChargeParameterElementId = EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID;
    if (m_evseProcessing != 0) {
        res->EVSEProcessing = mapEVSEProcessing(m_evseProcessing);
    } else if (m_pmaxCount != 0) {
        res->EVSEProcessing = 0;
        auto* list = Alloc<Exi_ISO_SAScheduleListType>();
        // Points to the link that the next tuple goes into, first the list head and then the last
        // tuple's next pointer, so the first element needs no special case. The entries below are
        // chained the same way.
        Exi_ISO_SAScheduleTupleType** nextTuple = &list->SAScheduleTuple;
        for (size_t i = 0; i < m_pmaxCount; ++i) {
            const PMaxTuple& tuple = m_pmax[i];
            auto* t = Alloc<Exi_ISO_SAScheduleTupleType>();
            t->SAScheduleTupleID = uint8_t(tuple.id);
            t->PMaxSchedule = Alloc<Exi_ISO_PMaxScheduleType>();
            Exi_ISO_PMaxScheduleEntryType** nextEntry = &t->PMaxSchedule->PMaxScheduleEntry;
            for (const PMaxScheduleEntry& e : tuple.entries) {
                auto* entry = Alloc<Exi_ISO_PMaxScheduleEntryType>();
                auto* interval = Alloc<Exi_ISO_RelativeTimeIntervalType>();
                interval->start = e.start;
                // A duration of -1 means open-ended. The field is then omitted, as sending it
                // would turn -1 into a huge unsigned number.
                if (e.duration != -1) {
                    interval->duration = uint32_t(e.duration);
                    interval->durationFlag = 1;
                }
                entry->TimeInterval = interval;
                entry->TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
                entry->PMax = Alloc<Exi_ISO_PhysicalValueType>();
                WriteFloatValue(entry->PMax, e.pMax, kUnitW);
                *nextEntry = entry;
                nextEntry = &entry->NextPMaxScheduleEntryPtr;
            }
            for (size_t k = 0; k < m_tariffCount; ++k)
                if (m_tariffs[k].id == tuple.id && m_tariffs[k].tariff != nullptr) {
                    // The tariff is linked by pointer, so it must outlive the encoding of this
                    // response.
                    t->SalesTariff = m_tariffs[k].tariff;
                    t->SalesTariffFlag = 1;
                }
            *nextTuple = t;
            nextTuple = &t->NextSAScheduleTuplePtr;
        }
        res->SASchedules = list;
        res->SASchedulesElementId = EXI_ISO_SA_SCHEDULE_LIST_ID;
        res->SASchedulesFlag = 1;
    } else {
        // Finished without any schedule is turned back into ongoing, in the member as well, so the
        // application has to report completion again after adding schedules.
        res->EVSEProcessing = 1;
        m_evseProcessing = 1;
    }
    return Finish(&res->ResponseCode, 0);
}

int VSCCProtocol::GeneratePowerDeliveryRes()
{
    const auto* req = static_cast<const Exi_ISO_PowerDeliveryReqType*>(ReceivedBody(EXI_ISO_POWER_DELIVERY_REQ_ID));
    if (req == nullptr)
        return 4;
    // Kept because the charging status responses repeat the tuple id the vehicle chose here.
    m_tupleId = req->SAScheduleTupleID;
    // Progress 0 and 2 set the flag and other values clear it. Value 2 also marks a renegotiation,
    // which this function does not take back.
    m_flags[42] = req->ChargeProgress == 0 || req->ChargeProgress == 2;
    if (req->ChargeProgress == 2)
        m_renegotiation = true;
    auto* res = SetBody(Alloc<Exi_ISO_PowerDeliveryResType>(), EXI_ISO_POWER_DELIVERY_RES_ID);
    res->EVSEStatus = WriteACEVSEStatus();
    res->EVSEStatusElementId = EXI_ISO_AC_EVSE_STATUS_ID;
    return Finish(&res->ResponseCode, 0);
}

int VSCCProtocol::GenerateChargingStatusRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_ChargingStatusResType>(), EXI_ISO_CHARGING_STATUS_RES_ID);
    res->AC_EVSEStatus = WriteACEVSEStatus();
    res->EVSEID = AllocText(m_evseId.second, kEvseIdMax);
    res->SAScheduleTupleID = m_tupleId;
    if (m_doubles[25].present) {
        res->EVSEMaxCurrent = Alloc<Exi_ISO_PhysicalValueType>();
        WriteFloatValue(res->EVSEMaxCurrent, m_doubles[25].value, kUnitA);
        res->EVSEMaxCurrentFlag = 1;
    }
    // The receipt field is sent only for a contract. Its flag is set even when the value is 0,
    // which tells the vehicle explicitly that no receipt is wanted.
    if (m_contractSelected) {
        res->ReceiptRequired = m_flags[36] ? 1 : 0;
        res->ReceiptRequiredFlag = 1;
    }
    if ((res->MeterInfo = WriteISOMeterInfo()) != nullptr)
        res->MeterInfoFlag = 1;
    return Finish(&res->ResponseCode, 0);
}

// The receipt must be signed: a missing signature, an unresolved reference and a failed check all
// lead to code 20.
int VSCCProtocol::GenerateMeteringReceiptRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_MeteringReceiptResType>(), EXI_ISO_METERING_RECEIPT_RES_ID);
    res->EVSEStatus = WriteACEVSEStatus();
    res->EVSEStatusElementId = EXI_ISO_AC_EVSE_STATUS_ID;
    auto* msg = const_cast<Exi_ISO_V2G_MessageType*>(ReceivedIso());
    return Finish(&res->ResponseCode, ValidateSignature(msg) ? 0 : 20);
}

int VSCCProtocol::GenerateSessionStopRes()
{
    auto* res = SetBody(Alloc<Exi_ISO_SessionStopResType>(), EXI_ISO_SESSION_STOP_RES_ID);
    // The result is settled before FinalizeProtocol runs, so the return value does not depend on
    // state that call may change.
    const int r = Finish(&res->ResponseCode, 0);
    FinalizeProtocol(false, false);
    return r;
}

void VSCCProtocol::ClearSchedules()
{
    // Empties all slots but leaves the slots themselves in place. AddPMaxSchedule appends to a
    // reused slot without clearing it, so leftover entries would show up in a new schedule.
    for (PMaxTuple& tuple : m_pmax)
        tuple.entries.clear();
    m_pmaxCount = 0;
    m_tariffCount = 0;
}

// Keeps the tuples in use sorted by id and each tuple's entries sorted by start, the order in
// which the response lists them. Returns false when the power is out of range or no room is left.
bool VSCCProtocol::AddPMaxSchedule(uint64_t, uint8_t tupleId, uint32_t start, int duration, double pMax)
{
    if (pMax > 32767000.0 || pMax < -32768000.0) {
        // The value is clamped for the log because converting a double outside the range of int is
        // undefined.
        m_app->LogMessage(1,
                          "Error: Absolute value of PMax too big. For ISO it must be in range of "
                          "-32768000...+32767000, current value %i",
                          int(std::max(-2147483648.0, std::min(2147483647.0, pMax))));
        return false;
    }
    const PMaxScheduleEntry entry{start, duration < 0 ? -1 : duration, pMax};
    size_t at = 0;
    while (at < m_pmaxCount && m_pmax[at].id < tupleId)
        ++at;
    if (at < m_pmaxCount && m_pmax[at].id == tupleId) {
        std::vector<PMaxScheduleEntry>& list = m_pmax[at].entries;
        if (list.size() >= m_maxEntries)
            return false;
        auto pos = list.begin();
        // Passing over equal starts puts a new entry behind them: with starts 0, 600 and 900,
        // another 600 goes in at index 2.
        while (pos != list.end() && pos->start <= start)
            ++pos;
        list.insert(pos, entry);
        return true;
    }
    if (m_pmaxCount >= kMaxTuples)
        return false;
    // The free slot moves in front of the greater ids, its list's capacity with it.
    std::rotate(m_pmax.begin() + long(at), m_pmax.begin() + long(m_pmaxCount), m_pmax.begin() + long(m_pmaxCount) + 1);
    ++m_pmaxCount;
    // With ids 1 and 3 in use and 2 to be added, at is 1: the rotation turns 1, 3, free into 1,
    // free, 3, and the id is written into the gap.
    m_pmax[at].id = tupleId;
    m_pmax[at].entries.push_back(entry);
    return true;
}

bool VSCCProtocol::AddSalesTariff(uint64_t, uint8_t tupleId, Exi_ISO_SalesTariffType* tariff)
{
    if (m_tariffCount >= kMaxTuples)
        return false;
    // A repeated id replaces the stored pointer instead of taking another slot, so an id occurs
    // once among the tariffs in use. Only the pointer is stored, and the record stays the
    // caller's.
    for (size_t i = 0; i < m_tariffCount; ++i)
        if (m_tariffs[i].id == tupleId) {
            m_tariffs[i].tariff = tariff;
            return true;
        }
    m_tariffs[m_tariffCount++] = TariffSlot{tupleId, tariff};
    return true;
}
