// The SECC side of ISO 15118-2 message sessions: handshake, session and sequence checks,
// indications to the application and the responses, laid as codec records into one transmit
// buffer that the entity encodes and sends.
#pragma once

#include "halvard/SCCExi.h"
#include "halvard/VV2GTPEntity.h"

#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VCryptoModule;

// Message numbers of response generation: request n, response n + 1.
enum SCCMessageDef : int {
    // Zero stands for no message; m_delayed starts with it.
    SCC_MSG_NONE = 0,
    // Requests carry odd numbers and responses the even number after them, so 5 is answered by 6
    // and 39 by 40. The numbers have gaps, for instance from 14 to 17 and from 22 to 31, so a loop
    // over the range would meet values without a name.
    SCC_MSG_SAP_REQ = 3, SCC_MSG_SAP_RES = 4,
    SCC_MSG_SESSION_SETUP_REQ = 5, SCC_MSG_SESSION_SETUP_RES = 6,
    SCC_MSG_SERVICE_DISCOVERY_REQ = 7, SCC_MSG_SERVICE_DISCOVERY_RES = 8,
    SCC_MSG_SERVICE_DETAIL_REQ = 9, SCC_MSG_SERVICE_DETAIL_RES = 10,
    SCC_MSG_PAYMENT_SELECTION_REQ = 11, SCC_MSG_PAYMENT_SELECTION_RES = 12,
    SCC_MSG_PAYMENT_DETAILS_REQ = 13, SCC_MSG_PAYMENT_DETAILS_RES = 14,
    SCC_MSG_CHARGE_PARAMETER_REQ = 17, SCC_MSG_CHARGE_PARAMETER_RES = 18,
    SCC_MSG_POWER_DELIVERY_REQ = 19, SCC_MSG_POWER_DELIVERY_RES = 20,
    SCC_MSG_METERING_RECEIPT_REQ = 21, SCC_MSG_METERING_RECEIPT_RES = 22,
    SCC_MSG_SESSION_STOP_REQ = 31, SCC_MSG_SESSION_STOP_RES = 32,
    SCC_MSG_AUTHORIZATION_REQ = 33, SCC_MSG_AUTHORIZATION_RES = 34,
    SCC_MSG_CHARGING_STATUS_REQ = 35, SCC_MSG_CHARGING_STATUS_RES = 36,
    SCC_MSG_CERTIFICATE_UPDATE_REQ = 37, SCC_MSG_CERTIFICATE_UPDATE_RES = 38,
    SCC_MSG_CERTIFICATE_INSTALLATION_REQ = 39, SCC_MSG_CERTIFICATE_INSTALLATION_RES = 40,
};

// The argument is a codec element id, a numbering separate from the message numbers of
// SCCMessageDef; the two must not be mixed, although both are plain integers.
SCCMessageDef GetMessageDef(uint16_t elementId);
// The name of an ISO 15118-2 response code; null outside 0 to 25.
const char* ResponseCodeName(int code);
bool StrEqualsCaseInvariant(const char* a, const char* b);
// The number of an EnergyTransferMode text, compared without regard to case: 0 for
// "AC_single_phase_core" to 9 for "AC_core3p_DC_extended"; 10 for any other text.
int energyTransferModeFromString(const char* text);
// Texts through a string stream; a failing stream (a null text) throws BadConversion
// "ToString(<type>)".
std::string ToString(uint64_t value);
std::string ToString(const char* value);

// The numeric values matter as well as the names: IsSessionProgressed compares the state with
// WaitForChargeParameterDiscoveryReq (7) by size. The number given to a new state therefore
// decides on which side of that test it falls.
enum VSCCProtocolState : int32_t {
    WaitForSupportedAppProtocolReq = 0,
    WaitForSessionSetupReq = 3,
    WaitForServiceDiscoveryReq = 4,
    WaitForPaymentServiceSelectionReq = 5,
    WaitForPaymentDetailsReq = 6,
    WaitForChargeParameterDiscoveryReq = 7,
    WaitForMeteringReceiptReq = 8,
    WaitForPowerDeliveryReq = 9,
    WaitForSessionStopReq = 10,
    WaitForContractAuthorization = 11,
    Charging = 12,
    WaitForAuthorizationReq = 17,
};

