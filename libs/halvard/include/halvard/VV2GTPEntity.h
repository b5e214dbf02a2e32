// The entry object of the SECC protocol library: V2GTP framing and reassembly, dispatch of
// discovery and ISO 15118-2 messages, time supervisors and the application's SCC_ functions.
// The entity takes no lock; the application holds the entity's guard (VV2GTPLock) around
// every entry point and MainFunction.
#pragma once

#include "halvard/SCCExi.h"
#include "halvard/VEnvironment.h"

#include "norrow/ExiIso.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum ReceiveSocketType : int { ReceiveSocketDiscovery = 1, ReceiveSocketV2GTP = 2 };

// Two EVSE id texts; the second is sent as EVSEID.
struct EvseIdType
{
    std::string first;
    std::string second;
};

struct VV2GTPConfig
{
    std::string schemaNamespace;
    uint32_t schemaMajor = 0;
    uint32_t schemaMinor = 0;
    int addressFamily = 0;
};

class VSCCProtocol;
class VChargePointDiscoveryHandler;
class VMMEMessageHandler;

// What the protocol object calls back into the entity.
class VV2GEnvironment
{
public:
    virtual ~VV2GEnvironment() = default;
    virtual bool SendSCCMessage(SCCExiElement& response, VV2GRawMessage** scratch) = 0;
    virtual void OnSequenceError(uint64_t sessionId, unsigned exiMessageId) = 0;
    virtual void OnProtocolFinished(uint64_t sessionId, bool indicate, bool resetSlac) = 0;
    virtual void OnProtocolReset(uint64_t sessionId, bool indicate) = 0;
    virtual uint64_t GetLastSessionId() = 0;
    virtual void SetLastSessionId(uint64_t sessionId) = 0;
    virtual const std::string& GetSchemaNamespace() = 0;
    virtual uint32_t GetSchemaVersionMajor() = 0;
    virtual uint32_t GetSchemaVersionMinor() = 0;

protected:
    std::string m_schemaNamespace;
    uint32_t m_schemaMajor = 0;
    uint32_t m_schemaMinor = 0;
};

// Parameter numbers of the protocol object (below 102) and the SLAC handler (102 on).
using SCCMsgParameter = int;

class VV2GTPEntity : public VV2GEnvironment
{
public:
    static constexpr uint32_t kReceiveBufferSize = 15360;
    static constexpr uint32_t kMaxSendPayload = 5112;
    static constexpr uint32_t kHeaderSize = 8;

    class ISupervisorSink
    {
    public:
        virtual ~ISupervisorSink() = default;
        virtual void OnTimerEvent(long eventNumber) = 0;
    };

    class TimeSupervisor
    {
    public:
        virtual ~TimeSupervisor() = default;
        virtual void Start() = 0;
        virtual void Stop() = 0;
        virtual void Restart(uint32_t ms) = 0;
        virtual bool IsActive() = 0;
        virtual void Tick(uint32_t elapsedMs) = 0;
    };

    VV2GTPEntity(VEnvironment* app, int addressFamily, std::string ipAddress, EvseIdType evseIds,
                 const std::vector<uint8_t>& mac);
    ~VV2GTPEntity() override;
    VV2GTPEntity(const VV2GTPEntity&) = delete;
    VV2GTPEntity& operator=(const VV2GTPEntity&) = delete;

    // The application's serialising lock: recursive, so that calls made from inside a callback
    // on the same thread pass.
    std::recursive_mutex& Guard() { return m_guard; }

    bool Receive(const VV2GRawMessage* message, ReceiveSocketType socket);
    void ReceiveEthernet(unsigned length, const uint8_t* frame);
    void MainFunction(uint16_t elapsedMs);
    bool SendCertificateResMsg(uint8_t* exi, uint16_t length);
    void DelayNextMessage();
    void TriggerDelayedMessage();
    bool StopSession(uint64_t sessionId, bool resetSlac);
    bool SetSessionId(uint64_t sessionId);
    uint64_t GetSessionId();
    // A hook without effect, named after the interface function that could not be served.
    virtual void errorInCallBackApi(const std::string& apiName);

    TimeSupervisor* CreateSupervisor(long eventNumber, uint32_t periodMs, ISupervisorSink& sink);
    void AddSupervisor(TimeSupervisor* supervisor);
    void RemoveSupervisor(TimeSupervisor* supervisor);

