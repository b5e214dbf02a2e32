// Session flow of the protocol object: handshake, session and sequence checks, delayed
// responses and the end of a session.
#include "halvard/VSCCProtocol.h"

#include "halvard/VCryptoModule.h"
#include "halvard/VSCCMessageIndicationHelper.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

SCCMessageDef GetMessageDef(uint16_t elementId)
{
    switch (elementId) {
    case EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID: return SCC_MSG_SAP_REQ;
    case EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID: return SCC_MSG_SAP_RES;
    case EXI_ISO_SESSION_SETUP_REQ_ID: return SCC_MSG_SESSION_SETUP_REQ;
    case EXI_ISO_SESSION_SETUP_RES_ID: return SCC_MSG_SESSION_SETUP_RES;
    case EXI_ISO_SERVICE_DISCOVERY_REQ_ID: return SCC_MSG_SERVICE_DISCOVERY_REQ;
    case EXI_ISO_SERVICE_DISCOVERY_RES_ID: return SCC_MSG_SERVICE_DISCOVERY_RES;
    case EXI_ISO_SERVICE_DETAIL_REQ_ID: return SCC_MSG_SERVICE_DETAIL_REQ;
    case EXI_ISO_SERVICE_DETAIL_RES_ID: return SCC_MSG_SERVICE_DETAIL_RES;
    case EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID: return SCC_MSG_PAYMENT_SELECTION_REQ;
    case EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID: return SCC_MSG_PAYMENT_SELECTION_RES;
    case EXI_ISO_PAYMENT_DETAILS_REQ_ID: return SCC_MSG_PAYMENT_DETAILS_REQ;
    case EXI_ISO_PAYMENT_DETAILS_RES_ID: return SCC_MSG_PAYMENT_DETAILS_RES;
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID: return SCC_MSG_CHARGE_PARAMETER_REQ;
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID: return SCC_MSG_CHARGE_PARAMETER_RES;
    case EXI_ISO_POWER_DELIVERY_REQ_ID: return SCC_MSG_POWER_DELIVERY_REQ;
    case EXI_ISO_POWER_DELIVERY_RES_ID: return SCC_MSG_POWER_DELIVERY_RES;
    case EXI_ISO_METERING_RECEIPT_REQ_ID: return SCC_MSG_METERING_RECEIPT_REQ;
    case EXI_ISO_METERING_RECEIPT_RES_ID: return SCC_MSG_METERING_RECEIPT_RES;
    case EXI_ISO_SESSION_STOP_REQ_ID: return SCC_MSG_SESSION_STOP_REQ;
    case EXI_ISO_SESSION_STOP_RES_ID: return SCC_MSG_SESSION_STOP_RES;
    case EXI_ISO_AUTHORIZATION_REQ_ID: return SCC_MSG_AUTHORIZATION_REQ;
    case EXI_ISO_AUTHORIZATION_RES_ID: return SCC_MSG_AUTHORIZATION_RES;
    case EXI_ISO_CHARGING_STATUS_REQ_ID: return SCC_MSG_CHARGING_STATUS_REQ;
    case EXI_ISO_CHARGING_STATUS_RES_ID: return SCC_MSG_CHARGING_STATUS_RES;
    case EXI_ISO_CERTIFICATE_UPDATE_REQ_ID: return SCC_MSG_CERTIFICATE_UPDATE_REQ;
    case EXI_ISO_CERTIFICATE_UPDATE_RES_ID: return SCC_MSG_CERTIFICATE_UPDATE_RES;
    case EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID: return SCC_MSG_CERTIFICATE_INSTALLATION_REQ;
    case EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID: return SCC_MSG_CERTIFICATE_INSTALLATION_RES;
    default: return SCC_MSG_NONE;
    }
}

VSCCProtocol* VSCCProtocol::Create(VV2GEnvironment* entity, VEnvironment* app, EvseIdType evseId)
{
    return new VSCCProtocol(entity, app, std::move(evseId));
}

VSCCProtocol::VSCCProtocol(VV2GEnvironment* entity, VEnvironment* app, EvseIdType evseId)
    : m_entity(entity), m_app(app), m_evseId(std::move(evseId)), m_txBuffer(new uint8_t[kTransmitBufferSize]),
      m_crypto(new VCryptoModule(app))
{
    const std::string& ns = entity->GetSchemaNamespace();
    m_version.kind = V2GVersion::KindOfNamespace(ns.data(), ns.size());
    m_version.major = entity->GetSchemaVersionMajor();
    m_version.minor = entity->GetSchemaVersionMinor();
    m_supported = {V2GVersion::ISO, V2GVersion::CUSTOM};
    m_flags[45] = true;
    for (PMaxTuple& tuple : m_pmax)
        tuple.entries.reserve(m_maxEntries);
    CreateDefaultConfig();
}