// Parameter access of the protocol object and the SLAC handler.
class IProtocolParameterClient
{
public:
    virtual ~IProtocolParameterClient() = default;
    // The overloads stand in for a template, which cannot be virtual. Narrow integers and bool
    // promote to int, and float promotes to double. A long or unsigned long matches none of them
    // exactly and makes the call ambiguous, which also concerns uint64_t on platforms that define
    // it as unsigned long; such callers cast to long long or unsigned long long.
    virtual bool SetParameterGeneric(SCCMsgParameter p, int value, bool flag) = 0;
    // The pointer type selects the overload and, unlike a value, is not converted, so out must
    // point to exactly one of the five types.
    virtual bool GetParameterGeneric(int* out, SCCMsgParameter p, int index) = 0;
    virtual bool SetParameterGeneric(SCCMsgParameter p, unsigned int value, bool flag) = 0;
    virtual bool GetParameterGeneric(unsigned int* out, SCCMsgParameter p, int index) = 0;
    virtual bool SetParameterGeneric(SCCMsgParameter p, long long value, bool flag) = 0;
    virtual bool GetParameterGeneric(long long* out, SCCMsgParameter p, int index) = 0;
    virtual bool SetParameterGeneric(SCCMsgParameter p, unsigned long long value, bool flag) = 0;
    virtual bool GetParameterGeneric(unsigned long long* out, SCCMsgParameter p, int index) = 0;
    virtual bool SetParameterGeneric(SCCMsgParameter p, double value, bool flag) = 0;
    virtual bool GetParameterGeneric(double* out, SCCMsgParameter p, int index) = 0;
    virtual bool SetParameter(SCCMsgParameter p, const char* text, bool flag) = 0;
    // Writes the text and its terminating zero; refuses a text that does not fit capacity.
    virtual bool GetParameter(char* out, size_t capacity, SCCMsgParameter p, int index) = 0;
};

class VSCCProtocol : public IProtocolParameterClient
{
public:
    static constexpr uint32_t kTransmitBufferSize = 15360;

    // The constructor is private, so code outside the class and its friends obtains an object
    // here.
    static VSCCProtocol* Create(VV2GEnvironment* entity, VEnvironment* app, EvseIdType evseId);
    // Defined out of line because m_crypto is a unique_ptr to a class that is only forward
    // declared here. Its deletion needs the complete VCryptoModule, so the definition belongs
    // where that header is included.
    ~VSCCProtocol() override;

    // 0 handled, 1 protocol finished, 2 CertificateInstallationReq, 3 CertificateUpdateReq,
    // 5 not handled or answered with a failure.
    int OnSCCMessage(SCCExiElement& request);
    bool SendTxMessage();
    // Sends and holds nothing by itself: it raises a flag for a later message, and
    // TriggerDelayedMessage is the counterpart that releases it.
    void DelayNextMessage() { m_delay = true; }
    bool TriggerDelayedMessage();
    void CertificateChainValidationResult(bool valid);
    void FinalizeProtocol(bool indicate, bool resetSlac);
    // Ends the session as a timeout would; nothing in the library calls it.
    void OnTimeoutEvent();
    // The message layer keeps no timers of its own.
    void OnTimerEvent(long) {}
    // There is no configuration file: the defaults are written again.
    void LoadConfig() { CreateDefaultConfig(); }
    void Abort(bool resetSlac);
    bool SetSchemaToChoose(const char* schemaNamespace, uint32_t major, uint32_t minor);
    int IsVersionSupported(const V2GVersion& version) const;
    // Stores the version as given, without testing it against the supported ones;
    // IsVersionSupported is the separate test.
    void SetProtocolVersion(const V2GVersion& version) { m_version = version; }
    const V2GVersion& Version() const { return m_version; }
    // True from state 8 upward: Charging (12) counts as progressed, WaitForPaymentDetailsReq (6)
    // and the charge parameter state (7) itself do not.
    bool IsSessionProgressed() const { return m_state > WaitForChargeParameterDiscoveryReq; }
    // A mutable reference to the member, not a copy. The element holds a bare pointer to its
    // records, so keeping the element does not keep the records alive.
    SCCExiElement& GetBufferedMsg() { return m_received; }