    // For an application that calls MainFunction only when a supervisor needs it rather than
    // every cycle. The elapsed milliseconds after which the next MainFunction makes a listed
    // supervisor run down: 0 while one started since the last MainFunction waits for the tick
    // that does not count, kNoSupervisorDue while none runs. Under the guard, as MainFunction.
    static constexpr uint32_t kNoSupervisorDue = std::numeric_limits<uint32_t>::max();
    uint32_t NextSupervisorDueMs();
    // Called whenever a supervisor is created running, started, restarted or listed again, on
    // the thread doing it and inside its entry point: the stepping looks at its due time again.
    void SetSupervisorStartHook(std::function<void()> hook) { m_supervisorStarted = std::move(hook); }

    // VV2GEnvironment
    bool SendSCCMessage(SCCExiElement& response, VV2GRawMessage** scratch) override;
    void OnSequenceError(uint64_t sessionId, unsigned exiMessageId) override;
    void OnProtocolFinished(uint64_t sessionId, bool indicate, bool resetSlac) override;
    void OnProtocolReset(uint64_t sessionId, bool indicate) override;
    uint64_t GetLastSessionId() override { return m_lastSessionId; }
    void SetLastSessionId(uint64_t sessionId) override { m_lastSessionId = sessionId; }
    const std::string& GetSchemaNamespace() override { return m_schemaNamespace; }
    uint32_t GetSchemaVersionMajor() override { return m_schemaMajor; }
    uint32_t GetSchemaVersionMinor() override { return m_schemaMinor; }

    // Discovery answer and its settings.
    const std::string& IpAddress() const { return m_ipAddress; }
    uint16_t ListenPort() const { return m_listenPort; }
    uint8_t Security() const { return m_security; }
    VEnvironment* App() { return m_app; }
    VV2GTPConfig Config() const;

