// Numbered parameters: the application reads the indicated request and sets the values of
// the response through them.
#include "halvard/VSCCProtocol.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace {

// The position in this table is the numeric response code: "OK" is 0, "FAILED" is 4,
// "FAILED_CertificateRevoked" is 25. ResponseCodeName reads it by number and SetParameter stores
// the matching position, so inserting or reordering a text changes the codes in both directions.
const char* const kResponseCodes[] = {
    "OK", "OK_NewSessionEstablished", "OK_OldSessionJoined", "OK_CertificateExpiresSoon", "FAILED",
    "FAILED_SequenceError", "FAILED_ServiceIDInvalid", "FAILED_UnknownSession", "FAILED_ServiceSelectionInvalid",
    "FAILED_PaymentSelectionInvalid", "FAILED_CertificateExpired", "FAILED_SignatureError",
    "FAILED_NoCertificateAvailable", "FAILED_CertChainError", "FAILED_ChallengeInvalid", "FAILED_ContractCanceled",
    "FAILED_WrongChargeParameter", "FAILED_PowerDeliveryNotApplied", "FAILED_TariffSelectionInvalid",
    "FAILED_ChargingProfileInvalid", "FAILED_MeteringSignatureNotValid", "FAILED_NoChargeServiceSelected",
    "FAILED_WrongEnergyTransferMode", "FAILED_ContactorError", "FAILED_CertificateNotAllowedAtThisEVSE",
    "FAILED_CertificateRevoked"};
constexpr int kResponseCodeCount = int(sizeof(kResponseCodes) / sizeof(kResponseCodes[0]));
// Indexed by the RequestedEnergyTransferMode of a received request. SetParameter also relies on
// the first two entries being the single-phase and three-phase names.
const char* const kModes[] = {"AC_single_phase_core", "AC_three_phase_core", "DC_core", "DC_extended", "DC_combo_core",
                              "DC_unique"};
// Indexed by the ServiceCategory of a received request; ReadText checks against the literal 4,
// which has to follow the length of this table.
const char* const kCategories[] = {"EVCharging", "Internet", "ContractCertificate", "OtherCustom"};

// Numbers whose value is kept in m_doubles together with its presence flag. A number added here is
// caught before the switch in SetTyped, so a case for it there would no longer be reached.
bool isDoubleParam(int p)
{
    return p == 21 || (p >= 23 && p <= 27) || p == 61 || p == 62;
}
// Numbers kept as yes/no values in m_flags, indexed by the parameter number itself, so that
// container must reach at least index 47.
bool isFlagParam(int p)
{
    return p == 17 || p == 36 || (p >= 39 && p <= 47);
}

// A missing value reads as 0.0, which looks the same as a real zero. A caller that must tell them
// apart tests the pointer first, as ReadNumber does for 23, 25 and 26.
double physicalOf(const Exi_ISO_PhysicalValueType* v)
{
    return v ? ReadFloatValue(v->Value, v->Multiplier) : 0.0;
}

// Walks a linked list through the given next member and yields null when the list is empty or too
// short. Index 0 is the first element; with two elements, index 2 steps past the second and gives
// null.
template <typename T> const T* nth(const T* first, int index, T* T::*next)
{
    const T* e = first;
    for (int i = 0; e && i < index; ++i)
        e = e->*next;
    return e;
}

} // namespace

// Codes outside 0 to 25 give null, so the result has to be tested before it is used as text.
const char* ResponseCodeName(int code)
{
    return code >= 0 && code < kResponseCodeCount ? kResponseCodes[code] : nullptr;
}