    VSCCProtocolState State() const { return m_state; }
    uint64_t SessionId() const { return m_sessionId; }
    // Overwrites the current id at once and also marks it as preset. The separate flag is needed
    // because the id's value alone cannot tell a preset id from one that came about otherwise.
    void PresetSessionId(uint64_t id)
    {
        m_sessionId = id;
        m_sessionIdPreset = true;
    }
    // Reading leaves the flag raised; a caller that has acted on it lowers it with ClearAbortFlag.
    bool AbortFlag() const { return m_abortFlag; }
    void ClearAbortFlag() { m_abortFlag = false; }
    bool Finished() const { return m_finished; }

    bool AddPMaxSchedule(uint64_t sessionId, uint8_t tupleId, uint32_t start, int duration, double pMax);
    // The tariff is passed as a bare pointer and a TariffSlot stores one too, so neither type
    // expresses who frees the record.
    bool AddSalesTariff(uint64_t sessionId, uint8_t tupleId, Exi_ISO_SalesTariffType* tariff);
    void SetSupportedPaymentOptions(bool externalPayment, bool contract);
    // The same value as SessionId().
    uint64_t ActiveSessionFilter() const { return m_sessionId; }
    // An empty key vector is the mark for having no key; there is no separate flag.
    bool HasContractKey() const { return !m_contractKey.empty(); }
    const std::vector<uint8_t>& ContractKey() const { return m_contractKey; }
    const std::vector<uint8_t>& GenChallenge() const { return m_genChallenge; }

    // Parameters
    bool SetParameterGeneric(SCCMsgParameter p, int value, bool flag) override { return SetTyped(p, double(value), value, flag); }
    bool SetParameterGeneric(SCCMsgParameter p, unsigned int value, bool flag) override { return SetTyped(p, double(value), value, flag); }
    bool SetParameterGeneric(SCCMsgParameter p, long long value, bool flag) override { return SetTyped(p, double(value), value, flag); }
    // The value travels twice because a double holds integers exactly only up to 2^53:
    // 9007199254740993 becomes 9007199254740992 as a double, while the raw argument keeps every
    // digit. The same holds for the long long overload.
    bool SetParameterGeneric(SCCMsgParameter p, unsigned long long value, bool flag) override { return SetTyped(p, double(value), value, flag); }
    bool SetParameterGeneric(SCCMsgParameter p, double value, bool flag) override;
    // GetTyped takes its type from the pointer, so each override instantiates it for its own type.
    bool GetParameterGeneric(int* out, SCCMsgParameter p, int index) override { return GetTyped(out, p, index); }
    bool GetParameterGeneric(unsigned int* out, SCCMsgParameter p, int index) override { return GetTyped(out, p, index); }
    bool GetParameterGeneric(long long* out, SCCMsgParameter p, int index) override { return GetTyped(out, p, index); }
    bool GetParameterGeneric(unsigned long long* out, SCCMsgParameter p, int index) override { return GetTyped(out, p, index); }
    bool GetParameterGeneric(double* out, SCCMsgParameter p, int index) override { return GetTyped(out, p, index); }
    bool SetParameter(SCCMsgParameter p, const char* text, bool flag) override;
    bool GetParameter(char* out, size_t capacity, SCCMsgParameter p, int index) override;