VSCCProtocol::~VSCCProtocol()
{
    std::fill(m_contractKey.begin(), m_contractKey.end(), 0);
}

void VSCCProtocol::Log(int level, const char* text) const
{
    m_app->LogMessage(level, text, 0);
}

void VSCCProtocol::InvalidEnumMessage(const char* enumName, const char* value) const
{
    // Bounded: a long text from the application is shortened, never overruns.
    char text[100];
    std::snprintf(text, sizeof(text), "Invalid enum value \"%s\" for enum \"%s\", value not set!", value, enumName);
    // The value text is the application's: passed as an argument, never as a format.
    m_app->LogMessage2(1, "%s", text, nullptr);
}

int VSCCProtocol::IsVersionSupported(const V2GVersion& v) const
{
    int answer = 2;
    for (const V2GVersion& entry : m_supported) {
        if (entry.kind != v.kind || entry.major != v.major)
            continue;
        if (entry.minor == v.minor)
            return 0;
        if (v.minor > entry.minor)
            answer = 1;
    }
    return answer;
}

bool VSCCProtocol::SetSchemaToChoose(const char* schemaNamespace, uint32_t major, uint32_t minor)
{
    V2GVersion v;
    v.kind = V2GVersion::KindOfNamespace(schemaNamespace, schemaNamespace ? std::strlen(schemaNamespace) : 0);
    v.major = major;
    v.minor = minor;
    const bool supported = IsVersionSupported(v) != 2;
    m_preferredKind = supported ? v.kind : V2GVersion::None;
    return supported;
}

int VSCCProtocol::OnSCCMessage(SCCExiElement& request)
{
    m_busy = true;
    m_received = request;
    int c;
    const bool handshake = request.rootElementId == EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID;
    if (m_state == WaitForSupportedAppProtocolReq || (m_state == WaitForSessionSetupReq && handshake)) {
        if (m_state == WaitForSupportedAppProtocolReq) {
            m_finished = false;
            m_suppressSend = false;
        }
        m_chainState = 0;
        c = Handshake();
    } else if (handshake) {
        m_flags[47] = false;
        m_finished = false;
        c = Handshake();
    } else if (!m_version.IsUsable()) {
        m_delay = false;
        m_busy = false;
        return m_finished ? 1 : 5;
    } else {
        c = RunStateMachine();
    }
    if (c == 4) {
        m_delay = false;
        m_busy = false;
        return m_finished ? 1 : 5;
    }
    if (c == 0 && handshake)
        m_state = WaitForSessionSetupReq;
    if (!m_delay && c != 1 && c != 2) {
        SendTxMessage();
        m_signatureAttached = false;
        m_pendingCode = -1;
    }
    if (m_abortPending) {
        // An abort from inside an indication: the session is over once this request is, and
        // the next vehicle must find the object waiting for its handshake.
        m_abortPending = false;
        ResetSession();
        m_state = WaitForSupportedAppProtocolReq;
        m_sessionIdPreset = false;
        m_suppressSend = false;
        m_received.rootElementId = EXI_NO_ELEMENT;
        m_transmit.rootElementId = EXI_NO_ELEMENT;
        m_allocIndex = 0;
    }
    m_busy = false;
    if (m_finished)
        return 1;
    if (c == 0 || m_delay)
        return 0;
    return c == 1 ? 2 : c == 2 ? 3 : 5;
}

bool VSCCProtocol::SendTxMessage()
{
    bool result = false;
    if (!m_suppressSend && m_transmit.rootElementId != EXI_NO_ELEMENT)
        result = m_entity->SendSCCMessage(m_transmit, nullptr);
    m_received.rootElementId = EXI_NO_ELEMENT;
    m_transmit.rootElementId = EXI_NO_ELEMENT;
    m_allocIndex = 0;
    return result;
}

bool VSCCProtocol::TriggerDelayedMessage()
{
    if (!m_delay) {
        m_delayed = SCC_MSG_NONE;
        return false;
    }
    m_delay = false;
    const int r = GenerateMessage(m_delayed, false);
    if (r == 4) {
        m_pendingCode = -1;
        m_signatureAttached = false;
        return false;
    }
    SendTxMessage();
    m_signatureAttached = false;
    m_pendingCode = -1;
    return r == 0;
}

