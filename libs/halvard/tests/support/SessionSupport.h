// Test support of the V2GTP entity: an application that records every call, keeps the
// sent messages and lets a test act inside the indications, and V2GTP framing helpers.
#pragma once

#include "HalvardTest.h"

#include "halvard/VV2GTPEntity.h"

#include <functional>
#include <map>
#include <mutex>

namespace halvardtest {

class SessionEnvironment : public RecordingEnvironment
{
public:
    std::vector<Bytes> sent;           // V2GTP messages on the connection
    std::vector<Bytes> sentDatagrams;  // discovery answers
    int sendResult = -2;               // -2: the message's count
    // Called inside the indication of that name, with the session id (0 where none).
    std::map<std::string, std::function<void(uint64_t)>> on;

    int SendV2GMessage(VV2GRawMessage* message, bool onV2gtpConnection) override;
    int GetTimeSyncState() override { return timeSync; }
    bool ValidateCertificateChain(uint64_t sessionId, SccCertType* chain, uint8_t count) override;
    void IndSECCDiscovery(uint8_t security, uint8_t transportProtocol) override;
    void IndSupportedAppProtocol(int count) override;
    void IndSessionSetup(uint64_t sessionId, const char* evccId) override;
    void IndServiceDiscovery(uint64_t sessionId, bool scope, bool category) override;
    void IndServiceDetail(uint64_t sessionId, uint16_t serviceId) override;
    void IndServicePaymentSelection(uint64_t sessionId, const char* option, int count) override;
    void IndPaymentDetails(uint64_t sessionId, const char* eMAID) override;
    void IndContractAuthentication(uint64_t sessionId, bool headerSigned) override;
    void IndChargeParameterDiscoveryAC(uint64_t sessionId, double eAmount, uint32_t departure, int unit) override;
    void IndPowerDeliveryAC(uint64_t sessionId, int entries, int progress, uint8_t tupleId) override;
    void IndMeteringReceipt(uint64_t sessionId, int tupleId, bool headerSigned) override;
    void IndChargingStatus(uint64_t sessionId) override;
    void IndSessionStop(uint64_t sessionId) override;

    int timeSync = 1;
    bool chainAccepted = true;
    std::mutex sentMutex;

private:
    void hook(const std::string& name, uint64_t sessionId);
};

// A V2GTP message of a payload type around the bytes.
Bytes frame(const Bytes& payload, uint16_t payloadType = 0x8001);
VV2GRawMessage raw(const Bytes& bytes);
// The payload of a sent V2GTP message decoded with the codec: {"schema", "root", "value"};
// null when it does not decode.
nlohmann::json decodeSent(const Bytes& message);
// The ResponseCode text of a decoded response; empty when there is none.
std::string responseCode(const nlohmann::json& document);
// The first value of a key anywhere in a decoded document.
const nlohmann::json* findKey(const nlohmann::json& document, const std::string& key);

// Sends one request on the V2GTP connection under the entity's guard: the response code of
// the answer, "none" when nothing was sent.
std::string exchange(VV2GTPEntity& entity, SessionEnvironment& env, const Bytes& exi);

// A recorded call starting with prefix; a log line containing text.
bool hasCall(const RecordingEnvironment& env, const std::string& prefix);
bool hasLog(const RecordingEnvironment& env, const std::string& text);

} // namespace halvardtest