    void InvalidEnumMessage(const char* enumName, const char* value) const;

    // Pending response code, -1 for none.
    int32_t PendingResponseCode() const { return m_pendingCode; }

    struct PMaxScheduleEntry
    {
        uint32_t start;
        int32_t duration;
        double pMax;
    };

private:
    VSCCProtocol(VV2GEnvironment* entity, VEnvironment* app, EvseIdType evseId);

    // A value of one of several kinds, with type telling which: the numeric kinds 0 to 4 fit
    // number, a string (5) needs text.
    struct Param
    {
        std::string name;
        int type = 0; // 0 bool, 1 int, 2 short, 3 byte, 4 physical, 5 string
        double number = 0;
        std::string text;
    };
    // A set can exist while disabled, so switching it off need not discard its parameters.
    struct ParamSet
    {
        uint16_t id = 0;
        bool enabled = false;
        std::vector<Param> params;
    };
    // A default-constructed service has id 0, no parameter sets, and is neither free nor offered.
    struct Service
    {
        std::string name;
        std::string scope;
        uint16_t id = 0;
        uint16_t category = 0;
        std::vector<ParamSet> sets;
        bool free = false;
        bool offered = false;
    };

    // Declared here without a body, although the inline overrides above call it. Supporting a
    // further type also needs an instantiation where the body is defined, otherwise the program
    // does not link.
    template <typename T> bool SetTyped(SCCMsgParameter p, double asDouble, T raw, bool flag);
    template <typename T> bool GetTyped(T* out, SCCMsgParameter p, int index);
    bool ReadNumber(SCCMsgParameter p, int index, double& value);
    // A parameter text where it lies: in the request, in a constant, or in digits.
    struct TextView
    {
        // Not necessarily zero-terminated: readers must go by size.
        const char* data = nullptr;
        size_t size = 0;
        // Room for any 64-bit number in decimal: the largest unsigned one has 20 digits, and the
        // lowest signed one 19 and a sign, so 21 bytes suffice with a terminating zero. When data
        // points here, copying the view is wrong, since the copy would still point into the first
        // object's digits.
        char digits[24];
        // Keeps the pointer and copies nothing, so the bytes must outlive the view. This overload
        // exists for codec buffers, whose bytes are uint8_t.
        void set(const uint8_t* bytes, size_t length)
        {
            data = reinterpret_cast<const char*>(bytes);
            size = length;
        }
        void set(const char* chars, size_t length)
        {
            data = chars;
            size = length;
        }
        // Needs a non-null, zero-terminated text; the size excludes the zero.
        void set(const char* chars) { set(chars, std::strlen(chars)); }
    };
    bool ReadText(SCCMsgParameter p, int index, TextView& text);

