/*
 * Turns the car's requests into EXI streams and the station's responses into one flat Response.
 * The encoders build codec records as locals that point to each other and to the caller's data,
 * then pass them to encodeRecord, through CV2gMessage for all but the handshake; an empty result
 * means that the codec failed. decodeResponse runs the codec over a scratch buffer, checks the
 * root element before it casts, and has readBody copy the fields out, because the records vanish
 * with the buffer. Nothing but constants outlives a call.
 */
#include "EvMessages.h"

#include "norrow/Exi.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <cmath>
#include <cstring>

namespace evsim {

namespace {

// N comes from the table itself, so the bound follows when a name is added. Codes received from
// the station can lie past the end: with three names, 2 gives the last one and 3 gives "unknown".
template <size_t N> const char* nameAt(const char* const (&names)[N], uint32_t index)
{
    return index < N ? names[index] : "unknown";
}

// Big enough for any response: the codec's workspace counts in 16 bits.
constexpr size_t kStorageBytes = 65535;
// Room for one encoded request. It has to fit in 16 bits, because encodeRecord passes the size as
// uint16_t.
constexpr size_t kStreamBytes = 8192;

// rootId has to match the type behind record, which the codec sees only as an untyped pointer. The
// buffer starts at full size and is cut to EncodedLength after the stream is finalised; a failure
// at any step gives empty bytes.
Bytes encodeRecord(uint16_t rootId, const void* record)
{
    Bytes out(kStreamBytes);
    Exi_EncodeWorkspaceType ws;
    if (Exi_InitEncodeWorkspace(&ws, record, out.data(), uint16_t(out.size()), 0) != EXI_STATUS_OK)
        return {};
    ws.RootElementId = rootId;
    if (Exi_Encode(&ws) != EXI_STATUS_OK || Exi_FinalizeExiStream(&ws) != EXI_STATUS_OK)
        return {};
    out.resize(ws.EncodedLength);
    return out;
}

// Borrows the bytes without a copy, so the caller must keep them alive and unchanged until the
// encoding is done. The const_cast is needed because the codec's type holds a writable pointer.
Exi_StringType view(const Bytes& bytes)
{
    return {uint16_t(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

Exi_StringType view(const std::string& text)
{
    return {uint16_t(text.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()))};
}

// A V2G_Message around one body element.
class CV2gMessage
{
public:
    // Links the records by pointers into this object and to the caller's session id. A copy would
    // still point into the first object, so use it where it was built, and keep sessionId alive
    // until encode() has returned.
    explicit CV2gMessage(const Bytes& sessionId) : m_sessionId(view(sessionId))
    {
        m_header.SessionID = &m_sessionId;
        m_message.Header = &m_header;
        m_message.Body = &m_body;
    }
    // elementId has to name the type that element really points to, or the codec reads the wrong
    // layout. The element may be null for a message without content, as encodeChargingStatusReq
    // does.
    Bytes encode(uint16_t elementId, void* element)
    {
        m_body.BodyElementFlag = 1;
        m_body.BodyElementElementId = elementId;
        m_body.BodyElement = element;
        return encodeRecord(EXI_ISO_V2G_MESSAGE_ID, &m_message);
    }

private:
    Exi_BinaryType m_sessionId;
    Exi_ISO_MessageHeaderType m_header{};
    Exi_ISO_BodyType m_body{};
    Exi_ISO_V2G_MessageType m_message{};
};

// Value and multiplier go out as they are, without rounding: 2300 with multiplier -1 stays that
// pair and means 230.
Exi_ISO_PhysicalValueType physical(const Physical& p, uint32_t unit)
{
    Exi_ISO_PhysicalValueType v{};
    v.Multiplier = p.multiplier;
    v.Unit = unit;
    v.Value = p.value;
    return v;
}

// Positions, counted from 0, in the unit enumeration of the message schema.
constexpr uint32_t kUnitV = 4, kUnitA = 3, kUnitWh = 6;

// A missing record becomes nullopt, which keeps "not sent" apart from a real 0.
std::optional<double> physicalValue(const Exi_ISO_PhysicalValueType* v)
{
    if (v == nullptr)
        return std::nullopt;
    return toDouble({v->Value, v->Multiplier});
}

// Copies the characters, since the codec's buffer ends with decodeResponse. Length sets the end
// rather than a terminator, so zero bytes inside the field are kept.
std::string text(const Exi_StringType* s)
{
    if (s == nullptr || s->Buffer == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(s->Buffer), s->Length);
}

Bytes bytes(const Exi_StringType* s)
{
    if (s == nullptr || s->Buffer == nullptr)
        return {};
    return Bytes(s->Buffer, s->Buffer + s->Length);
}

// evseStatus notes that a status came at all, which tells notification 0 ("None") from no status.
// A null record leaves out as it was.
void readStatus(const Exi_ISO_AC_EVSEStatusType* status, Response* out)
{
    if (status == nullptr)
        return;
    out->evseStatus = true;
    out->notification = status->EVSENotification;
    out->notificationMaxDelay = status->NotificationMaxDelay;
}

// The codec marks optional fields with flags, and a value counts only when its flag is set. Here
// they become optionals; encodeMeteringReceiptReq turns them back into flags, so a record passed
// on there keeps just the fields that came.
MeterInfo readMeter(const Exi_ISO_MeterInfoType& m)
{
    MeterInfo info;
    info.meterId = text(m.MeterID);
    if (m.MeterReadingFlag)
        info.readingWh = m.MeterReading;
    if (m.SigMeterReadingFlag)
        info.signature = bytes(m.SigMeterReading);
    if (m.MeterStatusFlag)
        info.status = m.MeterStatus;
    if (m.TMeterFlag)
        info.timestamp = m.TMeter;
    return info;
}

// Goes by the element id, the only clue to the type behind the untyped body pointer. Fields that a
// message does not carry keep their defaults, because decodeResponse has reset out before.
bool readBody(const Exi_ISO_BodyType& body, Response* out, std::string* error)
{
    const void* e = body.BodyElement;
    out->bodyId = body.BodyElementElementId;
    switch (body.BodyElementElementId) {
    case EXI_ISO_SESSION_SETUP_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_SessionSetupResType*>(e);
        out->message = Message::SessionSetup;
        out->code = r->ResponseCode;
        out->evseId = text(r->EVSEID);
        break;
    }
    case EXI_ISO_SERVICE_DISCOVERY_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_ServiceDiscoveryResType*>(e);
        out->message = Message::ServiceDiscovery;
        out->code = r->ResponseCode;
        // The count comes from the decoded record, so it is capped at the array's size before it
        // serves as the end of the range.
        if (const auto* options = r->PaymentOptionList)
            out->paymentOptions.assign(options->PaymentOption,
                                       options->PaymentOption + std::min<size_t>(options->PaymentOptionCount,
                                                                                 EXI_ISO_MAX_PAYMENT_OPTIONS));
        if (const auto* service = r->ChargeService) {
            out->chargeServiceId = service->ServiceID;
            if (const auto* modes = service->SupportedEnergyTransferMode)
                out->energyModes.assign(modes->EnergyTransferMode,
                                        modes->EnergyTransferMode +
                                            std::min<size_t>(modes->EnergyTransferModeCount,
                                                             EXI_ISO_MAX_ENERGY_TRANSFER_MODES));
        }
        break;
    }
    case EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID:
        out->message = Message::PaymentServiceSelection;
        out->code = static_cast<const Exi_ISO_PaymentServiceSelectionResType*>(e)->ResponseCode;
        break;
    case EXI_ISO_AUTHORIZATION_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_AuthorizationResType*>(e);
        out->message = Message::Authorization;
        out->code = r->ResponseCode;
        out->processing = r->EVSEProcessing;
        break;
    }
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_ChargeParameterDiscoveryResType*>(e);
        out->message = Message::ChargeParameterDiscovery;
        out->code = r->ResponseCode;
        out->processing = r->EVSEProcessing;
        // SASchedules is an untyped pointer too: the cast holds only for the list's element id,
        // and the flag says whether the field was sent.
        if (r->SASchedulesFlag && r->SASchedulesElementId == EXI_ISO_SA_SCHEDULE_LIST_ID && r->SASchedules) {
            const auto* list = static_cast<const Exi_ISO_SAScheduleListType*>(r->SASchedules);
            // The tuples are a linked list in the order received; the cap bounds the walk whatever
            // its length.
            for (const auto* t = list->SAScheduleTuple; t && out->tupleIds.size() < EXI_ISO_MAX_SA_SCHEDULE_TUPLES;
                 t = t->NextSAScheduleTuplePtr)
                out->tupleIds.push_back(t->SAScheduleTupleID);
        }
        // Any other parameter set, such as a DC one, is passed over and leaves acChargeParameter
        // and the limits at their defaults.
        if (r->EVSEChargeParameterElementId == EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID && r->EVSEChargeParameter) {
            const auto* p = static_cast<const Exi_ISO_AC_EVSEChargeParameterType*>(r->EVSEChargeParameter);
            out->acChargeParameter = true;
            readStatus(p->AC_EVSEStatus, out);
            out->evseMaxCurrent = physicalValue(p->EVSEMaxCurrent);
            out->evseNominalVoltage = physicalValue(p->EVSENominalVoltage);
        }
        break;
    }
    case EXI_ISO_POWER_DELIVERY_RES_ID:
    case EXI_ISO_METERING_RECEIPT_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_PowerDeliveryResType*>(e);
        out->message = body.BodyElementElementId == EXI_ISO_POWER_DELIVERY_RES_ID ? Message::PowerDelivery
                                                                                : Message::MeteringReceipt;
        out->code = r->ResponseCode;
        if (r->EVSEStatusElementId == EXI_ISO_AC_EVSE_STATUS_ID)
            readStatus(static_cast<const Exi_ISO_AC_EVSEStatusType*>(r->EVSEStatus), out);
        break;
    }
    case EXI_ISO_CHARGING_STATUS_RES_ID: {
        const auto* r = static_cast<const Exi_ISO_ChargingStatusResType*>(e);
        out->message = Message::ChargingStatus;
        out->code = r->ResponseCode;
        out->evseId = text(r->EVSEID);
        out->statusTupleId = r->SAScheduleTupleID;
        if (r->EVSEMaxCurrentFlag)
            out->evseMaxCurrent = physicalValue(r->EVSEMaxCurrent);
        if (r->MeterInfoFlag && r->MeterInfo)
            out->meter = readMeter(*r->MeterInfo);
        // Both must hold, the field sent and its value true; a missing ReceiptRequired counts as
        // no.
        out->receiptRequired = r->ReceiptRequiredFlag && r->ReceiptRequired;
        readStatus(r->AC_EVSEStatus, out);
        break;
    }
    case EXI_ISO_SESSION_STOP_RES_ID:
        out->message = Message::SessionStop;
        out->code = static_cast<const Exi_ISO_SessionStopResType*>(e)->ResponseCode;
        break;
    default:
        // A request or a DC message: the session names it as unexpected.
        out->message = Message::Other;
        // True says only that the message was decoded. ok keeps its default, and bodyId tells
        // which element came.
        return true;
    }
    if (e == nullptr) {
        *error = "response without content";
        return false;
    }
    // The successful codes come first in the enumeration, so one comparison is enough: 3 still
    // counts as ok, 4 is FAILED.
    out->ok = out->code <= 3; // OK, OK_NewSessionEstablished, OK_OldSessionJoined, OK_CertificateExpiresSoon
    return true;
}

} // namespace