// Null equals nothing, not even another null. Only the letters A to Z are folded, independent of
// the locale, so bytes outside ASCII must match exactly.
bool StrEqualsCaseInvariant(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    const size_t n = std::strlen(a);
    if (n != std::strlen(b))
        return false;
    for (size_t i = 0; i < n; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

namespace {

// The type name serves just the exception text; a stream failure surfaces as BadConversion and not
// as an empty string.
template <typename T> std::string StreamText(const T& value, const char* typeName)
{
    std::ostringstream out;
    out << value;
    if (out.fail())
        throw BadConversion(std::string("ToString(") + typeName + ")");
    return out.str();
}

} // namespace

std::string ToString(uint64_t value)
{
    return StreamText(value, "unsigned long long");
}

std::string ToString(const char* value)
{
    // Streaming a null text is undefined: fail as the stream would.
    if (value == nullptr)
        throw BadConversion("ToString(const char*)");
    return StreamText(value, "const char*");
}

// The same number arrives twice: asDouble for the range tests and the physical values, raw in its
// own type so that 64-bit integers keep the digits a double would round away. The flag argument
// matters for the m_doubles group alone.
template <typename T> bool VSCCProtocol::SetTyped(SCCMsgParameter p, double asDouble, T raw, bool flag)
{
    if (isFlagParam(p)) {
        m_flags[p] = raw != 0;
        return true;
    }
    if (isDoubleParam(p)) {
        // The number is stored even when flag is false; the flag beside it records whether the
        // value counts as present.
        m_doubles[p] = Optional{asDouble, flag};
        return true;
    }
    switch (p) {
    case 67:
        // The test comes before the cast because a negative number converted to uint64_t would
        // wrap to a huge reading: -5 is stored as 0.
        m_meterReading = asDouble <= 0 ? 0 : static_cast<uint64_t>(raw);
        return true;
    case 81: {
        int v = int(raw);
        // The accepted range depends on the request being held. With an ISO message 0 and 2 are
        // kept and anything else becomes 1, so 5 turns into 1; without one, every nonzero value, 2
        // included, becomes 1.
        if (ReceivedIso() != nullptr)
            v = (v == 0 || v == 2) ? v : 1;
        else
            v = v == 0 ? 0 : 1;
        m_evseProcessing = v;
        return true;
    }
    case 84:
        m_presentVoltage = asDouble;
        return false;
    case 85:
        m_presentCurrent = asDouble;
        return false;
    case 87:
        m_notificationMaxDelay = int(raw);
        return true;
    default:
        return false;
    }
}

// Entry for values that exist only as a double. It picks the type handed on to SetTyped, because
// flags, integers and physical values each need a different conversion.
bool VSCCProtocol::SetParameterGeneric(SCCMsgParameter p, double value, bool flag)
{
    // NaN needs its own test: it fails the comparison with 0, and converting it to an integer is
    // undefined.
    if (p == 67) {
        m_meterReading = value <= 0 || std::isnan(value) ? 0 : uint64_t(value);
        return true;
    }
    // A flag is the value against 0 before any truncation: 0.5 and NaN set it.
    if (isFlagParam(p))
        return SetTyped(p, value, value != 0 ? 1ll : 0ll, flag);
    // These two are stored as integers, so NaN is refused and fractions are cut toward zero: 1.9
    // becomes 1, and 0.5 becomes 0, unlike a flag.
    if (p == 81 || p == 87) {
        if (std::isnan(value))
            return false;
        return SetTyped(p, value, static_cast<long long>(value), flag);
    }
    return SetTyped(p, value, value, flag);
}

// Finds a number in the request currently held and hands it over as a double for GetTyped to
// convert. False means that the held message is of another kind, or that the element or list entry
// is absent; value is then not to be used.
bool VSCCProtocol::ReadNumber(SCCMsgParameter p, int index, double& value)
{
    // A negative index counts as 0 and so selects the first list entry.
    if (index < 0)
        index = 0;
    // Answered from the application's own setting, so it works even while no request is held.
    if (p == 5) {
        value = m_flags[44] ? 1 : 0;
        return true;
    }
    // The protocol handshake request has its own root element and no ISO body, so it must be
    // handled before the ISO check below rejects it.
    if (p >= 10 && p <= 13) {
        if (m_received.rootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID || m_received.record == nullptr)
            return false;
        const auto* req = static_cast<const Exi_SAP_supportedAppProtocolReqType*>(m_received.record);
        const Exi_SAP_AppProtocolType* e = nth(req->AppProtocol, index, &Exi_SAP_AppProtocolType::NextAppProtocolPtr);
        if (e == nullptr)
            return false;
        value = p == 10 ? e->VersionNumberMajor : p == 11 ? e->VersionNumberMinor : p == 12 ? e->SchemaID : e->Priority;
        return true;
    }
    const Exi_ISO_V2G_MessageType* m = ReceivedIso();
    if (m == nullptr || m->Body == nullptr)
        return false;
    // BodyElement is an untyped pointer whose real type is told by the element id alone. Each case
    // has to compare the id before its cast; otherwise it would read one record through the layout
    // of another.
    const void* b = m->Body->BodyElement;
    const uint16_t id = m->Body->BodyElementElementId;
    switch (p) {
    case 6:
    case 23:
    case 25:
    case 26:
    case 31: {
        if (id != EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID || b == nullptr)
            return false;
        const auto* req = static_cast<const Exi_ISO_ChargeParameterDiscoveryReqType*>(b);
        if (p == 6) {
            // Folds the mode into two groups: 0 and 1, the AC entries of kModes, give 0, and
            // higher modes give 1. DC_core, mode 2, therefore reads as 1.
            value = req->RequestedEnergyTransferMode <= 1 ? 0 : 1;
            return true;
        }
        if (p == 31) {
            // value is written even when the element is absent; the presence flag in the return
            // value decides whether it counts.
            value = req->MaxEntriesSAScheduleTuple;
            return req->MaxEntriesSAScheduleTupleFlag != 0;
        }
        // The three limits are read from the AC parameter record, so a request carrying another
        // kind of charge parameter answers false.
        if (req->EVChargeParameterElementId != EXI_ISO_AC_EV_CHARGE_PARAMETER_ID || !req->EVChargeParameter)
            return false;
        const auto* ac = static_cast<const Exi_ISO_AC_EVChargeParameterType*>(req->EVChargeParameter);
        const Exi_ISO_PhysicalValueType* v = p == 23 ? ac->EVMaxVoltage : p == 25 ? ac->EVMaxCurrent : ac->EVMinCurrent;
        if (v == nullptr)
            return false;
        // Scales by the power of ten: Value 40 with Multiplier 1 gives 400.
        value = physicalOf(v);
        return true;
    }
    case 18:
    case 19: {
        if (id != EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID || b == nullptr)
            return false;
        const auto* req = static_cast<const Exi_ISO_PaymentServiceSelectionReqType*>(b);
        // A missing list is passed on as a null first element, which nth returns unchanged, so the
        // test below covers a missing list and a short one alike.
        const Exi_ISO_SelectedServiceType* s =
            nth(req->SelectedServiceList ? req->SelectedServiceList->SelectedService : nullptr, index,
                &Exi_ISO_SelectedServiceType::NextSelectedServicePtr);
        if (s == nullptr || (p == 19 && !s->ParameterSetIDFlag))
            return false;
        value = p == 18 ? s->ServiceID : s->ParameterSetID;
        return true;
    }
    case 32:
    case 33:
    case 34:
    case 35: {
        if (id != EXI_ISO_POWER_DELIVERY_REQ_ID || b == nullptr)
            return false;
        const auto* req = static_cast<const Exi_ISO_PowerDeliveryReqType*>(b);
        // Must precede the profile check: the tuple id is part of the request itself and can be
        // read when no charging profile was sent.
        if (p == 35) {
            value = req->SAScheduleTupleID;
            return true;
        }
        if (!req->ChargingProfileFlag || req->ChargingProfile == nullptr)
            return false;
        const Exi_ISO_ProfileEntryType* e =
            nth(req->ChargingProfile->ProfileEntry, index, &Exi_ISO_ProfileEntryType::NextProfileEntryPtr);
        if (e == nullptr)
            return false;
        // Start and maximum power are read without a presence flag, while the number of phases is
        // optional and answers false when it was left out.
        if (p == 32)
            value = e->ChargingProfileEntryStart;
        else if (p == 33)
            value = physicalOf(e->ChargingProfileEntryMaxPower);
        else if (e->ChargingProfileEntryMaxNumberOfPhasesInUseFlag)
            value = e->ChargingProfileEntryMaxNumberOfPhasesInUse;
        else
            return false;
        return true;
    }
    case 67:
    case 69:
    case 70: {
        if (id != EXI_ISO_METERING_RECEIPT_REQ_ID || b == nullptr)
            return false;
        const Exi_ISO_MeterInfoType* info = static_cast<const Exi_ISO_MeteringReceiptReqType*>(b)->MeterInfo;
        if (info == nullptr)
            return false;
        // Each of the three values has its own presence flag, so one can be readable while another
        // in the same record is not.
        if (p == 67 && info->MeterReadingFlag)
            value = double(info->MeterReading);
        else if (p == 69 && info->MeterStatusFlag)
            value = info->MeterStatus;
        else if (p == 70 && info->TMeterFlag)
            value = double(info->TMeter);
        else
            return false;
        return true;
    }
    case 100:
        if (id != EXI_ISO_SESSION_STOP_REQ_ID || b == nullptr)
            return false;
        value = static_cast<const Exi_ISO_SessionStopReqType*>(b)->ChargingSession;
        return true;
    default:
        return false;
    }
}

// Converts the double from ReadNumber to the caller's type. The result is valid only when true is
// returned.
template <typename T> bool VSCCProtocol::GetTyped(T* out, SCCMsgParameter p, int index)
{
    if (out == nullptr)
        return false;
    // These numbers are preset so that a failed read leaves -1 behind; in an unsigned type that is
    // its largest value, 4294967295 for a 32-bit unsigned int. For other numbers a failure leaves
    // *out untouched.
    if (p == 6 || p == 79 || p == 100)
        *out = T(-1);
    double value = 0;
    if (!ReadNumber(p, index, value))
        return false;
    // Truncation comes before the range test, so for an int 2147483647.5 is cut to 2147483647 and
    // accepted, while 3000000000 is refused.
    const double t = std::is_integral<T>::value ? std::trunc(value) : value;
    if (std::is_integral<T>::value &&
        (t < double(std::numeric_limits<T>::lowest()) || t > double(std::numeric_limits<T>::max())))
        return false;
    *out = T(t);
    return true;
}

// Gives the position of the name, or 10, one past the last entry, for an unknown or null text;
// callers have to check for that. This list differs from kModes from position 5 on, so the two
// cannot stand in for each other.
int energyTransferModeFromString(const char* text)
{
    static const char* const kTransferModes[] = {"AC_single_phase_core",
                                                 "AC_three_phase_core",
                                                 "DC_core",
                                                 "DC_extended",
                                                 "DC_combo_core",
                                                 "DC_dual",
                                                 "AC_core1p_DC_extended",
                                                 "AC_single_DC_core",
                                                 "AC_single_phase_three_phase_core_DC_extended",
                                                 "AC_core3p_DC_extended"};
    constexpr int kCount = int(sizeof(kTransferModes) / sizeof(kTransferModes[0]));
    for (int i = 0; i < kCount; ++i)
        if (StrEqualsCaseInvariant(text, kTransferModes[i]))
            return i;
    return kCount;
}

// The presence argument is ignored and an empty text is refused, so a scope or meter id cannot be
// cleared by passing "".
bool VSCCProtocol::SetParameter(SCCMsgParameter p, const char* text, bool)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    switch (p) {
    // Modes add up: naming one phase mode and then the other leaves both set, and "delete" drops
    // both. Unlike the mode names, "delete" must match in case.
    case 7:
        if (StrEqualsCaseInvariant(text, kModes[0]))
            m_singlePhase = true;
        else if (StrEqualsCaseInvariant(text, kModes[1]))
            m_threePhase = true;
        else if (std::strcmp(text, "delete") == 0)
            m_singlePhase = m_threePhase = false;
        else
            return false;
        return true;
    case 15:
        // strlen counts bytes, so a text with multi-byte characters reaches the limit sooner. 64
        // bytes are accepted; at 65 the earlier scope stays in force.
        if (std::strlen(text) > 64) {
            Log(1, "ServiceScope longer than the schema allows, not set");
            return false;
        }
        m_chargeService.scope = ToString(text);
        return true;
    case 66:
        if (std::strlen(text) > 32) {
            Log(1, "MeterID longer than the schema allows, not set");
            return false;
        }
        m_meterId = ToString(text);
        return true;
    case 50:
        // The names stand for ISO codes, so they are accepted only while an ISO message is held; a
        // code cannot be set ahead of the request.
        if (ReceivedIso() == nullptr) {
            InvalidEnumMessage("ResponseCode", text);
            return false;
        }
        for (int i = 0; i < kResponseCodeCount; ++i)
            if (StrEqualsCaseInvariant(text, kResponseCodes[i])) {
                // The table position is the code, so "failed" in any case stores 4.
                m_pendingCode = i;
                return true;
            }
        InvalidEnumMessage("ISO ResponseCode", text);
        return false;
    case 86: {
        // The order gives the stored number: None 0, StopCharging 1, ReNegotiation 2.
        const char* const names[] = {"None", "StopCharging", "ReNegotiation"};
        for (int i = 0; i < 3; ++i)
            if (StrEqualsCaseInvariant(text, names[i])) {
                m_notification = i;
                return true;
            }
        InvalidEnumMessage("EVSENotification", text);
        return false;
    }
    default:
        return false;
    }
}

// Sets text to a view of bytes, not a copy. It may point into the received message, at a constant
// name or at the digit buffer inside text, so it has to be consumed while both the message and
// text still exist.
bool VSCCProtocol::ReadText(SCCMsgParameter p, int index, TextView& text)
{
    if (index < 0)
        index = 0;
    if (p == 9) {
        if (m_received.rootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID || m_received.record == nullptr)
            return false;
        const auto* req = static_cast<const Exi_SAP_supportedAppProtocolReqType*>(m_received.record);
        const Exi_SAP_AppProtocolType* e = nth(req->AppProtocol, index, &Exi_SAP_AppProtocolType::NextAppProtocolPtr);
        if (e == nullptr || e->ProtocolNamespace == nullptr)
            return false;
        text.set(e->ProtocolNamespace->Buffer, e->ProtocolNamespace->Length);
        return true;
    }
    const Exi_ISO_V2G_MessageType* m = ReceivedIso();
    if (m == nullptr || m->Body == nullptr || m->Body->BodyElement == nullptr)
        return false;
    const void* b = m->Body->BodyElement;
    const uint16_t id = m->Body->BodyElementElementId;
    // Turns a missing string into false. For optional elements the callers test the presence flag
    // first, so a string whose flag is clear is not reported.
    const auto bytes = [&](const Exi_StringType* s) {
        if (s == nullptr)
            return false;
        text.set(s->Buffer, s->Length);
        return true;
    };
    switch (p) {
    case 7:
        if (id != EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID)
            return false;
        {
            const uint32_t mode = static_cast<const Exi_ISO_ChargeParameterDiscoveryReqType*>(b)->RequestedEnergyTransferMode;
            // Keeps the index within the six entries of kModes; a higher mode yields no text.
            if (mode >= 6)
                return false;
            text.set(kModes[mode]);
        }
        return true;
    case 14: {
        if (id != EXI_ISO_SESSION_SETUP_REQ_ID)
            return false;
        const Exi_StringType* evcc = static_cast<const Exi_ISO_SessionSetupReqType*>(b)->EVCCID;
        if (evcc == nullptr)
            return false;
        uint64_t n = 0;
        // Folds up to eight bytes into one number, most significant first, and reports it in
        // decimal: the bytes 00 01 02 become "258". Bytes after the eighth are ignored.
        for (uint16_t i = 0; i < evcc->Length && i < 8; ++i)
            n = n << 8 | evcc->Buffer[i];
        const int written = std::snprintf(text.digits, sizeof text.digits, "%llu", static_cast<unsigned long long>(n));
        text.set(text.digits, size_t(written));
        return true;
    }
    case 15:
    case 16: {
        if (id != EXI_ISO_SERVICE_DISCOVERY_REQ_ID)
            return false;
        const auto* req = static_cast<const Exi_ISO_ServiceDiscoveryReqType*>(b);
        if (p == 15)
            return req->ServiceScopeFlag && bytes(req->ServiceScope);
        // An absent category and one beyond the name table are treated alike.
        if (!req->ServiceCategoryFlag || req->ServiceCategory >= 4)
            return false;
        text.set(kCategories[req->ServiceCategory]);
        return true;
    }
    case 57: {
        if (id != EXI_ISO_AUTHORIZATION_REQ_ID)
            return false;
        const auto* req = static_cast<const Exi_ISO_AuthorizationReqType*>(b);
        return req->GenChallengeFlag && bytes(req->GenChallenge);
    }
    case 66:
    case 68: {
        if (id != EXI_ISO_METERING_RECEIPT_REQ_ID)
            return false;
        const Exi_ISO_MeterInfoType* info = static_cast<const Exi_ISO_MeteringReceiptReqType*>(b)->MeterInfo;
        if (info == nullptr)
            return false;
        // The meter id needs just a non-null string, whereas the signed reading is optional and
        // must also have its flag set.
        return p == 66 ? bytes(info->MeterID) : info->SigMeterReadingFlag && bytes(info->SigMeterReading);
    }
    case 100: {
        if (id != EXI_ISO_SESSION_STOP_REQ_ID)
            return false;
        const uint32_t s = static_cast<const Exi_ISO_SessionStopReqType*>(b)->ChargingSession;
        // Any value other than 0 or 1 has no text here, though ReadNumber still delivers it as a
        // number.
        if (s > 1)
            return false;
        text.set(s == 0 ? "Terminate" : "Pause");
        return true;
    }
    default:
        return false;
    }
}

// Copies a text parameter into the caller's buffer with a terminating zero. Parameter 3 is the
// exception and returns raw bytes.
bool VSCCProtocol::GetParameter(char* out, size_t capacity, SCCMsgParameter p, int index)
{
    if (out == nullptr || capacity == 0)
        return false;
    if (p == 3) {
        // The five flags go to positions 1 to 5, hence the minimum of six bytes. They are numeric
        // values, not the digits '0' and '1', no terminator is added, and out[0] is left as it
        // was.
        if (capacity < 6)
            return false;
        out[1] = m_flags[41];
        out[2] = m_flags[42];
        out[3] = m_flags[43];
        out[4] = m_flags[44];
        out[5] = m_flags[47];
        return true;
    }
    // The text is read where it lies, so reading a parameter allocates nothing.
    TextView text;
    // ReadText must run first because text is meaningful only after it succeeds. A text that does
    // not fit is refused rather than cut: 20 characters need a capacity of 21. Empty texts and the
    // literal "Undefined" count as absent.
    if (!ReadText(p, index, text) || text.size == 0 ||
        (text.size == 9 && std::memcmp(text.data, "Undefined", 9) == 0) || text.size + 1 > capacity) {
        out[0] = '\0';
        return false;
    }
    // Received strings carry a length and need not end in zero, so the copy goes by size and the
    // terminator is added here.
    std::memcpy(out, text.data, text.size);
    out[text.size] = '\0';
    return true;
}

// The five typed forms of the parameter interface.
template bool VSCCProtocol::SetTyped<int>(SCCMsgParameter, double, int, bool);
template bool VSCCProtocol::SetTyped<unsigned int>(SCCMsgParameter, double, unsigned int, bool);
template bool VSCCProtocol::SetTyped<long long>(SCCMsgParameter, double, long long, bool);
template bool VSCCProtocol::SetTyped<unsigned long long>(SCCMsgParameter, double, unsigned long long, bool);
template bool VSCCProtocol::SetTyped<double>(SCCMsgParameter, double, double, bool);
// The template bodies live in this source, so other sources can link to just these instantiations;
// using a further type needs another line for it.
template bool VSCCProtocol::GetTyped<int>(int*, SCCMsgParameter, int);
template bool VSCCProtocol::GetTyped<unsigned int>(unsigned int*, SCCMsgParameter, int);
template bool VSCCProtocol::GetTyped<long long>(long long*, SCCMsgParameter, int);
template bool VSCCProtocol::GetTyped<unsigned long long>(unsigned long long*, SCCMsgParameter, int);
template bool VSCCProtocol::GetTyped<double>(double*, SCCMsgParameter, int);