    int Handshake();
    int RunStateMachine();
    int GenerateMessage(SCCMessageDef def, bool indicate);
    int GenerateMessageIso(SCCMessageDef def);
    int ReadChargingMode();
    int GenerateSessionSetupRes();
    int GenerateServiceDiscoveryRes();
    int GenerateServiceDetailRes();
    int GenerateServicePaymentSelectionRes();
    int GeneratePaymentDetailsRes();
    int GenerateAuthorizationRes();
    int GenerateChargeParameterDiscoveryRes();
    int GeneratePowerDeliveryRes();
    int GenerateChargingStatusRes();
    int GenerateMeteringReceiptRes();
    int GenerateSessionStopRes();
    int CertificateCheck();
    bool ValidateSignature(Exi_ISO_V2G_MessageType* message);
    bool CopyContractAuthentication();
    bool ValidateBufferedAuthorization();
    int Finish(Exi_ISO_responseCodeType* field, int32_t decided);
    // Tests for >= 0 because 0 is itself a response code and only a negative value means none.
    // With nothing pending, PendingOr(5) gives 5; with 0 pending it gives 0.
    int32_t PendingOr(int32_t code) const { return m_pendingCode >= 0 ? m_pendingCode : code; }
    void SetPendingUnlessSet(int32_t code)
    {
        // The first code wins: after 3 has been set, a later 7 is ignored, so the cause found
        // first is the one reported.
        if (m_pendingCode < 0)
            m_pendingCode = code;
    }
    Exi_ISO_AC_EVSEStatusType* WriteACEVSEStatus();
    Exi_ISO_MeterInfoType* WriteISOMeterInfo();
    Exi_StringType* AllocText(const std::string& text, size_t limit);
    void* Alloc(size_t size);
    // Pointer and element id must change together: the pointer accepts a record of any type, and
    // the id alone tells which type it is. m_txMessage and its Body must already exist, as neither
    // is checked here. The record comes back so that the caller can go on filling it after it is
    // attached.
    template <typename T> T* SetBody(T* record, uint16_t id)
    {
        m_txMessage->Body->BodyElement = record;
        m_txMessage->Body->BodyElementElementId = id;
        return record;
    }
    // Casts raw storage and runs no constructor, so T must be a plain codec record whose members
    // need no construction. A null result of the sized version is passed through as null.
    template <typename T> T* Alloc() { return static_cast<T*>(Alloc(sizeof(T))); }
    void ResetSession();
    void CreateDefaultConfig();
    void WriteDefaultServiceList(std::vector<Service>& list) const;
    // A const method that can still update m_servicesChanged, as that member is mutable.
    void ResetServiceList(std::vector<Service>& list) const;
    void ClearSchedules();
    const Exi_ISO_V2G_MessageType* ReceivedIso() const;
    // The result has no type; the caller casts it to the record that belongs to elementId, and a
    // mismatch of the two goes unnoticed by the compiler.
    const void* ReceivedBody(uint16_t elementId) const;
    void Log(int level, const char* text) const;

    // The entity and the two XML security callbacks reach into private members, so renaming or
    // regrouping those affects their code as well. The callbacks are free functions that receive
    // their context as void*.
    friend class VV2GTPEntity;
    friend int XmlSecGetPublicKey(void*, const uint8_t**, uint16_t*, uint8_t);
    friend int XmlSecURIDereference(void*, uint8_t**, uint16_t*, uint8_t*, const uint8_t*, uint16_t);

public:
    // Service list operations of the application interface.
    bool EnablePredefinedVAS(bool offered, bool free, uint8_t serviceId);
    bool EnablePredefinedParamSet(bool enabled, uint8_t serviceId, uint8_t parameterSetId);
    // Decodes an EXI Signature; the next response carries it in its header.
    bool AddSignatureToMessage(const uint8_t* exi, uint16_t length);
    bool SetServiceListService(uint16_t serviceId, bool offered, bool free, const char* name, const char* scope);
    bool SetServiceListParameterSet(uint16_t serviceId, uint16_t parameterSetId, bool enabled);
    // The type comes as text here, while Param keeps it as a number; value and stringValue are
    // both passed, whichever kind the type names.
    bool SetServiceListParameterSetParameter(uint16_t serviceId, uint16_t parameterSetId, const char* name,
                                             bool enable, const char* typeName, double value,
                                             const char* stringValue);
    bool ClearServiceListParameterSetParameters(uint16_t serviceId, uint16_t parameterSetId);

private:
    // Services and their sets live in vectors, so a pointer to an element lasts only until an
    // element is added or removed; look it up again after such a change.
    Service* GetServiceListService(uint16_t serviceId, bool create);
    ParamSet* GetServiceListParamSet(uint16_t serviceId, uint16_t parameterSetId, bool create);