// Indexed by the enum's number, so this table and the one in responseName must both keep the order
// of Message. A new message needs its name at the same place in each.
const char* requestName(Message m)
{
    static const char* const names[] = {"supportedAppProtocolReq", "SessionSetupReq", "ServiceDiscoveryReq",
                                        "PaymentServiceSelectionReq", "AuthorizationReq", "ChargeParameterDiscoveryReq",
                                        "PowerDeliveryReq", "ChargingStatusReq", "MeteringReceiptReq",
                                        "SessionStopReq", "unknown"};
    return nameAt(names, uint32_t(m));
}

const char* responseName(Message m)
{
    static const char* const names[] = {"supportedAppProtocolRes", "SessionSetupRes", "ServiceDiscoveryRes",
                                        "PaymentServiceSelectionRes", "AuthorizationRes", "ChargeParameterDiscoveryRes",
                                        "PowerDeliveryRes", "ChargingStatusRes", "MeteringReceiptRes",
                                        "SessionStopRes", "unknown"};
    return nameAt(names, uint32_t(m));
}

// The position is the code on the wire: 5 gives FAILED_SequenceError, 25 the last name and 26
// "unknown". Inserting a name in the middle would shift those after it.
const char* responseCodeName(uint32_t code)
{
    static const char* const names[] = {
        "OK", "OK_NewSessionEstablished", "OK_OldSessionJoined", "OK_CertificateExpiresSoon", "FAILED",
        "FAILED_SequenceError", "FAILED_ServiceIDInvalid", "FAILED_UnknownSession", "FAILED_ServiceSelectionInvalid",
        "FAILED_PaymentSelectionInvalid", "FAILED_CertificateExpired", "FAILED_SignatureError",
        "FAILED_NoCertificateAvailable", "FAILED_CertChainError", "FAILED_ChallengeInvalid", "FAILED_ContractCanceled",
        "FAILED_WrongChargeParameter", "FAILED_PowerDeliveryNotApplied", "FAILED_TariffSelectionInvalid",
        "FAILED_ChargingProfileInvalid", "FAILED_MeteringSignatureNotValid", "FAILED_NoChargeServiceSelected",
        "FAILED_WrongEnergyTransferMode", "FAILED_ContactorError", "FAILED_CertificateNotAllowedAtThisEVSE",
        "FAILED_CertificateRevoked"};
    return nameAt(names, code);
}