void VSCCProtocol::CertificateChainValidationResult(bool valid)
{
    if (m_chainState == 1)
        m_chainState = valid ? 2 : 0;
}

void VSCCProtocol::Abort(bool resetSlac)
{
    if (m_busy) {
        m_finished = true;
        m_suppressSend = true;
        m_abortFlag = resetSlac;
        m_abortPending = true;
        return;
    }
    FinalizeProtocol(true, resetSlac);
    m_abortFlag = false;
}

void VSCCProtocol::ResetSession()
{
    m_meterReading = 0;
    m_pendingCode = -1;
    m_tupleId = 255;
    m_presentVoltage = m_presentCurrent = 0;
    m_doubles[62] = Optional{};
    m_maxEntries = 12;
    m_evseProcessing = 0;
    m_flags[36] = false;
    m_delay = false;
    m_delayed = SCC_MSG_NONE;
    m_chainState = 0;
    m_contractSelected = false;
    m_singlePhase = m_threePhase = false;
    m_chargeService.scope.clear();
    ResetServiceList(m_services);
    m_preferredKind = V2GVersion::None;
    ClearSchedules();
    m_bufferedAuth.clear();
    m_signatureAttached = false;
}

void VSCCProtocol::FinalizeProtocol(bool indicate, bool resetSlac)
{
    if (!m_finished) {
        ResetSession();
        m_finished = true;
    }
    m_entity->OnProtocolFinished(m_sessionId, indicate, resetSlac);
    m_state = WaitForSupportedAppProtocolReq;
    m_sessionIdPreset = false;
}

void VSCCProtocol::OnTimeoutEvent()
{
    m_entity->OnProtocolFinished(m_sessionId, true, false);
}

int VSCCProtocol::Handshake()
{
    if (m_received.rootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID) {
        FinalizeProtocol(false, false);
        return 4;
    }
    m_allocIndex = 0;
    auto* res = Alloc<Exi_SAP_supportedAppProtocolResType>();
    m_transmit.rootElementId = EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID;
    m_transmit.record = res;
    m_transmit.storageUsed = 0;
    if (m_state != WaitForSupportedAppProtocolReq) {
        res->ResponseCode = EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION;
        Log(1, "Sequence error SupportedAppProtocolReq received");
        m_entity->OnSequenceError(m_sessionId, EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID);
        FinalizeProtocol(true, false);
        return 3;
    }
    SetProtocolVersion(V2GVersion::NONE);
    VSCCMessageIndicationHelper::IndicateRequestMessage(*m_app, m_received, m_version,
                                                        VSCCMessageIndicationHelper::FromMessage);
    const auto* req = static_cast<const Exi_SAP_supportedAppProtocolReqType*>(m_received.record);
    int r = 2;
    unsigned best = 21;
    uint8_t schema = 0;
    V2GVersion chosen = V2GVersion::NONE;
    for (const Exi_SAP_AppProtocolType* p = req ? req->AppProtocol : nullptr; p; p = p->NextAppProtocolPtr) {
        V2GVersion v;
        v.kind = p->ProtocolNamespace
                     ? V2GVersion::KindOfNamespace(reinterpret_cast<const char*>(p->ProtocolNamespace->Buffer),
                                                   p->ProtocolNamespace->Length)
                     : V2GVersion::None;
        if (v.kind == V2GVersion::None)
            continue;
        v.major = p->VersionNumberMajor;
        v.minor = p->VersionNumberMinor;
        const bool preferred = v.kind == m_preferredKind;
        bool take = false;
        switch (IsVersionSupported(v)) {
        case 0:
            take = r != 0 || p->Priority < best || preferred;
            if (take)
                r = 0;
            break;
        case 1:
            if (r == 2) {
                take = true;
                r = 1;
            } else if (r == 1) {
                take = p->Priority < best || preferred;
            }
            break;
        default:
            break;
        }
        if (take) {
            chosen = v;
            schema = p->SchemaID;
            best = preferred ? 0 : p->Priority;
        }
    }
    if (r == 2) {
        res->ResponseCode = EXI_SAP_RESPONSE_FAILED_NO_NEGOTIATION;
        FinalizeProtocol(false, false);
        return 3;
    }
    SetProtocolVersion(chosen);
    res->ResponseCode = uint32_t(r);
    res->SchemaID = schema;
    res->SchemaIDFlag = 1;
    return 0;
}

