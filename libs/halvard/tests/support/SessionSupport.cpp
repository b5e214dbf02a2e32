/*
 * Implements the application side that the V2GTP entity calls, and the helpers tests use to talk
 * to that entity. An indication goes to the base recorder first and then to the hook stored under
 * its name, so a test can call back into the entity while it is still handling a request. Sent
 * messages are copied into two lists, split by channel. A round trip frames the EXI bytes, passes
 * them to the entity under its lock, then decodes the newest sent message to a response code.
 */
#include "SessionSupport.h"

#include "ExiJson.h"
#include "halvard/VSCCProtocol.h"

#include <algorithm>

namespace halvardtest {

int SessionEnvironment::SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection)
{
    RecordingEnvironment::SendV2GMessage(message, onV2gtpConnection);
    {
        // The bytes are copied, so the caller may reuse its buffer; the inner block releases the
        // mutex before the return.
        std::lock_guard<std::mutex> lock(sentMutex);
        (onV2gtpConnection ? sent : sentDatagrams).emplace_back(message->data, message->data + message->count);
    }
    // Setting sendResult to another value, such as -1, makes the entity see that result although
    // the message is kept in the list.
    return sendResult == -2 ? int(message->count) : sendResult;
}

bool SessionEnvironment::ValidateCertificateChain(uint64_t sessionId, SccCertType* chain, uint8_t count)
{
    RecordingEnvironment::ValidateCertificateChain(sessionId, chain, count);
    // The hook runs before chainAccepted is read, so a hook can still decide the result of this
    // very call.
    hook("ValidateCertificateChain", sessionId);
    return chainAccepted;
}

void SessionEnvironment::hook(const std::string& name, uint64_t sessionId)
{
    // Using find leaves the map unchanged for names without a hook; an empty function is skipped
    // as well, since calling it would throw.
    const auto it = on.find(name);
    if (it != on.end() && it->second)
        it->second(sessionId);
}

// Expands to two statements and uses a variable called sessionId from the calling scope, so it
// belongs directly in a function body, not under an unbraced if. The qualified call avoids virtual
// dispatch, which would recurse.
#define HALVARD_HOOK(name, ...)                                                                                   \
    RecordingEnvironment::name(__VA_ARGS__);                                                                      \
    hook(#name, sessionId)

void SessionEnvironment::IndSECCDiscovery(uint8_t security, uint8_t transportProtocol)
{
    // This indication carries no session, but the macro needs the name in scope.
    const uint64_t sessionId = 0;
    HALVARD_HOOK(IndSECCDiscovery, security, transportProtocol);
}
void SessionEnvironment::IndSupportedAppProtocol(int count)
{
    const uint64_t sessionId = 0;
    HALVARD_HOOK(IndSupportedAppProtocol, count);
}
void SessionEnvironment::IndSessionSetup(uint64_t sessionId, const char* evccId)
{
    HALVARD_HOOK(IndSessionSetup, sessionId, evccId);
}
void SessionEnvironment::IndServiceDiscovery(uint64_t sessionId, bool scope, bool category)
{
    HALVARD_HOOK(IndServiceDiscovery, sessionId, scope, category);
}
void SessionEnvironment::IndServiceDetail(uint64_t sessionId, uint16_t serviceId)
{
    HALVARD_HOOK(IndServiceDetail, sessionId, serviceId);
}
void SessionEnvironment::IndServicePaymentSelection(uint64_t sessionId, const char* option, int count)
{
    HALVARD_HOOK(IndServicePaymentSelection, sessionId, option, count);
}
void SessionEnvironment::IndPaymentDetails(uint64_t sessionId, const char* eMAID)
{
    HALVARD_HOOK(IndPaymentDetails, sessionId, eMAID);
}
void SessionEnvironment::IndContractAuthentication(uint64_t sessionId, bool headerSigned)
{
    HALVARD_HOOK(IndContractAuthentication, sessionId, headerSigned);
}
void SessionEnvironment::IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departure, int unit)
{
    HALVARD_HOOK(IndChargeParameterDiscoveryAC, sessionId, eAmount, departure, unit);
}
void SessionEnvironment::IndPowerDeliveryAC(uint64_t sessionId, int entries, int progress, uint8_t tupleId)
{
    HALVARD_HOOK(IndPowerDeliveryAC, sessionId, entries, progress, tupleId);
}
void SessionEnvironment::IndMeteringReceipt(uint64_t sessionId, int tupleId, bool headerSigned)
{
    HALVARD_HOOK(IndMeteringReceipt, sessionId, tupleId, headerSigned);
}
void SessionEnvironment::IndChargingStatus(uint64_t sessionId)
{
    HALVARD_HOOK(IndChargingStatus, sessionId);
}
void SessionEnvironment::IndSessionStop(uint64_t sessionId)
{
    HALVARD_HOOK(IndSessionStop, sessionId);
}