const char* appProtocolCodeName(uint32_t code)
{
    static const char* const names[] = {"OK_SuccessfulNegotiation", "OK_SuccessfulNegotiationWithMinorDeviation",
                                        "Failed_NoNegotiation"};
    return nameAt(names, code);
}

// 0 and 1 are the AC modes; the DC modes start at 2.
const char* energyModeName(uint32_t mode)
{
    static const char* const names[] = {"AC_single_phase_core", "AC_three_phase_core", "DC_core",
                                        "DC_extended",          "DC_combo_core",       "DC_unique"};
    return nameAt(names, mode);
}

const char* paymentOptionName(uint32_t option)
{
    static const char* const names[] = {"Contract", "ExternalPayment"};
    return nameAt(names, option);
}

const char* processingName(uint32_t processing)
{
    static const char* const names[] = {"Finished", "Ongoing", "Ongoing_WaitingForCustomerInteraction"};
    return nameAt(names, processing);
}

const char* notificationName(uint32_t notification)
{
    static const char* const names[] = {"None", "StopCharging", "ReNegotiation"};
    return nameAt(names, notification);
}

// Goes out bare, not inside a V2G_Message, and so needs no session id. It offers a single
// protocol, version 2.0, under the number kSchemaId, by which the response can refer to it.
Bytes encodeAppProtocolReq()
{
    // A named string, because view() only borrows: a temporary would be gone before encodeRecord
    // reads it.
    const std::string ns = kIsoNamespace;
    Exi_SAP_protocolNamespaceType name = view(ns);
    Exi_SAP_AppProtocolType protocol{};
    protocol.ProtocolNamespace = &name;
    protocol.VersionNumberMajor = 2;
    protocol.VersionNumberMinor = 0;
    protocol.SchemaID = kSchemaId;
    protocol.Priority = 1;
    Exi_SAP_supportedAppProtocolReqType req{};
    req.AppProtocol = &protocol;
    return encodeRecord(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &req);
}

