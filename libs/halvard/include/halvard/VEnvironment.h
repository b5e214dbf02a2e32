// The application side of the SECC protocol library: every log line, every byte sent and
// every request the vehicle makes reaches the host through this interface. The library only
// calls it and never deletes it.
#pragma once

#include <cstdint>

// One message crossing the application interface: the data and the number of valid bytes.
struct VV2GRawMessage
{
    static constexpr uint32_t kCapacity = 5120;
    uint8_t data[kCapacity];
    uint32_t count;
};

// One DER certificate of a chain; chains run leaf first, then the sub-CA certificates.
struct SccCertType
{
    const uint8_t* data;
    uint16_t length;
};

// Conventions of the arguments:
// - sessionId: the eight SessionID bytes of the message header, read most significant first;
// - runId: the 8 RunID bytes of a SLAC session; pevMac: the 6 bytes of the EV's MAC address;
// - level: 1 error, 2 warning, 3 info, 4 debug;
// - texts are zero-terminated and valid only during the call.
// Every call runs on the thread of the library call that caused it.
class VEnvironment
{
public:
    virtual ~VEnvironment() = default;

    virtual void LogMessage(int level, const char* format, int value) = 0;
    virtual void LogMessage64(int level, const char* format, uint64_t a, uint64_t b) = 0;
    // a, b: zero-terminated texts for the format's %s conversions, or null.
    virtual void LogMessage2(int level, const char* format, const void* a, const void* b) = 0;
    // 1: the station clock is synchronized.
    virtual int GetTimeSyncState() = 0;
    // Bytes written, negative on error; the send counts only when all of count were written.
    virtual int SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection) = 0;
    // Bytes sent; equal to length means success.
    virtual int SendEthernetFrame(int length, const uint8_t* frame) = 0;
    virtual bool ValidateCertificateChain(uint64_t sessionId, SccCertType* chain, uint8_t count) = 0;

    virtual void IndSlacStarted(const uint8_t* runId, const uint8_t* pevMac) = 0;
    virtual void IndVSSetKeyCnf(int result) = 0;
    virtual void IndCMSetKeyCnf(int result) = 0;
    virtual void IndStartAttenCharInd(const uint8_t* runId, const uint8_t* pevMac, int numSounds, int timeOut) = 0;
    virtual void IndMNBCSoundInd(const uint8_t* runId, const uint8_t* pevMac, int count) = 0;
    virtual void IndAttenProfileInd(const uint8_t* pevMac, int numGroups) = 0;
    virtual void IndAttenCharInd(const uint8_t* runId, int numSounds, int numGroups, const uint8_t* averages) = 0;
    virtual void IndAttenCharRsp(const uint8_t* runId, const uint8_t* pevMac, int result) = 0;
    virtual void IndValidateReq(const uint8_t* runId, const uint8_t* pevMac, int timer, int result) = 0;
    virtual void IndAmpMapReq(const uint8_t* runId, const uint8_t* pevMac, uint16_t length,
                              const uint8_t* amplitudeMap) = 0;
    virtual void IndAmpMapCnf(const uint8_t* runId, const uint8_t* pevMac, int resultType) = 0;
    virtual void IndSlacFinished(const uint8_t* runId, bool matched) = 0;
    // security: 0x00 TLS, 0x10 no TLS; transportProtocol: 0x00 TCP.
    virtual void IndSECCDiscovery(uint8_t security, uint8_t transportProtocol) = 0;

    virtual void IndSupportedAppProtocol(int appProtocolCount) = 0;
    // evccId: the EVCCID bytes as one big-endian number in decimal.
    virtual void IndSessionSetup(uint64_t sessionId, const char* evccId) = 0;
    virtual void IndServiceDiscovery(uint64_t sessionId, bool serviceScopePresent, bool serviceCategoryPresent) = 0;
    virtual void IndServiceDetail(uint64_t sessionId, uint16_t serviceId) = 0;
    // paymentOption: "Contract", "ExternalPayment" or "".
    virtual void IndServicePaymentSelection(uint64_t sessionId, const char* paymentOption,
                                            int selectedServiceCount) = 0;
    virtual void IndPaymentDetails(uint64_t sessionId, const char* eMAID) = 0;
    virtual void IndContractAuthentication(uint64_t sessionId, bool headerSigned) = 0;
    // eAmount as value x 10^multiplier; 0, 0 and unit -1 without AC parameters.
    virtual void IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departureTime,
                                               int eAmountUnit) = 0;
    // status: EVReady and EVRESSSOC of DC_EVStatus; absent values 0 with unit -1.
    virtual void IndChargeParameterDiscoveryDC(uint64_t sessionId, double first, double second,
                                               uint32_t departureTime, const uint8_t* status, int firstUnit,
                                               int secondUnit) = 0;
    // chargeProgress: 0 Start, 1 Stop, 2 Renegotiate.
    virtual void IndPowerDeliveryAC(uint64_t sessionId, int profileEntryCount, int chargeProgress,
                                    uint8_t saScheduleTupleId) = 0;
    // saScheduleTupleId -1 when absent.
    virtual void IndMeteringReceipt(uint64_t sessionId, int saScheduleTupleId, bool headerSigned) = 0;
    virtual void IndChargingStatus(uint64_t sessionId) = 0;
    virtual void IndSessionStop(uint64_t sessionId) = 0;
    virtual void IndCertificateInstallation(uint64_t sessionId, const uint8_t* exi, int length) = 0;
    virtual void IndCertificateUpdate(uint64_t sessionId, const uint8_t* exi, int length) = 0;
    virtual void IndV2GSequenceError(uint64_t sessionId, unsigned exiMessageId) = 0;
    virtual void IndProtocolFinished(uint64_t sessionId) = 0;
};