    VV2GEnvironment* m_entity;
    // Not owned: the host's object must outlive this one.
    VEnvironment* m_app;
    EvseIdType m_evseId;
    uint64_t m_sessionId = 0;
    bool m_sessionIdPreset = false;
    VSCCProtocolState m_state = WaitForSupportedAppProtocolReq;
    SCCExiElement m_received;
    SCCExiElement m_transmit;
    std::unique_ptr<uint8_t[]> m_txBuffer;
    uint32_t m_allocIndex = 0;
    // A bare pointer to the response under construction, null at first; SetBody writes through it
    // unchecked.
    Exi_ISO_V2G_MessageType* m_txMessage = nullptr;
    bool m_finished = false;
    bool m_suppressSend = false;
    bool m_contractReceipt = false;
    bool m_busy = false;
    bool m_abortFlag = false;
    bool m_abortPending = false;
    // Starts with kind None, which is not a usable version.
    V2GVersion m_version;

    int32_t m_pendingCode = -1;
    // None means that no kind is preferred.
    uint32_t m_preferredKind = V2GVersion::None;
    std::vector<V2GVersion> m_supported;
    bool m_delay = false;
    SCCMessageDef m_delayed = SCC_MSG_NONE;
    bool m_contractSelected = false;
    int m_chainState = 0; // 0 none or refused, 1 pending, 2 accepted
    std::vector<uint8_t> m_contractKey;
    std::unique_ptr<VCryptoModule> m_crypto;

    // Response values
    struct Optional
    {
        // Zero is a legitimate value, so present is what separates a value of 0 from one that was
        // not set.
        double value = 0;
        bool present = false;
    };
    // Indexing with a missing key inserts a default entry, which reads as 0 and not present.
    std::map<int, Optional> m_doubles; // 21, 23 to 27, 61, 62
    // A missing key indexed here is inserted as false, so an unset flag and a cleared one look
    // alike unless the key is searched for.
    std::map<int, bool> m_flags;       // 17, 36, 39 to 47
    double m_presentVoltage = 0, m_presentCurrent = 0;
    int m_evseProcessing = 0;
    int m_notification = 0;
    int m_notificationMaxDelay = 0;
    bool m_renegotiation = false;
    uint64_t m_meterReading = 0;
    std::string m_meterId;
    uint16_t m_maxEntries = 12;
    uint8_t m_tupleId = 255;
    bool m_singlePhase = false, m_threePhase = false;
    // Initially external payment is supported and contract payment is not.
    bool m_payExternal = true, m_payContract = false;
    Service m_chargeService;
    std::vector<Service> m_services;
    // Set by every change of the list, so that the reset at the end of a session copies only
    // what an application changed.
    mutable bool m_servicesChanged = false;
    // The schedule tables: at most three tuples each, kept by ascending tuple id in fixed
    // slots whose entry lists keep their capacity, so a session adds no allocation.
    struct PMaxTuple
    {
        int id = 0;
        std::vector<PMaxScheduleEntry> entries;
    };
    struct TariffSlot
    {
        int id = 0;
        Exi_ISO_SalesTariffType* tariff = nullptr;
    };
    static constexpr size_t kMaxTuples = 3;
    std::array<PMaxTuple, kMaxTuples> m_pmax;
    // Slots from this index on are unused and may hold old contents, so loops must stop at the
    // count and not at the array's size. Insertion has to keep the order: ids 5, 1 and 3 end up as
    // 1, 3, 5, and a fourth id finds no slot.
    size_t m_pmaxCount = 0;
    std::array<TariffSlot, kMaxTuples> m_tariffs;
    size_t m_tariffCount = 0;
    std::vector<uint8_t> m_genChallenge;
    // A signed AuthorizationReq kept while the contract chain is being validated.
    std::vector<uint8_t> m_bufferedAuth;
    // Raw bytes inside the object, apart from the transmit buffer. The alignment lets codec
    // records with pointers and 64-bit members be placed at its start.
    alignas(16) uint8_t m_signatureArea[3072];
    bool m_signatureAttached = false;
};