Bytes encodeSessionSetupReq(const Bytes& evccId)
{
    // A new session: the session id is eight zero bytes.
    static const Bytes kNoSession(8, 0);
    // Only this request uses the zero id. The other V2G encoders take the session's id from their
    // caller; decodeResponse reports the one in each response header as sessionId.
    CV2gMessage message(kNoSession);
    Exi_ISO_evccIDType id = view(evccId);
    Exi_ISO_SessionSetupReqType req{};
    req.EVCCID = &id;
    return message.encode(EXI_ISO_SESSION_SETUP_REQ_ID, &req);
}

Bytes encodeServiceDiscoveryReq(const Bytes& sessionId)
{
    CV2gMessage message(sessionId);
    Exi_ISO_ServiceDiscoveryReqType req{};
    return message.encode(EXI_ISO_SERVICE_DISCOVERY_REQ_ID, &req);
}

// chargeServiceId is the number that readBody takes from the service discovery response. The
// selection is a list with one entry, and payment is fixed to ExternalPayment.
Bytes encodePaymentServiceSelectionReq(const Bytes& sessionId, uint16_t chargeServiceId)
{
    CV2gMessage message(sessionId);
    Exi_ISO_SelectedServiceType service{};
    service.ServiceID = chargeServiceId;
    Exi_ISO_SelectedServiceListType list{};
    list.SelectedService = &service;
    Exi_ISO_PaymentServiceSelectionReqType req{};
    req.SelectedPaymentOption = ExternalPayment;
    req.SelectedServiceList = &list;
    return message.encode(EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, &req);
}