const Exi_ISO_V2G_MessageType* VSCCProtocol::ReceivedIso() const
{
    if (m_received.rootElementId != EXI_ISO_V2G_MESSAGE_ID || m_received.record == nullptr)
        return nullptr;
    return static_cast<const Exi_ISO_V2G_MessageType*>(m_received.record);
}

const void* VSCCProtocol::ReceivedBody(uint16_t elementId) const
{
    const Exi_ISO_V2G_MessageType* m = ReceivedIso();
    if (m == nullptr || m->Body == nullptr || m->Body->BodyElementElementId != elementId)
        return nullptr;
    return m->Body->BodyElement;
}

int VSCCProtocol::RunStateMachine()
{
    const Exi_ISO_V2G_MessageType* msg = ReceivedIso();
    if (msg == nullptr || msg->Body == nullptr)
        return 4;
    uint64_t n = 0;
    if (msg->Header && msg->Header->SessionID)
        for (uint16_t i = 0; i < msg->Header->SessionID->Length && i < 8; ++i)
            n = n << 8 | msg->Header->SessionID->Buffer[i];
    const uint16_t body = msg->Body->BodyElementElementId;
    if (m_state > WaitForSessionSetupReq && n != m_sessionId) {
        char text[96];
        std::snprintf(text, sizeof(text), "Session IDs do not match: %16" PRIX64 " and %16" PRIX64, n, m_sessionId);
        m_app->LogMessage2(1, "%s", text, nullptr);
        VSCCMessageIndicationHelper::IndicateRequestMessage(*m_app, m_received, m_version,
                                                            VSCCMessageIndicationHelper::FromMessage);
        SetPendingUnlessSet(7);
        GenerateMessage(GetMessageDef(uint16_t(body + 1)), false);
        FinalizeProtocol(false, false);
        return 3;
    }
    const auto accepted = [&](uint16_t id) { return body == id; };
    int r = -1;
    switch (m_state) {
    case WaitForSessionSetupReq:
        if (accepted(EXI_ISO_SESSION_SETUP_REQ_ID) && (r = GenerateMessage(SCC_MSG_SESSION_SETUP_RES, true)) == 0)
            m_state = WaitForServiceDiscoveryReq;
        break;
    case WaitForServiceDiscoveryReq:
        if (accepted(EXI_ISO_SERVICE_DISCOVERY_REQ_ID) &&
            (r = GenerateMessage(SCC_MSG_SERVICE_DISCOVERY_RES, true)) == 0)
            m_state = WaitForPaymentServiceSelectionReq;
        break;
    case WaitForPaymentServiceSelectionReq:
        if (accepted(EXI_ISO_SERVICE_DETAIL_REQ_ID)) {
            r = GenerateMessage(SCC_MSG_SERVICE_DETAIL_RES, true);
        } else if (accepted(EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID)) {
            const auto* req = static_cast<const Exi_ISO_PaymentServiceSelectionReqType*>(msg->Body->BodyElement);
            m_contractSelected = req && req->SelectedPaymentOption == 0;
            if ((r = GenerateMessage(SCC_MSG_PAYMENT_SELECTION_RES, true)) == 0)
                m_state = m_contractSelected ? WaitForContractAuthorization : WaitForAuthorizationReq;
        }
        break;
    case WaitForPaymentDetailsReq:
    case WaitForContractAuthorization:
        if (accepted(EXI_ISO_PAYMENT_DETAILS_REQ_ID) && m_contractSelected) {
            if ((r = CertificateCheck()) == 0)
                m_state = WaitForAuthorizationReq;
        } else if (m_state == WaitForContractAuthorization && accepted(EXI_ISO_AUTHORIZATION_REQ_ID)) {
            if ((r = GenerateMessage(SCC_MSG_AUTHORIZATION_RES, true)) == 0 && m_evseProcessing == 0) {
                ClearSchedules();
                m_state = WaitForChargeParameterDiscoveryReq;
            }
        } else if (m_state == WaitForContractAuthorization && accepted(EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID)) {
            m_state = WaitForPaymentDetailsReq;
            r = 1;
        } else if (m_state == WaitForContractAuthorization && accepted(EXI_ISO_CERTIFICATE_UPDATE_REQ_ID)) {
            m_state = WaitForPaymentDetailsReq;
            r = 2;
        }
        break;
    case WaitForAuthorizationReq:
        if (accepted(EXI_ISO_AUTHORIZATION_REQ_ID) &&
            (r = GenerateMessage(SCC_MSG_AUTHORIZATION_RES, true)) == 0 && m_evseProcessing == 0) {
            ClearSchedules();
            m_state = WaitForChargeParameterDiscoveryReq;
        }
        break;
    case WaitForChargeParameterDiscoveryReq:
        if (accepted(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID)) {
            const auto* req = static_cast<const Exi_ISO_ChargeParameterDiscoveryReqType*>(msg->Body->BodyElement);
            if (req && req->MaxEntriesSAScheduleTupleFlag)
                m_maxEntries = req->MaxEntriesSAScheduleTuple;
            if ((r = GenerateMessage(SCC_MSG_CHARGE_PARAMETER_RES, true)) == 0 && m_evseProcessing == 0)
                m_state = WaitForPowerDeliveryReq;
        }
        break;
    case WaitForPowerDeliveryReq:
        if (accepted(EXI_ISO_POWER_DELIVERY_REQ_ID)) {
            r = GenerateMessage(SCC_MSG_POWER_DELIVERY_RES, true);
            m_state = m_flags[42] ? Charging : WaitForSessionStopReq;
        }
        break;
    case Charging: {
        const VSCCProtocolState before = m_state;
        if (accepted(EXI_ISO_CHARGING_STATUS_REQ_ID)) {
            if ((r = GenerateMessage(SCC_MSG_CHARGING_STATUS_RES, true)) == 0 && m_flags[36])
                m_state = WaitForMeteringReceiptReq;
        } else if (accepted(EXI_ISO_POWER_DELIVERY_REQ_ID)) {
            // A failed response keeps the state here; only the first PowerDeliveryReq moves on regardless.
            if ((r = GenerateMessage(SCC_MSG_POWER_DELIVERY_RES, true)) == 0 && !m_flags[42])
                m_state = WaitForSessionStopReq;
        } else if (accepted(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID)) {
            r = GenerateMessage(SCC_MSG_CHARGE_PARAMETER_RES, true);
        }
        if (r >= 0 && m_renegotiation && m_state == before) {
            m_renegotiation = false;
            ClearSchedules();
            m_state = WaitForChargeParameterDiscoveryReq;
        }
        break;
    }
    case WaitForMeteringReceiptReq:
        if (accepted(EXI_ISO_METERING_RECEIPT_REQ_ID)) {
            const auto* req = static_cast<const Exi_ISO_MeteringReceiptReqType*>(msg->Body->BodyElement);
            uint64_t sid = 0;
            if (req && req->SessionID)
                for (uint16_t i = 0; i < req->SessionID->Length && i < 8; ++i)
                    sid = sid << 8 | req->SessionID->Buffer[i];
            const Exi_ISO_MeterInfoType* info = req ? req->MeterInfo : nullptr;
            const uint64_t reading = info && info->MeterReadingFlag ? info->MeterReading : 0;
            // Length and bytes: an empty or shortened id must not match.
            const bool idMatches = info && info->MeterID && info->MeterID->Length == m_meterId.size() &&
                                   std::memcmp(info->MeterID->Buffer, m_meterId.data(), m_meterId.size()) == 0;
            if (sid != m_sessionId || reading != m_meterReading || !idMatches)
                SetPendingUnlessSet(20);
            if ((r = GenerateMessage(SCC_MSG_METERING_RECEIPT_RES, true)) == 0 && m_flags[42])
                m_state = Charging;
        }
        break;
    case WaitForSessionStopReq:
        if (accepted(EXI_ISO_SESSION_STOP_REQ_ID)) {
            r = GenerateMessage(SCC_MSG_SESSION_STOP_RES, true);
            // Building the response ended the session already; the entity hears of the end
            // once more now that the response stands (the reset ran once).
            FinalizeProtocol(false, false);
        }
        break;
    default:
        break;
    }
    if (r >= 0)
        return r;
    // Not allowed in this state.
    SetPendingUnlessSet(5);
    GenerateMessage(GetMessageDef(uint16_t(body + 1)), false);
    m_app->LogMessage(1, "Sequence error unexpected ISO V2G message received. EXI message ID: %i", int(body));
    m_entity->OnSequenceError(m_sessionId, body);
    FinalizeProtocol(true, false);
    return 3;
}