Bytes frame(const Bytes& payload, uint16_t payloadType)
{
    // The 8-byte header holds version, inverted version, type and length, high byte first: 300
    // payload bytes with the default type give 01 FE 80 01 00 00 01 2C.
    Bytes out{0x01, 0xFE, uint8_t(payloadType >> 8), uint8_t(payloadType), uint8_t(payload.size() >> 24),
              uint8_t(payload.size() >> 16), uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

VV2GRawMessage raw(const Bytes& bytes)
{
    VV2GRawMessage m{};
    // Input beyond the capacity is cut off silently, which keeps the copy inside the array.
    m.count = uint32_t(std::min<size_t>(bytes.size(), VV2GRawMessage::kCapacity));
    std::copy(bytes.begin(), bytes.begin() + m.count, m.data);
    return m;
}

nlohmann::json decodeSent(const Bytes& message)
{
    if (message.size() < 8)
        return nullptr;
    const Bytes payload(message.begin() + 8, message.end());
    // The handshake schema is tried first and accepted only with its response root, because a
    // stream does not say which schema it belongs to; anything else is decoded as ISO.
    const auto sap = norrow::json::decode(EXI_SCHEMA_SET_SAP, payload);
    if (sap.status == EXI_STATUS_OK && sap.rootId == EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID)
        return sap.document;
    const auto iso = norrow::json::decode(EXI_SCHEMA_SET_ISO, payload);
    return iso.status == EXI_STATUS_OK ? iso.document : nlohmann::json();
}

// Depth first: an object's own key wins over the same key deeper down. The result points into the
// document, so the document must outlive it.
const nlohmann::json* findKey(const nlohmann::json& document, const std::string& key)
{
    if (document.is_object()) {
        const auto it = document.find(key);
        if (it != document.end())
            return &*it;
        for (const auto& item : document.items())
            if (const nlohmann::json* found = findKey(item.value(), key))
                return found;
    } else if (document.is_array()) {
        for (const auto& item : document)
            if (const nlohmann::json* found = findKey(item, key))
                return found;
    }
    return nullptr;
}

std::string responseCode(const nlohmann::json& document)
{
    const nlohmann::json* code = findKey(document, "ResponseCode");
    if (code == nullptr)
        return "";
    if (code->is_string())
        return code->get<std::string>();
    if (!code->is_number_integer())
        return code->dump();
    static const char* const sap[] = {"OK_SuccessfulNegotiation", "OK_SuccessfulNegotiationWithMinorDeviation",
                                      "Failed_NoNegotiation"};
    const int n = code->get<int>();
    // The same integer means different things in the two schemas: 1 is
    // OK_SuccessfulNegotiationWithMinorDeviation in a handshake answer, while other documents go
    // through ResponseCodeName.
    const bool handshake = document.dump().find("supportedAppProtocolRes") != std::string::npos;
    if (handshake)
        return n >= 0 && n < 3 ? sap[n] : "?";
    const char* name = ResponseCodeName(n);
    return name != nullptr ? name : "?";
}

std::string exchange(VV2GTPEntity& entity, SessionEnvironment& env, const Bytes& exi)
{
    const VV2GRawMessage m = raw(frame(exi));
    // The count taken before Receive tells a new answer from an older one still in the list.
    const size_t before = env.sent.size();
    VV2GTPLock lock(entity);
    entity.Receive(&m, ReceiveSocketV2GTP);
    return env.sent.size() > before ? responseCode(decodeSent(env.sent.back())) : "none";
}

bool hasCall(const RecordingEnvironment& env, const std::string& prefix)
{
    return std::any_of(env.calls.begin(), env.calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

bool hasLog(const RecordingEnvironment& env, const std::string& text)
{
    return std::any_of(env.logs.begin(), env.logs.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace halvardtest