Bytes encodeAuthorizationReq(const Bytes& sessionId)
{
    // External payment: neither Id nor GenChallenge.
    CV2gMessage message(sessionId);
    Exi_ISO_AuthorizationReqType req{};
    return message.encode(EXI_ISO_AUTHORIZATION_REQ_ID, &req);
}

// The four physical values are locals because ac only points to them, and they must last until
// encode() returns. The parameter element is the AC one whatever mode says, so mode has to be an
// AC mode.
Bytes encodeChargeParameterDiscoveryReq(const Bytes& sessionId, EnergyTransferMode mode,
                                        const EvChargeParameters& parameters)
{
    CV2gMessage message(sessionId);
    Exi_ISO_PhysicalValueType energy = physical(parameters.energyWh, kUnitWh);
    Exi_ISO_PhysicalValueType maxVoltage = physical(parameters.maxVoltage, kUnitV);
    Exi_ISO_PhysicalValueType maxCurrent = physical(parameters.maxCurrent, kUnitA);
    Exi_ISO_PhysicalValueType minCurrent = physical(parameters.minCurrent, kUnitA);
    Exi_ISO_AC_EVChargeParameterType ac{};
    ac.EAmount = &energy;
    ac.EVMaxVoltage = &maxVoltage;
    ac.EVMaxCurrent = &maxCurrent;
    ac.EVMinCurrent = &minCurrent;
    Exi_ISO_ChargeParameterDiscoveryReqType req{};
    req.RequestedEnergyTransferMode = mode;
    req.EVChargeParameter = &ac;
    req.EVChargeParameterElementId = EXI_ISO_AC_EV_CHARGE_PARAMETER_ID;
    return message.encode(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &req);
}

// tupleId names one of the schedules the station offered, which readBody collects in tupleIds. The
// remaining fields stay zero, so no charging profile goes along.
Bytes encodePowerDeliveryReq(const Bytes& sessionId, ChargeProgress progress, uint8_t tupleId)
{
    CV2gMessage message(sessionId);
    Exi_ISO_PowerDeliveryReqType req{};
    req.ChargeProgress = progress;
    req.SAScheduleTupleID = tupleId;
    return message.encode(EXI_ISO_POWER_DELIVERY_REQ_ID, &req);
}

Bytes encodeChargingStatusReq(const Bytes& sessionId)
{
    // The body element has no content.
    CV2gMessage message(sessionId);
    return message.encode(EXI_ISO_CHARGING_STATUS_REQ_ID, nullptr);
}

// Hands a meter record back to the station, with the session id both in the message header and in
// the body.
Bytes encodeMeteringReceiptReq(const Bytes& sessionId, uint8_t tupleId, const MeterInfo& meter)
{
    CV2gMessage message(sessionId);
    Exi_ISO_meterIDType meterId = view(meter.meterId);
    // Kept in a local because sig only points to it. Without a signature it is empty, and the
    // clear flag keeps it out of the stream.
    const Bytes signature = meter.signature.value_or(Bytes());
    Exi_ISO_sigMeterReadingType sig = view(signature);
    Exi_ISO_MeterInfoType info{};
    info.MeterID = &meterId;
    info.MeterReadingFlag = meter.readingWh.has_value();
    info.MeterReading = meter.readingWh.value_or(0);
    info.SigMeterReadingFlag = meter.signature.has_value();
    info.SigMeterReading = &sig;
    info.MeterStatusFlag = meter.status.has_value();
    info.MeterStatus = meter.status.value_or(0);
    info.TMeterFlag = meter.timestamp.has_value();
    info.TMeter = meter.timestamp.value_or(0);
    Exi_ISO_sessionIDType sid = view(sessionId);
    Exi_ISO_MeteringReceiptReqType req{};
    req.SessionID = &sid;
    req.SAScheduleTupleIDFlag = 1;
    req.SAScheduleTupleID = tupleId;
    req.MeterInfo = &info;
    return message.encode(EXI_ISO_METERING_RECEIPT_REQ_ID, &req);
}