    // The application interface (SCC_ functions).
    bool SCC_SetListenPort(uint16_t port);
    // 0x00 TLS, 0x10 no TLS.
    bool SCC_SetTransportLayerSecurity(uint8_t security);
    bool SCC_SetSchemaToChoose(const char* schemaNamespace, uint32_t major, uint32_t minor);
    int SCC_GetProtocolState();
    bool SCC_GetSupportedAppProtocolReqNamespace(int index, char* out, size_t capacity);
    int64_t SCC_GetSupportedAppProtocolReqVersionNrMajor(int index);
    int64_t SCC_GetSupportedAppProtocolReqVersionNrMinor(int index);
    int SCC_GetSupportedAppProtocolReqSchemaID(int index);
    int SCC_GetSupportedAppProtocolReqPriority(int index);
    bool SCC_GetSessionSetupReqEVID(char* out, size_t capacity);
    int SCC_GetServicePaymentSelectionReqServiceID(int index);
    int SCC_GetChargingMode(char* out, size_t capacity);
    double SCC_GetEVMaxVoltage();
    double SCC_GetEVMaxCurrent();
    double SCC_GetEVMinCurrent();
    int SCC_GetMaxEntriesSaScheduleTuple();
    int SCC_GetChargingSession(char* out, size_t capacity);
    bool SCC_GetMeteringReceiptReqData(uint8_t* meterId, size_t meterIdCapacity, uint8_t* sigMeterReading,
                                       size_t sigCapacity);
    uint64_t SCC_GetSessionId();
    bool SCC_GetServiceDiscoveryReqServiceScope(char* out, size_t capacity);
    bool SCC_GetServiceDiscoveryReqServiceType(char* out, size_t capacity);
    int SCC_GetServicePaymentSelectionReqParameterSetID(int index);
    double SCC_GetEVMaxPower();
    int SCC_GetFullSOC();
    int SCC_GetBulkSOC();
    int SCC_GetChargingProfileStart(int index);
    double SCC_GetChargingProfileMaxPower(int index);
    int SCC_GetChargingProfileMaxNumberOfPhasesInUse(int index);
    int SCC_GetChargingProfileSAScheduleTupleID(int index);
    double SCC_GetRemainingTimeToFullSOC() { return -1.0; }
    double SCC_GetRemainingTimeToBulkSOC() { return -1.0; }
    int SCC_GetEVErrorCode(char* out, size_t capacity);
    bool SCC_SetServiceDiscoveryServiceScope(uint64_t sessionId, const char* scope, bool present);
    bool SCC_SetServiceDiscoveryFreeService(uint64_t sessionId, bool free, bool present);
    bool SCC_SetNotificationMaxDelay(uint64_t sessionId, int seconds, bool present);
    bool SCC_SetMeterReading(uint64_t sessionId, double reading, bool present);
    bool SCC_SetEVSEMaxPower(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEMinVoltage(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEMinCurrent(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEPeakCurrentRipple(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSECurrentRegulationTolerance(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEPresentVoltage(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEPresentCurrent(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEEnergyToBeDelivered(uint64_t sessionId, double value, bool present);
    bool SCC_EnablePredefinedVAS(bool offered, bool free, uint8_t serviceId);
    bool SCC_EnablePredefinedParamSet(bool enabled, uint8_t serviceId, uint8_t parameterSetId);
    bool SCC_SetServiceListService(uint16_t serviceId, bool offered, bool free, const std::string& name,
                                   const std::string& scope);
    bool SCC_SetServiceListParameterSet(uint16_t serviceId, uint16_t parameterSetId, bool enabled);
    bool SCC_SetServiceListParameterSetParameter(uint16_t serviceId, uint16_t parameterSetId, const std::string& name,
                                                 bool enable, const std::string& typeName, double value,
                                                 const std::string& stringValue);
    int SCC_AddSignatureToMessage(uint8_t* buffer, uint16_t length);
    bool SCC_SetResponseCode(uint64_t sessionId, const char* code, bool present);
    bool SCC_SetEVSENotification(uint64_t sessionId, const char* text, bool present);
    bool SCC_SetChargingMode(uint64_t sessionId, const char* mode, bool present);
    bool SCC_SetEVSEMaxCurrent(uint64_t sessionId, double value, bool present);
    bool SCC_SetEVSEMaxVoltage(uint64_t sessionId, double value, bool present);
    bool SCC_SetReceiptRequired(uint64_t sessionId, bool value, bool present);
    bool SCC_SetRCD(uint64_t sessionId, bool value, bool present);
    bool SCC_SetMeterID(uint64_t sessionId, const char* meterId, bool present);
    bool SCC_SetMeterReading(uint64_t sessionId, uint64_t reading, bool present);
    bool SCC_SetEVSEProcessing(uint64_t sessionId, bool ongoing, bool waitingForCustomer, bool present);
    bool SCC_SetSupportedPaymentOptions(uint64_t sessionId, bool externalPayment, bool contract);
    bool SCC_AddPMaxSchedule(uint64_t sessionId, uint8_t saScheduleTupleId, uint32_t start, int duration,
                             double pMax);
    bool SCC_AddSalesTariff(uint64_t sessionId, uint8_t saScheduleTupleId, Exi_ISO_SalesTariffType* tariff);
    bool SCC_CertificateChainValidationResult(bool valid);
    bool SCC_StopSession(uint64_t sessionId, bool resetSlac) { return StopSession(sessionId, resetSlac); }
    bool SCC_SetSessionId(uint64_t sessionId);

    // SLAC and the powerline modem (forwarded to the SLAC handler).
    bool SCC_SetNumToggles(uint8_t count);
    bool SCC_SetValidationRequired(bool required, bool second);
    bool SCC_SetNmkAndNid(std::vector<uint8_t>& nmk, std::vector<uint8_t>& nid, bool useVendorRequest,
                          bool useSetKeyRequest);
    bool SCC_SetAttnRxEvse(uint8_t* runId, unsigned index, int offset);
    bool SCC_SetLinkStatePollingInterval(uint16_t ms, bool start);
    // The ids the next handshake's session sends: an application may learn them only then.
    void SCC_SetEvseIds(EvseIdType evseIds) { m_evseIds = std::move(evseIds); }
    uint8_t SCC_GetLinkState();
    bool SCC_SetEvseAmpMap(uint8_t* runId, unsigned index, unsigned value);
    VMMEMessageHandler* SlacHandler() { return m_slac.get(); }

    // Parameter routing.
    template <typename T> bool SetParameter(uint64_t sessionId, SCCMsgParameter id, T value, bool present);
    template <typename T> bool GetParameter(uint64_t sessionId, T* out, SCCMsgParameter id, int index);
    bool GetParameter(uint64_t sessionId, char* out, size_t capacity, SCCMsgParameter id, int index);
    bool SetParameter(uint64_t sessionId, SCCMsgParameter id, const char* text, bool present);
    // Only the unsigned form with 72 (schema major) or 73 (minor) does something.
    bool SetV2gParameter(SCCMsgParameter id, unsigned int value);
    bool SetV2gParameter(SCCMsgParameter, int) { return false; }
    bool SetV2gParameter(SCCMsgParameter, long long) { return false; }
    bool SetV2gParameter(SCCMsgParameter, unsigned long long) { return false; }
    bool SetV2gParameter(SCCMsgParameter, double) { return false; }
    bool SetV2gParameter(SCCMsgParameter, const char*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, int*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, unsigned int*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, long long*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, unsigned long long*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, double*) { return false; }
    bool GetV2gParameter(SCCMsgParameter, char*, size_t) { return false; }

    VSCCProtocol* Protocol() { return m_protocol.get(); }

private:
    struct Reassembly
    {
        uint8_t buffer[kReceiveBufferSize];
        uint32_t count = 0;
    };

    bool ReceiveChunk(Reassembly& state, const uint8_t* data, uint32_t length, ReceiveSocketType socket);
    bool Reject(Reassembly& state, int level, const char* text);
    bool ProcessV2GMessage(uint8_t* payload, uint32_t length);
    bool DispatchV2GMessage(SCCExiElement& element, uint8_t* payload, uint16_t length);
    bool OnHandshake(SCCExiElement& element);
    bool SendFramed(const uint8_t* payload, uint32_t length, VV2GRawMessage** scratch);
    V2GVersion CurrentVersion() const;
    bool Report(const char* name)
    {
        errorInCallBackApi(name);
        return false;
    }
    bool SetReported(const char* name, uint64_t sid, SCCMsgParameter id, double value, bool present)
    {
        return SetParameter(sid, id, value, present) || Report(name);
    }
    template <typename T> T ReadOr(SCCMsgParameter id, int index, std::initializer_list<int> states, T failure,
                                   const char* reportName);

    int m_addressFamily;
    VEnvironment* m_app;
    std::string m_ipAddress;
    uint16_t m_listenPort = 15118;
    uint8_t m_security = 0x10;
    uint64_t m_lastSessionId = 0;
    EvseIdType m_evseIds;
    std::vector<uint8_t> m_mac;
    std::unique_ptr<SCCEXIReader> m_reader;
    std::unique_ptr<SCCEXIWriter> m_writer;
    std::unique_ptr<VChargePointDiscoveryHandler> m_discovery;
    std::unique_ptr<VSCCProtocol> m_protocol;
    std::unique_ptr<VMMEMessageHandler> m_slac;
    // One reassembly state per socket type, so a datagram never clears a half-received stream
    // message.
    std::unique_ptr<Reassembly> m_datagram;
    std::unique_ptr<Reassembly> m_stream;
    // Send buffers, reused so that a message allocates nothing.
    std::unique_ptr<uint8_t[]> m_encodeBuffer;
    std::unique_ptr<VV2GRawMessage> m_sendMessage;
    VV2GRawMessage* m_scratch = nullptr;
    bool m_sendRefused = false;
    std::vector<TimeSupervisor*> m_supervisors;
    // Read by the supervisors this entity created, which all end before it does.
    std::function<void()> m_supervisorStarted;
    // Position of the MainFunction walk; removals in front of it move it.
    size_t m_walk = 0;
    bool m_walking = false;
    std::recursive_mutex m_guard;
};

// Holds an entity's guard for the length of a scope.
class VV2GTPLock
{
public:
    explicit VV2GTPLock(VV2GTPEntity& entity) : m_lock(entity.Guard()) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// PhysicalValue conversion: value x 10^multiplier.
double ReadFloatValue(int value, int multiplier);
bool WriteFloatValue(Exi_ISO_PhysicalValueType* out, double value, int unit);
bool CopyBytes(const uint8_t* src, uint32_t srcOffset, uint32_t srcSize, uint8_t* dst, uint32_t dstOffset,
               uint32_t dstSize, uint32_t count);