Bytes encodeSessionStopReq(const Bytes& sessionId)
{
    CV2gMessage message(sessionId);
    Exi_ISO_SessionStopReqType req{};
    req.ChargingSession = 0; // Terminate
    return message.encode(EXI_ISO_SESSION_STOP_REQ_ID, &req);
}

// False means that the stream could not be read as the expected kind of message, with the reason
// in error. A refusal by the station is not such a failure: it gives true with ok false. The
// caller has to know from the course of the session whether a handshake answer is due, and says so
// with appProtocol.
bool decodeResponse(const uint8_t* exi, size_t length, bool appProtocol, Response* out, std::string* error)
{
    *out = Response();
    // The codec takes the length in 16 bits: without the upper bound, 65537 bytes would be decoded
    // as a stream of 1 byte.
    if (length == 0 || length > 0xFFFF) {
        *error = "EXI stream of " + std::to_string(length) + " bytes";
        return false;
    }
    // 64-bit words align the storage for the records the codec places in it. 65535 / 8 + 1 is 8192
    // words or 65536 bytes, one more than the codec is told of.
    std::vector<uint64_t> storage(kStorageBytes / sizeof(uint64_t) + 1);
    Exi_DecodeWorkspaceType ws;
    if (Exi_InitDecodeWorkspace(&ws, exi, reinterpret_cast<uint8_t*>(storage.data()), uint16_t(length),
                                uint16_t(kStorageBytes), 0) != EXI_STATUS_OK) {
        *error = "EXI workspace";
        return false;
    }
    // Has to be set before Exi_Decode, since it decides which schema the stream is read by.
    ws.Storage.SchemaSetId = appProtocol ? EXI_SCHEMA_SET_SAP : EXI_SCHEMA_SET_ISO;
    const uint8_t status = Exi_Decode(&ws);
    if (status != EXI_STATUS_OK) {
        *error = "EXI decode status " + std::to_string(status);
        return false;
    }
    const void* root = ws.Storage.StoragePtr;
    if (appProtocol) {
        // The storage is untyped, so the root id is checked before the cast. A handshake request,
        // for one, belongs to the same schema set but is turned away here.
        if (ws.Storage.RootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID) {
            *error = "not a supportedAppProtocolRes (element " + std::to_string(ws.Storage.RootElementId) + ")";
            return false;
        }
        const auto* r = static_cast<const Exi_SAP_supportedAppProtocolResType*>(root);
        out->message = Message::AppProtocol;
        out->code = r->ResponseCode;
        // Agreement with a minor deviation counts as success too; Failed_NoNegotiation does not.
        out->ok = r->ResponseCode <= EXI_SAP_RESPONSE_OK_SUCCESSFUL_NEGOTIATION_WITH_MINOR_DEVIATION;
        // The schema id is optional in the answer; without it schemaId keeps its default.
        if (r->SchemaIDFlag)
            out->schemaId = r->SchemaID;
        return true;
    }
    if (ws.Storage.RootElementId != EXI_ISO_V2G_MESSAGE_ID) {
        *error = "not a V2G_Message (element " + std::to_string(ws.Storage.RootElementId) + ")";
        return false;
    }
    const auto* message = static_cast<const Exi_ISO_V2G_MessageType*>(root);
    if (message->Header == nullptr || message->Body == nullptr || !message->Body->BodyElementFlag) {
        *error = "V2G_Message without body";
        return false;
    }
    // Copied before the body is read, so that a message reported as Other has its session id as
    // well.
    out->sessionId = bytes(message->Header->SessionID);
    return readBody(*message->Body, out, error);
}

// Two digits per byte, high half first, so leading zeros stay: the bytes 0x02 and 0xAB give
// "02AB".
std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Makes a value from outside one visible word: "a b" becomes "a_b", and an empty text becomes "-".
// The cast matters where char is signed: bytes from 0x80 up would be negative, compare as less
// than a space and be replaced, which would spoil UTF-8 text.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) == 0x7F)
            c = '_';
    return out.empty() ? "-" : out;
}

// The multiplier is a power of ten: 5 with 3 gives 5000, and 2300 with -1 gives 230, up to the
// rounding of a double.
double toDouble(const Physical& p)
{
    return double(p.value) * std::pow(10.0, p.multiplier);
}

} // namespace evsim
